/*
 * Converts between text and numbers, and carries out assigning, copying, comparing and encoding
 * for the integer, double, string, boolean and identifier objects. Number text is checked
 * character by character before it is converted; doubles become text through a format string
 * shared by the whole process or, when that is empty, a general 15-digit form. Strings and idents
 * hold their text in TSLCompactText, in place when short and in a pool block otherwise. A string's
 * KeptLetters flag tells which form its bytes are in and must change with them. An ident's hash,
 * kind and cache slot must be dropped by NameChanging before its name changes.
 */
#include "storagelib/SL20Elm.h"

#include "platform/Cp1252.h"

#include "kernel/AnsiFormat.h"
#include "storagelib/SL20Dic.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <string>

namespace vo {

// ---------------------------------------------------------------- conversions

namespace {

[[noreturn]] void InvalidInteger(std::string_view Text) {
    throw EConvertError("'" + std::string(Text) + "' is not a valid integer value");
}

[[noreturn]] void InvalidReal(std::string_view Text) {
    throw EConvertError("'" + std::string(Text) + "' is not a valid floating point value");
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The -1 lets the caller find a wrong character by testing the sign.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Only Text is folded, so Upper must be passed in capitals already: "True" matches "TRUE", but
// nothing with a small letter in Upper can match.
bool AsciiEqualsUpper(std::string_view Text, std::string_view Upper) {
    if (Text.size() != Upper.size()) return false;
    for (std::size_t i = 0; i < Text.size(); ++i)
        if (AsciiUpper(Text[i]) != Upper[i]) return false;
    return true;
}

// Made once, at the first call, and kept for the life of the process. Reading with it keeps "."
// the decimal point whatever locale the program has set.
locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// One string for the whole process, made at the first call, so it can be used while other statics
// are still being initialised. Callers get a reference to it, and no lock guards it.
MyAnsiString& FloatFormatString() {
    static MyAnsiString format;
    return format;
}

} // namespace

// Takes leading spaces, one sign, an optional hex prefix ("$", "x" or "0x") and then digits to the
// very end; trailing spaces are refused. "-$10" gives -16.
int64_t SLStrToInt64(std::string_view Text) {
    const std::size_t n = Text.size();
    std::size_t i = 0;
    while (i < n && Text[i] == ' ') ++i;
    bool negative = false;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) {
        negative = Text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < n && (Text[i] == '$' || Text[i] == 'x' || Text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < n && Text[i] == '0' && (Text[i + 1] == 'x' || Text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Catches text with no digits left after the sign and prefix: "", "-" and "0x" all end here.
    if (i >= n) InvalidInteger(Text);
    uint64_t value = 0;
    if (hex) {
        int significant = 0;
        for (; i < n; ++i) {
            const int d = HexValue(Text[i]);
            if (d < 0) InvalidInteger(Text);
            // Leading zeros do not count, so a long zero-padded number passes while more than 16
            // real digits, which would not fit 64 bits, are refused.
            if (significant > 0 || d != 0) ++significant;
            if (significant > 16) InvalidInteger(Text);
            value = (value << 4) | static_cast<uint64_t>(d);
        }
        // Hex digits give a bit pattern, not a magnitude: "$FFFFFFFFFFFFFFFF" is -1. The negation
        // is done unsigned, where wrapping is defined.
        if (negative) value = 0 - value;
        return static_cast<int64_t>(value);
    }
    // The magnitude is gathered unsigned, and a negative number may go one further than a positive
    // one, so that the lowest int64 can be read.
    const uint64_t limit = negative ? (uint64_t{1} << 63) : (uint64_t{1} << 63) - 1;
    for (; i < n; ++i) {
        if (!IsDigit(Text[i])) InvalidInteger(Text);
        const uint64_t d = static_cast<uint64_t>(Text[i] - '0');
        // Tests value * 10 + d against the limit without overflowing. For a positive number at
        // 922337203685477580, a next digit 7 gives a bound of 922337203685477580 and passes; 8
        // gives 922337203685477579 and is refused.
        if (value > (limit - d) / 10) InvalidInteger(Text);
        value = value * 10 + d;
    }
    return negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
}

// Checks the grammar itself before converting, so forms strtod would also take, such as "inf",
// "nan" or hex floats, are refused. Spaces are allowed on both sides.
double SLStrToFloat(std::string_view Text) {
    const std::size_t n = Text.size();
    std::size_t i = 0;
    while (i < n && Text[i] == ' ') ++i;
    const std::size_t start = i;
    if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && IsDigit(Text[i])) ++i, ++digits;
    if (i < n && Text[i] == '.') {
        ++i;
        while (i < n && IsDigit(Text[i])) ++i, ++digits;
    }
    // Digits are counted on both sides of the point together: "5." and ".5" pass, "." and "-" do
    // not.
    if (digits == 0) InvalidReal(Text);
    if (i < n && (Text[i] == 'e' || Text[i] == 'E')) {
        ++i;
        if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < n && IsDigit(Text[i])) ++i, ++expDigits;
        // An exponent mark needs digits after it; strtod would read "1e" as 1 and leave the rest.
        if (expDigits == 0) InvalidReal(Text);
    }
    const std::size_t end = i;
    while (i < n && Text[i] == ' ') ++i;
    if (i != n) InvalidReal(Text);
    // The validated token holds only sign, digits, "." and an exponent, so the
    // C-locale conversion reads all of it.
    const std::string token(Text.substr(start, end - start));
    // strtod_l sets errno on a range error but does not clear it, so an old ERANGE would otherwise
    // be taken for a new one.
    errno = 0;
    const double value = strtod_l(token.c_str(), nullptr, CLocale());
    // ERANGE may also report a result too small, so only an infinite one is refused: "1e400"
    // throws, while "1e-400" returns what strtod gave.
    if (errno == ERANGE && std::isinf(value)) InvalidReal(Text);
    return value;
}

// Has to_chars round the value, then lays out the digits itself. 1234.5 becomes
// "1.23450000000000e+03", that is digits "12345" and exponent 3, and comes out as "1234.5".
MyAnsiString SLFloatToStrGeneral(double Value) {
    if (std::isnan(Value)) return "NAN";
    if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
    // Negative zero compares equal to 0.0, so it too loses its sign here.
    if (Value == 0.0) return "0";
    // 15 significant digits, rounded: d.dddddddddddddde[+-]x
    char buf[64];
    // 14 digits after the point and one before make 15. Rounding comes before the exponent is
    // read, so a carry such as 9.99... to 10 is already in it.
    const auto res = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::scientific, 14);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t ePos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, ePos))
        if (c != '.') digits += c;
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const int nd = static_cast<int>(digits.size());
    // Exponents from -5 to 14 are written out in full: 1e14 becomes "100000000000000" and 0.00001
    // stays "0.00001", while 1e15 becomes "1E15".
    if (exponent >= -5 && exponent < 15) {
        if (exponent >= 0) {
            // The digits end at or before the units place and are filled up with zeros: 1500 has
            // digits "15" and exponent 3, so two zeros follow.
            if (nd <= exponent + 1) {
                out += digits;
                out.append(static_cast<std::size_t>(exponent + 1 - nd), '0');
            } else {
                out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
                out += '.';
                out.append(digits, static_cast<std::size_t>(exponent + 1), std::string::npos);
            }
        } else {
            out += "0.";
            // The zeros between the point and the first digit: 0.0025 has exponent -3, so two
            // zeros go before "25".
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return out;
    }
    out += digits[0];
    if (nd > 1) {
        out += '.';
        out.append(digits, 1, std::string::npos);
    }
    // The exponent gets neither a plus nor padding: "1.5E20", "1E-7".
    out += 'E';
    if (exponent < 0) out += '-';
    out += std::to_string(exponent < 0 ? -exponent : exponent);
    return out;
}

