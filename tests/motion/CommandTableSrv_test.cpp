// The command table's PC copy against the sample catalogue: the drive image
// of an entry, the transfer dictionary both ways (custom commands and
// commands whose parameters do not start at byte 2), editing with links
// kept inside a pasted block, and the raw-data export.
#include "motion/CommandTableSrv.h"

#include "motion/CmdParInput.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Enc.h"
#include "storagelib/SL20Rec.h"
#include "tests/support/DataDir.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/ScriptedPrompt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vo::test {
namespace {

namespace fs = std::filesystem;

// Finds no name for whatever UPID it is asked for, so a catalogue loaded with it depends on the
// catalogue source alone.
TMotionCmdUPIDLookup NoLookup() {
    return [](std::int32_t) -> std::optional<MyAnsiString> { return std::nullopt; };
}

// The sample catalogue and one more command whose parameters start at
// byte 4 (as the version 8 headers have them).
struct Catalogue {
    // Runs once, from the static in Sample(). The checks here are EXPECT_ ones because the ASSERT_
    // macros return from the function, which does not compile in a constructor.
    Catalogue() {
        TScriptedPromptScope prompt;
        // The folder path is converted to its stored form first; the closing backslash is then
        // added by hand because the conversion is given the bare folder.
        const MyAnsiString dir = RealPathToStored(fs::path(DataDir()) / "MCData") + "\\";
        EXPECT_TRUE(Cat.InitCmdList(dir, {}, NoLookup()));
    }
    TMotionCmdCatalogue Cat;
};

// Loads the catalogue on the first call and hands the same object to later callers. The tables
// receive its address, and the static keeps that address valid until the program ends. It is const
// because a change made by one test would show up in the others.
const Catalogue& Sample() {
    static Catalogue c;
    return c;
}

// Looks up a command that a test relies on. Getting the custom command instead would turn the
// entry into a custom one with a different parameter list, so that result is reported here rather
// than later as a puzzling mismatch.
const TMotionCmd* Find(const TCommandTable& T, int Master, int Sub) {
    const TMotionCmd* c = T.GetCTMotionCmdWithID(Master, Sub);
    EXPECT_NE(c, T.CustomMotionCmd());
    return c;
}

// Pairs the command's parameters, in order, with the numbers given. Numbers that run out become 0
// and surplus ones are ignored: for the four parameters of command 1/1, {100000, 2500} gives
// 100000, 2500, 0, 0. The values are built from the addresses of the command's parameters, so Cmd
// should outlive the list.
TMotionCmdParValueList Values(const TMotionCmd* Cmd, std::initializer_list<std::int64_t> V) {
    TMotionCmdParValueList l;
    auto it = V.begin();
    // The iterator moves on only while numbers are left; advancing it past the end of the
    // initializer list would be undefined behaviour.
    for (int i = 0; i < Cmd->ParCount(); ++i) l.emplace_back(&Cmd->Par(i), it != V.end() ? *it++ : 0);
    return l;
}

// Slot 5 "Jog A" = Increment Position with 100000, 10000, 100000, 100000,
// slot 7 a custom 7Fh/3 with raw bytes.
void FillJogAndCustom(TCommandTable& T) {
    const TMotionCmd* inc = Find(T, 1, 1);
    T.SetTableEntryData(5, "Jog A", inc, Values(inc, {100000, 10000, 100000, 100000}), -1);
    const TMotionCmd* custom = T.CustomMotionCmd();
    // A failing ASSERT_ leaves this helper only; the calling test goes on with slot 5 filled and
    // slot 7 empty.
    ASSERT_NE(custom, nullptr);
    // The words are chosen so that their little-endian bytes count upwards: 04030201h is stored as
    // 01 02 03 04. The last word has its top bit set and is widened from unsigned, so it stays a
    // positive 64-bit number instead of being sign-extended.
    TMotionCmdParValueList raw = Values(custom, {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D, 0x14131211, 0x18171615, 0x1C1B1A19, static_cast<std::int64_t>(0xA0B0C0D0u)});
    // Next entry 5 gives this slot a real link, in contrast to slot 5, whose -1 means that no
    // entry follows.
    T.SetCustomCmdTableEntryData(7, "Raw", 0x7F, 3, raw, 5);
}

// Builds the string byte by byte so that zeros survive; a std::string made from a plain character
// literal would end at the first zero byte.
std::string ByteString(std::initializer_list<int> B) {
    std::string s;
    for (int b : B) s += static_cast<char>(b);
    return s;
}

TEST(CommandTable, SlotCountIsBoundedTo255) {
    CapturedTrace trace;
    EXPECT_EQ(TCommandTable().GetMaxNumOfEntries(), 255);
    EXPECT_EQ(TCommandTable(100).GetMaxNumOfEntries(), 100);
    // Checked before the oversized table is built, so the message expected further down can only
    // come from the request for 300 entries.
    EXPECT_TRUE(trace.Lines().empty());
    EXPECT_EQ(TCommandTable(300).GetMaxNumOfEntries(), 255);
    EXPECT_TRUE(trace.Contains("the module gives 300 entries; only 255 are used"));
}

TEST(CommandTable, DriveImageOfAnEntry) {
    TCommandTable t(100);
    t.SetCatalogue(&Sample().Cat);
    FillJogAndCustom(t);
    // The image is little-endian. Bytes 0..1 hold the version A701h, 2..3 the next entry (FFFFh
    // for -1), and 4..5 the command header, with the master ID in the high byte and the sub ID in
    // bits 4..7: 1/1 gives 0110h, stored as 10 01. The parameters follow from byte 6: 100000 is
    // 000186A0h, stored as A0 86 01 00.
    std::string want = ByteString({0x01, 0xA7, 0xFF, 0xFF, 0x10, 0x01, 0xA0, 0x86, 0x01, 0x00, 0x10, 0x27, 0x00, 0x00,
                                   0xA0, 0x86, 0x01, 0x00, 0xA0, 0x86, 0x01, 0x00});
    // The parameter area is 32 bytes long and its unused part is filled with blanks, not zeros;
    // four 32-bit values leave 16 of them. Then come 16 name bytes padded with zeros and 10 bytes
    // of FFh, which makes 6 + 32 + 16 + 10 = 64 bytes.
    want += std::string(16, '\x20') + "Jog A" + std::string(11, '\0') + std::string(10, '\xFF');
    EXPECT_EQ(t.GetCommandTableEntry(5).DriveImage(), want);
    const std::string custom = t.GetCommandTableEntry(7).DriveImage();
    // Link 5 is stored as 05 00, and the IDs 7Fh/3 give the header 7F30h, stored as 30 7F. The
    // first two raw bytes follow directly.
    EXPECT_EQ(custom.substr(0, 8), ByteString({0x01, 0xA7, 0x05, 0x00, 0x30, 0x7F, 0x01, 0x02}));
    // The eighth raw word starts at 6 + 7 * 4 = 34 and so fills the last four bytes of the
    // parameter area.
    EXPECT_EQ(custom.substr(34, 4), ByteString({0xD0, 0xC0, 0xB0, 0xA0}));
}

// Saves one entry of each kind (catalogue command, entry reference, custom, empty), inspects the
// stored records, then loads them into a second table and compares the two slot by slot.
TEST(CommandTable, DictionaryRoundTripKeepsEveryKindOfEntry) {
    TCommandTable t(100);
    t.SetCatalogue(&Sample().Cat);
    FillJogAndCustom(t);
    const TMotionCmd* entry = Find(t, 3, 0);
    t.SetTableEntryData(1, "Run 5", entry, Values(entry, {5}), 2);

    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    t.SaveTableToDict(*d);
    auto* arr = dynamic_cast<TSLArray*>(d->GetObjWithName("CommandTableArray"));
    ASSERT_NE(arr, nullptr);
    // Empty slots are saved too, because the position in the array is what tells the slot: index k
    // belongs to slot k + 1.
    ASSERT_EQ(arr->GetCount(), 100);
    auto* empty = dynamic_cast<TSLRecord*>(arr->GetObjAtIndex(1));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->GetTypeName(), "CommandTableEntry");
    EXPECT_FALSE(empty->GetBoolWithName("EntryDefined"));
    // 42753 is A701h, the version word that also opens the drive image. An empty slot carries it
    // as well, while its IDs are -1 and its parameter array is null.
    EXPECT_EQ(empty->GetIntWithName("EntryVersionID"), 42753);
    EXPECT_EQ(empty->GetIntWithName("MotionCmdMasterID"), -1);
    EXPECT_EQ(empty->GetObjWithName("MotionCmdParArray"), nullptr);
    auto* jog = dynamic_cast<TSLRecord*>(arr->GetObjAtIndex(4));
    ASSERT_NE(jog, nullptr);
    // The records share one definition object, not just equal ones; this is what lets the text
    // form write the definition once and refer back to it.
    EXPECT_EQ(jog->GetRecDef(), dynamic_cast<TSLRecord*>(arr->GetObjAtIndex(1))->GetRecDef());
    EXPECT_EQ(jog->GetNameAtIndex(5), "MotionCmdParArray");
    auto* words = dynamic_cast<TSLArray*>(jog->GetObjWithName("MotionCmdParArray"));
    ASSERT_NE(words, nullptr);
    std::vector<std::int64_t> got;
    for (int k = 0; k < words->GetCount(); ++k)
        got.push_back(dynamic_cast<TSLNumber*>(words->GetObjAtIndex(k))->GetLongintValue());
    // The parameter area is saved as 16-bit words, low word first: 100000 = 1 * 65536 + 34464
    // becomes 34464, 1, and 10000 becomes 10000, 0.
    std::vector<std::int64_t> want{34464, 1, 10000, 0, 34464, 1, 34464, 1};
    // The 16 unused bytes are saved as well: two blanks make 2020h, which is 8224, eight times
    // over.
    want.insert(want.end(), 8, 8224);
    EXPECT_EQ(got, want);

