#pragma once
// The communication server's answer timers on a clock the test moves, and
// what the test sees of the actors' waits for answers.
//
// Header only: it needs the comm library.
#include "comm/OvraServ.h"
#include "kernel/MxTLib20.h"
#include "platform/Time.h"

#include <cstdint>
#include <vector>

namespace vo::test {

// The answer timers of a communication server on a clock only the test
// moves: a server made with `TOvraServer(&Time.Timers)` never ends a wait for
// an answer by itself; the test ends one by advancing Clock past it (after
// AnswerWaitArmed shows the wait has begun).
struct TServerAnswerTime {
    TMxManualClock Clock;
    TMxTimerQueue Timers{"AnswerTimers", &Clock};
};

// The time left of every armed wait for an answer (or a barrier's) of the
// server's actors. An actor with a frame still to look at is not waiting.
// OutsideSteps: nor is one in a step (looked at before and after its wait,
// which a step may change meanwhile); for a caller that moves the clock only
// while every actor truly waits, not for a wait watcher, which is told from
// within the step that armed the wait.
inline std::vector<int64_t> ArmedAnswerWaits(TOvraServer& Server, bool OutsideSteps = false) {
    std::vector<int64_t> out;
    for (int i = 0; i < TOvraServer::ActorCount; ++i) {
        TServerActor& a = Server.Actor(i);
        const TMxTimer& t = a.Task().Timer();
        const auto idle = [&] {
            return a.InputQueue().MessageCount() == 0 && (!OutsideSteps || !a.Task().IsActive());
        };
        if (idle() && t.Pending() && (a.State() == TServerActor::asReceive || a.State() == TServerActor::asBeside || a.State() == TServerActor::asSettle) && idle())
            out.push_back(t.Remaining());
    }
    return out;
}
// The time left of every armed pause of an actor: after a window on a link
// that copies (asSettle), or before the next probe of a drive shown lost
// (asProbe); a wait for no answer, only for time to pass.
inline std::vector<int64_t> ArmedSettleWaits(TOvraServer& Server) {
    std::vector<int64_t> out;
    for (int i = 0; i < TOvraServer::ActorCount; ++i) {
        TServerActor& a = Server.Actor(i);
        const TMxTimer& t = a.Task().Timer();
        if ((a.State() == TServerActor::asSettle || a.State() == TServerActor::asProbe) && t.Pending())
            out.push_back(t.Remaining());
    }
    return out;
}
// True when an actor waits for an answer with exactly Ms left.
inline bool AnswerWaitArmed(TOvraServer& Server, int64_t Ms) {
    for (int64_t w : ArmedAnswerWaits(Server))
        if (w == Ms)
            return true;
    return false;
}

} // namespace vo::test
