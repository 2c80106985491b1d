/*
 * Converts between integers and their text or byte forms (decimal, hexadecimal, binary, IPv4,
 * MAC), compares the versions in tree names, and runs the logic of a four-field IP address editor.
 * The integer readers share ParseInteger, which reports failure by its result; the callers turn
 * that into EConvertError or a default. Arithmetic is done on unsigned values and cast to signed
 * at the end, so the extreme values and addresses with the top bit set need no special case. The
 * editor keeps text, caret and selection per field, and its key and change handlers cooperate
 * through AdvancedTo, which remembers an automatic move to the next field.
 */
#include "kernel/functions.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "kernel/HexBytes.h"
#include "kernel/UserPrompt.h"

namespace vo {

namespace {

[[noreturn]] void InvalidInteger(const MyAnsiString& S) {
    throw EConvertError("'" + S + "' is not a valid integer value");
}

// Parses S into a magnitude and a sign. Decimal magnitudes are limited to
// DecLimit for positive and DecLimit+1 for negative values; hexadecimal ones
// to HexLimit (the full unsigned width).
bool ParseInteger(const MyAnsiString& S, std::uint64_t DecLimit, std::uint64_t HexLimit,
                  std::uint64_t& Magnitude, bool& Negative, bool& Hex) {
    // Only leading blanks are skipped; a trailing one fails the digit tests. Magnitude is written
    // on success only, while Negative and Hex may be set even when the result is false.
    std::size_t i = 0;
    const std::size_t n = S.size();
    while (i < n && S[i] == ' ') ++i;
    Negative = false;
    if (i < n && (S[i] == '+' || S[i] == '-')) {
        // The sign comes before the prefix: "-$10" is read as minus 16, "$-10" is refused.
        Negative = S[i] == '-';
        ++i;
    }
    Hex = false;
    if (i < n && S[i] == '$') {
        Hex = true;
        ++i;
    } else if (i + 1 < n && S[i] == '0' && (S[i + 1] == 'x' || S[i + 1] == 'X')) {
        Hex = true;
        i += 2;
    }
    // Empty text, a lone sign or a bare prefix has no digits. A lone "0" does not count as a
    // prefix and goes on as decimal.
    if (i >= n) return false;
    std::uint64_t v = 0;
    if (Hex) {
        for (; i < n; ++i) {
            int d = HexDigitValue(S[i]);
            if (d < 0) return false;
            // Tested before the shift, so no bit is lost. With a 32-bit limit, eight F digits pass
            // and a ninth is refused; leading zeros do not count.
            if (v > (HexLimit >> 4)) return false;
            v = (v << 4) | static_cast<std::uint64_t>(d);
        }
    } else {
        const std::uint64_t limit = Negative ? DecLimit + 1 : DecLimit;
        for (; i < n; ++i) {
            char c = S[i];
            if (c < '0' || c > '9') return false;
            std::uint64_t d = static_cast<std::uint64_t>(c - '0');
            // Rearranged from v * 10 + d > limit so that the test itself cannot overflow. With
            // limit 2147483647 and v = 214748364, a 7 passes and an 8 is refused; for a negative
            // number the limit is one higher and the 8 passes.
            if (v > (limit - d) / 10) return false;
            v = v * 10 + d;
        }
    }
    Magnitude = v;
    return true;
}

} // namespace

std::int64_t StrToInt64(const MyAnsiString& S) {
    std::uint64_t m;
    bool neg, hex;
    if (!ParseInteger(S, 0x7FFFFFFFFFFFFFFFull, ~0ull, m, neg, hex)) InvalidInteger(S);
    // Negated as unsigned, so a magnitude of 2^63 becomes the smallest 64-bit value without signed
    // overflow.
    std::uint64_t r = neg ? (0 - m) : m;
    return static_cast<std::int64_t>(r);
}

std::int32_t StrToInt(const MyAnsiString& S) {
    std::uint64_t m;
    bool neg, hex;
    // Hexadecimal input may use all 32 bits, so "$FFFFFFFF" gives -1, while decimal "4294967295"
    // is refused.
    if (!ParseInteger(S, 0x7FFFFFFFull, 0xFFFFFFFFull, m, neg, hex)) InvalidInteger(S);
    std::uint32_t r = static_cast<std::uint32_t>(m);
    if (neg) r = 0u - r;
    return static_cast<std::int32_t>(r);
}

// Accepts the same texts as StrToInt but returns Default instead of throwing.
std::int32_t StrToIntDef(const MyAnsiString& S, std::int32_t Default) {
    std::uint64_t m;
    bool neg, hex;
    if (!ParseInteger(S, 0x7FFFFFFFull, 0xFFFFFFFFull, m, neg, hex)) return Default;
    std::uint32_t r = static_cast<std::uint32_t>(m);
    if (neg) r = 0u - r;
    return static_cast<std::int32_t>(r);
}

// Reads the first Count bytes with the lowest byte first: 34h 12h gives 1234h. The result is not
// sign-extended, so a single FFh is 255. With Count above 8 the higher bytes are shifted out and
// the first eight remain; Count 0 gives 0.
std::int64_t DataToValue(const MyAnsiString& Data, int Count) {
    if (Count < 0 || static_cast<std::size_t>(Count) > Data.size())
        throw EConvertError("DataToValue: count " + std::to_string(Count) + " exceeds the " +
                            std::to_string(Data.size()) + " bytes of data");
    std::uint64_t v = 0;
    for (int k = Count - 1; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(Data[static_cast<std::size_t>(k)]);
    return static_cast<std::int64_t>(v);
}

MyAnsiString ValueToData(std::int64_t Value, int Count) {
    if (Count < 0) throw EConvertError("ValueToData: negative count " + std::to_string(Count));
    MyAnsiString r(static_cast<std::size_t>(Count), '\0');
    std::uint64_t v = static_cast<std::uint64_t>(Value);
    // Lowest byte first, the reverse of DataToValue. The limit of 8 keeps the shift below 64 bits;
    // bytes beyond it stay zero even for a negative value, and a small Count drops the high bytes.
    for (int k = 0; k < Count && k < 8; ++k) r[static_cast<std::size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
    return r;
}

namespace {

// Decides which bytes PrintableBytes keeps as they are; the blank (20h) is kept, the codes below
// it are not.
bool HasPicture(unsigned char B) {
    return B >= 0x20 && B != 0x7F && B != 0x81 && B != 0x8D && B != 0x8F && B != 0x90 && B != 0x9D;
}

} // namespace

MyAnsiString PrintableBytes(const MyAnsiString& Bytes) {
    MyAnsiString r;
    r.reserve(Bytes.size());
    for (char c : Bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (HasPicture(b)) {
            r += c;
        } else {
            // Two figures are written even for small values, since BytesFromPrintable expects
            // exactly that width: the byte 10h becomes "[10h]".
            r += '[';
            r += HexFigures[b >> 4];
            r += HexFigures[b & 0xF];
            r += "h]";
        }
    }
    return r;
}

MyAnsiString BytesFromPrintable(const MyAnsiString& Text) {
    MyAnsiString r;
    r.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        // Only the full five-character form is converted: "[41h]" gives "A", while "[4h]" is
        // copied literally. The length test keeps the look-ahead inside the text.
        if (Text[i] == '[' && i + 4 < Text.size() && (Text[i + 3] == 'h' || Text[i + 3] == 'H') && Text[i + 4] == ']') {
            const int high = HexDigitValue(Text[i + 1]), low = HexDigitValue(Text[i + 2]);
            if (high >= 0 && low >= 0) {
                r += static_cast<char>(high * 16 + low);
                // Skips four characters; the loop's own step takes the fifth.
                i += 4;
                continue;
            }
        }
        r += Text[i];
    }
    return r;
}

// Writes Count * 8 digits, highest bit first: value 5 with Count 1 gives "00000101". For Count
// above 8 the extra leading digits stay "0", also for negative values, because the loop ends at
// bit 63.
MyAnsiString IntToBinary(std::int64_t Value, int Count) {
    if (Count <= 0) return {};
    std::uint64_t v = static_cast<std::uint64_t>(Value);
    switch (Count) {
    case 1: v &= 0xFFull; break;
    case 2: v &= 0xFFFFull; break;
    case 4: v &= 0xFFFFFFFFull; break;
    default: break;
    }
    const int digits = Count * 8;
    MyAnsiString r(static_cast<std::size_t>(digits), '0');
    for (int bit = 0; bit < digits && bit < 64; ++bit)
        if ((v >> bit) & 1u) r[static_cast<std::size_t>(digits - 1 - bit)] = '1';
    return r;
}

std::int64_t BinaryToInt(const MyAnsiString& S) {
    const std::size_t L = S.size();
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < L; ++i) {
        // Any character other than "1" counts as a zero, so "101" gives 5 and blanks do no more
        // than hold a place.
        if (S[i] != '1') continue;
        std::size_t place = L - 1 - i;
        // Place 63 would be the sign bit, so results are never negative. Only a "1" that far left
        // is refused; leading zeros may be of any number.
        if (place >= 63)
            throw EConvertError("BinaryToInt: '" + S + "' does not fit a 64-bit integer");
        v |= 1ull << place;
    }
    return static_cast<std::int64_t>(v);
}

// Expects names built as name_part_version, with anything after a further "_" ignored. For
// "Abc_P1_V2S5_x" the name is "Abc" and the version "V2S5", major 2 and minor 5. The part is not
// compared. Newer tells whether Tree1 has the higher version and stays false when the result is
// false.
bool AreTreesCompatible(const MyAnsiString& Tree1, const MyAnsiString& Tree2, int Permission,
                        bool& Newer) {
    Newer = false;
    // Equal texts are accepted before any parsing, so they need not follow the name pattern.
    if (Tree1 == Tree2) return true;

    auto p1 = Tree1.find('_');
    auto p2 = Tree2.find('_');
    if (p1 == MyAnsiString::npos || p2 == MyAnsiString::npos) return false;
    MyAnsiString name1 = Tree1.substr(0, p1), rest1 = Tree1.substr(p1 + 1);
    MyAnsiString name2 = Tree2.substr(0, p2), rest2 = Tree2.substr(p2 + 1);

    if (name1 != name2) {
        // The substitution applies to Tree1 alone, so the order of the arguments matters for these
        // two names.
        if (name1 == "ApplTr7300Dorvan")
            name1 = "ApplTrDorvan";
        else if (name1 == "ApplTr7300MasterSlave")
            name1 = "ApTrMasterSlave";
        if (name1 != name2) return false;
    }

    // Drop the part, keep the version up to the next "_".
    auto version = [](const MyAnsiString& rest, MyAnsiString& v) {
        auto p = rest.find('_');
        if (p == MyAnsiString::npos) return false;
        v = rest.substr(p + 1);
        auto q = v.find('_');
        if (q != MyAnsiString::npos) v.resize(q);
        return true;
    };
    MyAnsiString v1, v2;
    // A name without a version section is incompatible rather than an error.
    if (!version(rest1, v1) || !version(rest2, v2)) return false;

    // Major number: from the second character up to the first "S"; minor: after it.
    auto numbers = [](const MyAnsiString& v, int& major, int& minor) {
        // The search starts at the second character, so a leading "S" is not taken for the
        // separator: "S3S1" is major 3, minor 1. A version without the separator, or with a number
        // StrToInt refuses, throws instead of returning false.
        auto s = v.size() > 1 ? v.find('S', 1) : MyAnsiString::npos;
        if (s == MyAnsiString::npos) InvalidInteger(v.size() > 1 ? v.substr(1) : MyAnsiString());
        major = StrToInt(v.substr(1, s - 1));
        minor = StrToInt(v.substr(s + 1));
    };
    int major1, minor1, major2, minor2;
    numbers(v1, major1, minor1);
    numbers(v2, major2, minor2);

    if (major1 != major2) {
        // Different major numbers pass only with this Permission value, and then the major number
        // alone decides Newer.
        if (Permission != 15) return false;
        Newer = major1 > major2;
        return true;
    }
    // With equal major numbers any minor number is compatible; equal ones leave Newer false.
    Newer = minor1 > minor2;
    return true;
}

MyAnsiString IntToIPStr(std::int32_t IP) {
    std::uint32_t v = static_cast<std::uint32_t>(IP);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF,
                  v & 0xFF);
    return buf;
}

