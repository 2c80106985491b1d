#pragma once
// Ends the server's waits for answers a simulated drive withholds, on a
// thread of its own, so that a test on manual answer time never waits out a
// lost answer and never has to move the clock itself, whatever loop it runs
// (the main loop, a form's own event loop, a modal box).
//
// The server's answer timers run on a TServerAnswerTime clock. Every request
// whose answer the drive withholds (the fault outcome of its transcript
// entry: dropped, sent with a wrong check sum or under another command byte)
// is counted; for each one the thread ends the next wait for an answer that
// an actor begins (or has begun), once. After the drive hung up the line, or
// after Silence (a drive stopped, a line gone), it ends every wait as soon
// as it begins. An answer that does come is never timed out: the clock
// moves only for an answer that was withheld, and for an actor's pause after
// a window on a link that copies or before its next probe of a drive shown
// lost (which waits for no answer).
//
// The thread sleeps until something changes: the transcript's listener tells
// it of a withheld answer, the server (TOvraServer::WatchAnswerWaits) of a
// wait that began.
//
// A status read beside a request (the status poll beside a request sent
// again after a silence) waits at the same time as that request, and its
// wait ends at the same moment of this clock: ending the request's wait for
// its withheld answer would end the status read's too, whose answer may
// still be on its way on a starved machine (and its count would then end a
// later wait whose answer comes). So while fewer answers are owed than waits
// are armed beside such a read, the thread waits for the read's answer; when
// that read's answer is withheld too, both waits end and both count. Only a
// hang makes a hold last HangLimit: then its wait ends with the request's,
// so that the test fails on what it checks rather than hanging.
//
// The server sends one request at a time on a port; with drives on several
// ports, ending the wait for a withheld answer may end a wait armed on
// another port at the same time (the server then sends that request again).
//
// A test that means to provoke a time-out of an answer that does come (a
// drive's answer delayed on its own clock) advances the clock itself, after
// AnswerWaitArmed shows the wait.
//
// Header only: it needs the comm library and the simulator.
#include "comm/OvraServ.h"
#include "tests/support/Patience.h"
#include "tests/support/ServerAnswerTime.h"
#include "tools/drivesim/SimRunner.h"
#include "tools/drivesim/SimTranscript.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vo::test {

class TLostAnswerExpiry {
public:
    // The server must outlive this object; its answer timers run on Time.
    TLostAnswerExpiry(TServerAnswerTime& Time, TOvraServer& Server)
        : FTime(Time), FServer(Server), FState(std::make_shared<TState>()) {
        // The watcher holds on to the state only: a call under way when
        // this object goes finds it still there.
        FServer.WatchAnswerWaits([state = FState](TAnswerWaitKind) { state->Tell([] {}); });
        FThread = std::thread([this] { Loop(); });
    }
    ~TLostAnswerExpiry() {
        FServer.WatchAnswerWaits(nullptr);
        FState->Tell([&] { FState->Stop = true; });
        FThread.join();
    }
    TLostAnswerExpiry(const TLostAnswerExpiry&) = delete;
    TLostAnswerExpiry& operator=(const TLostAnswerExpiry&) = delete;

    // Counts what Runner withholds from now on (any number of drives). The
    // runner may go at any time: only its transcript's listener holds on to
    // the count, never the runner itself. Call it before the runner gets
    // requests.
    void Watch(SimRunner& Runner) {
        Runner.Transcript().SetListener([state = FState](const SimTranscriptEntry& E) {
            bool lost = false, hungUp = false;
            if (Withholds(E, lost, hungUp))
                state->Tell([&] {
                    state->Lost += lost;
                    state->HungUp = state->HungUp || hungUp;
                });
        });
    }
    // No answer comes any more (the drive was stopped, the line is gone):
    // every wait ends as soon as it begins, until Reset.
    void Silence() {
        FState->Tell([&] { FState->Silent = true; });
    }
    // Whether an actor's pause after a window on a link that copies ends at
    // once (the drive's time is real: on this clock its copies come in no
    // time), or is left to the test that moves the drive's time and this
    // clock together.
    void EndPauses(bool AtOnce) {
        FState->Tell([&] { FState->EndPauses = AtOnce; });
    }
    // A new drive: forgets the count, the hang-up and Silence.
    void Reset() {
        FState->Tell([&] {
            FState->Lost = FState->Ended = 0;
            FState->HungUp = FState->Silent = false;
        });
    }

private:
    // Whether a transcript entry is a request whose answer the master never
    // gets (Lost) or one that made the drive hang up (HungUp).
    static bool Withholds(const SimTranscriptEntry& E, bool& Lost, bool& HungUp) {
        Lost = HungUp = false;
        if (E.direction != SimDirection::In)
            return false;
        HungUp = SimHasEffect(E.faults, SimFaultEffect::HungUp);
        // A block or word answer cut, lengthened or split does not fit its
        // request: the server drops it and waits on, as for an answer
        // withheld. (A parameter answer of any size is taken; the parameter
        // judges its size.)
        const uint8_t command = E.frame.empty() ? 0 : static_cast<uint8_t>(E.frame[0]);
        const bool block = command == 0x30 || command == 0x36 || command == 0x10;
        Lost = !HungUp &&
            (SimHasEffect(E.faults, SimAnswerWithheld) || (block && SimHasEffect(E.faults, SimFaultEffect::Reshaped)));
        return Lost || HungUp;
    }

