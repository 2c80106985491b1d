/*
 * Checks the kernel's conversions between numbers, raw bytes and texts, and the logic of a
 * four-field IP address editor, against tables of inputs and exact results. Where two functions
 * are inverses, the tests feed the result of one into the other, so a change on one side shows up
 * as a failed round trip. Input that cannot be converted is mostly expected to raise
 * EConvertError, but some functions are lenient, and those results are fixed here too. The editor
 * tests act as the user interface would: they set text, caret and focus, call Change or KeyDown,
 * and read the same fields back. State carries over from step to step within an editor test, so
 * the order of its lines matters.
 */
#include "kernel/functions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/HexBytes.h"
#include "kernel/UserPrompt.h"
#include "tests/support/ExpectError.h"

using namespace vo;

namespace {

// Takes int so that values above 0x7F can stand in braces without a narrowing error. Appending
// byte by byte also keeps zeros, at which a plain C string would end.
MyAnsiString Bytes(std::initializer_list<int> l) {
    MyAnsiString s;
    for (int b : l) s.push_back(static_cast<char>(b));
    return s;
}

// Answers every box with OK and remembers the texts.
class RecordingPrompt : public TUserPrompt {
public:
    // Holds copies of the whole requests in the order they came, so kind and buttons can be
    // checked as well as the text.
    std::vector<TPromptRequest> Seen;
    TModalResult Prompt(const TPromptRequest& r) override {
        Seen.push_back(r);
        return mrOk;
    }
};

} // namespace

TEST(Functions, StrToIntConversions) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    // Hexadecimal input is read as a 32-bit pattern: $FFFFFFFF sets all 32 bits and gives -1,
    // $80000000 only the sign bit. Leading zeros do not count towards the limit, so sixteen digits
    // with the value 1 still fit.
    const Case good[] = {{"0", 0}, {"26", 26}, {"-1", -1}, {"+7", 7}, {"  42", 42}, {"$1A", 26}, {"$1a", 26}, {"0x10", 16}, {"$FFFFFFFF", -1}, {"$80000000", INT32_MIN}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN}, {"$0000000000000001", 1}};
    for (const auto& c : good) EXPECT_EQ(StrToInt(c.text), c.value) << c.text;

    // Leading blanks are accepted above, but a trailing one is refused. A sign or prefix needs
    // digits after it, decimals must stay within the signed range, and $100000000 would need a
    // 33rd bit. The default -99 cannot be confused with a partly read number such as the 12 of
    // "12a".
    const char* bad[] = {"", " ", "-", "$", "12a", "1 ", "2147483648", "-2147483649", "$100000000", "0x", "1.5"};
    for (const char* t : bad) {
        EXPECT_THROW(StrToInt(t), EConvertError) << '"' << t << '"';
        EXPECT_EQ(StrToIntDef(t, -99), -99) << t;
    }
    // The message quotes the rejected text. The filter editor and inspector tests expect the same
    // wording in their boxes, so changing it affects them as well.
    test::ExpectError<EConvertError>([&] { StrToInt("abc"); }, "'abc' is not a valid integer value");
    EXPECT_EQ(StrToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(StrToInt64("-9223372036854775808"), INT64_MIN);
    // Sixteen hexadecimal digits fill the sign bit too, giving -1, whereas the decimal text one
    // above INT64_MAX is refused.
    EXPECT_EQ(StrToInt64("$FFFFFFFFFFFFFFFF"), -1);
    EXPECT_THROW(StrToInt64("9223372036854775808"), EConvertError);
}

