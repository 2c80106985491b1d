// The device driver: binding at the port driver, sending under the device's
// semaphore, routing of received frames and the communication trace.
#include "comm/DevDrv.h"

#include "comm/PortDrv.h"
#include "comm/ProofWindow.h"
#include "comm/QpGetStat.h"
#include "kernel/MxMLib20.h"
#include "kernel/MxTLib20.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/TraceLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace vo;

namespace {

class TFakeDevDriver : public TPortDriver {
public:
    TFakeDevDriver(int32_t Count, MyAnsiString Type) : TPortDriver(Count) { SetPortType(std::move(Type)); }
    uint8_t Send(int32_t PortIndex, const MyAnsiString& Msg) override {
        Sends.emplace_back(PortIndex, Msg);
        return Result;
    }
    std::vector<std::pair<int32_t, MyAnsiString>> Sends;
    uint8_t Result = 0;
    int Closes = 0;
    void Close() override {
        ++Closes;
        TPortDriver::Close();
    }
};

class DevDrvTest : public ::testing::Test {
protected:
    void SetUp() override {
        MxEnsureMessaging();
        Port = std::make_shared<TFakeDevDriver>(256, "CAN");
        Port->Open(Scheduler, Manager);
        MainQueue.LogOn(0);
        GuiQueue.LogOn(0);
    }

    // A task of the (unthreaded) scheduler that holds the device's semaphore.
    std::unique_ptr<TMxTask> Owner(TDeviceDriver& Device) {
        auto t = std::make_unique<TMxTask>(Scheduler, "owner");
        t->SetOnExecute([&Device](TMxTask& Self) { Device.ObtainDevice(Self, MxInfinite); });
        t->Start();
        Scheduler.Execute();
        EXPECT_TRUE(Device.IsOwner(*t));
        t->SetOnExecute(nullptr);
        return t;
    }

    // An opened one-port serial driver named "COM1".
    std::shared_ptr<TFakeDevDriver> OpenCom1() {
        auto rs = std::make_shared<TFakeDevDriver>(1, "RS");
        rs->Open(Scheduler, Manager);
        rs->SetPortName("COM1");
        return rs;
    }

    std::vector<MyAnsiString> Take(TMxQueue& Q, std::vector<uint8_t>* Infos = nullptr) {
        std::vector<MyAnsiString> out;
        while (TMxMessage* m = Q.GetMessage()) {
            out.push_back(m->GetText());
            if (Infos)
                Infos->push_back(m->Info);
            TMxMessage::Free(m);
        }
        return out;
    }

    // Request written by the holder of Device (on Port's index 0), Answer
    // received and taken off Queue; the command released.
    void Exchange(TDeviceDriver& Device, TFakeDevDriver& Port, TMxTask& Holder, TMxQueue& Queue,
                  const MyAnsiString& Request, const MyAnsiString& Answer) {
        Device.AssignCurrentService(Queue, static_cast<uint8_t>(Request[0]));
        ASSERT_EQ(Device.Output(Holder, Request), 0);
        Port.Input(0, Answer);
        ASSERT_EQ(Take(Queue).size(), 1u);
        Device.ReleaseCurrentService(Queue);
    }
    // Request written and given up on (no answer in time).
    void LeftUnanswered(TDeviceDriver& Device, TMxTask& Holder, TMxQueue& Queue, const TAnswerFit& Request) {
        Device.AssignCurrentService(Queue, static_cast<uint8_t>(Request.Request[0]));
        ASSERT_EQ(Device.Output(Holder, Request.Request), 0);
        Device.SendUnanswered(Request);
        Device.ReleaseCurrentService(Queue);
    }
    // The drive's first answer: from here on an answer that does not come
    // went missing (before it, the link may not be up yet).
    void FirstAnswer(TDeviceDriver& Device, TFakeDevDriver& Port, TMxTask& Holder, TMxQueue& Queue) {
        Exchange(Device, Port, Holder, Queue, MyAnsiString("\x03\x00", 2), MyAnsiString("\x03\x00\x18\x80", 4));
    }
    // A barrier's answer: the device is in step.
    void Drain(TDeviceDriver& Device, TFakeDevDriver& Port, TMxTask& Holder, TMxQueue& Queue) {
        TAnswerFit fit;
        const MyAnsiString barrier = Device.NextBarrier(fit);
        Exchange(Device, Port, Holder, Queue, barrier, MyAnsiString("\x03\x00\x18\x80", 4));
        ASSERT_TRUE(Device.BarrierAnswered(MyAnsiString("\x03\x00\x18\x80", 4)));
    }

    TMxScheduler Scheduler;
    TThreadManager Manager;
    std::shared_ptr<TFakeDevDriver> Port;
    TMxQueue MainQueue; // the server's request queue
    TMxQueue GuiQueue; // the connection service's queue
};

} // namespace

TEST_F(DevDrvTest, OutputNeedsAPortDriverAndTheSemaphore) {
    TDeviceDriver first(Port, 5, &MainQueue);
    ASSERT_TRUE(first.PortDriver());
    // A second device on the same index gets no port driver.
    TDeviceDriver second(Port, 5, &MainQueue);
    EXPECT_FALSE(second.PortDriver());

    auto owner = Owner(first);
    auto other = std::make_unique<TMxTask>(Scheduler, "other");
    EXPECT_EQ(first.Output(*other, "\x10\x00"), OvraResNotOwner);
    EXPECT_EQ(second.Output(*owner, "\x10\x00"), OvraResNoPortDriver);
    EXPECT_EQ(first.Output(*owner, MyAnsiString("\x10\x00", 2)), 0);
    ASSERT_EQ(Port->Sends.size(), 1u);
    EXPECT_EQ(Port->Sends[0].first, 5);
    EXPECT_EQ(Port->Sends[0].second, MyAnsiString("\x10\x00", 2));

    Port->Result = OvraResSendFailed;
    EXPECT_EQ(first.Output(*owner, "\x10"), OvraResSendFailed);

    EXPECT_EQ(first.ReleaseDevice(*other), OvraResNotOwner);
    EXPECT_EQ(first.ReleaseDevice(*owner), 0);
    EXPECT_EQ(first.Output(*owner, "\x10"), OvraResNotOwner);
}