    struct TState {
        std::mutex Lock;
        std::condition_variable Changed;
        uint64_t Changes = 0; // counts every change and every wait begun
        size_t Lost = 0; // requests whose answer was withheld
        size_t Ended = 0; // waits ended for them
        bool HungUp = false;
        bool Silent = false;
        bool EndPauses = true;
        bool Stop = false;

        // Change under the lock, then wake the thread.
        template <class F>
        void Tell(F&& Change) {
            {
                std::lock_guard lock(Lock);
                Change();
                ++Changes;
            }
            Changed.notify_all();
        }
    };

    void Loop() {
        std::unique_lock lock(FState->Lock);
        uint64_t seen = 0;
        bool moved = false;
        bool looking = false; // waiting for the answer of a status read beside
        std::chrono::steady_clock::time_point holdSince{};
        for (;;) {
            // Asleep until something changed; after moving the clock, look
            // again at once (a wait that began meanwhile was told, but may
            // have been seen by the look before).
            if (!moved && !looking)
                FState->Changed.wait(lock, [&] { return FState->Stop || FState->Changes != seen; });
            if (FState->Stop)
                return;
            seen = FState->Changes;
            const bool every = FState->HungUp || FState->Silent;
            const bool owed = FState->Lost > FState->Ended;
            const bool pauses = FState->EndPauses;
            const size_t credits = owed ? FState->Lost - FState->Ended : 0;
            lock.unlock();
            int64_t answer = 0;
            size_t armed = 0, beside = 0;
            if (owed || every)
                for (const TArmedWait& w : ArmedWaits()) {
                    answer = std::max(answer, w.Remaining);
                    ++armed;
                    beside += w.Beside;
                }
            // A status read beside the request whose answer was withheld, its
            // own answer not withheld: wait for it first.
            bool holdBeside = owed && !every && beside > 0 && armed > credits;
            if (holdBeside && !looking)
                holdSince = std::chrono::steady_clock::now();
            if (holdBeside && std::chrono::steady_clock::now() - holdSince > HangLimit)
                holdBeside = false;
            if (holdBeside)
                answer = 0;
            // A pause for the copies of a link that copies waits for time
            // only: it passes at once (no copy is late on this clock).
            int64_t pause = 0;
            if (answer == 0 && pauses)
                for (int64_t w : ArmedSettleWaits(FServer))
                    pause = std::max(pause, w);
            if (answer > 0 || pause > 0)
                FTime.Clock.Advance(std::max(answer, pause));
            lock.lock();
            moved = answer > 0 || pause > 0;
            if (answer > 0 && owed && !every)
                FState->Ended += beside > 0 ? armed : 1;
            // A beside read's answer changes nothing told here: look again
            // shortly.
            looking = holdBeside;
            if (looking)
                FState->Changed.wait_for(lock, std::chrono::milliseconds(1));
        }
    }

    // The armed waits for answers (ArmedAnswerWaits), and whether each is a
    // status read's beside a request.
    struct TArmedWait {
        int64_t Remaining = 0;
        bool Beside = false;
    };
    std::vector<TArmedWait> ArmedWaits() const {
        std::vector<TArmedWait> out;
        for (int i = 0; i < TOvraServer::ActorCount; ++i) {
            TServerActor& a = FServer.Actor(i);
            const TMxTimer& t = a.Task().Timer();
            const uint8_t state = a.State();
            const bool waits = state == TServerActor::asReceive || state == TServerActor::asBeside ||
                state == TServerActor::asSettle;
            if (a.InputQueue().MessageCount() == 0 && t.Pending() && waits && a.InputQueue().MessageCount() == 0)
                out.push_back({t.Remaining(), state == TServerActor::asBeside});
        }
        return out;
    }

    TServerAnswerTime& FTime;
    TOvraServer& FServer;
    std::shared_ptr<TState> FState;
    std::thread FThread;
};

} // namespace vo::test
