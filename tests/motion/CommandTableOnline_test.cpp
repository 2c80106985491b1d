// The command table service on the simulated drive vx41 over a
// pseudo-terminal: the reader script at start-up, a download written by the
// writer script (with the drive's flash copy) and read back after a reset,
// and the ways start-up ends without a table.
#include "motion/CommandTableSrv.h"
#include "motion/ControlPanelSrv.h"

#include "devices/ModulSrv.h"
#include "kernel/ExeCtrl.h"
#include "platform/FileNames.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20Rec.h"
#include "storagelib/SL20Sto.h"
#include "tests/motion/ControlPanelDrive.h"
#include "tests/diagnostics/LogFixture.h"
#include "tests/support/ScriptedPrompt.h"
#include "tools/drivesim/SimDrive.h"

#include <regex>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vo::test {
namespace {

// A slot is 64 bytes, or 32 addresses. The 100 slots therefore take 6400 bytes and end before
// TableBase + 3200, which is 0x410C80.
constexpr std::uint32_t TableBase = 0x410000; // vx41: 100 slots, two bytes per address

// Appends byte by byte instead of going through a string literal, so zero bytes inside the
// sequence are kept. Values above 0x7F are passed as plain int.
std::string Bytes(std::initializer_list<int> B) {
    std::string s;
    for (int b : B) s += static_cast<char>(b);
    return s;
}

// The drive image of an Increment Position entry (01h/1) with four values.
std::string IncImage(const std::string& Name, std::int32_t A, std::int32_t B, std::int32_t C, std::int32_t D,
                     int Next = -1) {
    // 16-bit fields go low byte first: 01 A7 is 0xA701, the 42753 that the reader test expects as
    // EntryVersionID. Next = 2 gives 02 00, and the default -1 gives FF FF, which is read back as
    // no following entry.
    std::string s = Bytes({0x01, 0xA7, Next & 0xFF, (Next >> 8) & 0xFF, 0x10, 0x01});
    // Each value takes four bytes, low byte first, so 100000 (0x186A0) becomes A0 86 01 00. The
    // cast to unsigned comes before the shift so that a negative value is cut into its two's
    // complement bytes: -5 gives FB FF FF FF.
    for (std::int32_t v : {A, B, C, D})
        for (int k = 0; k < 4; ++k) s += static_cast<char>((static_cast<std::uint32_t>(v) >> (8 * k)) & 0xFF);
    // The parameter area is 32 bytes. Four values fill 16 of them and blanks fill the rest. With
    // the 6 bytes in front, the name starts at byte 38.
    s += std::string(16, ' ');
    std::string n = Name.substr(0, 16);
    // A shorter name is padded with zeros, while one of 16 characters fills the field and has no
    // terminator. The total is 6 + 32 + 16 + 10 = 64 bytes, exactly one slot.
    n.resize(16, '\0');
    return s + n + std::string(10, '\xFF');
}

// Fixture for the tests below. A test attaches the simulated drive, may place slot images in its
// memory, and then logs in, which runs the start-up reader. Anything the reader is to find must be
// poked before the login. Helpers that take an address count in drive addresses, while their
// lengths are in bytes.
class CommandTableTest : public LogTestBase {
protected:
    void RegisterServices() override {
        LogTestBase::RegisterServices();
        // The flag is read while the services are being registered, so a derived fixture has to
        // change it in its constructor. Changing it in a test body would come too late.
        if (WithControlPanel)
            Manager->RegisterServiceClass("ControlPanelService", DeviceServiceClass<TControlPanelService>());
        Manager->RegisterServiceClass("CommandTableService", DeviceServiceClass<TCommandTableService>());
    }
    // Dereferences the result of the lookup without a check, so the service must be registered on
    // the device.
    static TCommandTableService& Ct(TDevice& D) { return *D.FindService<TCommandTableService>("CommandTableService"); }

    void Poke(std::uint32_t Address, const std::string& B) {
        Runner->WithDrive([&](SimDrive& d) {
            d.Poke(Address, B);
            return 0;
        });
    }
    // Count is in bytes but Address is in drive addresses, so 64 bytes read from Slot(N) end just
    // before Slot(N + 1). The bytes are copied inside the callback, while the drive is at hand.
    std::string Peek(std::uint32_t Address, std::size_t Count) {
        return Runner->WithDrive([&](SimDrive& d) { return std::string(d.Peek(Address, Count)); });
    }
    // N counts from 1, as the table's entries do. Slot(5) is TableBase + 4 * 32 = TableBase + 128,
    // which the download test also writes out directly.
    static std::uint32_t Slot(int N) { return TableBase + 32 * static_cast<std::uint32_t>(N - 1); }

