/*
 * Drives TExecuteControl through the main scheduler and checks its two kinds of state: idle or
 * executing, and running or parked with an object. An idle control has its idle handler called
 * repeatedly until Wait parks it, and Continue must name the same object to release it. Execute
 * releases that wait and switches to executing; the execute handler then runs until it leaves the
 * status at 0, after which the control is idle again. The longest test spreads one job over
 * several handler calls, with a device on another thread answering in between.
 */
#include "kernel/ExeCtrl.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "kernel/MsgTools.h"
#include "kernel/MxMLib20.h"
#include "tests/support/KernelFixtures.h"

using namespace vo;
using namespace std::chrono_literals;

namespace {

using test::ExpectError;

class ExecuteControl : public test::MainSchedulerFixture {
protected:
    static void SetUpTestSuite() { MxEnsureMessaging(); }
    // Gives the scheduler the chance to call handlers again, so that an unchanged counter
    // afterwards means the control is parked and not merely waiting for its turn.
    void Settle() { Pump.RunPending(10000); }
};

} // namespace

TEST_F(ExecuteControl, IdleHandlerParksWithItsOwner) {
    TObject owner;
    TExecuteControl ctrl;
    int idles = 0;
    ctrl.SetOnIdle([&](TExecuteControl& c) {
        // Parks on the third call only. After the Continue below, the fourth call no longer parks
        // and the control goes on idling.
        if (++idles == 3) c.Wait(&owner);
    });
    ASSERT_TRUE(RunUntil([&] { return idles == 3; }));
    Settle();
    EXPECT_EQ(idles, 3); // parked
    EXPECT_EQ(ctrl.WaitingObject(), &owner);

    TObject stranger;
    // A refused Continue must leave the wait as it was, otherwise any object could release a
    // control that belongs to another.
    ExpectError([&] { ctrl.Continue(&stranger); }, "TExecuteControl.Continue: waiting object missmatch");
    EXPECT_TRUE(ctrl.Waiting());
    Settle();
    EXPECT_EQ(idles, 3);

    ctrl.Continue(&owner);
    ASSERT_TRUE(RunUntil([&] { return idles == 4; }));
}

TEST_F(ExecuteControl, StartsWaitingForItsObject) {
    TObject owner;
    // A control built with an object is parked from the start, so its idle handler may not run
    // before the first Continue.
    TExecuteControl ctrl(&owner);
    int idles = 0;
    ctrl.SetOnIdle([&](TExecuteControl& c) {
        ++idles;
        // Parks again on each call, so one Continue gives exactly one idle call.
        c.Wait(&owner);
    });
    Settle();
    EXPECT_EQ(idles, 0);
    EXPECT_EQ(ctrl.WaitingObject(), &owner);
    ctrl.Continue(&owner);
    ASSERT_TRUE(RunUntil([&] { return idles == 1; }));
    Settle();
    EXPECT_EQ(idles, 1);
}

TEST_F(ExecuteControl, ExecuteWhileWaitingContinuesAndRunsOnce) {
    TObject owner;
    TExecuteControl ctrl(&owner);
    int idles = 0, runs = 0;
    ctrl.SetOnIdle([&](TExecuteControl& c) {
        ++idles;
        c.Wait(&owner);
    });
    ctrl.SetOnExecute([&](TExecuteControl& c) {
        ++runs;
        EXPECT_EQ(c.Command(), 7);
        EXPECT_EQ(c.Data(), &owner);
    });
    ctrl.SetCommand(7);
    ctrl.SetData(&owner);
    ctrl.Execute(&owner); // continues the wait and starts in the same call
    EXPECT_FALSE(ctrl.Waiting());
    // The state changes inside Execute itself, before the scheduler has run anything, so a second
    // Execute is refused at once.
    EXPECT_EQ(ctrl.WorkState(), wsExec);
    ExpectError([&] { ctrl.Execute(&owner); }, "TExecuteControl.Execute: not in idle state");
    // The idle handler runs only after the execution has ended, which makes it the sign that the
    // job is over. It also parks the control with its owner again.
    ASSERT_TRUE(RunUntil([&] { return idles == 1; }));
    Settle();
    EXPECT_EQ(runs, 1); // FStatus left at 0: exactly once
    EXPECT_EQ(ctrl.WorkState(), wsIdle);

    // Execute while waiting for another object fails like Continue.
    TObject other;
    ExpectError([&] { ctrl.Execute(&other); }, "TExecuteControl.Continue: waiting object missmatch");
    // The refused call may not leave the control half started in the executing state.
    EXPECT_EQ(ctrl.WorkState(), wsIdle);
}

TEST_F(ExecuteControl, WaitMisuse) {
    TObject a, b;
    TExecuteControl ctrl(&a);
    ExpectError([&] { ctrl.Wait(&b); }, "TExecuteControl.Wait: already in wait state");
    ctrl.Continue(&a);
    ExpectError([&] { ctrl.Continue(&a); }, "TExecuteControl.Continue: not in wait state");
    ExpectError([&] { ctrl.Wait(nullptr); }, "TExecuteControl.Wait: need a valid object reference");
    std::vector<MyAnsiString> messages;
    ctrl.LogMessage("silent"); // no handler: nothing
    ctrl.SetOnMessage([&](const MyAnsiString& m) { messages.push_back(m); });
    ctrl.LogMessage("Exporting");
    EXPECT_EQ(messages, (std::vector<MyAnsiString>{"Exporting"}));
    // The control was released above, so an idle handler parks it again before the test ends.
    ctrl.SetOnIdle([&](TExecuteControl& c) { c.Wait(&a); });
    Settle();
}

