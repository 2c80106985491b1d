// Scalar values: conversions, equality, assignment, copies, writing, and the
// debug records and their helpers.
#include "storagelib/SL20DbgHlp.h"
#include "storagelib/SL20Elm.h"

#include "tests/storagelib/SLTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace vo {
namespace {

using test::V;
using test::ValueTest;
using test::W;

using ScalarTest = ValueTest;

// Decimal text must fit in 64 signed bits, while hexadecimal text is read as a bare 64-bit
// pattern. Sixteen F digits therefore give -1 and $8000000000000000 gives the lowest value,
// although the decimal 9223372036854775808 is refused.
TEST_F(ScalarTest, IntegerTextReadsDecimalAndHexadecimalForms) {
    struct Case {
        const char* Text;
        std::optional<int64_t> Expected; // nullopt: refused
    };
    // Leading zeros of a hexadecimal number do not count towards its width: twenty digits with
    // four zeros in front still give -1, but seventeen significant digits are refused. Leading
    // spaces are skipped; a trailing space, a leading tab, or a sign or prefix without digits is
    // an error.
    const Case cases[] = {
        {"42", 42},
        {" 42", 42},
        {"   -7", -7},
        {"+7", 7},
        {"0", 0},
        {"-0", 0},
        {"$10", 16},
        {"x10", 16},
        {"X10", 16},
        {"0x10", 16},
        {"0X1f", 31},
        {"-$10", -16},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"$0000FFFFFFFFFFFFFFFF", -1},
        {"$8000000000000000", std::numeric_limits<int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$1FFFFFFFFFFFFFFFF", std::nullopt},
        {"42 ", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"1.5", std::nullopt},
        {"12abc", std::nullopt},
        {"$G", std::nullopt},
        {"\t1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        if (c.Expected) {
            EXPECT_EQ(SLStrToInt64(c.Text), *c.Expected);
        } else {
            // The message quotes the text exactly as passed, blanks included, so it must not be
            // built from a trimmed copy.
            EXPECT_THROW_MSG(SLStrToInt64(c.Text), EConvertError,
                             std::string("'") + c.Text + "' is not a valid integer value");
        }
    }
}

// Reals accept blanks on both sides, unlike integers, which accept them only in front.
TEST_F(ScalarTest, RealTextReadsFixedAndExponentForms) {
    struct Case {
        const char* Text;
        std::optional<double> Expected;
    };
    // Underflow and overflow are treated differently: 1e-400 quietly becomes 0, 1e400 is refused.
    // INF, NAN and 0x10 are refused too, although the C library's strtod would take them, so a
    // plain call of that function cannot replace the reader.
    const Case cases[] = {
        {"1.5", 1.5},
        {" 2.5 ", 2.5},
        {"-3", -3.0},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"1e3", 1000.0},
        {"1E-2", 0.01},
        {"12", 12.0},
        {"1e-400", 0.0},
        {"1e", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"1,5", std::nullopt},
        {"1e400", std::nullopt},
        {".", std::nullopt},
        {"1.5x", std::nullopt},
        {"INF", std::nullopt},
        {"NAN", std::nullopt},
        {"0x10", std::nullopt},
        {"- 1", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        if (c.Expected) {
            // This comparison allows four units in the last place, so it does not pin the last bit
            // of the result.
            EXPECT_DOUBLE_EQ(SLStrToFloat(c.Text), *c.Expected);
        } else {
            EXPECT_THROW_MSG(SLStrToFloat(c.Text), EConvertError,
                             std::string("'") + c.Text + "' is not a valid floating point value");
        }
    }
}

TEST_F(ScalarTest, GeneralNotationUsesFifteenSignificantDigits) {
    struct Case {
        double Value;
        const char* Text;
    };
    // The value is first rounded to fifteen digits, and only then is the notation chosen:
    // 999999999999999.9 rounds up to sixteen digits and so appears as 1E15, while 123456789012345
    // stays fixed. At the small end 0.00001 is still fixed and 0.000001 changes to 1E-6. The
    // exponent has no plus sign and no padding.
    const Case cases[] = {
        {1e20, "1E20"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {1.5e-7, "1.5E-7"},
        {0.0001, "0.0001"},
        {0.00001, "0.00001"},
        {0.000001, "1E-6"},
        {123.456, "123.456"},
        {0.0, "0"},
        {-2.5, "-2.5"},
        {2.0, "2"},
        {100.0, "100"},
        {123456789012345.0, "123456789012345"},
        {1e15, "1E15"},
        {999999999999999.9, "1E15"},
        {-1.25e-10, "-1.25E-10"},
        {std::numeric_limits<double>::quiet_NaN(), "NAN"},
        {std::numeric_limits<double>::infinity(), "INF"},
        {-std::numeric_limits<double>::infinity(), "-INF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(SLFloatToStrGeneral(c.Value), c.Text);
    }
}

TEST_F(ScalarTest, ProgramWideFloatFormatReplacesTheGeneralNotation) {
    // The general notation applies only while the program-wide format is empty, so a test that
    // sets it must also clear it again.
    EXPECT_EQ(TSLNumber::GetFloatFormatString(), "");
    struct Case {
        const char* Format;
        double Value;
        const char* Text;
    };
    // A 0 forces a digit and a # drops it when it is not needed, which is why 0.5 becomes .5 under
    // #.##. Sections after a semicolon serve negative and zero values; the negative section
    // supplies its own sign, so -1.5 gives (1.50) without a minus. The exact tie 3.25 comes out as
    // 3.2, not 3.3, and likewise with a minus.
    const Case cases[] = {
        {"0.00", 2.5, "2.50"},
        {"0.##", 2.5, "2.5"},
        {"#.##", 0.5, ".5"},
        {"000", 7.0, "007"},
        {"#,##0", 1234567.0, "1,234,567"},
        {"0.0E+00", 12345.0, "1.2E+04"},
        {"0.00;(0.00)", -1.5, "(1.50)"},
        {"0.0;-0.0;'zero'", 0.0, "zero"},
        {"'x='0.0", 3.25, "x=3.2"},
        {"0.0", -3.25, "-3.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format);
        EXPECT_EQ(SLFormatFloat(c.Format, c.Value), c.Text);
    }
    // The setting reaches both ways a real becomes text: asking a real for its string, and storing
    // a real into a string value.
    TSLNumber::SetFloatFormatString("0.00");
    EXPECT_EQ(MakeRef<TSLDouble>(2.5)->GetStringValue(), "2.50");
    // The lambda returns a string of its own because the value object is released when the lambda
    // ends.
    EXPECT_EQ([] { TRef<TSLString> s = MakeRef<TSLString>(); s->SetDoubleValue(1.0); return MyAnsiString(s->GetStringValue()); }(),
              "1.00");
    // Clearing the format matters beyond this test, since the setting is shared by the whole
    // program and other tests expect the general notation.
    TSLNumber::SetFloatFormatString("");
    EXPECT_EQ(MakeRef<TSLDouble>(2.5)->GetStringValue(), "2.5");
}

TEST_F(ScalarTest, GettersConvertAsTheValueTableSays) {
    // value fixture, getter, expected text of the result
    using Getter = std::function<std::string(TSLObject*)>;
    // Numbers are tried first and anything else is taken as a string, so one getter serves
    // integer, real and string fixtures. Booleans are handled only by the text getter, and the
    // table pairs them with that one alone.
    const Getter asInt = [](TSLObject* o) {
        if (auto* n = dynamic_cast<TSLNumber*>(o)) return std::to_string(n->GetLongintValue());
        return std::to_string(SLCast<TSLString>(o)->GetLongintValue());
    };
    const Getter asDouble = [](TSLObject* o) {
        if (auto* n = dynamic_cast<TSLNumber*>(o)) return SLFloatToStrGeneral(n->GetDoubleValue());
        return SLFloatToStrGeneral(SLCast<TSLString>(o)->GetDoubleValue());
    };
    const Getter asString = [](TSLObject* o) -> std::string {
        if (auto* n = dynamic_cast<TSLNumber*>(o)) return n->GetStringValue();
        if (auto* b = dynamic_cast<TSLBoolean*>(o)) return b->GetStringValue();
        return std::string(SLCast<TSLString>(o)->GetStringValue());
    };
    const Getter asBool = [](TSLObject* o) -> std::string {
        bool v;
        if (auto* n = dynamic_cast<TSLNumber*>(o))
            v = n->GetBooleanValue();
        else
            v = SLCast<TSLString>(o)->GetBooleanValue();
        return v ? "true" : "false";
    };
    struct Case {
        const char* Value;
        // This points to one of the getters above, which are locals of the test and so outlive the
        // table.
        const Getter* Get;
        const char* Expected;
    };
    // A real becomes an integer by cutting off the fraction towards zero: 5.7 gives 5 and -5.7
    // gives -5. As a boolean it is compared with zero before any cutting, so 0.5 is true. The
    // integer 9007199254740993 is 2^53 + 1, which no double can hold, and the text then shows only
    // fifteen of its digits.
    const Case cases[] = {
        {"-42", &asInt, "-42"},
        {"-42", &asDouble, "-42"},
        {"-42", &asString, "-42"},
        {"-42", &asBool, "true"},
        {"0", &asBool, "false"},
        {"9007199254740993", &asDouble, "9.00719925474099E15"},
        {"5.7", &asInt, "5"},
        {"-5.7", &asInt, "-5"},
        {"5.7", &asString, "5.7"},
        {"0.0", &asBool, "false"},
        {"0.5", &asBool, "true"},
        {"1e20", &asString, "1E20"},
        {"'$10'", &asInt, "16"},
        {"' 42'", &asInt, "42"},
        {"'2.5'", &asDouble, "2.5"},
        {"'True'", &asBool, "true"},
        {"'tRuE'", &asBool, "true"},
        {"'FALSE'", &asBool, "false"},
        {"#1", &asString, "true"},
        {"#0", &asString, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Value);
        TRef<TSLObject> v = V(c.Value);
        EXPECT_EQ((*c.Get)(v.Get()), c.Expected);
    }
}

TEST_F(ScalarTest, SettersConvertAsTheValueTableSays) {
    struct Case {
        // The text fixes the class of the receiver: 0 is an integer, 0.0 a real, '' a string and
        // #0 a boolean. Setting converts the new value to that class and does not change the
        // class.
        const char* Receiver;
        std::function<void(TSLObject*)> Set;
        const char* Written;
    };
    auto num = [](TSLObject* o) { return SLCast<TSLNumber>(o); };
    auto str = [](TSLObject* o) { return SLCast<TSLString>(o); };
    // Storing a real in an integer rounds, with halves going to the even neighbour: 2.5 gives 2
    // and 3.5 gives 4. Reading a real as an integer cuts instead, so the two directions must not
    // share one conversion. True becomes -1 in an integer but 1 in a real. The r that W puts after
    // a real keeps 150r apart from the integer 150.
    const Case cases[] = {
        {"0", [&](TSLObject* o) { num(o)->SetDoubleValue(2.5); }, "2"},
        {"0", [&](TSLObject* o) { num(o)->SetDoubleValue(-2.5); }, "-2"},
        {"0", [&](TSLObject* o) { num(o)->SetDoubleValue(3.5); }, "4"},
        {"0", [&](TSLObject* o) { num(o)->SetDoubleValue(2.6); }, "3"},
        {"0", [&](TSLObject* o) { num(o)->SetBooleanValue(true); }, "-1"},
        {"7", [&](TSLObject* o) { num(o)->SetBooleanValue(false); }, "0"},
        {"0", [&](TSLObject* o) { num(o)->SetStringValue("$FF"); }, "255"},
        {"0.0", [&](TSLObject* o) { num(o)->SetLongintValue(-3); }, "-3r"},
        {"0.0", [&](TSLObject* o) { num(o)->SetBooleanValue(true); }, "1r"},
        {"0.0", [&](TSLObject* o) { num(o)->SetStringValue(" 1.5e2 "); }, "150r"},
        {"''", [&](TSLObject* o) { str(o)->SetLongintValue(-12); }, "'-12'"},
        {"''", [&](TSLObject* o) { str(o)->SetDoubleValue(1.0 / 3.0); }, "'0.333333333333333'"},
        {"''", [&](TSLObject* o) { str(o)->SetBooleanValue(true); }, "'true'"},
        {"''", [&](TSLObject* o) { str(o)->SetBooleanValue(false); }, "'false'"},
        {"#0", [&](TSLObject* o) { SLCast<TSLBoolean>(o)->SetStringValue("TrUe"); }, "#1"},
        {"#1", [&](TSLObject* o) { SLCast<TSLBoolean>(o)->SetStringValue("false"); }, "#0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Written);
        TRef<TSLObject> v = V(c.Receiver);
        c.Set(v.Get());
        EXPECT_EQ(W(v), c.Written);
    }
}

// A conversion must succeed completely before the value is replaced, so after each group of failed
// setters the old value is checked.
TEST_F(ScalarTest, ConversionFailuresRaiseAndKeepTheValue) {
    TRef<TSLString> yes = MakeRef<TSLString>("yes");
    EXPECT_THROW_MSG(yes->GetBooleanValue(), Exception, "TSLString.GetBooleanValue: can't convert 'yes' to boolean value");
    EXPECT_THROW_MSG(yes->GetLongintValue(), EConvertError, "'yes' is not a valid integer value");
    EXPECT_THROW_MSG(yes->GetDoubleValue(), EConvertError, "'yes' is not a valid floating point value");

    TRef<TSLBoolean> b = MakeRef<TSLBoolean>(true);
    EXPECT_THROW_MSG(b->SetStringValue("yes"), Exception, "TSLBoolean.SetStringValue: wrong value: yes");
    EXPECT_TRUE(b->GetBooleanValue());

    TRef<TSLLongint> l = MakeRef<TSLLongint>(9);
    EXPECT_THROW(l->SetStringValue("9x"), EConvertError);
    // 1e300 is outside the 64-bit range and NaN has no integer value; both must raise, because
    // casting such a double to an integer is undefined in C++.
    EXPECT_THROW(l->SetDoubleValue(1e300), EConvertError);
    EXPECT_THROW(l->SetDoubleValue(std::nan("")), EConvertError);
    EXPECT_EQ(l->GetLongintValue(), 9);

    TRef<TSLDouble> d = MakeRef<TSLDouble>(1e300);
    // Reading is checked for range as well: the real itself is valid, only its integer view is
    // not.
    EXPECT_THROW(d->GetLongintValue(), EConvertError);
    EXPECT_THROW(d->SetStringValue("x"), EConvertError);
    EXPECT_EQ(d->GetDoubleValue(), 1e300);
}

TEST_F(ScalarTest, EqualityFollowsTheValueTable) {
    struct Case {
        const char* A;
        const char* B; // nullptr: nil
        bool Equal;
    };
    // Between numbers the receiver decides the kind of comparison, so equality is not symmetric.
    // An integer 5 cuts 5.7 down to 5 and finds it equal, while a real 5.7 compares with 5.0 and
    // does not. A real beyond the integer range makes the result false instead of raising. Names
    // differ by letter case but not by their executable flag, and a string does not equal a name
    // with the same text.
    const Case cases[] = {
        {"5", "5.7", true},
        {"5.7", "5", false},
        {"5", "5", true},
        {"5.0", "5", true},
        {"5", "6", false},
        {"-5", "-5.9", true},
        {"5", "1e300", false},
        {"5", "'5'", false},
        {"'5'", "5", false},
        {"'abc'", "'abc'", true},
        {"'abc'", "'ABC'", false},
        {"'a'", "/a", false},
        {"#1", "#1", true},
        {"#1", "#0", false},
        {"#1", "1", false},
        {"abc", "/abc", true},
        {"abc", "ABC", false},
        {"/x", "'x'", false},
        {"5", nullptr, false},
        {"'x'", nullptr, false},
        {"2.5", "2.5", true},
        {"0.1", "0.1", true},
    };
    for (const Case& c : cases) {
        // The nil case needs its own word here, since a null pointer may not be appended to a
        // std::string.
        SCOPED_TRACE(std::string(c.A) + " vs " + (c.B ? c.B : "nil"));
        TRef<TSLObject> a = V(c.A);
        TRef<TSLObject> b = c.B ? V(c.B) : nullptr;
        EXPECT_EQ(a->IsEqual(b.Get()), c.Equal);
    }
    // NaN is unequal even to the same object, so IsEqual on reals may not take a shortcut when
    // both pointers match.
    TRef<TSLDouble> nan = MakeRef<TSLDouble>(std::nan(""));
    EXPECT_FALSE(nan->IsEqual(nan.Get()));
}

TEST_F(ScalarTest, AssignmentCopiesTheValueFromTheSameClassOnly) {
    struct Case {
        const char* Receiver;
        const char* Source;
        const char* Result; // nullptr: invalid type-cast, receiver unchanged
    };
    // Assignment does not convert: an integer refuses a real although the two can compare equal.
    // Between names only the text moves, so /a given b becomes /b and stays literal.
    const Case cases[] = {
        {"1", "2", "2"},
        {"1", "2.0", nullptr},
        {"1.5", "2.5", "2.5r"},
        {"1.5", "2", nullptr},
        {"'a'", "'b'", "'b'"},
        {"'a'", "b", nullptr},
        {"#0", "#1", "#1"},
        {"#0", "1", nullptr},
        {"/a", "b", "/b"},
        {"a", "/b", "b"},
        {"a", "'b'", nullptr},
        {"1", "[A ]", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Receiver) + " := " + c.Source);
        TRef<TSLObject> r = V(c.Receiver);
        TRef<TSLObject> s = V(c.Source);
        // The text is taken before the attempt so that the failing cases can show the receiver was
        // left untouched.
        const std::string before = W(r);
        if (c.Result) {
            r->AssignObject(s.Get());
            EXPECT_EQ(W(r), c.Result);
        } else {
            EXPECT_THROW_MSG(r->AssignObject(s.Get()), EInvalidCast, "Invalid class typecast");
            EXPECT_EQ(W(r), before);
        }
    }
    TRef<TSLString> self = MakeRef<TSLString>("same");
    // Assigning a value to itself must not release or clear the text before it has been copied.
    self->AssignObject(self.Get());
    EXPECT_EQ(self->GetStringValue(), "same");
    EXPECT_THROW(self->AssignObject(nullptr), EInvalidCast);
}

TEST_F(ScalarTest, CopiesAreNewEqualAutoreleasedValuesWithoutDebugRecord) {
    for (const char* text : {"-3", "2.5", "'it@'s'", "#1", "name", "/lit"}) {
        SCOPED_TRACE(text);
        TRef<TSLObject> v = V(text);
        // The original gets a debug record so that its absence from the copy shows it was left
        // out, not that there was none to copy.
        v->SetDbgInfo(std::make_unique<TElmDbgInfo>(1, 2, 3, 4));
        // The copy's single reference belongs to the pool, which is why the count rises by exactly
        // one and the test keeps a bare pointer without releasing it.
        const std::size_t pool = RefObjManager().GetPoolCount();
        TSLObject* copy = v->CopyObject();
        EXPECT_NE(copy, v.Get());
        EXPECT_STREQ(copy->ClassName(), v->ClassName());
        EXPECT_EQ(copy->GetRefCount(), 1);
        EXPECT_EQ(RefObjManager().GetPoolCount(), pool + 1);
        EXPECT_TRUE(copy->IsEqual(v.Get()));
        EXPECT_EQ(copy->GetExecutable(), v->GetExecutable());
        EXPECT_EQ(copy->GetDbgInfo(), nullptr);
        EXPECT_EQ(W(copy), W(v));
    }
    TRef<TSLLongint> l = MakeRef<TSLLongint>(8);
    EXPECT_EQ(l->CopyLongint()->GetLongintValue(), 8);
    EXPECT_EQ(MakeRef<TSLDouble>(0.5)->CopyDouble()->GetDoubleValue(), 0.5);
    EXPECT_EQ(MakeRef<TSLString>("s")->CopyString()->GetStringValue(), "s");
    EXPECT_TRUE(MakeRef<TSLBoolean>(true)->CopyBoolean()->GetBooleanValue());
    // A copied name takes the executable flag along, whereas an assigned name keeps the flag it
    // had.
    EXPECT_TRUE(MakeRef<TSLIdent>("x", true)->CopyIdent()->GetExecutable());
}

TEST_F(ScalarTest, EachValueWritesItselfThroughTheEncoder) {
    struct Case {
        const char* Value;
        const char* Written;
    };
    // Written texts equal the fixtures except for the real, which W marks with an r. The
    // apostrophe comes back in its escaped form.
    const Case cases[] = {{"-3", "-3"}, {"2.5", "2.5r"}, {"'a@'b'", "'a@'b'"}, {"#0", "#0"}, {"exec", "exec"}, {"/lit", "/lit"}, {"a.b:c", "a.b:c"}};
    for (const Case& c : cases) {
        TRef<TSLObject> v = V(c.Value);
        EXPECT_EQ(W(v), c.Written);
    }
}

// The flag says how the receiver is used, not what it is called, so assignment replaces the name
// and only SetExecutable changes the flag.
TEST_F(ScalarTest, IdentifierFlagBelongsToTheReceiver) {
    TRef<TSLIdent> lit = MakeRef<TSLIdent>("a", false);
    TRef<TSLIdent> exe = MakeRef<TSLIdent>("b", true);
    lit->AssignObject(exe.Get());
    EXPECT_EQ(lit->GetIdentValue(), "b");
    EXPECT_FALSE(lit->GetExecutable());
    lit->SetExecutable(true);
    EXPECT_TRUE(lit->GetExecutable());
}

// Strings and names keep short texts in place and longer ones in a block of
// their own: every length, and every change from one length to another,
// keeps the bytes (zero bytes and bytes above 127 included).
TEST_F(ScalarTest, TextsOfEveryLengthKeepTheirBytes) {
    // The lengths lie on both sides of 16, 24 and 256, where a change of storage would tend to
    // show, and 70000 is too long for a 16-bit length.
    const std::size_t lengths[] = {0, 1, 7, 15, 16, 17, 23, 24, 25, 255, 256, 257, 70000};
    // Byte i is Seed + 37 * i modulo 256. As 37 is odd, the pattern passes through all 256 values
    // before it repeats, so texts from 256 bytes up contain the zero byte and the whole upper
    // half.
    auto text = [](std::size_t N, char Seed) {
        std::string t(N, '\0');
        for (std::size_t i = 0; i < N; ++i) t[i] = static_cast<char>(Seed + i * 37);
        return t;
    };
    for (const std::size_t from : lengths) {
        const std::string first = text(from, 'a');
        TRef<TSLString> s = MakeRef<TSLString>(std::string_view(first));
        TRef<TSLIdent> id = MakeRef<TSLIdent>(std::string_view(first), false);
        // These checks stop the test at once, since the length changes below start from the same
        // text.
        ASSERT_EQ(s->GetStringValue(), first) << from;
        ASSERT_EQ(id->GetIdentValue(), first) << from;
        for (const std::size_t to : lengths) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            // The other seed makes the two texts differ at each shared position, so a byte left
            // over from the old text would be noticed.
            const std::string second = text(to, static_cast<char>(0xF0));
            // A fresh value is built for each pair, so the 13 * 13 changes of length all start
            // from the first text.
            TRef<TSLString> t = MakeRef<TSLString>(std::string_view(first));
            t->SetStringValue(second);
            EXPECT_EQ(t->GetStringValue(), second);
            EXPECT_TRUE(t->IsEqual(MakeRef<TSLString>(std::string_view(second)).Get()));
            EXPECT_EQ(static_cast<TSLString*>(t->CopyRef().Get())->GetStringValue(), second);
            TRef<TSLIdent> n = MakeRef<TSLIdent>(std::string_view(first), true);
            n->SetIdentValue(second);
            EXPECT_EQ(n->GetIdentValue(), second);
            // A part of its own text.
            t->SetStringValue(t->GetStringValue().substr(to / 3, to / 2));
            // For a length of 15 the part is seven bytes from offset 5. The setter has to cope
            // with an argument that lies inside the text it is replacing; freeing or overwriting
            // that text first would spoil the result. The expected part comes from the separate
            // std::string.
            EXPECT_EQ(t->GetStringValue(), second.substr(to / 3, to / 2));
            n->SetIdentValue(n->GetIdentValue().substr(to / 2));
            EXPECT_EQ(n->GetIdentValue(), second.substr(to / 2));
        }
        // The whole text is also given back to its owner, once by assignment and once through the
        // setter.
        s->AssignObject(s.Get());
        s->SetStringValue(s->GetStringValue());
        EXPECT_EQ(s->GetStringValue(), first);
    }
}

// The base behaviour raises an error that names the actual class and the method, so a class that
// lacks an operation is recognised from the message alone. Asking for the executable flag or the
// depth step is harmless and gives false and 0.
TEST_F(ScalarTest, OperationsAClassLacksAreRefusedByName) {
    TRef<TSLString> s = MakeRef<TSLString>("x");
    EXPECT_FALSE(s->GetExecutable());
    EXPECT_THROW_MSG(s->SetExecutable(true), Exception, "TSLString.SetExecutable: method not implemented");
    EXPECT_THROW_MSG(s->Execute(nullptr), Exception, "TSLString.Execute: method not implemented");
    EXPECT_EQ(s->DepthIncrement(), 0);
    TRef<TSLInternalProcedure> p = MakeRef<TSLInternalProcedure>();
    EXPECT_TRUE(p->GetExecutable());
    EXPECT_THROW_MSG(p->CopyObject(), Exception, "TSLInternalProcedure.CopyObject: method not implemented");
    EXPECT_THROW_MSG(p->IsEqual(s.Get()), Exception, "TSLInternalProcedure.IsEqual: method not implemented");
    EXPECT_THROW_MSG(p->AssignObject(s.Get()), Exception, "TSLInternalProcedure.AssignObject: method not implemented");
    // Writing calls the value's own Encode, so a class without one fails here as well.
    EXPECT_THROW_MSG(W(p.Get()), Exception, "TSLInternalProcedure.Encode: method not implemented");
}

TEST_F(ScalarTest, DebugRecordsAndTheirHelpers) {
    TDbgInfo base;
    EXPECT_THROW_MSG(base.GetTokLine(), Exception, "TDbgInfo.GetTokLine: method not implemented");
    EXPECT_THROW_MSG(base.SetBreakpoint(true), Exception, "TDbgInfo.SetBreakpoint: method not implemented");

    TRef<TSLIdent> plain = MakeRef<TSLIdent>("x", true);
    // The helpers accept a null element and an element without a record, answering with null or
    // empty text, so callers need no check of their own.
    EXPECT_EQ(GetDbgInfo(nullptr), nullptr);
    EXPECT_EQ(GetDbgLine(plain.Get()), "");
    EXPECT_EQ(GetDbgFile(plain.Get()), "");
    EXPECT_EQ(GetDbgFile(nullptr), "");

    TRef<TSLIdent> read = MakeRef<TSLIdent>("y", true);
    // The element takes ownership of the record. Its third number is the line and its fourth the
    // storage id that the lookup below receives.
    read->SetDbgInfo(std::make_unique<TElmDbgInfo>(10, 1, 3, 7));
    EXPECT_EQ(GetDbgLine(read.Get()), "3");
    EXPECT_EQ(GetDbgFile(read.Get()), ""); // no id table installed
    // The lookup turns a storage id into a full path, of which the helper keeps only the part
    // after the last backslash.
    SetStorageNameLookup([](uint16_t id) -> MyAnsiString { return id == 7 ? "archive://Archives\\Lib\\Util.sct" : ""; });
    EXPECT_EQ(GetDbgFile(read.Get()), "Util.sct");
    read->GetDbgInfo()->SetStorageID(0);
    EXPECT_EQ(GetDbgFile(read.Get()), "");
    read->GetDbgInfo()->SetBreakpoint(true);
    EXPECT_TRUE(read->GetDbgInfo()->GetBreakpoint());
    // The lookup is shared by the program, so it is removed again; otherwise other tests would
    // find a table installed.
    SetStorageNameLookup(nullptr);
}

} // namespace
} // namespace vo
