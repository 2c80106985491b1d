// The simulator served over a real pseudo-terminal: the test opens the slave
// side like the program opens its serial port and speaks RS232 frames.
#include "tools/drivesim/SimPty.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <thread>

namespace vo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each call builds a fresh drive, so no test sees memory poked by another.
SimDrive Drive() {
    SimIdentity id;
    id.protocolVersion = 0x31;
    id.addrFieldSize = 3;
    id.dataFieldSize = 2;
    id.maxBufferSize = 255;
    id.deviceString = "PTY";
    SimDrive d(id);
    d.AddRegion("RAM", SimRegionKind::Ram, 0x001000, 0x1000);
    // The word ABCD at 001234, low byte first, lies inside the RAM region. The read requests in
    // these tests ask for it and expect CD AB back.
    d.Poke(0x001234, SimHex("CD AB"));
    return d;
}

// The program's end of the line.
class Port {
public:
    explicit Port(const std::string& path) {
        // Nonblocking, so a full or empty line returns at once and the methods below wait in poll
        // with their own time-outs. O_NOCTTY keeps the terminal from becoming the test process's
        // controlling terminal.
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("cannot open " + path);
        // Raw mode turns off echo, line editing, newline translation and flow control. Otherwise
        // binary bytes would be changed or swallowed, such as the 13 in the garbage tests, which
        // is XOFF.
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Port() { ::close(fd_); }

    void Write(std::string_view bytes) {
        while (!bytes.empty()) {
            // A write may take just part of the bytes; the rest goes round the loop again.
            ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes.remove_prefix(size_t(n));
            } else {
                // The line is full: wait up to 100 ms for room, then try again.
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }
    // Sends the bytes as given, with start byte, length and check sum written out by the caller,
    // so a test can also send broken frames.
    void WriteHex(const char* hex) { Write(SimHex(hex)); }
    // Writes the bytes in pieces of `piece` bytes with a pause between them.
    void WriteInPieces(std::string_view bytes, size_t piece, std::chrono::milliseconds pause) {
        // `piece` must not be 0, or the loop never advances. The last piece may be shorter: 12
        // bytes in fives go out as 5, 5 and 2.
        for (size_t i = 0; i < bytes.size(); i += piece) {
            Write(bytes.substr(i, piece));
            std::this_thread::sleep_for(pause);
        }
    }
    // Bytes until `n` came or the time-out passed.
    SimBytes Read(size_t n, std::chrono::milliseconds timeout = vo::test::HangLimit) {
        SimBytes out;
        // The end is fixed once, so bytes trickling in do not extend the wait.
        auto end = Clock::now() + timeout;
        while (out.size() < n) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, int(left)) <= 0) continue;
            char buf[4096];
            // Takes no more than is still wanted; later bytes stay in the line for the next read.
            // A result shorter than `n` is how the caller learns of a time-out.
            ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            if (got > 0) out.append(buf, size_t(got));
        }
        return out;
    }
    // Whatever the line holds (waiting up to `timeout` for the first byte).
    SimBytes ReadSome(std::chrono::milliseconds timeout) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, int(timeout.count())) <= 0) return {};
        char buf[4096];
        ssize_t got = ::read(fd_, buf, sizeof buf);
        return got > 0 ? SimBytes(buf, size_t(got)) : SimBytes();
    }
    // The next `count` frames the drive sent (their payloads), or fewer.
    std::vector<SimRs232Event> Frames(size_t count, std::chrono::milliseconds timeout = vo::test::HangLimit) {
        auto end = Clock::now() + timeout;
        while (events_.size() < count && Clock::now() < end) {
            // Waits in slices of 50 ms so that the time limit is looked at again on a silent line.
            // The receiver is a member, so a frame cut by one read can be completed by a later
            // one, even in another call.
            for (auto& e : rx_.Feed(ReadSome(50ms), 0)) {
                // Garbage read in several pieces is one run of garbage.
                if (e.kind == SimRs232Event::Garbage && !events_.empty() &&
                    events_.back().kind == SimRs232Event::Garbage)
                    events_.back().wire += e.wire;
                else
                    events_.push_back(std::move(e));
            }
        }
        // One read can bring more frames than asked for; the surplus stays queued for the next
        // call.
        size_t n = std::min(count, events_.size());
        std::vector<SimRs232Event> out(events_.begin(), events_.begin() + std::ptrdiff_t(n));
        events_.erase(events_.begin(), events_.begin() + std::ptrdiff_t(n));
        return out;
    }
    SimBytes Answer() {
        auto f = Frames(1);
        // A text no drive would send, so a missing answer shows up readably in the failed
        // comparison.
        if (f.empty()) return "(no answer)";
        EXPECT_EQ(f[0].kind, SimRs232Event::Frame);
        return f[0].payload;
    }
    // Reads the line directly, past the receiver and the queue: a byte it takes is never decoded,
    // and frames already queued do not count as noise.
    bool Quiet(std::chrono::milliseconds time = 150ms) { return Read(1, time).empty(); }
    // The drive's end of the line is gone.
    bool HungUp() const {
        // A time-out of 0 only samples the state. poll reports POLLHUP whether or not it was asked
        // for.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
    }

