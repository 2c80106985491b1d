// A drive whose link sends each parameter answer twice, in the program
// started for real with a simulated drive on a pseudo-terminal as COM7: the
// project window tells it in a notice above the views (no box: no task
// waits for the user) that names the drive and says what it means; the
// notice stays closed while the link goes on doubling, comes again after a
// quiet time, shows in a project window opened later and goes with the
// drive; a configuration exported over the link holds the drive's values,
// the same as one exported over a clean link. The same holds for the drive
// on Ethernet behind a UDP relay that copies every answer: 5 ms later, or
// into the next request's wait.
// One start per process: the composition lives until the process ends.
#include "shell/gui/Main.h"
#include "shell/gui/ModApp.h"

#include "comm/ETHdrv.h"
#include "comm/OvraServ.h"
#include "devices/ComProbe.h"
#include "devices/ConfXfer.h"
#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "devices/gui/mdChkFrm.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/TIP4Edit.h"
#include "platform/FileNames.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Sto.h"
#include "tests/shell/gui/NoticeChecks.h"
#include "tests/support/ProgramStart.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"
#include "tests/support/TempFolder.h"
#include "tests/support/UdpRelay.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"
#include "tools/drivesim/SimUdp.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace vo {
namespace {

using A = TTreeAction;

// Takes every item the configuration export offers.
class TTakeAllItems {
public:
    TTakeAllItems() {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [] {
            if (auto* f = qobject_cast<TModCheckForm*>(QApplication::activeModalWidget()))
                QTest::mouseClick(f->OkButton, Qt::LeftButton);
        });
        FTimer.start();
    }

private:
    QTimer FTimer;
};

// The parameters' values in a configuration file: master UPID -> caption
// and value, from every "ParameterTreeData" in it.
using TValues = std::map<int64_t, std::pair<std::string, std::string>>;

void CollectValues(const TSLObject* Obj, TValues& Out) {
    const auto* c = dynamic_cast<const TSLCollection*>(Obj);
    if (!c)
        return;
    if (const auto* named = dynamic_cast<const TSLNamedCollection*>(c); named && named->NameExists("ParameterTreeData")) {
        if (const auto* tree = dynamic_cast<const TSLNamedCollection*>(named->GetObjWithName("ParameterTreeData"))) {
            if (const auto* records = dynamic_cast<const TSLCollection*>(tree->GetObjWithName("DataArray")))
                for (int i = 0; i < records->GetCount(); ++i)
                    if (const auto* r = dynamic_cast<const TSLNamedCollection*>(records->GetObjAtIndex(i)))
                        Out[r->GetIntWithName("UPID")] = {r->GetStrWithName("Caption"), r->GetStrWithName("Data")};
            return;
        }
    }
    for (int i = 0; i < c->GetCount(); ++i)
        CollectValues(c->GetObjAtIndex(i), Out);
}

TValues ExportedValues(const fs::path& File) {
    TValues out;
    TSLStorageObject* o = StorageManager()->GetObject(RealPathToStored(File));
    if (o)
        CollectValues(o->GetData(), out);
    return out;
}

uint64_t DoubledAnswers() {
    uint64_t n = 0;
    for (const auto& d : OvraServer()->DeviceList().Devices())
        n += d->DoubledAnswers();
    return n;
}

