// The curve service on the simulated drive: start-up with the reader script,
// downloads with the writer script and their checks, the lists, numbering,
// joining, creation through the creation dialog and the configuration data
// interface.
#include "curves/ocCurSrv.h"

#include "curves/cuDatInt.h"
#include "curves/psProfObj.h"
#include "curves/psProfSrv.h"
#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "kernel/ExeCtrl.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "storagelib/SL20Dic.h"
#include "tests/curves/CurveServiceFixture.h"
#include "tests/parameters/ParDatFixture.h"
#include "tests/support/ExpectError.h"

#include <algorithm>
#include <fstream>

namespace vo::test {
namespace {

using namespace std::chrono_literals;
using enum TCurveWorkState;

class CurveServiceTest : public CurveServiceTestBase {};

std::vector<MyAnsiString> Raw(const TCurve& C) { return C.RawDataLines(); }

// The drive holds curves 3 and 7: the start-up reads both into the download
// list in ID order, as the drive has them.
TEST_F(CurveServiceTest, StartUpReadsTheDrivesCurvesInIDOrder) {
    auto seven = MakeCurve(7, "Seven", 5, [](int i) { return -100000 + 7 * i; });
    auto three = MakeCurve(3, "Three of twenty-two ch", 3, [](int i) { return i * 1000; });
    Seed({seven.get(), three.get()});
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    EXPECT_EQ(s.ServiceStatus(), dsStarted);
    ASSERT_EQ(s.GetNumberOfDownloadCurves(), 2);
    EXPECT_EQ(s.GetNumberOfHelpCurves(), 0);
    TCurve* a = s.GetDownloadCurveAtIndex(0);
    TCurve* b = s.GetDownloadCurveAtIndex(1);
    EXPECT_EQ(a->GetID(), 3);
    EXPECT_EQ(b->GetID(), 7);
    EXPECT_EQ(s.GetDownloadCurveAtIndex(2), nullptr);
    for (TCurve* c : {a, b}) {
        EXPECT_TRUE(c->GetDownloaded());
        EXPECT_FALSE(c->Changed());
    }
    EXPECT_TRUE(s.GetDownloadDone());
    EXPECT_EQ(Raw(*a), Raw(*three));
    EXPECT_EQ(Raw(*b), Raw(*seven));
    EXPECT_EQ(b->GetDataInt(0), -100000);
    EXPECT_EQ(b->GetWizardParIntValue(6), -5);
    EXPECT_EQ(a->GetCurveName(), "Three of twenty-two ch");
    EXPECT_TRUE(s.Model()->GetVisible());
}

TEST_F(CurveServiceTest, AnEmptyCurveMemoryGivesAnEmptyList) {
    Poke(CurveBase, std::string(CurveTableBytes, '\xFF'));
    TDevice& d = Online();
    EXPECT_EQ(Curves(d).ServiceStatus(), dsStarted);
    EXPECT_EQ(Curves(d).GetNumberOfDownloadCurves(), 0);
    EXPECT_TRUE(Curves(d).GetDownloadDone());
}

// A reader that fails leaves the service in error with its node hidden; the
// device's other services run on.
TEST_F(CurveServiceTest, AFailingReaderHidesTheNodeAndOthersStart) {
    // The table names a curve beyond the drive's memory.
    Poke(CurveBase, MyAnsiString("\x00\x00\x10\x00", 4) + std::string(CurveTableBytes - 4, '\xFF'));
    TDevice& d = NewDevice();
    EXPECT_TRUE(Start(d));
    ASSERT_TRUE(Until([&] { return Curves(d).ServiceStatus() != dsStarting; }));
    EXPECT_EQ(Curves(d).ServiceStatus(), dsError);
    EXPECT_FALSE(Curves(d).Model()->GetVisible());
    EXPECT_EQ(Modules(d).ServiceStatus(), dsStarted);
    EXPECT_EQ(d.FindService<TUnitService>("UnitService")->ServiceStatus(), dsStarted);
    EXPECT_TRUE(Curves(d).GetReady());
}

TEST_F(CurveServiceTest, WithoutAnInstanceTheServiceIsDisabled) {
    Runner->WithDrive([](SimDrive& s) {
        for (auto& i : s.Instances()) i.present = false;
        return 0;
    });
    TDevice& d = NewDevice();
    Start(d);
    ASSERT_TRUE(Until([&] { return Curves(d).ServiceStatus() != dsStarting && Curves(d).ServiceStatus() != dsStopped; }));
    EXPECT_EQ(Curves(d).ServiceStatus(), dsDisabled);
    EXPECT_FALSE(Curves(d).Model()->GetVisible());
    EXPECT_EQ(CountPrefix("30 00 00 40 00"), 0u) << "no curve memory read";
}

// Round trip: what a download writes, an upload after a reset reads back.
TEST_F(CurveServiceTest, DownloadWritesTheLayoutAndAnUploadReadsItBack) {
    TScriptedCurveDialog dialog;
    Poke(CurveBase, std::string(CurveTableBytes, '\xFF'));
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    // A sine of 0.5 s, 501 points, ID 1.
    dialog.Script = [](TWizardFlow& F) {
        F.SelectWizard(0);
        EXPECT_EQ(F.Next(), false); // type -> settings
        EXPECT_EQ(F.Next(), false); // settings -> info
        EXPECT_EQ(F.GetPage(), TWizardPage::wpInfo);
        F.Next();
        F.SetNoOfSetPoints(501);
        return FinishFlow(F);
    };
    TCurve* sine = s.CreateNew();
    ASSERT_NE(sine, nullptr);
    EXPECT_EQ(sine->GetNoOfSetPoints(), 501);
    // A VA curve, ID 2.
    dialog.Script = [](TWizardFlow& F) {
        F.SelectWizard(1);
        F.Next();
        F.SetCurveID(2);
        return FinishFlow(F);
    };
    TCurve* va = s.CreateNew();
    ASSERT_NE(va, nullptr) << (Prompt.Count() ? Prompt.Texts().back() : MyAnsiString());
    EXPECT_EQ(va->GetID(), 2);
    // Both move to the download list; a curve marked for deletion joins them.
    for (TCurve* c : {sine, va}) s.InsertDownload(CopyOf(*c), s.GetNumberOfDownloadCurves());
    auto marked = MakeCurve(3, "Gone", 4, [](int i) { return i; });
    marked->SetDownloaded(true);
    marked->SetDeleteRequest(true);
    s.InsertDownload(std::move(marked), 1);
    ASSERT_EQ(s.GetNumberOfDownloadCurves(), 3);
    EXPECT_FALSE(s.GetDownloadDone());

    const std::size_t from = FramesIn().size();
    int resp = 0;
    s.Download(false, [&] { ++resp; });
    ASSERT_TRUE(Until([&] { return s.GetReady() && resp == 1; }));
    EXPECT_EQ(s.LastAbortMessage(), "");
    EXPECT_EQ(s.GetNumberOfDownloadCurves(), 2);
    EXPECT_TRUE(s.GetDownloadDone());
    EXPECT_GT(CountPrefix("31 ", from), 0u);
    const auto frames = FramesIn();
    EXPECT_EQ(std::count(frames.begin() + std::ptrdiff_t(from), frames.end(), "90 0D"), 1);
    // The table: ID 1 right after it, ID 2 after the sine, ID 3 none.
    const MyAnsiString table = Peek(CurveBase, 12);
    const std::uint32_t second = CurveTableBytes + 70 + 501 * 4;
    MyAnsiString want("\x90\x01\x00\x00", 4);
    want += static_cast<char>(second & 0xFF);
    want += static_cast<char>((second >> 8) & 0xFF);
    want += MyAnsiString("\x00\x00\xFF\xFF\xFF\xFF", 6);
    EXPECT_EQ(table, want);

    // The curve memory is lost and comes back from flash with a reset.
    std::vector<std::vector<MyAnsiString>> expected;
    for (int i = 0; i < 2; ++i) expected.push_back(Raw(*s.GetDownloadCurveAtIndex(i)));
    Poke(CurveBase, std::string(CurveTableBytes, '\0'));
    auto task = std::make_unique<TScriptTask>();
    TRef<TSLObject> block = SLDecodeString("[B 'BOX1' OvraInterface /o exch def o.ResetDevice ]");
    task->SetScript(dynamic_cast<TSLBlock*>(block.Get()));
    task->SetContext(TRef<TSLContext>(Storage->CreateContext(false)).Get());
    task->Start();
    ASSERT_TRUE(Until([&] { return !task->GetRunning(); }));
    EXPECT_EQ(Peek(CurveBase, 12), table);

    s.Upload(false);
    ASSERT_TRUE(Until([&] { return s.GetReady() && s.GetNumberOfDownloadCurves() == 2; }));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Raw(*s.GetDownloadCurveAtIndex(i)), expected[std::size_t(i)]);
        EXPECT_TRUE(s.GetDownloadCurveAtIndex(i)->GetDownloaded());
    }
    EXPECT_EQ(s.GetDownloadCurveAtIndex(0)->GetNoOfSetPoints(), 501);
    EXPECT_TRUE(s.GetDownloadDone());

