// Drive > Download > "Software ...": the loader script "PackInst\Load.sct"
// run by the status service against the simulated drive vx41 (flash type 3:
// 0x40000 words from 0x01000000 in sectors of 0x1000). The user is asked
// first; a running firmware is stopped and nothing is erased before the
// drive's status shows it stopped; a good HEX file ends up in the
// simulator's flash, erased, written and read back, with the end message
// naming the file, the drive and its state, and the restart it offers;
// broken files and kinds the program cannot load are refused before
// anything reaches the drive; each failure is worded by what happened.
#include "tests/scripting/FlashLoadFixture.h"
#include "platform/Cp1252.h"

#include "comm/OvraResults.h"
#include "comm/QpSetBlk.h"
#include "devices/FlashTypes.h"
#include "devices/QsBasic.h"
#include "devices/LoadSrv.h"
#include "devices/StatSrv.h"
#include "scripting/ScrTaImp.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/HexImages.h"
#include "kernel/InterruptNotes.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vo::test {
namespace {

TEST_F(FlashLoadTest, AGoodFileEndsUpInTheFlashErasedWrittenAndVerified) {
    ASSERT_EQ(Drive(), "VX41 axis 1 on COM7");
    // Old contents in both sectors the file touches: flash takes new bytes
    // only where it is erased.
    Poke(FlashBase, MyAnsiString(8, '\x11'));
    Poke(FlashBase + 0x1000, MyAnsiString(8, '\x22'));
    Poke(FlashBase + 0x2000, MyAnsiString(4, '\x33')); // a sector the file leaves alone
    const std::string a = Pattern(1), b = Pattern(50), c = Pattern(99, 600);
    // c in records of 200 bytes (100 words each).
    const std::string file = Upper(FlashBase) + Data(FlashBase, a) + Data(FlashBase + 20, b) +
        Data(FlashBase + 0x1000, c.substr(0, 200)) + Data(FlashBase + 0x1000 + 100, c.substr(200, 200)) +
        Data(FlashBase + 0x1000 + 200, c.substr(400)) + End;
    const MyAnsiString end = Load("Drive Fw.h86", file);
    EXPECT_EQ(end, Loaded("Drive Fw.h86", 680));
    // Asked first, naming the file and the drive with its port (two drives
    // may carry one name); Return takes Cancel.
    ASSERT_GE(Prompt.Texts().size(), 2u);
    EXPECT_TRUE(Prompt.Requests()[0].CautiousDefault);
    EXPECT_EQ(Prompt.Texts()[0], "Load the firmware file Drive Fw.h86 into " + Drive() + "?\n\nThe firmware of the drive is stopped first; then 2 flash sectors are "
                                                                                         "erased and 680 bytes written and read back. The drive runs no firmware until "
                                                                                         "it is restarted.");
    EXPECT_EQ(Prompt.Texts()[0].find("cannot be told"), std::string::npos) << "records that follow each other show the units";
    // The firmware was stopped before the first erase, and stays stopped.
    // (Not counting the server's barrier, a short read at the flash base.)
    std::vector<std::string> frames = NewFrames();
    frames.erase(std::remove_if(frames.begin(), frames.end(),
                                [](const std::string& f) { return f.rfind("36 00 00 00 01 ", 0) == 0 && f.size() == 17; }),
                 frames.end());
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), "21");
    EXPECT_FALSE(FirmwareRunning());
    EXPECT_TRUE(Commands("22").empty()) << "no restart without the user's yes";
    EXPECT_TRUE(Flash(FlashBase, 80) == a + b);
    EXPECT_TRUE(Flash(FlashBase + 0x1000, 600) == c);
    EXPECT_EQ(Flash(FlashBase + 0x2000, 4), MyAnsiString(4, '\x33'));
    // Two sectors erased, nothing else.
    std::vector<std::string> erased;
    for (const std::string& f : NewFrames())
        if (f.rfind("23", 0) == 0 || f.rfind("27", 0) == 0) erased.push_back(f);
    EXPECT_EQ(erased, (std::vector<std::string>{"23 00 00 00 01", "23 00 10 00 01"}));
    ASSERT_NE(Loader().LoaderDialog(), nullptr);
    const TLoaderDialog& dlg = *Loader().LoaderDialog();
    EXPECT_EQ(dlg.Caption(), "Software Download: Drive Fw.h86 into " + Drive());
    EXPECT_EQ(dlg.Log(), (std::vector<MyAnsiString>{"2 flash sectors erased.", "680 bytes written.", "680 bytes verified."}));
    EXPECT_EQ(dlg.GetProgress(), 100);
    EXPECT_EQ(dlg.GetActionText(), "Loaded and verified");
    EXPECT_EQ(dlg.GetButtonText(), "Close");
    EXPECT_TRUE(Trace.Contains("Load: Drive Fw.h86 checked, 680 bytes in 2 flash sectors"));
    EXPECT_TRUE(Trace.Contains("Load: Drive Fw.h86 was loaded into " + Drive()));

    // Yes to the restart: the drive is reset once the script has ended and
    // runs the new firmware.
    Mark = FramesIn().size();
    Prompt.Clear();
    Prompt.Answer(mrYes);
    Prompt.Answer(mrYes);
    Folder.Write("again.h86", file);
    Status(*Device).SetupDevice(RealPathToStored(Folder.Path() / "again.h86"), false);
    ASSERT_TRUE(RunUntil([&] { return !Status(*Device).SetupRequest() && FirmwareRunning(); }, vo::test::HangLimit));
    EXPECT_EQ(Commands("22"), (std::vector<std::string>{"22"}));
    EXPECT_TRUE(Commands("21").empty()) << "a stopped firmware is not stopped again";
    EXPECT_EQ(Prompt.Texts().back(), Loaded("again.h86", 680));
}

