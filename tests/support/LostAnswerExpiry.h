#pragma once
// Ends the server's waits for answers a simulated drive withholds, on a
// thread of its own, so that a test on manual answer time never waits out a
// lost answer and never has to move the clock itself, whatever loop it runs
// (the main loop, a form's own event loop, a modal box).
//
// The server's answer timers run on a TServerAnswerTime clock. Every request
// the drive receives and does not answer (its fault plan drops the answer,
// spoils its check sum or gives it another command byte) is counted from the
// drive's transcript; for each one the thread waits until an actor waits for
// an answer and moves the clock past that wait, once. After the drive hung
// up the line, or after Silence (a drive stopped, a line gone), it ends
// every wait as soon as it is armed. An answer that does come is never
// timed out: the clock moves only for an answer that was withheld.
//
// The server sends one request at a time on a port; with drives on several
// ports, ending the wait for a withheld answer may end a wait armed on
// another port at the same time (the server then sends that request again).
//
// A test that means to provoke a time-out of an answer that does come (a
// drive's answer delayed on its own clock) advances the clock itself, after
// AnswerWaitArmed shows the wait.
//
// After a record that was sent more often than answered the server waits
// out the answers still owed (ServerActorLateAnswerWait). Here no answer is
// ever late but by a test's own doing: such a wait is ended as soon as it
// is armed, unless LeaveLateAnswerWaits (a test of late answers moves the
// clock itself).
//
// Header only: it needs the comm library and the simulator.
#include "comm/OvraServ.h"
#include "tests/support/ServerAnswerTime.h"
#include "tools/drivesim/SimRunner.h"
#include "tools/drivesim/SimTranscript.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace vo::test {

class TLostAnswerExpiry {
public:
    // The server must outlive this object; its answer timers run on Time.
    TLostAnswerExpiry(TServerAnswerTime& Time, TOvraServer& Server)
        : FTime(Time), FServer(Server), FState(std::make_shared<TState>()) {
        FThread = std::thread([this] { Loop(); });
    }
    ~TLostAnswerExpiry() {
        {
            std::lock_guard lock(FState->Lock);
            FState->Stop = true;
        }
        FState->Changed.notify_all();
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
            if (!Withholds(E, lost, hungUp))
                return;
            {
                std::lock_guard lock(state->Lock);
                state->Lost += lost;
                state->HungUp = state->HungUp || hungUp;
            }
            state->Changed.notify_all();
        });
    }
    // No answer comes any more (the drive was stopped, the line is gone):
    // every wait ends as soon as it is armed, until Reset.
    void Silence() {
        {
            std::lock_guard lock(FState->Lock);
            FState->Silent = true;
        }
        FState->Changed.notify_all();
    }
    // Waits for late answers are left to the test (true) or ended at once.
    void LeaveLateAnswerWaits(bool Leave) {
        {
            std::lock_guard lock(FState->Lock);
            FState->LeaveLate = Leave;
        }
        FState->Changed.notify_all();
    }
    // A new drive: forgets the count, the hang-up and Silence.
    void Reset() {
        std::lock_guard lock(FState->Lock);
        FState->Lost = FState->Ended = 0;
        FState->HungUp = FState->Silent = false;
    }

    // Whether a transcript entry is a request whose answer the master never
    // gets (Lost) or one that made the drive hang up (HungUp).
    static bool Withholds(const SimTranscriptEntry& E, bool& Lost, bool& HungUp) {
        Lost = HungUp = false;
        if (E.direction != SimDirection::In || E.note.find("fault ") == std::string::npos)
            return false;
        Lost = E.note.find(" drop") != std::string::npos || E.note.find(" badsum") != std::string::npos ||
            E.note.find(" echo=") != std::string::npos;
        // An answer cut to its echo, or a block answer cut, lengthened or
        // split, does not fit its request: the server drops it and waits on.
        const std::string note = E.note + " ";
        const bool block = !E.frame.empty() && (E.frame[0] == 0x30 || E.frame[0] == 0x36);
        Lost = Lost || note.find(" truncate=1 ") != std::string::npos ||
            (block && (note.find(" truncate=") != std::string::npos || note.find(" append=") != std::string::npos || note.find(" split=") != std::string::npos));
        HungUp = E.note.find(" hangup") != std::string::npos;
        return Lost || HungUp;
    }

private:
    struct TState {
        mutable std::mutex Lock;
        std::condition_variable Changed;
        size_t Lost = 0; // requests whose answer was withheld
        size_t Ended = 0; // waits ended for them
        bool HungUp = false;
        bool Silent = false;
        bool LeaveLate = false;
        bool Stop = false;
    };

    void Loop() {
        std::unique_lock lock(FState->Lock);
        for (;;) {
            // Asleep while nothing is withheld; the transcript's listener
            // wakes the thread. Waits for late answers are looked for now
            // and then (nothing tells when one begins).
            FState->Changed.wait_for(lock, std::chrono::milliseconds(2), [&] {
                return FState->Stop || FState->Lost > FState->Ended || FState->HungUp || FState->Silent;
            });
            if (FState->Stop)
                return;
            if (!(FState->Lost > FState->Ended || FState->HungUp || FState->Silent)) {
                if (FState->LeaveLate)
                    continue;
                lock.unlock();
                int64_t late = 0;
                for (int64_t w : ArmedLateAnswerWaits(FServer))
                    late = std::max(late, w);
                if (late > 0)
                    FTime.Clock.Advance(late);
                lock.lock();
                continue;
            }
            const bool every = FState->HungUp || FState->Silent;
            lock.unlock();
            int64_t longest = 0;
            for (int64_t w : ArmedAnswerWaits(FServer))
                longest = std::max(longest, w);
            if (every)
                for (int64_t w : ArmedLateAnswerWaits(FServer))
                    longest = std::max(longest, w);
            if (longest > 0)
                FTime.Clock.Advance(longest);
            lock.lock();
            if (longest > 0 && !every)
                ++FState->Ended;
            if (longest == 0 || every) {
                // The wait is not armed yet (or, after a hang-up, none is):
                // look again soon. This only decides when the clock moves,
                // never whether it does.
                FState->Changed.wait_for(lock, std::chrono::milliseconds(1), [&] { return FState->Stop; });
            }
        }
    }

    TServerAnswerTime& FTime;
    TOvraServer& FServer;
    std::shared_ptr<TState> FState;
    std::thread FThread;
};

} // namespace vo::test