    // Uploads again: every curve read is the drive's and unchanged.
    for (int again = 0; again < 3; ++again) {
        SCOPED_TRACE(again);
        const TCurve* before = s.GetDownloadCurveAtIndex(0);
        s.Upload(false);
        ASSERT_TRUE(Until([&] {
            return s.GetReady() && s.GetNumberOfDownloadCurves() == 2 && s.GetDownloadCurveAtIndex(0) != before;
        }));
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(s.GetDownloadCurveAtIndex(i)->GetDownloaded());
            EXPECT_FALSE(s.GetDownloadCurveAtIndex(i)->Changed());
        }
        EXPECT_TRUE(s.GetDownloadDone());
    }
}

// The checks before a download: unique IDs, IDs the drive can hold, the
// drive's curve memory. An aborted download sends nothing and still answers.
TEST_F(CurveServiceTest, DownloadChecksAbortBeforeAnythingIsSent) {
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    int resp = 0;
    auto run = [&](const char* expected) {
        const std::size_t from = FramesIn().size();
        const int before = resp;
        s.Download(false, [&] { ++resp; });
        EXPECT_TRUE(Until([&] { return s.GetReady() && resp == before + 1; }));
        EXPECT_EQ(s.LastAbortMessage(), expected);
        if (*expected) {
            EXPECT_EQ(CountPrefix("31 ", from), 0u);
            EXPECT_EQ(Prompt.Texts().back(), expected);
        }
    };
    s.InsertDownload(MakeCurve(5, "A", 2, [](int) { return 0; }), 0);
    s.InsertDownload(MakeCurve(5, "B", 2, [](int) { return 0; }), 1);
    EXPECT_FALSE(s.AreIDUnique());
    run("Download aborted! Curve ID must be unique. The ID 5 is used more than once. Please give correct IDs or "
        "remove not used curves.");
    EXPECT_EQ(s.GetNumberOfDownloadCurves(), 2);

    // One of them marked for deletion: the download goes though the IDs are
    // not unique.
    s.GetDownloadCurveAtIndex(1)->SetDownloaded(true);
    s.GetDownloadCurveAtIndex(1)->SetDeleteRequest(true);
    EXPECT_FALSE(s.AreIDUnique());
    run("");
    EXPECT_EQ(s.GetNumberOfDownloadCurves(), 1);

    // An ID the drive has no place for: named, nothing marked downloaded.
    s.InsertDownload(MakeCurve(101, "Far", 2, [](int) { return 0; }), 1);
    run("Download aborted! The curve 'Far' has the ID 101, which is outside 1..100. Please give correct IDs or remove "
        "not used curves.");
    EXPECT_FALSE(s.GetDownloadCurveAtIndex(1)->GetDownloaded());
    s.RemoveDownload(s.GetDownloadCurveAtIndex(1));

    // 65280 bytes fit, one curve more than that does not.
    while (s.GetNumberOfDownloadCurves() > 0) {
        s.GetDownloadCurveAtIndex(0)->SetDownloaded(false);
        s.RemoveDownload(s.GetDownloadCurveAtIndex(0));
    }
    s.InsertDownload(MakeCurve(1, "Big", 8000, [](int i) { return i; }), 0);
    s.InsertDownload(MakeCurve(2, "Bigger", 8284, [](int i) { return -i; }), 1);
    s.InsertDownload(MakeCurve(3, "Tail", 1, [](int) { return 0; }), 2);
    run("Download aborted! Memory size exceded!\rAvailable memory: 65280\rRequested memory: 65350\r");
    s.RemoveDownload(s.GetDownloadCurveAtIndex(2));
    s.GetDownloadCurveAtIndex(1)->AddNewIntData(7);
    s.GetDownloadCurveAtIndex(1)->SetNoOfSetPoints(8285);
    run("");
    EXPECT_EQ(s.MaxDataSize(), 65280);
    EXPECT_TRUE(s.GetDownloadDone());
    EXPECT_EQ(Peek(CurveBase + (CurveTableBytes + 70 + 8000 * 4 + 70) / 2 + 8284 * 2, 4), MyAnsiString("\x07\0\0\0", 4));
}

