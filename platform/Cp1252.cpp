/*
 * Converts between code page 1252 and UTF-8 without losing what the code page lacks. DecodeUtf8
 * and AppendUtf8 handle single sequences, and the High table handles the bytes 0x80 to 0x9F.
 * Readers of kept text step through it with KeptCharacterLength, which alone decides whether a
 * 0x81 starts a kept character, and take a byte by itself where it returns 0. Utf8ToCp1252Kept
 * writes the forms that function recognizes, and FromKept turns them back for the window or the
 * file system. The functions hold no state between calls.
 */
#include "platform/Cp1252.h"

namespace vo {

namespace {
// 0x80..0x9F; the undefined bytes stand for the C1 control of their number.
constexpr char16_t High[32] = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

// Picks the shortest form by the size of C and writes six bits per continuation byte: U+20AC
// becomes E2 82 AC. C is not checked, so a surrogate or a value above U+10FFFF must not be passed
// in.
void AppendUtf8(std::string& Out, char32_t C) {
    if (C < 0x80) {
        Out.push_back(static_cast<char>(C));
    } else if (C < 0x800) {
        Out.push_back(static_cast<char>(0xC0 | (C >> 6)));
        Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else if (C < 0x10000) {
        Out.push_back(static_cast<char>(0xE0 | (C >> 12)));
        Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    } else {
        Out.push_back(static_cast<char>(0xF0 | (C >> 18)));
        Out.push_back(static_cast<char>(0x80 | ((C >> 12) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | ((C >> 6) & 0x3F)));
        Out.push_back(static_cast<char>(0x80 | (C & 0x3F)));
    }
}

// Decodes one UTF-8 sequence at Text[I]; advances I. False when malformed
// (I then moves past one byte).
bool DecodeUtf8(std::string_view Text, size_t& I, char32_t& C) {
    const auto b0 = static_cast<unsigned char>(Text[I]);
    if (b0 < 0x80) {
        C = b0;
        ++I;
        return true;
    }
    int len;
    // The smallest code point that needs this many bytes; anything lower was written in a longer
    // form than allowed.
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        C = b0 & 0x1F;
        min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        C = b0 & 0x0F;
        min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        C = b0 & 0x07;
        min = 0x10000;
    } else {
        ++I;
        return false;
    }
    // A sequence that runs past the end is refused before any of its continuation bytes are read.
    if (I + static_cast<size_t>(len) > Text.size()) {
        ++I;
        return false;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(Text[I + static_cast<size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++I;
            return false;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        C = (C << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (C0 AF would give 0x2F, below 0x80), values past Unicode's end and
    // surrogates. Because surrogates fail here, the ED B2 80 to ED B3 BF forms of a kept byte can
    // never be mistaken for ordinary text.
    if (C < min || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) {
        ++I;
        return false;
    }
    I += static_cast<size_t>(len);
    return true;
}
} // namespace

char32_t Cp1252ToUnicode(unsigned char Byte) noexcept {
    if (Byte >= 0x80 && Byte <= 0x9F)
        return High[Byte - 0x80];
    return Byte;
}

bool UnicodeToCp1252(char32_t CodePoint, unsigned char& Byte) noexcept {
    // These two ranges have the same number in both encodings. U+0080 to U+009F must go through
    // the table: U+0081 is found there, but U+0080 is not, as byte 0x80 is the euro sign.
    if (CodePoint < 0x80 || (CodePoint >= 0xA0 && CodePoint <= 0xFF)) {
        Byte = static_cast<unsigned char>(CodePoint);
        return true;
    }
    for (unsigned i = 0; i < 32; ++i) {
        if (High[i] == CodePoint) {
            Byte = static_cast<unsigned char>(0x80 + i);
            return true;
        }
    }
    // Byte is left unwritten here, so callers may read it only after a true result.
    return false;
}

namespace {
// The length of the leading ASCII bytes of Text: the same in both encodings.
size_t AsciiPrefix(std::string_view Text) noexcept {
    size_t n = 0;
    // The cast matters where char is signed: a byte above 0x7F would be negative and pass for
    // ASCII.
    while (n < Text.size() && static_cast<unsigned char>(Text[n]) < 0x80)
        ++n;
    return n;
}
} // namespace

// Being above 0x7F, the mark ends every ASCII prefix, so the shortcuts for pure ASCII text cannot
// skip a kept character.
constexpr unsigned char KeptMark = 0x81;

namespace {
// A byte of a name that is no UTF-8, kept as 0x81 and the lone surrogate
// U+DC80 + (byte - 0x80) in UTF-8's form: ED B2 80 .. ED B3 BF.
bool IsKeptByte(std::string_view Text, std::size_t At) noexcept {
    if (At + 3 >= Text.size()) return false;
    const auto b1 = static_cast<unsigned char>(Text[At + 1]);
    const auto b2 = static_cast<unsigned char>(Text[At + 2]);
    const auto b3 = static_cast<unsigned char>(Text[At + 3]);
    return b1 == 0xED && (b2 == 0xB2 || b2 == 0xB3) && (b3 & 0xC0) == 0x80;
}
// Undoes AppendKeptByte: for 81 ED B3 A9 it adds 0x80, 0x40 (B3 less B2, shifted by six) and 0x29,
// which gives 0xE9. Call it only where IsKeptByte holds.
char KeptByteValue(std::string_view Text, std::size_t At) noexcept {
    return static_cast<char>(0x80 + ((static_cast<unsigned char>(Text[At + 2]) - 0xB2) << 6) +
                             (static_cast<unsigned char>(Text[At + 3]) & 0x3F));
}
// Byte must be 0x80 or above, which holds for any byte DecodeUtf8 refuses. 0xE9 is 0x69 above
// 0x80, so its top bit selects B3 and its low six bits give A9.
void AppendKeptByte(std::string& Out, unsigned char Byte) {
    Out.push_back(static_cast<char>(KeptMark));
    Out.push_back('\xED');
    Out.push_back(static_cast<char>(0xB2 + ((Byte - 0x80) >> 6)));
    Out.push_back(static_cast<char>(0x80 | (Byte & 0x3F)));
}
constexpr std::string_view KeptControl81 = "\x81\xC2\x81"; // U+0081

// The length of a kept character cut short at Text[At]: 0x81, a byte that
// starts a UTF-8 sequence, and fewer of the bytes that go on with it than the
// sequence needs, ended by the text's end or a byte that cannot go on with
// it; 0 when there is none.
std::size_t CutKeptLength(std::string_view Text, std::size_t At) noexcept {
    if (At + 1 >= Text.size() || static_cast<unsigned char>(Text[At]) != KeptMark) return 0;
    const auto lead = static_cast<unsigned char>(Text[At + 1]);
    std::size_t needed;
    if (lead >= 0xC2 && lead <= 0xDF)
        needed = 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
        needed = 2;
    else if (lead >= 0xF0 && lead <= 0xF4)
        needed = 3;
    else
        return 0;
    std::size_t i = At + 2;
    // Stops after the needed count, so a complete sequence yields 0 and its bytes stay as they
    // are. 81 E2 82 at the end of the text has one of two continuation bytes and yields 3.
    while (i < Text.size() && i < At + 2 + needed && (static_cast<unsigned char>(Text[i]) & 0xC0) == 0x80)
        ++i;
    return i - (At + 2) < needed ? i - At : 0;
}

// Appends Text with its kept characters turned by Kept(unit, out).
template <class KeptFn>
std::string FromKept(std::string_view Text, KeptFn Kept) {
    const size_t ascii = AsciiPrefix(Text);
    if (ascii == Text.size())
        return std::string(Text);
    std::string out;
    out.reserve(Text.size() + Text.size() / 4);
    out.append(Text.substr(0, ascii));
    for (size_t i = ascii; i < Text.size();) {
        if (const size_t kept = KeptCharacterLength(Text, i)) {
            Kept(Text.substr(i, kept), out);
            i += kept;
            continue;
        }
        AppendUtf8(out, Cp1252ToUnicode(static_cast<unsigned char>(Text[i++])));
    }
    return out;
}
} // namespace

std::size_t KeptCharacterLength(std::string_view Text, std::size_t At) noexcept {
    if (At >= Text.size() || static_cast<unsigned char>(Text[At]) != KeptMark || At + 1 >= Text.size() ||
        static_cast<unsigned char>(Text[At + 1]) < 0x80)
        return 0;
    // Has to come before DecodeUtf8, which refuses the surrogate this form holds.
    if (IsKeptByte(Text, At))
        return 4;
    size_t i = At + 1;
    char32_t c;
    unsigned char b;
    // Only a character code page 1252 lacks, or U+0081, is kept: any other
    // sequence is the bytes it holds.
    if (!DecodeUtf8(Text, i, c) || (c != 0x81 && UnicodeToCp1252(c, b)))
        return 0;
    // The length counts the mark: 81 CE B1 (U+03B1) gives 3. By contrast 81 C3 A9 gives 0 above,
    // since U+00E9 has a byte of its own.
    return i - At;
}

bool HasKeptCharacters(std::string_view Text) noexcept {
    // The search resumes one byte after a mark that starts nothing, because the next byte may be a
    // mark that does: 81 81 CE B1.
    for (size_t i = Text.find(static_cast<char>(KeptMark)); i != std::string_view::npos;
         i = Text.find(static_cast<char>(KeptMark), i + 1))
        if (KeptCharacterLength(Text, i) != 0)
            return true;
    return false;
}

std::string Cp1252ToUtf8(std::string_view Text) {
    return FromKept(Text, [](std::string_view Unit, std::string& Out) {
        if (IsKeptByte(Unit, 0))
            Out.append("\xEF\xBF\xBD"); // a byte that is no UTF-8
        else
            Out.append(Unit.substr(1));
    });
}

std::string Cp1252ToFileName(std::string_view Text) {
    return FromKept(Text, [](std::string_view Unit, std::string& Out) {
        if (IsKeptByte(Unit, 0))
            Out.push_back(KeptByteValue(Unit, 0));
        else
            Out.append(Unit.substr(1));
    });
}

MyAnsiString Utf8ToCp1252Kept(std::string_view Text) {
    size_t i = AsciiPrefix(Text);
    if (i == Text.size())
        return MyAnsiString(Text);
    MyAnsiString out;
    out.reserve(Text.size() + Text.size() / 2);
    out.append(Text.substr(0, i));
    while (i < Text.size()) {
        const size_t at = i;
        char32_t c;
        unsigned char b;
        if (!DecodeUtf8(Text, i, c)) {
            // Only one byte is consumed, so each byte of a broken sequence is kept by itself and
            // the name can be rebuilt exactly.
            i = at + 1;
            AppendKeptByte(out, static_cast<unsigned char>(Text[at]));
        } else if (c == 0x81) {
            out.append(KeptControl81);
        } else if (UnicodeToCp1252(c, b)) {
            out.push_back(static_cast<char>(b));
        } else {
            out.push_back(static_cast<char>(KeptMark));
            out.append(Text.substr(at, i - at));
        }
    }
    return out;
}

MyAnsiString WithoutKeptCharacters(std::string_view Text, char Replacement) {
    if (Text.find(static_cast<char>(KeptMark)) == std::string_view::npos)
        return MyAnsiString(Text);
    MyAnsiString out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        // The complete form is tried first, then the cut one, then the plain byte. Each step
        // writes one byte for at least one read, so the reserved size suffices.
        if (const size_t kept = KeptCharacterLength(Text, i)) {
            out.push_back(Text.substr(i, kept) == KeptControl81 ? static_cast<char>(KeptMark) : Replacement);
            i += kept;
        } else if (const size_t cut = CutKeptLength(Text, i)) {
            out.push_back(Replacement);
            i += cut;
        } else {
            out.push_back(Text[i++]);
        }
    }
    return out;
}

std::size_t KeptCharacterCount(std::string_view Text) noexcept {
    std::size_t n = 0;
    // n counts steps, not bytes: "a", 81 CE B1, "b" is 3 characters, and KeptCharacterOffset puts
    // index 2 at byte 4.
    for (std::size_t i = 0; i < Text.size(); ++n) {
        const std::size_t kept = KeptCharacterLength(Text, i);
        i += kept ? kept : 1;
    }
    return n;
}

std::size_t KeptCharacterOffset(std::string_view Text, std::size_t Index) noexcept {
    std::size_t i = 0;
    for (std::size_t n = 0; n < Index && i < Text.size(); ++n) {
        const std::size_t kept = KeptCharacterLength(Text, i);
        i += kept ? kept : 1;
    }
    return i;
}

// Running it on its own result changes nothing, since the kept U+0081 it writes is recognized and
// copied.
MyAnsiString KeptFormOfText(std::string_view Text) {
    MyAnsiString out;
    out.reserve(Text.size() + 8);
    for (std::size_t i = 0; i < Text.size();) {
        if (const std::size_t kept = KeptCharacterLength(Text, i)) {
            out.append(Text.substr(i, kept));
            i += kept;
        } else if (static_cast<unsigned char>(Text[i]) == KeptMark) {
            out.append(KeptControl81);
            ++i;
        } else {
            out.push_back(Text[i++]);
        }
    }
    return out;
}

// Unlike KeptFormOfText it must run only once on a text: a second pass would expand both 0x81
// bytes of 81 C2 81 again.
MyAnsiString KeptFormOfBytes(std::string_view Text) {
    if (Text.find(static_cast<char>(KeptMark)) == std::string_view::npos)
        return MyAnsiString(Text);
    MyAnsiString out;
    out.reserve(Text.size() + 8);
    for (const char c : Text) {
        if (static_cast<unsigned char>(c) == KeptMark)
            out.append(KeptControl81);
        else
            out.push_back(c);
    }
    return out;
}

MyAnsiString Utf8ToCp1252(std::string_view Text, char Replacement) {
    size_t i = AsciiPrefix(Text);
    if (i == Text.size())
        return MyAnsiString(Text);
    MyAnsiString out;
    out.reserve(Text.size());
    out.append(Text.substr(0, i));
    while (i < Text.size()) {
        char32_t c;
        unsigned char b;
        // A malformed sequence gives one Replacement per refused byte, while a well-formed
        // character gives just one. U+0081 becomes the plain byte 0x81 here.
        if (DecodeUtf8(Text, i, c) && UnicodeToCp1252(c, b))
            out.push_back(static_cast<char>(b));
        else
            out.push_back(Replacement);
    }
    return out;
}

bool IsCp1252Representable(std::string_view Utf8Text) {
    size_t i = 0;
    while (i < Utf8Text.size()) {
        char32_t c;
        unsigned char b;
        if (!DecodeUtf8(Utf8Text, i, c) || !UnicodeToCp1252(c, b))
            return false;
    }
    return true;
}

std::optional<MyAnsiString> Utf8FileTextToCp1252(std::string_view Bytes) {
    if (AsciiPrefix(Bytes) == Bytes.size())
        return std::nullopt;
    // The whole text is checked before any is converted, so one malformed byte anywhere makes the
    // result nullopt instead of a mixture.
    size_t i = 0;
    while (i < Bytes.size()) {
        char32_t c;
        if (!DecodeUtf8(Bytes, i, c))
            return std::nullopt;
    }
    constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
    // Left in, the mark would become a kept U+FEFF at the start of the first line. A file holding
    // nothing else gives an empty string, not nullopt.
    if (Bytes.starts_with(ByteOrderMark))
        Bytes.remove_prefix(ByteOrderMark.size());
    return Utf8ToCp1252Kept(Bytes);
}

unsigned char Cp1252UpperCase(unsigned char B) noexcept {
    if (B >= 'a' && B <= 'z')
        return static_cast<unsigned char>(B - 0x20);
    // 0xE9 becomes 0xC9. 0xF7 is the division sign, and 0xFF is handled below because 0xFF - 0x20
    // is 0xDF, a different letter.
    if (B >= 0xE0 && B <= 0xFE && B != 0xF7)
        return static_cast<unsigned char>(B - 0x20);
    switch (B) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return B;
    }
}

MyAnsiString Cp1252UpperCase(std::string_view Text) {
    MyAnsiString out(Text);
    for (auto& c : out)
        c = static_cast<char>(Cp1252UpperCase(static_cast<unsigned char>(c)));
    return out;
}

MyAnsiString Cp1252SameTextKey(std::string_view Text) {
    MyAnsiString out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size();) {
        if (const std::size_t kept = KeptCharacterLength(Text, i)) {
            out.append(Text.substr(i, kept));
            i += kept;
        } else {
            out.push_back(static_cast<char>(Cp1252UpperCase(static_cast<unsigned char>(Text[i++]))));
        }
    }
    return out;
}

bool Cp1252SameText(std::string_view A, std::string_view B) noexcept {
    // Upper case maps one byte to one byte, so texts of different length cannot match, and the
    // same offsets are valid in both.
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i) {
        // A kept character has no case here: its bytes are compared as they
        // are (two of them may differ only where an upper-case byte would).
        if (const size_t kept = KeptCharacterLength(A, i)) {
            if (A.substr(i, kept) != B.substr(i, kept))
                return false;
            // The loop's own increment adds the last byte of the unit.
            i += kept - 1;
            continue;
        }
        // Catches a kept character in B alone. 81 C1 BC 80 in A is no kept character, yet its
        // bytes would match those of the kept 81 E1 BC 80 in upper case.
        if (KeptCharacterLength(B, i) != 0)
            return false;
        if (Cp1252UpperCase(static_cast<unsigned char>(A[i])) != Cp1252UpperCase(static_cast<unsigned char>(B[i])))
            return false;
    }
    return true;
}

} // namespace vo
