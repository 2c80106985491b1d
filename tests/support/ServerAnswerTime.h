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
// A block transfer settles after its last answer for twice its slowest
// answer only (no least settle time, none for doubled answers), so that a
// test whose answers take no time on this clock need not move it for that.
struct TServerAnswerTime {
    TMxManualClock Clock;
    TMxTimerQueue Timers{"AnswerTimers", &Clock};
    TScopedTimeOverride SettleFloor{ServerActorSettleFloor, 0};
    TScopedTimeOverride DoubledSettle{ServerActorDoubledSettle, 0};
};

// The time left of every armed wait for a late answer (the actors that wait
// out the answers still owed after a record sent more often than answered).
inline std::vector<int64_t> ArmedLateAnswerWaits(TOvraServer& Server) {
    std::vector<int64_t> out;
    for (int i = 0; i < TOvraServer::ActorCount; ++i) {
        TServerActor& a = Server.Actor(i);
        TMxTimer& t = a.Task().Timer();
        if (a.State() == TServerActor::asLateAnswers && t.Pending())
            out.push_back(t.Remaining());
    }
    return out;
}

// The time left of every armed wait for an answer of the server's actors
// (not those for late answers).
inline std::vector<int64_t> ArmedAnswerWaits(TOvraServer& Server) {
    std::vector<int64_t> out;
    for (int i = 0; i < TOvraServer::ActorCount; ++i) {
        TMxTimer& t = Server.Actor(i).Task().Timer();
        if (t.Pending() && Server.Actor(i).State() != TServerActor::asLateAnswers)
            out.push_back(t.Remaining());
    }
    return out;
}
// True when an actor waits for an answer (or a late one) with exactly Ms left.
inline bool AnswerWaitArmed(TOvraServer& Server, int64_t Ms) {
    for (int64_t w : ArmedAnswerWaits(Server))
        if (w == Ms)
            return true;
    for (int64_t w : ArmedLateAnswerWaits(Server))
        if (w == Ms)
            return true;
    return false;
}

} // namespace vo::test
