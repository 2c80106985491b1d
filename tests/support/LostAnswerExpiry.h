#pragma once
// Ends the server's waits for answers a simulated drive withholds, from a
// task on the server's own scheduler (whose thread runs the actors), so that
// a test on manual answer time never waits out a lost answer and never has
// to move the clock itself, whatever loop it runs (the main loop, a form's
// own event loop, a modal box).
//
// The server's answer timers run on a TServerAnswerTime clock. Every request
// whose answer the drive withholds (the fault outcome of its transcript
// entry: dropped, sent with a wrong check sum or under another command byte)
// is kept, with its bytes; the task ends a wait once the request that wait
// is for (TServerActor::AwaitedRequest) is one of those kept, once for each.
// The drive may take a request before the actor that sent it has armed its
// wait: meanwhile another actor's wait (a status read beside the request,
// whose answer is on its way) is not the one to end, and none is ended until
// the request's own wait is armed. After the drive hung up the line, or after
// Silence (a drive stopped, a line gone), it ends every wait as soon as it
// begins. An answer that does come is never timed out: the clock moves only
// for an answer that was withheld, and for an actor's pause after a window on
// a link that copies or before its next probe of a drive shown lost (which
// waits for no answer).
//
// The task looks between the actors' steps: no actor arms a wait between
// its look and its move of the clock. (A wait armed meanwhile, at the time
// before the move, would end with the one the look chose, its answer perhaps
// on its way.) It sleeps until something changes: the transcript's listener
// tells it of a withheld answer, the server (TOvraServer::WatchAnswerWaits)
// of a wait that began.
//
// A status read beside a request (the status poll beside a request sent
// again after a silence) waits at the same time as that request, and its
// wait ends at the same moment of this clock: ending the request's wait for
// its withheld answer would end the status read's too, whose answer may
// still be on its way on a starved machine. So while the clock would end
// such a read's wait and its own answer was not withheld, the task waits
// for the read's answer first; when that read's answer is withheld too, both
// waits end. Only a hang makes a hold last HangLimit: then its wait ends
// with the request's, so that the test fails on what it checks rather than
// hanging.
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
#include "comm/ServActr.h"
#include "kernel/MxTLib20.h"
#include "tests/support/Patience.h"
#include "tests/support/ServerAnswerTime.h"
#include "tools/drivesim/SimRunner.h"
#include "tools/drivesim/SimTranscript.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vo::test {

class TLostAnswerExpiry {
public:
    // The server must outlive this object; its answer timers run on Time.
    TLostAnswerExpiry(TServerAnswerTime& Time, TOvraServer& Server)
        : FTime(Time), FServer(Server), FState(std::make_shared<TState>()) {
        FTask = std::make_unique<TMxTask>(Server.Scheduler(), "LostAnswerExpiry");
        FTask->SetOnExecute([this](TMxTask&) { Step(); });
        FTask->Start();
        // The watcher holds on to the state only: a call under way when
        // this object goes finds it still there.
        FServer.WatchAnswerWaits([state = FState](TAnswerWaitKind) { state->WaitBegun(); });
    }
    ~TLostAnswerExpiry() {
        FServer.WatchAnswerWaits(nullptr);
        // No further step; one under way on the server's thread is waited for.
        FTask->Kill();
        if (!FTask->Scheduler().IsSchedulerThread())
            while (FTask->IsActive())
                std::this_thread::yield();
        FTask.reset();
    }
    TLostAnswerExpiry(const TLostAnswerExpiry&) = delete;
    TLostAnswerExpiry& operator=(const TLostAnswerExpiry&) = delete;