MyAnsiString AdjustIntToIPStr(std::int32_t IP) {
    std::uint32_t v = static_cast<std::uint32_t>(IP);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03u.%03u.%03u.%03u", (v >> 24) & 0xFF, (v >> 16) & 0xFF,
                  (v >> 8) & 0xFF, v & 0xFF);
    return buf;
}

std::int32_t IPStrToInt(const MyAnsiString& S) {
    // Each part: plain decimal digits only (no sign, blank or hex prefix).
    auto part = [](const MyAnsiString& t) -> std::uint32_t {
        // Checked here because StrToInt would also accept signs, blanks and hex prefixes.
        if (t.empty() || t.size() > 10 || t.find_first_not_of("0123456789") != MyAnsiString::npos)
            InvalidInteger(t);
        return static_cast<std::uint32_t>(StrToInt(t));
    };
    std::uint32_t sum = 0;
    int shift = 24;
    std::size_t start = 0;
    for (auto p = S.find('.'); p != MyAnsiString::npos; p = S.find('.', start)) {
        // The shift runs 24, 16, 8, 0 as dots are met, so a fourth dot arrives with 0 and is
        // refused.
        if (shift < 8) throw EConvertError("'" + S + "' is not a valid IPv4 address");
        sum += part(S.substr(start, p - start)) << shift;
        shift -= 8;
        start = p + 1;
    }
    // The part after the last dot is added unshifted, however many came before: "1.2" gives
    // 16777218, which is 1.0.0.2.
    sum += part(S.substr(start));
    return static_cast<std::int32_t>(sum);
}