TEST_F(DevDrvTest, ReceivedFramesGoToTheWaitingActorOrTheDefaultQueue) {
    TDeviceDriver dev(Port, 3, &MainQueue);
    TMxQueue actorQueue;

    // Without a default queue an unsolicited frame is dropped.
    Port->Input(3, "\x10\x00\x01");
    EXPECT_TRUE(Take(GuiQueue).empty());

    dev.SetDefaultQueue(GuiQueue.GetQueueIdent(), 0, 5);
    // No code assigned: to the default queue, with the default info code.
    Port->Input(3, "\x10\x00\x02");
    std::vector<uint8_t> infos;
    auto gui = Take(GuiQueue, &infos);
    ASSERT_EQ(gui.size(), 1u);
    EXPECT_EQ(gui[0], "\x10\x00\x02");
    EXPECT_EQ(infos[0], 5);

    dev.AssignCurrentService(actorQueue, 0x10);
    EXPECT_EQ(dev.CurrentServiceIdent(), 0x10);
    // Before the request is written nothing is its answer: a frame of the
    // command then is a late or doubled answer of an earlier one.
    const uint64_t early = LinkStamp();
    Port->Input(3, "\x10\x00\x09");
    EXPECT_TRUE(Take(actorQueue).empty());
    EXPECT_TRUE(Take(GuiQueue).empty());
    EXPECT_EQ(dev.Counts().Surplus, 1u);
    auto owner = Owner(dev);
    ASSERT_EQ(dev.Output(*owner, "\x10"), 0);
    // Received before the write, handed on after it: not the answer either.
    Port->Input(3, "\x10\x00\x0A", early);
    EXPECT_TRUE(Take(actorQueue).empty());
    EXPECT_EQ(dev.Counts().Surplus, 2u);
    Port->Input(3, "\x10\x00\x03"); // the awaited command: to the actor
    Port->Input(3, MyAnsiString("\x03\x00", 2)); // another command: unsolicited
    Port->Input(3, ""); // empty: nowhere
    auto actor = Take(actorQueue);
    gui = Take(GuiQueue);
    ASSERT_EQ(actor.size(), 1u);
    EXPECT_EQ(actor[0], "\x10\x00\x03");
    ASSERT_EQ(gui.size(), 1u);
    EXPECT_EQ(gui[0], MyAnsiString("\x03\x00", 2));

    // Once the answer is taken, a further frame of the command answers no
    // request: dropped, a surplus answer (none is owed); the device is out
    // of step and careful from then on. Whether it was a copy is for the
    // holding actor's proof window to count, not for the device by its
    // bytes. A cut one ("wait longer", an echo alone) is no answer at all.
    dev.AnswerTaken(MyAnsiString("\x10\x00\x03", 3), TAnswerFit{"\x10", nullptr, {}});
    const uint64_t doubled = dev.DoubledAnswers();
    Port->Input(3, MyAnsiString("\x10\x01", 2));
    EXPECT_TRUE(dev.OutOfStep());
    EXPECT_EQ(dev.DoubledAnswers(), doubled);
    Port->Input(3, MyAnsiString("\x10\x00\x03", 3));
    EXPECT_TRUE(Take(actorQueue).empty());
    EXPECT_EQ(dev.Counts().Surplus, 4u);
    EXPECT_EQ(dev.DoubledAnswers(), doubled);
    EXPECT_TRUE(dev.Careful());
    // Also after the command was released; another command's frame still
    // goes to the default queue.
    dev.ReleaseCurrentService(actorQueue);
    EXPECT_EQ(dev.CurrentServiceIdent(), -1);
    Port->Input(3, "\x10\x00\x04");
    Port->Input(3, "\x11\x00\x04");
    EXPECT_TRUE(Take(actorQueue).empty());
    gui = Take(GuiQueue);
    ASSERT_EQ(gui.size(), 1u);
    EXPECT_EQ(gui[0], "\x11\x00\x04");
    EXPECT_EQ(dev.Counts().Surplus, 5u);
}

