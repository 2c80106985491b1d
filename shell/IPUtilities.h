#pragma once
// The network interfaces the Ethernet discovery offers: one TAdapterInfo per
// IPv4 address of an interface, with the directed broadcast address of its
// subnet. The addresses come from the system (platform/NetAdapters) unless a
// test injects its own source.
#include "platform/AnsiString.h"
#include "platform/NetAdapters.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vo {

struct TAdapterInfo {
    TAdapterInfo() = default;
    // Name trimmed; the broadcast is (address AND mask) OR NOT mask.
    TAdapterInfo(const MyAnsiString& Name, uint32_t Address, uint32_t Mask);

    MyAnsiString FName;
    MyAnsiString FIpAddress;
    MyAnsiString FSubnetMask;
    MyAnsiString FBroadcastIP;
    MyAnsiString FCaption; // FName + " - " + FIpAddress
    uint32_t Address = 0;
    uint32_t Broadcast = 0;
};

// (Address AND Mask) OR NOT Mask.
uint32_t DirectedBroadcast(uint32_t Address, uint32_t Mask);

// Clears Error and List, then fills List with one entry per IPv4 address;
// addresses whose text begins with "0" are skipped. A failing source sets
// Error to "GetAdapterInfo error: " + its reason.
void Get_AdaptersInfo(MyAnsiString& Error, std::vector<TAdapterInfo>& List);

// The source of the addresses (nullptr: the system's).
using TAdapterSource = std::function<std::vector<TIPv4Address>(std::string* Error)>;
void SetAdapterSource(TAdapterSource Source);

} // namespace vo
