/*
 * Checks how messages move between queues and tasks: recycling through the pool, addressing by
 * ident and domain, waiting on a queue, and delivery across threads. A sender takes a message from
 * the pool, sets its receiver and passes it to a logged-on queue; the dispatcher finds the
 * receiver's node, and the receiving side fetches it with GetMessage, then frees it or sends it
 * back. The pool is shared, so tests compare differences in its free count and not absolute
 * values. Tests that expect particular idents use a dispatcher of their own. Main-scheduler tasks
 * run only while the test pumps, so their effects show after RunUntil or RunPending.
 */
#include "kernel/MxMLib20.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/KernelFixtures.h"
#include "tests/support/Patience.h"

using namespace vo;
using namespace std::chrono_literals;

namespace {

using test::ExpectError;

class Messages : public test::MainSchedulerFixture {
protected:
    // Runs once ahead of the suite's tests, because they create messages straight away and Pool()
    // dereferences the pool pointer without a check.
    static void SetUpTestSuite() { MxEnsureMessaging(); }
    TMxMessagePool& Pool() { return *MxMessagePool(); }

    // Sets no receiver, which is enough for messages put straight into a queue. Before sending
    // one, call SetReceiver, which also overwrites Info.
    TMxMessage* Make(std::uint8_t info, const MyAnsiString& body) {
        TMxMessage* m = TMxMessage::Create();
        m->Info = info;
        m->SetText(body);
        return m;
    }
};

// A main-scheduler task that collects every message of its queue.
struct Collector {
    // The queue and the vectors are declared before Task so that the task, whose handler uses
    // them, is destroyed first.
    TMxQueue Queue;
    std::vector<MyAnsiString> Bodies;
    std::vector<std::uint8_t> Infos;
    std::vector<TMxMsgAddr> Receivers;
    TMxTask Task{"Collector"};

    Collector() {
        Task.SetOnExecute([this](TMxTask& t) {
            while (TMxMessage* m = Queue.GetMessage()) {
                // Everything needed is copied before Free, since the pool clears the message and
                // may hand it to another thread at once.
                Bodies.push_back(m->GetText());
                Infos.push_back(m->Info);
                Receivers.push_back(m->Receiver);
                TMxMessage::Free(m);
            }
            // A message that arrives between the last GetMessage and this call is not missed:
            // waiting on a queue that holds a message succeeds at once and the task steps again.
            t.WaitFor(Queue, MxInfinite);
        });
        Task.Start();
    }
};

} // namespace

TEST_F(Messages, PoolHandsOutAndTakesBack) {
    TMxMessage* a = TMxMessage::Create();
    const int total = Pool().CountTotalMessages();
    // Taken while a is out of the pool, so the free count must rise by exactly one when a goes
    // back.
    const int free0 = Pool().CountFreeMessages();
    a->SetText("abc");
    a->SetReceiver(7, 0, 0x42);
    TMxMessage::Free(a);
    EXPECT_EQ(Pool().CountFreeMessages(), free0 + 1);

    // The same message comes back, body cleared, addresses kept.
    TMxMessage* b = TMxMessage::Create();
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->GetSize(), 0);
    // A fresh message can still carry the address and Info of its last use, here ident 7 and 0x42,
    // so each sender has to set the receiver itself.
    EXPECT_EQ(b->Receiver.Ident, 7);
    EXPECT_EQ(b->Info, 0x42);
    EXPECT_EQ(b->Next, nullptr);
    EXPECT_EQ(Pool().CountTotalMessages(), total);

    // Giving it back twice would hand it out twice: refused.
    TMxMessage::Free(b);
    ExpectError([&] { TMxMessage::Free(b); }, "TMxMessagePool.PutMessage: Message is already free");
    TMxMessage::Free(nullptr); // allowed

    TMxMessage* c = Pool().GetMessage();
    // The pool's PutMessage takes the pointer by reference and nulls it. TMxMessage::Free leaves
    // the caller's pointer as it was, which is why a could still be compared with b above.
    Pool().PutMessage(c);
    EXPECT_EQ(c, nullptr);
}