TEST(Functions, LittleEndianDataAndValues) {
    // The first byte is the lowest: 0x34 + 0x12 * 256 = 0x1234. The count decides how many bytes
    // are read, so 1 yields just 0x34 and 0 yields 0 even for empty data.
    EXPECT_EQ(DataToValue(Bytes({0x34, 0x12}), 2), 0x1234);
    EXPECT_EQ(DataToValue(Bytes({0x34, 0x12}), 1), 0x34);
    EXPECT_EQ(DataToValue(Bytes({0x34, 0x12}), 0), 0);
    EXPECT_EQ(DataToValue("", 0), 0);
    EXPECT_EQ(DataToValue(Bytes({0xFF, 0xFF, 0xFF, 0xFF}), 4), 0xFFFFFFFFll); // unsigned, not -1
    // With eight bytes the last one reaches the sign bit, so the result is negative. The expected
    // value is written unsigned and cast because it exceeds INT64_MAX.
    EXPECT_EQ(DataToValue(Bytes({1, 2, 3, 4, 5, 6, 7, 0x88}), 8), static_cast<std::int64_t>(0x8807060504030201ull));
    // Beyond 8 bytes the high bytes shift out: the first eight remain.
    EXPECT_EQ(DataToValue(Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 10), 0x0807060504030201ll);
    // Reading past the data is refused rather than reading foreign memory.
    EXPECT_THROW(DataToValue(Bytes({1, 2}), 3), EConvertError);
    EXPECT_THROW(DataToValue(Bytes({1, 2}), -1), EConvertError);

    // The count is the exact length of the result: missing high bytes are filled with zeros and
    // surplus ones are cut without an error, as 0x1234 in one byte leaves 0x34.
    EXPECT_EQ(ValueToData(0x1234, 3), Bytes({0x34, 0x12, 0x00}));
    EXPECT_EQ(ValueToData(0x1234, 1), Bytes({0x34}));
    EXPECT_EQ(ValueToData(0x1234, 0), "");
    EXPECT_EQ(ValueToData(-1, 2), Bytes({0xFF, 0xFF}));
    // The sign is not extended past the eight bytes of the value: bytes nine and ten are 0 even
    // for -1.
    EXPECT_EQ(ValueToData(-1, 10), Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    EXPECT_THROW(ValueToData(1, -1), EConvertError);

    // Round trip for every width.
    for (int n = 1; n <= 8; ++n) {
        // Eight different bytes reveal a swapped or lost one, and the set top bit covers a
        // negative value at full width. Width 2, for example, must give 0x2211.
        std::int64_t v = static_cast<std::int64_t>(0x8877665544332211ull);
        // Width 8 is handled apart because shifting a 64-bit value by 64 is undefined in C++.
        // Width 3 gives (1 << 24) - 1 = 0xFFFFFF.
        std::uint64_t mask = n == 8 ? ~0ull : ((1ull << (8 * n)) - 1);
        EXPECT_EQ(static_cast<std::uint64_t>(DataToValue(ValueToData(v, n), n)), static_cast<std::uint64_t>(v) & mask) << n;
    }
}

TEST(Functions, BinaryTexts) {
    struct Case {
        std::int64_t value;
        // Counted in bytes, so the text has eight digits for each. Zero or a negative count gives
        // an empty text, unlike ValueToData, which throws for a negative one.
        int count;
        std::string text;
    };
    // Bits beyond the count are dropped: 0x1FF in one byte loses its ninth bit and shows eight
    // ones, and 0x100000000 in four bytes shows only zeros because its single bit is number 32.
    const Case cases[] = {
        {0x1FF, 1, "11111111"},
        {5, 2, "0000000000000101"},
        {0, 0, ""},
        {5, -3, ""},
        {-1, 1, "11111111"},
        {-1, 2, std::string(16, '1')},
        {0x1FFFFFFFFll, 4, std::string(32, '1')},
        {0x100000000ll, 4, std::string(32, '0')},
        // count 3: not masked, 24 digits of the low bits
        {0x1ABCDEF, 3, "101010111100110111101111"},
        {INT64_MIN, 8, "1" + std::string(63, '0')},
        // more than 8 bytes: digits above bit 63 are zeros
        {-1, 9, std::string(8, '0') + std::string(64, '1')},
    };
    for (const auto& c : cases) EXPECT_EQ(IntToBinary(c.value, c.count), c.text) << c.value << "/" << c.count;

    EXPECT_EQ(BinaryToInt("0101"), 5);
    EXPECT_EQ(BinaryToInt(""), 0);
    EXPECT_EQ(BinaryToInt("1x1"), 5); // other characters count as 0
    // A blank takes up a place like a digit, so these five characters give 10001, which is 17, and
    // not 5.
    EXPECT_EQ(BinaryToInt("1 0 1"), 0b10001);
    // Places count from 0 at the right end. Sixty-three ones fill places 0 to 62, the largest
    // positive value; the length itself is not limited, as the hundred leading zeros below show.
    EXPECT_EQ(BinaryToInt(std::string(63, '1')), INT64_MAX);
    EXPECT_EQ(BinaryToInt(std::string(100, '0') + "11"), 3);
    // A "1" at place 63 or above no longer fits.
    EXPECT_THROW(BinaryToInt("1" + std::string(63, '0')), EConvertError);
    EXPECT_THROW(BinaryToInt("1" + std::string(80, '0')), EConvertError);
    // Values from 0 up only: the 64 digits of a negative number begin with a "1" at place 63,
    // which BinaryToInt refuses.
    for (std::int64_t v : {0ll, 1ll, 0x7Fll, 0x1234ll, 0x7FFFFFFFll, 0x123456789ABCll})
        EXPECT_EQ(BinaryToInt(IntToBinary(v, 8)), v);
}

TEST(Functions, PrintableBytes) {
    // The entry with zeros passes its length, since the literal alone would end at the first zero.
    // Windows-1252 assigns no character to 81, 8D, 8F, 90 and 9D, so these are bracketed like
    // control codes.
    const struct {
        MyAnsiString Bytes;
        MyAnsiString Text;
    } cases[] = {
        {"ABCD", "ABCD"},
        {MyAnsiString("AB\0\0", 4), "AB[00h][00h]"},
        {"\x01\x1F \x7F~", "[01h][1Fh] [7Fh]~"},
        {"\x80\x81\x8D\x8F\x90\x9D\xE4\xFF", "\x80[81h][8Dh][8Fh][90h][9Dh]\xE4\xFF"}, // the euro sign, umlauts stay
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableBytes(c.Bytes), c.Text);
        EXPECT_EQ(BytesFromPrintable(c.Text), c.Bytes) << c.Text;
    }
    // Entered by hand: either case; anything that is no byte stays as typed.
    EXPECT_EQ(BytesFromPrintable("[0ah][0DH]"), "\n\r");
    // Only "[", two hexadecimal digits, "h" and "]" together form a byte; each of these texts
    // breaks one part of that pattern.
    for (const char* kept : {"[0h]", "[0Gh]", "[41h", "[41x]", "[", "a[41]"}) EXPECT_EQ(BytesFromPrintable(kept), kept);
}