private:
    int fd_ = -1;
    SimRs232Receiver rx_;
    std::deque<SimRs232Event> events_; // read but not yet asked for
};

// The member order matters: the transport needs the runner, and the port needs the transport's
// slave path. Destruction runs the other way, so the port closes first.
struct Rig {
    SimRunner runner{Drive()};
    SimPtyTransport pty{runner};
    Port port{pty.SlavePath()};
    Rig() {
        runner.Start();
        // Logs in before the test body runs. This request and its answer are the first two
        // transcript entries, so a test's own traffic starts at index 2.
        port.Write(SimRs232Frame(SimHex("01")));
        SimBytes login = port.Answer();
        EXPECT_EQ(login.substr(0, 2), SimHex("01 00"));
    }
    // Transcript entries whose note holds the text (of one direction, when given).
    std::vector<SimTranscriptEntry> Notes(const std::string& text, std::optional<SimDirection> dir = {}) {
        std::vector<SimTranscriptEntry> out;
        for (auto& e : runner.Transcript().Entries())
            if (e.note.find(text) != std::string::npos && (!dir || e.direction == *dir)) out.push_back(e);
        return out;
    }
};

TEST(SimPty, WordReadOverThePseudoTerminal) {
    Rig rig;
    // rfind with position 0 tests for a prefix.
    EXPECT_EQ(rig.pty.SlavePath().rfind("/dev/pts/", 0), 0u);
    // A5 starts the frame, 04 is the payload length and 56 the check sum: 10+34+12+00. The payload
    // is command 10 and the address 001234, low byte first.
    rig.port.WriteHex("A5 04 56 10 34 12 00");
    EXPECT_EQ(SimToHex(rig.port.Answer()), "10 00 CD AB");
    auto in = rig.runner.Transcript().Entries();
    ASSERT_GE(in.size(), 4u);
    EXPECT_EQ(in[2].medium, "rs232");
    EXPECT_EQ(SimToHex(in[2].wire), "A5 04 56 10 34 12 00");
    // The sum of 10, 00, CD and AB is 188; its low byte 88 goes on the wire.
    EXPECT_EQ(SimToHex(in[3].wire), "A5 04 88 10 00 CD AB");
}

TEST(SimPty, FrameWrittenInPiecesIsAnsweredOnce) {
    Rig rig;
    rig.port.WriteInPieces(SimHex("A5 04 56 10 34 12 00"), 1, 3ms);
    EXPECT_EQ(SimToHex(rig.port.Answer()), "10 00 CD AB");
    // The cuts fall across the frames: the second piece is 12 00 A5 02 03, the end of the first
    // request together with the start of the next.
    rig.port.WriteInPieces(SimHex("A5 04 56 10 34 12 00 A5 02 03 03 00"), 5, 10ms);
    EXPECT_EQ(SimToHex(rig.port.Answer()), "10 00 CD AB");
    EXPECT_EQ(SimToHex(rig.port.Answer().substr(0, 2)), "03 00");
    EXPECT_TRUE(rig.port.Quiet());
}

