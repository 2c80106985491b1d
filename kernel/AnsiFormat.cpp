/*
 * Converts numbers to text and fills format strings. FloatToStrGeneral writes the shortest general
 * form, FormatText expands percent placeholders from an argument list, and FormatFloat follows a
 * picture such as "#,##0.00" with separate sections for negative and zero values. The first two
 * share the helpers at the top, which round through the C library and then rework its text. A
 * picture is first analysed into a TPicture and then rendered from the absolute value, so the sign
 * is settled before rendering. No state is kept between calls.
 */
#include "kernel/AnsiFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/Exception.h"

namespace vo {

namespace {

struct Digits {
    bool negative = false;
    std::string digits; // significant digits, no trailing zeros (at least one)
    int exponent = 0; // value = 0.d1d2d3... * 10^(exponent+1)
};

// Needs a finite value, since the text of an infinity has no exponent to find. Rounding happens in
// snprintf, so a carry is already in the exponent: 9.996 at precision 3 prints as 1.00e+01 and
// yields digits "1" with exponent 1.
Digits Decompose(double v, int precision) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", precision - 1, v);
    const std::string s = buf;
    const std::size_t epos = s.find('e');
    Digits d;
    d.exponent = std::atoi(s.c_str() + epos + 1);
    d.negative = s[0] == '-';
    for (std::size_t k = d.negative ? 1 : 0; k < epos; ++k)
        if (s[k] != '.') d.digits.push_back(s[k]);
    while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

std::string Fixed(double v, int decimals) {
    // Room for the largest double, 309 integer digits, plus sign, point and the 18 decimals
    // callers allow.
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // A negative value that rounds to zero loses its sign: -0.001 with 2 decimals gives "0.00".
    if (s == "-0" || (s.rfind("-0.", 0) == 0 && s.find_first_not_of("0.", 1) == std::string::npos)) s.erase(0, 1);
    return s;
}

// Expects the output of Fixed and leaves sign and decimals alone. A comma goes in wherever a
// multiple of three integer digits remains, so "-1234567.50" becomes "-1,234,567.50".
std::string Thousands(const std::string& fixed) {
    std::size_t start = fixed[0] == '-' ? 1 : 0;
    std::size_t dot = fixed.find('.');
    if (dot == std::string::npos) dot = fixed.size();
    std::string intPart = fixed.substr(start, dot - start);
    std::string grouped;
    for (std::size_t i = 0; i < intPart.size(); ++i) {
        if (i > 0 && (intPart.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(intPart[i]);
    }
    return fixed.substr(0, start) + grouped + fixed.substr(dot);
}

std::string Scientific(double v, int precision) {
    if (precision < 1) precision = 1;
    if (precision > 18) precision = 18;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*E", precision - 1, v);
    std::string s = buf;
    const std::size_t epos = s.find('E');
    const int exponent = std::atoi(s.c_str() + epos + 1);
    char ebuf[16];
    // The exponent is rewritten with a sign and at least three digits, so 1234.5 at precision 3
    // reads "1.23E+003".
    std::snprintf(ebuf, sizeof ebuf, "E%c%03d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
    return s.substr(0, epos) + ebuf;
}

} // namespace

MyAnsiString FloatToStrGeneral(double AValue, int Precision) {
    // The clamp also keeps the index into Limits within its 19 entries.
    if (Precision < 1) Precision = 1;
    if (Precision > 18) Precision = 18;
    if (std::isnan(AValue)) return "NAN";
    if (std::isinf(AValue)) return AValue < 0 ? "-INF" : "INF";
    if (AValue == 0.0) return "0";
    // A whole number of at most Precision digits is shown as it is, in
    // fixed notation: its digits without a conversion through the C
    // library. (Powers of ten up to 1E18 are exact doubles, and so is every
    // whole number below them that a double holds.)
    static constexpr double Limits[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                        1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    // The bound keeps the cast to long long in range as well, as every limit is at most 1E18.
    if (std::fabs(AValue) < Limits[Precision] && AValue == std::trunc(AValue)) {
        char text[24];
        const auto end = std::to_chars(text, text + sizeof text, static_cast<long long>(AValue)).ptr;
        return MyAnsiString(text, end);
    }
    const Digits d = Decompose(AValue, Precision);
    std::string out = d.negative ? "-" : "";
    // Exponent form is used when the integer part needs more than Precision digits or the value is
    // below 0.00001. At precision 4, 123456 gives "1.235E5"; 0.00001 stays fixed, while 0.000001
    // gives "1E-6".
    if (d.exponent >= Precision || d.exponent < -5) {
        out.push_back(d.digits[0]);
        if (d.digits.size() > 1) {
            out.push_back('.');
            out.append(d.digits, 1, std::string::npos);
        }
        out += "E" + std::to_string(d.exponent);
    } else if (d.exponent < 0) {
        out += "0.";
        // The zeros between the point and the first digit: 0.05 has exponent -2 and needs one.
        out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
        out += d.digits;
    } else {
        const auto intDigits = static_cast<std::size_t>(d.exponent) + 1;
        if (d.digits.size() <= intDigits) {
            out += d.digits;
            // Puts back zeros that Decompose stripped. 1999.6 at precision 4 rounds to digits "2"
            // with exponent 3, which needs three zeros to read "2000".
            out.append(intDigits - d.digits.size(), '0');
        } else {
            out.append(d.digits, 0, intDigits);
            out.push_back('.');
            out.append(d.digits, intDigits, std::string::npos);
        }
    }
    return out;
}

// Each placeholder has the form %[index:][-][width][.precision]type. Arguments are taken in order
// through argIndex. Malformed text, a missing argument or one of the wrong kind throws
// EConvertError, so no partial result is returned.
MyAnsiString FormatText(const MyAnsiString& AFormat, const TFmtArgs& Args) {
    const auto invalid = [&]() {
        return EConvertError("Format '" + AFormat + "' invalid or incompatible with argument");
    };
    const auto missing = [&]() { return EConvertError("No argument for format '" + AFormat + "'"); };

    MyAnsiString out;
    std::size_t argIndex = 0;
    const std::size_t n = AFormat.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = AFormat[i];
        if (c != '%') {
            out.push_back(c);
            ++i;
            continue;
        }
        ++i;
        if (i >= n) throw invalid();
        if (AFormat[i] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        // index ":"
        const auto readNumber = [&](int& value) -> bool {
            // A star takes the number from the argument list ahead of the value itself: "%*d" with
            // 5 and 42 pads 42 to five characters.
            if (i < n && AFormat[i] == '*') {
                ++i;
                if (argIndex >= Args.size()) throw missing();
                const std::int64_t* v = Args[argIndex++].Int();
                if (!v) throw invalid();
                value = static_cast<int>(*v);
                return true;
            }
            bool any = false;
            value = 0;
            while (i < n && AFormat[i] >= '0' && AFormat[i] <= '9') {
                value = value * 10 + (AFormat[i++] - '0');
                // Stops long before the multiplication could overflow an int.
                if (value > 100000) throw invalid();
                any = true;
            }
            return any;
        };
        {
            // Leading digits may be an index or a width, and only a following colon tells which.
            // The scan therefore uses its own position k; without a colon i stays put and the
            // digits are read again as the width.
            std::size_t k = i;
            std::size_t index = 0;
            while (k < n && AFormat[k] >= '0' && AFormat[k] <= '9' && index < 100000)
                index = index * 10 + static_cast<std::size_t>(AFormat[k++] - '0');
            if (k > i && k < n && AFormat[k] == ':') {
                // An explicit index also moves the running position, so "%1:s %s" takes arguments
                // 1 and 2.
                argIndex = index;
                i = k + 1;
            }
        }
        bool left = false;
        if (i < n && AFormat[i] == '-') {
            left = true;
            ++i;
        }
        int width = 0;
        readNumber(width);
        // Only a star argument can be negative here; it means left alignment with the absolute
        // width.
        if (width < 0) {
            left = true;
            width = -width;
        }
        int precision = -1;
        if (i < n && AFormat[i] == '.') {
            ++i;
            int p = 0;
            readNumber(p);
            // A negative star argument counts as no precision, while a point without digits means
            // 0.
            precision = p < 0 ? -1 : p;
        }
        if (i >= n) throw invalid();
        const char type = static_cast<char>(AFormat[i] | 0x20); // lower case
        ++i;
        if (argIndex >= Args.size()) throw missing();
        const TFmtArg& arg = Args[argIndex++];

        std::string text;
        switch (type) {
        case 'd':
        case 'u':
        case 'x': {
            const std::int64_t* v = arg.Int();
            if (!v) throw invalid();
            std::int64_t value = *v;
            bool negative = false;
            std::uint64_t magnitude;
            if (type == 'd') {
                negative = value < 0;
                // Negating in unsigned arithmetic also handles the lowest 64-bit value, whose
                // magnitude does not fit a signed one.
                magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
            } else if (value < 0 && value >= INT32_MIN) {
                // Keeps -1 in hexadecimal at FFFFFFFF; values below the 32-bit range show all 64
                // bits.
                magnitude = static_cast<std::uint32_t>(static_cast<std::int32_t>(value)); // 32-bit pattern
            } else {
                magnitude = static_cast<std::uint64_t>(value);
            }
            char buf[32];
            std::snprintf(buf, sizeof buf, type == 'x' ? "%llX" : "%llu", static_cast<unsigned long long>(magnitude));
            text = buf;
            // Precision is a minimum digit count that excludes the sign, so the zeros go in first:
            // "%.4d" of -7 gives "-0007".
            if (precision > static_cast<int>(text.size())) text.insert(0, precision - text.size(), '0');
            if (negative) text.insert(0, 1, '-');
            break;
        }
        case 's': {
            const MyAnsiString* v = arg.Str();
            if (!v) throw invalid();
            text = precision >= 0 && static_cast<std::size_t>(precision) < v->size() ? v->substr(0, precision) : *v;
            break;
        }
        case 'f':
        case 'n':
        case 'e':
        case 'g': {
            const double* v = arg.Float();
            if (!v) throw invalid();
            // Must precede the other branches, because Scientific searches for an exponent letter
            // that "INF" and "NAN" lack.
            if (!std::isfinite(*v)) {
                text = FloatToStrGeneral(*v);
            } else if (type == 'f') {
                text = Fixed(*v, precision < 0 ? 2 : std::min(precision, 18));
            } else if (type == 'n') {
                text = Thousands(Fixed(*v, precision < 0 ? 2 : std::min(precision, 18)));
            } else if (type == 'e') {
                text = Scientific(*v, precision < 0 ? 15 : precision);
            } else {
                text = FloatToStrGeneral(*v, precision < 0 ? 15 : precision);
            }
            break;
        }
        default:
            throw invalid();
        }
        // Width only pads; longer text is kept whole.
        if (static_cast<int>(text.size()) < width) {
            if (left)
                text.append(width - text.size(), ' ');
            else
                text.insert(0, width - text.size(), ' ');
        }
        out += text;
    }
    return out;
}

namespace {

// One section of a picture format, analysed.
struct TPicture {
    std::string Prefix, Suffix; // literal text before the first and after the last placeholder
    int MinInt = 0; // "0" before the point
    int MaxDec = 0; // placeholders after the point
    int MinDec = 0; // up to the last "0" after the point
    bool Thousands = false;
    bool Scientific = false;
    bool ExpAlwaysSign = false;
    char ExpChar = 'E';
    int ExpDigits = 0;
    int IntPlaceholders = 0;
};

// Reads the section once, left to right. "#,##0.0#" gives four integer placeholders, MinInt 1,
// MaxDec 2, MinDec 1 and Thousands set.
TPicture AnalysePicture(std::string_view Section) {
    TPicture p;
    bool seenPlaceholder = false, afterPoint = false, done = false;
    // Literals go to the prefix until the first placeholder or point, then to the suffix, even
    // those standing between placeholders.
    std::string* lit = &p.Prefix;
    for (std::size_t i = 0; i < Section.size(); ++i) {
        const char c = Section[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = Section.find(c, i + 1);
            // An unclosed quote runs to the end of the section.
            const std::size_t stop = close == std::string_view::npos ? Section.size() : close;
            lit->append(Section.substr(i + 1, stop - i - 1));
            i = stop;
            continue;
        }
        if (!done && (c == '0' || c == '#')) {
            seenPlaceholder = true;
            lit = &p.Suffix;
            if (afterPoint) {
                ++p.MaxDec;
                // Records the position of the last "0", so in "0.#0#" two decimals are mandatory
                // and the third is optional.
                if (c == '0') p.MinDec = p.MaxDec;
            } else {
                ++p.IntPlaceholders;
                if (c == '0') ++p.MinInt;
            }
            continue;
        }
        if (!done && c == '.' && !afterPoint) {
            afterPoint = true;
            lit = &p.Suffix;
            continue;
        }
        if (!done && c == ',') {
            p.Thousands = true;
            continue;
        }
        // Without a placeholder before it and a sign after it, the letter E is ordinary text.
        if (!done && seenPlaceholder && (c == 'E' || c == 'e') && i + 1 < Section.size() &&
            (Section[i + 1] == '+' || Section[i + 1] == '-')) {
            p.Scientific = true;
            p.ExpChar = c;
            p.ExpAlwaysSign = Section[i + 1] == '+';
            i += 2;
            while (i < Section.size() && Section[i] == '0' && p.ExpDigits < 4) ++p.ExpDigits, ++i;
            // Steps back because the for loop advances once more. After the exponent, done makes
            // all remaining characters literal.
            --i;
            done = true;
            continue;
        }
        lit->push_back(c);
    }
    return p;
}

std::string GroupThousands(const std::string& Int) {
    std::string out;
    const std::size_t n = Int.size();
    for (std::size_t i = 0; i < n; ++i) {
        out += Int[i];
        const std::size_t left = n - 1 - i;
        if (left > 0 && left % 3 == 0) out += ',';
    }
    return out;
}

std::string FormatSection(const TPicture& p, double Abs) {
    std::string intPart, frac, exp;
    char buf[400];
    if (p.Scientific) {
        const int intDigits = p.IntPlaceholders > 0 ? p.IntPlaceholders : 1;
        // Asks for exactly as many digits as the picture has places. With "00.0E+00", 1234 becomes
        // "1.23e+03"; its digits split into "12" and "3", and the exponent drops from 3 to 2,
        // giving "12.3E+02".
        const auto res = std::to_chars(buf, buf + sizeof buf, Abs, std::chars_format::scientific,
                                       intDigits - 1 + p.MaxDec);
        std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
        const std::size_t ePos = sci.find('e');
        std::string digits;
        for (char c : sci.substr(0, ePos))
            if (c != '.') digits += c;
        int e = 0;
        // from_chars does not accept a plus sign, so it is skipped.
        std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), e);
        // Zero keeps exponent 0 however many integer places there are.
        if (Abs != 0.0) e -= intDigits - 1;
        intPart = digits.substr(0, static_cast<std::size_t>(intDigits));
        frac = digits.substr(static_cast<std::size_t>(intDigits));
        exp += p.ExpChar;
        if (e < 0)
            exp += '-';
        else if (p.ExpAlwaysSign)
            exp += '+';
        std::string ed = std::to_string(e < 0 ? -e : e);
        if (static_cast<int>(ed.size()) < p.ExpDigits) ed.insert(0, static_cast<std::size_t>(p.ExpDigits) - ed.size(), '0');
        exp += ed;
    } else {
        const auto res = std::to_chars(buf, buf + sizeof buf, Abs, std::chars_format::fixed, p.MaxDec);
        std::string_view fix(buf, static_cast<std::size_t>(res.ptr - buf));
        const std::size_t dot = fix.find('.');
        intPart = std::string(fix.substr(0, dot));
        if (dot != std::string_view::npos) frac = std::string(fix.substr(dot + 1));
        // A lone zero is dropped and comes back only through MinInt: 0.5 gives ".50" with "#.00"
        // but "0.50" with "0.00".
        if (intPart == "0") intPart.clear();
        if (static_cast<int>(intPart.size()) < p.MinInt)
            intPart.insert(0, static_cast<std::size_t>(p.MinInt) - intPart.size(), '0');
        // Grouping follows the padding so that added zeros are grouped too: 5 with "0,000" gives
        // "0,005".
        if (p.Thousands) intPart = GroupThousands(intPart);
    }
    while (static_cast<int>(frac.size()) > p.MinDec && frac.back() == '0') frac.pop_back();
    std::string out = p.Prefix + intPart;
    // Once its optional zeros are gone an empty fraction takes the point with it: 2 with "0.##"
    // gives "2".
    if (!frac.empty()) out += '.' + frac;
    out += exp;
    out += p.Suffix;
    return out;
}

} // namespace

// Sections are separated by semicolons: positive, negative, zero. A missing or empty second or
// third section falls back to the first.
MyAnsiString FormatFloat(std::string_view Format, double Value) {
    if (Format.empty() || std::isnan(Value) || std::isinf(Value)) return FloatToStrGeneral(Value);
    std::string_view sections[3];
    int count = 0;
    std::size_t start = 0;
    char quote = 0;
    // Running one step past the end closes the last section, even inside an open quote. Text after
    // a third section is ignored.
    for (std::size_t i = 0; i <= Format.size() && count < 3; ++i) {
        // Semicolons inside quotes are literal and do not split.
        if (i < Format.size() && quote) {
            if (Format[i] == quote) quote = 0;
            continue;
        }
        if (i < Format.size() && (Format[i] == '"' || Format[i] == '\'')) {
            quote = Format[i];
            continue;
        }
        if (i == Format.size() || Format[i] == ';') {
            sections[count++] = Format.substr(start, i - start);
            start = i + 1;
        }
    }
    if (Value == 0.0 && count >= 3 && !sections[2].empty()) return FormatSection(AnalysePicture(sections[2]), 0.0);
    if (Value < 0.0) {
        // A negative section gets no automatic minus and must show the sign itself: -3.5 with
        // "0.00;(0.00)" gives "(3.50)". The fallback puts the minus before the prefix.
        if (count >= 2 && !sections[1].empty()) return FormatSection(AnalysePicture(sections[1]), -Value);
        return "-" + FormatSection(AnalysePicture(sections[0]), -Value);
    }
    return FormatSection(AnalysePicture(sections[0]), Value);
}

} // namespace vo
