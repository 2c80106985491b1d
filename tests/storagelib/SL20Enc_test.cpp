// The text notation writer: the exact bytes it writes, reals in their picture,
// back references, what it refuses, and that what it writes reads back equal.
#include "storagelib/SL20Enc.h"
#include "storagelib/SL20Dec.h"

#include "platform/Cp1252.h"

#include "tests/storagelib/SLTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vo {
namespace {

using test::V;
using test::ValueTest;

using WriterTest = ValueTest;

// The object is only borrowed for the call, so a temporary from V may be passed: it lives until
// the full expression ends.
std::string Enc(const TRef<TSLObject>& Obj) { return SLEncodeToString(Obj.Get()); }

// Each token is followed by one blank, the last one too, which is why the expected texts end in a
// space.
TEST_F(WriterTest, WritesEachKindInItsNotation) {
    TRef<TSLArray> a = MakeRef<TSLArray>();
    // The temporary reference dies at the end of this statement, so the element stays alive only
    // because the array holds a reference of its own.
    a->AddObject(MakeRef<TSLLongint>(1).Get());
    a->AddObject(MakeRef<TSLString>("it's").Get());
    a->AddObject(MakeRef<TSLBoolean>(true).Get());
    a->AddObject(nullptr);
    EXPECT_EQ(SLEncodeToString(a.Get()), "[A 1 'it@'s' #1 @0 ] ");

    EXPECT_EQ(Enc(V("[D /Version 3 /Name 'abc' ]")), "[D /Version 3 /Name 'abc' ] ");
    EXPECT_EQ(Enc(V("[D:Cfg /Max 10 ]")), "[D:Cfg /Max 10 ] ");
    // Composites are numbered from 1 in the order in which they open. The outer array is 1 and the
    // inner one 2, so @2 means the inner array again. @0 stands for nil.
    EXPECT_EQ(Enc(V("[A [A 1 ] @2 ]")), "[A [A 1 ] @2 ] ");
    EXPECT_EQ(Enc(V("[A #0 -5 exe /lit [S 3 2 1 ] [B 1 ] [P [A ] [A ] ] ]")),
              "[A #0 -5 exe /lit [S 3 2 1 ] [B 1 ] [P [A ] [A ] ] ] ");
    // Records count as composites too: the outer array is 1, the first record 2 and its Point
    // dictionary 3, so the second record refers to its definition as @3.
    EXPECT_EQ(Enc(V("[A [R [D:Point /x 0 /y 0 ] [A 1 2 ] ] [R @3 [A 3 4 ] ] ]")),
              "[A [R [D:Point /x 0 /y 0 ] [A 1 2 ] ] [R @3 [A 3 4 ] ] ] ");
    EXPECT_EQ(SLEncodeToString(nullptr), "@0 ");
    // The lowest integer has no positive counterpart in 64 bits, so the digits cannot be had by
    // simply negating the value.
    EXPECT_EQ(SLEncodeToString(MakeRef<TSLLongint>(std::numeric_limits<int64_t>::min()).Get()),
              "-9223372036854775808 ");

    // a dictionary holding itself
    TRef<TSLDictionary> self = MakeRef<TSLDictionary>();
    // The number must be given out before the contents are written; otherwise the dictionary would
    // not find itself and the writer would descend without end.
    self->AddObject("self", self.Get());
    EXPECT_EQ(SLEncodeToString(self.Get()), "[D /self @1 ] ");
    // The dictionary holds a reference to itself, so its count would not reach zero unless the
    // entry is removed by hand.
    self->Clear();
}

TEST_F(WriterTest, RealsInTheFixedPicture) {
    struct Case {
        double Value;
        const char* Text;
    };
    // The fixed picture keeps at most 15 decimals and, once there is an integer part, at most 18
    // digits altogether. 123456.789 has six digits in front, so twelve decimals remain and the
    // inexact tail of the double shows as 789000000004. From 1e18 on the exponent form takes over.
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "0.0"},
        {2.5, "2.5"},
        {-2.5, "-2.5"},
        {5.0, "5.0"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {123456.789, "123456.789000000004"},
        {0.1, "0.1"},
        {1e-16, "0.0"},
        {-1e-16, "0.0"},
        {5e-16, "0.000000000000001"}, // just above one half of the last decimal
        {1.5e-15, "0.000000000000001"}, // the double lies just below 1.5E-15
        {-4.5e-16, "0.0"}, // rounds to zero: no sign
        {0.9999999999999999, "1.0"}, // the carry reaches the integer part
        {-99.99999999999999999, "-100.0"},
        {0.0000152587890625, "0.000015258789063"}, // an exact half: away from zero
        {-0.0000152587890625, "-0.000015258789063"},
        {1e17, "100000000000000000.0"},
        {123456789012345678.0, "123456789012345680.0"},
        {999999999999999872.0, "999999999999999872.0"},
        {1e18, "1E18"},
        {1e20, "1E20"},
        {-1.5e300, "-1.5E300"},
        {1.7976931348623157e308, "1.7976931348623157E308"}, // 15 digits would overflow on reading
        {-1.7976931348623155e308, "-1.7976931348623155E308"},
        {1.79769313486231e308, "1.79769313486231E308"},
    };
    for (const Case& c : cases) EXPECT_EQ(SLFormatStoredReal(c.Value), c.Text) << c.Value;