    TCommandTable back(100);
    back.SetCatalogue(&Sample().Cat);
    back.LoadTableFromDict(*d);
    for (int slot = 1; slot <= 100; ++slot) {
        SCOPED_TRACE(slot);
        // Comparing images covers version, link, header, parameters and name in one step. The
        // existence flag is compared separately on the next line.
        EXPECT_EQ(back.GetCommandTableEntry(slot).DriveImage(), t.GetCommandTableEntry(slot).DriveImage());
        EXPECT_EQ(back.GetCommandTableEntry(slot).FCmdExistingOnPC, t.GetCommandTableEntry(slot).FCmdExistingOnPC);
    }
    // Equal images do not show whether the entry came back as a custom one or what its fields
    // hold, so these are checked directly.
    const TCommandTableEntry& c = back.GetCommandTableEntry(7);
    EXPECT_TRUE(c.IsCustom());
    EXPECT_EQ(c.MasterID(), 0x7F);
    EXPECT_EQ(c.SubID(), 3);
    EXPECT_EQ(c.FNextSeqCmdID, 5);
    EXPECT_EQ(back.GetCommandTableEntry(1).FMotionCmdParValueList.at(0).FActInt64Value, 5);
}

// Spoils one saved record and expects the load to report it, clear its slot and still take the
// entries after it.
TEST(CommandTable, RefusedRecordsLeaveTheirSlotEmpty) {
    TCommandTable t(10);
    t.SetCatalogue(&Sample().Cat);
    FillJogAndCustom(t);
    const TMotionCmd* stop = Find(t, 4, 0);
    t.SetTableEntryData(3, "Stop", stop, {}, -1);
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    t.SaveTableToDict(*d);
    auto* arr = dynamic_cast<TSLArray*>(d->GetObjWithName("CommandTableArray"));
    // Index 2 is slot 3. A700h differs from the accepted version A701h in its low byte only, so
    // the version has to match exactly.
    dynamic_cast<TSLRecord*>(arr->GetObjAtIndex(2))->SetIntWithName("EntryVersionID", 0xA700);

    TScriptedPromptScope prompt;
    TCommandTable back(10);
    back.SetCatalogue(&Sample().Cat);
    back.InitTableEntry(3); // replaced by the load, refused or not
    back.LoadTableFromDict(*d);
    // The whole list is compared: one refused record gives one message, and the two good records
    // load without any.
    EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"Entry with ID 3 could not be imported! Unknown Entry Version ID!"}));
    EXPECT_FALSE(back.GetCommandTableEntry(3).FCmdExistingOnPC);
    EXPECT_TRUE(back.GetCommandTableEntry(5).FCmdExistingOnPC);
    EXPECT_TRUE(back.GetCommandTableEntry(7).FCmdExistingOnPC);

    // Without a catalogue there is no command at all for any ID.
    TCommandTable none(10);
    none.LoadTableFromDict(*d);
    // Slot 7 is the highest one in use, so its message comes last. Even the custom entry is
    // refused, since without a catalogue there is no custom command to attach it to.
    EXPECT_EQ(prompt.Texts().back(), "Entry with ID 7 could not be imported! Unknown Motion Command!");
    EXPECT_FALSE(none.GetCmdsExistingOnPC());
}