// Without the unit service the curve service cannot start; the device's
// other services run on.
class CurveServiceNoUnitsTest : public CurveServiceTestBase {
    void RegisterServices() override {
        DeviceTestBase::RegisterServices();
        Manager->RegisterServiceClass("CurveService", DeviceServiceClass<TCurveService>());
    }
};

TEST_F(CurveServiceNoUnitsTest, ItLogsWhichServiceIsMissing) {
    TDevice& d = NewDevice();
    Start(d);
    EXPECT_EQ(Curves(d).ServiceStatus(), dsError);
    EXPECT_TRUE(Trace.Contains("couldn't start data service: unit service does not exist"));
    EXPECT_EQ(Modules(d).ServiceStatus(), dsStarted);
}

class CurveServiceVx31Test : public CurveServiceTestBase {
    const char* DriveFile() const override { return "vx31.drive"; }
};

// A description with the block size only: the memory is the default 65280.
TEST_F(CurveServiceVx31Test, ADescriptionWithoutThePointerSizeUsesTheDefault) {
    TDevice& d = NewDevice();
    Start(d);
    ASSERT_TRUE(Until([&] { return Curves(d).ServiceStatus() != dsStarting && Curves(d).ServiceStatus() != dsStopped; }));
    TCurveService& s = Curves(d);
    ASSERT_TRUE(Until([&] { return s.GetReady(); }));
    s.InsertDownload(MakeCurve(1, "Big", 16303, [](int) { return 0; }), 0);
    const std::size_t from = FramesIn().size();
    int resp = 0;
    s.Download(false, [&] { ++resp; });
    ASSERT_TRUE(Until([&] { return resp == 1; }));
    EXPECT_EQ(s.LastAbortMessage(),
              "Download aborted! Memory size exceded!\rAvailable memory: 65280\rRequested memory: 65282\r");
    EXPECT_EQ(CountPrefix("31 ", from), 0u);
}


TEST_F(CurveServiceTest, OfflineAndInstallProfilesRunNoScript) {
    TDevice& off = NewDevice("VelkorOffline");
    off.SetStrVar("ConfigFile", RealPathToStored(DataPath("Configs/VX41-Sample.vkc")));
    ASSERT_TRUE(Start(off));
    EXPECT_EQ(Curves(off).ServiceStatus(), dsStarted);
    EXPECT_EQ(CountPrefix("30 00 00 40 00"), 0u);

    // The installation profile is online but reads no curves either.
    TDevice& inst = NewDevice("VelkorInstallAndConfigure");
    ASSERT_TRUE(Start(inst));
    ASSERT_TRUE(Until([&] { return Curves(inst).ServiceStatus() != dsStarting && Curves(inst).GetReady(); }));
    EXPECT_EQ(Curves(inst).ServiceStatus(), dsStarted);
    EXPECT_EQ(Curves(inst).GetNumberOfDownloadCurves(), 0);
    EXPECT_EQ(CountPrefix("30 00 00 40 00"), 0u);
}

// The question before a download says that the firmware is stopped: a
// running drive gets the stop (21h) before anything of its curve memory is
// written; a drive that goes on running gets nothing written.
TEST_F(CurveServiceTest, DownloadIntoARunningDriveStopsItFirst) {
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    auto& status = *d.FindService<TStatusService>("StatusService");
    auto running = [&](bool Ignore) {
        Runner->WithDrive([&](SimDrive& D) {
            D.SetRunning(true);
            D.SetStopIgnored(Ignore);
            return 0;
        });
        return Until([&] { return status.GetRunning(); });
    };
    auto firstIndex = [&](const std::string& Prefix, std::size_t From) {
        const auto all = FramesIn();
        for (std::size_t i = From; i < all.size(); ++i)
            if (all[i].rfind(Prefix, 0) == 0) return i;
        return all.size();
    };
    ASSERT_TRUE(running(false));
    s.InsertDownload(MakeCurve(1, "A", 4, [](int i) { return i; }), 0);
    std::size_t from = FramesIn().size();
    int resp = 0;
    s.Download(false, [&] { ++resp; });
    ASSERT_TRUE(Until([&] { return s.GetReady() && resp == 1; }));
    EXPECT_EQ(s.LastAbortMessage(), "");
    EXPECT_TRUE(s.GetDownloadDone());
    ASSERT_GT(CountPrefix("31 ", from), 0u);
    EXPECT_LT(firstIndex("21", from), firstIndex("31 ", from)) << "stopped before the curve memory is written";
    EXPECT_FALSE(Runner->WithDrive([](SimDrive& D) { return D.Running(); }));
    EXPECT_FALSE(status.GetRunning());

    // A stopped drive is written at once, without another stop.
    s.GetDownloadCurveAtIndex(0)->SetID(2);
    from = FramesIn().size();
    s.Download(false, [&] { ++resp; });
    ASSERT_TRUE(Until([&] { return s.GetReady() && resp == 2; }));
    EXPECT_GT(CountPrefix("31 ", from), 0u);
    EXPECT_EQ(CountPrefix("21", from), 0u);

    // The stop is answered but the firmware runs on: nothing is written.
    TScopedTimeOverride fast(CurveStopTimeout, 1500);
    ASSERT_TRUE(running(true));
    s.GetDownloadCurveAtIndex(0)->SetID(3);
    from = FramesIn().size();
    s.Download(false, [&] { ++resp; });
    ASSERT_TRUE(Until([&] { return s.GetReady() && resp == 3; }));
    EXPECT_EQ(s.LastAbortMessage(),
              "Download aborted! The firmware of the drive did not stop. Nothing was written to the drive.");
    EXPECT_GT(CountPrefix("21", from), 0u);
    EXPECT_EQ(CountPrefix("31 ", from), 0u);
    EXPECT_FALSE(s.GetDownloadDone());
}