    TRef<TSLArray> a = MakeRef<TSLArray>();
    a->AddObject(MakeRef<TSLDouble>(1e20).Get());
    // A whole real is written as 5.0, not 5, so that it reads back as a real and not as an
    // integer.
    a->AddObject(MakeRef<TSLDouble>(5).Get());
    const std::string text = SLEncodeToString(a.Get());
    EXPECT_EQ(text, "[A 1E20 5.0 ] ");
    TRef<TSLObject> back = SLDecodeString(text);
    auto* b = dynamic_cast<TSLArray*>(back.Get());
    // The array pointer is used directly below, so a wrong type has to stop the test here.
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetFloatAtIndex(0), 1e20);
    EXPECT_EQ(b->GetFloatAtIndex(1), 5.0);
}

TEST_F(WriterTest, StringsEscapeOnlyTheFourBytesAndReadBackExactly) {
    std::string all;
    // The text starts with a zero byte, so it must travel with its length; a C string would end
    // before its first character.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
    TRef<TSLString> s = MakeRef<TSLString>(all);
    const std::string text = SLEncodeToString(s.Get());
    // line feed, carriage return, apostrophe and "@" escaped; all else raw
    std::string expected = "'";
    // The letters follow the notation, not the C escapes: @l is byte 10 and @n is byte 13.
    for (int i = 0; i < 256; ++i) {
        if (i == 10)
            expected += "@l";
        else if (i == 13)
            expected += "@n";
        else if (i == '\'')
            expected += "@'";
        else if (i == '@')
            expected += "@@";
        else
            expected.push_back(static_cast<char>(i));
    }
    expected += "' ";
    EXPECT_EQ(text, expected);
    TRef<TSLObject> back = SLDecodeString(text);
    EXPECT_EQ(dynamic_cast<TSLString*>(back.Get())->GetStringValue(), all);

    // a long string crosses the writer's buffer many times
    std::string big;
    // Four of each eight bytes need an escape, so 300000 bytes become 450003 in the text, counting
    // both apostrophes and the closing blank. Pairs of escape bytes thus fall on many different
    // places in the buffer.
    for (int i = 0; i < 300000; ++i) big.push_back(static_cast<char>("ab'@\r\ncd"[i % 8]));
    TRef<TSLString> bs = MakeRef<TSLString>(big);
    TRef<TSLObject> bigBack = SLDecodeString(SLEncodeToString(bs.Get()));
    EXPECT_EQ(dynamic_cast<TSLString*>(bigBack.Get())->GetStringValue(), big);
}

