// The profile windows through their widgets (offscreen): the "New Profile"
// dialog offers "NewProfile" and gives the name only with OK; the manager
// window's lists and tool bar; the edit form's pages.
#include "curves/gui/psProfForms.h"

#include "devices/DevMan.h"
#include "tests/curves/CurveServiceFixture.h"
#include "tests/support/QtLoopFixture.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace vo {
namespace {

bool ExecWith(TProfileTypeSelectForm& D, MyAnsiString& Name, const std::function<void()>& Act) {
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(vo::test::WaitForWindowExposed(&D));
        Act();
    });
    QTimer::singleShot(vo::test::HangLimitMs, &D, [&] { D.done(-1); });
    return D.Execute(Name);
}

TEST(ProfileForms, NewProfileOffersNewProfileAndOKGivesTheName) {
    TProfileTypeSelectForm d;
    EXPECT_EQ(d.windowTitle(), "New Profile");
    EXPECT_EQ(d.InfoLbl->text(), "Define Name and Type of new profile:");
    MyAnsiString name = "unchanged";
    EXPECT_TRUE(ExecWith(d, name, [&] {
        EXPECT_EQ(d.NameEdt->text(), "NewProfile");
        EXPECT_EQ(d.XAxisCbo->currentText(), "Time");
        EXPECT_EQ(d.YAxisCbo->currentText(), "Position");
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(name, "NewProfile");

    name = "unchanged";
    EXPECT_FALSE(ExecWith(d, name, [&] {
        d.NameEdt->setText("Other");
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(name, "unchanged");
    EXPECT_TRUE(ExecWith(d, name, [&] {
        EXPECT_EQ(d.NameEdt->text(), "NewProfile") << "every showing starts afresh";
        d.NameEdt->setText("Mine");
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    }));
    EXPECT_EQ(name, "Mine");
}

TEST(ProfileForms, ManagerAndEditWindows) {
    test::TScriptedPromptScope prompt;
    TProfileManagerMainForm m;
    m.SetService(nullptr);
    EXPECT_EQ(m.TitleLbl->text(), "Profile Manager");
    EXPECT_EQ(m.ToolBar->actions().size(), 8);
    EXPECT_EQ(m.AddNewProfile->toolTip(), "Add new Profile");
    m.AddNewProfile->trigger(); // without a service: nothing
    m.JoinProfiles->trigger();
    ASSERT_EQ(prompt.Count(), 1u);
    EXPECT_EQ(prompt.Texts()[0], "JoinProfilesExe");
    TProfileEditForm e;
    EXPECT_EQ(e.TitleLbl->text(), "Profile Edit Form");
    ASSERT_EQ(e.Pages->count(), 2);
    EXPECT_EQ(e.Pages->tabText(1), "Setpoint List");
}

// A device with a profile service (no profile names one: it is made here)
// on the simulated drive, whose drive is logged out while the "New
// Profile" dialog of its manager window is open (a script does it inside
// the dialog's loop). OK then adds no profile to the freed service, the
// manager touches neither it nor its provider, and both say why.
class ProfileDriveGoneTest : public test::TOnQtLoop<test::CurveServiceTestBase> {
protected:
    void RegisterServices() override {
        CurveServiceTestBase::RegisterServices();
        Manager->RegisterServiceClass("ProfileService", DeviceServiceClass<TProfileService>());
    }
};

TEST_F(ProfileDriveGoneTest, ANewProfileOfADriveLoggedOutMeanwhile) {
    test::TScriptedPromptScope prompt;
    TDevice& d = NewDevice();
    TRef<TSLDictionary> profile = MakeRef<TSLDictionary>();
    profile->SetStrWithName("Name", "ProfileService");
    d.CreateService("ProfileService", profile.Get());
    ASSERT_TRUE(Start(d));
    const MyAnsiString name = DriveNameAndPlace(d); // the words name the drive
    auto* service = d.FindService<TProfileService>("ProfileService");
    ASSERT_NE(service, nullptr);
    ASSERT_EQ(service->ServiceStatus(), dsStarted);
    TProfileTypeSelectForm dialog;
    TProfileTypeSelect* previous = SetProfileTypeSelect(&dialog);
    TProfileManagerMainForm window;
    window.SetService(service);
    window.show();
    ASSERT_TRUE(vo::test::WaitForWindowExposed(&window));
    std::size_t sent = 0;
    bool out = false;
    QTimer user;
    user.setInterval(5);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (!dialog.isVisible())
            return;
        if (!out) {
            out = true;
            ASSERT_TRUE(Stop(d));
            Manager->DestroyDevice(d);
            sent = FramesIn().size();
        }
        QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
    });
    user.start();
    window.AddNewProfile->trigger();
    user.stop();
    SetProfileTypeSelect(previous);
    EXPECT_TRUE(out);
    EXPECT_EQ(window.Service(), nullptr);
    EXPECT_EQ(window.SourceList->topLevelItemCount(), 0);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(FramesIn().size(), sent);
    EXPECT_EQ(prompt.Texts(),
              (std::vector<MyAnsiString>{"The profile manager of " + name + " closes: the drive was logged out while it was open.",
                                         "No profile was added to " + name + ": the drive was logged out while the dialog was open."}));
}

} // namespace
} // namespace vo