    // Logs in and waits until the command table service has left its starting and stopped states
    // and is ready. An error or disabled state also ends the wait, and a timeout is recorded
    // without ending the test, so callers assert dsStarted themselves.
    TDevice& Settled() {
        TDevice& d = LoggedIn();
        EXPECT_TRUE(Until([&] {
            const auto s = Ct(d).ServiceStatus();
            return s != dsStarting && s != dsStopped && Ct(d).GetReady();
        }));
        return d;
    }
    // vx41 with the control panel's part of its description and values,
    // which the control panel needs to start (the command table waits for it).
    // TableStart replaces the description's table address (a number).
    void AttachDrive(const std::string& TableStart = "") {
        ProgramDir = std::make_unique<TControlPanelProgramDir>();
        if (!TableStart.empty()) {
            const std::string key = "/StartAddrOfCmdTabEntries ";
            // The position just behind the key and its blank, where the value begins. The key must
            // occur in the description for this to hold.
            const std::size_t at = ProgramDir->Text.find(key) + key.size();
            ProgramDir->Text.replace(at, ProgramDir->Text.find('\n', at) - at, TableStart);
            // Changing Text alone does not alter the file on disk. It is written back before the
            // work directory is set and the drive attached, so that the device starts with the
            // changed address.
            std::ofstream(ProgramDir->Path / "Firmware" / "VxMotion_Std_V1S2.IN2", std::ios::binary) << ProgramDir->Text;
        }
        SetWorkDir(ProgramDir->Stored());
        Attach(ProgramDir->Drive());
    }
    bool WithControlPanel = true;
    // Held by the fixture so that the program directory outlives AttachDrive and stays there for
    // the whole test.
    std::unique_ptr<TControlPanelProgramDir> ProgramDir;
};

TEST_F(CommandTableTest, StartUpReadsTheDrivesTable) {
    AttachDrive();
    // These go in before Settled, because the login runs the reader. Slots 3 and 4 stay unwritten,
    // so the test also shows that a gap does not end the reading or shift later entries.
    Poke(Slot(1), IncImage("First", 1, 2, 3, 4, 2));
    Poke(Slot(2), IncImage("Second", -5, 6, 7, 8));
    Poke(Slot(5), IncImage("Jog A", 100000, 10000, 100000, 100000));
    TDevice& d = Settled();
    TCommandTableService& s = Ct(d);
    ASSERT_EQ(s.ServiceStatus(), dsStarted);
    // One reader run: the block reads cover the 100 slots once.
    std::size_t bytes = 0;
    for (const std::string& f : FramesIn()) {
        // A frame is hex text with one blank between bytes: command, four address bytes, then the
        // length at position 15. Anything shorter than 17 characters has no length to read.
        if (f.rfind("30 ", 0) != 0 || f.size() < 17) continue;
        // The address is sent low byte first, so its bytes are put together from the back. "30 00
        // 00 41 00" yields "00410000", which is TableBase.
        const std::uint32_t addr = static_cast<std::uint32_t>(std::stoul(f.substr(12, 2) + f.substr(9, 2) + f.substr(6, 2) + f.substr(3, 2), nullptr, 16));
        // The limit of 3200 counts addresses, while the sum counts bytes, hence 6400 below. A
        // second reader run, or blocks that overlap, would push the sum above that.
        if (addr >= TableBase && addr < TableBase + 3200) bytes += std::stoul(f.substr(15), nullptr, 16);
    }
    EXPECT_EQ(bytes, 6400u);
    TCommandTable& t = *s.Table();
    EXPECT_EQ(t.GetMaxNumOfEntries(), 100);
    std::vector<int> existing;
    for (int i = 1; i <= 100; ++i)
        if (t.GetCommandTableEntry(i).FCmdExistingOnPC) existing.push_back(i);
    EXPECT_EQ(existing, (std::vector<int>{1, 2, 5}));
    EXPECT_EQ(t.GetCommandTableEntry(1).FCmdName, "First");
    EXPECT_EQ(t.GetCommandTableEntry(1).FNextSeqCmdID, 2);
    EXPECT_EQ(t.GetCommandTableEntry(2).FNextSeqCmdID, -1);
    EXPECT_EQ(t.GetCommandTableEntry(2).FMotionCmdParValueList.at(0).FActInt64Value, -5);
    EXPECT_EQ(t.GetCommandTableEntry(5).FMotionCmd->Caption(), "Increment Position");
    // Round trip: the bytes poked into the slot come out again when the entry read from it is
    // turned back into a drive image.
    EXPECT_EQ(t.GetCommandTableEntry(5).DriveImage(), IncImage("Jog A", 100000, 10000, 100000, 100000));
    // Filling the table from the drive does not count as a change, since PC and drive agree
    // afterwards.
    EXPECT_FALSE(s.FModified());
    EXPECT_TRUE(s.GetEnabled());
}

TEST_F(CommandTableTest, DownloadWritesEverySlotAndSurvivesAReset) {
    AttachDrive();
    TDevice& d = Settled();
    TCommandTableService& s = Ct(d);
    ASSERT_EQ(s.ServiceStatus(), dsStarted);
    TCommandTable& t = *s.Table();
    const TMotionCmd* inc = t.GetCTMotionCmdWithID(1, 1);
    TMotionCmdParValueList v;
    // Gives 100000, 10000, 100000, 100000. The differing second value shows up in the expected
    // bytes if parameters were written in the wrong order.
    for (int i = 0; i < inc->ParCount(); ++i) v.emplace_back(&inc->Par(i), i == 1 ? 10000 : 100000);
    t.SetTableEntryData(5, "Jog A", inc, v, -1);
    TMotionCmdParValueList raw;
    const TMotionCmd* custom = t.CustomMotionCmd();
    // Each parameter gets a different value whose four bytes also differ, so swapped parameters or
    // swapped bytes change the image.
    for (int i = 0; i < custom->ParCount(); ++i) raw.emplace_back(&custom->Par(i), 0x11223344 + i);
    t.SetCustomCmdTableEntryData(7, "Raw", 0x7F, 3, raw, 5);
    const TMotionCmd* run = t.GetCTMotionCmdWithID(3, 0);
    TMotionCmdParValueList entry;
    entry.emplace_back(&run->Par(0), 5);
    // Fills the highest slot, so a writer or reader that stops one slot early is noticed.
    t.SetTableEntryData(100, "Last slot", run, entry, 1);
    ASSERT_TRUE(s.FModified());
    // Changed and not downloaded: a logout would drop it.
    EXPECT_EQ(s.UnsavedWork(), (std::vector<MyAnsiString>{"the command table, changed and not downloaded"}));
    // Images are taken before the download, because DeleteAll further down empties the table they
    // come from. They are the reference for both the drive's memory and the entries read back.
    const std::string custom7 = t.GetCommandTableEntry(7).DriveImage();
    std::vector<std::string> images; // "" for an empty slot
    for (int i = 1; i <= 100; ++i)
        images.push_back(t.GetCommandTableEntry(i).FCmdExistingOnPC ? t.GetCommandTableEntry(i).DriveImage() : "");

    // The window's question for a running drive says the table is replaced
    // while the drive runs: no stop goes out, the firmware runs on.
    Runner->WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        return 0;
    });
    int resp = 0;
    // Start-up may already have sent such frames, so the checks compare with these counts instead
    // of with zero.
    const std::size_t saves = CountFrames("94 08");
    const std::size_t stops = CountFrames("21");
    s.Download(false, [&] { ++resp; });
    // Download returns while the writer is still at work, so both the answer and the ready state
    // have to be awaited. The callback counts calls instead of setting a flag, so a second answer
    // would be noticed.
    ASSERT_TRUE(Until([&] { return resp > 0 && s.GetReady(); }));
    EXPECT_EQ(resp, 1);
    EXPECT_FALSE(s.FModified());
    EXPECT_TRUE(s.UnsavedWork().empty());
    EXPECT_EQ(CountFrames("21"), stops);
    EXPECT_TRUE(Runner->WithDrive([](SimDrive& D) { return D.Running(); }));
    // One flash save covers the whole table, not one for each slot.
    EXPECT_EQ(CountFrames("94 08"), saves + 1);
    // Spelled out by hand, so this check does not rest on IncImage. A0 86 01 00 is 100000 and 10
    // 27 00 00 is 10000, low byte first. With the blanks, the name and the filling the sum is 22 +
    // 16 + 16 + 10 = 64 bytes.
    std::string want = Bytes({0x01, 0xA7, 0xFF, 0xFF, 0x10, 0x01, 0xA0, 0x86, 0x01, 0x00, 0x10, 0x27, 0x00, 0x00,
                              0xA0, 0x86, 0x01, 0x00, 0xA0, 0x86, 0x01, 0x00});
    want += std::string(16, '\x20') + "Jog A" + std::string(11, '\0') + std::string(10, '\xFF');
    EXPECT_EQ(Peek(TableBase + 128, 64), want);
    EXPECT_EQ(Peek(Slot(7), 64), custom7);
    // Slot 1 was never filled. A slot without an entry is written as 64 bytes of FF, so old
    // contents cannot survive a download.
    EXPECT_EQ(Peek(Slot(1), 64), std::string(64, '\xFF'));

    // The RAM is lost; the drive's reset ("22") brings the flash copy back.
    Poke(TableBase, std::string(6400, '\0'));
    auto task = std::make_unique<TScriptTask>();
    TRef<TSLObject> block = SLDecodeString("[B 'BOX1' OvraInterface /o exch def o.ResetDevice ]");
    task->SetScript(dynamic_cast<TSLBlock*>(block.Get()));
    task->SetContext(TRef<TSLContext>(Storage->CreateContext(false)).Get());
    const std::size_t resets = CountFrames("22");
    task->Start();
    ASSERT_TRUE(Until([&] { return !task->GetRunning(); }));
    EXPECT_EQ(CountFrames("22"), resets + 1);
    EXPECT_EQ(Peek(TableBase + 128, 64), want);
    // With the PC table emptied first, entry 5 can come back only through the upload. This also
    // makes the wait below reliable, as the ready state alone could be seen too early.
    t.DeleteAll();
    s.Upload(false);
    ASSERT_TRUE(Until([&] { return s.GetReady() && t.GetCommandTableEntry(5).FCmdExistingOnPC; }));
    EXPECT_EQ(t.GetCommandTableEntry(5).DriveImage(), want);
    const TCommandTableEntry& e7 = t.GetCommandTableEntry(7);
    EXPECT_TRUE(e7.IsCustom());
    EXPECT_EQ(e7.MasterID(), 0x7F);
    EXPECT_EQ(e7.SubID(), 3);
    EXPECT_EQ(e7.DriveImage(), custom7);
    // Compares each slot with its image from before the download. An empty slot counts as "", so
    // an entry that turned up where none was set would fail too.
    for (int i = 1; i <= 100; ++i)
        EXPECT_EQ(t.GetCommandTableEntry(i).FCmdExistingOnPC ? t.GetCommandTableEntry(i).DriveImage() : "",
                  images[static_cast<std::size_t>(i - 1)])
            << i;
    EXPECT_EQ(t.GetCommandTableEntry(100).FCmdName, "Last slot");
    EXPECT_FALSE(s.FModified());
}