TEST_F(Messages, BodyTextAndReplyAddress) {
    TMxMessage* m = TMxMessage::Create();
    std::string body(300, '\0');
    // Covers every byte value, zero included, and wraps after 255: body[256] is 0 again and
    // body[299] is 43. The text must therefore be kept by length and not end at a zero byte.
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i);
    m->SetText(body);
    EXPECT_EQ(m->GetSize(), 300);
    EXPECT_EQ(m->GetText(), body);
    // Appends to the 300 bytes already there, whereas the SetText that follows replaces the whole
    // body.
    m->AddByte(0xFF);
    EXPECT_EQ(m->GetText(), body + "\xFF");
    m->SetText("x");
    EXPECT_EQ(m->GetText(), "x");
    m->Clear();
    EXPECT_EQ(m->GetSize(), 0);

    m->Sender = {12, 3};
    m->Info = 9;
    TMxMessage* r = TMxMessage::Create();
    // Copies Info along with the address, so a reply carries the Info of its request.
    r->SetReceiverFromSender(*m);
    EXPECT_EQ(r->Receiver, (TMxMsgAddr{12, 3}));
    EXPECT_EQ(r->Info, 9);
    TMxMessage::Free(m);
    TMxMessage::Free(r);
}

TEST_F(Messages, IdentsAreGivenOutLowestFirst) {
    // Declared before the queues, so they are destroyed first and can still log off from it.
    TMxMessageDispatcher d;
    TMxQueue q0, q1, q2, q3;
    q0.LogOn(d, 0);
    q1.LogOn(d, 0);
    q2.LogOn(d, 0);
    EXPECT_EQ(q0.GetQueueIdent(), 0);
    EXPECT_EQ(q1.GetQueueIdent(), 1);
    EXPECT_EQ(q2.GetQueueIdent(), 2);
    EXPECT_EQ(d.NodeCount(), 3);
    q1.LogOff();
    EXPECT_EQ(d.NodeCount(), 2);
    // The lowest gap is filled: q1 left ident 1 free, so q3 gets it. When q1 returns, 0 to 2 are
    // taken and it gets 3.
    q3.LogOn(d, 0);
    EXPECT_EQ(q3.GetQueueIdent(), 1);
    q1.LogOn(d, 0);
    EXPECT_EQ(q1.GetQueueIdent(), 3);
    {
        TMxQueue q4;
        q4.LogOn(d, 0);
        EXPECT_EQ(q4.GetQueueIdent(), 4);
    } // the destructor logs off
    EXPECT_EQ(d.NodeCount(), 4);
    TMxQueue q5;
    q5.LogOn(d, 0);
    EXPECT_EQ(q5.GetQueueIdent(), 4);
}

TEST_F(Messages, WellKnownIdentsAreTakenExplicitly) {
    TMxMessageDispatcher d;
    TMxQueue server, other, late;
    server.LogOnAt(d, 1);
    EXPECT_EQ(server.GetQueueIdent(), 1);
    other.LogOn(d, 0); // the free ident below it is handed out first
    EXPECT_EQ(other.GetQueueIdent(), 0);
    late.LogOn(d, 0);
    EXPECT_EQ(late.GetQueueIdent(), 2);
    TMxQueue clash;
    test::ExpectError([&] { clash.LogOnAt(d, 1); }, "MessageDispatcher: node ident 1 is taken");
    // A refused LogOnAt registers nothing. The node count stays at 3, and the same queue can take
    // ident 1 once server has left.
    EXPECT_FALSE(clash.LoggedOn());
    EXPECT_EQ(d.NodeCount(), 3);
    server.LogOff();
    clash.LogOnAt(d, 1);
    EXPECT_EQ(clash.GetQueueIdent(), 1);
}

