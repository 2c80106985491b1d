// The script windows of a script that works on a drive, the drive logged out
// while a window is open (inside its loop, as File > Logout in the project
// window or another script does): a "Form" shown modally or waited on, and a
// "FileDialog". The window gives the script its answer as ever; the script's
// next call of the drive's object is refused in words that name the drive
// and the call, nothing more is sent, and nothing reads the freed drive.
#include "scripting/gui/ScrDlgs.h"
#include "scripting/gui/ScrForm.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>

#include "scripting/ScrEvtDis.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/QtLoopFixture.h"

namespace vo::test {
namespace {

class ScriptWindowDriveGoneTest : public TOnQtLoop<ScriptDriveTest> {
protected:
    void SetUp() override {
        TOnQtLoop<ScriptDriveTest>::SetUp();
        if (HasFatalFailure())
            return;
        Storage->AnnounceScriptClass("Form", &Forms, 1);
        Storage->AnnounceScriptClass("FileDialog", &Dialogs, 1);
    }
    // Runs Text; Partner is called every few milliseconds, also inside the
    // modal loops the script opens, until the script ends.
    std::unique_ptr<TScriptTask> RunWith(const std::string& Text, const std::function<void()>& Partner) {
        QTimer timer;
        bool inPartner = false;
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (inPartner)
                return;
            inPartner = true;
            Partner();
            inPartner = false;
        });
        timer.start(5);
        return Run(Text);
    }
    // Logs the drive out as a script or the project window does.
    void LogOut() {
        ASSERT_TRUE(Stop(*Device));
        Manager->DestroyDevice(*Device);
        Device = nullptr;
        Sent = FramesIn().size();
    }
    static QFileDialog* ShownFileDialog() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
    // The script's form that shows (handles count on from earlier runs).
    TScriptForm* Form() {
        for (int32_t handle = 1; handle <= 16; ++handle)
            if (TFormScriptObject* obj = Forms.ObjectOf(handle); obj && obj->Form().isVisible())
                return &obj->Form();
        return nullptr;
    }

    TEventDispatcher Dispatcher;
    TFormScriptClass Forms{&Dispatcher};
    TFileDlgScriptClass Dialogs;
    std::size_t Sent = 0;
};

// The script's object of the drive Name, a window, then a read of the drive.
std::string Before(const MyAnsiString& Name) {
    return "'" + Name + "' OvraInterface /o exch def 256 o.ReadMemory o.GetResult pop ";
}
constexpr const char* After = " [B 256 o.ReadMemory o.GetResult ] [B /Msg get ] tryexcept";
std::string Refused(const MyAnsiString& Name) {
    return "'" + Name + " was logged out: OvraInterface.ReadMemory was not done'";
}

// A form shown modally (Execute) and one shown and waited on (WaitButton):
// its OK button after the drive went.
TEST_F(ScriptWindowDriveGoneTest, AForm) {
    struct Case {
        const char* What;
        const char* Shows;
        std::function<bool(TScriptForm&)> Open;
    };
    const Case Cases[] = {
        {"modal", "f.Execute pop", [](TScriptForm& F) { return F.isModal(); }},
        {"waited on", "f.Show f.WaitButton pop f.Hide", [](TScriptForm& F) { return F.Waiting(); }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        if (!Device) {
            Device = &NewDevice();
            ASSERT_TRUE(Start(*Device));
        }
        bool out = false;
        const MyAnsiString name = Device->Name();
        auto task = RunWith(Before(name) + "'Test' 300 200 Form /f exch def 'OkBtn' '' 'OK' 1 10 10 f.AddButton " +
                                C.Shows + After,
                            [&] {
                                TScriptForm* f = Form();
                                if (!f || !C.Open(*f))
                                    return;
                                if (!out) {
                                    out = true;
                                    LogOut();
                                }
                                QTest::mouseClick(qobject_cast<QPushButton*>(f->FindControl("OkBtn")), Qt::LeftButton);
                            });
        EXPECT_TRUE(out);
        EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Results(*task), Refused(name));
        EXPECT_EQ(FramesIn().size(), Sent);
        task.reset();
        PurgeAutoReleasePool();
    }
}

TEST_F(ScriptWindowDriveGoneTest, AFileDialog) {
    bool out = false;
    const std::filesystem::path file = std::filesystem::path(VO_DATA_DIR) / "LanguageDef" / "LanguageDef.csv";
    const MyAnsiString name = Device->Name();
    auto task = RunWith(Before(name) + "0 FileDialog /d exch def d.Execute pop" + After, [&] {
        QFileDialog* d = ShownFileDialog();
        if (!d)
            return;
        if (!out) {
            out = true;
            LogOut();
        }
        auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(file.string()));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    EXPECT_TRUE(out);
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), Refused(name));
    EXPECT_EQ(FramesIn().size(), Sent);
}

} // namespace
} // namespace vo::test