// A logout while the writer runs ends the download: the device stops, the
// download's caller is answered, the user is told, and nothing follows the
// logout telegram.
TEST_F(CommandTableTest, ALogoutEndsADownloadUnderWay) {
    AttachDrive();
    TDevice& d = Settled();
    TCommandTableService& s = Ct(d);
    ASSERT_EQ(s.ServiceStatus(), dsStarted);
    TCommandTable& t = *s.Table();
    const TMotionCmd* run = t.GetCTMotionCmdWithID(3, 0);
    TMotionCmdParValueList entry;
    entry.emplace_back(&run->Par(0), 5);
    t.SetTableEntryData(1, "First", run, entry, 1);
    // Delays one block write telegram, which keeps the writer busy long enough for the logout to
    // fall into the download.
    Runner->Faults().Add("cmd=31 times=1 delay=300");
    // Marks where the download's frames begin, so that the searches below skip those sent during
    // start-up.
    const std::size_t from = FramesIn().size();
    int resp = 0;
    s.Download(false, [&] { ++resp; });
    // Waits until the first block write has reached the drive. Stopping earlier could end the
    // download before the writer had sent anything. One copy of the frames is taken per round, so
    // begin and end belong to the same vector.
    ASSERT_TRUE(Until([&] {
        const auto f = FramesIn();
        return std::any_of(f.begin() + std::ptrdiff_t(from), f.end(),
                           [](const std::string& F) { return F.rfind("31 ", 0) == 0; });
    }));
    // Drops earlier messages, so that a text found after the stop was caused by the stop.
    Prompt.Clear();
    ASSERT_TRUE(Stop(d)) << "the logout did not end";
    EXPECT_EQ(s.ServiceStatus(), dsStopped);
    EXPECT_EQ(resp, 1) << "the download's caller is answered";
    EXPECT_FALSE(Prompt.Texts().empty()) << "the user is told";
    const auto all = FramesIn();
    const auto logout = std::find(all.begin() + std::ptrdiff_t(from), all.end(), "02");
    ASSERT_NE(logout, all.end()) << "the logout telegram went";
    // A distance of 1 to the end means that the logout telegram is the last frame. Each telegram
    // sent after it would add one.
    EXPECT_EQ(all.end() - logout, 1) << "sent after the logout: " << all.back();
}