TEST_F(Messages, DomainsAndMisuse) {
    TMxMessageDispatcher d;
    TMxQueue a, b, idle;
    a.LogOn(d, 5);
    EXPECT_EQ(a.GetQueueIdent(), 0);
    EXPECT_EQ(a.MessageNode()->Domain(), 5);
    // Domain 5 accepts a single owner, unlike domain 0, which several queues share in the other
    // tests. The failed call leaves b logged off, so it can still take domain 6.
    ExpectError([&] { b.LogOn(d, 5); }, "RegisterDomain: domain ID conflict");
    EXPECT_FALSE(b.LoggedOn());
    b.LogOn(d, 6);

    TMxMessageNode loose;
    ExpectError([&] { d.LogOffNode(loose); }, "MessageDispatcher: node log off failed");

    TMxMessage* m = TMxMessage::Create();
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { a.LogOn(d, 7); }, "TMxQueue.LogOn: Queue is already logged on"},
        {[&] { idle.LogOff(); }, "TMxQueue.LogOff: Queue is not logged on"},
        {[&] { idle.SendMessage(m); }, "TMxQueue.SendMessage: Queue is not logged on"},
        {[&] { idle.GetQueueIdent(); }, "TMxQueue.QueueId: Queue is not logged on"},
        {[&] { loose.LogOff(); }, "TMxMessageNode.LogOff: node is not logged on"},
        {[&] { loose.SendMessage(m); }, "TMxMessageNode.SendMessage: node is not logged on"},
        {[&] { a.MessageNode()->LogOn(d, 9); }, "TMxMessageNode.LogOn: node is already logged on"},
    };
    for (const auto& [op, text] : cases) ExpectError(op, text);
    // Who owns the message depends on where a send fails. A sender that is not logged on leaves it
    // with the caller; a logged-on sender whose message cannot be delivered returns it to the pool
    // before the error is raised.
    TMxMessage::Free(m); // the caller kept it

    a.LogOff();
    TMxQueue c;
    c.LogOn(d, 5); // the domain is free again
}

TEST_F(Messages, UndeliverableMessagesReturnToPool) {
    TMxMessageDispatcher d;
    TMxQueue q;
    q.LogOn(d, 0);
    TMxQueue gone;
    gone.LogOn(d, 0);
    // Read before LogOff, because GetQueueIdent raises an error on a queue that is not logged on.
    const std::uint16_t goneIdent = gone.GetQueueIdent();
    gone.LogOff();

    struct Case {
        std::uint16_t ident;
        std::uint8_t domain;
        const char* text;
    };
    const Case cases[] = {
        {goneIdent, 0, "Message receiver node doesn't exist"},
        {999, 0, "Message receiver node doesn't exist"},
        {0, 17, "Message receiver domain doesn't exist"},
    };
    for (const auto& c : cases) {
        TMxMessage* m = TMxMessage::Create();
        m->SetReceiver(c.ident, c.domain, 1);
        // Counted after Create, so the extra free message afterwards is m itself. The caller must
        // not free it again after the error.
        const int free0 = Pool().CountFreeMessages();
        ExpectError([&] { q.SendMessage(m); }, c.text);
        EXPECT_EQ(Pool().CountFreeMessages(), free0 + 1) << c.text;
    }

    // A node without handler does not take the message either.
    TMxMessageNode bare;
    bare.LogOn(d, 0);
    TMxMessage* m = TMxMessage::Create();
    m->SetReceiver(bare.Ident(), 0, 1);
    const int free0 = Pool().CountFreeMessages();
    // The dispatcher finds this node, but with no handler set the delivery fails, and the message
    // goes back to the pool as it does for an unknown receiver.
    ExpectError([&] { q.SendMessage(m); }, "TMxMessageNode: OnMsgEvent not assigned");
    EXPECT_EQ(Pool().CountFreeMessages(), free0 + 1);
}