// The forms a "CommandTableArray" comes in: records of the program's type
// (the definition once, then referred back to), records another tool made
// with its own definition (other type name, other field order), and the
// dictionaries of configuration files written before entries were records.
TEST(CommandTable, EntriesLoadFromRecordsAndFromDictionaries) {
    // The parameter area as 16 words: 34464 and 1 make 100000, 10000 and 0 make 10000, and the
    // remaining values are 0.
    const char* jogWords = "[A 34464 1 10000 0 0 0 0 0 0 0 0 0 0 0 0 0 ]";
    const char* rawWords = "[A 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 ]";
    // Here #1 and #0 are true and false, and @0 is a null reference. @4 refers back to the record
    // definition, the fourth object opened in the text after the dictionary, the array and the
    // first record. Reordering or nesting the text differently changes that number.
    const std::string program =
        std::string("[D /CommandTableArray [A ") +
        "[R [D:CommandTableEntry /EntryDefined #0 /EntryVersionID -1 /Name '' /MotionCmdMasterID -1 "
        "/MotionCmdSubID -1 /MotionCmdParArray @0 /NextSeqCmdID -1 ] [A #1 42753 'Jog A' 1 1 " +
        jogWords + " 2 ] ] " +
        "[R @4 [A #1 42753 'Raw' 127 3 " + rawWords + " -1 ] ] " +
        "[R @4 [A #0 42753 '' -1 -1 @0 -1 ] ] " +
        "[R @4 [A #1 42753 'Run' 3 0 [A 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ] 1 ] ] ] ]";
    // The field order differs from the program's, so this text loads correctly only if fields are
    // found by name, not by position. The last entry also has a parameter array of a single word
    // instead of 16.
    const std::string other =
        std::string("[D /CommandTableArray [A ") +
        "[R [D:CTRow /Name '' /NextSeqCmdID -1 /MotionCmdParArray @0 /MotionCmdMasterID 0 /MotionCmdSubID 0 "
        "/EntryVersionID 0 /EntryDefined #0 ] [A 'Jog A' 2 " +
        jogWords + " 1 1 42753 #1 ] ] " +
        "[R @4 [A 'Raw' -1 " + rawWords + " 127 3 42753 #1 ] ] " +
        "[R @4 [A '' -1 @0 0 0 42753 #0 ] ] " +
        "[R @4 [A 'Run' 1 [A 1 ] 3 0 42753 #1 ] ] ] ]";
    // Each entry spells out its own keys. The empty one has only its flag and version, so the load
    // must not need the other keys for an undefined entry.
    const std::string earlier =
        std::string("[D /CommandTableArray [A ") +
        "[D /EntryDefined #1 /EntryVersionID 42753 /Name 'Jog A' /MotionCmdMasterID 1 /MotionCmdSubID 1 "
        "/MotionCmdParArray " +
        jogWords + " /NextSeqCmdID 2 ] " +
        "[D /EntryDefined #1 /EntryVersionID 42753 /Name 'Raw' /MotionCmdMasterID 127 /MotionCmdSubID 3 "
        "/MotionCmdParArray " +
        rawWords + " /NextSeqCmdID -1 ] " +
        "[D /EntryDefined #0 /EntryVersionID 42753 ] " +
        "[D /EntryDefined #1 /EntryVersionID 42753 /Name 'Run' /MotionCmdMasterID 3 /MotionCmdSubID 0 "
        "/MotionCmdParArray [A 1 ] /NextSeqCmdID 1 ] ] ]";
    // std::pair deduces const char* for the labels, whatever their length, so the three elements
    // have one type and can form a single initializer list.
    for (const auto& [form, text] : {std::pair{"program records", program}, std::pair{"another tool's records", other},
                                     std::pair{"earlier dictionaries", earlier}}) {
        SCOPED_TRACE(form);
        TRef<TSLObject> obj = SLDecodeString(text);
        auto* d = dynamic_cast<TSLDictionary*>(obj.Get());
        ASSERT_NE(d, nullptr);
        TScriptedPromptScope prompt;
        TCommandTable t(10);
        t.SetCatalogue(&Sample().Cat);
        t.InitTableEntry(3); // emptied by the load
        t.LoadTableFromDict(*d);
        // The undefined third entry must be dropped silently; being empty is not an error to
        // report.
        EXPECT_EQ(prompt.Count(), 0u);
        const TCommandTableEntry& jog = t.GetCommandTableEntry(1);
        ASSERT_TRUE(jog.FCmdExistingOnPC);
        EXPECT_EQ(jog.FCmdName, "Jog A");
        EXPECT_EQ(jog.FMotionCmd->Caption(), "Increment Position");
        // Sixteen words are stored, but the list has one value per parameter of the command. The
        // first is put together from two words: 34464 + 1 * 65536 = 100000.
        ASSERT_EQ(jog.FMotionCmdParValueList.size(), 4u);
        EXPECT_EQ(jog.FMotionCmdParValueList[0].FActInt64Value, 100000);
        EXPECT_EQ(jog.FMotionCmdParValueList[1].FActInt64Value, 10000);
        EXPECT_EQ(jog.FNextSeqCmdID, 2);
        const TCommandTableEntry& raw = t.GetCommandTableEntry(2);
        ASSERT_TRUE(raw.FCmdExistingOnPC);
        EXPECT_TRUE(raw.IsCustom());
        EXPECT_EQ(raw.MasterID(), 127);
        EXPECT_EQ(raw.SubID(), 3);
        // Words 1 and 2 become the bytes 01 00 02 00, starting at byte 6, where the parameter area
        // begins.
        EXPECT_EQ(raw.DriveImage().substr(6, 4), ByteString({1, 0, 2, 0}));
        EXPECT_FALSE(t.GetCommandTableEntry(3).FCmdExistingOnPC);
        const TCommandTableEntry& run = t.GetCommandTableEntry(4);
        ASSERT_TRUE(run.FCmdExistingOnPC);
        EXPECT_EQ(run.FCmdName, "Run");
        EXPECT_EQ(run.FMotionCmdParValueList.at(0).FActInt64Value, 1);
        EXPECT_EQ(run.FNextSeqCmdID, 1);
    }
}

