// The profile windows through their widgets (offscreen): the "New Profile"
// dialog offers "NewProfile" and gives the name only with OK; the manager
// window's lists and tool bar; the edit form's pages.
#include "curves/gui/psProfForms.h"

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

} // namespace
} // namespace vo