// A firmware named in letters code page 1252 lacks is the file loaded, not
// another whose name has as many such letters: "прошивка.h86" (40 bytes)
// beside "загрузка.h86" (200 bytes), as the dialog's choice gives it.
TEST_F(FlashLoadTest, AFileNamedInLettersTheCodePageLacksIsTheOneLoaded) {
    const std::string chosen = "\xD0\xBF\xD1\x80\xD0\xBE\xD1\x88\xD0\xB8\xD0\xB2\xD0\xBA\xD0\xB0.h86"; // прошивка
    const std::string other = "\xD0\xB7\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB0.h86"; // загрузка
    Folder.Write(other, Upper(FlashBase) + Data(FlashBase, Pattern(3, 200)) + End);
    const MyAnsiString end = Load(chosen, Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End);
    EXPECT_EQ(Cp1252ToUtf8(end), Loaded(chosen, 40));
    EXPECT_EQ(Flash(FlashBase, 40), Pattern(1));
}

// The program's table of flash types against the drives: each sample drive
// file states its flash (base, size, sectors) as the drive has it, and the
// table must give the same for the drive's flash type.
TEST(FlashTypes, TheProgramsTableMatchesEverySampleDrive) {
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(SimDataDir())) {
        if (entry.path().extension() != ".drive") continue;
        const std::string file = entry.path().filename().string();
        const SimDriveDescription d = SimLoadDrive(entry.path().string());
        const SimRegion* flash = d.drive.FindRegion(d.drive.Identity().flashBaseAddr);
        if (!flash || flash->kind != SimRegionKind::Flash) continue; // a drive without flash to load
        ++checked;
        TFlashGeometry g;
        ASSERT_TRUE(FlashGeometryOfType(d.drive.Identity().flashType, g)) << file;
        EXPECT_EQ(flash->base, d.drive.Identity().flashBaseAddr) << file;
        EXPECT_EQ(flash->size, g.Size) << file;
        EXPECT_EQ(flash->sectorSize, g.SectorSize) << file;
    }
    EXPECT_GE(checked, 4) << "vx20, vx31, vx41 and vx42 have flash";
}

// Asked, and answered no or by nobody: nothing is sent, the firmware runs on.
// A drive whose firmware does not stop gets nothing erased.
TEST_F(FlashLoadTest, NothingIsErasedWithoutAYesOrUnderARunningFirmware) {
    const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
    const std::string head = "fw.h86 was not loaded into " + Drive() + ": ";
    EXPECT_EQ(Load("fw.h86", file, mrCancel), head + "the load was cancelled. Nothing was sent to the drive.");
    // The user's own choice is told as a note, not as an error.
    EXPECT_EQ(Prompt.Requests().back().Kind, TMsgDlgType::mtInformation);
    EXPECT_TRUE(NewRequests().empty());
    SetNoUserAtScreen(true);
    const MyAnsiString headless = Load("fw.h86", file);
    SetNoUserAtScreen(false);
    EXPECT_EQ(headless, head + "nobody can confirm the load: the program runs without windows. Nothing was sent to the "
                               "drive.");
    EXPECT_EQ(Prompt.Requests().back().Kind, TMsgDlgType::mtError);
    EXPECT_TRUE(NewRequests().empty());
    EXPECT_TRUE(FirmwareRunning());

    // The drive answers the stop but its firmware runs on.
    Runner->WithDrive([](SimDrive& d) {
        d.SetStopIgnored(true);
        return 0;
    });
    EXPECT_EQ(Load("fw.h86", file), head + "the firmware of the drive did not stop. Nothing was erased; the flash of "
                                           "the drive is as it was.");
    EXPECT_FALSE(Commands("21").empty());
    EXPECT_TRUE(Commands("23").empty());
    EXPECT_TRUE(Commands("32").empty());
    EXPECT_EQ(Flash(FlashBase, 40), MyAnsiString(40, '\xFF'));
}

// A drive the program is not logged in to (its login failed) has no loader
// commands: nothing is stopped, erased or written, and nothing says the
// firmware was stopped. StopFirmware and Load say why (the loader script
// then says "Nothing was erased; the flash of the drive is as it was").
TEST_F(FlashLoadTest, ADriveWhoseLoginFailedGetsNothingStoppedOrLoaded) {
    const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
    const std::string why = "the program is not logged in to the drive (its login failed or has ended)";
    Folder.Write("fw.h86", file);
    const std::string path = RealPathToStored(Folder.Path() / "fw.h86");
    Ovra(*Device).SetDeviceOnline(false);
    // As the loader script calls it, and a script that loads without
    // stopping first.
    auto task = Run("'" + Device->Name() + "' FlashLoader /fl exch def '" + path +
                    "' fl.CheckFile fl.StopFirmware fl.Load fl.GetResult fl.GetMessage fl.GetFlashState");
    Ovra(*Device).SetDeviceOnline(true);
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'' '" + why + "' 1 '" + why + "' 'Nothing was sent to the drive.'");
    EXPECT_TRUE(Commands("21").empty()) << "the firmware is not stopped";
    EXPECT_TRUE(Commands("23").empty());
    EXPECT_TRUE(Commands("32").empty());
    EXPECT_TRUE(FirmwareRunning());
}