// The table written into a file as text and read back: every slot as it
// was, the entry definition written once.
TEST(CommandTable, RoundTripThroughAFileKeepsEverySlot) {
    TCommandTable t(20);
    t.SetCatalogue(&Sample().Cat);
    FillJogAndCustom(t);
    const TMotionCmd* run = Find(t, 3, 0);
    // Slot 20 is the last of this table, so a loop that stops one slot early on saving or loading
    // is noticed.
    t.SetTableEntryData(20, "Last", run, Values(run, {5}), 1);
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    t.SaveTableToDict(*d);
    // The process ID keeps test processes that run at the same time from using the same file.
    const fs::path p = fs::temp_directory_path() / ("vo-ct-rt-" + std::to_string(::getpid()) + ".txt");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read back. Binary mode keeps line ends and other bytes unchanged.
    std::ofstream(p, std::ios::binary) << SLEncodeToString(d.Get());
    std::stringstream text;
    text << std::ifstream(p, std::ios::binary).rdbuf();
    fs::remove(p);
    const std::string s = text.str();
    // When the first and the last match are at the same position, the definition occurs once; the
    // later records have to refer back to it.
    EXPECT_EQ(s.find("[R [D:CommandTableEntry "), s.rfind("[R [D:CommandTableEntry ")) << s;
    TRef<TSLObject> back = SLDecodeString(s);
    TCommandTable loaded(20);
    loaded.SetCatalogue(&Sample().Cat);
    loaded.LoadTableFromDict(*dynamic_cast<TSLDictionary*>(back.Get()));
    for (int slot = 1; slot <= 20; ++slot) {
        SCOPED_TRACE(slot);
        const TCommandTableEntry& a = t.GetCommandTableEntry(slot);
        const TCommandTableEntry& b = loaded.GetCommandTableEntry(slot);
        EXPECT_EQ(b.FCmdExistingOnPC, a.FCmdExistingOnPC);
        EXPECT_EQ(b.DriveImage(), a.DriveImage());
        EXPECT_EQ(b.FCmdName, a.FCmdName);
    }
}

// A dictionary without "CommandTableArray" leaves the table as it is.
TEST(CommandTable, ADictionaryWithoutTheArrayChangesNothing) {
    TCommandTable t(10);
    t.SetCatalogue(&Sample().Cat);
    FillJogAndCustom(t);
    // Filling the table has set the flag, so it is cleared here to show whether the load sets it
    // again.
    t.SetModified(false);
    int brackets = 0;
    // The counter goes up on begin and down on end. Zero afterwards means that the calls were
    // balanced, which also holds when none were made.
    t.OnBeginUpdate = [&] { ++brackets; };
    t.OnEndUpdate = [&] { --brackets; };
    TRef<TSLObject> obj = SLDecodeString("[D /Other [A ] ]");
    ASSERT_NO_THROW(t.LoadTableFromDict(*dynamic_cast<TSLDictionary*>(obj.Get())));
    EXPECT_TRUE(t.GetCommandTableEntry(5).FCmdExistingOnPC);
    EXPECT_TRUE(t.GetCommandTableEntry(7).FCmdExistingOnPC);
    EXPECT_FALSE(t.Modified());
    EXPECT_EQ(brackets, 0);
}

// A command whose first parameter lies at byte 4 packs its values from the
// start of the image; reading them back must use that same base.
TEST(CommandTable, ValuesReadBackAtThePackingsBase) {
    // The command is built by hand and belongs to no catalogue. Its offsets are 4, 8 and 10, and
    // with byte 4 as the base the values lie at image bytes 0, 4 and 6.
    TMotionCmd cmd;
    cmd.SetMasterID(0x20);
    for (auto [off, type] : {std::pair{4, TParType::SInt32}, std::pair{8, TParType::Uint16}, std::pair{10, TParType::SInt16}}) {
        auto p = std::make_unique<TMotionCmdPar>();
        p->FByteOffset = off;
        p->FParType = type;
        cmd.AddPar(std::move(p));
    }
    // Each value shows a wrong type or offset: BEEFh turns negative if read as signed, -2 becomes
    // 65534 if read as unsigned, and -123456 needs all four bytes.
    TMotionCmdParValueList v = Values(&cmd, {-123456, 0xBEEF, -2});
    const MyAnsiString img = TControlPanelManager::CreateMotionCmdParRawDataStr(v, 32);
    // The target list starts with zeros, so a value that is not read back cannot match by chance.
    TMotionCmdParValueList back = Values(&cmd, {});
    ReadParValuesFromImage(back, img);
    for (std::size_t i = 0; i < v.size(); ++i) EXPECT_EQ(back[i].FActInt64Value, v[i].FActInt64Value) << i;
}

// A table of 100 slots with entries in 5, 6 and 8. The gap at 7 shows whether a block keeps its
// shape; the link 5 to 6 stays inside the block and the link 8 to 20 leaves it. GoogleTest builds
// a new fixture, and so a new table, for each test.
class CommandTableEditing : public ::testing::Test {
protected:
    void SetUp() override {
        T.SetCatalogue(&Sample().Cat);
        for (int s : {5, 6, 8}) {
            T.InitTableEntry(s);
            T.GetCommandTableEntry(s).FCmdName = "E" + std::to_string(s);
        }
        T.GetCommandTableEntry(5).FNextSeqCmdID = 6;
        T.GetCommandTableEntry(8).FNextSeqCmdID = 20;
        // The preparation above counts as editing; clearing the flag lets a test see its own
        // changes alone.
        T.SetModified(false);
    }
    // Runs the full selection sequence: begin, add the slots, then finish for cut or copy. The way
    // it is finished decides whether a later paste removes the source entries.
    void Select(std::initializer_list<int> Slots, bool Cut) {
        T.BeginMultiSelection();
        for (int s : Slots) T.AddToMultiSelection(s);
        Cut ? T.EndMultiSelectionForCut() : T.EndMultiSelectionForCopy();
    }
    // Walks the slots from 1 upwards, so the result is sorted and can be compared directly with a
    // list.
    std::vector<int> Existing() const {
        std::vector<int> out;
        for (int s = 1; s <= T.GetMaxNumOfEntries(); ++s)
            if (T.GetCommandTableEntry(s).FCmdExistingOnPC) out.push_back(s);
        return out;
    }
    TCommandTable T{100};
};