TEST(Functions, TreeCompatibility) {
    struct Case {
        const char* tree1;
        const char* tree2;
        // A bit mask. The pair V3S0 and V2S9 fails with 7 and passes with 15, so the bit of value
        // 8 is what admits different V numbers.
        int permission;
        bool compatible;
        // True if tree 1 has the higher version, but only for compatible trees: V3S0 against V2S9
        // with 7 reports false.
        bool newer;
    };
    // The part before the first "_" must match, case included, after tree 1 has been mapped. The
    // middle part may differ, and text after the version is ignored. The mapped names are
    // irregular: ApplTr7300MasterSlave becomes ApTrMasterSlave, not ApplTrMasterSlave.
    const Case cases[] = {
        {"ApplTrX_Part_V3S5", "ApplTrX_Part_V3S5", 1, true, false},
        {"NoUnderscore", "NoUnderscore", 1, true, false}, // equal names need no parsing
        {"ApplTrX_Part_V3S5", "ApplTrX_Other_V3S3", 7, true, true},
        {"ApplTrX_Part_V3S3", "ApplTrX_Part_V3S5", 7, true, false},
        {"ApplTrX_Part_V3S5_extra", "ApplTrX_Part_V3S5_other", 7, true, false},
        {"ApplTr7300Dorvan_P_V2S5", "ApplTrDorvan_P_V2S3", 7, true, true},
        {"ApplTrDorvan_P_V2S3", "ApplTr7300Dorvan_P_V2S5", 7, false, false}, // only tree 1 is mapped
        {"ApplTr7300MasterSlave_P_V1S1", "ApTrMasterSlave_P_V1S0", 7, true, true},
        {"ApplTr7300MasterSlave_P_V1S1", "ApplTrMasterSlave_P_V1S1", 7, false, false},
        {"ApplTrX_P_V3S0", "ApplTrX_P_V2S9", 7, false, false},
        {"ApplTrX_P_V3S0", "ApplTrX_P_V2S9", 15, true, true},
        {"ApplTrX_P_V2S9", "ApplTrX_P_V3S0", 15, true, false},
        {"ApplTrX_P_V12S10", "ApplTrX_P_V12S9", 1, true, true}, // numbers, not characters
        {"ApplTrX_P_V3S5", "ApplTrY_P_V3S5", 15, false, false},
        {"ApplTrX_V3S5", "ApplTrX_P_V3S5", 15, false, false}, // a rest without "_"
        {"ApplTrX", "ApplTrX_P_V3S5", 15, false, false},
        {"case_P_V1S1", "CASE_P_V1S1", 15, false, false},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected value, so the check passes only if the call sets
        // it, for incompatible trees as well.
        bool newer = !c.newer;
        EXPECT_EQ(AreTreesCompatible(c.tree1, c.tree2, c.permission, newer), c.compatible)
            << c.tree1 << " / " << c.tree2;
        EXPECT_EQ(newer, c.newer) << c.tree1 << " / " << c.tree2;
    }
    // Versions without numbers raise the conversion error.
    bool newer;
    for (const char* bad : {"ApplTrX_P_V3", "ApplTrX_P_VxS1", "ApplTrX_P_V3S", "ApplTrX_P_", "ApplTrX_P_S"})
        EXPECT_THROW(AreTreesCompatible(bad, "ApplTrX_P_V3S1", 7, newer), EConvertError) << bad;
}

