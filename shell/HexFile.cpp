#include "shell/HexFile.h"

namespace vo {

namespace {

int Digit(char C) {
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

unsigned ByteAt(const std::string& Rec, std::size_t I) {
    return static_cast<unsigned>(Digit(Rec[I]) * 16 + Digit(Rec[I + 1]));
}

} // namespace

THexResult THexReader::Next() {
    bool lineFeed = false;
    // Outside a record.
    for (;;) {
        if (FPos >= FBytes.size())
            return hrFormatError; // no end record
        const char c = FBytes[FPos++];
        if (c == ':')
            break;
        if (c == '\n' && !lineFeed) {
            lineFeed = true;
            continue;
        }
        return hrFormatError;
    }
    std::string rec;
    for (;;) {
        if (FPos >= FBytes.size())
            return hrFormatError;
        const char c = FBytes[FPos++];
        if (c == '\r')
            break;
        if (Digit(c) < 0)
            return hrFormatError;
        rec.push_back(c);
    }
    if (rec.size() <= 9 || rec.size() % 2 != 0)
        return hrFormatError;
    const unsigned count = ByteAt(rec, 0);
    if (rec.size() != 10 + 2 * count)
        return hrFormatError;
    unsigned sum = 0;
    for (std::size_t i = 0; i < rec.size(); i += 2) sum += ByteAt(rec, i);
    if ((sum & 0xFF) != 0)
        return hrFormatError;
    switch (ByteAt(rec, 6)) {
    case 0x00:
        FAddress = (ByteAt(rec, 2) << 8 | ByteAt(rec, 4)) + FOffset;
        FBuffer.clear();
        for (unsigned i = 0; i < count; ++i) FBuffer.push_back(static_cast<char>(ByteAt(rec, 8 + 2 * i)));
        return hrData;
    case 0x01: return hrEnd;
    case 0x04:
        if (count != 2)
            return hrFormatError;
        FOffset = (ByteAt(rec, 8) << 8 | ByteAt(rec, 10)) << 16;
        return hrAddress;
    default: return hrFormatError;
    }
}

} // namespace vo
