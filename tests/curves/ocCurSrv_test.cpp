// The curve service on the simulated drive: start-up with the reader script,
// downloads with the writer script and their checks, the lists, numbering,
// joining, creation through the creation dialog and the configuration data
// interface.
#include "curves/ocCurSrv.h"

#include "curves/cuDatInt.h"
#include "devices/ModulSrv.h"
#include "kernel/ExeCtrl.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "storagelib/SL20Dic.h"
#include "tests/curves/CurveServiceFixture.h"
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
        EXPECT_FALSE(c->FChanged);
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
    marked->FDeleteRequest = true;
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
    s.GetDownloadCurveAtIndex(1)->FDeleteRequest = true;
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

} // namespace
} // namespace vo::test