TEST(Functions, IPv4Texts) {
    struct Case {
        std::uint32_t ip;
        const char* plain;
        const char* adjusted;
    };
    const Case cases[] = {
        {0xC0A8010Au, "192.168.1.10", "192.168.001.010"},
        {0x0A000001u, "10.0.0.1", "010.000.000.001"},
        {0u, "0.0.0.0", "000.000.000.000"},
        {0xFFFFFFFFu, "255.255.255.255", "255.255.255.255"},
        {0x80000000u, "128.0.0.0", "128.000.000.000"},
    };
    for (const auto& c : cases) {
        auto ip = static_cast<std::int32_t>(c.ip);
        EXPECT_EQ(IntToIPStr(ip), c.plain);
        EXPECT_EQ(AdjustIntToIPStr(ip), c.adjusted);
        EXPECT_EQ(IPStrToInt(c.plain), ip);
        EXPECT_EQ(IPStrToInt(c.adjusted), ip); // leading zeros are decimal, not octal
    }
    // With fewer than four parts the last one goes to the low end, and those before it fill from
    // the top byte: 1 << 24 plus 2.
    EXPECT_EQ(IPStrToInt("1.2"), 0x01000002);
    EXPECT_EQ(IPStrToInt("7"), 7);
    // The 256 in the third part carries into the second byte: 0x01000000 + 0x00010000 + 256 * 256
    // = 0x01020000.
    EXPECT_EQ(IPStrToInt("1.1.256.0"), 0x01020000); // added, not masked
    // Stricter than StrToInt: a leading blank, a sign or a "$" is refused here, as are empty parts
    // and a fifth part.
    for (const char* bad : {"", "1..2", "a.b.c.d", "1.2.3.", "1.2.3.4.5", " 1.2.3.4", "-1.0.0.0", "$C0.0.0.1",
                            "1.2.3.99999999999"})
        EXPECT_THROW(IPStrToInt(bad), EConvertError) << '"' << bad << '"';

    // Pads on the left up to the width and never shortens: "1234" stays whole at width 3.
    EXPECT_EQ(AdjustString("7", 3, '0'), "007");
    EXPECT_EQ(AdjustString("", 2, ' '), "  ");
    EXPECT_EQ(AdjustString("1234", 3, '0'), "1234");
    EXPECT_EQ(AdjustString("12", 0, '0'), "12");
}

TEST(Functions, MacIdTexts) {
    // Zero gives an empty text, not six pairs of zeros.
    EXPECT_EQ(IntToMACIDStr(0), "");
    EXPECT_EQ(IntToMACIDStr(0x0012AB34CD56ll), "00:12:AB:34:CD:56");
    EXPECT_EQ(IntToMACIDStr(1), "00:00:00:00:00:01");
    EXPECT_EQ(IntToMACIDStr(0xFFFFFFFFFFFFll), "FF:FF:FF:FF:FF:FF");
    // Only the low 48 bits are shown, so the leading ABCD disappears, and -1 reads as six times
    // FF.
    EXPECT_EQ(IntToMACIDStr(static_cast<std::int64_t>(0xABCD0102030405A6ull)), "01:02:03:04:05:A6");
    EXPECT_EQ(IntToMACIDStr(-1), "FF:FF:FF:FF:FF:FF");
    EXPECT_EQ(IntToMACIDStr(0x0012AB34CD56ll).size(), 17u);
}