// An execution sends a request to a device that answers on another thread;
// the answer arrives at a main-scheduler task, which continues the control.
TEST_F(ExecuteControl, JobWaitsForDeviceAnswer) {
    // The device alone runs on this scheduler's thread. The control and the reply task share the
    // main scheduler, so answers and trace need no lock.
    auto sched = TMxScheduler::CreateThreaded("OvraScheduler");
    TObject owner, device;

    // The device: doubles the number it gets.
    TMxQueue deviceQueue;
    deviceQueue.LogOn(0);
    TMxTask deviceTask(*sched, "Device");
    deviceTask.SetOnExecute([&](TMxTask& t) {
        // Empties the queue before waiting again, since several messages may have arrived for one
        // wake-up.
        while (TMxMessage* m = deviceQueue.GetMessage()) {
            TMessageReader r;
            r.SetItem(m);
            r.GetCommand();
            // Command and number are read in the order they were written, and before the writer
            // below reuses the same message.
            const std::int32_t v = MsgGetInt(r);
            std::this_thread::sleep_for(5ms);
            TMessageWriter w;
            w.SetItem(m);
            w.PutCommand("ANSWER");
            MsgPutInt(w, v * 2);
            // The request itself travels back as the answer, with its sender as the new receiver.
            m->SetReceiverFromSender(*m);
            deviceQueue.SendMessage(m);
        }
        t.WaitFor(deviceQueue, MxInfinite);
    });
    deviceTask.Start();

    TExecuteControl ctrl(&owner);
    ctrl.SetOnIdle([&](TExecuteControl& c) { c.Wait(&owner); });

    // The reply path: a main-scheduler task that hands answers to the control.
    TMxQueue replyQueue;
    replyQueue.LogOn(0);
    std::vector<std::int32_t> answers;
    TMxTask replyTask("Actor");
    replyTask.SetOnExecute([&](TMxTask& t) {
        while (TMxMessage* m = replyQueue.GetMessage()) {
            TMessageReader r;
            r.SetItem(m);
            r.GetCommand();
            // The answer is stored before Continue, because the released execution takes its next
            // value from answers.back().
            answers.push_back(MsgGetInt(r));
            r.DestroyMessage();
            ctrl.Continue(&device);
        }
        t.WaitFor(replyQueue, MxInfinite);
    });
    replyTask.Start();

    std::vector<std::string> trace;
    // The status is the job's step counter. Step 0 sends the command 3 and gets 6, step 1 sends
    // that 6 and gets 12, and step 2 reports 12 and finishes.
    ctrl.SetOnExecute([&](TExecuteControl& c) {
        switch (c.Status()) {
        case 0:
        case 1: {
            const std::int32_t value = c.Status() == 0 ? c.Command() : answers.back();
            trace.push_back("request " + std::to_string(value));
            TMessageWriter w;
            w.CreateMessage();
            w.PutCommand("GET");
            MsgPutInt(w, value);
            w.GetItem()->SetReceiver(deviceQueue.GetQueueIdent(), 0, 1);
            // Sent through the reply queue so that this queue is the sender, to which the device
            // returns its answer.
            replyQueue.SendMessage(w.GetItem());
            // A status other than 0 keeps the job alive after this return, and the wait holds back
            // the next step until the answer is in.
            c.SetStatus(c.Status() + 1);
            c.Wait(&device);
            c.LogMessage("waiting for the drive");
            break;
        }
        default:
            trace.push_back("done " + std::to_string(answers.back()));
            // Status 0 ends the job; the wait then leaves the control parked with its owner, as it
            // was before Execute.
            c.SetStatus(0);
            c.Wait(&owner);
        }
    });
    std::vector<MyAnsiString> progress;
    ctrl.SetOnMessage([&](const MyAnsiString& m) { progress.push_back(m); });
    ctrl.SetCommand(3);
    ctrl.Execute(&owner);

    ASSERT_TRUE(RunUntil([&] { return ctrl.WorkState() == wsIdle && ctrl.WaitingObject() == &owner; }));
    EXPECT_EQ(trace, (std::vector<std::string>{"request 3", "request 6", "done 12"}));
    EXPECT_EQ(answers, (std::vector<std::int32_t>{6, 12}));
    EXPECT_EQ(progress.size(), 2u);
    while (deviceQueue.WaitingCount() == 0) std::this_thread::sleep_for(1ms);
}

TEST_F(ExecuteControl, FailingExecutionEndsAndIsLogged) {
    test::CapturedTrace trace;
    TObject owner;
    TExecuteControl ctrl(&owner);
    ctrl.SetOnIdle([&](TExecuteControl& c) { c.Wait(&owner); });
    int runs = 0;
    ctrl.SetOnExecute([&](TExecuteControl& c) {
        ++runs;
        // A status of 5 would normally ask for another run, so a single run shows that the
        // exception ends the job.
        c.SetStatus(5);
        throw Exception("export failed");
    });
    ctrl.Execute(&owner);
    ASSERT_TRUE(RunUntil([&] { return ctrl.WorkState() == wsIdle && ctrl.Waiting(); }));
    Settle();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(trace.Contains("***INFO: export failed - ExecuteControl"));
}
