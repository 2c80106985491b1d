// The serial driver of the script ports on a pseudo-terminal mapped as COM7
// (the test plays the other end of the line): stop conditions, the byte that
// comes while no receiver is armed, settings, and the hand-over that carries
// a trigger from the port's thread to the main scheduler.
#include "scripting/ComDrv.h"

#include <termios.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "comm/CommPort.h"
#include "kernel/ThrdMan.h"
#include "platform/ComPorts.h"
#include "scripting/ComMan.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/Pty.h"
#include "tests/support/TtyInput.h"
#include "tests/support/Patience.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

// Waits for a condition another thread brings about (generous bound).
bool Eventually(const std::function<bool()>& Pred, std::chrono::milliseconds Limit = vo::test::HangLimit) {
    const auto end = std::chrono::steady_clock::now() + Limit;
    while (!Pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class CommDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ComPortTable::Instance().Map("COM7", Line.slavePath());
        Driver = Manager.CreateCommDriver();
        Driver->SetPortIdent("COM7");
        Driver->SetOnTrigger([this](TCommDriver& Sender) {
            EXPECT_EQ(&Sender, Driver.get());
            ++Triggers;
        });
    }
    void TearDown() override {
        Driver.reset();
        ComPortTable::Instance().Unmap("COM7");
    }

    // Waits for the next trigger.
    bool Triggered(int Count = 1) {
        return Eventually([&] { return Triggers.load() >= Count; });
    }
    // The port has taken one byte, and N more wait in the device.
    bool OnePending(std::size_t N = 0) {
        return Eventually([&] { return Driver->GetDataReady() && TtyInputPending(Line.slavePath()) == N; });
    }

    Pty Line;
    TCommPortManager Manager;
    std::unique_ptr<TCommDriver> Driver;
    std::atomic<int> Triggers{0};
};

TEST_F(CommDriverTest, StopConditionsEndTheReceiverAsArmed) {
    const struct {
        const char* Name;
        const char* Bytes; // what the other end sends
        int Arm; // 0 WaitForChar CR, 1 WaitForCharCount, 2 WaitForCharSet {CR, ';'}
        int32_t MaxCount;
        const char* Stored;
        char LastStopChar;
    } cases[] = {
        {"stop character", "AB\r", 0, 16, "AB", '\r'},
        {"byte limit before the stop character", "ABC\r", 0, 2, "AB", 0},
        {"byte count", "WXYZ", 1, 3, "WXY", 0},
        {"member of the set", "12;", 2, 16, "12", ';'},
    };
    Driver->Open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Triggers = 0;
        char buf[16] = {};
        TCharSet set;
        set.set('\r');
        set.set(';');
        if (c.Arm == 0) Driver->WaitForChar(buf, '\r', c.MaxCount);
        if (c.Arm == 1) Driver->WaitForCharCount(buf, c.MaxCount);
        if (c.Arm == 2) Driver->WaitForCharSet(buf, set, c.MaxCount);
        Line.write(c.Bytes);
        ASSERT_TRUE(Triggered());
        EXPECT_EQ(std::string(buf, static_cast<size_t>(Driver->GetRxBufCount())), c.Stored);
        EXPECT_EQ(std::string(buf), c.Stored); // nothing written behind the stored bytes
        EXPECT_EQ(Driver->GetLastStopChar(), c.LastStopChar);
        EXPECT_EQ(Driver->GetStopCondition(), scNoCondition);
        EXPECT_TRUE(Driver->GetPaused());
        // What is left on the line is dropped before the next case.
        Driver->ResetReceiver();
        ASSERT_TRUE(Eventually([&] { return TtyInputPending(Line.slavePath()) == 0 && !Driver->GetDataReady(); }));
        EXPECT_EQ(Triggers.load(), 1);
    }
}

TEST_F(CommDriverTest, ACapacityOfZeroEndsAtOnceWithoutTakingThePendingByte) {
    Driver->Open();
    Line.write("Q");
    ASSERT_TRUE(OnePending());
    char buf[4] = {};
    Driver->WaitForCharCount(buf, 0);
    EXPECT_EQ(Triggers.load(), 1); // on the caller's thread, while arming
    EXPECT_EQ(Driver->GetLastStopChar(), 0);
    EXPECT_EQ(Driver->GetRxBufCount(), 0);
    EXPECT_TRUE(Driver->GetDataReady());
    // The next receiver gets it.
    Driver->WaitForCharCount(buf, 1);
    EXPECT_EQ(Triggers.load(), 2);
    EXPECT_EQ(std::string(buf, 1), "Q");
}