// A download the user starts from the curve list (no one waits for its
// answer) says how it ended when the marks in the list do not: a firmware it
// left stopped, and a refusal with the drive's answer.
TEST_F(CurveServiceTest, ADownloadFromTheListSaysWhatBecameOfTheFirmware) {
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    auto& status = *d.FindService<TStatusService>("StatusService");
    Runner->WithDrive([&](SimDrive& D) {
        D.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(Until([&] { return status.GetRunning(); }));
    s.InsertDownload(MakeCurve(1, "A", 4, [](int i) { return i; }), 0);
    Prompt.Clear();
    s.Download(false);
    ASSERT_TRUE(Until([&] { return s.GetReady() && !Prompt.Texts().empty(); }));
    EXPECT_TRUE(s.GetDownloadDone());
    EXPECT_EQ(Prompt.Texts(),
              std::vector<MyAnsiString>{MyAnsiString("The curves were downloaded into the drive.\r") + FirmwareStoppedNote});

    // The drive refuses the curve memory: the message names its answer.
    Runner->Faults().Add("cmd=31 status=C3");
    s.GetDownloadCurveAtIndex(0)->SetID(2);
    Prompt.Clear();
    s.Download(false);
    ASSERT_TRUE(Until([&] { return s.GetReady() && !Prompt.Texts().empty(); }));
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    const MyAnsiString t = Prompt.Texts()[0];
    EXPECT_EQ(t.rfind("The curves could not be downloaded into the drive: ", 0), 0u) << t;
    EXPECT_NE(t.find("the drive answered: the address is outside the drive's memory (C3h)"), MyAnsiString::npos) << t;
    EXPECT_NE(t.find(FirmwareStoppedNote), MyAnsiString::npos) << t;
    EXPECT_EQ(t.find("CurveWriter"), MyAnsiString::npos) << "the script's name means nothing to the user: " << t;
    EXPECT_FALSE(s.LastDownloadError().empty());

    // With a second drive in the project the boxes name the drive: the
    // download's result and an abort (whose words, kept for the caller,
    // stay as they are).
    TDevice& other = Manager->CreateDevice("BOX9", "VelkorOnline");
    const MyAnsiString drive = DriveNameAndPlace(d) + ": ";
    Runner->Faults().Add("cmd=31 status=C3");
    s.GetDownloadCurveAtIndex(0)->SetID(3);
    Prompt.Clear();
    s.Download(false);
    ASSERT_TRUE(Until([&] { return s.GetReady() && !Prompt.Texts().empty(); }));
    ASSERT_EQ(Prompt.Texts().size(), 1u);
    EXPECT_EQ(Prompt.Texts()[0].rfind(drive + "The curves could not be downloaded into the drive: ", 0), 0u)
        << Prompt.Texts()[0];
    s.InsertDownload(MakeCurve(3, "B", 4, [](int i) { return i; }), 1);
    Prompt.Clear();
    int resp = 0;
    s.Download(false, [&] { ++resp; });
    ASSERT_TRUE(Until([&] { return s.GetReady() && resp == 1; }));
    const MyAnsiString aborted = "Download aborted! Curve ID must be unique. The ID 3 is used more than once. Please "
                                 "give correct IDs or remove not used curves.";
    EXPECT_EQ(s.LastAbortMessage(), aborted);
    EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{drive + aborted});
    Manager->DestroyDevice(other);
}

// What a logout would drop: curves made or changed in the edit list (not
// those downloaded unchanged since) and download curves not in the drive.
TEST_F(CurveServiceTest, UnsavedWorkNamesWhatExistsNowhereElse) {
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    EXPECT_TRUE(s.UnsavedWork().empty());
    auto made = MakeCurve(1, "Made", 4, [](int i) { return i; });
    made->SetModified(true);
    TCurve* edit = made.get();
    s.InsertEdit(std::move(made), 0);
    auto copy = MakeCurve(5, "Copied", 2, [](int) { return 0; });
    copy->SetModified(false); // as read from a file
    copy->SetChanged(false);
    s.InsertEdit(std::move(copy), 1);
    EXPECT_EQ(s.UnsavedWork(),
              (std::vector<MyAnsiString>{"the curve \"Made\" of the edit list, made or changed here"}));
    // Copied into the download list: not in the drive yet.
    s.InsertDownload(CopyOf(*edit), 0);
    EXPECT_EQ(s.UnsavedWork(),
              (std::vector<MyAnsiString>{"the curve \"Made\" of the edit list, made or changed here",
                                         "the curve \"Made\" of the download list, not downloaded into the drive"}));
    int resp = 0;
    s.Download(false, [&] { ++resp; });
    ASSERT_TRUE(Until([&] { return s.GetReady() && resp == 1; }));
    EXPECT_TRUE(s.UnsavedWork().empty()) << "downloaded as it is in the edit list";
    edit->SetDataInt(1, 7);
    EXPECT_EQ(s.UnsavedWork(),
              (std::vector<MyAnsiString>{"the curve \"Made\" of the edit list, made or changed here"}));
}

// A failed upload leaves the download list as it was.
TEST_F(CurveServiceTest, AFailedUploadKeepsTheDownloadList) {
    auto one = MakeCurve(1, "One", 3, [](int i) { return i; });
    Seed({one.get()});
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    ASSERT_EQ(s.GetNumberOfDownloadCurves(), 1);
    Poke(CurveBase, MyAnsiString("\x00\x00\x10\x00", 4));
    s.Upload(false);
    ASSERT_TRUE(Until([&] { return s.GetReady() && Trace.Contains("CurveReader"); }));
    EXPECT_EQ(s.ServiceStatus(), dsStarted) << "only the start-up upload puts the service in error";
    ASSERT_EQ(s.GetNumberOfDownloadCurves(), 1);
    EXPECT_EQ(Raw(*s.GetDownloadCurveAtIndex(0)), Raw(*one));
    EXPECT_TRUE(s.Model()->GetVisible());
}

// A logout that comes while a download runs ends the download, tells it in
// the logout's words and lets the drive go: the device stops, whether the
// download waited for the firmware it stopped (a firmware that ignores the
// stop would be waited for far longer than the test runs) or its writer was
// between two telegrams; nothing follows the logout telegram.
TEST_F(CurveServiceTest, ALogoutEndsADownloadUnderWay) {
    TScopedTimeOverride slow(CurveStopTimeout, 3600000);
    struct TWhile {
        const char* Name;
        bool StopIgnored;
        const char* Fault; // holds the writer's first telegram back a while
        const char* Sent; // the download has come this far
        const char* Told;
    };
    const TWhile cases[] = {
        {"waiting for the firmware", true, "", "21",
         "the drive was logged out while the download was under way. Nothing was written to the drive."},
        {"writing", false, "cmd=31 times=1 delay=300", "31 ",
         "the drive was logged out while the download was under way ("},
    };
    for (const TWhile& c : cases) {
        SCOPED_TRACE(c.Name);
        TDevice& d = Online();
        TCurveService& s = Curves(d);
        Runner->WithDrive([&](SimDrive& D) {
            D.SetRunning(true);
            D.SetStopIgnored(c.StopIgnored);
            return 0;
        });
        ASSERT_TRUE(Until([&] { return Status(d).GetRunning(); }));
        if (*c.Fault) Runner->Faults().Add(c.Fault);
        s.InsertDownload(MakeCurve(1, "A", 4, [](int i) { return i; }), 0);
        const std::size_t from = FramesIn().size();
        int resp = 0;
        s.Download(false, [&] { ++resp; });
        ASSERT_TRUE(Until([&] { return CountPrefix(c.Sent, from) > 0; }));
        Prompt.Clear();
        ASSERT_TRUE(Stop(d)) << "the logout did not end";
        EXPECT_EQ(s.ServiceStatus(), dsStopped);
        EXPECT_TRUE(s.GetReady());
        EXPECT_EQ(resp, 1) << "the download's caller is answered";
        EXPECT_FALSE(s.GetDownloadDone());
        ASSERT_EQ(Prompt.Texts().size(), 1u);
        const MyAnsiString told = Prompt.Texts()[0];
        EXPECT_EQ(told.rfind("The curves of " + d.DisplayName() + " were not downloaded: " + c.Told, 0), 0u) << told;
        const auto all = FramesIn();
        const auto logout = std::find(all.begin() + std::ptrdiff_t(from), all.end(), "02");
        ASSERT_NE(logout, all.end()) << "the logout telegram went";
        EXPECT_EQ(all.end() - logout, 1) << "sent after the logout: " << all.back();
        Manager->DestroyDevice(d);
        Runner->Faults().Clear();
        Runner->WithDrive([&](SimDrive& D) {
            D.SetStopIgnored(false);
            return 0;
        });
    }
}

// A stop while the upload's answer is due waits for it.
TEST_F(CurveServiceTest, AStopWaitsForTheTransfersAnswer) {
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    Runner->Faults().Add("cmd=30 times=1 delay=300");
    s.Upload(false);
    ASSERT_TRUE(Until([&] { return CountPrefix("30 00 00 40 00") == 2; }));
    bool w = false;
    s.ShutDown(w);
    EXPECT_TRUE(w);
    EXPECT_NE(s.ServiceStatus(), dsStopped);
    ASSERT_TRUE(Until([&] { return s.ServiceStatus() == dsStopped; }));
    EXPECT_TRUE(s.GetReady());
}

TEST_F(CurveServiceTest, ListsMarkOnlineAndFreeOffline) {
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    auto c = MakeCurve(4, "Stored", 2, [](int) { return 0; });
    c->SetDownloaded(true);
    TCurve* stored = c.get();
    s.InsertDownload(std::move(c), 0);
    s.RemoveDownload(stored);
    ASSERT_EQ(s.GetNumberOfDownloadCurves(), 1);
    EXPECT_TRUE(stored->DeleteRequest());
    EXPECT_FALSE(s.GetDownloadDone());

    TDevice& off = NewDevice("VelkorOffline");
    TCurveService& o = Curves(off);
    auto e = MakeCurve(4, "Stored", 2, [](int) { return 0; });
    e->SetDownloaded(true);
    TCurve* p = e.get();
    o.InsertDownload(std::move(e), 0);
    o.RemoveDownload(p);
    EXPECT_EQ(o.GetNumberOfDownloadCurves(), 0);

    // The help list: insert before an index, move, remove; strangers are ignored.
    for (const char* n : {"A", "B", "C"}) s.InsertEdit(MakeCurve(1, n, 2, [](int) { return 0; }), 0);
    EXPECT_EQ(s.GetHelpCurveAtIndex(0)->GetName(), "C");
    s.ShiftEdit(s.GetHelpCurveAtIndex(0), 2);
    EXPECT_EQ(s.GetHelpCurveAtIndex(2)->GetName(), "C");
    s.RemoveEdit(stored);
    s.RemoveEdit(s.GetHelpCurveAtIndex(1));
    EXPECT_EQ(s.GetNumberOfHelpCurves(), 2);
    EXPECT_EQ(s.GetHelpCurveAtIndex(1)->GetName(), "C");
    EXPECT_EQ(s.GetHelpCurveAtIndex(5), nullptr);
}

TEST_F(CurveServiceTest, AutoNumberingSkipsMarkedCurvesAndKnowsItsLimit) {
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    s.InsertDownload(MakeCurve(9, "A", 2, [](int) { return 0; }), 9);
    s.InsertDownload(MakeCurve(9, "B", 2, [](int) { return 0; }), 9);
    s.InsertDownload(MakeCurve(9, "C", 2, [](int) { return 0; }), 9);
    s.GetDownloadCurveAtIndex(1)->SetDeleteRequest(true);
    Prompt.Answer(mrNo);
    s.AutoNumerateCurves();
    EXPECT_EQ(s.GetDownloadCurveAtIndex(0)->GetID(), 9);
    Prompt.Answer(mrYes);
    s.AutoNumerateCurves();
    EXPECT_EQ(Prompt.Texts().back(),
              "This command will distribute new ID numbers to your curves. Do you want to continue?");
    EXPECT_EQ(s.GetDownloadCurveAtIndex(0)->GetID(), 1);
    EXPECT_EQ(s.GetDownloadCurveAtIndex(1)->GetID(), 9);
    EXPECT_EQ(s.GetDownloadCurveAtIndex(2)->GetID(), 2);

    while (s.GetNumberOfDownloadCurves() <= 100) s.InsertDownload(MakeCurve(7, "N", 2, [](int) { return 0; }), 0);
    s.AutoNumerateCurves();
    EXPECT_EQ(Prompt.Texts().back(), "Auto Numeration failed! There are currently more than 100 curves in the list, "
                                     "but there are only 100 different IDs available.");
    EXPECT_EQ(s.GetDownloadCurveAtIndex(0)->GetID(), 7);
}

TEST(CurveJoin, ProposalOfPoints) {
    struct TCase {
        double Total, Resolution;
        int Count;
        std::int32_t Proposal;
    } cases[] = {
        {4.0, 0.001, 3, 4001}, // 1 s + 2 s + 1 s at 1 ms
        {20.0, 0.001, 1, 16001}, // at most 16001
        {0.002, 0.001, 3, 4}, // fewer points than curves: one per curve
    };
    for (const TCase& c : cases) EXPECT_EQ(TCurveService::JoinProposal(c.Total, c.Resolution, c.Count), c.Proposal);
}

TEST_F(CurveServiceTest, JoinOffersAnOffsetAndResamples) {
    TScriptedCurveDialog dialog;
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    std::vector<TCurve*> join;
    auto add = [&](std::unique_ptr<TCurve> c) {
        join.push_back(c.get());
        s.InsertEdit(std::move(c), s.GetNumberOfHelpCurves());
    };
    const std::int32_t seg1[] = {0, 50000, 100000}, seg2[] = {120000, 130000, 140000};
    add(MakeCurve(1, "One", 3, [&](int i) { return seg1[i]; }));
    add(MakeCurve(2, "Two", 3, [&](int i) { return seg2[i]; }));
    dialog.Script = [&](TWizardFlow& F) {
        EXPECT_EQ(F.GetPage(), TWizardPage::wpSettings);
        if (dialog.Shown == 1) {
            EXPECT_EQ(F.GetProposalText(), "The proposed number of setpoints is 5.");
        }
        F.Next();
        EXPECT_EQ(F.GetPage(), TWizardPage::wpSetPoints) << "a join skips the information page";
        return FinishFlow(F);
    };
    Prompt.Answer(mrYes);
    const std::size_t asked = Prompt.Count();
    s.JoinEdit(join);
    ASSERT_EQ(Prompt.Count(), asked + 1);
    EXPECT_EQ(Prompt.Texts().back(), "End point of 1st segment and start point of 2nd segment are not the same.\r"
                                     "Do you want to automatically add an offset to segment 2 so that they fit "
                                     "together?");
    ASSERT_EQ(s.GetNumberOfHelpCurves(), 3);
    TCurve& j = *s.GetHelpCurveAtIndex(2);
    ASSERT_EQ(j.GetNoOfSetPoints(), 5);
    const std::int32_t want[] = {0, 50000, 100000, 110000, 120000};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(j.GetDataInt(k), want[k]) << k;

    // Equal ends ask nothing.
    join.clear();
    add(MakeCurve(1, "Three", 2, [](int i) { return i * 100000; }));
    add(MakeCurve(2, "Four", 2, [](int i) { return 100000 + i; }));
    const std::size_t before = Prompt.Count();
    s.JoinEdit(join);
    EXPECT_EQ(Prompt.Count(), before);
    EXPECT_EQ(s.GetNumberOfHelpCurves(), 6);

    // Mixed types and a curve of one point join nothing.
    auto cam = MakeCurve(1, "Cam", 2, [](int) { return 0; });
    cam->SetObjType(2 * 256 + 3);
    std::vector<TCurve*> mixed{join[0], cam.get()};
    s.JoinEdit(mixed);
    EXPECT_EQ(Prompt.Texts().back(), "Impossible to join curves of different types!");
    auto single = MakeCurve(1, "Single", 1, [](int) { return 0; });
    std::vector<TCurve*> bad{single.get(), join[0]};
    s.JoinEdit(bad);
    EXPECT_EQ(Prompt.Texts().back(), "Invalid curve");
    EXPECT_EQ(s.GetNumberOfHelpCurves(), 6);
}

TEST_F(CurveServiceTest, CreationFromAValueFile) {
    TScriptedCurveDialog dialog;
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    TTempFolder temp;
    temp.Write("values.csv", "1.5\r\n2\r\n-0.25\r\n");
    const MyAnsiString file = RealPathToStored((temp.Path() / "values.csv").string());
    dialog.Script = [&](TWizardFlow& F) {
        EXPECT_EQ(F.GetWizardCaptions()[5], "FromFile...");
        F.SelectWizard(5);
        EXPECT_TRUE(F.GetFileControlsVisible());
        F.Next();
        EXPECT_EQ(F.GetNextCaption(), "Finish");
        EXPECT_FALSE(F.Next());
        EXPECT_EQ(Prompt.Texts().back(), "Choose an existing file or change the wizard type!");
        F.AFileName = file;
        return F.Next() ? mrOk : mrCancel;
    };
    TCurve* c = s.CreateNew();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->GetNoOfSetPoints(), 3);
    const TDeviceUnit& y = CurveUnit(s.Units(), 5);
    const TUnitSystem us = UnitManager().GetUnitSystem();
    EXPECT_EQ(c->GetDataInt(0), y.ValStrToInt("1.5", us));
    EXPECT_EQ(c->GetDataInt(2), y.ValStrToInt("-0.25", us));
    EXPECT_NE(c->GetDataInt(0), 0);

    // A file that is gone by then gives two zero points.
    dialog.Script = [&](TWizardFlow& F) {
        F.SelectWizard(5);
        F.AFileName = file + ".gone";
        return mrOk;
    };
    TCurve* z = s.CreateNew();
    ASSERT_NE(z, nullptr);
    ASSERT_EQ(z->GetNoOfSetPoints(), 2);
    EXPECT_EQ(z->GetDataInt(0), 0);
    EXPECT_EQ(z->GetDataInt(1), 0);
    dialog.Script = [](TWizardFlow&) { return mrCancel; };
    EXPECT_EQ(s.CreateNew(), nullptr);
    EXPECT_EQ(s.GetNumberOfHelpCurves(), 2);

    // Files the curve cannot take: named, no curve.
    struct TCase {
        const char* Text;
        const char* Message;
    } cases[] = {
        {"1\n", "holds fewer than two values. A curve needs two at least."},
        {"1\n1e6\n", "Value out of range in line 2: 1e6"},
    };
    for (const TCase& c : cases) {
        temp.Write("bad.csv", c.Text);
        dialog.Script = [&](TWizardFlow& F) {
            F.SelectWizard(5);
            F.AFileName = RealPathToStored((temp.Path() / "bad.csv").string());
            return mrOk;
        };
        EXPECT_EQ(s.CreateNew(), nullptr) << c.Text;
        EXPECT_NE(Prompt.Texts().back().find(c.Message), std::string::npos) << Prompt.Texts().back();
    }
    EXPECT_EQ(s.GetNumberOfHelpCurves(), 2);
}

