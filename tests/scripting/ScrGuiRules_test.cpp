// What the script windows decide without a GUI: style letters, file filters,
// border styles, the tiling of the debugger's views, element descriptions
// and outlines, and the task manager's rows.
#include "scripting/ScrGuiRules.h"

#include <string>
#include <vector>

#include "scripting/ScrOutline.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "tests/scripting/PortScriptTest.h"
#include "tests/support/Patience.h"

namespace vo::test {
namespace {

TEST(ScrGuiRules, StyleLettersInAnyOrderAndCase) {
    // The result has a fixed order, B I U S, whatever the order or case of the input; repeated
    // letters count once and unknown ones are dropped. "Strike" is read letter by letter: its S
    // and i give "IS".
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {{"ub", "BU"}, {"", ""}, {"SIBU", "BIUS"}, {"xyz", ""}, {"bbb", "B"}, {"Strike", "IS"}};
    for (const auto& c : cases) EXPECT_EQ(StyleLettersText(ParseStyleLetters(c.In)), c.Out) << c.In;
}

TEST(ScrGuiRules, FilterPairsAndTheirDialogEntries) {
    MyAnsiString f = AddFilterPair("", "Text files (*.txt)", "*.txt");
    f = AddFilterPair(f, "All files (*.*)", "*.*");
    EXPECT_EQ(f, "Text files (*.txt)|*.txt|All files (*.*)|*.*");
    EXPECT_EQ(FilterEntries(f), (std::vector<MyAnsiString>{"Text files (*.txt)", "All files (*.*)"}));
    // A description that already shows its mask stays unchanged, as above; one without it gets the
    // mask in brackets, semicolons turned into spaces. A last description with no mask counts as
    // matching everything, so "Odd" becomes "Odd (*)".
    EXPECT_EQ(FilterEntries("Scripts|*.sct;*.stx|Odd"), (std::vector<MyAnsiString>{"Scripts (*.sct *.stx)", "Odd (*)"}));
    EXPECT_TRUE(FilterEntries("").empty());
}

TEST(ScrGuiRules, BorderStyles) {
    TScriptFormBorder b = TScriptFormBorder::sfbSizeable;
    EXPECT_TRUE(ParseBorderStyle("dialog", b));
    EXPECT_EQ(b, TScriptFormBorder::sfbDialog);
    EXPECT_TRUE(ParseBorderStyle("Single", b));
    EXPECT_EQ(b, TScriptFormBorder::sfbSingle);
    // An unknown name returns false and leaves the variable as it was, so the caller's previous
    // style stands.
    EXPECT_FALSE(ParseBorderStyle("none", b));
    EXPECT_EQ(b, TScriptFormBorder::sfbSingle);
}

// The result interleaves views and splitters: view v is at index 2v and the splitter to its right
// at 2v + 1, so the last of the five views is at index 8. A splitter shows only when another
// checked view follows its own.
TEST(ScrGuiRules, DebuggerViewsShareThePanel) {
    // Only the operand stack: it fills the panel, no splitter.
    auto one = TileDbgViews({true, false, false, false, false}, 600);
    EXPECT_TRUE(one[0].Visible);
    EXPECT_TRUE(one[0].FillsRest);
    EXPECT_EQ(one[0].Left, 1);
    for (std::size_t t = 1; t < one.size(); ++t) EXPECT_FALSE(one[t].Visible) << t;
    // Two views: one splitter between them.
    auto two = TileDbgViews({true, true, false, false, false}, 600);
    // The places adjoin without gaps: 1 + 297 is 298, where the splitter starts, and its width of
    // 3 leads to 301, the left edge of the next view.
    EXPECT_EQ(two[0].Width, 297);
    EXPECT_FALSE(two[0].FillsRest);
    EXPECT_TRUE(two[1].Visible);
    EXPECT_EQ(two[1].Left, 298);
    EXPECT_EQ(two[2].Left, 301);
    EXPECT_TRUE(two[2].FillsRest);
    EXPECT_FALSE(two[3].Visible);
    // Views 1 and 4 checked: the splitter of view 1 stands between them.
    auto gap = TileDbgViews({false, true, false, false, true}, 400);
    // View 1 is index 2 with its splitter at 3, and view 4 is index 8. The splitters at 5 and 7
    // belong to unchecked views.
    EXPECT_TRUE(gap[2].Visible && gap[3].Visible && gap[8].Visible);
    EXPECT_FALSE(gap[0].Visible || gap[5].Visible || gap[7].Visible);
    // None: nothing shows.
    for (const TDbgViewPlace& p : TileDbgViews({}, 400)) EXPECT_FALSE(p.Visible);
}

TEST(ScrGuiRules, ContextStates) {
    const char* texts[] = {"Idle", "Running", "Waiting", "Continuing", "Breakpoint", "Running", "Finished", "Unknown"};
    for (int s = 0; s < 8; ++s) EXPECT_EQ(ContextStateText(s), texts[s]) << s;
}

class OutlineTest : public ValueTest {};

// Records the outline as indented text, so that a test can compare the whole tree at once. A
// node's handle is its one-based line number cast to a pointer: the first node is 1 and cannot be
// confused with a null Parent, which means the top level.
class TTextTree : public TOutlineTree {
public:
    void Clear() override {
        Lines.clear();
        Depth.clear();
    }
    void* AddChild(void* Parent, const MyAnsiString& Text) override {
        // Handle 2 as Parent reads Depth[1] and adds one, so Lines and Depth must grow together.
        const int depth = Parent ? Depth[reinterpret_cast<std::intptr_t>(Parent) - 1] + 1 : 0;
        Lines.push_back(std::string(static_cast<std::size_t>(depth) * 2, ' ') + Text);
        Depth.push_back(depth);
        return reinterpret_cast<void*>(static_cast<std::intptr_t>(Lines.size()));
    }
    std::vector<std::string> Lines;
    std::vector<int> Depth;
};

TEST_F(OutlineTest, DescriptionsOfElements) {
    const std::string long300(300, 'x');
    // Outside a collection the value stands alone; inside one its name precedes it or, where the
    // name is empty, its index. In strings a quote is written @' and a line feed @l.
    const struct {
        TRef<TSLObject> Obj;
        const char* Name;
        int Index;
        bool InCollection;
        std::string Text;
    } cases[] = {
        // values as the script language writes them, no class names
        {MakeRef<TSLLongint>(5), "Count", 0, true, "Count: 5"},
        {MakeRef<TSLString>("abc"), "", 2, true, "2: 'abc'"},
        {MakeRef<TSLIdent>("name", false), "", 0, false, "/name"},
        {MakeRef<TSLIdent>("exec", true), "", 1, true, "1: exec"},
        {MakeRef<TSLBoolean>(true), "", 0, false, "true"},
        // a real keeps its point, unlike the integer 1; a string its escapes
        {MakeRef<TSLDouble>(1.0), "", 0, true, "0: 1.0"},
        {MakeRef<TSLDouble>(3.5), "d", 0, true, "d: 3.5"},
        {MakeRef<TSLLongint>(1), "", 0, true, "0: 1"},
        {MakeRef<TSLString>("it's\nhere"), "", 0, false, "'it@'s@lhere'"},
        {nullptr, "x", 0, true, "x: -- nil --"},
        {MakeRef<TSLString>(long300), "", 0, false, "'" + long300.substr(0, 251) + "..."},
    };
    for (const auto& c : cases) EXPECT_EQ(StringDescription(c.Obj.Get(), c.Name, c.Index, c.InCollection), c.Text);
    // The limit counts the whole description: one opening quote, 251 characters and three dots
    // make 255, and the closing quote is lost to the cut.
    EXPECT_EQ(StringDescription(MakeRef<TSLString>(long300).Get(), "", 0, false).size(), 255u);
}

TEST_F(OutlineTest, NestedCollectionsBecomeNestedNodes) {
    TRef<TSLArray> arr = MakeRef<TSLArray>();
    TRef<TSLDictionary> inner = MakeRef<TSLDictionary>();
    inner->AddObject("a", MakeRef<TSLLongint>(1).Get());
    inner->AddObject("b", MakeRef<TSLString>("two").Get());
    arr->AddObject(MakeRef<TSLLongint>(7).Get());
    arr->AddObject(inner.Get());
    arr->AddObject(MakeRef<TSLString>("last").Get());
    TTextTree tree;
    // A line left from an earlier outline must be gone afterwards, which shows that
    // OutlineCollection clears the tree before it fills it.
    tree.Lines.push_back("stale");
    OutlineCollection(arr.Get(), tree);
    EXPECT_EQ(tree.Lines, (std::vector<std::string>{"0: 7", "1: [D /a 1 /b 'two' ]", "  a: 1", "  b: 'two'", "2: 'last'"}));
    inner->Clear();
}

// A dictionary the language cannot write (it holds a procedure, as a
// script's global dictionary holds "log") is named with its size, and its
// entries follow under it as those of any other.
TEST_F(OutlineTest, DictionariesThatCannotBeWrittenShowTheirNameSizeAndEntries) {
    TRef<TSLArray> stack = MakeRef<TSLArray>();
    TRef<TSLDictionary> global = MakeRef<TSLDictionary>();
    global->SetIdent("Global");
    global->AddObject("log", MakeRef<TSLScriptLogProcedure>().Get());
    global->AddObject("n", MakeRef<TSLLongint>(5).Get());
    TRef<TSLDictionary> one = MakeRef<TSLDictionary>();
    one->AddObject("p", MakeRef<TSLScriptLogProcedure>().Get());
    TRef<TSLArray> list = MakeRef<TSLArray>();
    list->AddObject(MakeRef<TSLScriptLogProcedure>().Get());
    stack->AddObject(global.Get());
    stack->AddObject(one.Get());
    stack->AddObject(list.Get());
    TTextTree tree;
    OutlineCollection(stack.Get(), tree);
    EXPECT_EQ(tree.Lines, (std::vector<std::string>{"0: Dictionary Global (2 entries)", "  log: --ScriptLogProcedure--", "  n: 5", "1: Dictionary (1 entry)", "  p: --ScriptLogProcedure--", "2: Array (1 element)", "  0: --ScriptLogProcedure--"}));
}

class TaskRowsTest : public PortScriptTest {};

TEST_F(TaskRowsTest, OnlyRunningTasksInTheManagersOrder) {
    // Known to the manager but not started, so it must not get a row.
    TScriptTask idle(nullptr, &Tasks);
    bool open = false;
    // The script waits at "gate" while this returns false, which holds the task in a known state
    // while the rows are read. The local is captured by reference, so setting it below lets the
    // task go on.
    GateOpen = [&] { return open; };
    auto running = StartTask("gate");
    ASSERT_TRUE(Pump.RunUntil([&] { return running->GetContext()->GetState() == isWaiting; }, vo::test::HangLimit));
    const auto rows = ScriptTaskRows(Tasks);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].TaskID, running->GetTaskID());
    EXPECT_EQ(rows[0].State, "Waiting");
    open = true;
    ASSERT_TRUE(Pump.RunUntil([&] { return !running->GetRunning(); }, vo::test::HangLimit));
    // The finished task still exists here, held by running; its row is gone because it no longer
    // runs, not because it was destroyed.
    EXPECT_TRUE(ScriptTaskRows(Tasks).empty());
}

} // namespace
} // namespace vo::test