TEST_F(Messages, DomainDeliveryAndReplies) {
    TMxMessageDispatcher d;
    TMxQueue client, server;
    client.LogOn(d, 0);
    server.LogOn(d, 3);

    TMxMessage* m = Make(0x21, "request");
    m->SetReceiver(0x1234, 3, 0x21); // the ident is the domain owner's to use
    client.SendMessage(m);
    ASSERT_EQ(server.MessageCount(), 1);
    TMxMessage* got = server.GetMessage();
    // Delivery clears the receiver's domain but keeps the ident: {0x1234, 3} as sent arrives as
    // {0x1234, 0}. The sender address is filled in on the way.
    EXPECT_EQ(got->Receiver, (TMxMsgAddr{0x1234, 0}));
    EXPECT_EQ(got->Sender, (TMxMsgAddr{client.GetQueueIdent(), 0}));
    EXPECT_EQ(got->GetText(), "request");

    // The server answers through its own queue: the sender address is its domain.
    got->SetReceiverFromSender(*got);
    // Must follow SetReceiverFromSender. If the ident were changed first, the reply would be
    // addressed to 0x77 and not to the client.
    got->Sender.Ident = 0x77; // a domain owner picks its own ident
    got->SetText("reply");
    server.SendMessage(got);
    TMxMessage* reply = client.GetMessage();
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->Info, 0x21);
    EXPECT_EQ(reply->GetText(), "reply");
    EXPECT_EQ(reply->Sender.Domain, 3);
    // A domain node stamps only its domain; the ident stays the sender's choice.
    EXPECT_EQ(reply->Sender.Ident, 0x77);
    TMxMessage::Free(reply);
}

TEST_F(Messages, QueueIsFifoAndGuardsLinks) {
    TMxQueue q;
    TMxMessage* a = Make(1, "a");
    TMxMessage* b = Make(2, "b");
    TMxMessage* c = Make(3, "c");
    q.PutMessage(a);
    q.PutMessage(b);
    q.PutMessage(c);
    EXPECT_EQ(q.MessageCount(), 3);

    // Linked messages can be neither freed nor queued again, the tail included.
    ExpectError([&] { TMxMessage::Free(a); }, "TMxMessagePool.PutMessage: Message is in use");
    ExpectError([&] { TMxMessage::Free(c); }, "TMxMessagePool.PutMessage: Message is in use");
    ExpectError([&] { q.PutMessage(b); }, "PutMessage Error");
    TMxQueue other;
    ExpectError([&] { other.PutMessage(c); }, "PutMessage Error");
    // The refused calls changed nothing: the count is still 3, and the loop below finds the
    // original order.
    EXPECT_EQ(q.MessageCount(), 3);

    for (const char* want : {"a", "b", "c"}) {
        TMxMessage* m = q.GetMessage();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->GetText(), want);
        // GetMessage unlinks the message; only then may it be freed or queued again.
        EXPECT_EQ(m->Next, nullptr);
        TMxMessage::Free(m);
    }
    EXPECT_EQ(q.GetMessage(), nullptr);
    EXPECT_EQ(q.MessageCount(), 0);

    TMxMessage* freed = Make(4, "d");
    TMxMessage::Free(freed);
    // A message lying in the pool is refused as well, since otherwise the pool and the queue would
    // both hold it.
    ExpectError([&] { q.PutMessage(freed); }, "PutMessage Error");
}

TEST_F(Messages, DestroyedQueueReturnsMessagesAndResetsWaiters) {
    auto q = std::make_unique<TMxQueue>();
    q->PutMessage(Make(1, "left over"));
    q->PutMessage(Make(2, "left over"));
    // Taken while both messages are still queued, so the rise of 2 comes from the queue's
    // destructor alone.
    const int free0 = Pool().CountFreeMessages();
    q.reset();
    EXPECT_EQ(Pool().CountFreeMessages(), free0 + 2);

    q = std::make_unique<TMxQueue>();
    std::vector<TMxExecuteInfo> infos;
    TMxTask t("Waiter");
    bool waiting = false;
    t.SetOnExecute([&](TMxTask& x) {
        if (waiting) {
            infos.push_back(x.ExecuteInfo());
            x.Terminate();
            return;
        }
        waiting = true;
        // WaitFor does not block the step. It registers the wait and returns, and the result is
        // read from ExecuteInfo in the next step, which the waiting flag tells apart from the
        // first.
        x.WaitFor(*q, MxInfinite);
    });
    t.Start();
    // The wait must be registered before the queue is destroyed, or there would be no waiter to
    // reset.
    ASSERT_TRUE(RunUntil([&] { return q->WaitingCount() == 1; }));
    q.reset();
    ASSERT_TRUE(RunUntil([&] { return !infos.empty(); }));
    // eiReset means the control is gone, so a resumed handler must not use the queue any more;
    // this one only terminates.
    EXPECT_EQ(infos[0], eiReset);
}