// Properties: a calculating generator computes the points again, a manual
// curve keeps its points.
TEST_F(CurveServiceTest, EditingPropertiesRecalculatesOnlyForAGenerator) {
    TScriptedCurveDialog dialog;
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    dialog.Script = [](TWizardFlow& F) { return FinishFlow(F); };
    TCurve* sine = s.CreateNew();
    ASSERT_NE(sine, nullptr);
    const std::int32_t mid = sine->GetDataInt(100);
    sine->SetDataInt(100, mid + 77);
    MyAnsiString label;
    dialog.Script = [&](TWizardFlow& F) {
        label = F.GetCurveIDLabel();
        EXPECT_EQ(F.GetPage(), TWizardPage::wpSettings);
        EXPECT_FALSE(F.GetBackEnabled());
        F.SetCurveName("Renamed");
        return FinishFlow(F);
    };
    s.EditCurveProperties(*sine);
    EXPECT_EQ(label, "Curve ID (1..100)");
    EXPECT_EQ(sine->GetCurveName(), "Renamed");
    EXPECT_EQ(sine->GetDataInt(100), mid);

    auto manual = MakeCurve(3, "Hand", 3, [](int i) { return 5 + i; });
    TCurve* m = manual.get();
    s.InsertEdit(std::move(manual), 0);
    dialog.Script = [](TWizardFlow& F) {
        EXPECT_EQ(F.GetNextCaption(), "Finish");
        return FinishFlow(F);
    };
    s.EditCurveProperties(*m);
    EXPECT_EQ(m->GetDataInt(2), 7);
    EXPECT_EQ(m->GetID(), 3);

    // A curve no generator made cannot be edited.
    m->SetWizardType(99 * 256 + 1);
    s.EditCurveProperties(*m);
    EXPECT_EQ(Prompt.Texts().back(), "Properties missing! The curve was not created by Velkor-Ovra!");
}