// The reader script leaves one entry record per slot, of the program's type.
TEST_F(CommandTableTest, TheReaderLeavesOneEntryRecordPerSlot) {
    AttachDrive();
    Poke(Slot(2), IncImage("Second", -5, 6, 7, 8, 3));
    TDevice& d = Settled();
    ASSERT_EQ(Ct(d).ServiceStatus(), dsStarted);
    std::unique_ptr<TScriptTaskInterface> task = Storage->CreateScriptTask();
    task->LoadScript(TCommandTableService::ReaderScript);
    // The script takes its parameters by position: slot count, table start, device name, type name
    // and then 1. Changing the order here or in the script requires the same change on the other
    // side.
    for (TRef<TSLObject> p : {TRef<TSLObject>(MakeRef<TSLLongint>(100)), TRef<TSLObject>(MakeRef<TSLLongint>(TableBase)),
                              TRef<TSLObject>(MakeRef<TSLString>(d.Name())),
                              TRef<TSLObject>(MakeRef<TSLString>("Command Table")), TRef<TSLObject>(MakeRef<TSLLongint>(1))})
        task->PushParameter(p.Get());
    task->Start();
    ASSERT_TRUE(Until([&] { return !task->GetRunning(); }));
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    TRef<TSLObject> result = task->PopResult();
    // The cast to a reference throws if the result is no dictionary, whereas the pointer casts
    // give null and are asserted. The pointers below are taken out of result, which therefore
    // stays in scope to the end.
    auto* data = dynamic_cast<TSLDictionary*>(dynamic_cast<TSLDictionary&>(*result).FindObjWithName("DataDict"));
    ASSERT_NE(data, nullptr);
    auto* arr = dynamic_cast<TSLArray*>(data->FindObjWithName("CommandTableArray"));
    ASSERT_NE(arr, nullptr);
    ASSERT_EQ(arr->GetCount(), 100);
    for (int i = 0; i < 100; ++i) {
        auto* rec = dynamic_cast<TSLRecord*>(arr->GetObjAtIndex(i));
        ASSERT_NE(rec, nullptr) << i;
        EXPECT_EQ(rec->GetTypeName(), "CommandTableEntry");
        // The array counts from 0 and the slots from 1, so index 1 is slot 2, the one poked above.
        EXPECT_EQ(rec->GetBoolWithName("EntryDefined"), i == 1) << i;
        // 42753 is 0xA701, the bytes 01 A7 at the start of an entry image. Records of undefined
        // slots carry it as well, so it cannot tell whether a slot is in use; EntryDefined does
        // that.
        EXPECT_EQ(rec->GetIntWithName("EntryVersionID"), 42753);
    }
    auto& second = dynamic_cast<TSLRecord&>(*arr->GetObjAtIndex(1));
    EXPECT_EQ(second.GetStrWithName("Name"), "Second");
    EXPECT_EQ(second.GetIntWithName("MotionCmdMasterID"), 1);
    EXPECT_EQ(second.GetIntWithName("MotionCmdSubID"), 1);
    EXPECT_EQ(second.GetIntWithName("NextSeqCmdID"), 3);
    auto* words = dynamic_cast<TSLArray*>(second.GetObjWithName("MotionCmdParArray"));
    ASSERT_NE(words, nullptr);
    // 16 words are the 32 bytes of the parameter area. Four 32-bit values use the first eight
    // words and the blanks the other eight.
    EXPECT_EQ(words->GetCount(), 16);
    // The low word of a value comes first and is unsigned. -5 is FFFFFFFB, so word 0 is 0xFFFB, or
    // 65531.
    EXPECT_EQ(dynamic_cast<TSLNumber&>(*words->GetObjAtIndex(0)).GetLongintValue(), 0xFFFB);
    auto& empty = dynamic_cast<TSLRecord&>(*arr->GetObjAtIndex(0));
    EXPECT_EQ(empty.GetStrWithName("Name"), "");
    // An undefined slot has no parameter array at all, so code that walks the records must check
    // before using it.
    EXPECT_EQ(empty.GetObjWithName("MotionCmdParArray"), nullptr);
}