    // Keeps what Runner withholds from now on (any number of drives). The
    // runner may go at any time: only its transcript's listener holds on to
    // the state, never the runner itself. Call it before the runner gets
    // requests.
    void Watch(SimRunner& Runner) {
        Runner.Transcript().SetListener([state = FState](const SimTranscriptEntry& E) {
            bool lost = false, hungUp = false;
            if (Withholds(E, lost, hungUp))
                state->Tell([&] {
                    if (lost)
                        state->Withheld.push_back(E.frame);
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
    // A new drive: forgets what was withheld, the hang-up and Silence.
    void Reset() {
        FState->Tell([&] {
            FState->Withheld.clear();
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
        // The requests whose answer was withheld and whose wait was not
        // ended yet, in the order the drive took them.
        std::vector<SimBytes> Withheld;
        bool HungUp = false;
        bool Silent = false;
        bool EndPauses = true;
        // Set by every change and every wait begun; the step looks again.
        TMxSignal Changed;

        // Change under the lock, then wake the step.
        template <class F>
        void Tell(F&& Change) {
            {
                std::lock_guard lock(Lock);
                Change();
            }
            Changed.SetReady(true);
        }
        // A wait began: the step looks only where it may have something to
        // end (a withheld answer owed, every wait, a pause).
        void WaitBegun() {
            {
                std::lock_guard lock(Lock);
                if (Withheld.empty() && !HungUp && !Silent && !EndPauses)
                    return;
            }
            Changed.SetReady(true);
        }
    };

    // One look, on the server's own scheduler: no actor is within a step
    // meanwhile, so none arms a wait between the look and the move of the
    // clock (a wait armed then would end with the one the look chose, its
    // answer perhaps on its way).
    void Step() {
        FState->Changed.SetReady(false);
        bool every = false, pauses = true;
        std::vector<SimBytes> withheld;
        {
            std::lock_guard lock(FState->Lock);
            every = FState->HungUp || FState->Silent;
            pauses = FState->EndPauses;
            withheld = FState->Withheld;
        }
        std::vector<TArmedWait> waits;
        if (every || !withheld.empty())
            waits = ArmedWaits();
        // The waits to end: every one, or those for a withheld request (one
        // wait for each time it was withheld).
        int64_t answer = 0;
        std::vector<std::pair<SimBytes, int64_t>> ends; // with the time left of its wait
        std::vector<bool> due(waits.size(), false);
        std::vector<SimBytes> left = withheld;
        for (size_t i = 0; i < waits.size(); ++i) {
            if (every) {
                due[i] = true;
            } else if (const auto at = std::find(left.begin(), left.end(), waits[i].Request);
                       !waits[i].Request.empty() && at != left.end()) {
                due[i] = true;
                ends.emplace_back(*at, waits[i].Remaining);
                left.erase(at);
            }
            if (due[i])
                answer = std::max(answer, waits[i].Remaining);
        }
        // A status read beside the request whose answer was withheld, its
        // own answer not withheld, that the clock would end too: wait for
        // its answer first.
        bool holdBeside = false;
        if (!every && answer > 0)
            for (size_t i = 0; i < waits.size(); ++i)
                holdBeside = holdBeside || (waits[i].Beside && !due[i] && waits[i].Remaining <= answer);
        if (holdBeside && !FHolding)
            FHoldSince = std::chrono::steady_clock::now();
        if (holdBeside && std::chrono::steady_clock::now() - FHoldSince > HangLimit)
            holdBeside = false;
        FHolding = holdBeside;
        if (holdBeside)
            answer = 0;
        // A pause for the copies of a link that copies waits for time only:
        // it passes at once (no copy is late on this clock).
        int64_t pause = 0;
        if (answer == 0 && pauses)
            for (int64_t w : ArmedSettleWaits(FServer))
                pause = std::max(pause, w);
        if (answer > 0 || pause > 0)
            FTime.Clock.Advance(std::max(answer, pause));
        {
            // What ends now, or has ended already (the clock passed its
            // deadline otherwise), is owed no more.
            std::lock_guard lock(FState->Lock);
            for (const auto& [request, remaining] : ends)
                if (answer > 0 || remaining <= 0)
                    if (const auto at = std::find(FState->Withheld.begin(), FState->Withheld.end(), request);
                        at != FState->Withheld.end())
                        FState->Withheld.erase(at);
        }
        // Asleep until something changes; a beside read's answer changes
        // nothing told here: look again shortly.
        FTask->WaitFor(FState->Changed, holdBeside ? 1 : MxInfinite);
    }

    // The armed waits for answers (ArmedAnswerWaits), whether each is a
    // status read's beside a request, and the request each waits for.
    struct TArmedWait {
        int64_t Remaining = 0;
        bool Beside = false;
        SimBytes Request;
    };
    std::vector<TArmedWait> ArmedWaits() const {
        std::vector<TArmedWait> out;
        for (int i = 0; i < TOvraServer::ActorCount; ++i) {
            TServerActor& a = FServer.Actor(i);
            const TMxTimer& t = a.Task().Timer();
            const uint8_t state = a.State();
            const bool waits = state == TServerActor::asReceive || state == TServerActor::asBeside ||
                state == TServerActor::asSettle;
            if (a.InputQueue().MessageCount() == 0 && t.Pending() && waits)
                out.push_back({t.Remaining(), state == TServerActor::asBeside, a.AwaitedRequest()});
        }
        return out;
    }

    TServerAnswerTime& FTime;
    TOvraServer& FServer;
    std::shared_ptr<TState> FState;
    bool FHolding = false; // (the step's own)
    std::chrono::steady_clock::time_point FHoldSince{};
    std::unique_ptr<TMxTask> FTask;
};

} // namespace vo::test