// The data interface: edit curves first, download curves marked downloaded;
// a load asks once, replaces the download list once, and on an online drive
// ends only after the download.
class CurveConfigTest : public CurveServiceTest {
protected:
    void Run(TExecuteControl& Ctrl, TCurveDataInterface& I, int Command, TDataItem* Item, TObject& Sender) {
        Ctrl.SetCommand(Command);
        Ctrl.SetData(Item);
        Ctrl.SetOnExecute([&I](TExecuteControl& C) { I.Execute(C); });
        Ctrl.Execute(&Sender);
        ASSERT_TRUE(Until([&] { return Ctrl.WorkState() == wsIdle && !Ctrl.Waiting(); }));
    }
};

TEST_F(CurveConfigTest, SaveAndLoadBothLists) {
    Poke(CurveBase, std::string(CurveTableBytes, '\xFF'));
    TDevice& d = Online();
    TCurveService& s = Curves(d);
    auto& i = static_cast<TCurveDataInterface&>(*s.GetDataInterface());
    EXPECT_EQ(i.Caption(), "Curves");
    s.InsertEdit(MakeCurve(1, "Edit", 2, [](int k) { return k; }), 0);
    s.InsertDownload(MakeCurve(4, "Down", 3, [](int k) { return 10 * k; }), 0);
    EXPECT_EQ(i.GetDataCount(), 2);
    TExecuteControl ctrl;
    std::vector<std::unique_ptr<TDataItem>> items;
    Run(ctrl, i, 4, nullptr, s);
    for (int k = 0; k < i.GetDataCount(); ++k) {
        auto item = std::make_unique<TDataItem>();
        item->CreateDataDict();
        i.GetDataInfo(k, *item);
        Run(ctrl, i, 2, item.get(), s);
        items.push_back(std::move(item));
    }
    Run(ctrl, i, 7, nullptr, s);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->GetDataName(), "Edit");
    EXPECT_EQ(items[1]->GetDataName(), "Down");
    EXPECT_EQ(items[1]->GetVersion(), 3);
    auto header = [](TDataItem& It) {
        auto* data = dynamic_cast<TSLDictionary*>(It.DataDict()->FindObjWithName("Data"));
        return dynamic_cast<TSLDictionary*>(data->FindObjWithName("Info"));
    };
    EXPECT_FALSE(header(*items[0])->GetBoolWithName("Downloaded"));
    EXPECT_TRUE(header(*items[1])->GetBoolWithName("Downloaded"));
    EXPECT_TRUE(s.GetDownloadCurveAtIndex(0)->GetDownloaded()) << "in memory too";

    // Load them back twice over: one question, one new download list.
    s.GetDownloadCurveAtIndex(0)->SetDownloaded(false);
    const std::size_t asked = Prompt.Count();
    Prompt.Answer(mrYes);
    const std::size_t from = FramesIn().size();
    Run(ctrl, i, 4, nullptr, s);
    for (TDataItem* item : {items[0].get(), items[1].get(), items[0].get()}) {
        Run(ctrl, i, 5, item, s);
        Run(ctrl, i, 3, item, s);
    }
    EXPECT_EQ(Prompt.Count(), asked + 1);
    EXPECT_EQ(Prompt.Texts().back(), "Delete all curves in the help window before add the new curves from file?");
    EXPECT_EQ(s.GetNumberOfHelpCurves(), 2) << "the old one deleted, the file's one twice";
    EXPECT_EQ(s.GetNumberOfDownloadCurves(), 1);
    EXPECT_FALSE(s.GetDownloadCurveAtIndex(0)->GetDownloaded());
    Run(ctrl, i, 7, nullptr, s);
    EXPECT_TRUE(s.GetReady());
    EXPECT_GT(CountPrefix("31 ", from), 0u) << "the load downloaded";
    EXPECT_TRUE(s.GetDownloadDone());

    // Edit curves only: no download.
    const std::size_t later = FramesIn().size();
    Run(ctrl, i, 4, nullptr, s);
    Run(ctrl, i, 5, items[0].get(), s);
    Run(ctrl, i, 3, items[0].get(), s);
    Run(ctrl, i, 7, nullptr, s);
    EXPECT_EQ(CountPrefix("31 ", later), 0u);
    EXPECT_EQ(s.GetNumberOfDownloadCurves(), 1);
}