TEST_F(Messages, WaitResults) {
    TMxQueue q;
    std::vector<TMxExecuteInfo> infos;
    std::vector<std::int64_t> timeouts{MxNoWait, 20, MxInfinite};
    std::size_t next = 0;
    bool waited = false;
    TMxTask t("Waiter");
    t.SetOnExecute([&](TMxTask& x) {
        // Each step records the result of the previous wait, then starts the next. With three
        // timeouts the task takes four steps, and the first records nothing.
        if (waited) infos.push_back(x.ExecuteInfo());
        waited = false;
        if (next == timeouts.size()) {
            x.Terminate();
            return;
        }
        waited = true;
        x.WaitFor(q, timeouts[next++]);
    });
    t.Start();
    // -1 on an empty queue: unavailable at once; 20 ms: time-out; infinite: the message.
    ASSERT_TRUE(RunUntil([&] { return infos.size() == 2; }));
    EXPECT_EQ(infos[0], eiUnavailable);
    EXPECT_EQ(infos[1], eiTimeout);
    // Putting the message only after the wait is registered makes this a real resumption and not a
    // wait that succeeds at once.
    ASSERT_TRUE(RunUntil([&] { return q.WaitingCount() == 1; }));
    q.PutMessage(Make(1, "x"));
    ASSERT_TRUE(RunUntil([&] { return infos.size() == 3; }));
    EXPECT_EQ(infos[2], eiSuccess);
    // A successful wait does not remove the message. The waiter never fetched it, so it is still
    // queued and is freed here.
    TMxMessage::Free(q.GetMessage());

    // A queued message lets the wait continue at once, even with -1.
    q.PutMessage(Make(1, "y"));
    TMxTask u("Immediate");
    // Starts at a value the wait should not give, so the test passes only if WaitFor really sets
    // the result.
    TMxExecuteInfo seen = eiAbort;
    int steps = 0;
    u.SetOnExecute([&](TMxTask& x) {
        if (++steps == 1) {
            x.WaitFor(q, MxNoWait);
            // When the wait is decided at once the task is not suspended, and the result can be
            // read in the same step.
            seen = x.ExecuteInfo();
        } else {
            x.Terminate();
        }
    });
    u.Start();
    ASSERT_TRUE(RunUntil([&] { return steps == 2; }));
    EXPECT_EQ(seen, eiSuccess);
    TMxMessage::Free(q.GetMessage());
}

TEST_F(Messages, OneMessageResumesTheFirstWaiterOnly) {
    TMxQueue q;
    std::vector<std::string> resumed;
    auto make = [&](const char* name) {
        auto t = std::make_unique<TMxTask>(name);
        // Shared so that the flag lives as long as the handler, which outlasts this call of make.
        auto waiting = std::make_shared<bool>(false);
        t->SetOnExecute([&, name, waiting](TMxTask& x) {
            if (*waiting) {
                resumed.push_back(name);
                x.Terminate();
                return;
            }
            *waiting = true;
            x.WaitFor(q, MxInfinite);
        });
        return t;
    };
    auto first = make("first");
    auto second = make("second");
    first->Start();
    // Starting the second task only after the first is registered fixes the order of the waiters.
    ASSERT_TRUE(RunUntil([&] { return q.WaitingCount() == 1; }));
    second->Start();
    ASSERT_TRUE(RunUntil([&] { return q.WaitingCount() == 2; }));

    q.PutMessage(Make(1, "one"));
    // Pumps on past the first resumption, which gives the second task the chance to run if it had
    // wrongly been resumed too.
    Pump.RunPending(100);
    EXPECT_EQ(resumed, (std::vector<std::string>{"first"}));
    EXPECT_EQ(q.WaitingCount(), 1);
    q.PutMessage(Make(1, "two"));
    Pump.RunPending(100);
    EXPECT_EQ(resumed, (std::vector<std::string>{"first", "second"}));
    // Neither task fetched its message, so both are still here. The second task kept waiting
    // although "one" lay in the queue: it is the arrival of a message that resumes a waiter.
    TMxMessage::Free(q.GetMessage());
    TMxMessage::Free(q.GetMessage());
}

