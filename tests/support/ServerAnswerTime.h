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
// server's actors.
inline std::vector<int64_t> ArmedAnswerWaits(TOvraServer& Server) {
    std::vector<int64_t> out;
    for (int i = 0; i < TOvraServer::ActorCount; ++i) {
        TMxTimer& t = Server.Actor(i).Task().Timer();
        const uint8_t state = Server.Actor(i).State();
        if (t.Pending() && (state == TServerActor::asReceive || state == TServerActor::asBeside))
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