TEST_F(CommandTableTest, ConfigurationCheckAndDeleteAskTheUser) {
    AttachDrive();
    TDevice& d = Settled();
    TCommandTableService& s = Ct(d);
    ASSERT_EQ(s.ServiceStatus(), dsStarted);
    TScriptedPromptScope prompt;
    EXPECT_TRUE(s.SaveAbortCheck()); // nothing changed: no question
    // Initialising an entry counts as a change, which makes the next check ask. The answers are
    // queued before each call that will ask.
    s.Table()->InitTableEntry(3);
    prompt.Answer(mrAbort);
    EXPECT_FALSE(s.SaveAbortCheck());
    prompt.Answer(mrYes);
    EXPECT_TRUE(s.SaveAbortCheck());
    // Two questions for three calls: the first check, on an unchanged table, asked nothing.
    EXPECT_EQ(prompt.Count(), 2u);
    prompt.Answer(mrNo);
    s.DeleteTable();
    EXPECT_EQ(prompt.Count(), 3u);
    EXPECT_FALSE(s.GetCmdsExistingOnPC());
    const std::vector<MyAnsiString> texts = prompt.Texts();
    EXPECT_EQ(texts[0], "The command table was changed and not downloaded into the drive. Save the configuration anyway?");
    EXPECT_EQ(texts[2], "The command table was deleted on the PC. Delete it in the drive as well?");
    EXPECT_TRUE(s.GetReady()) << "No: nothing goes to the drive";
    // Yes: the empty table is downloaded.
    s.Table()->InitTableEntry(3);
    prompt.Answer(mrYes);
    s.DeleteTable();
    // Not ready directly after the call: the download has been started and is still under way when
    // DeleteTable returns.
    EXPECT_FALSE(s.GetReady());
    // The count can be compared with 1 directly, because nothing earlier in this test saves to the
    // flash. The "No" above would show up here as well if it had led to a download.
    ASSERT_TRUE(Until([&] { return s.GetReady() && CountFrames("94 08") == 1; }));
    EXPECT_EQ(Peek(Slot(3), 64), std::string(64, '\xFF'));
}

// A table outside the drive's memory: the start-up read fails, the service
// ends in error after saying why, and the device's other services start.
TEST_F(CommandTableTest, AFailingStartUpReaderLeavesTheOtherServicesRunning) {
    // The description holds the address as a decimal number, so 0x7F0000 is written as 8323072.
    AttachDrive(std::to_string(0x7F0000));
    TScriptedPromptScope prompt;
    TDevice& d = LoggedIn();
    ASSERT_TRUE(Until([&] { return Ct(d).ServiceStatus() != dsStarting && Ct(d).ServiceStatus() != dsStopped; }));
    EXPECT_EQ(Ct(d).ServiceStatus(), dsError);
    // Ready means that no transfer is running, not that the start succeeded. A service in error is
    // ready too, so callers need both values.
    EXPECT_TRUE(Ct(d).GetReady());
    ASSERT_EQ(prompt.Count(), 1u);
    const MyAnsiString text = prompt.Texts().front();
    EXPECT_NE(text.find("CommandTableReader: reading the command table failed"), MyAnsiString::npos) << text;
    // " Script aborted!" with its leading blank is 16 characters long.
    EXPECT_EQ(text.substr(text.size() - 16), " Script aborted!");
    EXPECT_EQ(Modules(d).ServiceStatus(), dsStarted);
    EXPECT_EQ(d.FindService<TControlPanelService>("ControlPanelService")->ServiceStatus(), dsStarted);
    EXPECT_FALSE(Ct(d).GetCmdsExistingOnPC());
}