TEST_F(CommandTableEditing, CopyPasteMovesLinksInsideTheBlock) {
    Select({5, 6, 8}, false);
    EXPECT_EQ(T.MultiSelectionNoOfEntries(), 3);
    T.PasteMultiSelection(10);
    // The paste moves everything by 10 - 5 = 5 slots, so 5, 6 and 8 go to 10, 11 and 13, and the
    // gap at 7 reappears at 12.
    EXPECT_EQ(Existing(), (std::vector<int>{5, 6, 8, 10, 11, 13}));
    EXPECT_EQ(T.GetCommandTableEntry(10).FCmdName, "E5");
    // Slot 6 was copied too, so the link to it moves along: 6 + 5 = 11. Slot 20 is outside the
    // block, so that link keeps its number. The source entry still points to 6.
    EXPECT_EQ(T.GetCommandTableEntry(10).FNextSeqCmdID, 11);
    EXPECT_EQ(T.GetCommandTableEntry(13).FNextSeqCmdID, 20);
    EXPECT_EQ(T.GetCommandTableEntry(5).FNextSeqCmdID, 6);
    EXPECT_TRUE(T.Modified());
    // A completed paste uses up the selection; another paste needs a new one.
    EXPECT_FALSE(T.MultiSelectionValid());
}

TEST_F(CommandTableEditing, PasteOntoItsOwnStartDoesNothing) {
    // A cut is the harder case here: removing the source after pasting onto the same slots would
    // erase the entries.
    Select({5, 6, 8}, true);
    T.PasteMultiSelection(5);
    EXPECT_EQ(Existing(), (std::vector<int>{5, 6, 8}));
    EXPECT_FALSE(T.Modified());
    // Nothing was pasted, so the selection can still be used for another target.
    EXPECT_TRUE(T.MultiSelectionValid());
}

TEST_F(CommandTableEditing, OverlappingCutLeavesOnlyTheMovedBlock) {
    // Both targets overlap the source. For target 6, E5 lands on the slot E6 comes from, so
    // copying upwards in place would lose E6; for target 4, E6 lands on the slot of E5, so copying
    // downwards would lose E5. Both directions are therefore tried.
    for (auto [target, want] : {std::pair{6, std::vector<int>{6, 7, 9}}, std::pair{4, std::vector<int>{4, 5, 7}}}) {
        // Both rounds use the same table, so the entries are set up again and whatever the
        // previous round left in other slots is deleted.
        SetUp();
        for (int s = 1; s <= 100; ++s)
            if (s != 5 && s != 6 && s != 8) T.DeleteTableEntry(s);
        Select({5, 6, 8}, true);
        T.PasteMultiSelection(target);
        EXPECT_EQ(Existing(), want) << target;
        EXPECT_EQ(T.GetCommandTableEntry(want[0]).FCmdName, "E5");
        // The link inside the block has to follow the move in both directions: from 6 to 7 for
        // target 6 and to 5 for target 4.
        EXPECT_EQ(T.GetCommandTableEntry(want[0]).FNextSeqCmdID, want[1]);
        EXPECT_EQ(T.GetCommandTableEntry(want[2]).FCmdName, "E8");
    }
}

TEST_F(CommandTableEditing, PasteBeyondTheTableChangesNothing) {
    for (int s : {98, 99, 100}) T.InitTableEntry(s);
    T.SetModified(false);
    Select({98, 99, 100}, false);
    TScriptedPromptScope prompt;
    // Three entries from 99 on would need slot 101. The first two would fit, but the paste is
    // refused as a whole and not done in part.
    T.PasteMultiSelection(99);
    EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"The information cannot be pasted! (table size limit)"}));
    EXPECT_EQ(Existing(), (std::vector<int>{5, 6, 8, 98, 99, 100}));
    // A refused paste keeps the selection, so it can be tried again at a target that fits.
    EXPECT_TRUE(T.MultiSelectionValid());
    EXPECT_FALSE(T.Modified());
}

TEST_F(CommandTableEditing, DeletionOfASelectionAndOfTheWholeTable) {
    T.BeginMultiSelection();
    T.AddToMultiSelection(5);
    // Slot 9 is empty; an empty slot inside the selection must not disturb the deletion.
    T.AddToMultiSelection(9);
    T.EndMultiSelectionForDeletion();
    EXPECT_EQ(Existing(), (std::vector<int>{6, 8}));
    // Deleting also resets the link; the old next entry 6 must not remain in the emptied slot.
    EXPECT_EQ(T.GetCommandTableEntry(5).FNextSeqCmdID, -1);
    EXPECT_TRUE(T.Modified());
    T.DeleteAll();
    EXPECT_FALSE(T.GetCmdsExistingOnPC());
}

TEST(CommandTable, EditsSetModifiedOnlyForRealChanges) {
    TCommandTable t(10);
    t.SetCatalogue(&Sample().Cat);
    int brackets = 0;
    t.OnBeginUpdate = [&] { ++brackets; };
    t.OnEndUpdate = [&] { --brackets; };
    const TMotionCmd* inc = Find(t, 1, 1);
    t.SetTableEntryData(2, "A", inc, Values(inc, {1, 2, 3, 4}), -1);
    EXPECT_TRUE(t.Modified());
    t.SetModified(false);
    // The same name, command, values and link as before: the call must compare them with the
    // stored entry and leave the flag alone.
    t.SetTableEntryData(2, "A", inc, Values(inc, {1, 2, 3, 4}), -1);
    EXPECT_FALSE(t.Modified());
    // Only the last value differs, so the comparison has to reach the end of the list.
    t.SetTableEntryData(2, "A", inc, Values(inc, {1, 2, 3, 5}), -1);
    EXPECT_TRUE(t.Modified());
    // The custom path with known IDs turns the raw bytes into the command's values.
    const TMotionCmd* custom = t.CustomMotionCmd();
    // The values come in the custom command's layout, as 32-bit words. As 1/1 is in the catalogue,
    // the entry takes that command and the words are read again as its four parameters.
    t.SetCustomCmdTableEntryData(3, "B", 1, 1, Values(custom, {100000, 10000, 7, 8}), -1);
    const TCommandTableEntry& e = t.GetCommandTableEntry(3);
    EXPECT_EQ(e.FMotionCmd, inc);
    EXPECT_FALSE(e.IsCustom());
    ASSERT_EQ(e.FMotionCmdParValueList.size(), 4u);
    EXPECT_EQ(e.FMotionCmdParValueList[0].FActInt64Value, 100000);
    EXPECT_EQ(e.FMotionCmdParValueList[3].FActInt64Value, 8);
    // The updates that changed something and the one that did not must all have closed what they
    // opened.
    EXPECT_EQ(brackets, 0);
}