// Messages sent from other threads wake the main-scheduler task that waits.
TEST_F(Messages, CrossThreadDeliveryWakesMainTask) {
    Collector c;
    c.Queue.LogOn(0);
    TMxQueue sender;
    sender.LogOn(0);
    const std::uint16_t to = c.Queue.GetQueueIdent();
    // With the task already waiting, the first message has to wake it from the other thread.
    ASSERT_TRUE(RunUntil([&] { return c.Queue.WaitingCount() == 1; }));

    std::thread th([&] {
        for (int i = 0; i < 50; ++i) {
            TMxMessage* m = TMxMessage::Create();
            m->SetReceiver(to, 0, static_cast<std::uint8_t>(i));
            m->SetText(std::to_string(i));
            sender.SendMessage(m);
        }
    });
    // Bodies and Infos need no lock: the collector's task fills them on this thread, inside
    // RunUntil.
    ASSERT_TRUE(RunUntil([&] { return c.Bodies.size() == 50; }));
    th.join();
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(c.Bodies[static_cast<std::size_t>(i)], std::to_string(i));
        EXPECT_EQ(c.Infos[static_cast<std::size_t>(i)], i);
    }
}

// Many messages between a threaded-scheduler task and main-scheduler tasks,
// and from plain threads: every one arrives exactly once, in order per sender.
TEST_F(Messages, StressNoneLostOrDuplicated) {
    constexpr int PerSender = 2000;
    constexpr int Threads = 3;
    auto sched = TMxScheduler::CreateThreaded("StressServer");

    // Server on the threaded scheduler: answers every request with its body.
    TMxQueue serverQueue;
    serverQueue.LogOn(0);
    std::atomic<int> served{0};
    TMxTask server(*sched, "Server");
    server.SetOnExecute([&](TMxTask& t) {
        while (TMxMessage* m = serverQueue.GetMessage()) {
            // The same message goes back, so the client can check both its text and its Info.
            m->SetReceiverFromSender(*m);
            ++served; // counted before the reply can reach the client
            serverQueue.SendMessage(m);
        }
        t.WaitFor(serverQueue, MxInfinite);
    });
    server.Start();

    // Client on the main scheduler: keeps up to 8 requests in flight.
    TMxQueue clientQueue;
    clientQueue.LogOn(0);
    int sent = 0;
    std::vector<int> replies;
    std::vector<int> replyInfos;
    TMxTask client("Client");
    client.SetOnExecute([&](TMxTask& t) {
        while (TMxMessage* m = clientQueue.GetMessage()) {
            replies.push_back(std::stoi(m->GetText()));
            replyInfos.push_back(m->Info);
            TMxMessage::Free(m);
        }
        // Keeps at most 8 requests open: with 8 sent and none answered it stops, and after 3
        // replies it sends 3 more. The first step fills this window before waiting; otherwise no
        // reply would ever come to wake the client.
        while (sent < PerSender && sent - static_cast<int>(replies.size()) < 8) {
            TMxMessage* m = TMxMessage::Create();
            // Info holds only 8 bits, so request 300 carries 44. The full number travels in the
            // text.
            m->SetReceiver(serverQueue.GetQueueIdent(), 0, static_cast<std::uint8_t>(sent & 0xFF));
            m->SetText(std::to_string(sent));
            clientQueue.SendMessage(m);
            ++sent;
        }
        t.WaitFor(clientQueue, MxInfinite);
    });
    client.Start();

    // Plain threads flood a collector on the main scheduler at the same time.
    TMxQueue sink;
    sink.LogOn(0);
    std::vector<std::vector<int>> perThread(Threads);
    TMxTask collector("Sink");
    int collected = 0;
    collector.SetOnExecute([&](TMxTask& t) {
        while (TMxMessage* m = sink.GetMessage()) {
            // Info carries the number of the sending thread, so the order can be checked for each
            // sender by itself.
            perThread[m->Info].push_back(std::stoi(m->GetText()));
            ++collected;
            TMxMessage::Free(m);
        }
        t.WaitFor(sink, MxInfinite);
    });
    collector.Start();
    std::vector<std::thread> threads;
    for (int k = 0; k < Threads; ++k)
        threads.emplace_back([&, k] {
            TMxQueue own;
            own.LogOn(0);
            for (int i = 0; i < PerSender; ++i) {
                TMxMessage* m = TMxMessage::Create();
                m->SetReceiver(sink.GetQueueIdent(), 0, static_cast<std::uint8_t>(k));
                m->SetText(std::to_string(i));
                own.SendMessage(m);
            }
        });

    const bool done = RunUntil(
        [&] { return replies.size() == static_cast<std::size_t>(PerSender) && collected == Threads * PerSender; },
        vo::test::HangLimit);
    // Joined before the assertion below, which leaves the test on failure; destroying a
    // std::thread that is still joinable ends the program.
    for (auto& th : threads) th.join();
    ASSERT_TRUE(done) << replies.size() << " replies, " << collected << " collected";

    for (int i = 0; i < PerSender; ++i) {
        ASSERT_EQ(replies[static_cast<std::size_t>(i)], i);
        ASSERT_EQ(replyInfos[static_cast<std::size_t>(i)], i & 0xFF);
    }
    for (int k = 0; k < Threads; ++k) {
        // The size check shows that nothing was lost or doubled and keeps the index in range; the
        // loop after it shows the order.
        ASSERT_EQ(perThread[static_cast<std::size_t>(k)].size(), static_cast<std::size_t>(PerSender));
        for (int i = 0; i < PerSender; ++i) ASSERT_EQ(perThread[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)], i);
    }
    EXPECT_EQ(served.load(), PerSender);
    // Gives a surplus message time to turn up before both queues are checked for being empty.
    Pump.RunPending(100);
    EXPECT_EQ(clientQueue.MessageCount(), 0);
    EXPECT_EQ(sink.MessageCount(), 0);
    // The server waits on its queue again before its task goes away.
    while (serverQueue.WaitingCount() == 0) std::this_thread::sleep_for(1ms);
}

