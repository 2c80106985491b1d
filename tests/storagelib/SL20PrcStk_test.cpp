// Built-in stack, dictionary and name procedures.
#include "ScriptTestUtil.h"
#include "storagelib/SL20PrcStk.h"

namespace vo::test {
namespace {

class StackProcTest : public ScriptTest {
protected:
    struct TCase {
        const char* Script;
        const char* Stack;
    };
    void Check(std::initializer_list<TCase> Cases) {
        for (const TCase& c : Cases) {
            SCOPED_TRACE(c.Script);
            EXPECT_EQ(Run(c.Script), c.Stack);
        }
    }
    void CheckErrors(std::initializer_list<TCase> Cases) {
        for (const TCase& c : Cases) {
            SCOPED_TRACE(c.Script);
            EXPECT_EQ(RunError(c.Script), c.Stack);
        }
    }
};

TEST_F(StackProcTest, StackOperations) {
    Check({
        {"1 2 pop", "1"},
        {"1 dup", "1 1"},
        // dup copies a composite with its contents
        {"/a [A 1] def a dup 0 5 put a", "[A 1 ] [A 1 ]"},
        {"/d1 1 dict def d1 /k 1 put d1 dup begin /z 2 def end d1 /z known", "[D /k 1 ] #0"},
        {"1 2 exch", "2 1"},
        {"1 exch", "1"},
        {"exch", ""},
        {"1 2 3 0 index", "1 2 3 3"},
        {"1 2 3 2 index", "1 2 3 1"},
        {"[A 7] 0 index 0 8 put", "[A 7 ]"}, // index pushes a copy too
        // Copies of numbers and booleans (spare values left by the sum and
        // the pop among them) are values of their own.
        {"/x 5 def 1 2 add 10 20 add pop x dup 9 assign pop x", "3 5 5"},
        {"/x 5 def 1 2 add 10 20 add pop x 0 index 9 assign exch pop x", "3 9 5"},
        {"2.5 dup 1.5 assign 0.5 3.5 add pop 4.5 dup 6.5 assign", "2.5r 1.5r 4.5r 6.5r"},
        {"true dup false assign 1 2 lt pop true dup false assign", "#1 #0 #1 #0"},
        {"/a [A 1 2] def a [A 3] assign a", "[A 3 ] [A 3 ]"},
        {"5 7 assign", "7"},
    });
    CheckErrors({
        {"pop", "TSLStack.DelObjAtIndex: index (-1) out of bounds (0) (pop: TSLStack is the program's name for a stack (the operand stack, when a word takes its operands))"},
        {"1 2 5 index", "TSLStack.ObjectAtIndex: no object to fetch at index -1 (index: too few operands: at least 4 are needed, the operand stack holds 3)"},
        {"1 2 -1 index", "TSLStack.ObjectAtIndex: no object to fetch at index -1 (index: too few operands: at least 4 are needed, the operand stack holds 3)"},
        {"1 2.0 index", "Invalid class typecast (index: the top operand is a real, where an integer is needed)"},
        {"'s' 7 assign", "Invalid class typecast (assign: a value is not of the kind the word takes)"},
    });
    RunError("1 2 5 index");
    EXPECT_EQ(Stack(), "1 2 5"); // nothing popped by the failed access
}

TEST_F(StackProcTest, DictionaryStackOperations) {
    Check({
        {"currentdict /x 1 put x", "1"},
        {"2 dict begin /x 1 def currentdict /x known end currentdict /x known", "#1 #0"},
        {"5 dict count", "0"},
        {"-3 dict count", "0"},
    });
    // The bottom three dictionaries stay.
    CheckErrors({{"end", "tried to delete global dictionary"},
                 {"1 dict begin end end", "tried to delete global dictionary"},
                 {"1 begin", "Invalid class typecast (begin: the top operand is an integer, where a dictionary is needed)"}});
    EXPECT_EQ(Run("[B end] [B /Msg get] tryexcept"), "'tried to delete global dictionary'");
    EXPECT_EQ(Ctx->DictStack().GetCount(), 3);
}

TEST_F(StackProcTest, DefinitionsReplaceAndMoveToTheEndAndReachNamespaces) {
    // (Two of the cases rely on these names sharing a hash.)
    ASSERT_EQ(SLHashName("glbvs"), SLHashName("yacxa"));
    Check({
        {"/x 1 def /y 2 def /x 3 def currentdict [B] forall x", "/y /x 3"},
        // the last entry redefined under another spelling keeps the new one
        {"/y 2 def /x 1 def /X 3 def currentdict [B] forall x", "/y /X 3"},
        // two names of one hash stay two entries, each replaced as itself
        {"/glbvs 1 def /yacxa 2 def /yacxa 3 def /glbvs 4 def currentdict [B] forall glbvs yacxa",
         "/yacxa /glbvs 4 3"},
        {"/glbvs 1 def /yacxa 2 def /x 5 def /GLBVS 6 def currentdict [B] forall glbvs yacxa",
         "/yacxa /x /GLBVS 6 2"},
        // names kept outside their entry, and a dictionary past a handful of entries
        {"/a_name_of_twenty_ch 1 def /A_NAME_of_twenty_ch 2 def /x 3 def /a_name_of_twenty_ch 4 def "
         "currentdict [B] forall a_name_of_twenty_ch",
         "/x /a_name_of_twenty_ch 4"},
        {"/a 1 def /b 2 def /c 3 def /d 4 def /e 5 def /f 6 def /g 7 def /h 8 def /i 9 def "
         "/i 10 def /C 11 def /j 12 def currentdict [B] forall a c i j",
         "/a /b /d /e /f /g /h /i /C /j 1 11 10 12"},
        {"'ns' cnamespace /ns:v 5 def ns:v", "5"},
        {"'ns' cnamespace /ns:a 1 dict def /ns:a.b 2 def ns:a.b", "2"},
        // without a namespace a dotted name is one key
        {"/a.b 1 def currentdict [B] forall /a.b gknown", "/a.b #0"},
        // a failed definition reports through the script and pops its operands
        {"1 /nons:v 5 [B def] [B /Msg get] tryexcept", "1 'namespace @'nons:v@' not found'"},
        {"/d 1 dict def d /k 1 put d /k undef d /k known d 'zz' undef d count", "#0 0"},
        {"/d 1 dict def d /k 1 put d 'k' undef d count", "0"},
        {"currentdict /nothing known", "#0"},
        {"/x 1 def /x gknown /System:add gknown /nope gknown /Global:x gknown /nons:x gknown", "#1 #1 #0 #1 #0"},
        {"'abc' nknown 'abc' cnamespace 'abc' nknown 'System' nknown /al 'abc' def 'al' nknown", "#0 #1 #1 #1"},
    });
    CheckErrors({
        {"/d 1 dict def d 5 undef", "Invalid class typecast (undef: a value is not of the kind the word takes)"},
        {"'x' 1 def", "Invalid class typecast (def: the second operand is a string, where a name is needed)"},
        {"'q' cnamespace 'q' cnamespace", "TSLDictionary.AddObject: object with name 'q' already exists (cnamespace: TSLDictionary is the program's name for a dictionary)"},
    });
}

// def of a plain name that is the last entry replaces its value where it
// stands, and a new name is appended; both are seen by the next use of a
// name token at once, at the top level and in the local dictionaries calls
// reuse.
TEST_F(StackProcTest, RepeatedAndNewNamesAreDefinedInPlaceAndSeenAtOnce) {
    Check({
        // replaced in every pass, read back through the same token
        {"/x 0 def 1 1 3 [B pop x /x x 10 add def] for x", "0 10 20 30"},
        // an earlier entry moves to the end, the later ones up by one, and
        // every name still finds its own value
        {"/a 1 def /b 2 def /c 3 def /p [B c b a] def p /a 4 def p /b 5 def p /B 6 def currentdict [B] forall b",
         "3 2 1 3 2 4 3 5 4 /c /p /a /B 6"},
        // two names defined by turns (reals: as tokens), and in a full
        // dictionary
        {"/s 0.5 def 1 1 3 [B /i exch def /s s i add def] for currentdict [B] forall s i", "/i /s 6.5r 3"},
        {"/d 2 dict def d begin /a 1 def /b 2 def /a 3 def currentdict [B] forall a end", "/b /a 3"},
        // a local, new in each call and then replaced; a global of that name
        // stays
        {"/r 7 def /f [P [A /n] /r 0 def 1 1 n [B pop /r r n add def] for [A /r]] def 3 f 2 f r", "9 4 7"},
        {"/f [P [A /n] /r n def [A /r]] def 1 f 2 f", "1 2"},
        // a local of the parameter's hash is another entry, in each call
        {"/f [P [A /glbvs] /yacxa glbvs 1 add def [A /glbvs /yacxa]] def 1 f 5 f", "1 2 5 6"},
        {"/f [P [A /glbvs] /yacxa 1 def /yacxa 2 def /glbvs 9 def [A /glbvs /yacxa]] def 3 f 4 f", "9 2 9 2"},
        // the longest name kept in its entry and the shortest kept apart
        {"/abcdefghijklmnop 1 def /abcdefghijklmnop 2 def /abcdefghijklmnopq 3 def /abcdefghijklmnopq 4 def "
         "currentdict [B] forall abcdefghijklmnop abcdefghijklmnopq",
         "/abcdefghijklmnop /abcdefghijklmnopq 2 4"},
        // the ninth entry, then the last one replaced in the indexed dictionary
        {"/a 1 def /b 2 def /c 3 def /d 4 def /e 5 def /f 6 def /g 7 def /h 8 def /i 9 def /i 10 def "
         "/p [B i] def p /i 11 def p currentdict count",
         "10 11 10"},
    });
}

// The last entry redefined under a spelling that differs in one letter's
// case takes the new spelling, whatever the name's length and the letter's
// place; spelt alike, it keeps its place.
TEST_F(StackProcTest, TheLastEntryTakesEveryNewSpellingOfItsName) {
    for (const std::string name : {"a", "ab", "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghijklmno",
                                   "abcdefghijklmnop"}) {
        for (const std::size_t at : {std::size_t{0}, name.size() / 2, name.size() - 1}) {
            std::string other = name;
            other[at] = static_cast<char>(other[at] - 'a' + 'A');
            SCOPED_TRACE(other);
            EXPECT_EQ(Run("/z 0 def /" + name + " 1 def /" + name + " 2 def /" + other + " 3 def currentdict [B] forall " +
                          name),
                      "/z /" + other + " 3");
        }
    }
}

TEST_F(StackProcTest, DefReleasesTheReplacedValueAndKeepsSharedOnesAndTheOrderOfASortedDictionary) {
    Run("/x [A 1] def");
    TRef<TSLObject> held(Global("x"));
    ASSERT_EQ(held->GetRefCount(), 2);
    // Replaced: the dictionary's reference is gone once def has run; a value
    // the stack holds too keeps the stack's.
    const auto again = [&](std::string_view Text) {
        TRef<TSLObject> block = SLDecodeString("[B " + std::string(Text) + " ]");
        Ctx->PushBlock(SLCast<TSLBlock>(block.Get()));
        RunToEnd();
    };
    again("/x 2 def");
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(W(Global("x")), "2");
    held.Reset();
    again("[A 3] dup /y exch def /y 4 def");
    EXPECT_EQ(Stack(), "[A 3 ]");
    EXPECT_EQ(Ctx->OperandStack().GetObjAtIndex(0)->GetRefCount(), 1);
    // A dictionary sorted after defs went into it takes a new name at its
    // place, not at the end.
    TRef<TSLDictionary> sorted = MakeRef<TSLDictionary>();
    sorted->SetCapacity(4); // (room: a new name would fit at the end)
    static_cast<TSLDictionary*>(Ctx->DictStack().GetObjAtIndex(0))->Define("sd", SLHashName("sd"), sorted.Get());
    again("pop sd begin /c 1 def /b 2 def end");
    sorted->SetSorted(true);
    again("sd begin /a 3 def currentdict [B] forall a b c end");
    EXPECT_EQ(Stack(), "/a /b /c 3 2 1");
}

TEST_F(StackProcTest, ImportBringsInAnnouncedDictionariesAndStoredOnes) {
    TRef<TSLDictionary> tools = VAs<TSLDictionary>("[D /x 1]");
    Manager->AnnounceDictionary("Tools", tools.Get());
    Mem->Texts["Lib\\Util.stx"] = "[D /y 2 /z 'zed']";
    EXPECT_EQ(Run("'Tools' import Tools:x 'Lib\\Util' import Util:y"), "1 2");
    // An imported namespace is not on the dictionary stack.
    EXPECT_EQ(Run("'Lib\\Util' import /z gknown"), "#0");
    EXPECT_EQ(RunError("'Nope' import"), "TStorageManager.ImportIntoContext: No storage object with name:Nope found (import: TStorageManager is the program's name for the storage of named objects)");
}

} // namespace
} // namespace vo::test
