#pragma once
// The floor of a telegram round trip with the program's thread hand-overs
// and nothing else: the caller hands the request to a "scheduler" thread,
// which writes it to the line; a "reader" thread waits on the line, reads the
// answer and hands it to the scheduler thread, which hands it back to the
// caller. Three hand-overs per round trip, each a mutex, a condition variable
// and a wake-up, as between the GUI thread, "OvraScheduler" and "OvraServer".
// No framing, no records, no trace: what the benchmarks measure above this
// is the program's own work.
//
// Header only; the other end of the line is the benchmark's (an echo).
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace vo::test {

class THandOverLine {
public:
    // Fd: the line's end, opened non-blocking; the caller keeps it.
    explicit THandOverLine(int Fd)
        : FFd(Fd), FReader([this](std::stop_token St) { Read(St); }), FScheduler([this] { Schedule(); }) {}
    ~THandOverLine() {
        FToScheduler.Put({TKind::Stop, {}});
        FScheduler.join();
        FReader.request_stop();
    }
    THandOverLine(const THandOverLine&) = delete;
    THandOverLine& operator=(const THandOverLine&) = delete;

    // One round trip: Request out, AnswerSize bytes back (none: no wait for
    // an answer). False when the line failed or stayed quiet for a second.
    bool RoundTrip(const std::string& Request, std::size_t AnswerSize) {
        {
            std::lock_guard l(FLock);
            FWanted = AnswerSize;
            FGot = 0;
        }
        FToScheduler.Put({TKind::Send, Request});
        return FToCaller.Take(std::chrono::seconds(1)).Kind == TKind::Answer;
    }

private:
    enum class TKind { Send,
                       Answer,
                       Stop,
                       Failed };
    struct TItem {
        TKind Kind;
        std::string Bytes;
    };
    // A hand-over: one waiting thread, woken once per item.
    class TQueue {
    public:
        void Put(TItem I) {
            {
                std::lock_guard l(FMutex);
                FItems.push_back(std::move(I));
            }
            FCv.notify_one();
        }
        TItem Take(std::chrono::milliseconds Wait = std::chrono::hours(1)) {
            std::unique_lock l(FMutex);
            if (!FCv.wait_for(l, Wait, [&] { return !FItems.empty(); }))
                return {TKind::Failed, {}};
            TItem i = std::move(FItems.front());
            FItems.pop_front();
            return i;
        }

    private:
        std::mutex FMutex;
        std::condition_variable FCv;
        std::deque<TItem> FItems;
    };

    void Schedule() {
        for (;;) {
            TItem i = FToScheduler.Take();
            switch (i.Kind) {
            case TKind::Stop:
                return;
            case TKind::Send:
                if (::write(FFd, i.Bytes.data(), i.Bytes.size()) != static_cast<ssize_t>(i.Bytes.size()))
                    FToCaller.Put({TKind::Failed, {}});
                else if (i.Bytes.empty() || Wanted() == 0)
                    FToCaller.Put({TKind::Answer, {}});
                break;
            default:
                FToCaller.Put(std::move(i));
                break;
            }
        }
    }
    void Read(std::stop_token St) {
        char buf[4096];
        while (!St.stop_requested()) {
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t r = ::read(FFd, buf, sizeof buf);
            if (r <= 0)
                continue;
            bool complete = false;
            {
                std::lock_guard l(FLock);
                FGot += static_cast<std::size_t>(r);
                complete = FWanted > 0 && FGot >= FWanted;
                if (complete)
                    FWanted = 0;
            }
            if (complete)
                FToScheduler.Put({TKind::Answer, {}});
        }
    }
    std::size_t Wanted() {
        std::lock_guard l(FLock);
        return FWanted;
    }

    int FFd;
    std::mutex FLock;
    std::size_t FWanted = 0;
    std::size_t FGot = 0;
    TQueue FToScheduler;
    TQueue FToCaller;
    std::jthread FReader;
    std::thread FScheduler;
};

} // namespace vo::test
