/*
 * Checks number and text formatting: FormatText fills percent conversions from a list of
 * arguments, FormatFloat follows a digit picture, and FloatToStrGeneral writes a given number of
 * significant digits. The expected texts come from tables of input and result, and refused formats
 * are checked by exception. For whole numbers the C library serves as the reference wherever it
 * writes plain digits, while fixed texts cover the notations in which the two differ. The tests
 * share no state, so they can run in any order.
 */
#include "kernel/AnsiFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "tests/support/ExpectError.h"

namespace vo {
namespace {

TEST(FormatTextTest, ConversionsWidthsAndPrecisions) {
    struct Case {
        const char* format;
        TFmtArgs args;
        const char* expected;
    };
    // A precision on whole numbers pads with zeros after the sign, so -5 under "%.4d" becomes
    // -0005. An index moves the position for what follows: after "%0:s" the plain "%s" takes
    // argument 1, giving "y x y". A half goes to the even digit (2.5 to 2), and a negative value
    // that rounds to zero loses its sign.
    const Case cases[] = {
        {"plain 100%%", {}, "plain 100%"},
        {"%d/%d", {3, -4}, "3/-4"},
        {"%.4d", {-5}, "-0005"},
        {"%5d|%-5d|", {42, 42}, "   42|42   |"},
        {"%x", {255}, "FF"},
        {"%.4x", {10}, "000A"},
        {"%x", {-1}, "FFFFFFFF"},
        {"%u", {-1}, "4294967295"},
        {"%s-%s", {"a", MyAnsiString("b")}, "a-b"},
        {"%.2s", {"abcdef"}, "ab"},
        {"%1:s %0:s %s", {"x", "y"}, "y x y"},
        {"%*d", {4, 7}, "   7"},
        {"%f", {1.5}, "1.50"},
        {"%.0f", {2.5}, "2"},
        {"%.3f", {-0.0001}, "0.000"},
        {"%n", {1234567.891}, "1,234,567.89"},
        {"%g", {0.1}, "0.1"},
        {"%g", {1e20}, "1E20"},
        {"%e", {1.5}, "1.50000000000000E+000"},
        {"%.3e", {-1234.5}, "-1.23E+003"},
        {"%D %X %S", {1, 26, "s"}, "1 1A s"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatText(c.format, c.args), c.expected) << c.format;
}

TEST(FormatTextTest, MismatchedArgumentsRaise) {
    test::ExpectError([&] { FormatText("%d", {"x"}); }, "Format '%d' invalid or incompatible with argument");
    test::ExpectError([&] { FormatText("%s and %s", {"x"}); }, "No argument for format '%s and %s'");
    // The argument would suit "%d", so the refusal comes from the format alone: it ends before its
    // conversion letter, or the letter is unknown.
    for (const char* bad : {"%", "%5", "%q", "%.", "%3:"}) EXPECT_THROW(FormatText(bad, {1}), EConvertError) << bad;
    EXPECT_THROW(FormatText("%f", {1}), Exception) << "an integer is no floating-point argument";
    EXPECT_THROW(FormatText("%d", {1.0}), Exception);
    EXPECT_EQ(FormatText("%d", {1, 2}), "1") << "extra arguments are ignored";
}

// The pictures the oscilloscope and the logs show values with.
TEST(FormatFloatTest, PicturesOfShownValues) {
    struct Case {
        const char* Format;
        double Value;
        const char* Text;
    };
    // A "#" place is dropped when nothing but zeros would follow, together with the point: 2.0
    // gives "2", and 0.04 rounded to one place gives "0". An empty picture falls back to the
    // general form.
    const Case cases[] = {
        {"0.###", 1.23456, "1.235"},
        {"0.###", 2.0, "2"},
        {"0.###", -7.5, "-7.5"},
        {"0.#", 0.04, "0"},
        {"0.#", 12.26, "12.3"},
        {"0.########", 1.0 / 3.0, "0.33333333"},
        {"0.########", 2.5e-9, "0"},
        {"0.###", 1234567.891, "1234567.891"},
        {"", 0.1, "0.1"},
        {"0.###", std::nan(""), "NAN"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.Format, c.Value), c.Text) << c.Format << " " << c.Value;
}

} // namespace
} // namespace vo

namespace vo {
namespace {

// Whole numbers of at most Precision digits are written without the C
// library; every precision, both signs, the digit boundaries and large
// values must still read as "%.<Precision>g" writes them (which for these
// values is fixed notation without a decimal point), and the numbers just
// past them, and fractions, keep the general format.
TEST(FloatToStrGeneralTest, WholeNumbersAsTheGeneralFormatWritesThem) {
    std::vector<double> values = {1, 2, 7, 9, 10, 11, 99, 100, 101, 999, 1000, 4096, 65535, 65536, 2147483647.0, 2147483648.0,
                                  4294967295.0, 4294967296.0, 9007199254740991.0, 9007199254740992.0, 123456789012345680.0};
    // The first p - 1 is 0 and is skipped below. From 1e16 on a double cannot hold p - 1 or p + 1,
    // so these repeat p, which does no harm.
    for (double p = 1; p < 1e18; p *= 10) {
        values.push_back(p - 1);
        values.push_back(p);
        values.push_back(p + 1);
    }
    // Runs 3, 9, 25, 68 and so on, for digits less regular than those around powers of ten.
    for (double v = 3; v < 1e18; v = std::floor(v * 2.7 + 1)) values.push_back(v);
    int checked = 0;
    for (int precision = 1; precision <= 18; ++precision)
        for (const double magnitude : values)
            if (magnitude != 0) // "0" whatever its sign, below
                for (const double v : {magnitude, -magnitude}) {
                    char text[64];
                    std::snprintf(text, sizeof text, "%.*g", precision, v);
                    // At precision 3, 999 is compared, but 1234 comes out as "1.23e+03" and is
                    // left out, because the exponent is written differently here.
                    if (std::string_view(text).find_first_of("e.") != std::string_view::npos)
                        continue; // past the digits of the precision: the slow path's rules
                    EXPECT_EQ(FloatToStrGeneral(v, precision), text) << precision << " " << text;
                    ++checked;
                }
    // Guards the test itself: if the skip above swallowed nearly everything, the comparisons would
    // pass without proving much.
    EXPECT_GT(checked, 2000);
    // Where the digits do not suffice the exponent has neither plus sign nor padding: 10 at
    // precision 1 is "1E1", where C writes "1e+01". Both zeros give "0".
    const std::pair<std::pair<double, int>, const char*> others[] = {
        {{10, 1}, "1E1"}, {{-100, 2}, "-1E2"}, {{1e15, 15}, "1E15"}, {{1234567, 3}, "1.23E6"}, {{1.5, 15}, "1.5"}, {{0.1, 15}, "0.1"}, {{1e20, 15}, "1E20"}, {{-2.5e-7, 15}, "-2.5E-7"}, {{0.0, 15}, "0"}, {{-0.0, 15}, "0"}, {{-7.25, 15}, "-7.25"}, {{1e18, 18}, "1E18"}};
    for (const auto& [in, expected] : others) EXPECT_EQ(FloatToStrGeneral(in.first, in.second), expected) << in.first;
}

} // namespace
} // namespace vo