TEST_F(CommandTableTest, AFailingWriterAbortsTheImportAndKeepsTheTable) {
    AttachDrive();
    TDevice& d = Settled();
    TCommandTableService& s = Ct(d);
    ASSERT_EQ(s.ServiceStatus(), dsStarted);
    // Gives the table a change to lose, which the checks at the end look for.
    s.Table()->InitTableEntry(4);
    // A table start outside the drive's memory: the block write is refused.
    s.ModuleService()->SetStartAddrOfCmdTabEntries(0x7F0000);
    // Opens the import report before the download, so that the failure is entered there and
    // ImportAborted can tell of it.
    s.ModuleService()->BeginImportReport();
    TScriptedPromptScope prompt;
    int resp = 0;
    s.Download(false, [&] { ++resp; });
    // A failing writer answers its caller as well, and exactly once. Without that answer an import
    // waiting for the download would never go on.
    ASSERT_TRUE(Until([&] { return resp > 0 && s.GetReady(); }));
    EXPECT_EQ(resp, 1);
    EXPECT_TRUE(s.ModuleService()->ImportAborted());
    ASSERT_EQ(prompt.Count(), 1u);
    const MyAnsiString text = prompt.Texts().front();
    EXPECT_NE(text.find("CommandTableWriter: writing the command table failed"), MyAnsiString::npos) << text;
    // The drive's result as the drive's results are named everywhere: in hex.
    EXPECT_TRUE(std::regex_search(std::string(text), std::regex("failed, result [0-9A-F]{2}h"))) << text;
    EXPECT_EQ(text.substr(text.size() - 16), " Script aborted!");
    EXPECT_TRUE(s.Table()->GetCommandTableEntry(4).FCmdExistingOnPC);
    // The entry and the change mark both survive the failure, so the table still counts as not
    // downloaded.
    EXPECT_TRUE(s.FModified());
    // After a refused block write no flash save is sent, so a partly written table is not made
    // permanent.
    EXPECT_EQ(CountFrames("94 08"), 0u);
}

// A configuration save keeps the table; a load online replaces the PC table,
// downloads it at once and ends only when the download has answered.
TEST_F(CommandTableTest, AConfigurationLoadOnlineWaitsForTheDownload) {
    AttachDrive();
    TDevice& d = Settled();
    TCommandTableService& s = Ct(d);
    ASSERT_EQ(s.ServiceStatus(), dsStarted);
    TCommandTable& t = *s.Table();
    t.InitTableEntry(12);
    t.GetCommandTableEntry(12).FCmdName = "Saved";
    TDataInterface& di = *s.GetDataInterface();
    EXPECT_EQ(di.GetTypeName(0), "Command Table");
    TDataItem item;
    item.CreateDataDict();
    TExecuteControl ctrl;
    ctrl.SetData(&item);
    // Command 2 saves: it stores the table in the item's dictionary under "Data". The dictionary
    // is created beforehand.
    ctrl.SetCommand(2);
    di.Execute(ctrl);
    ASSERT_NE(item.DataDict()->FindObjWithName("Data"), nullptr);

    // Empties the table and moves the selection to 9, so that entry 12 and the selection of 1
    // found below can come only from the load.
    t.DeleteAll();
    t.SetSelectedTableEntry(9);
    ctrl.SetCommand(4);
    di.Execute(ctrl);
    ctrl.SetCommand(3);
    di.Execute(ctrl);
    EXPECT_TRUE(t.GetCommandTableEntry(12).FCmdExistingOnPC);
    EXPECT_TRUE(s.FModified());
    EXPECT_EQ(t.SelectedTableEntry(), 1);
    EXPECT_EQ(ctrl.Status(), 0);
    // Clears the list of written parts, so that what it holds at the end was entered by command 7.
    s.ModuleService()->ForgetImportWrittenParts();
    // Command 7 starts the download and returns at once with status 1 and the waiting mark set.
    // When the wait is over the same command is executed again, and this second call reports
    // status 0, the end of the step.
    ctrl.SetCommand(7);
    di.Execute(ctrl);
    EXPECT_EQ(ctrl.Status(), 1);
    EXPECT_TRUE(ctrl.Waiting());
    ASSERT_TRUE(Until([&] { return !ctrl.Waiting() && s.GetReady(); }));
    di.Execute(ctrl);
    EXPECT_EQ(ctrl.Status(), 0);
    EXPECT_FALSE(s.FModified());
    // The name begins at byte 38 of a slot, which is 19 addresses further on at two bytes each.
    EXPECT_EQ(Peek(Slot(12) + 19, 5), "Saved");
    // Written and saved in the flash: a later part of the import that fails
    // names it among what reached the drive.
    EXPECT_GE(CountFrames("94 08"), 1u);
    EXPECT_EQ(s.ModuleService()->ImportWrittenParts(),
              std::vector<MyAnsiString>{"the command table (saved in the drive's flash)"});
}

