/*
 * Turns the text of an Intel HEX file into checked records, and a whole file into an image ready
 * to load. The reader keeps its position, line number and address offset between calls, so one
 * reader takes one file from front to back. ReadHexImage drives it up to the end record and tests
 * each data record against the flash as it comes. It then runs the checks that need all records
 * together: trailing text, overlaps and address units. The sector list is built last, from records
 * that have passed. A failure leaves the image empty and returns the reason.
 */
#include "devices/HexFile.h"

#include "kernel/HexBytes.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace vo {

namespace {

// A character as the message shows it.
std::string Shown(char C) {
    // Where char is signed, a byte from 80h up would be negative and would reach HexText as a
    // number far too large for two digits.
    const auto u = static_cast<unsigned char>(C);
    if (u >= 0x20 && u < 0x7F)
        return std::string("'") + C + "'";
    return "the byte " + HexText(u, 2) + "h";
}

} // namespace

int THexReader::Digit(char C) const {
    // Next takes a negative value as "not a digit", so strict rules turn a to f into a format
    // error here, before the value is looked up.
    return !FRules.LowerCase && C >= 'a' && C <= 'f' ? -1 : HexDigitValue(C);
}

unsigned THexReader::ByteAt(const std::string& Rec, std::size_t I) const {
    return static_cast<unsigned>(Digit(Rec[I]) * 16 + Digit(Rec[I + 1]));
}

THexResult THexReader::Error(const std::string& What) {
    FError = "line " + std::to_string(FLine) + ": " + What;
    return hrFormatError;
}

THexResult THexReader::Next() {
    // Counts records, which equals counting lines because an empty line between records is an
    // error.
    ++FLine;
    // A record that ended with a carriage return leaves its line feed unread, so one line feed is
    // accepted before the next ":". After a record that ended with a line feed, another one is an
    // empty line.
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
    bool atEnd = false; // the file ends with the record, without a line end
    for (;;) {
        if (FPos >= FBytes.size()) {
            atEnd = true;
            break;
        }
        const char c = FBytes[FPos++];
        if (c == '\r')
            break;
        if (c == '\n') {
            FLineFeedSeen = true;
            break;
        }
        if (Digit(c) < 0)
            return Error(Shown(c) + (FRules.LowerCase ? " is not a hexadecimal digit" : " is not an upper-case hexadecimal digit"));
        rec.push_back(c);
    }
    // Without a line end, only a record of exactly the announced length is taken as complete. The
    // size test comes first, so that ByteAt finds its two digits.
    if (atEnd && (rec.size() <= 9 || rec.size() != 10 + 2 * ByteAt(rec, 0)))
        return Error("the record is cut off");
    // Ten digits are the least a record can have: two for the count, four for the address, two for
    // the kind and two for the checksum. Each data byte adds two more.
    if (rec.size() <= 9 || rec.size() % 2 != 0)
        return Error("the record is too short or has an odd number of digits");
    const unsigned count = ByteAt(rec, 0);
    if (rec.size() != 10 + 2 * count)
        return Error("the byte count " + std::to_string(count) + " does not match the record's length");
    // The checksum byte brings the sum of the whole record to a multiple of 256. For the end
    // record 00000001FF the sum is 01h + FFh = 100h, whose low byte is 0.
    unsigned sum = 0;
    for (std::size_t i = 0; i < rec.size(); i += 2) sum += ByteAt(rec, i);
    if ((sum & 0xFF) != 0)
        return Error("the checksum is wrong");
    const unsigned kind = ByteAt(rec, 6);
    switch (kind) {
    case 0x00:
        // With an offset of 01000000h, a record whose address field is 0010h lands at 01000010h.
        FAddress = (ByteAt(rec, 2) << 8 | ByteAt(rec, 4)) + FOffset;
        FBuffer.clear();
        for (unsigned i = 0; i < count; ++i) FBuffer.push_back(static_cast<char>(ByteAt(rec, 8 + 2 * i)));
        return hrData;
    case 0x01: return hrEnd;
    case 0x04:
        if (count != 2)
            return Error("an extended address record must hold 2 bytes");
        // Replaces the offset instead of adding to it, and it holds for all data records up to the
        // next address record: 0100h gives 01000000h.
        FOffset = (ByteAt(rec, 8) << 8 | ByteAt(rec, 10)) << 16;
        return hrAddress;
    case 0x02:
        if (!FRules.MoreKinds)
            break;
        if (count != 2)
            return Error("an extended segment address record must hold 2 bytes");
        // A segment counts in steps of 16, so 1000h gives the offset 10000h. It shares FOffset
        // with kind 04, and the later of the two wins.
        FOffset = (ByteAt(rec, 8) << 8 | ByteAt(rec, 10)) << 4;
        return hrAddress;
    case 0x03:
    case 0x05:
        if (!FRules.MoreKinds)
            break;
        if (count != 4)
            return Error("a start address record must hold 4 bytes");
        return hrStart;
    default: break;
    }
    if (FRules.MoreKinds)
        return Error("records of kind " + HexText(kind, 2) + " cannot be loaded (only kinds 00 to 05)");
    return Error("records of kind " + HexText(kind, 2) +
                 " cannot be loaded (only data, end and extended address records, kinds 00, 01 and 04)");
}

