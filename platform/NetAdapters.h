#pragma once
// The IPv4 addresses of the machine's network interfaces (getifaddrs): one
// entry per address, with the interface's name and the address's mask.
#include <cstdint>
#include <string>
#include <vector>

namespace vo {

struct TIPv4Address {
    std::string Name; // the interface ("lo", "eth0")
    uint32_t Address = 0; // first octet in the most significant byte
    uint32_t Mask = 0;
};

// Empty with Error set when the list cannot be had.
std::vector<TIPv4Address> ListIPv4Addresses(std::string* Error = nullptr);

} // namespace vo
