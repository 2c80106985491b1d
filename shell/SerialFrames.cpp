/*
 * Computes the checksums of the serial test tool and builds the frames it sends. MakeTxFrame turns
 * the field's text into bytes, lets CheckSum run over the inner ones and puts the result in front
 * of the last byte. CheckSum takes its CRC steps from two tables, which are built on its first
 * call and only read afterwards.
 */
#include "shell/SerialFrames.h"

#include "kernel/functions.h"

#include <array>
#include <cstdio>

namespace vo {

namespace {

std::array<std::uint16_t, 256> ReflectedTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i;
        for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0x8408 : v >> 1;
        t[i] = static_cast<std::uint16_t>(v);
    }
    return t;
}

std::array<std::uint16_t, 256> ForwardTable() {
    std::array<std::uint16_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned v = i << 8;
        // v may grow past 16 bits here; the test looks at bit 15 alone and the cast below drops
        // the rest.
        for (int k = 0; k < 8; ++k) v = (v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1;
        t[i] = static_cast<std::uint16_t>(v);
    }
    return t;
}

} // namespace

TCheckSumType CheckSumTypeOf(const MyAnsiString& Caption) {
    if (Caption == "Add")
        return TCheckSumType::csAdd;
    if (Caption == "CRC-CCITT (OLD)")
        return TCheckSumType::csCrcCcittOld;
    // The trailing space belongs to the caption; without it the result is csNone.
    if (Caption == "CRC-CCITT ")
        return TCheckSumType::csCrcCcitt;
    return TCheckSumType::csNone;
}

std::uint16_t CheckSum(TCheckSumType Type, const MyAnsiString& Bytes, std::uint16_t Start) {
    static const auto reflected = ReflectedTable();
    static const auto forward = ForwardTable();
    unsigned v = Start;
    for (char c : Bytes) {
        const auto b = static_cast<unsigned char>(c);
        switch (Type) {
        case TCheckSumType::csNone: break;
        case TCheckSumType::csAdd: v = (v + b) & 0xFFFF; break;
        case TCheckSumType::csCrcCcittOld: v = (v >> 8) ^ reflected[(v ^ b) & 0xFF]; break;
        case TCheckSumType::csCrcCcitt: v = ((v << 8) ^ forward[((v >> 8) ^ b) & 0xFF]) & 0xFFFF; break;
        }
    }
    return static_cast<std::uint16_t>(v);
}

TTxFrame MakeTxFrame(const MyAnsiString& DataText, TCheckSumType Type, std::uint16_t Start) {
    TTxFrame f;
    const MyAnsiString bytes = BufToStr(DataText);
    if (bytes.empty())
        return f;
    if (Type == TCheckSumType::csNone) {
        f.Bytes = bytes;
        f.LogText = DataText;
        return f;
    }
    // Up to two bytes leave nothing to cover, and the checksum is then Start itself. The bytes 02
    // 31 32 03 with "Add" and Start 0 give 0x63 and go out as 02 31 32 63 00 03.
    const MyAnsiString covered = bytes.size() >= 3 ? bytes.substr(1, bytes.size() - 2) : MyAnsiString();
    const std::uint16_t v = CheckSum(Type, covered, Start);
    f.Bytes = bytes.substr(0, bytes.size() - 1);
    f.Bytes.push_back(static_cast<char>(v & 0xFF));
    f.Bytes.push_back(static_cast<char>(v >> 8));
    f.Bytes.push_back(bytes.back());
    char hex[8];
    std::snprintf(hex, sizeof hex, Type == TCheckSumType::csCrcCcitt ? "%4.4X" : "%2.2X", v);
    f.LogText = DataText + " CRC: 0x" + hex;
    return f;
}

} // namespace vo