TEST(Functions, HexTextToBytes) {
    // A run of digits makes one byte from its last two digits: "2" gives 02, "a3f" gives 3F. The
    // nine digits further down likewise leave just 89.
    EXPECT_EQ(BufToStr("01 2 a3f"), Bytes({0x01, 0x02, 0x3F}));
    EXPECT_EQ(BufToStr(""), "");
    EXPECT_EQ(BufToStr(HexOfBytes(Bytes({0x01, 0xA5, 0x7F}))), Bytes({0x01, 0xA5, 0x7F}));
    EXPECT_EQ(BufToStr("  ,; "), "");
    EXPECT_EQ(BufToStr("ff,00;G7"), Bytes({0xFF, 0x00, 0x07})); // G is a separator
    EXPECT_EQ(BufToStr("123456789"), Bytes({0x89}));
    EXPECT_EQ(BufToStr("A5"), Bytes({0xA5}));
    // At most 255 bytes however long the text is.
    std::string many;
    for (int i = 0; i < 400; ++i) many += "7F ";
    EXPECT_EQ(BufToStr(many), MyAnsiString(255, '\x7F'));
    // Exactly at the limit no byte may be lost.
    std::string exact;
    for (int i = 0; i < 255; ++i) exact += "01 ";
    EXPECT_EQ(BufToStr(exact).size(), 255u);
}

TEST(IP4Edit, ValueInAndOut) {
    TIP4EditLogic e;
    for (auto& f : e.Editor) EXPECT_EQ(f.Text, "0");
    e.SetIPValue(static_cast<std::int32_t>(0xC0A8010Au));
    EXPECT_EQ(e.Editor[0].Text, "192");
    EXPECT_EQ(e.Editor[3].Text, "10");
    EXPECT_EQ(static_cast<std::uint32_t>(e.GetIPValue()), 0xC0A8010Au);
    // A field can be empty while the user types. Reading the address then throws instead of taking
    // the gap as 0.
    e.Editor[2].Text = "";
    EXPECT_THROW(e.GetIPValue(), EConvertError);
    e.Editor[2].Text = "x";
    EXPECT_THROW(e.GetIPValue(), EConvertError);

    e.SetVisibility(false);
    EXPECT_FALSE(e.Visible);
    EXPECT_FALSE(e.Enabled);
}

TEST(IP4Edit, ChangeClampsAndMovesOn) {
    RecordingPrompt prompt;
    // Declared after the prompt so that it ends first; boxes raised while it lives reach the
    // recorder.
    TUserPromptScope scope(prompt);
    TIP4EditLogic e;

    // A value above 254 is replaced by 254 and selected, so the next digit overwrites it. The
    // focus stays although the new text has three digits.
    e.Change(0, "300");
    EXPECT_EQ(e.Editor[0].Text, "254");
    EXPECT_EQ(e.Editor[0].SelLength, 3);
    EXPECT_EQ(e.Focused, 0); // nothing else happens
    ASSERT_EQ(prompt.Seen.size(), 1u);
    EXPECT_EQ(prompt.Seen[0].Text,
              "300 is not a valid entry. Please specify a value between 0 and 254 for this field.");
    EXPECT_EQ(prompt.Seen[0].Kind, TMsgDlgType::mtError);
    EXPECT_EQ(prompt.Seen[0].Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbOK}));

    // Three digits with the caret after the third move on to the next field.
    e.Change(0, "192");
    EXPECT_EQ(e.Focused, 1);
    EXPECT_EQ(e.Editor[1].SelLength, 1);
    // The previous Change moved the focus on, so it is put back before the next step.
    e.Focused = 0;
    e.Change(0, "192", 1); // caret inside: stays
    EXPECT_EQ(e.Focused, 0);
    // Focus remains 0, not 3: Change does not focus the edited field itself, it only moves on to a
    // following one.
    e.Change(3, "254"); // the last field has no next one
    EXPECT_EQ(e.Focused, 0);
    e.Change(2, "254");
    EXPECT_EQ(e.Focused, 3);

    // Text that is no number becomes a selected "0" without a box; the count of one prompt below
    // covers this.
    e.Change(1, "1a");
    EXPECT_EQ(e.Editor[1].Text, "0");
    EXPECT_EQ(e.Editor[1].SelLength, 1);
    e.Change(1, ""); // an empty field stays empty
    EXPECT_EQ(e.Editor[1].Text, "");
    e.Change(1, "254");
    EXPECT_EQ(e.Editor[1].Text, "254");
    EXPECT_EQ(prompt.Seen.size(), 1u);
    EXPECT_THROW(e.Change(4, "1"), Exception);
}

