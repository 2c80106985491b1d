// The script task manager window: only running tasks, a new one at the next
// refresh, a freed one gone at once, and aborting the selected task after
// the warning (not a task that ended while the warning was open).
#include "scripting/gui/ScrTaManWnd.h"

#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include "kernel/UserPrompt.h"
#include "scripting/ScrGuiRules.h"
#include "tests/scripting/gui/GuiScriptTest.h"
#include "tests/support/Patience.h"

namespace vo::test {
namespace {

// Answers the warning after running Meanwhile (what happens while it is open).
class TWarningPrompt : public TUserPrompt {
public:
    TModalResult Prompt(const TPromptRequest& Request) override {
        Seen.push_back(Request);
        if (Meanwhile) Meanwhile();
        return Answer;
    }
    std::vector<TPromptRequest> Seen;
    std::function<void()> Meanwhile;
    TModalResult Answer = mrYes;
};

class TaskManagerWindowTest : public GuiScriptTest {
protected:
    void SetUp() override {
        GuiScriptTest::SetUp();
        Form = std::make_unique<TScrTaManForm>(Tasks);
        Form->Beep = [this] { ++Beeps; };
        Form->show();
    }
    void TearDown() override {
        Form.reset();
        GuiScriptTest::TearDown();
    }
    int Rows() const { return Form->ScriptTaskList->topLevelItemCount(); }
    std::unique_ptr<TScriptTask> StartNamed(const char* Name) {
        auto task = StartTask("gate 'done'");
        task->GetContext()->SetScriptName(Name);
        return task;
    }

    std::unique_ptr<TScrTaManForm> Form;
    int Beeps = 0;
    TWarningPrompt Warning;
    TUserPromptScope PromptScope{Warning};
};

// Shown the first time, the window sits in the middle of its screen.
TEST_F(TaskManagerWindowTest, OpensCentred) {
    ASSERT_NE(Form->screen(), nullptr);
    const QPoint middle = Form->screen()->availableGeometry().center();
    EXPECT_LE((Form->frameGeometry().center() - middle).manhattanLength(), 2)
        << Form->frameGeometry().center().x() << "," << Form->frameGeometry().center().y();
}

TEST_F(TaskManagerWindowTest, ListsOnlyRunningTasksAndDropsFreedOnesAtOnce) {
    bool open = false;
    GateOpen = [&] { return open; };
    TScriptTask idle(nullptr, &Tasks);
    auto task = StartNamed("C:\\Scripts\\A very long folder name\\that goes on and on\\setup.sct");
    // The state as the next refresh finds it.
    ASSERT_TRUE(RunUntil([&] { return Rows() == 1 && Form->ScriptTaskList->topLevelItem(0)->text(2) == "Waiting"; }));
    QTreeWidgetItem* row = Form->ScriptTaskList->topLevelItem(0);
    EXPECT_EQ(row->text(0), QString::number(task->GetTaskID()));
    // Shortened in the middle: the file name stays in view.
    EXPECT_TRUE(row->text(1).endsWith("setup.sct")) << row->text(1).toStdString();
    EXPECT_TRUE(row->text(1).startsWith("C:")) << row->text(1).toStdString();
    EXPECT_FALSE(row->toolTip(1).contains('\\')) << "a path as this system writes it";
    // The three columns fit the list: "State" is not cut off behind a
    // scroll bar.
    QCoreApplication::processEvents();
    EXPECT_LE(Form->ScriptTaskList->header()->length(), Form->ScriptTaskList->viewport()->width());
    EXPECT_FALSE(Form->ScriptTaskList->horizontalScrollBar()->isVisible());

    // From now on only a change of the task list refreshes.
    Form->UpdateTime = 1000000;
    open = true;
    ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }));
    task.reset();
    ASSERT_TRUE(RunUntil([&] { return Rows() == 0; }, {}, vo::test::HangLimit));
}

TEST_F(TaskManagerWindowTest, AbortAsksAndAbortsTheSelectedTask) {
    GateOpen = [] { return false; };
    auto keep = StartNamed("keep.sct");
    auto victim = StartNamed("victim.sct");
    ASSERT_TRUE(RunUntil([&] { return Rows() == 2; }));

    // Nothing selected: the button is off and says why.
    EXPECT_FALSE(Form->AbortBitBtn->isEnabled());
    EXPECT_FALSE(Form->AbortBitBtn->toolTip().isEmpty());
    Form->AbortBitBtnClick();
    EXPECT_EQ(Beeps, 1);
    EXPECT_TRUE(Warning.Seen.empty());

    Form->ScriptTaskList->setCurrentItem(Form->ScriptTaskList->topLevelItem(1));
    EXPECT_TRUE(Form->AbortBitBtn->isEnabled());
    Warning.Answer = mrNo;
    QTest::mouseClick(Form->AbortBitBtn, Qt::LeftButton);
    ASSERT_EQ(Warning.Seen.size(), 1u);
    EXPECT_EQ(Warning.Seen[0].Text, AbortTaskWarning);
    EXPECT_EQ(Warning.Seen[0].Kind, TMsgDlgType::mtWarning);
    EXPECT_EQ(Warning.Seen[0].Buttons, (TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
    EXPECT_TRUE(victim->GetRunning());

    Form->ScriptTaskList->setCurrentItem(Form->ScriptTaskList->topLevelItem(1));
    Warning.Answer = mrYes;
    QTest::mouseClick(Form->AbortBitBtn, Qt::LeftButton);
    ASSERT_TRUE(RunUntil([&] { return !victim->GetRunning(); }));
    EXPECT_EQ(victim->Result, 1);
    EXPECT_NE(victim->GetErrorMsg().find("script task aborted"), std::string::npos);
    EXPECT_TRUE(keep->GetRunning());
    keep->Abort();
    ASSERT_TRUE(RunUntil([&] { return !keep->GetRunning(); }));
}

TEST_F(TaskManagerWindowTest, ATaskThatEndsWhileTheWarningIsOpenIsLeftAlone) {
    bool open = false;
    GateOpen = [&] { return open; };
    auto task = StartNamed("ends.sct");
    ASSERT_TRUE(RunUntil([&] { return Rows() == 1; }));
    Form->ScriptTaskList->setCurrentItem(Form->ScriptTaskList->topLevelItem(0));
    Warning.Meanwhile = [&] {
        open = true;
        RunUntil([&] { return !task->GetRunning(); });
    };
    QTest::mouseClick(Form->AbortBitBtn, Qt::LeftButton);
    EXPECT_EQ(Warning.Seen.size(), 1u);
    EXPECT_FALSE(task->GetRunning());
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'done'");
}

} // namespace
} // namespace vo::test