// The dispatcher keeps a node alive while a message is being delivered to it.
TEST_F(Messages, LogOffWaitsForDeliveryInProgress) {
    TMxMessageDispatcher d;
    TMxQueue sender;
    sender.LogOn(d, 0);
    auto node = std::make_unique<TMxMessageNode>();
    // inHandler tells the test that delivery has begun; release keeps the handler inside it until
    // the test has looked at the log-off.
    std::atomic<bool> inHandler{false}, release{false};
    std::atomic<int> delivered{0};
    node->SetOnMsgEvent([&](TMxMessage* m) {
        inHandler = true;
        while (!release) std::this_thread::sleep_for(1ms);
        ++delivered;
        TMxMessage::Free(m);
    });
    node->LogOn(d, 0);
    const std::uint16_t ident = node->Ident();
    std::thread th([&] {
        TMxMessage* m = TMxMessage::Create();
        m->SetReceiver(ident, 0, 0);
        sender.SendMessage(m);
    });
    while (!inHandler) std::this_thread::sleep_for(1ms);
    std::atomic<bool> loggedOff{false};
    // LogOff needs its own thread: it returns only after the handler does, and the handler waits
    // for a flag that this thread sets later.
    std::thread off([&] {
        node->LogOff();
        loggedOff = true;
    });
    // Gives LogOff time to return too early. A slow start of that thread cannot fail the check,
    // since the flag is then still false.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(loggedOff.load());
    // Has to come before the joins, because LogOff cannot return while the handler is held.
    release = true;
    th.join();
    off.join();
    EXPECT_TRUE(loggedOff.load());
    EXPECT_EQ(delivered.load(), 1);
}