TEST_F(CommDriverTest, AByteThatCameWhilePausedIsTakenByCountsAndSetsButDroppedByWaitForChar) {
    Driver->Open();
    // While paused the port takes one byte and leaves the rest in the device.
    Line.write("XY");
    ASSERT_TRUE(OnePending(1));
    char buf[8] = {};
    Driver->WaitForCharCount(buf, 2);
    ASSERT_TRUE(Triggered());
    EXPECT_EQ(std::string(buf, 2), "XY");

    // After a trigger the port stops at once: the next byte waits in the
    // device and no receiver drops it.
    Line.write("Z");
    ASSERT_TRUE(WaitForTtyInput(Line.slavePath(), 1));
    EXPECT_FALSE(Driver->GetDataReady());
    TCharSet set;
    set.set('!');
    char setBuf[8] = {};
    Driver->WaitForCharSet(setBuf, set, 8);
    Line.write("1!");
    ASSERT_TRUE(Triggered(2));
    EXPECT_EQ(std::string(setBuf, static_cast<size_t>(Driver->GetRxBufCount())), "Z1");

    Driver->Close();
    Driver->Open();
    Line.write("P");
    ASSERT_TRUE(OnePending());
    char charBuf[8] = {};
    Driver->WaitForChar(charBuf, '\r', 8);
    EXPECT_FALSE(Driver->GetDataReady());
    Line.write("ab\r");
    ASSERT_TRUE(Triggered(3));
    EXPECT_EQ(std::string(charBuf, static_cast<size_t>(Driver->GetRxBufCount())), "ab");
}

TEST_F(CommDriverTest, WithoutABufferNothingIsStoredAndOnlyTheStopCharacterEnds) {
    Driver->Open();
    Driver->WaitForChar(nullptr, '\r', 0x7FFFFFFF);
    Line.write("abcdefgh");
    ASSERT_TRUE(Eventually([&] { return TtyInputPending(Line.slavePath()) == 0; }));
    EXPECT_EQ(Triggers.load(), 0);
    EXPECT_EQ(Driver->GetRxBufCount(), 0);
    Line.write("\r");
    ASSERT_TRUE(Triggered());
    EXPECT_EQ(Driver->GetLastStopChar(), '\r');
}

TEST_F(CommDriverTest, SendsReachTheLineAndTheCallersMemoryIsFreeAtOnce) {
    Driver->Open();
    std::string text = "hello";
    Driver->SendBuffer(text.data(), static_cast<int32_t>(text.size()));
    text.assign(5, '#');
    EXPECT_EQ(Line.read(5), "hello");
}

TEST_F(CommDriverTest, SettingsAreKeptForOpenAndRefusedWhileOpen) {
    EXPECT_EQ(Driver->GetBaudRate(), 9600u);
    EXPECT_EQ(Driver->GetParity(), cpNone);
    EXPECT_EQ(Driver->GetDataBits(), 8);
    EXPECT_EQ(Driver->GetStopBits(), 0);
    // The port keeps its own parity code.
    const struct {
        TCommParity Parity;
        uint8_t PortCode;
    } parities[] = {{cpEven, 2}, {cpOdd, 1}, {cpNone, 0}};
    for (const auto& p : parities) {
        Driver->SetParity(p.Parity);
        EXPECT_EQ(Driver->CommPort().Parity(), p.PortCode);
        EXPECT_EQ(Driver->GetParity(), p.Parity);
    }
    Driver->SetParity(static_cast<TCommParity>(7)); // not a parity: nothing changes
    EXPECT_EQ(Driver->GetParity(), cpNone);

    // The line as the other end sees it (a pseudo-terminal has one set of
    // line settings for both ends; it takes no parity).
    Driver->SetStopBits(2);
    Driver->SetBaudRate(115200);
    Driver->Open();
    termios t{};
    ASSERT_EQ(tcgetattr(Line.masterFd(), &t), 0);
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
    for (const auto& set : std::vector<std::function<void()>>{[&] { Driver->SetBaudRate(9600); },
                                                              [&] { Driver->SetParity(cpEven); },
                                                              [&] { Driver->SetDataBits(7); },
                                                              [&] { Driver->SetStopBits(0); },
                                                              [&] { Driver->SetPortIdent("COM2"); }})
        ExpectError(set, "TCommDriver: configuration not allowed when port is open");
    EXPECT_EQ(Driver->GetBaudRate(), 115200u);
    EXPECT_EQ(Driver->GetParity(), cpNone);
    EXPECT_EQ(Driver->GetPortIdent(), "COM7");
    Driver->Close();
    EXPECT_FALSE(Driver->IsOpen());
    Driver->SetBaudRate(9600);
    EXPECT_EQ(Driver->GetBaudRate(), 9600u);
}

