#pragma once
// Scripts run as tasks on the main scheduler driven by the Qt event loop, for
// the tests of the script windows: a partner of the test acts on the windows
// (clicks, keys, closes) from a timer, so it also acts while a window is
// shown modally from inside a script's step.
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/gui/QtMainLoop.h"
#include "scripting/ScrTaImp.h"
#include "tests/scripting/PortScriptTest.h"
#include "tests/storagelib/ScriptTestUtil.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/EventWait.h"
#include "tests/support/Patience.h"

namespace vo::test {

class GuiScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        Loop = std::make_unique<TQtMainLoop>();
        MxCreateMainScheduler(*Loop);
        Manager->AnnounceScriptTaskFactory(std::make_unique<TScriptTaskFactory>(nullptr, &Tasks));
        Gate = MakeRef<TGate>(GateOpen);
    }
    void TearDown() override {
        Gate.Reset();
        Settle();
        Purge();
        MxFreeMainScheduler();
        Loop.reset();
        Settle();
        ScriptTest::TearDown();
    }
    static void Purge() {
        for (int i = 0; i < 8; ++i) PurgeAutoReleasePool();
    }
    static void Settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    // Starts Text (the tokens of a block) as a script task.
    std::unique_ptr<TScriptTask> StartTask(std::string_view Text, bool Debug = false) {
        auto task = std::make_unique<TScriptTask>(nullptr, &Tasks);
        TRef<TSLObject> block = SLDecodeString("[B " + std::string(Text) + " ]", Debug);
        task->SetScript(SLCast<TSLBlock>(block.Get()));
        task->SetContext(TRef<TSLContext>(Manager->CreateContext(false)).Get());
        auto* global = static_cast<TSLDictionary*>(SLContextImpl(task->GetContext()).DictStack().GetObjAtIndex(0));
        global->AddObject("gate", Gate.Get());
        task->SetDebug(Debug);
        task->Start();
        return task;
    }
    // Runs the Qt loop until Done holds; Partner is called every few
    // milliseconds from a timer (also inside modal loops).
    bool RunUntil(const std::function<bool()>& Done, const std::function<void()>& Partner = {},
                  std::chrono::milliseconds Limit = vo::test::HangLimit) {
        QTimer timer;
        bool inPartner = false;
        if (Partner) {
            QObject::connect(&timer, &QTimer::timeout, [&] {
                if (inPartner) return;
                inPartner = true;
                Partner();
                inPartner = false;
            });
            timer.start(2);
        }
        return ProcessEventsUntil(Done, Limit, 5);
    }
    std::unique_ptr<TScriptTask> RunTask(std::string_view Text, const std::function<void()>& Partner = {}) {
        auto task = StartTask(Text);
        EXPECT_TRUE(RunUntil([&] { return !task->GetRunning(); }, Partner));
        return task;
    }
    static std::string Results(TScriptTaskInterface& Task) {
        std::string out;
        TStackInterface& ops = *Task.GetContext()->OperandStackInterface();
        for (int i = ops.GetCount() - 1; i >= 0; --i) out += (out.empty() ? "" : " ") + W(ops.GetObjAtIndex(i));
        return out;
    }

    std::unique_ptr<TQtMainLoop> Loop;
    TScriptTaskManager Tasks;
    TRef<TGate> Gate;
    std::function<bool()> GateOpen;
};

} // namespace vo::test