// FormatFloat is reached only with a format and a finite value; NaN and the infinities have the
// same text under any format.
MyAnsiString SLFormatFloat(std::string_view Format, double Value) {
    if (Format.empty() || std::isnan(Value) || std::isinf(Value)) return SLFloatToStrGeneral(Value);
    return FormatFloat(Format, Value);
}

MyAnsiString SLFloatToStr(double Value) {
    const MyAnsiString& format = FloatFormatString();
    return format.empty() ? SLFloatToStrGeneral(Value) : SLFormatFloat(format, Value);
}

const MyAnsiString& TSLNumber::GetFloatFormatString() { return FloatFormatString(); }
// Changes what SLFloatToStr gives from now on throughout the process; an empty Format brings back
// the general form.
void TSLNumber::SetFloatFormatString(const MyAnsiString& Format) { FloatFormatString() = Format; }

// ---------------------------------------------------------------- TSLLongint

void TSLLongint::SetDoubleValue(double Value) {
    const double r = std::nearbyint(Value); // the default rounding mode: halves to even
    // Written as a negated range so that NaN, for which both comparisons are false, is refused
    // too. The upper bound is exclusive because 2^63 is a double but not an int64; the cast below
    // is undefined outside the range.
    if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0))
        throw EConvertError(std::string(ClassName()) + ".SetDoubleValue: can't convert " +
                            SLFloatToStrGeneral(Value) + " to integer value");
    FLongintValue = static_cast<int64_t>(r);
}