MyAnsiString AdjustString(const MyAnsiString& S, int Length, char Fill) {
    // Fills on the left and never shortens: "7" with Length 3 and Fill "0" gives "007".
    if (Length <= 0 || S.size() >= static_cast<std::size_t>(Length)) return S;
    return MyAnsiString(static_cast<std::size_t>(Length) - S.size(), Fill) + S;
}

MyAnsiString IntToMACIDStr(std::int64_t MacId) {
    // Zero yields an empty text instead of six zero pairs. Otherwise the low 48 bits are written,
    // highest byte first, and the upper 16 are ignored.
    if (MacId == 0) return {};
    std::uint64_t v = static_cast<std::uint64_t>(MacId);
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02X:%02X:%02X:%02X:%02X:%02X", unsigned((v >> 40) & 0xFF),
                  unsigned((v >> 32) & 0xFF), unsigned((v >> 24) & 0xFF), unsigned((v >> 16) & 0xFF),
                  unsigned((v >> 8) & 0xFF), unsigned(v & 0xFF));
    return buf;
}

// Reads hex digit groups separated by any other characters and makes one byte of each group from
// its last two digits: "1F 2A" gives two bytes, "123" gives 23h, "5" gives 05h.
MyAnsiString BufToStr(const MyAnsiString& S) {
    MyAnsiString result;
    int group = 0; // digits in the current group
    unsigned last2 = 0; // value of its last two digits
    auto endGroup = [&] {
        // Adjacent separators leave group at 0 and add nothing. Once 255 bytes are collected,
        // further groups are dropped.
        if (group > 0 && result.size() < 255) result.push_back(static_cast<char>(last2 & 0xFF));
        group = 0;
        last2 = 0;
    };
    for (char c : S) {
        int d = HexDigitValue(c);
        if (d < 0) {
            endGroup();
            continue;
        }
        last2 = ((last2 << 4) | static_cast<unsigned>(d)) & 0xFF;
        ++group;
    }
    // Closes a group that runs to the end of the text.
    endGroup();
    return result;
}