// A real in the fixed picture the slow and obvious way, from the exact decimal
// expansion of the double: the reference for the writer's own conversion.
std::string ReferenceFixedReal(double Value) {
    // The sign is set aside until the end because a negative value that rounds to zero is written
    // without one.
    const double a = std::fabs(Value);
    int e = 0;
    // The exponent tells how many decimals are exact: the value is a fraction from 0.5 to below 1
    // times 2^e, so its lowest bit is worth 2^(e - 53), and 53 - e decimals show it without
    // rounding.
    std::frexp(a, &e);
    char buf[200];
    // From e = 53 on the value is whole and no decimal point appears. The test using this function
    // starts at 4e-16, where e is -51 and the result has 104 decimals, well within the buffer.
    const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, e >= 53 ? 0 : 53 - e);
    const std::string exact(buf, res.ptr);
    const std::size_t dot = exact.find('.');
    const std::string intPart = exact.substr(0, dot);
    const std::string frac = dot == std::string::npos ? std::string() : exact.substr(dot + 1);
    // A lone zero in front of the point does not count as a digit, so values below 1 keep the full
    // 15 decimals.
    const int intDigits = intPart == "0" ? 0 : static_cast<int>(intPart.size());
    // Six integer digits leave 18 - 6 = 12 decimals, while two would leave 16 and are held to 15.
    // With 18 integer digits no decimals remain.
    const auto keep = static_cast<std::size_t>(intDigits == 0 ? 15 : std::min(15, 18 - intDigits));
    // Integer digits and kept decimals are joined without the point, so that a carry can run
    // through both. The padding makes the decimals exactly as many as are to be kept, which the
    // split below relies on.
    std::string digits = intPart + frac.substr(0, std::min(keep, frac.size()));
    digits.append(intPart.size() + keep - digits.size(), '0');
    // One dropped digit is enough to decide, because the expansion is exact and was not rounded
    // before: 5 or more means at least half.
    if (keep < frac.size() && frac[keep] >= '5') { // halves away from zero
        std::size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        // When all digits were nines, the number grows by one place. A value below 1 has its 0 in
        // front and does not get here: 0.999... simply turns that 0 into 1.
        if (i == 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i - 1];
    }
    // The split counts from the end, so a digit gained by the carry falls to the integer part.
    std::string intOut = digits.substr(0, digits.size() - keep);
    std::string fracOut = digits.substr(digits.size() - keep);
    while (intOut.size() > 1 && intOut[0] == '0') intOut.erase(0, 1);
    while (!fracOut.empty() && fracOut.back() == '0') fracOut.pop_back();
    // At least one decimal is kept, which marks the number as a real when it is read.
    if (fracOut.empty()) fracOut = "0";
    // The sign is decided after rounding: -4.5e-16 is less than half of the last decimal and
    // becomes 0.0, not -0.0.
    const bool zero = intOut == "0" && fracOut == "0";
    return (Value < 0 && !zero ? "-" : "") + intOut + "." + fracOut;
}