// Another drive answers in the place of the one the file is for: the stop
// says so (not that the drive is silent), a load started all the same
// sends nothing, and the flash state says so (not that the flash may be
// erased, nor that the firmware is stopped).
TEST_F(FlashLoadTest, AChangedDriveIsToldAsSuchAndNothingIsLoaded) {
    const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
    const std::string why = "the drive has changed (another drive answers in its place): nothing was sent";
    Folder.Write("fw.h86", file);
    const std::string path = RealPathToStored(Folder.Path() / "fw.h86");
    Shell.connectionLostAnswer = TConnectionLostAnswer::Unanswered;
    ASSERT_TRUE(RunUntil([&] { return Status(*Device).DeviceInfoValid(); }, vo::test::HangLimit));
    Runner->Faults().Add("cmd=03 times=0 swapid");
    ASSERT_TRUE(RunUntil([&] { return Device->DeviceType() == dtConnectionLost && Device->DriveChanged(); },
                         vo::test::HangLimit));
    // As the loader script calls it, and a script that loads without
    // stopping first.
    auto task = Run("'" + Device->Name() + "' FlashLoader /fl exch def '" + path +
                    "' fl.CheckFile fl.StopFirmware fl.Load fl.GetResult fl.GetMessage fl.GetFlashState");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'' '" + why + "' 1 'erasing the flash sector at 01000000h: " + why + " (B9h)' 'Nothing was sent to the drive.'");
    Runner->Faults().Clear();
    EXPECT_TRUE(Commands("21").empty()) << "the firmware is not stopped";
    EXPECT_TRUE(Commands("23").empty());
    EXPECT_TRUE(Commands("32").empty());
}

// While a load runs, what the flash holds is at hand for a program ended
// from outside (Ctrl+C): held at a request the drive has received and whose
// answer the load has not taken yet, in each phase its sentence (the bytes
// the drive confirmed and the block under way while it writes); nothing
// before the load begins (the firmware's stop) and nothing once it ended.
TEST_F(FlashLoadTest, WhileALoadRunsItSaysWhatTheFlashHoldsIfTheProgramEnds) {
    std::string image(20000, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    Folder.Write("fw.h86", WordHexFile(FlashBase, image));
    const std::string path = RealPathToStored(Folder.Path() / "fw.h86");
    EXPECT_TRUE(InterruptNotes().empty());
    auto task = StartTask("'" + Device->Name() + "' FlashLoader /fl exch def '" + path +
                          "' fl.CheckFile pop fl.StopFirmware pop fl.Load fl.GetResult");
    const std::string load = "The load of fw.h86 into " + DriveMessageName(*Device) + " was cut short while it ";
    const std::string again = ", and its firmware is stopped: load the file again before the drive is restarted.";
    const struct {
        const char* Command;
        std::size_t At; // the frames of the command the drive received
        std::string Said; // "": nothing
    } points[] = {
        {"21", 1, ""},
        {"23", 2,
         load + "erased the flash: no part of the file was written, and the flash of the drive may be erased where "
                "the file goes" +
             again},
        // The 4th write telegram begins the second loader block of 512 bytes:
        // the first is in, the second on its way.
        {"32", 5,
         load + "wrote the flash: the drive's flash is incomplete, it holds the first 512 of the file's 20000 bytes "
                "and perhaps 512 more of the block under way (the rest was not written)" +
             again},
        {"30", 3, load + "read the flash back: the whole file was written but not compared" + again},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.Command);
        ASSERT_TRUE(RunUntil([&] { return Commands(p.Command).size() >= p.At; }, vo::test::HangLimit));
        const std::vector<MyAnsiString> notes = InterruptNotes();
        if (p.Said.empty()) {
            EXPECT_TRUE(notes.empty()) << notes.front();
        } else {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes.front(), p.Said);
        }
    }
    ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, 4 * vo::test::HangLimit));
    EXPECT_EQ(Results(*task), "0") << task->GetErrorMsg();
    EXPECT_TRUE(InterruptNotes().empty()) << "said after the load ended";
}

// The drive changes while its firmware stops: the stop (21h) goes out and
// is confirmed, then another drive answers the status read after it (once:
// the original answers again after that). The end message says what was
// sent and the state the drive was left in, not that nothing was sent;
// nothing is erased. Without a window the device is shown lost meanwhile;
// with one, the user may answer Retry in the box that says the drive has
// changed, and the change comes and goes unmarked: it counts all the same.
TEST_F(FlashLoadTest, ADriveThatChangesWhileItStopsIsToldWhatWasSentAndItsState) {
    const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
    Folder.Write("fw.h86", file);
    TStatusService& s = Status(*Device);
    ASSERT_TRUE(RunUntil([&] { return s.DeviceInfoValid(); }, vo::test::HangLimit));
    // The loader looks at the drive's status seldom: the change is likely
    // over before it looks.
    const TScopedTimeOverride seldom(FlashLoaderStopPoll, 1000);
    for (const TConnectionLostAnswer answer : {TConnectionLostAnswer::Unanswered, TConnectionLostAnswer::Retry}) {
        SCOPED_TRACE(static_cast<int>(answer));
        Shell.connectionLostAnswer = answer;
        ASSERT_TRUE(RunUntil([&] { return Device->DeviceType() == dtOnline && s.GetOnline(); }, vo::test::HangLimit));
        SetFirmwareRunning(true);
        Mark = FramesIn().size();
        const uint64_t changes = s.DriveChangeCount();
        // The stop's answer comes a while after it: the status read after
        // it, another drive's, is asked for only then.
        Runner->Faults().Clear();
        Runner->Faults().Add("cmd=21 times=1 delay=500");
        Prompt.Clear();
        Prompt.Answer(mrYes);
        s.SetupDevice(RealPathToStored(Folder.Path() / "fw.h86"), false);
        ASSERT_TRUE(RunUntil([&] { return !Commands("21").empty(); }, vo::test::HangLimit));
        Runner->Faults().Add("cmd=03 times=1 swapid");
        ASSERT_TRUE(RunUntil(
            [&] {
                // The server probes a drive shown lost once a second of
                // its clock: at once here.
                if (Device->DriveChanged())
                    AnswerTime.Clock.Advance(1000);
                return !s.SetupRequest() && Prompt.Count() > 1;
            },
            vo::test::HangLimit));
        EXPECT_EQ(Prompt.Texts().back(),
                  "fw.h86 was not loaded into " + Drive() +
                      ": the stop (21h) was sent and the drive confirmed it: its firmware is stopped; then another "
                      "drive answered in its place (the drive has changed): nothing more was sent. Nothing was erased; "
                      "the flash of the drive is as it was.");
        Runner->Faults().Clear();
        EXPECT_EQ(Commands("21").size(), 1u);
        EXPECT_TRUE(Commands("23").empty());
        EXPECT_TRUE(Commands("32").empty());
        EXPECT_FALSE(FirmwareRunning()) << "the state the message names";
        EXPECT_EQ(s.DriveChangeCount(), changes + 1);
    }
}