// A send left unanswered owes an answer. On a serial line the frame that
// later fits it is its late answer (a drive that stalled answers in order):
// no longer missing, and the device proves its messages only until that is
// drained and answers came in step again; one that had come off the line
// before the program gave up waiting (its LinkStamp) is the program's own
// delay and changes nothing; a frame no send explains makes the device
// careful for good.
TEST_F(DevDrvTest, LateAnswersOfAStallEndTheirCareOnceAnswersComeInStep) {
    enum TWhen { BeforeGivingUp,
                 AfterGivingUp,
                 Unowed };
    const struct {
        const char* Name;
        TWhen When;
        uint64_t Late, HeldUp, Missing, Unexplained;
        bool CarefulThen, CarefulAfterCleanRun;
    } cases[] = {
        {"late answer of a stall", AfterGivingUp, 1, 0, 0, 0, true, false},
        {"answer the program took late", BeforeGivingUp, 1, 1, 0, 0, false, false},
        {"answer no send explains", Unowed, 0, 0, 0, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto rs = OpenCom1();
        TDeviceDriver dev(rs, 0, &MainQueue);
        TMxQueue q;
        auto owner = Owner(dev);
        const TAnswerFit read{MyAnsiString("\x10\x01", 2), nullptr, {}};
        const MyAnsiString answer("\x10\x00\x05\x00", 4);
        FirstAnswer(dev, *rs, *owner, q);
        uint64_t received = 0;
        if (c.When == Unowed) {
            Exchange(dev, *rs, *owner, q, read.Request, answer);
            dev.AnswerTaken(answer, read);
        } else {
            // Its answer comes off the line now, before the program gives up.
            received = LinkStamp();
            LeftUnanswered(dev, *owner, q, read);
            EXPECT_EQ(dev.Counts().Missing, 1u);
        }
        EXPECT_FALSE(dev.Careful()) << "a clean serial line";
        rs->Input(0, MyAnsiString("\x10\x00\x07\x00", 4), c.When == BeforeGivingUp ? received : 0);
        const TDeviceDriver::TAnswerCounts n = dev.Counts();
        EXPECT_EQ(n.Late, c.Late);
        EXPECT_EQ(n.HeldUp, c.HeldUp);
        EXPECT_EQ(n.Missing, c.Missing);
        EXPECT_EQ(n.Unexplained, c.Unexplained);
        EXPECT_EQ(dev.Careful(), c.CarefulThen);
        EXPECT_TRUE(dev.OutOfStep());
        Drain(dev, *rs, *owner, q);
        EXPECT_FALSE(dev.OutOfStep());
        // Answers in a row, in step.
        for (uint64_t i = 1; i <= ProofCopyCleanRun; ++i) {
            const MyAnsiString next = MyAnsiString("\x10\x00", 2) + static_cast<char>(i) + '\0';
            Exchange(dev, *rs, *owner, q, read.Request, next);
            dev.AnswerTaken(next, read);
            if (i + 1 == ProofCopyCleanRun) {
                EXPECT_EQ(dev.Careful(), c.CarefulThen) << "one answer short of the clean run";
            }
        }
        EXPECT_EQ(dev.Careful(), c.CarefulAfterCleanRun);
        EXPECT_EQ(dev.MayCopy(), c.CarefulAfterCleanRun);
        dev.ReleaseDevice(*owner);
    }
}

// However long the drive stalled and however many sends went unanswered
// meanwhile (reads, then the probes of a drive shown lost, one every second
// or two for minutes), every answer it owed, when it comes in order, is
// late: none stays missing, none counts as one no send explains, and the
// care ends with the clean run as after a short stall.
TEST_F(DevDrvTest, EveryAnswerOwedAfterALongStallIsLate) {
    const struct {
        const char* Name;
        int Reads; // sends of two reads in turn, left unanswered
        int Probes; // then status probes while shown lost
    } cases[] = {
        {"a few reads", 3, 0},
        {"as many as kept one by one", 32, 0},
        {"one more", 33, 0},
        {"reads of two kinds in turn, far beyond", 200, 0},
        {"ten minutes of probes after a few reads", 5, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto rs = OpenCom1();
        TDeviceDriver dev(rs, 0, &MainQueue);
        TMxQueue q;
        auto owner = Owner(dev);
        const TAnswerFit reads[] = {{MyAnsiString("\x10\x01", 2), nullptr, {2, 2}},
                                    {MyAnsiString("\x30\x01", 2), nullptr, {4, 4}}};
        const TAnswerFit probe{TGetStatusPattern::BarrierFrame(), nullptr, {}};
        FirstAnswer(dev, *rs, *owner, q);
        for (int i = 0; i < c.Reads; ++i)
            LeftUnanswered(dev, *owner, q, reads[i % 2]);
        dev.SetShownLost(true);
        for (int i = 0; i < c.Probes; ++i)
            LeftUnanswered(dev, *owner, q, probe);
        dev.SetShownLost(false);
        EXPECT_EQ(dev.Counts().Missing, static_cast<uint64_t>(c.Reads)) << "a lost drive's probes go unanswered by design";
        // The drive answers again: everything it owes, in order.
        for (int i = 0; i < c.Reads; ++i)
            rs->Input(0, i % 2 == 0 ? MyAnsiString("\x10\x00\x05\x00", 4) : MyAnsiString("\x30\x00\x01\x02\x03\x04", 6));
        for (int i = 0; i < c.Probes; ++i)
            rs->Input(0, MyAnsiString("\x03\x00\x18\x80", 4));
        const TDeviceDriver::TAnswerCounts n = dev.Counts();
        EXPECT_EQ(n.Late, static_cast<uint64_t>(c.Reads + c.Probes));
        EXPECT_EQ(n.Missing, 0u);
        EXPECT_EQ(n.Unexplained, 0u);
        EXPECT_EQ(n.Doubled, 0u);
        EXPECT_TRUE(dev.Careful()) << "until the late answers are drained";
        Drain(dev, *rs, *owner, q);
        for (uint64_t i = 1; i <= ProofCopyCleanRun; ++i) {
            const MyAnsiString next = MyAnsiString("\x10\x00", 2) + static_cast<char>(i) + '\0';
            Exchange(dev, *rs, *owner, q, reads[0].Request, next);
            dev.AnswerTaken(next, reads[0]);
        }
        EXPECT_FALSE(dev.Careful()) << "careful for good";
        EXPECT_FALSE(dev.MayCopy());
        dev.ReleaseDevice(*owner);
    }
}

// A status read beside a barrier (which follows a send left unanswered)
// that goes unanswered while the barrier still waits was written after the
// barrier: the drive answers in order, so the barrier's answer proves
// nothing of it. The device stays out of step with its answer owed, so
// that the drive's notice tells no answer gone missing that may still come,
// until a request written after it is answered; its answer, when it comes,
// is late. (A drive that stalled answers a probe sent meanwhile with this
// late answer first, and the notice would have told it missing.)
TEST_F(DevDrvTest, AStatusReadBesideABarrierStaysOwedPastTheBarriersAnswer) {
    auto rs = OpenCom1();
    TDeviceDriver dev(rs, 0, &MainQueue);
    TMxQueue q, statusQueue;
    auto owner = Owner(dev);
    // The drive's login answer: its flash, which a barrier reads.
    const MyAnsiString login("\x01\x00\x41\x04\x02\x01\xFF\x21\x00\x10\x04\x02\x01\x03\x00\x00\x00\x00\x01", 19);
    Exchange(dev, *rs, *owner, q, MyAnsiString("\x01", 1), login);
    dev.AnswerTaken(login, TAnswerFit{MyAnsiString("\x01", 1), nullptr, {}});
    const TAnswerFit read{MyAnsiString("\x10\x01", 2), nullptr, {2, 2}};
    LeftUnanswered(dev, *owner, q, read);
    TAnswerFit fit;
    const MyAnsiString barrier = dev.NextBarrier(fit);
    ASSERT_EQ(static_cast<uint8_t>(barrier[0]), 0x36) << "a flash read";
    const MyAnsiString barrierAnswer = MyAnsiString("\x36\x00", 2) + MyAnsiString(static_cast<uint8_t>(barrier.back()), '\xFF');
    dev.AssignCurrentService(q, 0x36);
    ASSERT_EQ(dev.Output(*owner, barrier), 0);
    dev.LendForStatus(true);
    ASSERT_TRUE(dev.AssignBeside(statusQueue, 0x03));
    ASSERT_EQ(dev.OutputBeside(MyAnsiString("\x03\x00", 2)), 0);
    dev.ReleaseBeside(statusQueue, false); // its wait ends before the barrier's
    EXPECT_EQ(dev.Counts().Missing, 2u);
    // The drive answers in order: the read (late), then the barrier.
    rs->Input(0, MyAnsiString("\x10\x00\x05\x00", 4));
    rs->Input(0, barrierAnswer);
    ASSERT_EQ(Take(q).size(), 1u);
    ASSERT_TRUE(dev.BarrierAnswered(barrierAnswer));
    dev.ReleaseCurrentService(q);
    EXPECT_TRUE(dev.OutOfStep()) << "the status read written after the barrier may still answer";
    EXPECT_EQ(dev.OwedAnswers(), 1);
    EXPECT_EQ(dev.Counts().Missing, 1u);
    // Then the status read's answer: late.
    rs->Input(0, MyAnsiString("\x03\x00\x18\x80", 4));
    TDeviceDriver::TAnswerCounts n = dev.Counts();
    EXPECT_EQ(n.Late, 2u);
    EXPECT_EQ(n.Missing, 0u);
    EXPECT_EQ(n.Unexplained, 0u);
    // A barrier written after it: in step.
    const MyAnsiString next = dev.NextBarrier(fit);
    Exchange(dev, *rs, *owner, q, next, MyAnsiString("\x36\x00", 2) + MyAnsiString(static_cast<uint8_t>(next.back()), '\xFF'));
    ASSERT_TRUE(dev.BarrierAnswered(MyAnsiString("\x36\x00", 2) + MyAnsiString(static_cast<uint8_t>(next.back()), '\xFF')));
    EXPECT_FALSE(dev.OutOfStep());
    EXPECT_EQ(dev.OwedAnswers(), 0);
    dev.ReleaseDevice(*owner);
}

// The first requests to a drive that never answered yet (a drive or a
// relay not up yet) go unanswered without an answer of the drive going
// missing: the link's faults count from its first frame on. An answer that
// comes late to such a request is still late, not one no send explains.
TEST_F(DevDrvTest, RequestsBeforeTheDrivesFirstFrameLeaveNoAnswerMissing) {
    const TAnswerFit login{MyAnsiString("\x01", 1), nullptr, {}};
    for (const bool lateAnswer : {false, true}) {
        SCOPED_TRACE(lateAnswer ? "its answer comes late" : "it went nowhere");
        Port = std::make_shared<TFakeDevDriver>(256, "ETH");
        Port->Open(Scheduler, Manager);
        TDeviceDriver dev(Port, 0, &MainQueue);
        TMxQueue q;
        auto owner = Owner(dev);
        LeftUnanswered(dev, *owner, q, login);
        EXPECT_EQ(dev.Counts().Missing, 0u);
        if (lateAnswer)
            Port->Input(0, MyAnsiString("\x01\x00\x41", 3));
        Exchange(dev, *Port, *owner, q, login.Request, MyAnsiString("\x01\x00\x41", 3));
        // From the drive's first frame on, a send left unanswered is counted.
        LeftUnanswered(dev, *owner, q, login);
        const TDeviceDriver::TAnswerCounts n = dev.Counts();
        EXPECT_EQ(n.Missing, 1u);
        EXPECT_EQ(n.Late, lateAnswer ? 1u : 0u);
        EXPECT_EQ(n.Unexplained, 0u);
        dev.ReleaseDevice(*owner);
    }
}

// An answer taken that an answer gone missing would fit as well: had the
// missing one come late with the taken one's own lost (two faults in one
// window), it would stand in that place, unseen. Such answers are counted
// (the drive's notice then says that values read around then may be
// wrong); the next try of the same request is none (its answer answers
// that request either way), nor is an answer of another kind, nor on a
// serial line that keeps the order one taken after a barrier's answer (the
// missing answer can come no more); on a network link it still can.
TEST_F(DevDrvTest, AnswersThatAMissingOneCouldHaveStoodInForAreCounted) {
    const TAnswerFit write1{MyAnsiString("\x11\x00\x01\x05\x00", 5), nullptr, {0, 0}};
    const TAnswerFit write2{MyAnsiString("\x11\x00\x01\x06\x00", 5), nullptr, {0, 0}};
    const TAnswerFit read{MyAnsiString("\x10\x00\x01", 3), nullptr, {2, 2}};
    const MyAnsiString done("\x11\x00", 2);
    const struct {
        const char* Name;
        const TAnswerFit* Next; // the request whose answer is taken after write1 went unanswered
        MyAnsiString Answer;
        bool BarrierBetween;
        bool Network;
        uint64_t StandIns;
    } cases[] = {
        {"the next try of the same write", &write1, done, false, false, 0},
        {"another write's answer", &write2, done, false, false, 1},
        {"another write refused: its refusal fits too", &write2, MyAnsiString("\x11\xC3", 2), false, false, 1},
        {"a read's answer", &read, MyAnsiString("\x10\x00\x05\x00", 4), false, false, 0},
        {"after a barrier's answer on a serial line", &write2, done, true, false, 0},
        {"after a barrier's answer on a network link", &write2, done, true, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::shared_ptr<TFakeDevDriver> rs = c.Network ? Port : OpenCom1();
        TDeviceDriver dev(rs, 0, &MainQueue);
        TMxQueue q;
        auto owner = Owner(dev);
        FirstAnswer(dev, *rs, *owner, q);
        LeftUnanswered(dev, *owner, q, write1);
        if (c.BarrierBetween)
            Drain(dev, *rs, *owner, q);
        Exchange(dev, *rs, *owner, q, c.Next->Request, c.Answer);
        dev.AnswerTaken(c.Answer, *c.Next);
        EXPECT_EQ(dev.Counts().StandIns, c.StandIns);
        EXPECT_EQ(dev.Counts().Missing, 1u);
        // A later answer of the same request is one too (the try is long past).
        if (c.Next == &write1) {
            Exchange(dev, *rs, *owner, q, write1.Request, done);
            dev.AnswerTaken(done, write1);
            EXPECT_EQ(dev.Counts().StandIns, 1u) << "a later write of the same value";
        }
        dev.ReleaseDevice(*owner);
    }
}

// Only an answer no send explains asks for a redo of what a copied request
// may have undone; the late answer of a send still owed never does (the
// send it answers executed once).
TEST_F(DevDrvTest, OnlyAnAnswerNoSendExplainsAsksForARedo) {
    for (const bool owed : {true, false}) {
        SCOPED_TRACE(owed ? "late answer of an owed write" : "answer no send explains");
        auto rs = OpenCom1();
        TDeviceDriver dev(rs, 0, &MainQueue);
        TMxQueue q;
        auto owner = Owner(dev);
        const TAnswerFit write{MyAnsiString("\x11\x01\x00\x05\x00", 5), nullptr, {}};
        const MyAnsiString answer("\x11\x00", 2);
        if (owed) {
            LeftUnanswered(dev, *owner, q, write);
        } else {
            Exchange(dev, *rs, *owner, q, write.Request, answer);
            dev.AnswerTaken(answer, write);
        }
        rs->Input(0, answer);
        EXPECT_EQ(dev.Counts().Late, owed ? 1u : 0u);
        EXPECT_EQ(dev.RedoDue(), !owed);
        EXPECT_EQ(dev.ChangeAnswers(), 1u) << "an open window's reads are judged by either";
        dev.ReleaseDevice(*owner);
    }
}

// On a link that may hold back or copy a request (CAN, Ethernet), the late
// answer of an owed write that comes after a later write of the same place
// may be that request executed after the later write: it asks for the redo
// as a copy's answer does. On a serial line it stays a late answer, and so
// it does where no later write of a place it wrote went.
TEST_F(DevDrvTest, ALateAnswerOnANetworkLinkAfterALaterWriteAsksForARedo) {
    struct TCase {
        const char* Name;
        bool Network;
        bool LaterWrite;
        bool Redo;
    };
    const TCase cases[] = {{"network, a later write of the place", true, true, true},
                           {"network, no later write", true, false, false},
                           {"serial line, a later write of the place", false, true, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        auto port = c.Network ? std::make_shared<TFakeDevDriver>(256, "CAN") : OpenCom1();
        if (c.Network)
            port->Open(Scheduler, Manager);
        TDeviceDriver dev(port, 0, &MainQueue);
        TMxQueue q;
        auto owner = Owner(dev);
        // The login tells the widths: addresses and words of two bytes.
        const TAnswerFit login{MyAnsiString("\x01\x00", 2), nullptr, {}};
        MyAnsiString facts("\x01\x00\x00\x02\x02\x01\xFF", 7);
        facts += MyAnsiString(8, '\0') + MyAnsiString("\x00\x10", 2);
        Exchange(dev, *port, *owner, q, login.Request, facts);
        dev.AnswerTaken(facts, login);
        // 150 to word 100h: its first send unanswered, its second answered.
        const MyAnsiString first("\x11\x00\x01\x96\x00", 5), answer("\x11\x00", 2);
        const TAnswerFit write150{first, nullptr, {}};
        dev.WriteSent(1, first, false);
        LeftUnanswered(dev, *owner, q, write150);
        dev.WriteSent(1, first, false);
        Exchange(dev, *port, *owner, q, first, answer);
        dev.AnswerTaken(answer, write150);
        if (c.LaterWrite) {
            // Then 250 to the same word.
            const MyAnsiString later("\x11\x00\x01\xFA\x00", 5);
            dev.WriteSent(2, later, false);
            Exchange(dev, *port, *owner, q, later, answer);
            dev.AnswerTaken(answer, TAnswerFit{later, nullptr, {}});
        }
        // The answer of the first send comes (the held request executed).
        port->Input(0, answer);
        EXPECT_EQ(dev.Counts().Late, 1u);
        EXPECT_EQ(dev.RedoDue(), c.Redo);
        dev.ReleaseDevice(*owner);
    }
}

// A copy's delay is the link's: from when its original came off the link to
// when the copy came. A copy that came while the request was still awaited
// waits in the actor's queue until the actor gets to it, maybe seconds
// later (its next message for the device); timed then, it made every later
// window wait the longest wait for a copy that had long come. An original
// the actor took late is timed from when it came too: a copy 5 ms behind
// it is 5 ms late, whenever either was taken.
TEST_F(DevDrvTest, ACopyIsTimedFromWhenItsOriginalCameToWhenItCame) {
    struct TCase {
        const char* Name;
        int64_t CopyMs; // when the copy came (the original came at 0)
        int64_t TakenMs; // when the actor took the original
        int64_t JudgedMs; // when the actor got to a copy in its queue
        int64_t WaitMin, WaitMax;
    };
    const TCase cases[] = {
        {"right behind its original, judged 2 s later", 0, 0, 2000, 0, 0},
        {"right behind its original, judged at once", 0, 0, 0, 0, 0},
        {"5 ms behind, the original taken 10 ms late", 5, 10, 10, 5, 10},
        {"20 ms after its original was taken", 20, 0, 20, 20, 30},
        {"200 ms after its original was taken", 200, 0, 200, 200, ProofCopyWaitMaxMs},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        int64_t now = 1000;
        auto rs = OpenCom1();
        TDeviceDriver dev(rs, 0, &MainQueue);
        dev.UseClock([&now] { return now; });
        TMxQueue q;
        auto owner = Owner(dev);
        const MyAnsiString login("\x01\x00\x41\x04\x02\x01\xFF\x21\x00\x10\x04\x02\x01\x03\x00\x00\x00\x00\x01", 19);
        Exchange(dev, *rs, *owner, q, MyAnsiString("\x01", 1), login);
        dev.AnswerTaken(login, TAnswerFit{MyAnsiString("\x01", 1), nullptr, {}});
        TAnswerFit fit;
        const MyAnsiString barrier = dev.NextBarrier(fit);
        ASSERT_EQ(static_cast<uint8_t>(barrier[0]), 0x36) << "a flash read";
        const MyAnsiString answer = MyAnsiString("\x36\x00", 2) + MyAnsiString(static_cast<uint8_t>(barrier.back()), '\xFF');
        dev.AssignCurrentService(q, 0x36);
        ASSERT_EQ(dev.Output(*owner, barrier), 0);
        rs->Input(0, answer);
        const bool queued = c.CopyMs <= c.TakenMs; // came while the answer was awaited
        now = 1000 + c.CopyMs;
        if (queued)
            rs->Input(0, answer);
        now = 1000 + c.TakenMs;
        TMxMessage* taken = q.GetMessage();
        ASSERT_NE(taken, nullptr);
        const uint64_t stamp = taken->Stamp;
        TMxMessage::Free(taken);
        ASSERT_TRUE(dev.BarrierAnswered(answer, false, stamp));
        dev.ReleaseCurrentService(q);
        now = 1000 + c.CopyMs;
        if (!queued)
            rs->Input(0, answer); // judged as it comes
        now = 1000 + c.JudgedMs;
        while (TMxMessage* m = q.GetMessage()) {
            dev.AnswerDiscarded(m->GetText(), m->Stamp);
            TMxMessage::Free(m);
        }
        EXPECT_EQ(dev.DoubledAnswers(), 1u) << "the copy was told";
        EXPECT_GE(dev.CopyWaitMs(), c.WaitMin);
        EXPECT_LE(dev.CopyWaitMs(), c.WaitMax);
        dev.ReleaseDevice(*owner);
    }
}

// A clean run counts answers in step only: anything irregular on the way
// starts it again.
TEST_F(DevDrvTest, AnIrregularFrameStartsTheCleanRunAgain) {
    auto rs = OpenCom1();
    TDeviceDriver dev(rs, 0, &MainQueue);
    TMxQueue q;
    auto owner = Owner(dev);
    const TAnswerFit read{MyAnsiString("\x10\x01", 2), nullptr, {}};
    const auto answers = [&](uint64_t Count) {
        for (uint64_t i = 0; i < Count; ++i) {
            const MyAnsiString answer("\x10\x00\x01\x00", 4);
            Exchange(dev, *rs, *owner, q, read.Request, answer);
            dev.AnswerTaken(answer, read);
        }
    };
    // A stall's late answer, drained, and one answer short of the run.
    LeftUnanswered(dev, *owner, q, read);
    rs->Input(0, MyAnsiString("\x10\x00\x05\x00", 4));
    Drain(dev, *rs, *owner, q);
    answers(ProofCopyCleanRun - 1);
    // Another send unanswered, its late answer, drained: the run starts anew.
    LeftUnanswered(dev, *owner, q, read);
    rs->Input(0, MyAnsiString("\x10\x00\x06\x00", 4));
    Drain(dev, *rs, *owner, q);
    answers(ProofCopyCleanRun - 1);
    EXPECT_TRUE(dev.Careful());
    answers(1);
    EXPECT_FALSE(dev.Careful());
    EXPECT_EQ(dev.Counts().Late, 2u);
    dev.ReleaseDevice(*owner);
}

TEST_F(DevDrvTest, CommandCodeZeroIsAnOrdinaryCode) {
    // Code 0 is routed like any other and does not stay assigned afterwards.
    TDeviceDriver dev(Port, 1, &MainQueue);
    dev.SetDefaultQueue(GuiQueue.GetQueueIdent(), 0, 5);
    TMxQueue actorQueue;
    dev.AssignCurrentService(actorQueue, 0x00);
    auto owner = Owner(dev);
    ASSERT_EQ(dev.Output(*owner, MyAnsiString("\x00", 1)), 0);
    Port->Input(1, MyAnsiString("\x00\x00", 2));
    EXPECT_EQ(Take(actorQueue).size(), 1u);
    dev.ReleaseCurrentService(actorQueue);
    Port->Input(1, MyAnsiString("\x00\x00", 2)); // a double of the answer: dropped
    Port->Input(1, MyAnsiString("\x01\x00", 2));
    EXPECT_TRUE(Take(actorQueue).empty());
    EXPECT_EQ(Take(GuiQueue).size(), 1u);
    EXPECT_EQ(dev.Counts().Surplus, 1u);
}

TEST_F(DevDrvTest, AssignmentErrors) {
    TDeviceDriver dev(Port, 2, &MainQueue);
    TMxQueue a, b;
    dev.AssignCurrentService(a, 0x10);
    test::ExpectError([&] { dev.AssignCurrentService(b, 0x11); }, "TDeviceDriver.AssignCurrentService: current service is already assigned");
    test::ExpectError([&] { dev.ReleaseCurrentService(b); }, "TDeviceDriver.ReleaseCurrentService: wrong current service queue");
    EXPECT_EQ(dev.CurrentServiceIdent(), 0x10); // unchanged by the refusals
}

TEST_F(DevDrvTest, DetachUnbindsClosesAndEndsSending) {
    auto dev = std::make_unique<TDeviceDriver>(Port, 9, &MainQueue);
    auto owner = Owner(*dev);
    dev->Detach();
    EXPECT_FALSE(Port->IsBound(9));
    EXPECT_EQ(Port->Closes, 1);
    EXPECT_EQ(dev->Output(*owner, "\x10"), OvraResNoPortDriver);
    dev->ReleaseDevice(*owner);
    dev.reset(); // a detached device does not close the port again
    EXPECT_EQ(Port->Closes, 1);

    // The index is free for the next device.
    TDeviceDriver next(Port, 9, &MainQueue);
    EXPECT_TRUE(next.PortDriver());
}

TEST_F(DevDrvTest, TraceLinesOfSentAndReceivedFrames) {
    test::CapturedTrace trace;
    auto rs = OpenCom1();
    TDeviceDriver dev(rs, 0, &MainQueue);
    auto owner = Owner(dev);

    trace.Manager().Assign(1, [&](TDebugHandler h) { dev.SetDebugHandler(std::move(h)); });
    EXPECT_EQ(dev.Output(*owner, MyAnsiString("\x10\x01\x00", 3)), 0); // group 1 off: no line
    trace.Manager().Enable(1);
    EXPECT_EQ(dev.Output(*owner, MyAnsiString("\x10\x01\x00", 3)), 0);
    rs->Input(0, MyAnsiString("\x10\x00\x34\x12", 4));

    auto lines = trace.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(test::IsTimedTraceLine(lines[0], "0110", "COM1 OUT: 10 01 00 ")) << lines[0];
    EXPECT_TRUE(test::IsTimedTraceLine(lines[1], "0210", "COM1 IN: 10 00 34 12 ")) << lines[1];
    // The time field is 10 characters wide.
    EXPECT_EQ(lines[0].find(')'), 8u + 10u);

    trace.Manager().Disable(1);
    dev.Output(*owner, "\x11");
    EXPECT_EQ(trace.Lines().size(), 2u);
}

// A trace (shown in the debug window, saved from there) never holds a
// password: the login's password bytes, a password written and the answer to
// a password read show "**" for each byte; command, sub-command, UPID,
// status and the frame's length stay. The answer of an ordinary read of the
// same command after it is shown whole.
TEST_F(DevDrvTest, TraceHidesPasswords) {
    const MyAnsiString pw("Qz8pw", 5);
    const MyAnsiString pwField = pw + MyAnsiString(11, '\0');
    struct TCase {
        const char* Name;
        MyAnsiString Request, Answer;
        const char *Out, *In;
    };
    const TCase cases[] = {
        {"login with password", MyAnsiString("\x01", 1) + pw, MyAnsiString("\x01\x00\x41", 3),
         "COM1 OUT: 01 ** ** ** ** ** ", "COM1 IN: 01 00 41 "},
        {"password read, 2x/3x", MyAnsiString("\x88\x00\xC0\x0C", 4), MyAnsiString("\x88\x00", 2) + pwField,
         "COM1 OUT: 88 00 C0 0C ", "COM1 IN: 88 00 ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** "},
        {"service password read, 4x", MyAnsiString("\x15\x00\x48\x70\x10", 5), MyAnsiString("\x15\x00", 2) + pwField,
         "COM1 OUT: 15 00 48 70 10 ", "COM1 IN: 15 00 ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** "},
        {"password write, 4x", MyAnsiString("\x16\x01\x44\x70", 4) + pw, MyAnsiString("\x16\x00", 2),
         "COM1 OUT: 16 01 44 70 ** ** ** ** ** ", "COM1 IN: 16 00 "},
        {"password write, 2x/3x", MyAnsiString("\x89\x00\xC5\x0C", 4) + pw, MyAnsiString("\x89\xC8", 2),
         "COM1 OUT: 89 00 C5 0C ** ** ** ** ** ", "COM1 IN: 89 C8 "},
        {"refused password read", MyAnsiString("\x88\x00\xC0\x0C", 4), MyAnsiString("\x88\xC0", 2),
         "COM1 OUT: 88 00 C0 0C ", "COM1 IN: 88 C0 "},
        {"ordinary read after a password read", MyAnsiString("\x88\x00\x00\x10", 4),
         MyAnsiString("\x88\x00\x51\x7A", 4), "COM1 OUT: 88 00 00 10 ", "COM1 IN: 88 00 51 7A "},
    };
    test::CapturedTrace trace;
    auto rs = OpenCom1();
    TDeviceDriver dev(rs, 0, &MainQueue);
    auto owner = Owner(dev);
    trace.Manager().Assign(1, [&](TDebugHandler h) { dev.SetDebugHandler(std::move(h)); });
    trace.Manager().Enable(1);
    // The password read first, then an ordinary one: the answer is paired
    // with the request that went out last.
    dev.Output(*owner, MyAnsiString("\x88\x00\xC0\x0C", 4));
    rs->Input(0, MyAnsiString("\x88\x00", 2) + pwField);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const size_t before = trace.Lines().size();
        EXPECT_EQ(dev.Output(*owner, c.Request), 0);
        rs->Input(0, c.Answer);
        const auto lines = trace.Lines();
        ASSERT_EQ(lines.size(), before + 2);
        EXPECT_NE(lines[before].find(c.Out), std::string::npos) << lines[before];
        EXPECT_NE(lines[before + 1].find(c.In), std::string::npos) << lines[before + 1];
        // The telegram itself went out and came in unchanged.
        EXPECT_EQ(rs->Sends.back().second, c.Request);
    }
    for (const auto& l : trace.Lines()) {
        EXPECT_EQ(l.find("51 7A 38 70 77"), std::string::npos) << l;
        EXPECT_EQ(l.find("Qz8pw"), std::string::npos) << l;
    }
}

// With the debug manager as its gate (the server's wiring), the device makes
// no trace text while the manager writes no lines: its handler is not called.
TEST_F(DevDrvTest, TraceMadeOnlyWhileTheManagerWritesLines) {
    test::CapturedTrace trace;
    auto rs = OpenCom1();
    TDeviceDriver dev(rs, 0, &MainQueue);
    auto owner = Owner(dev);
    int calls = 0;
    TDebugManager& dm = trace.Manager();
    dm.Enable(1);
    const TDebugHandler counting = [&, group = dm.GroupMessage(1)](uint16_t Code, const MyAnsiString& Text) {
        ++calls;
        group(Code, Text);
    };
    dev.SetDebugHandler(counting, &dm);

    struct TCase {
        bool Debugging;
        bool Sink;
        int Calls; // per frame sent and received
    };
    for (const TCase c : {TCase{true, true, 2}, TCase{false, true, 0}, TCase{true, false, 0}}) {
        SCOPED_TRACE(::testing::Message() << "debugging " << c.Debugging << ", sink " << c.Sink);
        dm.SetDebugingEnabled(c.Debugging);
        dm.SetDebugMemo(c.Sink ? &trace.Sink() : nullptr);
        calls = 0;
        EXPECT_EQ(dev.Output(*owner, MyAnsiString("\x10\x01\x00", 3)), 0);
        rs->Input(0, MyAnsiString("\x10\x00\x34\x12", 4));
        EXPECT_EQ(calls, c.Calls);
    }
    dm.SetDebugingEnabled(true);
    dm.SetDebugMemo(&trace.Sink());
    const auto lines = trace.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(test::IsTimedTraceLine(lines[1], "0210", "COM1 IN: 10 00 34 12 ")) << lines[1];

    // Without a gate every frame is handed to the handler.
    dev.SetDebugHandler(counting);
    dm.SetDebugingEnabled(false);
    calls = 0;
    dev.Output(*owner, "\x11");
    EXPECT_EQ(calls, 1);
    dm.SetDebugingEnabled(true);
}

TEST(DeviceTraceText, FormatsPerPortType) {
    const MyAnsiString t = "     1.500";
    EXPECT_EQ(DeviceTraceText(t, "ETH", "", static_cast<int32_t>(0xC0A80105u), true, "\x03"),
              "(     1.500) - ETH (192.168.1.5) - OUT: 03 ");
    EXPECT_EQ(DeviceTraceText(t, "CAN", "", 17, false, MyAnsiString("\x03\x00", 2)),
              "(     1.500) - CAN (17) - IN: 03 00 ");
    EXPECT_EQ(DeviceTraceText(t, "OQP", "OQP1", 0, true, "\x01"), "(     1.500) - OQP1 OUT: 01 ");
    // At most the first 255 bytes.
    const MyAnsiString longFrame(300, '\x20');
    EXPECT_EQ(DeviceTraceText(t, "RS", "COM2", 0, true, longFrame).size(),
              MyAnsiString("(     1.500) - COM2 OUT: ").size() + 255 * 3);
}