TEST(CommandTable, RawDataExport) {
    TCommandTable t(10);
    t.SetCatalogue(&Sample().Cat);
    FillJogAndCustom(t);
    const TMotionCmd* stop = Find(t, 4, 0);
    // The name has 20 characters but the image holds 16, so the export shows both the full and the
    // shortened form.
    t.SetTableEntryData(2, "ABCDEFGHIJKLMNOPQRST", stop, {}, -1);
    std::ostringstream out;
    t.WriteRawData(out);
    const std::string s = out.str();
    // The 64-byte image is written as sixteen 32-bit words, each read as little-endian. In
    // 86A00110h the low word is the header and the high word is the lower half of 100000, whose
    // upper half opens the next word, 27100001h. In 6F4A2020h the last two filler blanks are
    // followed by "J" (4Ah) and "o" (6Fh).
    const std::string jog = "\r\n@StartObject,CommandTableEntry\r\n@EntryName,Jog A\r\n@EntryID,5\r\n@StartData\r\n"
                            "@Value, @Description\r\n"
                            "FFFFA701h, LowWord = Entry Version ID (fix A701h)/ HighWord = Sequenced Entry ID(None)\r\n"
                            "86A00110h, LowWord: Motion Cmd Header(011xh=Increment Position)/ HighWord: Motion Cmd "
                            "Par Byte 0..1\r\n"
                            "27100001h, Motion Cmd Par Byte 2..5\r\n"
                            "86A00000h, Motion Cmd Par Byte 6..9\r\n"
                            "86A00001h, Motion Cmd Par Byte 10..13\r\n"
                            "20200001h, Motion Cmd Par Byte 14..17\r\n"
                            "20202020h, Motion Cmd Par Byte 18..21\r\n"
                            "20202020h, Motion Cmd Par Byte 22..25\r\n"
                            "20202020h, Motion Cmd Par Byte 26..29\r\n"
                            "6F4A2020h, LowWord: Motion Cmd Par Byte 30..31/ HighWord: Entry Name AnsiCharacter 0..1\r\n"
                            "00412067h, Entry Name AnsiCharacter 2..5\r\n"
                            "00000000h, Entry Name AnsiCharacter 6..9\r\n"
                            "00000000h, Entry Name AnsiCharacter 10..13\r\n"
                            "FFFF0000h, LowWord: Entry Name AnsiCharacter 14..15/ HighWord: Reserved for future use\r\n"
                            "FFFFFFFFh, Reserved for future use\r\n"
                            "FFFFFFFFh, Reserved for future use\r\n"
                            "@EndData\r\n@EndObject\r\n";
    EXPECT_NE(s.find(jog), std::string::npos) << s;
    // With a real next entry the high word holds its number, 0005h, and the text has no "(None)".
    EXPECT_NE(s.find("0005A701h, LowWord = Entry Version ID (fix A701h)/ HighWord = Sequenced Entry ID\r\n"),
              std::string::npos);
    EXPECT_NE(s.find("(7F3xh= Unknown Command)"), std::string::npos);
    // The name line carries all 20 characters, while the image ends with the 15th and 16th, "O"
    // (4Fh) and "P" (50h), with no closing zero.
    EXPECT_NE(s.find("@EntryName,ABCDEFGHIJKLMNOPQRST\r\n"), std::string::npos);
    EXPECT_NE(s.find("FFFF504Fh, LowWord: Entry Name AnsiCharacter 14..15"), std::string::npos);
    // Slot order: 2, 5, 7.
    EXPECT_LT(s.find("@EntryID,2"), s.find("@EntryID,5"));
    EXPECT_LT(s.find("@EntryID,5"), s.find("@EntryID,7"));
}

TEST(CommandTable, RawDataExportKeepsANameWithLineBreaksOnItsLine) {
    // A name taken from a configuration may hold line breaks: each block
    // keeps its 24 lines so the file can be read line by line.
    TCommandTable t(10);
    t.SetCatalogue(&Sample().Cat);
    // CR and LF are replaced one by one: the pair in the middle becomes two blanks and the LF at
    // the end becomes one.
    t.SetTableEntryData(3, "Two\r\nLines\n", Find(t, 4, 0), {}, -1);
    std::ostringstream out;
    t.WriteRawData(out);
    const std::string s = out.str();
    // One empty line, five lines up to the column titles, sixteen values and two closing lines
    // make 24. A line break left in the name would raise the count.
    EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 24) << s;
    EXPECT_NE(s.find("@EntryName,Two  Lines \r\n@EntryID,3\r\n"), std::string::npos) << s;
}