// After a load that failed once it had touched the flash, Restart refuses
// with the flash state's sentence and sends nothing, until a load
// succeeds; after a load that failed before touching the flash (the
// firmware only stopped), and after a good one, it restarts the drive.
TEST_F(FlashLoadTest, RestartAfterALoadThatFailedIsRefusedAndSendsNothing) {
    const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
    Folder.Write("fw.h86", file);
    const std::string path = RealPathToStored(Folder.Path() / "fw.h86");
    TStatusService& s = Status(*Device);
    const std::string load = "'" + Device->Name() + "' FlashLoader /fl exch def '" + path +
        "' fl.CheckFile pop fl.StopFirmware pop fl.Load fl.GetResult [B fl.Restart 'restart asked' ] [B /Msg get ] "
        "tryexcept";
    // Whether the drive got a reset (22h) by the time a few more status
    // answers came.
    const auto resetSent = [&] {
        const uint64_t answers = s.StatusAnswerCount();
        EXPECT_TRUE(RunUntil([&] { return s.StatusAnswerCount() > answers + 3; }, vo::test::HangLimit));
        return !Commands("22").empty();
    };
    struct TCase {
        const char* Rule;
        const char* Told;
        bool Reset;
    } cases[] = {
        {"cmd=32 times=1 status=C4",
         "1 'TFlashLoaderScriptClass.Restart: The flash of the drive holds none of the file (it is erased where the "
         "file goes), and its firmware is stopped: load the file again before the drive is restarted. VX41 axis 1 "
         "on COM7 was not restarted; nothing was sent to the drive.'",
         false},
        {"cmd=23 times=0 drop",
         "1 'TFlashLoaderScriptClass.Restart: No part of the file was written, but the flash of the drive may be "
         "erased where the file goes, and its firmware is stopped: load the file again before the drive is "
         "restarted. VX41 axis 1 on COM7 was not restarted; nothing was sent to the drive.'",
         false},
        {"cmd=23 times=1 status=C3", "1 'restart asked'", true},
        {"cmd=99 times=1 drop", "0 'restart asked'", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rule);
        ASSERT_TRUE(RunUntil([&] { return Device->DeviceType() == dtOnline && s.GetOnline(); }, vo::test::HangLimit));
        SetFirmwareRunning(true);
        Runner->Faults().Clear();
        Runner->Faults().Add(c.Rule);
        Mark = FramesIn().size();
        auto task = Run(load);
        ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Results(*task), c.Told);
        Runner->Faults().Clear();
        EXPECT_EQ(resetSent(), c.Reset);
    }
}

// A load cut off between its blocks (the loader window's Abort; the drive's
// logout asks for the same) names the bytes the drive had confirmed, and
// those bytes are in the drive's flash.
TEST_F(FlashLoadTest, ALoadCutOffBetweenBlocksNamesTheBytesTheDriveConfirmed) {
    std::string file = Upper(FlashBase);
    std::string bytes;
    for (uint32_t k = 0; k < 40; ++k) {
        file += Data(FlashBase + 20 * k, Pattern(static_cast<int>(k)));
        bytes += Pattern(static_cast<int>(k));
    }
    file += End;
    Folder.Write("fw.h86", file);
    // From the fifth write on the drive takes its time: the Abort comes
    // while the load is under way.
    Runner->Faults().Add("cmd=32 from=5 times=0 delay=500");
    auto task = StartTask("'" + Device->Name() + "' FlashLoader /fl exch def '" +
                          RealPathToStored(Folder.Path() / "fw.h86") +
                          "' fl.CheckFile pop fl.StopFirmware pop fl.Load fl.GetMessage fl.GetFlashState");
    ASSERT_TRUE(RunUntil([&] { return Commands("32 ").size() > 4; }, vo::test::HangLimit));
    ASSERT_NE(Loader().LoaderDialog(), nullptr);
    Loader().LoaderDialog()->ButtonClick();
    ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
    Runner->Faults().Clear();
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    const std::string told = Results(*task);
    EXPECT_EQ(told.find("part of the file at most"), std::string::npos) << told;
    const std::string head = "'the load was aborted by the user' 'The flash of the drive holds the first ";
    ASSERT_EQ(told.substr(0, head.size()), head) << told;
    const std::size_t written = std::stoul(told.substr(head.size()));
    EXPECT_NE(told.find(" of the file@'s 1600 bytes, and its firmware is stopped"), std::string::npos) << told;
    EXPECT_GT(written, 0u) << told;
    EXPECT_LT(written, bytes.size()) << told;
    EXPECT_EQ(Flash(FlashBase, written), MyAnsiString(bytes.substr(0, written))) << "told as in the flash";
}