// ---------------------------------------------------------------- TIP4Edit

void TIP4EditLogic::CheckIndex(int Index) const {
    if (Index < 0 || Index > 3)
        throw Exception("TIP4EditLogic: field index " + std::to_string(Index) + " out of range");
}

void TIP4EditLogic::FocusField(int Index) { Focused = Index; }

void TIP4EditLogic::SetIPValue(std::int32_t IPValue) {
    std::uint32_t v = static_cast<std::uint32_t>(IPValue);
    for (int k = 0; k < 4; ++k) {
        TField& f = Editor[static_cast<std::size_t>(k)];
        // Field 0 takes the highest byte. Values are stored as given, so 255 can appear here
        // although Change limits typing to 254.
        f.Text = std::to_string((v >> (24 - 8 * k)) & 0xFF);
        f.SelStart = 0;
        f.SelLength = 0;
    }
}

std::int32_t TIP4EditLogic::GetIPValue() const {
    std::uint32_t sum = 0;
    for (int k = 0; k < 4; ++k) {
        const MyAnsiString& t = Editor[static_cast<std::size_t>(k)].Text;
        // An empty or non-numeric field throws, so this can fail while the user is still editing.
        if (t.empty() || t.find_first_not_of("0123456789") != MyAnsiString::npos) InvalidInteger(t);
        sum += static_cast<std::uint32_t>(StrToInt(t)) << (24 - 8 * k);
    }
    return static_cast<std::int32_t>(sum);
}