TEST(IP4Edit, KeyHandling) {
    using K = TIP4EditLogic;
    TIP4EditLogic e;
    e.SetIPValue(static_cast<std::int32_t>(0x0A141E28u)); // 10.20.30.40

    // Right arrow at the end of field 0 goes to field 1 with all selected.
    e.Editor[0].SelStart = 2;
    EXPECT_EQ(e.KeyDown(0, K::VK_RIGHT, 0), 1);
    EXPECT_EQ(e.Editor[1].SelLength, 2);
    EXPECT_TRUE(e.Editor[0].ReadOnly); // an arrow is no character to type
    // Right arrow in the last field stays.
    e.Focused = 3;
    e.Editor[3].SelStart = 2;
    EXPECT_EQ(e.KeyDown(3, K::VK_RIGHT, 0), 3);
    // Left arrow at position 0 goes back.
    e.Editor[2].SelStart = 0;
    EXPECT_EQ(e.KeyDown(2, K::VK_LEFT, 0), 1);
    // Backspace at position 0 with nothing selected deletes the last character of the previous field.
    e.Editor[2].SelStart = 0;
    e.Editor[2].SelLength = 0;
    // Field 1 held "20", so "2" is left with the caret behind it, ready for the next backspace.
    EXPECT_EQ(e.KeyDown(2, K::VK_BACK, 0), 1);
    EXPECT_EQ(e.Editor[1].Text, "2");
    EXPECT_EQ(e.Editor[1].SelStart, 1);
    EXPECT_FALSE(e.Editor[2].ReadOnly);
    // Backspace with a selection stays in its field.
    e.Focused = 2;
    // The caret is still at 0 from above, so the selection alone keeps the key in this field.
    e.Editor[2].SelLength = 2;
    EXPECT_EQ(e.KeyDown(2, K::VK_BACK, 0), 2);
    // "." in a non-empty field moves on; in an empty one it does not.
    EXPECT_EQ(e.KeyDown(2, K::VK_OEM_PERIOD, 0), 3);
    e.Focused = 1;
    e.Editor[1].Text = "";
    EXPECT_EQ(e.KeyDown(1, K::VK_DECIMAL, 0), 1);
    EXPECT_TRUE(e.Editor[1].ReadOnly);

    // Digits (also from the keypad), backspace and delete can be typed; others not.
    struct KeyCase {
        int key;
        unsigned shift;
        bool readOnly;
    };
    // A digit can be typed only with an empty shift state; even a held mouse button, ssLeft,
    // blocks it. Pressing a shift key by itself leaves the field editable.
    const KeyCase keys[] = {{'5', 0, false}, {K::VK_NUMPAD0 + 7, 0, false}, {K::VK_DELETE, 0, false}, {K::VK_BACK, 0, false}, {'A', 0, true}, {'5', K::ssShift, true}, {'5', K::ssCtrl, true}, {'5', K::ssAlt, true}, {'5', K::ssLeft, true}, {K::VK_SPACE, 0, true}, {K::VK_SHIFT, 0, false}, {K::VK_LSHIFT + 2, 0, false}};
    for (const auto& k : keys) {
        TIP4EditLogic f;
        f.Editor[0].ReadOnly = true; // every key makes the field editable first
        // The caret stands behind the "0", so backspace is handled as typing in this field and not
        // as a step back.
        f.Editor[0].SelStart = 1;
        f.KeyDown(0, k.key, k.shift);
        EXPECT_EQ(f.Editor[0].ReadOnly, k.readOnly) << k.key << "/" << k.shift;
    }
}