// Restart returns once the drive confirmed the reset (22h): it is on the
// wire, answered, when the call returns. Where the drive refused it, or
// another drive answered in its place since the object was made, the script
// is told in words that name the drive, and a changed drive gets nothing.
TEST_F(FlashLoadTest, RestartWaitsForTheDrivesAnswerAndTellsWhatBecameOfIt) {
    TStatusService& s = Status(*Device);
    ASSERT_TRUE(RunUntil([&] { return s.DeviceInfoValid(); }, vo::test::HangLimit));
    Shell.connectionLostAnswer = TConnectionLostAnswer::Unanswered;
    const std::string restart = "'" + Device->Name() +
        "' FlashLoader /fl exch def fl.StopFirmware [B fl.Restart 'confirmed' ] [B /Msg get ] tryexcept";
    const std::string prefix = "'TFlashLoaderScriptClass.Restart: " + Drive();
    // (A quote inside a string of the notation is written "@'".)
    const auto Quoted = [](std::string T) {
        for (std::size_t at = T.find('\''); at != std::string::npos; at = T.find('\'', at + 2))
            T.insert(at, "@");
        return T;
    };
    struct TCase {
        const char* Rule; // a fault of the reset
        bool Change; // another drive answers once while the firmware is stopped
        std::string Told;
        std::size_t Resets;
    } cases[] = {
        {"", false, "'' 'confirmed'", 1},
        {"cmd=22 times=1 status=C4", false,
         "'' " + prefix + " was not restarted: the drive refused the reset (22h) (" + Quoted(GetOvraErrorMessage(0xC4)) +
             ").'",
         1},
        {"", true, "", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Rule) + (c.Change ? " changed" : ""));
        Runner->Faults().Clear();
        ASSERT_TRUE(RunUntil([&] { return Device->DeviceType() == dtOnline && s.GetOnline(); }, vo::test::HangLimit));
        SetFirmwareRunning(true);
        if (*c.Rule)
            Runner->Faults().Add(c.Rule);
        Mark = FramesIn().size();
        const uint64_t changes = s.DriveChangeCount();
        auto task = StartTask(restart);
        bool swapped = false;
        ASSERT_TRUE(RunUntil(
            [&] {
                if (c.Change && !swapped && !Commands("21").empty()) {
                    Runner->Faults().Add("cmd=03 times=1 swapid");
                    swapped = true;
                }
                if (Device->DriveChanged())
                    AnswerTime.Clock.Advance(1000);
                return !task->GetRunning();
            },
            vo::test::HangLimit));
        // Told at once: the reset's answer had come.
        const std::vector<std::string> resets = Commands("22");
        ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
        if (c.Change) {
            EXPECT_GT(s.DriveChangeCount(), changes);
            const std::string told = Results(*task);
            EXPECT_NE(told.find(prefix + " was not restarted: another drive answered in its place (the drive has "
                                         "changed); nothing was sent to the drive.'"),
                      std::string::npos)
                << told;
        } else {
            EXPECT_EQ(Results(*task), c.Told);
        }
        EXPECT_EQ(resets.size(), c.Resets);
        Runner->Faults().Clear();
    }
}