std::string THexReader::TrailingText() const {
    // Counted from the line after the end record; the end record's own line
    // feed may still come first.
    int line = FLine + 1;
    // If the end record stopped at a carriage return, the first line feed found here still belongs
    // to its line and must not raise the count.
    bool endLineFeed = !FLineFeedSeen;
    for (std::size_t i = FPos; i < FBytes.size(); ++i) {
        const char c = FBytes[i];
        if (c == '\n') {
            if (endLineFeed)
                endLineFeed = false;
            else
                ++line;
            continue;
        }
        // Only line feeds move the line number on. 1Ah is the end-of-file character of old text
        // files and passes as blank.
        if (c == '\r' || c == ' ' || c == '\t' || c == '\x1A')
            continue;
        return "line " + std::to_string(line) + ": " + Shown(c) + " after the end record of line " +
            std::to_string(FLine) + " (nothing may follow the end record)";
    }
    return "";
}

std::string TFlashArea::UnitText() const {
    const std::uint32_t n = BytesPerAddress();
    if (n <= 1)
        return ", one address per byte";
    return ", one address per " + std::to_string(n) + "-byte word";
}

namespace {

// Two records that fill the same addresses: the later line is named with
// the addresses the earlier one fills already.
std::string OverlapText(const std::vector<THexRecord>& Records, std::uint32_t PerAddress, const char* Unit) {
    // Sorts indices and not the records, since Records must stay in file order for the write and
    // for ByteAddressText.
    std::vector<std::size_t> order(Records.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return Records[a].Address < Records[b].Address;
    });
    // One past the last address, in 64 bits so that a record ending at FFFFFFFFh does not wrap to
    // 0.
    const auto endOf = [&](const THexRecord& R) { return std::uint64_t(R.Address) + R.Bytes.size() / PerAddress; };
    const THexRecord* reach = nullptr; // the record that reaches farthest so far
    const THexRecord* firstLater = nullptr;
    const THexRecord* firstEarlier = nullptr;
    for (std::size_t i : order) {
        const THexRecord& r = Records[i];
        // In address order, a record overlaps an earlier one exactly when it starts before the
        // farthest end so far. Which of the two is to blame is decided by line number, not by
        // address.
        if (reach && endOf(*reach) > r.Address) {
            const THexRecord* later = reach->Line > r.Line ? reach : &r;
            const THexRecord* earlier = later == &r ? reach : &r;
            if (!firstLater || later->Line < firstLater->Line) {
                firstLater = later;
                firstEarlier = earlier;
            }
        }
        // A short record inside a long one must not pull the reach back, or an overlap with the
        // long one's tail would be missed.
        if (!reach || endOf(r) > endOf(*reach))
            reach = &r;
    }
    if (!firstLater)
        return "";
    // The shared range is the higher start to the lower end. Records filling 100h to 10Fh and 108h
    // to 117h share 108h to 10Fh.
    const std::uint64_t from = std::max(firstLater->Address, firstEarlier->Address);
    const std::uint64_t to = std::min(endOf(*firstLater), endOf(*firstEarlier)) - 1;
    return "line " + std::to_string(firstLater->Line) + ": " + Unit + " " + HexText(static_cast<std::uint32_t>(from), 8) +
        "h to " + HexText(static_cast<std::uint32_t>(to), 8) + "h are written by line " + std::to_string(firstEarlier->Line) +
        " already";
}

// Addresses that count bytes instead of the drive's words: every record
// that follows another without a gap in bytes leaves a gap in words as
// large as its words, and none follows another without a gap in words.
// Shown tells whether the file showed its units either way.
std::string ByteAddressText(const std::vector<THexRecord>& Records, const TFlashArea& Flash, bool& Shown) {
    const std::uint32_t per = Flash.BytesPerAddress();
    Shown = per <= 1;
    if (per <= 1)
        return "";
    const THexRecord* tell = nullptr;
    const THexRecord* before = nullptr;
    for (std::size_t i = 1; i < Records.size(); ++i) {
        const THexRecord& a = Records[i - 1];
        const THexRecord& b = Records[i];
        const std::uint64_t next = std::uint64_t(b.Address);
        // On a drive with 2-byte words, a 16-byte record at 0 is followed without a gap by one at
        // 8. That single pair settles the question for the file, even if a byte pattern was noted
        // earlier.
        if (next == a.Address + a.Bytes.size() / per) {
            Shown = true;
            return ""; // one record follows another in words
        }
        // The same record followed by one at 16 suggests byte addresses. It is only noted, because
        // a later pair may still show words.
        if (next == a.Address + a.Bytes.size() && !tell) {
            tell = &b;
            before = &a;
        }
    }
    // Neither pattern was found, so the file is accepted with Shown left false.
    if (!tell)
        return "";
    Shown = true;
    const std::size_t words = before->Bytes.size() / per;
    // The substr drops the leading comma and space of UnitText.
    return "line " + std::to_string(tell->Line) + ": the file counts its addresses in bytes (the record starts " +
        std::to_string(before->Bytes.size()) + " addresses after line " + std::to_string(before->Line) +
        ", which holds " + std::to_string(before->Bytes.size()) + " bytes: " + std::to_string(words) +
        " words would stay empty after every record); a file for the drive must have " + Flash.UnitText().substr(2);
}

} // namespace