// A string with kept letters is written as any string, each letter as "@"
// and its kept bytes, and reads back as the same characters; bytes that look
// like a kept letter are written raw and read back as those bytes: never one
// text for both.
TEST_F(WriterTest, KeptLettersAreWrittenSoThatTheyComeBackAndBytesStayBytes) {
    // The text has five characters: x, a two-byte UTF-8 letter, @, an apostrophe and U+0081. In
    // kept form the second and the last each become the byte 0x81 followed by their two UTF-8
    // bytes.
    const MyAnsiString zhe = Utf8ToCp1252Kept("x\xD0\xB6@'\xC2\x81");
    // Both values hold the same bytes; only the form given here says that the 0x81 groups are
    // letters.
    TRef<TSLString> kept = MakeRef<TSLString>(zhe, TSLString::TForm::Text);
    TRef<TSLString> bytes = MakeRef<TSLString>(zhe);
    ASSERT_TRUE(kept->HasKeptLetters());
    ASSERT_FALSE(bytes->HasKeptLetters());
    const std::string keptText = SLEncodeToString(kept.Get());
    const std::string bytesText = SLEncodeToString(bytes.Get());
    // The @ before 0x81 is all that separates the two texts. A raw 0x81 stays a plain byte, so the
    // reader can restore the right form.
    EXPECT_EQ(keptText, "'x@\x81\xD0\xB6@@@'@\x81\xC2\x81' ");
    EXPECT_EQ(bytesText, "'x\x81\xD0\xB6@@@'\x81\xC2\x81' ");
    TRef<TSLObject> keptBack = SLDecodeString(keptText);
    TRef<TSLObject> bytesBack = SLDecodeString(bytesText);
    EXPECT_TRUE(keptBack->IsEqual(kept.Get()));
    EXPECT_TRUE(static_cast<TSLString*>(keptBack.Get())->HasKeptLetters());
    EXPECT_EQ(static_cast<TSLString*>(keptBack.Get())->CharacterCount(), 5);
    EXPECT_TRUE(bytesBack->IsEqual(bytes.Get()));
    // Equal bytes are not enough for equality: a string of letters and a string of bytes remain
    // different values.
    EXPECT_FALSE(keptBack->IsEqual(bytesBack.Get()));
    // In a composite, a long one too.
    std::string long1252;
    // Each third step adds the letter and the others add ab, so kept letters occur throughout a
    // text of tens of thousands of bytes.
    for (int i = 0; i < 20000; ++i) long1252 += i % 3 ? "ab" : "\xD0\xB6";
    TRef<TSLArray> a = MakeRef<TSLArray>();
    a->AddObject(MakeRef<TSLString>(Utf8ToCp1252Kept(long1252), TSLString::TForm::Text).Get());
    a->AddObject(bytes.Get());
    TRef<TSLObject> back = SLDecodeString(SLEncodeToString(a.Get()));
    EXPECT_TRUE(back->IsEqual(a.Get()));
}

TEST_F(WriterTest, RealsMatchTheExactExpansionRoundedHalfAwayFromZero) {
    // The seed is fixed, so a failing value turns up again on the next run.
    std::mt19937_64 rng(20261211);
    std::vector<double> values;
    // Both signs are added because rounding works on the magnitude and must give mirrored results.
    auto add = [&](double d) {
        values.push_back(d);
        values.push_back(-d);
    };
    for (int i = 0; i < 20000; ++i) {
        // any double of the fixed range
        const double mag = std::ldexp(1.0, static_cast<int>(rng() % 111) - 51);
        // The shift leaves 53 random bits, scaled to a fraction below 1. With exponents from -51
        // to 59 the magnitudes run from about 4.4e-16 to 1.15e18, slightly past the fixed range;
        // the filter below drops the excess.
        add(mag * (1 + static_cast<double>(rng() >> 11) * 0x1p-53));
        // short decimals, eighths, quotients
        add(static_cast<double>(rng() % 1000000) / std::pow(10.0, static_cast<double>(rng() % 12)));
        add(static_cast<double>(rng() % 100000000) * 0.125);
        add(1.0 / static_cast<double>(1 + rng() % 1000));
        // exact halves of the last kept digit and their neighbours
        const double tie = (static_cast<double>(rng() % 100000) + 0.5) * std::ldexp(1.0, -static_cast<int>(rng() % 50));
        // With a power of 2^-15 the sum ends in 5 at the sixteenth decimal, exactly halfway
        // between two results of 15 decimals.
        add(tie);
        // The doubles directly beside a tie must go to their own nearer side, which shows up any
        // conversion that rounds twice.
        add(std::nextafter(tie, 0.0));
        add(std::nextafter(tie, 1e300));
    }
    // Near a power of ten the number of integer digits changes, and with it the number of decimals
    // that may be kept.
    for (int p = -15; p <= 17; ++p) { // around the powers of ten
        const double t = std::pow(10.0, p);
        add(t);
        add(std::nextafter(t, 0.0));
        add(std::nextafter(t, 1e300));
        add(t * 0.99999999999999999);
    }
    int checked = 0;
    for (const double d : values) {
        // Smaller values round to zero or lie at the edge of doing so, and from 1e18 the exponent
        // form is used, which the reference does not produce.
        if (!(std::fabs(d) >= 4e-16 && std::fabs(d) < 1e18)) continue;
        ++checked;
        // The test stops at the first difference and prints the double in hexadecimal, since a
        // decimal print could hide its last bits.
        ASSERT_EQ(SLFormatStoredReal(d), ReferenceFixedReal(d)) << std::hexfloat << d;
    }
    // Each round adds 14 values, about 280000 in all. The lower bound makes sure the filter has
    // not quietly thrown most of them away.
    EXPECT_GT(checked, 200000);
}