TEST_F(FlashLoadTest, BrokenFilesAndOtherKindsAreRefusedBeforeAnythingIsSent) {
    std::string badSum = Data(FlashBase, Pattern(1));
    badSum[badSum.size() - 3] = badSum[badSum.size() - 3] == '0' ? '1' : '0';
    const struct {
        const char* Name;
        std::string Text;
        const char* Why;
    } cases[] = {
        {"sum.h86", Upper(FlashBase) + badSum + End, "line 2: the checksum is wrong"},
        {"kind.h86", Upper(FlashBase) + Data(FlashBase, Pattern(1)) + Rec("0400000600000000") + End,
         "line 3: records of kind 06 cannot be loaded (only kinds 00 to 05)"},
        {"outside.h86", Upper(FlashBase) + Data(FlashBase, Pattern(1)) + Upper(0x01040000) + Data(0x01040000, "ab") + End,
         "line 4: address 01040000h is outside the drive's flash (01000000h to 0103FFFFh, one address per 2-byte "
         "word)"},
        {"ram.h86", Data(0x100, Pattern(1)) + End,
         "line 1: address 00000100h is outside the drive's flash (01000000h to 0103FFFFh, one address per 2-byte "
         "word)"},
        // Two records over the same words: the first would be written and
        // the second refused by the drive, leaving half a flash.
        {"overlap.h86", Upper(FlashBase) + Data(FlashBase, Pattern(1)) + Data(FlashBase + 10, Pattern(2)) + End,
         "line 3: words 0100000Ah to 01000013h are written by line 2 already"},
        {"after.h86", Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End + Data(FlashBase + 20, Pattern(2)),
         "line 4: ':' after the end record of line 3 (nothing may follow the end record)"},
        // 40 bytes as objcopy -I binary -O ihex --change-addresses
        // 0x01000000 writes them: byte addresses.
        {"objcopy.h86",
         ":020000040100F9\n:1000000001080F161D242B323940474E555C636A98\n:1000100071787F868D949BA2A9B0B7BEC5CCD3DA88\n"
         ":08002000E1E8EFF6FD040B120C\n:0400000502000000F5\n:00000001FF\n",
         "line 3: the file counts its addresses in bytes (the record starts 16 addresses after line 2, which holds 16 "
         "bytes: 8 words would stay empty after every record); a file for the drive must have one address per 2-byte "
         "word"},
        {"odd.h86", Upper(FlashBase) + Data(FlashBase, "abc") + End, "line 2: 3 bytes are no whole 2-byte words of the drive"},
        {"cut.h86", Upper(FlashBase) + Data(FlashBase, Pattern(1)), "line 3: the file ends before its end record"},
        {"empty.h86", Upper(FlashBase) + End, "the file holds no data"},
    };
    for (const auto& c : cases) {
        Mark = FramesIn().size();
        const MyAnsiString end = Load(c.Name, c.Text, mrNone);
        EXPECT_EQ(end, c.Name + (" was not loaded into " + Drive() + ": ") + c.Why + ". Nothing was sent to the drive.")
            << c.Name;
        EXPECT_TRUE(NewRequests().empty()) << c.Name;
    }
    // What cannot be read at all is named with the system's reason.
    std::filesystem::create_directory(Folder.Path() / "folder.h86");
    const struct {
        const char* Name;
        const char* Why;
    } unread[] = {{"folder.h86", "it is a folder"}, {"gone.h86", "No such file or directory"}};
    for (const auto& c : unread) {
        Mark = FramesIn().size();
        EXPECT_EQ(LoadAsItIs(c.Name, mrNone), c.Name + (" was not loaded into " + Drive() + ": the file '") + (Folder.Path() / c.Name).string() + "' cannot be read: " + c.Why + ". Nothing was sent to the drive.");
        EXPECT_TRUE(NewRequests().empty()) << c.Name;
    }
    EXPECT_EQ(Flash(FlashBase, 40), MyAnsiString(40, '\xFF'));
    EXPECT_EQ(Loader().LoaderDialog(), nullptr) << "the loader never ran";
    EXPECT_EQ(Prompt.Count(), 1u) << "nobody was asked about a refused file";
    EXPECT_TRUE(FirmwareRunning());

    // Kinds the program cannot load are refused by their kind.
    for (const char* name : {"fw.gr3", "fw.E86", "fw.hx2"}) {
        Mark = FramesIn().size();
        MyAnsiString ext = name + 2;
        for (char& ch : ext) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(Load(name, Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End, mrNone),
                  name + (" was not loaded into " + Drive() + ": Velkor-Ovra cannot load ") + ext +
                      " files into a drive, only Intel HEX files (.h86). Nothing was sent to the drive.");
        EXPECT_TRUE(NewRequests().empty()) << name;
    }
    EXPECT_EQ(Flash(FlashBase, 40), MyAnsiString(40, '\xFF'));
}

// A file as objcopy writes it (objcopy -I binary -O ihex --change-addresses
// 0x01000000 --set-start 0x01000000 of 16 bytes: one record, so it fits the
// drive's words), in lower case and with line feeds alone, with its start
// address record: loaded like any other.
TEST_F(FlashLoadTest, AFileAsObjcopyWritesItLoads) {
    const std::string file = ":020000040100f9\n"
                             ":1000000003080d12171c21262b30353a3f44494e68\n"
                             ":0400000502000000f5\n"
                             ":00000001ff\n";
    EXPECT_EQ(Load("objcopy.h86", file), Loaded("objcopy.h86", 16));
    EXPECT_TRUE(Trace.Contains("Load: objcopy.h86 checked, 16 bytes in 1 flash sector"));
    MyAnsiString want;
    for (int i = 0; i < 16; ++i) want.push_back(static_cast<char>(i * 5 + 3));
    EXPECT_EQ(Flash(FlashBase, 16), want);
    EXPECT_EQ(Flash(FlashBase + 8, 2), "\xFF\xFF");
    // One record cannot show whether it counts bytes or words: the question
    // says so before anything is sent.
    ASSERT_FALSE(Prompt.Texts().empty());
    EXPECT_NE(Prompt.Texts()[0].find("; then 1 flash sector is erased and 16 bytes written"), std::string::npos)
        << Prompt.Texts()[0];
    EXPECT_NE(Prompt.Texts()[0].find("\n\nWhether the file counts one address per 2-byte word or per byte cannot be "
                                     "told from a file of one record or of records with gaps between them all: load "
                                     "it only when it was made for the drive's addresses."),
              std::string::npos)
        << Prompt.Texts()[0];

    // A last line without a line feed, as some editors save it.
    std::string cut = file;
    cut.pop_back();
    EXPECT_EQ(Load("nolf.h86", cut), Loaded("nolf.h86", 16));
}