// What a reader leaves: another version is refused with its message, a
// result without "InfoDict" changes nothing.
TEST_F(CommandTableTest, UnusableReaderResultsLeaveTheTable) {
    AttachDrive();
    TDevice& d = Settled();
    TCommandTableService& s = Ct(d);
    ASSERT_EQ(s.ServiceStatus(), dsStarted);
    s.Table()->InitTableEntry(8);
    TScriptedPromptScope prompt;
    // Version 2 where 1 is expected. The type is right, so the version alone causes the refusal.
    TRef<TSLObject> v2 = SLDecodeString("[D /InfoDict [D /Type 'Command Table' /Version 2 ] /DataDict [D ] ]");
    s.ApplyUploadResult(v2.Get());
    EXPECT_EQ(prompt.Texts(), (std::vector<MyAnsiString>{"There is a Command Table Object on the Drive. But Object Version is not "
                                                         "compatible!\r\rVersion on the drive: 2\rExpected Version : 1 (or older)"}));
    EXPECT_TRUE(s.Table()->GetCommandTableEntry(8).FCmdExistingOnPC);
    // InitTableEntry had set the change mark. A refused version keeps the entries but clears the
    // mark, unlike the unusable results that follow.
    EXPECT_FALSE(s.FModified());
    // Set again, so that the next two results can show that they leave the mark alone as well as
    // the entries.
    s.Table()->SetModified(true);
    TRef<TSLObject> none = SLDecodeString("[D /DataDict [D /CommandTableArray [A ] ] ]");
    s.ApplyUploadResult(none.Get());
    // A null result, as when no result was left, is accepted and treated like one without
    // "InfoDict": no message and no change.
    s.ApplyUploadResult(nullptr);
    EXPECT_EQ(prompt.Count(), 1u);
    EXPECT_TRUE(s.Table()->GetCommandTableEntry(8).FCmdExistingOnPC);
    EXPECT_TRUE(s.FModified());
}

// Block reads of the drive's table area.
std::size_t TableReads(const std::vector<std::string>& Frames) {
    std::size_t n = 0;
    // Matches command 30 followed by TableBase, low byte first. It counts reads that start exactly
    // at the table's first slot, not those further in, which is enough to tell whether a table
    // read was begun.
    for (const std::string& f : Frames) n += f.rfind("30 00 00 41 00", 0) == 0;
    return n;
}

TEST_F(CommandTableTest, WithoutMotionControlTheTableIsDisabled) {
    AttachDrive();
    Runner->WithDrive([](SimDrive& s) {
        // Taken away before the device starts, because the service settles its state during
        // start-up.
        s.Instances().at(0).present = false;
        return 0;
    });
    TDevice& d = NewDevice("VelkorOnline", "USER", "user");
    Start(d);
    ASSERT_TRUE(Until([&] { return Ct(d).ServiceStatus() != dsStarting && Ct(d).ServiceStatus() != dsStopped; }));
    // Missing motion control is not an error: the service ends as disabled, hides its model and is
    // still ready.
    EXPECT_EQ(Ct(d).ServiceStatus(), dsDisabled);
    EXPECT_FALSE(Ct(d).GetEnabled());
    EXPECT_FALSE(Ct(d).Model()->GetVisible());
    EXPECT_TRUE(Ct(d).GetReady());
    EXPECT_EQ(TableReads(FramesIn()), 0u);
}

TEST_F(CommandTableTest, InstallationAndOfflineStartsReadNoTable) {
    AttachDrive();
    TDevice& inst = NewDevice("VelkorInstallAndConfigure", "USER", "user");
    Start(inst);
    ASSERT_TRUE(Until([&] { return Ct(inst).ServiceStatus() != dsStarting && Ct(inst).ServiceStatus() != dsStopped; }));
    EXPECT_EQ(Ct(inst).ServiceStatus(), dsStarted);
    // The slot count is known although no slot was read, so the table can be edited in an
    // installation.
    EXPECT_EQ(Ct(inst).GetMaxNumOfEntries(), 100);
    EXPECT_FALSE(Ct(inst).GetCmdsExistingOnPC());
    EXPECT_EQ(TableReads(FramesIn()), 0u);

    TDevice& off = NewDevice("VelkorOffline");
    off.SetStrVar("ConfigFile", RealPathToStored(DataPath("Configs/VX41-Sample.vkc")));
    ASSERT_TRUE(Start(off));
    ASSERT_TRUE(Until([&] { return Ct(off).ServiceStatus() != dsStarting; }));
    EXPECT_EQ(Ct(off).ServiceStatus(), dsStarted);
    EXPECT_EQ(TableReads(FramesIn()), 0u);
    // A configuration load offline takes the table and downloads nothing.
    TDataInterface& di = *Ct(off).GetDataInterface();
    TDataItem item;
    item.CreateDataDict();
    TExecuteControl ctrl;
    ctrl.SetData(&item);
    Ct(off).Table()->InitTableEntry(6);
    ctrl.SetCommand(2);
    di.Execute(ctrl);
    Ct(off).Table()->DeleteAll();
    // The same order as in the online load: 4, then 3, then 7. Offline, command 7 finishes in its
    // first call, without waiting and with status 0.
    for (int command : {4, 3, 7}) {
        ctrl.SetCommand(command);
        di.Execute(ctrl);
    }
    EXPECT_FALSE(ctrl.Waiting());
    EXPECT_EQ(ctrl.Status(), 0);
    EXPECT_TRUE(Ct(off).Table()->GetCommandTableEntry(6).FCmdExistingOnPC);
    // Nothing was downloaded, so the loaded table stays marked as changed.
    EXPECT_TRUE(Ct(off).FModified());
    EXPECT_TRUE(Ct(off).GetReady());
    // Offline the table is deleted on the PC without a question.
    TScriptedPromptScope prompt;
    Ct(off).Table()->InitTableEntry(2);
    Ct(off).DeleteTable();
    EXPECT_EQ(prompt.Count(), 0u);
    EXPECT_FALSE(Ct(off).GetCmdsExistingOnPC());
}