MyAnsiString TSLLongint::GetStringValue() const { return std::to_string(FLongintValue); }

// The conversion throws before the assignment, so bad text leaves the old value in place.
void TSLLongint::SetStringValue(std::string_view Value) { FLongintValue = SLStrToInt64(Value); }

void TSLLongint::Encode(TEncoderInterface& Encoder) { Encoder.EncodeLongint(FLongintValue); }

void TSLLongint::AssignObject(const TSLObject* Obj) { FLongintValue = SLCast<TSLLongint>(Obj)->FLongintValue; }

TRef<TSLObject> TSLLongint::CopyRef() const { return MakeRef<TSLLongint>(FLongintValue); }

TSLLongint* TSLLongint::CopyLongint() const { return static_cast<TSLLongint*>(CopyObject()); }

// Equal to an integer of the same value or to a double that truncates to it: 3 equals 3.7. Nil and
// objects of other classes fail both casts and are unequal.
bool TSLLongint::IsEqual(const TSLObject* Obj) const {
    if (auto* l = dynamic_cast<const TSLLongint*>(Obj)) return l->FLongintValue == FLongintValue;
    if (auto* d = dynamic_cast<const TSLDouble*>(Obj)) {
        // A double compares by its truncated value; one that has no integer
        // value (NaN, out of range) equals no integer.
        const double t = std::trunc(d->GetDoubleValue());
        if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0)) return false;
        return static_cast<int64_t>(t) == FLongintValue;
    }
    return false;
}

// ---------------------------------------------------------------- TSLDouble

int64_t TSLDouble::GetLongintValue() const {
    // Cuts towards zero, where TSLLongint::SetDoubleValue rounds: 2.7 gives 2 here and 3 there.
    const double t = std::trunc(FDoubleValue);
    if (!(t >= -9223372036854775808.0 && t < 9223372036854775808.0))
        throw EConvertError(std::string(ClassName()) + ".GetLongintValue: can't convert " +
                            SLFloatToStrGeneral(FDoubleValue) + " to integer value");
    return static_cast<int64_t>(t);
}

void TSLDouble::Encode(TEncoderInterface& Encoder) { Encoder.EncodeDouble(FDoubleValue); }

void TSLDouble::AssignObject(const TSLObject* Obj) { FDoubleValue = SLCast<TSLDouble>(Obj)->FDoubleValue; }

TRef<TSLObject> TSLDouble::CopyRef() const { return MakeRef<TSLDouble>(FDoubleValue); }

TSLDouble* TSLDouble::CopyDouble() const { return static_cast<TSLDouble*>(CopyObject()); }

// An integer is compared as a double, with no truncation. NaN equals nothing, not even itself.
bool TSLDouble::IsEqual(const TSLObject* Obj) const {
    if (auto* d = dynamic_cast<const TSLDouble*>(Obj)) return d->FDoubleValue == FDoubleValue;
    if (auto* l = dynamic_cast<const TSLLongint*>(Obj)) return l->GetDoubleValue() == FDoubleValue;
    return false;
}

// ---------------------------------------------------------------- TSLString

void TSLCompactText::Assign(std::string_view Text) {
    // Short text lies in FBytes with its length in the tag byte. Longer text lies in a pool block:
    // FBytes then holds the pointer, the 32-bit length after it, and BlockTag in the tag byte.
    const std::size_t n = Text.size();
    if (n > UINT32_MAX) throw std::length_error("text too long");
    // The old block's pointer and length are taken out first, since writing the new text or
    // pointer into FBytes overwrites them.
    const bool wasInBlock = IsInBlock();
    char* const oldText = wasInBlock ? BlockText() : nullptr;
    const std::size_t oldLength = wasInBlock ? BlockLength() : 0;
    if (n <= InPlaceMax) {
        // (Text may lie in this text's block, which is freed only after, or
        // in its own bytes.)
        if (n > 0) std::memmove(FBytes, Text.data(), n);
        FBytes[TagByte] = static_cast<char>(n);
        if (wasInBlock) FreeBlock(oldText, oldLength);
        return;
    }
    const auto length = static_cast<uint32_t>(n);
    // A block of the same size is reused, its pointer and tag staying as they are. memmove is
    // needed because Text may be a part of this very block.
    if (wasInBlock && BlockSize(n) == BlockSize(oldLength)) {
        std::memmove(oldText, Text.data(), n);
    } else {
        // The new block is filled before the old one is freed and before FBytes is touched,
        // because Text may point into either. If Allocate throws, the old text is still whole.
        char* text = static_cast<char*>(TSLSmallPool::Allocate(BlockSize(n)));
        std::memcpy(text, Text.data(), n);
        if (wasInBlock) FreeBlock(oldText, oldLength);
        std::memcpy(FBytes, &text, sizeof text);
        FBytes[TagByte] = BlockTag;
    }
    // Needed on both paths: a reused block may now hold a text of another length.
    std::memcpy(FBytes + sizeof(char*), &length, sizeof length);
}