// Works out focus and selection for a key and returns the index of the field that now has the
// focus. ReadOnly of the field is set anew for each key: it ends true for keys that must not alter
// the text.
int TIP4EditLogic::KeyDown(int Index, int Key, unsigned Shift) {
    CheckIndex(Index);
    TField& f = Editor[static_cast<std::size_t>(Index)];
    f.ReadOnly = false;
    // Modifier keys alone leave before AdvancedTo is cleared, so pressing one does not make the
    // editor forget an automatic advance.
    if (Key == VK_SHIFT || Key == VK_CONTROL || (Key >= VK_LSHIFT && Key <= VK_RCONTROL)) return Focused;
    // Keypad digits are mapped to the digit row, so the digit test below needs a single range.
    if (Key >= VK_NUMPAD0 && Key <= VK_NUMPAD9) Key = Key - VK_NUMPAD0 + VK_0;

    const bool separator = Key == VK_DECIMAL || Key == VK_SPACE || Key == VK_OEM_PERIOD;
    const bool justAdvanced = AdvancedTo == Index;
    // The memory lasts for one key. After "192" Change has already moved to field 1; the "." typed
    // next arrives there and must not skip on to field 2.
    AdvancedTo = -1;
    if (separator && justAdvanced) {
        // The separator after three digits: the focus has moved on already.
        f.ReadOnly = true;
        return Focused;
    }
    const int len = static_cast<int>(f.Text.size());
    if (Key == VK_RIGHT && f.SelStart >= len && Index < 3) {
        FocusField(Index + 1);
        Editor[static_cast<std::size_t>(Index + 1)].SelectAll();
    } else if (Key == VK_LEFT && f.SelStart == 0 && Index > 0) {
        FocusField(Index - 1);
        Editor[static_cast<std::size_t>(Index - 1)].SelectAll();
    } else if (Key == VK_BACK && f.SelStart == 0 && f.SelLength == 0 && Index > 0) {
        // Backspace at the start of a field goes on into the previous one: with "192" before it,
        // "19" remains and the caret stands at its end.
        FocusField(Index - 1);
        TField& prev = Editor[static_cast<std::size_t>(Index - 1)];
        if (!prev.Text.empty()) prev.Text.pop_back();
        prev.SelStart = static_cast<int>(prev.Text.size());
        prev.SelLength = 0;
    } else if (separator && !f.Text.empty() && Index < 3) {
        // An empty field does not let a separator pass, so a repeated one cannot run through the
        // fields.
        FocusField(Index + 1);
        Editor[static_cast<std::size_t>(Index + 1)].SelectAll();
    } else if (Key == VK_HOME && (Shift & ssShift) == 0 && Index > 0) {
        // Entered like any octet, selected: the address typed next replaces
        // it octet by octet, whatever the first one held.
        FocusField(0);
        Editor[0].SelectAll();
    } else if (Key == VK_END && (Shift & ssShift) == 0 && Index < 3) {
        FocusField(3);
        TField& last = Editor[3];
        last.SelStart = static_cast<int>(last.Text.size());
        last.SelLength = 0;
    }

    const bool digit = Key >= VK_0 && Key <= VK_9;
    const bool plain = (Shift & (ssShift | ssAlt | ssCtrl | ssLeft)) == 0;
    // A digit replaces the content of a field that holds "0" or is full, so "0" followed by 7
    // gives "7" and not "07". Focused == Index limits this to keys that have not moved the focus.
    if (digit && plain && Focused == Index && f.SelLength == 0 &&
        (f.Text == "0" || f.Text.size() >= static_cast<std::size_t>(MaxLength)))
        f.SelectAll();
    // Only unmodified digits, Backspace and Delete may edit; navigation keys and separators have
    // done their work above.
    if ((Shift & (ssShift | ssAlt | ssCtrl | ssLeft)) != 0 || !(digit || Key == VK_BACK || Key == VK_DELETE))
        f.ReadOnly = true;
    return Focused;
}