// A motion-command catalogue cut short: the user learns which file is broken
// and where, and why each service that needs it cannot start; a cut that
// leaves commands for the panel lets both services go on with them.
TEST_F(CommandTableTest, ACatalogueCutShortIsNamedByEveryServiceThatNeedsIt) {
    // Cuts of 10 and 25 percent leave no usable command, while 90 percent leaves some. Each round
    // goes through a complete start with a new program directory, device and link.
    for (int percent : {10, 25, 90}) {
        SCOPED_TRACE(std::to_string(percent) + " %");
        ProgramDir.reset(); // the next one takes the same folder
        AttachDrive();
        const std::filesystem::path file = ProgramDir->Path / "MCData" / "MotionCmdList.csv";
        std::string text;
        {
            // The block closes the input stream before the same file is truncated and written
            // below. Binary mode keeps the length equal to the file's bytes, which the percentage
            // is taken from.
            std::ifstream in(file, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(in), {});
        }
        // The stream is a temporary, so the shortened file is complete on disk when this statement
        // ends, before the device starts.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text.substr(0, text.size() * percent / 100);
        Prompt.Clear();
        TDevice& d = NewDevice("VelkorOnline", "USER", "user");
        Start(d);
        TControlPanelService& cp = *d.FindService<TControlPanelService>("ControlPanelService");
        // Both services have to settle, since each may add its own message to the list that is
        // read next.
        ASSERT_TRUE(Until([&] {
            const auto c = cp.ServiceStatus(), t = Ct(d).ServiceStatus();
            return c != dsStarting && c != dsStopped && t != dsStarting && t != dsStopped;
        }));
        const std::vector<MyAnsiString> said = Prompt.Texts();
        const std::string where = "MCData/MotionCmdList.csv, line " + std::string(percent == 90 ? "10" : "4") +
            ": the file ends inside this line (it is cut short)";
        if (percent == 90) {
            // The commands before the cut are offered; one message names the cut.
            EXPECT_EQ(cp.ServiceStatus(), dsStarted);
            EXPECT_EQ(Ct(d).ServiceStatus(), dsStarted);
            EXPECT_GT(cp.Catalogue().GetNoOfCPCategories(), 0);
            ASSERT_EQ(said.size(), 1u);
            EXPECT_NE(said[0].find("The motion-command catalogue is broken"), std::string::npos) << said[0];
            EXPECT_NE(said[0].find(where), std::string::npos) << said[0];
        } else {
            // Nothing for either service: each says why, naming file and line.
            EXPECT_EQ(cp.ServiceStatus(), dsError);
            EXPECT_EQ(Ct(d).ServiceStatus(), dsError);
            // The order is fixed: the command table waits for the control panel, so the panel's
            // message comes first.
            ASSERT_EQ(said.size(), 2u);
            EXPECT_EQ(said[0].rfind("The control panel cannot start", 0), 0u) << said[0];
            EXPECT_EQ(said[1].rfind("The command table cannot start", 0), 0u) << said[1];
            for (const MyAnsiString& t : said) EXPECT_NE(t.find(where), std::string::npos) << t;
        }
        // Ends the round in order: device, then what its scripts left, then the link. The next
        // AttachDrive needs the newly opened link.
        Manager->DestroyDevice(d);
        // What the device's scripts left goes before the link.
        PurgeAutoReleasePool();
        CloseLink();
        OpenLink();
    }
}

// The same fixture without the control panel service. The flag is set in the constructor because
// googletest constructs the fixture before it calls SetUp.
class CommandTableNoPanelTest : public CommandTableTest {
protected:
    CommandTableNoPanelTest() { WithControlPanel = false; }
};

TEST_F(CommandTableNoPanelTest, StartFailsWithoutTheControlPanel) {
    AttachLogs();
    TDevice& d = LoggedIn();
    EXPECT_TRUE(Until([&] { return Ct(d).ServiceStatus() != dsStarting && Ct(d).ServiceStatus() != dsStopped; }));
    // The service ends in error instead of waiting without end for a control panel that is not
    // registered. The reason is looked for in the trace.
    EXPECT_EQ(Ct(d).ServiceStatus(), dsError);
    EXPECT_TRUE(Trace.Contains("couldn't start Command Table service: Control Panel Service does not exist"));
}

} // namespace
} // namespace vo::test