TEST_F(WriterTest, StringsOfEveryLengthAndEscapePlace) {
    // lengths around the 8- and 16-byte steps of the writer, escapes anywhere
    std::mt19937 rng(7);
    // One encoder and one stream serve all rounds, so anything left over from an earlier string
    // would spoil a later one.
    TRef<TSLStreamEncoder> enc = MakeRef<TSLStreamEncoder>();
    TRef<TSLStringStream> out = MakeRef<TSLStringStream>();
    const char alphabet[] = "ab'@\r\n\xE9 ";
    for (int round = 0; round < 4000; ++round) {
        const std::size_t n = rng() % 70;
        std::string s;
        // In two rounds of three all eight characters may occur, half of them needing an escape.
        // Each third round draws from a and b alone, so long runs without an escape are covered as
        // well.
        for (std::size_t i = 0; i < n; ++i) s += alphabet[rng() % (round % 3 == 0 ? 2 : 8)];
        std::string expected = "'";
        for (const char c : s) {
            if (c == '\n')
                expected += "@l";
            else if (c == '\r')
                expected += "@n";
            else if (c == '\'' || c == '@')
                expected += {'@', c};
            else
                expected += c;
        }
        expected += "' ";
        // The stream is emptied first, because the comparison takes its whole contents.
        out->Rewrite();
        enc->WriteObject(out.Get(), MakeRef<TSLString>(s).Get());
        ASSERT_EQ(out->GetBuffer(), expected) << s;
    }
}

// One long name is used as composite name, key, executable name and literal name, so each way of
// writing a name meets a token that does not fit the buffer at once. The string has its escape in
// the middle, between two long plain runs.
TEST_F(WriterTest, TokensLongerThanTheWritersBuffer) {
    const std::string name(40000, 'n');
    const std::string text(20000, 'x');
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    d->SetIdent(name);
    d->AddObject(name, MakeRef<TSLIdent>(name, true).Get());
    d->AddObject("lit", MakeRef<TSLIdent>(name, false).Get());
    d->AddObject("str", MakeRef<TSLString>(text + "'" + text).Get());
    EXPECT_EQ(SLEncodeToString(d.Get()), "[D:" + name + " /" + name + " " + name + " /lit /" + name + " /str '" + text + "@'" + text + "' ] ");
}