// The user manual's way to a file in the drive's word addresses (od and awk
// over a binary image): run as the manual gives it, its file passes the
// check, shows its units and loads into the flash as the image was.
TEST_F(FlashLoadTest, TheManualsWordAddressRecipeMakesAFileThatLoads) {
    std::ifstream manual(std::filesystem::path(VO_DATA_DIR) / "Doc/English/General/Usermanual.txt");
    std::string line, recipe;
    bool inside = false, found = false;
    while (std::getline(manual, line)) {
        if (line.rfind("```", 0) == 0) {
            found = found || line == "```word-hex";
            if (inside) break;
            inside = line == "```word-hex";
        } else if (inside) {
            recipe += line + "\n";
        }
    }
    ASSERT_TRUE(found) << "the manual has no example word-hex";
    Folder.Write("recipe.sh", recipe);
    // The file the recipe writes for Image, as the program reads it.
    const auto make = [&](const std::string& Image, std::string& File, THexImage& Checked) {
        Folder.Write("fw.bin", Image);
        const std::string cmd = "cd '" + Folder.Path().string() + "' && sh recipe.sh";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << recipe;
        std::ifstream made(Folder.Path() / "fw.h86", std::ios::binary);
        File.assign(std::istreambuf_iterator<char>(made), std::istreambuf_iterator<char>());
        TFlashArea vx41;
        vx41.Start = FlashBase;
        vx41.Size = 0x40000;
        vx41.SectorSize = 0x1000;
        vx41.DataSize = 2;
        vx41.AddrIncrement = 1;
        ASSERT_EQ(ReadHexImage(File, vx41, Checked), "");
        EXPECT_TRUE(Checked.UnitsShown);
        EXPECT_EQ(Checked.ByteCount, Image.size());
    };
    const auto image = [](size_t Size) {
        std::string bytes;
        for (size_t i = 0; i < Size; ++i) bytes.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
        return bytes;
    };
    // 140000 bytes, 70000 words: past 01010000h, so the recipe's second
    // extended address record is made and used too. Every byte lands at its
    // word's address (the program's own reading of the file; moving 140000
    // bytes through the line adds nothing to that).
    {
        const std::string big = image(140000);
        std::string file;
        THexImage checked;
        make(big, file, checked);
        if (HasFatalFailure()) return;
        bool beyond = false;
        for (const THexRecord& r : checked.Records) {
            const size_t at = (r.Address - FlashBase) * 2;
            ASSERT_LE(at + r.Bytes.size(), big.size()) << "line " << r.Line;
            EXPECT_TRUE(r.Bytes == big.substr(at, r.Bytes.size())) << "line " << r.Line;
            beyond = beyond || r.Address >= 0x01010000;
        }
        EXPECT_TRUE(beyond) << "no record past the second extended address record";
    }
    // A file the recipe wrote loads and ends up in the flash.
    const std::string small = image(3000);
    std::string file;
    THexImage checked;
    make(small, file, checked);
    if (HasFatalFailure()) return;
    EXPECT_EQ(Load("fw.h86", file), Loaded("fw.h86", small.size()));
    EXPECT_TRUE(Flash(FlashBase, small.size()) == small);
    EXPECT_EQ(Flash(FlashBase + small.size() / 2, 2), "\xFF\xFF");
}

// Each failure says what happened, with the program's result texts, and
// what the flash holds then.
TEST_F(FlashLoadTest, EachFailureIsWordedByWhatHappened) {
    const std::string file = Upper(FlashBase) + Data(FlashBase, Pattern(1)) + End;
    const std::string head = "Loading fw.h86 into " + Drive() + " failed: ";
    const std::string again = "and its firmware is stopped: load the file again before the drive is restarted.";
    // The advice names a menu item that exists.
    const std::string untouched = std::string("Nothing was erased. The firmware of the drive is stopped. To start it "
                                              "again, reboot the drive (Drive, Reboot...).");
    const struct {
        const char* Rule;
        std::string Why;
    } cases[] = {
        {"cmd=32 times=1 status=C4",
         "the drive refused to write the block of 40 bytes at 01000000h (line 2 of the file): the drive's flash "
         "memory is not erased (C4h). The flash of the drive holds none of the file (it is erased where the file "
         "goes), " +
             again},
        {"cmd=32 times=0 drop",
         "writing the block of 40 bytes at 01000000h (line 2 of the file): Time out: No response from drive. The "
         "flash of the drive holds none of the file but perhaps the block that failed (it is erased where the file "
         "goes), " +
             again},
        {"cmd=23 times=1 status=C3",
         "the drive refused to erase the flash sector at 01000000h: the address is outside the drive's memory (C3h). " +
             untouched},
        // The erase got no answer: the sector may be erased, but nothing of
        // the file was written.
        {"cmd=23 times=0 drop",
         "erasing the flash sector at 01000000h: Time out: No response from drive. No part of the file was written, "
         "but the flash of the drive may be erased where the file goes, " +
             again},
        // The drive says yes but keeps its flash: the read-back finds it.
        {"cmd=32 times=1 status=00 noexec",
         "the flash read back at 01000000h differs from line 2 of the file. The flash of the drive does not hold the "
         "file as it should, " +
             again},
    };
    for (const auto& c : cases) {
        Runner->Faults().Clear();
        Runner->Faults().Add(c.Rule);
        const MyAnsiString end = Load("fw.h86", file);
        EXPECT_EQ(end, head + c.Why) << c.Rule;
        EXPECT_EQ(end.find("failed:", end.find("failed:") + 1), std::string::npos) << "one 'failed:' only: " << end;
        EXPECT_EQ(end.find("holds part of the file"), std::string::npos) << end;
    }
    Runner->Faults().Clear();
    // A load after that is whole again.
    EXPECT_EQ(Load("fw.h86", file), Loaded("fw.h86", 40));
    EXPECT_EQ(Flash(FlashBase, 40), Pattern(1));
}

