// Thread managers: client limit, handlers on the manager thread, releases,
// outside descriptors.
#include "kernel/ThrdMan.h"
#include "platform/Exception.h"
#include "tests/support/ExpectError.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace vo;
using namespace std::chrono_literals;

namespace {

// Polls the condition about once a millisecond, so a test goes on as soon as it holds and fails
// instead of hanging when it never does. A sleep may last longer than asked, so ms counts the
// tries and is not an exact time limit. The last call catches a condition that came true during
// the final sleep.
template <class Pred>
bool Eventually(Pred p, int ms = static_cast<int>(vo::test::HangLimit.count())) {
    for (int i = 0; i < ms; ++i) {
        if (p())
            return true;
        std::this_thread::sleep_for(1ms);
    }
    return p();
}

TEST(ThreadManager, SeventeenthClientIsRefusedUntilOneIsReleased) {
    TThreadManager manager;
    std::vector<TThreadClient*> clients;
    for (int i = 0; i < 16; ++i)
        clients.push_back(manager.NewThreadClient());
    test::ExpectError([&] { manager.NewThreadClient(); }, "TThreadManager.NewThreadClient: maximum of clients reached");
    // The manager's own thread rebuilds its client array, so the count is compared after that
    // thread has caught up.
    ASSERT_TRUE(manager.WaitUntilSettled(vo::test::HangLimit.count()));
    EXPECT_EQ(manager.ClientCount(), 16u);

    clients[3]->Release();
    // The place is free as soon as Release returns: no settling is needed between it and the new
    // client, though 16 had been the limit.
    TThreadClient* again = manager.NewThreadClient();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(manager.WaitUntilSettled(vo::test::HangLimit.count()));
    EXPECT_EQ(manager.ClientCount(), 16u);
    EXPECT_EQ(manager.ListedClients(), 16u);
}

TEST(ThreadManager, HandlersRunOnTheNamedManagerThreadOncePerEvent) {
    TThreadManager manager;
    manager.SetThreadName("OvraServer");
    std::mutex m;
    std::vector<std::string> seen;
    // The test thread polls this without taking the mutex, so it is atomic; the vector of names is
    // guarded by the mutex instead.
    std::atomic<int> calls{0};
    TThreadClient* c = manager.NewThreadClient();
    c->SetOnEvent([&](TThreadClient& sender) {
        EXPECT_EQ(&sender, c);
        std::lock_guard<std::mutex> l(m);
        seen.push_back(GetCurrentThreadName());
        ++calls;
    });
    // Set at once after creation: the manager rebuilds its array first and
    // then sees the event.
    c->SetEvent();
    ASSERT_TRUE(Eventually([&] { return calls == 1; }));
    c->SetEvent();
    ASSERT_TRUE(Eventually([&] { return calls == 2; }));
    // A wrongly repeated event needs time to show itself. Without this pause the check could pass
    // before a third call arrived.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), 2); // an auto-reset event fires once per set
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(seen[0], "OvraServer");
}

TEST(ThreadManager, ReleasedClientsHandlerIsNotCalledAgain) {
    TThreadManager manager;
    std::atomic<int> released{0}, kept{0};
    TThreadClient* a = manager.NewThreadClient();
    TThreadClient* b = manager.NewThreadClient();
    a->SetOnEvent([&](TThreadClient&) { ++released; });
    b->SetOnEvent([&](TThreadClient&) { ++kept; });
    a->SetEvent();
    ASSERT_TRUE(Eventually([&] { return released == 1; }));
    const TFdEvent& aEvent = a->EventHandle();
    (void)aEvent;
    a->Release(); // a may be freed from here on
    // The manager must have dropped the client from its array before the next event, so that b's
    // event is handled by the rebuilt array.
    ASSERT_TRUE(manager.WaitUntilSettled(vo::test::HangLimit.count()));
    EXPECT_EQ(manager.ClientCount(), 1u);
    b->SetEvent();
    ASSERT_TRUE(Eventually([&] { return kept == 1; }));
    // b's handler has run by now, so the manager has served another event since the release
    // without calling the old handler again.
    EXPECT_EQ(released.load(), 1);
}

// A handler that closes another client's port settles the manager from the
// manager's own thread: the array is rebuilt at once; waiting for the thread
// would wait for itself until the time-out.
TEST(ThreadManager, SettledAtOnceFromAHandler) {
    TThreadManager manager;
    // Stays 0 until the handler has run, then 1 if the manager settled or 2 if the wait timed out.
    // The result is passed out this way so that the test thread does the checking.
    std::atomic<int> phase{0};
    std::atomic<unsigned> count{99};
    TThreadClient* other = manager.NewThreadClient();
    TThreadClient* c = manager.NewThreadClient();
    c->SetOnEvent([&](TThreadClient&) {
        other->Release();
        phase = manager.WaitUntilSettled(vo::test::HangLimit.count()) ? 1 : 2;
        count = manager.ClientCount();
    });
    c->SetEvent();
    ASSERT_TRUE(Eventually([&] { return phase != 0; }));
    EXPECT_EQ(phase.load(), 1);
    EXPECT_EQ(count.load(), 1u);
}

TEST(ThreadManager, ClientsSignalledTogetherAreServedLowestFirst) {
    TThreadManager manager;
    std::mutex m;
    std::string order;
    // The first client's handler keeps the manager thread busy until gate opens. Events set
    // meanwhile pile up and are all pending when the manager looks again.
    std::atomic<bool> gate{false}, blocking{false};
    TThreadClient* blocker = manager.NewThreadClient();
    blocker->SetOnEvent([&](TThreadClient&) {
        blocking = true;
        while (!gate)
            std::this_thread::sleep_for(1ms);
    });
    std::vector<TThreadClient*> cs;
    for (char ch : std::string("abc")) {
        TThreadClient* c = manager.NewThreadClient();
        // The letter is captured by value because the loop variable is gone when the handler runs.
        c->SetOnEvent([&, ch](TThreadClient&) {
            std::lock_guard<std::mutex> l(m);
            order += ch;
        });
        cs.push_back(c);
    }
    // The three clients must be in the manager's array before the blocker stops the thread, or
    // they might not be served in one pass.
    ASSERT_TRUE(manager.WaitUntilSettled(vo::test::HangLimit.count()));
    blocker->SetEvent();
    ASSERT_TRUE(Eventually([&] { return blocking.load(); })); // the manager is inside the blocker's handler
    // The events are set in the order c, a, b, so the expected "abc" can come only from the order
    // in which the clients were created.
    cs[2]->SetEvent();
    cs[0]->SetEvent();
    cs[1]->SetEvent();
    gate = true;
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> l(m);
        return order.size() == 3;
    }));
    std::lock_guard<std::mutex> l(m);
    EXPECT_EQ(order, "abc");
}

