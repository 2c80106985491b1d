#pragma once
// The flash of a drive by the flash type its login answer gives: its size
// and erase sectors in the drive's addresses from its flash base. The
// program loads firmware by it. The simulator's drive files state their own
// flash, and a test checks this table against them.
#include <cstdint>
#include <iterator>

namespace vo {

struct TFlashGeometry {
    std::uint32_t Size = 0; // addresses
    std::uint32_t SectorSize = 0; // addresses per erase sector
};

// 1: 128 KB, 2: 256 KB, 3: 512 KB of 16-bit words, in sectors of 1, 2 and
// 4 K words. False for a type whose size and sectors are unknown.
constexpr bool FlashGeometryOfType(int FlashType, TFlashGeometry& Geometry) {
    constexpr TFlashGeometry Table[] = {{0x10000, 0x400}, {0x20000, 0x800}, {0x40000, 0x1000}};
    if (FlashType < 1 || FlashType > static_cast<int>(std::size(Table)))
        return false;
    Geometry = Table[FlashType - 1];
    return true;
}

} // namespace vo
