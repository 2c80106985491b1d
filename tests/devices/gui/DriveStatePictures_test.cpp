// The project tree shows each drive's state picture from the shared image
// list: a logged-in simulated drive (RS232 over a pseudo-terminal, poll
// interval lowered) shows its firmware state, another picture once the
// firmware stops, and the lost-connection picture while it does not answer.
#include "devices/StatSrv.h"

#include "kernel/ModTree.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/TreeViewModel.h"
#include "tests/support/DataDir.h"
#include "tests/support/DeviceFixture.h"
#include "tests/support/QtTestApp.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

using namespace std::chrono_literals;

class DriveStatePicturesTest : public test::DeviceTestBase {
protected:
    void SetUp() override {
        InstallIconTheme();
        Images = CreateProgramImageList(ProgramPictureFolder(test::DataDir()));
        Shell.imageList = Images.get();
        test::DeviceTestBase::SetUp();
    }
    void TearDown() override {
        Model.reset();
        Entries.reset();
        Tree.reset();
        test::DeviceTestBase::TearDown();
        Shell.imageList = nullptr;
    }

    // The project tree over the device manager's model, as a window shows it.
    void ShowTree() {
        Tree = std::make_unique<TTreeView>();
        Entries = std::make_unique<TEntryManager>(Manager->ModelManager(), *Tree);
        Model = std::make_unique<TTreeViewModel>(*Tree);
    }

    // The picture the tree shows for the drive's node (null when the node
    // is not there yet).
    QIcon Shown(const TDevice& D) const {
        TTreeNode* found = nullptr;
        Tree->ForEach([&](TTreeNode& N) {
            if (N.Text() == D.Model().Caption()) found = &N;
        });
        if (!found) return {};
        return Model->data(Model->IndexOf(found), Qt::DecorationRole).value<QIcon>();
    }
    bool Shows(const TDevice& D, int Image) {
        const qint64 want = ProgramImage(Image).cacheKey();
        return RunUntil([&] { return Shown(D).cacheKey() == want; }, vo::test::HangLimit);
    }

    std::unique_ptr<TQtImageList> Images;
    std::unique_ptr<TTreeView> Tree;
    std::unique_ptr<TEntryManager> Entries;
    std::unique_ptr<TTreeViewModel> Model;
    TScopedTimeOverride Poll{StatusServicePollInterval, 100};
};

TEST_F(DriveStatePicturesTest, TheTreeFollowsTheFirmwareAndTheConnection) {
    Attach(SimLoadDrive(SimDataDir() + "/vx41.drive"));
    Runner->WithDrive([](SimDrive& D) { D.SetRunning(true); });
    ShowTree();
    TDevice& d = NewDevice();
    // The main task hangs a logged-in drive under the project.
    Manager->ModelManager().Root().AddChild(d.Model());
    ASSERT_TRUE(Start(d));
    TStatusService& s = Status(d);
    ASSERT_TRUE(RunUntil([&] { return s.GetRunning(); }, vo::test::HangLimit));
    EXPECT_TRUE(Shows(d, imgDriveRunning));
    EXPECT_FALSE(Shown(d).pixmap(16, 16).isNull());

    // The firmware stops: the not-running picture.
    Runner->WithDrive([](SimDrive& D) { D.SetRunning(false); });
    EXPECT_TRUE(Shows(d, imgDriveNotRunning));

    // The drive stops answering: the lost connection shows, and goes with
    // the first good answer.
    Runner->Faults().Add("cmd=03 times=3 drop");
    ASSERT_TRUE(RunUntil([&] { return d.DeviceType() == dtConnectionLost; }, vo::test::HangLimit));
    EXPECT_TRUE(Shows(d, imgDriveNoConnection));
    ASSERT_TRUE(RunUntil([&] { return d.DeviceType() == dtOnline; }, vo::test::HangLimit));
    EXPECT_TRUE(Shows(d, imgDriveNotRunning));

    // The three pictures differ from each other.
    EXPECT_NE(ProgramImage(imgDriveRunning).cacheKey(), ProgramImage(imgDriveNotRunning).cacheKey());
    EXPECT_NE(ProgramImage(imgDriveNoConnection).cacheKey(), ProgramImage(imgDriveNotRunning).cacheKey());
    ASSERT_TRUE(Stop(d));
}

} // namespace
} // namespace vo