// A configuration of vx41 with a downloaded curve imported into vx42, whose
// drive has no curve memory: the parameters go in, the curves are refused.
class CurveImportTest : public ParDatTestBase {
protected:
    void SetUp() override {
        ParDatTestBase::SetUp();
        if (HasFatalFailure()) return;
        SetDeviceManager(Manager.get());
        RegisterScriptClasses(*Storage);
        LoadCurveManager(CurveTypesFile, CurveInfoFile);
    }
    void TearDown() override {
        PurgeAutoReleasePool();
        SetDeviceManager(nullptr);
        ParDatTestBase::TearDown();
    }
    void RegisterServices() override {
        ParDatTestBase::RegisterServices();
        Manager->RegisterServiceClass("CurveService", DeviceServiceClass<TCurveService>());
    }
    static TCurveService& Curves(TDevice& D) { return *D.FindService<TCurveService>("CurveService"); }
    bool Until(const std::function<bool()>& Pred) { return RunUntil(Pred, vo::test::HangLimit); }
};

TEST_F(CurveImportTest, ARefusedCurvePartIsNamedWithWhatWasWrittenBefore) {
    TDevice& a = Vx41();
    TCurveService& from = Curves(a);
    ASSERT_TRUE(Until([&] { return from.ServiceStatus() != dsStarting && from.GetReady(); }));
    from.InsertDownload(MakeTimeCurve(1, "Cam", 5, [](int i) { return 10 * i; }), 0);
    int resp = 0;
    from.Download(false, [&] { ++resp; });
    ASSERT_TRUE(Until([&] { return from.GetReady() && resp == 1; }));
    ASSERT_TRUE(from.GetDownloadDone()) << from.LastDownloadError();
    const std::string path = Export(a);

    TDevice& b = Vx42();
    TCurveService& to = Curves(b);
    ASSERT_TRUE(Until([&] { return to.ServiceStatus() != dsStarting && to.GetReady(); }));
    const bool wasRunning = b.FindService<TStatusService>("StatusService")->GetRunning();
    Prompt.Answer(mrYes);
    TConfigTransfer& t = Transfer(b);
    t.LoadAll(RealPathToStored(path));
    ASSERT_TRUE(Idle(t));
    // The curve the drive refused is in the download list, not in the drive:
    // but the file holds it, so nothing exists nowhere else. Changed, it
    // does.
    ASSERT_EQ(to.GetNumberOfDownloadCurves(), 1);
    EXPECT_TRUE(to.UnsavedWork().empty()) << to.UnsavedWork().front();
    to.GetDownloadCurveAtIndex(0)->SetModified(true);
    EXPECT_EQ(to.UnsavedWork(),
              (std::vector<MyAnsiString>{"the curve \"Cam\" of the download list, not downloaded into the drive"}));
    to.GetDownloadCurveAtIndex(0)->SetChanged(false);

    MyAnsiString message;
    for (const MyAnsiString& m : Prompt.Texts())
        if (m.rfind("Error by configuration download!", 0) == 0) message = m;
    ASSERT_FALSE(message.empty()) << "the import did not end as failed";
    // What failed, with the drive's answer.
    EXPECT_NE(message.find("\rThe curves could not be downloaded into the drive: "), MyAnsiString::npos) << message;
    EXPECT_NE(message.find("the drive answered: the address is outside the drive's memory (C3h)"), MyAnsiString::npos) << message;
    // What reached the drive before it: the parameter classes, by name.
    EXPECT_NE(message.find("\rWritten into the drive before: the parameter class 'Motor' ("), MyAnsiString::npos)
        << message;
    EXPECT_NE(message.find("the parameter class 'Setup' ("), MyAnsiString::npos) << message;
    if (wasRunning) {
        EXPECT_NE(message.find(FirmwareStoppedNote), MyAnsiString::npos) << message;
    }

    // The import log says the same.
    const std::vector<std::string> lines = LogLines();
    auto has = [&](const std::string& Start) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(Start, 0) == 0; });
    };
    // The failure is an error row.
    EXPECT_TRUE(has("Error,0000h, Curves, The curves could not be downloaded into the drive: ")) << lines.size();
    EXPECT_TRUE(has("Change,0000h, Configuration, Written into the drive before the import ended: the parameter "
                    "class 'Motor' ("));
    // The drive's tree ID changed with the import: said like its name.
    EXPECT_TRUE(has("Change,0561h, ")) << "no line for the tree ID";
}