TEST(ThreadManager, OutsideDescriptorStandsForTheClientsEvent) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::atomic<int> bytes{0};
    {
        // The inner block ends the manager, and with it the thread that waits on the pipe, before
        // the descriptors are closed.
        TThreadManager manager;
        TThreadClient* port = manager.NewThreadClient();
        port->SetOnEvent([&](TThreadClient&) {
            char buf[64];
            ssize_t n = ::read(fds[0], buf, sizeof buf); // the handler consumes the readiness
            if (n > 0)
                bytes += static_cast<int>(n);
        });
        port->AttachWaitHandle(fds[0]);
        ASSERT_TRUE(manager.WaitUntilSettled(vo::test::HangLimit.count()));
        ASSERT_EQ(::write(fds[1], "\xA5\x03\x01", 3), 3);
        // The handler adds up what it reads, so the check holds whether the three bytes come in
        // one read or in several.
        ASSERT_TRUE(Eventually([&] { return bytes == 3; }));
    } // the manager stops with a client still attached
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(ThreadManager, ClosedOutsideDescriptorFallsBackToTheOwnEvent) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    TThreadManager manager;
    std::atomic<int> calls{0};
    TThreadClient* c = manager.NewThreadClient();
    c->SetOnEvent([&](TThreadClient&) { ++calls; });
    c->AttachWaitHandle(fds[0]);
    ASSERT_TRUE(manager.WaitUntilSettled(vo::test::HangLimit.count()));
    ::close(fds[0]);
    ::close(fds[1]);
    // The manager is woken after both ends are closed, so that it meets the dead descriptor. The
    // handler must stay silent for the next 30 ms, since a closed descriptor is not an event; the
    // SetEvent afterwards has to reach it through the client's own event.
    manager.Wake();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(calls.load(), 0);
    c->SetEvent();
    ASSERT_TRUE(Eventually([&] { return calls == 1; }));
}

TEST(ThreadManager, HandlerExceptionsDoNotEndTheThread) {
    TThreadManager manager;
    std::atomic<int> calls{0};
    TThreadClient* c = manager.NewThreadClient();
    c->SetOnEvent([&](TThreadClient&) {
        // Counted before the throw, so the test thread can see that the failing call took place.
        ++calls;
        throw Exception("handler failed");
    });
    c->SetEvent();
    ASSERT_TRUE(Eventually([&] { return calls == 1; }));
    // A second call is the proof that the thread outlived the first exception and still serves
    // events.
    c->SetEvent();
    ASSERT_TRUE(Eventually([&] { return calls == 2; }));
    EXPECT_FALSE(manager.Finished());
}

} // namespace
