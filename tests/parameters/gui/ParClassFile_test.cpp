// Parameter class files through the parameter view (offscreen): the
// window's save command lists the class directories of the simulated drive
// vx42, saves the chosen class (an empty extension: "cfg"), and its open
// command writes the file's values into the drive again; a second transfer
// while one runs is refused.
#include "tests/parameters/gui/ParAppViewFixture.h"

#include "kernel/gui/SelDlg.h"
#include "parameters/ParDat.h"
#include "parameters/PtDir.h"
#include "tests/support/ExpectError.h"
#include "tests/support/QtTestApp.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace vo {
namespace {

class ParClassFileTest : public test::ParAppViewTestBase {
protected:
    void TearDown() override {
        ParameterTreeData().SetUserFlag(false);
        ParAppViewTestBase::TearDown();
    }
    // Answers the next class list: records its caption and entries, picks Row.
    void AnswerList(int Row) {
        QTimer::singleShot(0, [this, Row] {
            auto* d = dynamic_cast<TSelectListDlg*>(QApplication::activeModalWidget());
            if (!d) {
                AnswerList(Row);
                return;
            }
            ListCaption = d->windowTitle();
            ListItems = d->Items();
            d->SetItemIndex(Row);
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        });
    }
    bool Command(int Tag) {
        TAppViewActionInfo info;
        info.Tag = Tag;
        bool handled = false;
        View()->ActionUpdate(&info, handled);
        EXPECT_TRUE(handled && info.Enabled);
        handled = false;
        View()->ActionExecute(&info, handled);
        return handled;
    }

    QString ListCaption;
    std::vector<MyAnsiString> ListItems;
    test::TTempFolder Temp;
};

TEST_F(ParClassFileTest, SaveAClassAndLoadItIntoTheDriveAgain) {
    Attach("vx42.drive");
    Login("USER", "user", false);
    ShowDirectory("Setup");
    TParameterService& s = *View()->ViewModel().Service();

    const std::filesystem::path file = Temp.Path() / "limits.cfg";
    Shell.saveDialogAnswer = RealPathToStored(file);
    AnswerList(1);
    ASSERT_TRUE(Command(12));
    EXPECT_EQ(ListCaption, "Save Parameter Class");
    EXPECT_EQ(ListItems, (std::vector<MyAnsiString>{"Current Controller", "Motion Limits"}));
    ASSERT_EQ(Shell.saveDialogs.size(), 1u);
    EXPECT_EQ(Shell.saveDialogs[0].Filter, "Config File (*.cfg)|*.cfg");
    EXPECT_EQ(Shell.saveDialogs[0].DefaultExt, "cfg");
    ASSERT_TRUE(Wait([&] { return std::filesystem::exists(file) && Idle(); }));
    ASSERT_TRUE(Wait([&] { return ParameterTreeData().State() == TParameterTreeDataState::stReady; }));

    // The drive's value changes; loading the file writes the saved one back.
    ASSERT_TRUE(Write(s, 0x1016, "9", "DEC"));
    EXPECT_EQ(s.FindParameter(4118)->GetIntValue(), 9);
    Shell.openDialogAnswer = RealPathToStored(file);
    ASSERT_TRUE(Command(11));
    ASSERT_EQ(Shell.openDialogs.size(), 1u);
    EXPECT_EQ(Shell.openDialogs[0].Filter, "Config File|*.*");
    EXPECT_TRUE(ParameterTreeData().UserFlag());
    ASSERT_TRUE(Wait([&] { return !ParameterTreeData().UserFlag() && Idle(); }));
    EXPECT_EQ(CountFrames("89 02 16 10 07 00"), 1u);
    EXPECT_EQ(s.FindParameter(4118)->GetIntValue(), 7);
    EXPECT_TRUE(Prompt.Texts().empty()) << Prompt.Texts()[0];
}

TEST_F(ParClassFileTest, ATransferWhileOneRunsOnlyBeeps) {
    Attach("vx42.drive");
    Login("USER", "user", false);
    ShowDirectory("Setup");
    ParameterTreeData().SetUserFlag(true);
    Shell.openDialogAnswer = "x.cfg";
    ASSERT_TRUE(Command(11));
    ASSERT_TRUE(Command(12));
    EXPECT_TRUE(Shell.openDialogs.empty());
    EXPECT_TRUE(Shell.saveDialogs.empty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    ParameterTreeData().SetUserFlag(false);

    // The tree data refuses a second operation while one runs.
    TParameterService& s = *View()->ViewModel().Service();
    TParameterTreeData& data = ParameterTreeData();
    bool done = false;
    data.GetData(s, *s.FindClassRoot("Setup"), [&](TParameterTreeData&) { done = true; });
    test::ExpectError<Exception>([&] { data.GetData(s, *s.FindClassRoot("Setup"), nullptr); },
                                 "TParameterTreeData.GetData: wrong state");
    test::ExpectError<Exception>([&] { data.Clear(); }, "TParameterTreeData.Clear: is not allowed in this state");
    ASSERT_TRUE(Wait([&] { return done; }));
    data.Clear();
}

} // namespace
} // namespace vo
