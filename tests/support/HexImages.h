#pragma once
// Intel HEX text for tests: a record with its check sum, and an image as a
// file in a drive's addresses (one address per 16-bit data word, 32 bytes a
// record, an extended address record at each 64 K words).
#include <cstdint>
#include <cstdio>
#include <string>

namespace vo::test {

inline std::string HexRecord(unsigned Address, unsigned Type, const std::string& Data) {
    unsigned sum = static_cast<unsigned>(Data.size()) + (Address >> 8 & 0xFF) + (Address & 0xFF) + Type;
    char b[16];
    std::snprintf(b, sizeof b, ":%02X%04X%02X", static_cast<unsigned>(Data.size()), Address & 0xFFFF, Type);
    std::string r = b;
    for (unsigned char c : Data) {
        std::snprintf(b, sizeof b, "%02X", c);
        r += b;
        sum += c;
    }
    std::snprintf(b, sizeof b, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return r + b + "\r\n";
}

inline std::string WordHexFile(std::uint32_t Base, const std::string& Data) {
    std::string hex;
    for (std::size_t i = 0; i < Data.size(); i += 32) {
        const std::uint32_t address = Base + static_cast<std::uint32_t>(i / 2);
        if (i == 0 || (address & 0xFFFF) == 0) {
            const std::uint32_t upper = address >> 16;
            hex += HexRecord(0, 4, std::string{static_cast<char>(upper >> 8), static_cast<char>(upper & 0xFF)});
        }
        hex += HexRecord(address & 0xFFFF, 0, Data.substr(i, 32));
    }
    return hex + HexRecord(0, 1, "");
}

} // namespace vo::test
