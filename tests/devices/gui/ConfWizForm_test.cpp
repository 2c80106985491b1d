// The offline configuration dialog through its real widgets (offscreen):
// the firmware script of data/Firmware, choices made in the drop-down lists.
#include "devices/gui/ConfWizForm.h"

#include "devices/ConfWiz.h"
#include "platform/FileNames.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20FileSto.h"
#include "storagelib/SL20Sto.h"
#include "tests/support/QtWaits.h"
#include "tests/support/ScriptedPrompt.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace vo {
namespace {

// Runs the configuration form modally and checks the tree names that its choices leave in the
// wizard. The fixture loads the firmware script through a file storage and initializes the wizard
// from it; the form then works on that wizard, and the tests read the results from there. These
// arguments stand at namespace scope because QApplication keeps a reference to argc and needs both
// for its whole life.
int argc = 1;
char arg0[] = "ConfWizForm_test";
char* argv[] = {arg0, nullptr};

class ConfWizFormTest : public ::testing::Test {
protected:
    // Qt allows one application object at a time, so the tests of the suite share it; it must
    // exist before any widget.
    static void SetUpTestSuite() { App = new QApplication(argc, argv); }
    static void TearDownTestSuite() {
        delete App;
        App = nullptr;
    }
    void SetUp() override {
        // The plugin has to be announced before GetObject, which reads the script through it.
        Storage.AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
        TSLStorageObject* o = Storage.GetObject(RealPathToStored(std::string(VO_DATA_DIR) + "/Firmware/VxFirmware.stx"));
        auto* script = dynamic_cast<TSLDictionary*>(o->GetData());
        ASSERT_NE(script, nullptr);
        Wizard.Initialize(dynamic_cast<TSLBlock*>(script->FindObjWithName("Init")), 3);
    }
    void TearDown() override { PurgeAutoReleasePool(); }
    // exec() blocks, so Act is queued first and runs inside the dialog's own event loop, once the
    // window is exposed. The second timer ends a hanging dialog with -1, which is neither Accepted
    // nor Rejected, so the expectation fails instead of the run standing still.
    int ExecWith(QDialog& D, const std::function<void()>& Act) {
        QTimer::singleShot(0, [&] {
            EXPECT_TRUE(vo::test::WaitForWindowExposed(&D));
            Act();
        });
        QTimer::singleShot(vo::test::HangLimitMs, &D, [&] { D.done(-1); });
        return D.exec();
    }
    static QApplication* App;
    TStorageManager Storage;
    TConfWizard Wizard;
    test::TScriptedPromptScope Prompt;
};
QApplication* ConfWizFormTest::App = nullptr;

// Keeps the wizard's order, so the comparisons check the sequence of the names too.
std::vector<MyAnsiString> Names(const TConfWizard& W) {
    std::vector<MyAnsiString> out;
    for (int i = 0; i < W.GetNumberOfIniFile(); ++i)
        out.push_back(W.GetNameAtIndex(i));
    return out;
}

TEST_F(ConfWizFormTest, TheChoiceInTheListsBecomesTreeNames) {
    TConfWizardForm form(Wizard);
    EXPECT_EQ(form.windowTitle(), "Create Configuration Offline");
    ASSERT_EQ(form.ControllersCbo->count(), 1); // the hidden controller is not offered
    EXPECT_EQ(form.ControllersCbo->currentText(), "VX-41");
    EXPECT_EQ(form.InterfaceCbo->currentText(), "Standard IO");
    EXPECT_EQ(form.ApplicationCbo->currentText(), "None");
    int r = ExecWith(form, [&] { QTest::mouseClick(form.Button2, Qt::LeftButton); });
    EXPECT_EQ(r, QDialog::Accepted);
    // The preselected entries give three names: "Standard IO" adds the interface tree, and "None"
    // as application adds nothing.
    EXPECT_EQ(Names(Wizard), (std::vector<MyAnsiString>{"VxOS_Std_V1S0_", "VxMotion_S2_V1S2_", "VxIntf_Std_V1S1"}));
    EXPECT_EQ(Wizard.FirmwareRelease(), "VX41 R1.02");

    // "None" as interface: no interface tree.
    r = ExecWith(form, [&] {
        // The key needs the focus in the list; one step down goes from "Standard IO" to "None".
        form.InterfaceCbo->setFocus();
        QTest::keyClick(form.InterfaceCbo, Qt::Key_Down);
        EXPECT_EQ(form.InterfaceCbo->currentText(), "None");
        QTest::mouseClick(form.Button2, Qt::LeftButton);
    });
    EXPECT_EQ(r, QDialog::Accepted);
    // The second run replaces the earlier names rather than adding to them: two are left, not
    // five.
    EXPECT_EQ(Names(Wizard), (std::vector<MyAnsiString>{"VxOS_Std_V1S0_", "VxMotion_S2_V1S2_"}));
    EXPECT_EQ(ExecWith(form, [&] { QTest::keyClick(&form, Qt::Key_Escape); }), QDialog::Rejected);
    EXPECT_TRUE(Prompt.Texts().empty());
}

} // namespace
} // namespace vo