TEST_F(CommDriverTest, OpenFailuresLeaveTheDriverClosed) {
    ExpectError([] { TCommDriver driver(nullptr); }, "Internal Error: ThreadManager not assigned");
    Driver->Open();
    ExpectError([&] { Driver->Open(); }, "TCommPort.OpenPort: port COM7 is already open");
    Driver->Close();
    if (ComPortTable::Instance().DevicePath("COM9")) GTEST_SKIP() << "this machine has a COM9";
    Driver->SetPortIdent("COM9");
    ExpectExplainedError([&] { Driver->Open(); },
                         "Port COM9 could not be opened! (the port COM9 is unknown: no serial device is mapped to it "
                         "(see -COMPORTS))");
    EXPECT_FALSE(Driver->IsOpen());
}

TEST_F(CommDriverTest, ClosingDropsTheArmedReceiverAndAReopenStartsPaused) {
    Driver->Open();
    char buf[4] = {};
    Driver->WaitForCharCount(buf, 4);
    Line.write("ab");
    ASSERT_TRUE(Eventually([&] { return Driver->GetRxBufCount() == 2; }));
    Driver->Close();
    Driver->Open();
    EXPECT_TRUE(Driver->GetPaused());
    EXPECT_EQ(Driver->GetStopCondition(), scNoCondition);
    Line.write("cdef");
    ASSERT_TRUE(OnePending(3));
    EXPECT_EQ(Triggers.load(), 0);
}

// The port manager's thread serves the ports of all its drivers.
TEST(CommPortManager, DriversOfOneManagerShareItsThread) {
    TCommPortManager manager;
    EXPECT_EQ(manager.ThreadManager().ThreadName(), "CommPortManager");
    Pty a, b;
    ComPortTable::Instance().Map("COM7", a.slavePath());
    ComPortTable::Instance().Map("COM8", b.slavePath());
    auto da = manager.CreateCommDriver();
    auto db = manager.CreateCommDriver();
    da->SetPortIdent("COM7");
    db->SetPortIdent("COM8");
    std::mutex lock;
    std::vector<std::thread::id> threads;
    for (TCommDriver* d : {da.get(), db.get()})
        d->SetOnTrigger([&](TCommDriver&) {
            std::lock_guard l(lock);
            threads.push_back(std::this_thread::get_id());
        });
    da->Open();
    db->Open();
    char ba[2], bb[2];
    da->WaitForCharCount(ba, 2);
    db->WaitForCharCount(bb, 2);
    a.write("12");
    b.write("34");
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard l(lock);
        return threads.size() == 2;
    }));
    EXPECT_EQ(threads[0], threads[1]);
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_EQ(manager.ThreadManager().ClientCount(), 2u);
    da.reset();
    db.reset();
    ComPortTable::Instance().Unmap("COM7");
    ComPortTable::Instance().Unmap("COM8");
}

// ---------------------------------------------------------------- hand-over

class HandOverTest : public MainSchedulerFixture {};

TEST_F(HandOverTest, TriggersFromOtherThreadsReachTheMainThreadAndCancelDropsThem) {
    const std::thread::id main = std::this_thread::get_id();
    int calls = 0;
    TTriggerHandOver handOver("HandOverTest", [&] {
        EXPECT_EQ(std::this_thread::get_id(), main);
        ++calls;
    });
    std::thread worker([&] { handOver.Post(); });
    worker.join();
    EXPECT_TRUE(handOver.Pending());
    ASSERT_TRUE(RunUntil([&] { return calls == 1; }));
    // Many posts before the next turn: one call.
    std::vector<std::thread> many;
    for (int i = 0; i < 8; ++i) many.emplace_back([&] { handOver.Post(); });
    for (auto& t : many) t.join();
    ASSERT_TRUE(RunUntil([&] { return calls == 2; }));
    // Dropped before the turn came.
    handOver.Post();
    handOver.Cancel();
    EXPECT_FALSE(handOver.Pending());
    // A probe posted later, handled at a later turn than the one dropped would have been.
    bool probe = false;
    TTriggerHandOver later("Probe", [&] { probe = true; });
    later.Post();
    ASSERT_TRUE(RunUntil([&] { return probe; }));
    for (int i = 0; i < 10; ++i) Pump.Step();
    EXPECT_EQ(calls, 2);
}

TEST_F(HandOverTest, AHandlerMayFreeItsHandOver) {
    int calls = 0;
    std::unique_ptr<TTriggerHandOver> handOver;
    handOver = std::make_unique<TTriggerHandOver>("Self", [&] {
        ++calls;
        handOver.reset();
    });
    handOver->Post();
    ASSERT_TRUE(RunUntil([&] { return !handOver; }));
    EXPECT_EQ(calls, 1);
}

} // namespace
} // namespace vo::test