void TSLString::SetLongintValue(int64_t Value) { SetStringValue(std::to_string(Value)); }

// Text without kept characters is stored as a plain string; otherwise its kept form is stored and
// the flag set, which the readers below go by when they interpret the bytes.
void TSLString::SetKeptText(std::string_view Value) {
    if (!HasKeptCharacters(Value)) {
        SetStringValue(Value);
        return;
    }
    FText.Assign(KeptFormOfText(Value));
    FValueFlags |= KeptLetters;
}

MyAnsiString TSLString::GetKeptText() const {
    return HasKeptLetters() ? MyAnsiString(GetStringValue()) : KeptFormOfBytes(GetStringValue());
}

MyAnsiString TSLString::GetCp1252Value() const {
    return HasKeptLetters() ? WithoutKeptCharacters(GetStringValue()) : MyAnsiString(GetStringValue());
}

// Without the flag one byte is one character; with it the byte length would not be the count.
int64_t TSLString::CharacterCount() const noexcept {
    const std::string_view text = GetStringValue();
    return static_cast<int64_t>(HasKeptLetters() ? KeptCharacterCount(text) : text.size());
}

// Case does not matter, but nothing is trimmed: " true" throws.
bool TSLString::GetBooleanValue() const {
    const std::string_view text = GetStringValue();
    if (AsciiEqualsUpper(text, "TRUE")) return true;
    if (AsciiEqualsUpper(text, "FALSE")) return false;
    throw Exception(std::string(ClassName()) + ".GetBooleanValue: can't convert '" + std::string(text) +
                    "' to boolean value");
}

void TSLString::Encode(TEncoderInterface& Encoder) {
    if (HasKeptLetters())
        Encoder.EncodeKeptString(GetStringValue());
    else
        Encoder.EncodeString(GetStringValue());
}

void TSLString::AssignObject(const TSLObject* Obj) {
    const TSLString* s = SLCast<TSLString>(Obj);
    if (s == this) return;
    FText.Assign(s->GetStringValue());
    // Only the KeptLetters bit comes from the source, as it describes the text just copied; this
    // object's other flags stay. CopyRef, by contrast, copies them all.
    FValueFlags = static_cast<uint8_t>((FValueFlags & ~KeptLetters) | (s->FValueFlags & KeptLetters));
}

TRef<TSLObject> TSLString::CopyRef() const {
    TRef<TSLString> copy = MakeRef<TSLString>(GetStringValue());
    copy->FValueFlags = FValueFlags;
    return copy;
}

TSLString* TSLString::CopyString() const { return static_cast<TSLString*>(CopyObject()); }

bool TSLString::IsEqual(const TSLObject* Obj) const {
    auto* s = dynamic_cast<const TSLString*>(Obj);
    if (s == nullptr) return false;
    // A string with kept letters equals bytes only where the bytes, in the
    // kept form, are the same characters.
    if (s->HasKeptLetters() == HasKeptLetters()) return s->GetStringValue() == GetStringValue();
    // One side is plain and the other kept, so both are brought to the kept form before their
    // bytes are compared.
    return s->GetKeptText() == GetKeptText();
}

// ---------------------------------------------------------------- TSLBoolean

void TSLBoolean::SetStringValue(std::string_view Value) {
    // Other text throws and leaves the value unchanged.
    if (AsciiEqualsUpper(Value, "TRUE"))
        FBooleanValue = true;
    else if (AsciiEqualsUpper(Value, "FALSE"))
        FBooleanValue = false;
    else
        throw Exception(std::string(ClassName()) + ".SetStringValue: wrong value: " + std::string(Value));
}