TEST(SimPty, GarbageAndChecksumErrorGoUnansweredTheResendIsServed) {
    Rig rig;
    // Two stray bytes before the start byte, then the usual read request with check sum 00 in
    // place of 56.
    rig.port.WriteHex("00 13 A5 04 00 10 34 12 00");
    EXPECT_TRUE(rig.port.Quiet());
    rig.port.WriteHex("A5 04 56 10 34 12 00");
    EXPECT_EQ(SimToHex(rig.port.Answer()), "10 00 CD AB");
    auto garbage = rig.Notes("garbage");
    ASSERT_EQ(garbage.size(), 1u);
    EXPECT_EQ(garbage[0].wire, SimHex("00 13"));
    auto sum = rig.Notes("check sum error");
    ASSERT_EQ(sum.size(), 1u);
    // The note gives the received sum and then the computed one in decimal: 56 hex is 86.
    EXPECT_EQ(sum[0].note, "check sum error 0(86)");
    EXPECT_EQ(rig.runner.Transcript().Frames(SimDirection::Out).size(), 2u); // login and the resend
}

TEST(SimPty, EmptyFrameIsNotAnswered) {
    Rig rig;
    // A frame of length 0 directly followed by a good one, which must still be found and answered.
    rig.port.WriteHex("A5 00 00 A5 04 56 10 34 12 00");
    EXPECT_EQ(SimToHex(rig.port.Answer()), "10 00 CD AB");
    EXPECT_TRUE(rig.port.Quiet());
    EXPECT_EQ(rig.Notes("empty frame").size(), 1u);
}

TEST(SimPty, LostByteCostsOneFrameWithAResyncGap) {
    Rig rig;
    // The gap must be shorter than the pause below. Without it the next frame's A5 would be taken
    // as the missing fourth payload byte, giving the sum FB instead of 56 and spoiling the good
    // request too.
    rig.pty.SetResyncGapMs(50);
    rig.port.WriteHex("A5 04 56 10 34 12"); // the last byte is lost
    std::this_thread::sleep_for(150ms);
    rig.port.WriteHex("A5 04 56 10 34 12 00");
    EXPECT_EQ(SimToHex(rig.port.Answer()), "10 00 CD AB");
    EXPECT_EQ(rig.Notes("broken off").size(), 1u);
}

TEST(SimPty, WireFaultsOnTheAnswer) {
    Rig rig;
    auto& faults = rig.runner.Faults();
    // `from` counts the requests with command 10, so each of the four requests below meets a fault
    // of its own; the rule without it strikes the first.
    faults.Add("cmd=10 badsum");
    faults.Add("cmd=10 from=2 garbage=00FF13");
    faults.Add("cmd=10 from=3 emptyframe");
    faults.Add("cmd=10 from=4 bytewise=5");
    const char* request = "A5 04 56 10 34 12 00";

    rig.port.WriteHex(request);
    auto bad = rig.port.Frames(1);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].kind, SimRs232Event::ChecksumError);
    // Only the check sum is spoiled; the payload arrives intact.
    EXPECT_EQ(bad[0].payload, SimHex("10 00 CD AB"));

    rig.port.WriteHex(request);
    // The garbage and the answer behind it are two events. The garbage holds no A5, so it cannot
    // be mistaken for the start of a frame.
    auto garbage = rig.port.Frames(2);
    ASSERT_EQ(garbage.size(), 2u);
    EXPECT_EQ(garbage[0].kind, SimRs232Event::Garbage);
    EXPECT_EQ(garbage[0].wire, SimHex("00 FF 13"));
    EXPECT_EQ(garbage[1].payload, SimHex("10 00 CD AB"));

    rig.port.WriteHex(request);
    auto empty = rig.port.Frames(2);
    ASSERT_EQ(empty.size(), 2u);
    EXPECT_EQ(empty[0].kind, SimRs232Event::Frame);
    EXPECT_TRUE(empty[0].payload.empty());
    EXPECT_EQ(empty[1].payload, SimHex("10 00 CD AB"));

    auto start = Clock::now();
    rig.port.WriteHex(request);
    EXPECT_EQ(SimToHex(rig.port.Answer()), "10 00 CD AB");
    EXPECT_GE(Clock::now() - start, 20ms); // 7 bytes, 5 ms apart (30 ms, loosely)
    // Although sent byte by byte, the answer is one transcript entry with the whole frame.
    auto bytewise = rig.Notes("bytewise", SimDirection::Out);
    ASSERT_EQ(bytewise.size(), 1u);
    EXPECT_EQ(SimToHex(bytewise[0].wire), "A5 04 88 10 00 CD AB");
}