// The exact bytes of one value holding every kind the writer knows: files
// written today are read by drives' tools and by earlier versions of the
// program, so the text may not change by one byte.
TEST_F(WriterTest, PinsTheBytesOfEveryKindTogether) {
    // Counting the opening brackets explains the references: Root is 1, Info 2, Empty 3 with its
    // contents up to 10, Def 11, Pars 12 and its first record 13. So @11 is the Def dictionary,
    // @13 the first record and @1 the root. Inserting a composite earlier in the text shifts all
    // later numbers.
    TRef<TSLObject> structure = SLDecodeString(
        "[D:Root /Info [D /Type 'Module' /Version 3 ] /Empty [A [A ] [D ] [S ] [B ] [P [A ] [A ] ] ] "
        "/Def [D:Par /UPID @0 /Caption '' ] "
        "/Pars [A [R @11 [A 4096 'speed' ] ] [R @11 [A -4097 @2 ] ] @13 ] "
        "/Code [B 1 2 add /x exch def x [A ] if ] /Self @1 /Names [A a. b:c /lit.x /Sel:A ] ]");
    auto* root = dynamic_cast<TSLDictionary*>(structure.Get());
    // The pointer is borrowed from the reference above, which has to live as long as root is used.
    ASSERT_NE(root, nullptr);

    // The values cover one and two digits, powers of ten, the edges of 16 and 32 bits, and both
    // 64-bit limits.
    TRef<TSLArray> ints = MakeRef<TSLArray>();
    for (const int64_t i : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{9}, int64_t{10}, int64_t{-99}, int64_t{100},
                            int64_t{65535}, int64_t{-2147483648LL}, int64_t{4294967296LL}, int64_t{1000000000000000000LL},
                            std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()})
        ints->AddObject(MakeRef<TSLLongint>(i).Get());
    root->AddObject("Ints", ints.Get());

    TRef<TSLArray> reals = MakeRef<TSLArray>();
    // 8.2 appears as 8.199999999999999 because its double lies slightly below 8.2 and the picture
    // shows fifteen true decimals. 3e-300 and the smallest double are written as 0.0, so this text
    // does not preserve each value.
    for (const double d : {0.0, -0.0, 1.0, -1.0, 0.5, 0.125, 1234.125, -0.1, 1.0 / 3, 2.0 / 3, 12.3, 8.2, 1e-3,
                           1.5e-15, -4.5e-16, 3e-300, 0.0000152587890625, 0.9999999999999999, 123456.789,
                           99999999999999999.0, 1e17, 1e18, -2.5e19, 6.02214076e23, 1.7976931348623157e308,
                           std::numeric_limits<double>::denorm_min(), -123.456, 1e-5, 4503599627370495.5})
        reals->AddObject(MakeRef<TSLDouble>(d).Get());
    root->AddObject("Reals", reals.Get());

    TRef<TSLArray> strings = MakeRef<TSLArray>();
    // The literal is split after \xB0 and \xDF because the C and e that follow are hexadecimal
    // digits and would be taken into the escape.
    const char* const cp1252 = "\x80 5 \xB0"
                               "C, Gr\xFC\xDF"
                               "e \xC4\xD6\xDC \xFF";
    // escapes on both sides of 16- and 32-byte boundaries
    const char* const long1 = "0123456789abcde'0123456789abcdef@0123456789abcde\n";
    // Here the escaped bytes stand at offsets 0, 31 and 49; in long1 they stand at 15, 32 and 48.
    const char* const long2 = "@123456789abcdef0123456789abcde\r0123456789abcdefg'";
    for (const char* s : {"", "plain", "it's", "a@b", "line\r\nnext\n", "tab\there", "''@@", cp1252,
                          "\x01\x7F\x81\x9F", long1, long2})
        strings->AddObject(MakeRef<TSLString>(s).Get());
    root->AddObject("Strings", strings.Get());
    root->AddObject("Bools", SLDecodeString("[A #0 #1 ]").Get());
    root->AddObject("Nil", nullptr);

    const std::string text = SLEncodeToString(root);
    EXPECT_EQ(text,
              "[D:Root /Info [D /Type 'Module' /Version 3 ] /Empty [A [A ] [D ] [S ] [B ] [P [A ] [A ] ] ] "
              "/Def [D:Par /UPID @0 /Caption '' ] /Pars [A [R @11 [A 4096 'speed' ] ] [R @11 [A -4097 @2 ] ] @13 ] "
              "/Code [B 1 2 add /x exch def x [A ] if ] /Self @1 /Names [A a. b:c /lit.x /Sel:A ] "
              "/Ints [A 0 1 -1 9 10 -99 100 65535 -2147483648 4294967296 1000000000000000000 9223372036854775807 "
              "-9223372036854775808 ] "
              "/Reals [A 0.0 0.0 1.0 -1.0 0.5 0.125 1234.125 -0.1 0.333333333333333 0.666666666666667 "
              "12.300000000000001 8.199999999999999 0.001 0.000000000000001 0.0 0.0 0.000015258789063 1.0 "
              "123456.789000000004 100000000000000000.0 100000000000000000.0 1E18 -2.5E19 6.02214076E23 "
              "1.7976931348623157E308 0.0 -123.456000000000003 0.00001 4503599627370495.5 ] "
              "/Strings [A '' 'plain' 'it@'s' 'a@@b' 'line@n@lnext@l' 'tab\there' '@'@'@@@@' "
              "'\x80 5 \xB0"
              "C, Gr\xFC\xDF"
              "e \xC4\xD6\xDC \xFF' '\x01\x7F\x81\x9F' "
              "'0123456789abcde@'0123456789abcdef@@0123456789abcde@l' "
              "'@@123456789abcdef0123456789abcde@n0123456789abcdefg@'' ] "
              "/Bools [A #0 #1 ] /Nil @0 ] ");
    TRef<TSLObject> back = SLDecodeString(text);
    // The texts are compared and not the values, since reals too small for the picture have
    // already become 0.0.
    EXPECT_EQ(SLEncodeToString(back.Get()), text);
    // Self makes the root hold itself, in the original and in the copy read back, so both cycles
    // must be broken for the memory to be released.
    SLBreakReferenceCycles(back.Get());
    SLBreakReferenceCycles(structure.Get());
}