void TSLBoolean::Encode(TEncoderInterface& Encoder) { Encoder.EncodeBoolean(FBooleanValue); }

void TSLBoolean::AssignObject(const TSLObject* Obj) { FBooleanValue = SLCast<TSLBoolean>(Obj)->FBooleanValue; }

TRef<TSLObject> TSLBoolean::CopyRef() const { return MakeRef<TSLBoolean>(FBooleanValue); }

TSLBoolean* TSLBoolean::CopyBoolean() const { return static_cast<TSLBoolean*>(CopyObject()); }

bool TSLBoolean::IsEqual(const TSLObject* Obj) const {
    auto* b = dynamic_cast<const TSLBoolean*>(Obj);
    return b != nullptr && b->FBooleanValue == FBooleanValue;
}

// ---------------------------------------------------------------- TSLIdent

TSLIdent::~TSLIdent() { NameChanging(); }

// An ident is as large as its text, flag, kind, cache entry and hash need:
// module descriptions hold many of them.
static_assert(sizeof(TSLIdent) == sizeof(TSLObject) + sizeof(TSLCompactText) + 8);
// Slot 0 stands for no slot, so at least one more is needed, or the modulo in ClassifyName would
// divide by zero. The highest slot, NameCacheSlots - 1, must fit the 16 bits of FCacheSlot.
static_assert(TSLIdent::NameCacheSlots > 1 && TSLIdent::NameCacheSlots <= 65536);

namespace {
// Shared by all idents and counted up atomically, so idents classified on different threads draw
// different numbers. Wrapping round does no harm, as the number is reduced to a slot.
std::atomic<uint32_t> NextNameCacheSlot{0};
}

// Finds the hash and the kind in one pass. The hash is built in the same steps as SLHashName, so
// it can be used directly for dictionary lookups and name epochs.
void TSLIdent::ClassifyName() const noexcept {
    uint32_t hash = SLHashNameSeed;
    uint8_t kind = nkPlain;
    for (const char ch : FIdentValue.View()) {
        // A single ":" or "." anywhere makes the name compound, and a compound name gets no cache
        // slot.
        if (ch == ':' || ch == '.') kind = nkCompound;
        hash = SLHashNameStep(hash, ch);
    }
    FHash = hash;
    FNameKind = kind;
    // Slots are dealt in turn from 1 up: with NameCacheSlots of 4, successive idents would get 1,
    // 2, 3, 1. Two idents can therefore share a slot.
    if (kind == nkPlain)
        FCacheSlot = static_cast<uint16_t>(
            1 + NextNameCacheSlot.fetch_add(1, std::memory_order_relaxed) % (NameCacheSlots - 1));
}

// Must run while the old name's hash is still in FHash: raising that name's epoch makes
// resolutions cached with it stale. An ident never classified has no hash or slot to give up, so
// it returns at once.
void TSLIdent::NameChanging() noexcept {
    if (FNameKind == nkUnknown) return;
    SLBumpNameEpoch(FHash);
    SLNoteCodeChange();
    // Marks the hash as out of date, so that the name must be classified again before it is used.
    FNameKind = nkUnknown;
    FCacheSlot = 0;
}

void TSLIdent::Encode(TEncoderInterface& Encoder) { Encoder.EncodeIdent(GetIdentValue(), GetExecutable()); }

void TSLIdent::AssignObject(const TSLObject* Obj) {
    const TSLIdent* i = SLCast<TSLIdent>(Obj);
    if (i == this) return;
    // Comes before the text is replaced, and after the self-assignment test, which spares an
    // unchanged name its cached state.
    NameChanging();
    // Only the name is taken over; whether this ident is executable stays as it was, while CopyRef
    // passes that on as well.
    FIdentValue.Assign(i->GetIdentValue());
}

TRef<TSLObject> TSLIdent::CopyRef() const { return MakeRef<TSLIdent>(GetIdentValue(), FExecutable); }

TSLIdent* TSLIdent::CopyIdent() const { return static_cast<TSLIdent*>(CopyObject()); }

// Compares the spelling exactly, so "Abc" and "abc" differ here though a dictionary takes them for
// one name. Being executable or not makes no difference.
bool TSLIdent::IsEqual(const TSLObject* Obj) const {
    auto* i = dynamic_cast<const TSLIdent*>(Obj);
    return i != nullptr && i->GetIdentValue() == GetIdentValue();
}

} // namespace vo