// On the line a wrong check sum spoils the answer: the request's entry says
// so. A hang-up is recorded once the line is gone, so that a master told of
// it (a test's listener) that sends again meets the gone line, however late
// the simulator's thread runs.
TEST(SimPty, TheRequestsEntryTellsOfASpoiledAnswerAndAHangUp) {
    Rig rig;
    rig.runner.Faults().Add("cmd=10 badsum");
    rig.runner.Faults().Add("cmd=10 from=3 hangup");
    // Atomic because the listener sets it on the simulator's thread while the test polls it; -1
    // means not called yet.
    std::atomic<int> lineAtHangUp{-1}; // 1: gone, 0: still there
    rig.runner.Transcript().SetListener([&](const SimTranscriptEntry& E) {
        if (SimHasEffect(E.faults, SimFaultEffect::HungUp))
            lineAtHangUp = rig.port.HungUp() ? 1 : 0;
    });
    const char* request = "A5 04 56 10 34 12 00";
    rig.port.WriteHex(request);
    auto bad = rig.port.Frames(1);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].kind, SimRs232Event::ChecksumError);
    rig.port.WriteHex(request);
    EXPECT_EQ(SimToHex(rig.port.Answer()), "10 00 CD AB");
    rig.port.WriteHex(request);
    // The third request gets no answer to wait for, so the test waits for the listener's verdict.
    ASSERT_TRUE(vo::test::Eventually([&] { return lineAtHangUp != -1; }));
    EXPECT_EQ(lineAtHangUp, 1);
    // The listener refers to locals that are destroyed before the rig, whose runner is still
    // going, so it has to be taken off first.
    rig.runner.Transcript().SetListener(nullptr);

    std::vector<SimFaultEffect> effects;
    // Keeps the read requests alone; the login has command 01. The test for an empty frame must
    // come before the look at its first byte.
    for (const SimTranscriptEntry& e : rig.runner.Transcript().Entries())
        if (e.direction == SimDirection::In && !e.frame.empty() && e.frame[0] == 0x10) effects.push_back(e.faults);
    EXPECT_EQ(effects, (std::vector<SimFaultEffect>{SimFaultEffect::Corrupted, SimFaultEffect::None, SimFaultEffect::HungUp}));
}

TEST(SimPty, AnswersWaitWhileTheLineIsFull) {
    // Forty answers of 252 bytes are far more than the line buffers; the
    // simulator keeps what the line does not take and loses nothing.
    Rig rig;
    SimBytes block;
    for (int i = 0; i < 250; ++i) block.push_back(char(i));
    rig.runner.WithDrive([&](SimDrive& d) { d.Poke(0x001000, block); });
    constexpr int kCount = 40;
    // Command 30, address 001000 and the count FA, which is 250. Each answer is 30 00 and the
    // block, 252 bytes, or 255 with the frame's header.
    for (int i = 0; i < kCount; ++i) rig.port.Write(SimRs232Frame(SimHex("30 00 10 00 FA")));
    // Nothing is read during this pause, so the answers pile up.
    std::this_thread::sleep_for(100ms);
    auto frames = rig.port.Frames(kCount);
    ASSERT_EQ(frames.size(), size_t(kCount));
    for (const auto& f : frames) {
        EXPECT_EQ(f.kind, SimRs232Event::Frame);
        // Comparing the whole block shows bytes lost or swapped inside a frame, not just missing
        // frames.
        EXPECT_EQ(f.payload, SimHex("30 00") + block);
    }
}

TEST(SimPty, PortClosedAndOpenedAgain) {
    SimRunner runner(Drive());
    SimPtyTransport pty(runner);
    runner.Start();
    {
        // The inner scope closes this port before the second one is opened.
        Port first(pty.SlavePath());
        first.Write(SimRs232Frame(SimHex("01")));
        EXPECT_EQ(first.Answer().substr(0, 2), SimHex("01 00"));
    }
    std::this_thread::sleep_for(50ms);
    Port second(pty.SlavePath());
    // No new login is sent: the read is expected to work on the session the first port began.
    second.WriteHex("A5 04 56 10 34 12 00");
    EXPECT_EQ(SimToHex(second.Answer()), "10 00 CD AB");
}

TEST(SimPty, UnsolicitedFrame) {
    Rig rig;
    // No request precedes this frame; the port must receive it all the same, with the payload
    // unchanged.
    rig.pty.SendUnsolicited(SimHex("04 00 07"));
    EXPECT_EQ(SimToHex(rig.port.Answer()), "04 00 07");
}

} // namespace
} // namespace vo
