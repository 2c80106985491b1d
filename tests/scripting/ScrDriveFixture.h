#pragma once
// Scripts that reach a drive: a device with the parameter and unit services,
// logged in over a pseudo-terminal to the simulated drive vx41, the device
// manager and the script classes installed as the program does, and scripts
// run as script tasks to their end.
#include "devices/DevMan.h"
#include "scripting/ScrMan.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Exe.h"
#include "tests/parameters/ParLoginFixture.h"
#include "tests/storagelib/SLTestUtil.h"
#include "tests/support/Patience.h"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace vo::test {

class ScriptDriveTest : public ParLoginTestBase {
protected:
    void SetUp() override {
        ParLoginTestBase::SetUp();
        if (HasFatalFailure()) return;
        SetDeviceManager(Manager.get());
        RegisterScriptClasses(*Storage);
        AttachDrive();
        if (HasFatalFailure()) return;
        if (WithDevice) {
            Device = &NewDevice();
            ASSERT_TRUE(Start(*Device));
            ASSERT_EQ(Device->State(), dstStarted);
        }
        Mark = FramesIn().size();
    }
    void TearDown() override {
        PurgeAutoReleasePool();
        SetDeviceManager(nullptr);
        ParLoginTestBase::TearDown();
    }

    // The simulated drive the devices log in to: vx41 on a serial line.
    virtual void AttachDrive() { Attach("vx41.drive"); }

    // A task for Text (a script body), started.
    std::unique_ptr<TScriptTask> StartTask(std::string_view Text) {
        auto task = std::make_unique<TScriptTask>();
        TRef<TSLObject> block = SLDecodeString("[B " + std::string(Text) + " ]");
        task->SetScript(SLCast<TSLBlock>(block.Get()));
        task->SetContext(TRef<TSLContext>(Storage->CreateContext(false)).Get());
        task->Start();
        return task;
    }
    // Runs Text to its end.
    std::unique_ptr<TScriptTask> Run(std::string_view Text) {
        auto task = StartTask(Text);
        EXPECT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit)) << Text;
        return task;
    }
    // The operand stack, bottom first, in the text notation.
    static std::string Results(TScriptTaskInterface& Task) {
        std::string out;
        TStackInterface& ops = *Task.GetContext()->OperandStackInterface();
        for (int i = ops.GetCount() - 1; i >= 0; --i)
            out += (out.empty() ? "" : " ") + W(ops.GetObjAtIndex(i));
        return out;
    }
    // Runs Text, expects success, returns the operand stack.
    std::string Eval(std::string_view Text) {
        auto task = Run(Text);
        EXPECT_EQ(task->Result, 0) << Text << ": " << task->GetErrorMsg();
        return Results(*task);
    }

    // The frames the drive received since Mark, status polls left out.
    std::vector<std::string> NewFrames() const {
        std::vector<std::string> out;
        const auto all = FramesIn();
        for (size_t i = Mark; i < all.size(); ++i)
            if (all[i].rfind("03", 0) != 0)
                out.push_back(all[i]);
        return out;
    }
    // The same, also without the server's barriers (a read at the flash
    // base, which proves the answers before it; its length is its tag).
    std::vector<std::string> NewRequests() const {
        std::vector<std::string> out;
        for (const auto& f : NewFrames())
            if (f.rfind("36 00 00 00 01 ", 0) != 0)
                out.push_back(f);
        return out;
    }
    void Poke(uint32_t Address, const MyAnsiString& Bytes) {
        Runner->WithDrive([&](SimDrive& d) {
            d.Poke(Address, Bytes);
            return 0;
        });
    }
    MyAnsiString Peek(uint32_t Address, size_t Count) {
        return Runner->WithDrive([&](SimDrive& d) { return d.Peek(Address, Count); });
    }

    bool WithDevice = true;
    TDevice* Device = nullptr;
    size_t Mark = 0;
};

} // namespace vo::test