// The profile service exists without registration: it starts with the
// module service, and a new profile takes the dialog's name and joins the
// service's node. Saving a profile is not built.
class TFakeProfileSelect : public TProfileTypeSelect {
public:
    TFakeProfileSelect() : Prev(SetProfileTypeSelect(this)) {}
    ~TFakeProfileSelect() override { SetProfileTypeSelect(Prev); }
    bool Execute(MyAnsiString& Name) override {
        Name = "NewProfile";
        return Ok;
    }
    bool Ok = true;

private:
    TProfileTypeSelect* Prev;
};

TEST_F(CurveServiceTest, TheProfileServiceMakesProfiles) {
    TDevice& d = Online();
    TProfileService p(d, nullptr);
    EXPECT_FALSE(p.Model()->GetVisible());
    bool wait = false;
    p.StartUp(wait);
    p.StartUp(wait);
    EXPECT_EQ(p.ServiceStatus(), dsStarted);
    EXPECT_EQ(p.CreateNew(), nullptr) << "no dialog";
    TFakeProfileSelect select;
    TProfile* made = p.CreateNew();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(p.GetNumberOfProfiles(), 1);
    EXPECT_EQ(made->GetName(), "NewProfile");
    EXPECT_EQ(made->Model().Parent(), p.Model());
    EXPECT_EQ(p.GetProfileAtIndex(1), nullptr);
    select.Ok = false;
    EXPECT_EQ(p.CreateNew(), nullptr);
    TRef<TSLDictionary> dict = MakeRef<TSLDictionary>();
    ExpectError<EAbstractError>([&] { made->SaveInfoToDict(*dict); }, "Abstract Error");
    ExpectError<EAbstractError>([&] { (void)made->ObjectType(); }, "Abstract Error");
    p.ShutDown(wait);
    EXPECT_EQ(p.ServiceStatus(), dsStopped);
}

} // namespace
} // namespace vo::test