std::string ReadHexImage(const std::string& Bytes, const TFlashArea& Flash, THexImage& Image) {
    Image = THexImage();
    const std::uint32_t perAddress = Flash.BytesPerAddress();
    // The code below divides by perAddress and DataSize, and computes end - 1 from Size, so none
    // of them may be zero.
    if (perAddress == 0 || Flash.DataSize == 0 || Flash.Size == 0)
        return "the drive's flash is unknown";
    // Held in 64 bits, as a flash that reaches the top of the address space ends at 100000000h.
    const std::uint64_t end = std::uint64_t(Flash.Start) + Flash.Size;
    const auto area = [&] {
        return HexText(Flash.Start, 8) + "h to " + HexText(static_cast<std::uint32_t>(end - 1), 8) + "h";
    };
    THexRules rules;
    rules.LowerCase = true;
    rules.MoreKinds = true;
    THexReader r(Bytes, rules);
    for (;;) {
        switch (r.Next()) {
        case hrFormatError: Image = THexImage(); return r.ErrorText();
        case hrAddress:
        case hrStart: continue;
        // Leaves the switch and reaches the break that ends the loop, while the other kinds
        // continue with the next record.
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
            // With a flash of 10000h addresses from 01000000h, 32 bytes at 0100FFF8h are 16 words
            // and end at 01010008h. That is past 01010000h, the address the message then names.
            const std::uint64_t last = first + b.size() / perAddress; // one past
            if (first < Flash.Start || last > end) {
                Image = THexImage();
                // The first address of the record that lies outside: its
                // start, or for a record that runs past the end the address
                // after the flash.
                const bool runsPast = first >= Flash.Start && first < end;
                const std::string outside = "address " + HexText(static_cast<std::uint32_t>(runsPast ? end : first), 8) +
                    "h is outside";
                const std::string flash = " (" + area() + Flash.UnitText() + ")";
                if (runsPast)
                    return at + "the record at " + HexText(r.Address(), 8) + "h runs past the end of the drive's flash: " +
                        outside + " it" + flash;
                return at + outside + " the drive's flash" + flash;
            }
            // Empty records are range-checked but not kept; the sector loop below relies on each
            // record filling at least one address.
            if (!b.empty()) {
                Image.Records.push_back({r.Address(), b, r.Line()});
                Image.ByteCount += b.size();
            }
            continue;
        }
        }
        break;
    }
    std::string why = r.TrailingText();
    if (why.empty() && Image.Records.empty())
        why = "the file holds no data";
    if (why.empty())
        why = OverlapText(Image.Records, perAddress, perAddress > 1 ? "words" : "bytes");
    bool shown = false;
    if (why.empty())
        why = ByteAddressText(Image.Records, Flash, shown);
    if (!why.empty()) {
        Image = THexImage();
        return why;
    }
    const std::uint32_t sector = Flash.SectorSize ? Flash.SectorSize : Flash.Size;
    for (const THexRecord& rec : Image.Records) {
        // The last address filled, not one past it, so a record that ends exactly at a sector
        // border does not pull in the next sector.
        const std::uint32_t last = rec.Address + static_cast<std::uint32_t>(rec.Bytes.size() / perAddress) - 1;
        // Rounds down relative to the flash start. With sectors of 400h from 01000000h, 16 words
        // at 010003F8h reach 01000407h and give the sectors 01000000h and 01000400h.
        for (std::uint64_t s = Flash.Start + std::uint64_t(rec.Address - Flash.Start) / sector * sector; s <= last;
             s += sector)
            Image.Sectors.push_back(static_cast<std::uint32_t>(s));
    }
    Image.UnitsShown = shown;
    // Neighbouring records often share a sector; unique removes only adjacent duplicates, so the
    // sort must come first.
    std::sort(Image.Sectors.begin(), Image.Sectors.end());
    Image.Sectors.erase(std::unique(Image.Sectors.begin(), Image.Sectors.end()), Image.Sectors.end());
    return "";
}

} // namespace vo
