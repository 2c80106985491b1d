/*
 * Reads Intel HEX text and collects its data records into an image for a given flash area.
 * ReadHexImage calls THexReader::Next until the end record or an error, checks each data record
 * against the flash and finally works out the sectors touched. The reader carries its position,
 * line number, address offset and line feed state from call to call, so records must be read in
 * order. An empty return text means success; with any error text the image is left empty.
 */
#include "shell/HexFile.h"

#include <algorithm>
#include <cstdio>

namespace vo {

namespace {

int Digit(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

// Checks nothing itself: Next lets only valid digits into a record and makes sure of the length
// before calling it.
unsigned ByteAt(const std::string& Rec, std::size_t I) {
    return static_cast<unsigned>(Digit(Rec[I]) * 16 + Digit(Rec[I + 1]));
}

std::string Hex(std::uint32_t Value, int Digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", Digits, static_cast<unsigned>(Value));
    return buf;
}

// A character as the message shows it.
std::string Shown(char C) {
    // Where char is signed, a byte such as E4 would otherwise be widened to FFFFFFE4 in the
    // message.
    const auto u = static_cast<unsigned char>(C);
    if (u >= 0x20 && u < 0x7F)
        return std::string("'") + C + "'";
    return "the byte " + Hex(u, 2) + "h";
}

} // namespace

THexResult THexReader::Error(const std::string& What) {
    FError = "line " + std::to_string(FLine) + ": " + What;
    return hrFormatError;
}

THexResult THexReader::Next() {
    ++FLine;
    // A record that ended with a line feed has used up the one allowed, so another counts as an
    // empty line. After a carriage return one is still skipped.
    bool lineFeed = FLineFeedSeen;
    FLineFeedSeen = false;
    // Outside a record.
    for (;;) {
        if (FPos >= FBytes.size())
            return Error(FLine == 1 ? "the file is empty" : "the file ends before its end record");
        const char c = FBytes[FPos++];
        if (c == ':')
            break;
        if (c == '\n' && !lineFeed) {
            lineFeed = true;
            continue;
        }
        return Error(c == '\n' || c == '\r' ? std::string("an empty line") : Shown(c) + " where a record must start with ':'");
    }
    std::string rec;
    for (;;) {
        if (FPos >= FBytes.size())
            return Error("the record is cut off");
        const char c = FBytes[FPos++];
        if (c == '\r')
            break;
        if (c == '\n') {
            FLineFeedSeen = true;
            break;
        }
        if (Digit(c) < 0)
            return Error(Shown(c) + " is not an upper-case hexadecimal digit");
        rec.push_back(c);
    }
    // Ensures at least 10 digits, so the count, address and kind can be read below.
    if (rec.size() <= 9 || rec.size() % 2 != 0)
        return Error("the record is too short or has an odd number of digits");
    const unsigned count = ByteAt(rec, 0);
    // The count, address, kind and checksum take 10 digits and each data byte 2 more: a count of
    // 16 needs 42.
    if (rec.size() != 10 + 2 * count)
        return Error("the byte count " + std::to_string(count) + " does not match the record's length");
    unsigned sum = 0;
    // The checksum byte is part of the sum, so the low byte must be 0. For "00000001FF" it is 01h
    // + FFh = 100h, which passes.
    for (std::size_t i = 0; i < rec.size(); i += 2) sum += ByteAt(rec, i);
    if ((sum & 0xFF) != 0)
        return Error("the checksum is wrong");
    const unsigned kind = ByteAt(rec, 6);
    switch (kind) {
    case 0x00:
        FAddress = (ByteAt(rec, 2) << 8 | ByteAt(rec, 4)) + FOffset;
        FBuffer.clear();
        for (unsigned i = 0; i < count; ++i) FBuffer.push_back(static_cast<char>(ByteAt(rec, 8 + 2 * i)));
        return hrData;
    case 0x01: return hrEnd;
    case 0x04:
        if (count != 2)
            return Error("an extended address record must hold 2 bytes");
        // The bytes A7 00 give the offset A7000000h, and a data record at 1234h then lands at
        // A7001234h. The offset holds until the next record of this kind.
        FOffset = (ByteAt(rec, 8) << 8 | ByteAt(rec, 10)) << 16;
        return hrAddress;
    default:
        return Error("records of kind " + Hex(kind, 2) +
                     " cannot be loaded (only data, end and extended address records, kinds 00, 01 and 04)");
    }
}

std::string ReadHexImage(const std::string& Bytes, const TFlashArea& Flash, THexImage& Image) {
    Image = THexImage();
    const std::uint32_t perAddress = Flash.BytesPerAddress();
    if (perAddress == 0 || Flash.DataSize == 0 || Flash.Size == 0)
        return "the drive's flash is unknown";
    // 64 bits, because an area reaching the top of the address space ends at 100000000h, which 32
    // bits would turn into 0.
    const std::uint64_t end = std::uint64_t(Flash.Start) + Flash.Size;
    const auto area = [&] {
        return Hex(Flash.Start, 8) + "h to " + Hex(static_cast<std::uint32_t>(end - 1), 8) + "h";
    };
    THexReader r(Bytes);
    for (;;) {
        switch (r.Next()) {
        case hrFormatError: Image = THexImage(); return r.ErrorText();
        case hrAddress: continue;
        // Leaves only the switch and reaches the break at the foot of the loop; the other cases
        // continue or return.
        case hrEnd: break;
        case hrData: {
            const std::string& b = r.Buffer();
            const std::string at = "line " + std::to_string(r.Line()) + ": ";
            if (b.size() % Flash.DataSize != 0) {
                Image = THexImage();
                return at + std::to_string(b.size()) + " bytes are no whole " + std::to_string(Flash.DataSize) +
                    "-byte words of the drive";
            }
            const std::uint64_t first = r.Address();
            // Addresses may count units larger than a byte: with 2 bytes per address, 16 bytes
            // cover 8 addresses.
            const std::uint64_t last = first + b.size() / perAddress; // one past
            if (first < Flash.Start || last > end) {
                Image = THexImage();
                return at + "address " + Hex(r.Address(), 8) + "h is outside the drive's flash (" + area() + ")";
            }
            if (!b.empty()) {
                Image.Records.push_back({r.Address(), b, r.Line()});
                Image.ByteCount += b.size();
            }
            continue;
        }
        }
        break;
    }
    if (Image.Records.empty())
        return "the file holds no data";
    // Without a sector size the whole flash counts as one sector.
    const std::uint32_t sector = Flash.SectorSize ? Flash.SectorSize : Flash.Size;
    for (const THexRecord& rec : Image.Records) {
        const std::uint32_t last = rec.Address + static_cast<std::uint32_t>(rec.Bytes.size() / perAddress) - 1;
        // Sectors are counted from the flash start. With start A7000000h, sectors of 20000h and
        // one byte per address, 32 bytes at A701FFF0h end at A702000Fh and touch the sectors
        // A7000000h and A7020000h.
        for (std::uint64_t s = Flash.Start + std::uint64_t(rec.Address - Flash.Start) / sector * sector; s <= last;
             s += sector)
            Image.Sectors.push_back(static_cast<std::uint32_t>(s));
    }
    // Records often share a sector, and unique drops only neighbouring duplicates, so the sort has
    // to come first.
    std::sort(Image.Sectors.begin(), Image.Sectors.end());
    Image.Sectors.erase(std::unique(Image.Sectors.begin(), Image.Sectors.end()), Image.Sectors.end());
    return "";
}

} // namespace vo