TEST(CommandTable, RawDataFileIsAppendedOrTheErrorRaised) {
    TCommandTable t(10);
    t.SetCatalogue(&Sample().Cat);
    FillJogAndCustom(t);
    const fs::path p = fs::temp_directory_path() / ("vo-ct-" + std::to_string(::getpid()) + ".txt");
    // The stream is a temporary, so the file is closed again before the export opens it.
    std::ofstream(p, std::ios::binary) << "HEADER\r\n";
    t.WriteRawDataToFile(RealPathToStored(p));
    std::ifstream in(p, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // rfind with position 0 can match at the very start only, so this tests a prefix: the old
    // content has to come first, followed by the first exported block.
    EXPECT_EQ(text.str().rfind("HEADER\r\n\r\n@StartObject,CommandTableEntry\r\n@EntryName,Jog A", 0), 0u);
    fs::remove(p);
    // The file p has been removed, so the folder in this path does not exist and the file cannot
    // be opened.
    EXPECT_THROW(t.WriteRawDataToFile(RealPathToStored(p / "missing" / "x.txt")), std::exception);
}

TEST(CommandTable, ParameterDescriptionsCheckWhatTheValueNames) {
    TCommandTable t(100);
    t.SetCatalogue(&Sample().Cat);
    // Stands in for the device's parameters. As the cases below show, false in the second field
    // leads to the write permission warning, and true in the third makes the value read as True or
    // False.
    t.FindUPIDTarget = [](std::int32_t Upid, std::uint8_t) -> std::optional<TCTUPIDTarget> {
        if (Upid == 0x1234) return TCTUPIDTarget{"Speed", true, false};
        if (Upid == 0x0042) return TCTUPIDTarget{"Locked", false, false};
        if (Upid == 0x0077) return TCTUPIDTarget{"Enable", true, true};
        return std::nullopt;
    };
    const TMotionCmd* inc = t.GetCTMotionCmdWithID(1, 1);
    // Slot 5 is filled so that a reference to it can show a name; slot 6 stays empty for the
    // reference to an entry that does not exist.
    t.SetTableEntryData(5, "Jog A", inc, Values(inc, {1, 2, 3, 4}), -1);
    const TMotionCmd* write = Sample().Cat.GetMotionCmdWithID(2, 0);
    const TMotionCmd* run = Sample().Cat.GetMotionCmdWithID(3, 0);
    ASSERT_TRUE(write && run);
    // V0 and V1 are the entry's values, and Par is the index of the parameter whose text is
    // requested. For the true/false target only bit 0 counts, so 2 shows as 0 (False). References
    // to entries 0 and 101 lie outside the table's 1..100.
    struct TCase {
        const TMotionCmd* Cmd;
        std::int64_t V0, V1;
        int Par;
        bool Short;
        const char* Text;
        bool Warn;
    } cases[] = {
        {write, 0x1234, 0, 0, false, "UPID: 1234h (Speed)", false},
        {write, 0x0042, 0, 0, false, "UPID: 0042h No Write Permission!", true},
        {write, 0x0999, 0, 0, false, "UPID: 0999h Unknown!", true},
        {write, 0x0077, 1, 1, false, "Value:  1 (True)", false},
        {write, 0x0077, 2, 1, true, "Val:  0 (False)", false},
        {write, 0x1234, 17, 1, false, "Value: 17", false},
        {run, 5, 0, 0, false, "Entry ID: 5 (Jog A)", false},
        {run, 6, 0, 0, true, "Entry: 6 Not Existing!", true},
        {run, 0, 0, 0, false, "Entry ID: 0 Invalid Value!", true},
        {run, 101, 0, 0, false, "Entry ID: 101 Invalid Value!", true},
    };
    for (const TCase& c : cases) {
        t.SetTableEntryData(9, "X", c.Cmd, Values(c.Cmd, {c.V0, c.V1}), -1);
        // Starts cleared for every case, so a warning must have been set by this very call.
        bool warn = false;
        EXPECT_EQ(t.GetCommandTableEntry(9).GetCmdParDesc(c.Par, c.Short, warn, 3), c.Text);
        EXPECT_EQ(warn, c.Warn) << c.Text;
    }
}

// Unit UUID 5: 0.1 um in mm (metric) and m (SI).
TDeviceUnit PositionUnit() {
    TRef<TSLObject> rec = SLDecodeString(
        "[R [D:Unit /UUID 0 /UnitName '' /ImperialCaption '' /ImperialOffset 0.0 /ImperialScale 1.0 "
        "/MetricCaption '' /MetricOffset 0.0 /MetricScale 1.0 /SICaption '' /SIOffset 0.0 /SIScale 1.0 ] "
        "[A 5 'Position' 'in' 0.0 0.000003937 'mm' 0.0 0.0001 'm' 0.0 0.0000001 ] ]");
    return TDeviceUnit(*dynamic_cast<TSLRecord*>(rec.Get()));
}

// Scaled values are shown through the unit of their UUID in the program's
// unit system, with its caption; a UUID without a unit shows the number.
TEST(CommandTable, ScaledParametersShowTheirUnit) {
    const TDeviceUnit pos = PositionUnit();
    TCommandTable t(100);
    t.SetCatalogue(&Sample().Cat);
    const TMotionCmd* inc = t.GetCTMotionCmdWithID(1, 1);
    // The expected texts rest on these properties of the sample command; if the catalogue changes,
    // the test stops here with a clear reason.
    ASSERT_TRUE(inc);
    ASSERT_EQ(inc->Par(0).FUUID, 5);
    ASSERT_EQ(inc->Par(0).FDefaultDispMode, TDispMode::SCALED);
    t.SetTableEntryData(5, "Jog A", inc, Values(inc, {100000, 2500}), -1);
    const TCommandTableEntry& e = t.GetCommandTableEntry(5);
    bool warn = false;
    EXPECT_EQ(e.GetCmdParDesc(0, true, warn, 3), "Pos: 100000"); // no unit lookup: the number
    // The lambda holds pos by reference and returns its address, so pos has to outlive the table's
    // use of it. A null result means that there is no such unit.
    t.FindUnit = [&pos](std::int32_t UUID) { return UUID == 5 ? &pos : nullptr; };
    // The unit system is shared by the whole program. It is saved here and restored at the end so
    // that other tests are not affected.
    const TUnitSystem was = UnitManager().GetUnitSystem();
    UnitManager().SetUnitSystem(usMetric);
    // 100000 * 0.0001 = 10 mm; in SI units the same number gives 100000 * 0.0000001 = 0.01 m.
    EXPECT_EQ(e.GetCmdParDesc(0, true, warn, 3), "Pos: 10 mm");
    EXPECT_EQ(e.GetCmdParDesc(0, false, warn, 3), "Position Increment: 10 mm");
    EXPECT_EQ(e.GetCmdParDesc(1, true, warn, 3), "Vel: 2500"); // its unit is not known
    UnitManager().SetUnitSystem(usSI);
    EXPECT_EQ(e.GetCmdParDesc(0, true, warn, 3), "Pos: 0.01 m");
    UnitManager().SetUnitSystem(was);
    EXPECT_FALSE(warn);
}

// A value scaled by a UPID is shown by what the UPID names: an integer in
// its display mode (SCALED through its unit), a choice with the caption of
// the matching one, two blanks after the colon; anything else raw.
TEST(CommandTable, UPIDScaledValuesShowWhatTheUPIDNames) {
    const TDeviceUnit pos = PositionUnit();
    TCommandTable t(100);
    t.SetCatalogue(&Sample().Cat);
    t.FindUnit = [&pos](std::int32_t UUID) { return UUID == 5 ? &pos : nullptr; };
    using K = TCTUPIDTarget::TKind;
    // Builds a target from the properties that vary. The unit is UUID 5 throughout, but it matters
    // only for the display mode SCALED.
    auto with = [](K Kind, TDispMode Mode, bool Unsigned, std::vector<TCTChoice> Choices) {
        return TCTUPIDTarget{.Caption = "X",
                             .Kind = Kind,
                             .IsUnsigned = Unsigned,
                             .DispMode = Mode,
                             .UnitUUID = 5,
                             .Choices = std::move(Choices)};
    };
    t.FindUPIDTarget = [&](std::int32_t Upid, std::uint8_t) -> std::optional<TCTUPIDTarget> {
        switch (Upid) {
        case 0x10: return with(K::Integer, TDispMode::SCALED, false, {});
        case 0x11: return with(K::Integer, TDispMode::DEC, true, {});
        case 0x12: return with(K::Integer, TDispMode::HEX, false, {});
        case 0x20: return with(K::RadioBit, TDispMode::DEC, false, {{0, "Off"}, {1, "On"}});
        case 0x21: return with(K::RadioBit, TDispMode::DEC, false, {{0, "Off"}});
        case 0x22: return with(K::Radio16, TDispMode::DEC, false, {{2, "Fast"}});
        case 0x23: return with(K::Enum8, TDispMode::DEC, false, {{5, "Five"}});
        case 0x24: return with(K::Enum16, TDispMode::DEC, false, {{5, "Five"}});
        case 0x30: return with(K::Other, TDispMode::DEC, false, {});
        default: return std::nullopt;
        }
    };
    const TMotionCmd* write = Sample().Cat.GetMotionCmdWithID(2, 0);
    ASSERT_TRUE(write);
    // The kind decides how much of the value is compared with the choices. A radio bit takes bit
    // 0, so 3 becomes 1; 10002h as 16 bits is 2; 105h as 8 bits is 5, but as 16 bits it is 261 and
    // matches nothing. An unsigned -1 shows as 4294967295.
    const struct {
        std::int64_t Upid, Value;
        const char* Text;
        bool Warn;
    } cases[] = {
        // Warn: the flag after starting set
        {0x10, 100000, "Value:  10 mm", true},
        {0x11, -1, "Value:  4294967295", true},
        {0x12, 255, "Value:  000000FFh", true},
        {0x20, 3, "Value:  1 ( (On))", false},
        {0x21, 1, "Value:  1 ( Unknown selection!)", true},
        {0x22, 0x10002, "Value:  2 (Fast)", false},
        {0x23, 0x105, "Value:  5 (Five)", false},
        {0x24, 0x105, "Value:  261 Unknown selection!", true},
        {0x30, 7, "Value: 7", true},
        {0x99, 7, "Value: 7", true},
    };
    const TUnitSystem was = UnitManager().GetUnitSystem();
    UnitManager().SetUnitSystem(usMetric);
    for (const auto& c : cases) {
        t.SetTableEntryData(9, "X", write, Values(write, {c.Upid, c.Value}), -1);
        bool warn = true; // cleared by a matching choice only
        EXPECT_EQ(t.GetCommandTableEntry(9).GetCmdParDesc(1, false, warn, 3), c.Text);
        EXPECT_EQ(warn, c.Warn) << c.Text;
    }
    UnitManager().SetUnitSystem(was);
}

// Unit UUID 6: 0.001 mm/s in every system.
TDeviceUnit VelocityUnit() {
    // The scale is the same in all three unit systems, so the text expected from this unit does
    // not depend on which system is active.
    TRef<TSLObject> rec = SLDecodeString(
        "[R [D:Unit /UUID 0 /UnitName '' /ImperialCaption '' /ImperialOffset 0.0 /ImperialScale 1.0 "
        "/MetricCaption '' /MetricOffset 0.0 /MetricScale 1.0 /SICaption '' /SIOffset 0.0 /SIScale 1.0 ] "
        "[A 6 'Velocity' 'mm/s' 0.0 0.001 'mm/s' 0.0 0.001 'mm/s' 0.0 0.001 ] ]");
    return TDeviceUnit(*dynamic_cast<TSLRecord*>(rec.Get()));
}

// A new entry's defaults are physical values in their unit: the text goes
// through the unit of its UUID (a plain count for UUID 0); a 16-bit scaled
// parameter, a UUID the device has no unit for and a text that is no number
// start at 0. The command text shows each value in its unit.
TEST(CommandTable, NewEntryDefaultsAreConvertedByTheirUnit) {
    // Seven columns for the command, then six groups of eight columns, one group per parameter,
    // then the description. The row below has to fill the groups completely, empty fields
    // included, or the later values slide into the wrong columns.
    std::string header = "Category:A;CP;CT;Seq;M;S;N";
    for (int g = 0; g < 6; ++g) header += ";P;S;U;O;T;D;M;K";
    header += ";Description:English";
    const std::string text = "FileType;MotionCmdList\r\nFormatVersion;7\r\n\r\n" + header +
        "\r\nX;X;X;;1;0;Move;Velocity;Vel;6;2;SInt32;100;SCALED;;Back;Back;6;6;SInt32;-1.25;SCALED;;"
        "Count;Cnt;0;10;SInt32;-7;DEC;;Scaled;Sc;-2;14;SInt16;100;SCALED;;NoUnit;NU;9;16;SInt16;5;DEC;;"
        "Text;Tx;0;18;SInt32;abc;DEC;;en\r\n";
    TMotionCmdCatalogue cat;
    {
        TScriptedPromptScope prompt;
        cat.AddCmdsFromText("defaults.csv", text, NoLookup());
        cat.AddCustomCommand();
        cat.RemoveEmptyCategories();
        // The text after << is evaluated only if the check fails, and then the list has at least
        // one entry, so front() is valid.
        ASSERT_EQ(prompt.Count(), 0u) << prompt.Texts().front();
    }
    const TDeviceUnit vel = VelocityUnit();
    TCommandTable t(10);
    t.SetCatalogue(&cat);
    t.FindUnit = [&vel](std::int32_t UUID) { return UUID == 6 ? &vel : nullptr; };
    // No command is named here: the new entry takes one from the catalogue, where "Move" is the
    // only one besides the custom command.
    t.InitTableEntry(1);
    const TCommandTableEntry& e = t.GetCommandTableEntry(1);
    ASSERT_EQ(e.FMotionCmd->Caption(), "Move");
    std::vector<std::int64_t> got;
    for (const TMotionCmdParValue& v : e.FMotionCmdParValueList) got.push_back(v.FActInt64Value);
    // The physical value is divided by the scale: 100 / 0.001 = 100000 and -1.25 / 0.001 = -1250.
    // With UUID 0, -7 is taken as it is. The last three are the 16-bit scaled parameter, UUID 9
    // without a unit, and "abc".
    EXPECT_EQ(got, (std::vector<std::int64_t>{100000, -1250, -7, 0, 0, 0}));
    EXPECT_EQ(e.GetMotionCmdString(), "Move, Vel: 100 mm/s, Back: -1.25 mm/s, Cnt: -7, Sc: 0, NU: 0, Tx: 0");
    // The conversion the control panel uses for the same defaults.
    const TCmdParUnitLookup find = [&vel](std::int32_t UUID) { return UUID == 6 ? &vel : nullptr; };
    EXPECT_EQ(CmdParDefaultValue("-1.25", 6, find), -1250);
    // An empty lookup is enough for UUID 0, since a plain count needs no unit.
    EXPECT_EQ(CmdParDefaultValue("12", 0, {}), 12);
    EXPECT_EQ(CmdParDefaultValue("12", 9, find), 0);
    // Called directly, the conversion throws for a text that is no number, whereas the new entry
    // above starts at 0 for the same text. A caller that wants the 0 has to handle the exception.
    EXPECT_THROW(CmdParDefaultValue("abc", 0, {}), EConvertError);
}

} // namespace
} // namespace vo::test
