#pragma once
// Scripts run as tasks on the main scheduler for the tests of the script
// ports, with "gate": a procedure that holds the script until a condition of
// the test holds.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "scripting/ScrTaImp.h"
#include "tests/storagelib/ScriptTestUtil.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/Patience.h"

namespace vo::test {

// "gate": the script goes on once the test's condition holds (checked every
// millisecond by the context's own time-out).
class TGate final : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TGate, TSLInternalProcedure)
public:
    explicit TGate(std::function<bool()>& Open) : FOpen(Open) {}
    void Execute(TSLContext* Context) override {
        TContextInterface& ci = *Context->ContextInterface();
        if (FOpen && FOpen()) {
            ci.SetUserValue(0);
            return;
        }
        ci.SetUserValue(1);
        ci.Wait(this, 1);
    }

private:
    std::function<bool()>& FOpen;
};

class PortScriptTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        MxCreateMainScheduler(Pump);
        Manager->AnnounceScriptTaskFactory(std::make_unique<TScriptTaskFactory>(nullptr, &Tasks));
        Gate = MakeRef<TGate>(GateOpen);
    }
    void TearDown() override {
        Gate.Reset();
        Purge();
        MxFreeMainScheduler();
        ScriptTest::TearDown();
    }

    // Empties the autorelease pool, also of what the releases put there.
    static void Purge() {
        for (int i = 0; i < 8; ++i) PurgeAutoReleasePool();
    }
    // Starts Text as a script task.
    std::unique_ptr<TScriptTask> StartTask(std::string_view Text) {
        auto task = std::make_unique<TScriptTask>(nullptr, &Tasks);
        TRef<TSLObject> block = SLDecodeString("[B " + std::string(Text) + " ]");
        task->SetScript(SLCast<TSLBlock>(block.Get()));
        task->SetContext(TRef<TSLContext>(Manager->CreateContext(false)).Get());
        // Into the script's own global dictionary (what the script defines
        // goes there too, and goes with the context).
        auto* global = static_cast<TSLDictionary*>(SLContextImpl(task->GetContext()).DictStack().GetObjAtIndex(0));
        global->AddObject("gate", Gate.Get());
        task->Start();
        return task;
    }
    // Runs Text to its end; Partner is called between the scheduler's turns.
    std::unique_ptr<TScriptTask> RunTask(std::string_view Text, const std::function<void()>& Partner = {},
                                         std::chrono::milliseconds Limit = vo::test::HangLimit) {
        auto task = StartTask(Text);
        EXPECT_TRUE(Pump.RunUntil(
            [&] {
                if (Partner) Partner();
                return !task->GetRunning();
            },
            Limit));
        return task;
    }
    static std::string Results(TScriptTaskInterface& Task) {
        std::string out;
        TStackInterface& ops = *Task.GetContext()->OperandStackInterface();
        for (int i = ops.GetCount() - 1; i >= 0; --i) out += (out.empty() ? "" : " ") + W(ops.GetObjAtIndex(i));
        return out;
    }
    THeadlessPump Pump;
    TScriptTaskManager Tasks;
    TRef<TGate> Gate;
    std::function<bool()> GateOpen;
};

} // namespace vo::test