void TIP4EditLogic::Change(int Index, const MyAnsiString& NewText, int CaretPos) {
    CheckIndex(Index);
    TField& f = Editor[static_cast<std::size_t>(Index)];
    f.Text = NewText.size() > static_cast<std::size_t>(MaxLength) ? NewText.substr(0, MaxLength) : NewText;
    // A negative CaretPos means the end of the text.
    f.SelStart = CaretPos < 0 ? static_cast<int>(f.Text.size()) : CaretPos;
    f.SelLength = 0;
    // An emptied field is left empty so that a new value can be typed.
    if (f.Text.empty()) return;

    const bool number = f.Text.find_first_not_of("0123456789") == MyAnsiString::npos;
    if (number && StrToInt(f.Text) > 254) {
        // The typed text is copied for the message, because the field gets its limit value before
        // the box opens. The return also prevents the automatic advance.
        MyAnsiString entered = f.Text;
        f.Text = "254";
        f.SelectAll();
        MessageDlg(entered + " is not a valid entry. Please specify a value between 0 and 254 for this field.",
                   TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return;
    }
    if (number) {
        // Advances only when the third digit stands at the end; a change in the middle of the
        // field keeps the focus.
        if (Index < 3 && f.Text.size() == 3 && f.SelStart == 3) {
            FocusField(Index + 1);
            Editor[static_cast<std::size_t>(Index + 1)].SelectAll();
            AdvancedTo = Index + 1;
        }
        return;
    }
    // Text with anything but digits becomes "0", selected so that the next digit replaces it.
    f.Text = "0";
    f.SelectAll();
}

// Takes a whole address or part of one, and either fills all the fields concerned or leaves them
// all unchanged: every check comes before the first write.
bool TIP4EditLogic::Paste(int Index, const MyAnsiString& Text) {
    CheckIndex(Index);
    const std::size_t first = Text.find_first_not_of(" \t\r\n");
    const std::size_t last = Text.find_last_not_of(" \t\r\n");
    const MyAnsiString text = first == MyAnsiString::npos ? MyAnsiString() : Text.substr(first, last - first + 1);
    std::vector<MyAnsiString> octets;
    for (std::size_t from = 0;;) {
        const std::size_t dot = text.find('.', from);
        // Two dots in a row or one at an end produce an empty octet, which isOctet refuses later.
        octets.push_back(text.substr(from, dot == MyAnsiString::npos ? MyAnsiString::npos : dot - from));
        if (dot == MyAnsiString::npos)
            break;
        from = dot + 1;
    }
    const auto isOctet = [](const MyAnsiString& O) {
        return !O.empty() && O.size() <= static_cast<std::size_t>(MaxLength) &&
            O.find_first_not_of("0123456789") == MyAnsiString::npos;
    };
    const int count = static_cast<int>(octets.size());
    // Four octets fill the editor from field 0, wherever the caret was. Fewer start at Index:
    // "0.10" fits into fields 2 and 3, but pasted into field 3 it would run past the end and is
    // refused.
    const int start = count == 4 ? 0 : Index;
    if (text.empty() || start + count > 4 || !std::all_of(octets.begin(), octets.end(), isOctet)) {
        MessageDlg("\"" + text + "\" is no IP address. Please paste an address such as 192.168.0.10.",
                   TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
        return false;
    }
    for (const MyAnsiString& o : octets)
        if (StrToInt(o) > 254) {
            MessageDlg(o + " is not a valid entry. Please specify a value between 0 and 254 for this field.",
                       TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
            return false;
        }
    for (int k = 0; k < count; ++k) {
        TField& f = Editor[static_cast<std::size_t>(start + k)];
        // Going through a number drops leading zeros: "010" is stored as "10".
        f.Text = std::to_string(StrToInt(octets[static_cast<std::size_t>(k)]));
        f.SelStart = static_cast<int>(f.Text.size());
        f.SelLength = 0;
    }
    // Forgets an earlier automatic advance, so a separator typed next acts as usual in the last
    // field filled.
    AdvancedTo = -1;
    FocusField(start + count - 1);
    return true;
}

} // namespace vo