// A file of many records goes out in loader blocks of 512 bytes, several
// records each: a failure names the block that failed with the lines it
// holds, not the record handed to the loader last, and the bytes the drive
// holds before it. The link going while a block is written is told as such.
TEST_F(FlashLoadTest, AFailureNamesTheBlockThatFailed) {
    // 30 records of 40 bytes (20 words each), lines 2 to 31. The loader
    // block of 512 bytes at 01000000h (lines 2 to 14) goes out in three
    // telegrams (at most 255 bytes each); the record that filled it is moved
    // whole, its last 8 bytes in a block of their own at 01000100h (line 14,
    // the 4th write telegram); the next block of 512 bytes starts at
    // 01000104h (lines 15 to 27, telegrams 5 to 7).
    std::string file = Upper(FlashBase);
    for (int i = 0; i < 30; ++i) file += Data(FlashBase + 20 * i, Pattern(i));
    file += End;
    const std::string head = "Loading many.h86 into " + Drive() + " failed: ";
    const std::string again = ", and its firmware is stopped: load the file again before the drive is restarted.";
    const struct {
        const char* Rule;
        std::string Why;
    } cases[] = {
        {"cmd=32 from=4 times=1 status=C4",
         "the drive refused to write the block of 8 bytes at 01000100h (line 14 of the file): the drive's flash "
         "memory is not erased (C4h). The flash of the drive holds the first 512 of the file's 1200 bytes" +
             again},
        {"cmd=32 times=0 drop",
         "writing the block of 512 bytes at 01000000h (lines 2 to 14 of the file): Time out: No response from drive. "
         "The flash of the drive holds none of the file but perhaps the block that failed (it is erased where the "
         "file goes)" +
             again},
        // The block's second telegram is refused: the first one's bytes are
        // in the flash (counted by telegram), the rest of the block is not.
        {"cmd=32 from=2 times=1 status=C4",
         "the drive refused to write the block of 512 bytes at 01000000h (lines 2 to 14 of the file): the drive's "
         "flash memory is not erased (C4h). The flash of the drive holds the first " +
             std::to_string(FirstTelegram()) + " of the file's 1200 bytes" + again},
        // Unanswered (its repetitions too), the second telegram may have
        // gone in, and the rest of the block with it.
        {"cmd=32 from=2 times=0 drop",
         "writing the block of 512 bytes at 01000000h (lines 2 to 14 of the file): Time out: No response from drive. "
         "The flash of the drive holds the first " +
             std::to_string(FirstTelegram()) + " of the file's 1200 bytes and perhaps more of the block that failed" +
             again},
    };
    for (const auto& c : cases) {
        Runner->Faults().Clear();
        Runner->Faults().Add(c.Rule);
        EXPECT_EQ(Load("many.h86", file), head + c.Why) << c.Rule;
        // The loader window says it too, not only "plugin error" under the
        // action of the record handed over last.
        ASSERT_NE(Loader().LoaderDialog(), nullptr);
        const TLoaderDialog& dlg = *Loader().LoaderDialog();
        EXPECT_EQ(dlg.GetActionText(), "Load failed") << c.Rule;
        ASSERT_FALSE(dlg.Log().empty());
        EXPECT_EQ(dlg.Log().back(), c.Why.substr(0, c.Why.find(". The flash")) + ".") << c.Rule;
    }
    Runner->Faults().Clear();
    EXPECT_EQ(Load("many.h86", file), Loaded("many.h86", 1200));
}

// The link goes while a block is written: that block is named (it went out;
// its repetition could not be sent), not the record handed over last, and
// the bytes before it. The 7th write is the block's third, after two of 250
// bytes the drive confirmed; but their answers are proven only by the
// barrier after the block, which could not be sent either: they count as
// perhaps written.
TEST_F(FlashLoadTest, ALostLinkNamesTheBlockThatWasSent) {
    std::string file = Upper(FlashBase);
    for (int i = 0; i < 30; ++i) file += Data(FlashBase + 20 * i, Pattern(i));
    file += End;
    Runner->Faults().Add("cmd=32 from=7 times=1 hangup");
    EXPECT_EQ(Load("many.h86", file),
              "Loading many.h86 into " + Drive() +
                  " failed: writing the block of 512 bytes at 01000104h (lines 15 to 27 of the file): the telegram "
                  "could not be sent (8Fh). The flash of the drive holds the first " +
                  std::to_string(520) +
                  " of the file's 1200 bytes and perhaps the block that failed, and its firmware is stopped: load the file again before the drive "
                  "is restarted.");
}

// A write whose answer was lost is sent again and refused: the flash holds
// it already. The loader reads the rest of the block back and goes on, and
// the load ends whole. Where the read-back gets no answer either, the load
// fails, telling that the flash may hold more of the block than the drive
// confirmed.
TEST_F(FlashLoadTest, AWriteWhoseAnswerWasLostIsReadBackAndTheLoadGoesOn) {
    std::string file = Upper(FlashBase), bytes;
    for (int i = 0; i < 30; ++i) {
        file += Data(FlashBase + 20 * i, Pattern(i));
        bytes += Pattern(i);
    }
    file += End;
    // The 2nd telegram is the first block's second, the 6th the second
    // block's (at 01000104h, 520 bytes into the file) second.
    for (const char* rule : {"cmd=32 from=2 times=1 drop", "cmd=32 from=6 times=1 drop"}) {
        Runner->Faults().Clear();
        Runner->Faults().Add(rule);
        EXPECT_EQ(Load("many.h86", file), Loaded("many.h86", 1200)) << rule;
        EXPECT_TRUE(Flash(FlashBase, 1200) == bytes) << rule;
    }
    Runner->Faults().Clear();
    Runner->Faults().Add("cmd=32 from=6 times=1 drop");
    char readBack[64];
    std::snprintf(readBack, sizeof readBack, "cmd=30 addr=%X times=0 drop", FlashBase + 0x104 + 125);
    Runner->Faults().Add(readBack);
    EXPECT_EQ(Load("many.h86", file),
              "Loading many.h86 into " + Drive() +
                  " failed: the drive refused to write the block of 512 bytes at 01000104h (lines 15 to 27 of the "
                  "file): the drive's flash memory is not erased (C4h). The flash of the drive holds the first 770 of "
                  "the file's 1200 bytes and perhaps more of the block that failed, and its firmware is stopped: load "
                  "the file again before the drive is restarted.");
    // The telegram did go in.
    EXPECT_TRUE(Flash(FlashBase, 1020) == bytes.substr(0, 1020));
    Runner->Faults().Clear();
}

} // namespace
} // namespace vo::test