TEST(DoublingLink, TheWindowTellsItAndAnExportHoldsTheDrivesValues) {
    const test::TTempFolder folder("doublinglink");
    const fs::path& root = folder.Path();
    fs::create_directories(root / "files");
    SimRunner runner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    SimPtyTransport line(runner);
    runner.Start();

    test::TScriptedPrompt prompt;
    int exitCode = -1;
    int differ = 0; // values of the export over the doubling link not the drive's
    std::string differences;
    TMainFormOptions o = test::ProgramStart(prompt, root, {"-COMPORTS:COM7=" + line.SlavePath(), "-NoAuto"});
    {
        TMainForm form(o);
        form.OnTerminate = [&](int Code) { exitCode = Code; };
        ASSERT_TRUE(form.FormCreate());
        ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1 && form.MainTask().State() == stReady; }));
        TTreeAppForm& w = *form.Commanders().front();
        ASSERT_TRUE(test::WaitForWindowExposed(&w));
        TDeviceManager& devices = *DeviceManager();
        MyAnsiString saveAnswer;
        form.OnSaveDialog = [&](TSaveDialogRequest& R) {
            R.FileName = saveAnswer;
            return !saveAnswer.empty();
        };
        auto run = [&](A Id) {
            w.UpdateActions();
            EXPECT_TRUE(w.Action(Id)->isEnabled()) << TreeActionDef(Id).Name;
            w.Action(Id)->trigger();
        };
        // Over COM7, or over Ethernet at Ip (host order) when it is not 0.
        auto login = [&](int32_t Ip = 0) -> TDevice* {
            if (Ip != 0)
                test::AnswerEthLoginDialog(Ip);
            else if (!test::WaitFor([] { return ComPortCanOpen("COM7"); }))
                return nullptr;
            else
                test::AnswerLoginDialog("COM7", "USER", "user");
            w.Action(A::Login)->trigger();
            if (!test::WaitFor([&] { return form.MainTask().State() == stReady && devices.GetDeviceCount() == 1; }))
                return nullptr;
            TDevice& d = devices.GetDeviceAtIndex(0);
            w.SetPathStr("Project:\\\\" + d.Model().Caption() + "\\Parameters");
            if (!test::WaitFor([&] {
                    return w.GlobalDevice() == &d && d.State() == dstStarted &&
                        d.FindService<TStatusService>("StatusService")->GetOnline();
                }))
                return nullptr;
            return &d;
        };
        // Exports the drive's configuration through the window into File;
        // false when the export did not end saying where the file went.
        auto exportTo = [&](TDevice& D, const fs::path& File) {
            TTakeAllItems items;
            prompt.Clear();
            saveAnswer = RealPathToStored(File);
            run(A::Export);
            TConfigTransfer& transfer = D.FindService<TModuleService>("ModuleService")->ConfigTransfer();
            const MyAnsiString saved = "The configuration was saved to \"" + DisplayPath(saveAnswer) + "\".";
            const bool ended = test::WaitFor([&] {
                return transfer.ExecuteCommand() == ecIdle && !prompt.Texts().empty() && prompt.Texts().back() == saved;
            });
            EXPECT_TRUE(ended) << (prompt.Texts().empty() ? "" : prompt.Texts().back());
            return ended && fs::exists(File);
        };
        auto logout = [&] {
            prompt.Answer(mrYes);
            run(A::Logout);
            return test::WaitFor([&] { return devices.GetDeviceCount() == 0; });
        };
        // The one drive's notice.
        auto notice = [&] { return test::FirstDriveNotice(w); };
        auto noticeShown = [&] { return notice().Row && notice().Row->isVisible(); };
        // The notice that tells a doubling link. (On a slow machine the first
        // copies, which came before any window, may be told first as answers
        // no request took; this notice takes that one's place once a window
        // calls them copies.)
        auto doublingShown = [&] {
            return noticeShown() && FromQt(notice().Text->text()).find("sends answers twice") != std::string::npos;
        };

        // Over a clean link: no notice; the export is the drive's values.
        TDevice* d = login();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(exportTo(*d, root / "files" / "clean.vkc"));
        EXPECT_FALSE(noticeShown());
        EXPECT_EQ(DoubledAnswers(), 0u);
        ASSERT_TRUE(logout());
        const TValues drives = ExportedValues(root / "files" / "clean.vkc");
        ASSERT_GT(drives.size(), 100u);

        // Each parameter answer sent twice from the third on, the copy right
        // after its original, as a gateway that copies in order delivers it:
        // the login's reads meet copies, and the window says so. (A copy a
        // millisecond late may come after the next answer on a loaded
        // machine: a line that reorders, where a serial device takes answers
        // in order and a value can be wrong.)
        runner.Faults().Add("cmd=88 from=3 times=0 duplicate=0");
        prompt.Clear();
        d = login();
        ASSERT_NE(d, nullptr);
        ASSERT_TRUE(test::WaitFor(doublingShown));
        EXPECT_GT(DoubledAnswers(), 0u);
        QCoreApplication::processEvents();
        {
            TNoticeText& text = *notice().Text;
            EXPECT_EQ(FromQt(text.text()), DoubledAnswersNotice(*d));
            for (const char* part : {"VX41 axis 1 on COM7: ", "sends answers twice", "slower",
                                     "\"the drive or link doubles answers: no answer of the transfer could be "
                                     "trusted (B7h)\""})
                EXPECT_NE(FromQt(text.text()).find(part), std::string::npos) << part;
            // In the notices' place, which keeps its height above the views
            // (a longer text scrolls there by lines): in whole lines, its
            // close button in sight, the place inside the window.
            test::ExpectNoticeInSight(w, text, notice().CloseBtn);
            EXPECT_TRUE(w.Panel->isVisible());
        }
        EXPECT_EQ(prompt.Texts(), std::vector<MyAnsiString>{}); // no box: nothing waits for the user

        // The export holds the values the login read over that link: the
        // drive's.
        QTest::mouseClick(notice().CloseBtn, Qt::LeftButton);
        EXPECT_FALSE(noticeShown());
        ASSERT_TRUE(exportTo(*d, root / "files" / "doubled.vkc"));
        // Counts and lists the values of File not those of Clean.
        auto compare = [&](const TValues& Clean, const fs::path& File, const std::string& Link) {
            const TValues exported = ExportedValues(File);
            EXPECT_EQ(exported.size(), Clean.size()) << Link;
            for (const auto& [upid, value] : Clean) {
                const auto at = exported.find(upid);
                if (at == exported.end() || at->second != value) {
                    ++differ;
                    differences += "\n" + Link + ": " + value.first + " (" + std::to_string(upid) + "): the drive holds " +
                        value.second + ", exported " + (at == exported.end() ? std::string("nothing") : at->second.second);
                }
            }
            for (const auto& [upid, value] : exported)
                if (!Clean.count(upid)) {
                    ++differ;
                    differences += "\n" + Link + ": " + value.first + " (" + std::to_string(upid) + ") exported, not the drive's";
                }
        };
        compare(drives, root / "files" / "doubled.vkc", "COM7 doubling");

        // Closed, the notice stays closed while the link goes on doubling
        // (now the status answers too).
        const uint64_t doubledBefore = DoubledAnswers();
        runner.Faults().Add("cmd=03 times=0 duplicate=1");
        ASSERT_TRUE(test::WaitFor([&] { return DoubledAnswers() >= doubledBefore + 3; }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(noticeShown());

        // After a quiet time the next doubled answer brings it back; the
        // drive logged out takes it along.
        {
            TScopedTimeOverride quiet(StatusServiceDoubledQuietTime, 0);
            ASSERT_TRUE(test::WaitFor(noticeShown));
        }
        EXPECT_EQ(FromQt(notice().Text->text()), DoubledAnswersNotice(*d));
        // A project window opened now shows it as well.
        {
            run(A::NewCommander);
            ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 2; }));
            TTreeAppForm& other = *form.Commanders().back();
            ASSERT_TRUE(test::WaitForWindowExposed(&other));
            ASSERT_TRUE(test::WaitFor([&] { return test::FirstDriveNotice(other).Row != nullptr; }));
            EXPECT_EQ(FromQt(test::FirstDriveNotice(other).Text->text()), DoubledAnswersNotice(*d));
            // Its drive selector lists the drive as the first window's does.
            EXPECT_GT(w.DeviceCbo->count(), 0);
            EXPECT_EQ(other.DeviceCbo->count(), w.DeviceCbo->count());
            EXPECT_EQ(other.DeviceCbo->currentText(), w.DeviceCbo->currentText());
            other.close();
            ASSERT_TRUE(test::WaitFor([&] { return form.NumberOfCommander() == 1; }));
        }
        ASSERT_TRUE(logout());
        // The window hears of the drive's going after the device list.
        EXPECT_TRUE(test::WaitFor([&] { return !noticeShown(); }));
        runner.Faults().Clear();

        // The drive on Ethernet: an export through a relay that copies every
        // answer of the drive holds the values of one over a clean link. Each
        // relay listens at an address of its own on the drive's port.
        {
            SimRunner ethRunner(SimLoadDrive(SimDataDir() + "/vx41.drive"));
            SimUdpTransport udp(ethRunner, "127.0.0.75", 0);
            ethRunner.Start();
            TScopedEthDrivePort drivePort(udp.Port());
            const auto ip = [](int Last) { return static_cast<int32_t>(0x7F000000 | Last); };

            prompt.Clear();
            d = login(ip(75));
            ASSERT_NE(d, nullptr);
            ASSERT_TRUE(exportTo(*d, root / "files" / "udp-clean.vkc"));
            EXPECT_FALSE(noticeShown());
            EXPECT_EQ(DoubledAnswers(), 0u);
            ASSERT_TRUE(logout());
            const TValues clean = ExportedValues(root / "files" / "udp-clean.vkc");
            ASSERT_GT(clean.size(), 100u);

            struct TCase {
                const char* Rule;
                int Last; // of the relay's address
                const char* File;
            };
            // A copy 5 ms after its answer, and a copy ahead of the next
            // answer (inside the next request's wait).
            for (const TCase& c : {TCase{"copy=5 times=0", 76, "udp-copy5.vkc"},
                                   TCase{"copy,before=1 times=0", 77, "udp-copybefore.vkc"}}) {
                SCOPED_TRACE(c.Rule);
                test::TUdpRelay relay("127.0.0." + std::to_string(c.Last), "127.0.0.75", udp.Port(), nullptr, udp.Port());
                relay.Add(c.Rule);
                prompt.Clear();
                d = login(ip(c.Last));
                ASSERT_NE(d, nullptr);
                ASSERT_TRUE(test::WaitFor(doublingShown));
                EXPECT_EQ(FromQt(notice().Text->text()), DoubledAnswersNotice(*d));
                EXPECT_NE(FromQt(notice().Text->text()).find("IP: 127.0.0." + std::to_string(c.Last)), std::string::npos);
                ASSERT_TRUE(exportTo(*d, root / "files" / c.File));
                EXPECT_GT(relay.Copies(), 0u);
                EXPECT_GT(DoubledAnswers(), 0u);
                compare(clean, root / "files" / c.File, std::string("ETH ") + c.Rule);
                ASSERT_TRUE(logout());
                EXPECT_TRUE(test::WaitFor([&] { return !noticeShown(); }));
            }
        }
        RecordProperty("differ", differ);
        if (differ > 0)
            std::fprintf(stderr, "values taken from copies:%s\n", differences.c_str());

        prompt.Answer(mrYes);
        w.close();
        ASSERT_TRUE(test::WaitFor([&] { return exitCode != -1; }));
    }
    EXPECT_EQ(exitCode, 0);
    PurgeAutoReleasePool();
    EXPECT_EQ(differ, 0) << differences;
}

} // namespace
} // namespace vo