TEST_F(WriterTest, RefusesWhatTheReaderWouldRefuseOrReadDifferently) {
    struct Case {
        const char* Fixture;
        const char* Message;
    };
    // Such fixtures can be built in memory, so the check has to sit in the writer. A literal name
    // may contain separators but not end with one, and a composite name may not contain any.
    // Composite names clash without regard to case, as n and N do.
    const Case cases[] = {
        {"[A /a. ]", "TSLStreamEncoder.CheckIdent: illegal ident 'a.'"},
        {"[A /a:b: ]", "TSLStreamEncoder.CheckIdent: illegal ident 'a:b:'"},
        {"[D:a.b ]", "TSLStreamEncoder.CheckIdent: illegal ident 'a.b'"},
        {"[D:x:y ]", "TSLStreamEncoder.CheckIdent: illegal ident 'x:y'"},
        {"[A [A:n ] [D:N ] ]", "TSLStreamEncoder.EncodeComposite: another composite is already named 'N'"},
    };
    for (const Case& c : cases) {
        TRef<TSLObject> v = V(c.Fixture);
        SCOPED_TRACE(c.Fixture);
        EXPECT_THROW_MSG(SLEncodeToString(v.Get()), Exception, c.Message);
    }
    // an executable name may end with a separator, and reads back so
    EXPECT_EQ(Enc(V("[A a. b:c ]")), "[A a. b:c ] ");

    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    // A dictionary accepts the key as it is; the error comes only on writing. A blank would split
    // the name into two tokens.
    d->AddObject("two words", MakeRef<TSLLongint>(1).Get());
    EXPECT_THROW_MSG(SLEncodeToString(d.Get()), Exception, "TSLStreamEncoder.CheckIdent: illegal ident 'two words'");
    TRef<TSLDictionary> e = MakeRef<TSLDictionary>();
    e->AddObject("", MakeRef<TSLLongint>(1).Get());
    EXPECT_THROW_MSG(SLEncodeToString(e.Get()), Exception, "TSLStreamEncoder.CheckIdent: illegal ident ''");
    TRef<TSLDictionary> f = MakeRef<TSLDictionary>();
    f->AddObject("1st", MakeRef<TSLLongint>(1).Get());
    EXPECT_THROW_MSG(SLEncodeToString(f.Get()), Exception, "TSLStreamEncoder.CheckIdent: illegal ident '1st'");

    // These values have no digits to write, and the names NAN and INF would read back as
    // identifiers or not at all, so the writer raises an error.
    const double specials[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
    const char* texts[] = {"NAN", "INF", "-INF"};
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW_MSG(SLEncodeToString(MakeRef<TSLDouble>(specials[i]).Get()), Exception,
                         std::string("TSLStreamEncoder.EncodeDouble: illegal real value '") + texts[i] + "'");

    // a value without a text form
    TRef<TSLArray> a = MakeRef<TSLArray>();
    a->AddObject(MakeRef<TSLLongint>(7).Get());
    // A decoder can be an array element like any other object but has no Encode. The message
    // therefore names its class, not that of the array.
    a->AddObject(TSLStreamDecoder::CreateStandard().Get());
    TRef<TSLStringStream> out = MakeRef<TSLStringStream>();
    TRef<TSLStreamEncoder> enc = MakeRef<TSLStreamEncoder>();
    EXPECT_THROW_MSG(enc->WriteObject(out.Get(), a.Get()), Exception, "TSLStreamDecoder.Encode: method not implemented");
    // Output is not undone on failure: the array's opening and the 7 written before the error
    // remain, so the caller has to discard the text.
    EXPECT_EQ(out->GetBuffer(), "[A 7 "); // what was written stays
    // the encoder is usable again afterwards
    TRef<TSLStringStream> out2 = MakeRef<TSLStringStream>();
    // The failed write stopped inside an open array. The encoder must drop that state, numbers
    // included, before it starts again.
    enc->WriteObject(out2.Get(), V("[A 1 ]").Get());
    EXPECT_EQ(out2->GetBuffer(), "[A 1 ] ");
}

TEST_F(WriterTest, BackReferencesAreNumberedPerWrite) {
    TRef<TSLObject> inner = V("[A 1 ]");
    TRef<TSLArray> outer = MakeRef<TSLArray>();
    outer->AddObject(inner.Get());
    // The same object is added twice, not an equal copy, and only that makes the second place a
    // reference.
    outer->AddObject(inner.Get());
    // The encoder is kept across the writes on purpose: if numbers survived, the second pass would
    // write the outer array as a reference to itself.
    TRef<TSLStreamEncoder> enc = MakeRef<TSLStreamEncoder>();
    for (int i = 0; i < 2; ++i) {
        TRef<TSLStringStream> out = MakeRef<TSLStringStream>();
        enc->WriteObject(out.Get(), outer.Get());
        EXPECT_EQ(out->GetBuffer(), "[A [A 1 ] @2 ] ");
    }
    // the inner one alone: written in full, its number from the earlier write is stale
    TRef<TSLStringStream> out = MakeRef<TSLStringStream>();
    enc->WriteObject(out.Get(), inner.Get());
    EXPECT_EQ(out->GetBuffer(), "[A 1 ] ");

    TRef<TSLObject> back = SLDecodeString("[A [A 1 ] @2 ]");
    auto* b = dynamic_cast<TSLArray*>(back.Get());
    // The reader restores sharing, not merely equal contents, so a change made through one place
    // is seen through the other.
    EXPECT_EQ(b->GetObjAtIndex(0), b->GetObjAtIndex(1));
}

TEST_F(WriterTest, ReadWriteRoundTrips) {
    // These texts already have the writer's own spacing and number forms, so the first write must
    // return them unchanged. In the second one Inner is composite 3, so @3 refers to itself, @2 to
    // the array and @1 to the whole.
    const char* texts[] = {
        "[A 1 -2 255 1.5 2.0 1000.0 'x' #1 /lit exe ] ",
        "[D /a [A 1 2 ] /b [D:Inner /c 'text@n@l' /d @3 /e @2 ] /f @1 ] ",
        "[A [R [D:Point /x 0 /y 0.5 ] [A 1 2 ] ] [R @3 [A @0 4 ] ] [S 1 2 ] [B add [P [A /x ] x [A ] ] ] ] ",
        "'' ",
        "#0 ",
        "/a.b:c ",
        "name. ",
        "[A 123456.789000000004 -0.000000000000001 1E18 -1.23456789012346E200 ] ",
    };
    for (const char* t : texts) {
        TRef<TSLObject> v = SLDecodeString(t);
        const std::string once = SLEncodeToString(v.Get());
        EXPECT_EQ(once, t);
        TRef<TSLObject> w = SLDecodeString(once);
        EXPECT_TRUE(SLElementsEqual(v.Get(), w.Get())) << t;
        // The cycles are broken only after the comparison, because breaking them removes links the
        // comparison needs.
        SLBreakReferenceCycles(v.Get());
        SLBreakReferenceCycles(w.Get());
    }
}

} // namespace
} // namespace vo
