// Fuzz target of the Intel HEX reader: any bytes end in an end record or a
// format error within as many records as there are bytes, never read past
// the input, and data records hold at most 255 bytes. The whole-file check
// of a load into flash (which also takes lower-case digits and start
// address records) either refuses the bytes with a reason or gives records
// inside the flash, of whole words, that fill no word twice and whose
// sectors it lists.
#include "devices/HexFile.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

using vo::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    vo::THexReader r(std::string(reinterpret_cast<const char*>(Data), Size));
    for (std::size_t n = 0;; ++n) {
        if (n > Size + 1)
            Fail("more records than bytes");
        const vo::THexResult res = r.Next();
        if (r.Count() > r.Size())
            Fail("read past the input");
        if (res == vo::hrData && r.Buffer().size() > 255)
            Fail("a data record above 255 bytes");
        if (res == vo::hrEnd || res == vo::hrFormatError)
            break;
    }
    vo::TFlashArea flash;
    flash.Start = 0x1000;
    flash.Size = 0x800;
    flash.SectorSize = 0x100;
    vo::THexImage image;
    const std::string why = vo::ReadHexImage(std::string(reinterpret_cast<const char*>(Data), Size), flash, image);
    if (!why.empty()) {
        if (!image.Records.empty() || !image.Sectors.empty())
            Fail("a refused file with records");
        return 0;
    }
    if (image.Records.empty() || image.Sectors.empty())
        Fail("an accepted file without data");
    std::size_t bytes = 0;
    for (const vo::THexRecord& rec : image.Records) {
        if (rec.Bytes.empty() || rec.Bytes.size() % 2 != 0)
            Fail("a record of no whole words");
        if (rec.Address < flash.Start || rec.Address + rec.Bytes.size() / 2 > flash.Start + flash.Size)
            Fail("a record outside the flash");
        bytes += rec.Bytes.size();
        const std::uint32_t sector = flash.Start + (rec.Address - flash.Start) / 0x100 * 0x100;
        bool listed = false;
        for (std::uint32_t s : image.Sectors) listed = listed || s == sector;
        if (!listed)
            Fail("a record's sector not listed");
    }
    if (bytes != image.ByteCount)
        Fail("the byte count does not add up");
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges; // first word, one past
    for (const vo::THexRecord& rec : image.Records)
        ranges.emplace_back(rec.Address, rec.Address + static_cast<std::uint32_t>(rec.Bytes.size() / 2));
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second)
            Fail("two records fill the same word");
    for (std::size_t i = 1; i < image.Sectors.size(); ++i)
        if (image.Sectors[i] <= image.Sectors[i - 1])
            Fail("sectors out of order");
    return 0;
}
