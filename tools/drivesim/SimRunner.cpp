#include "tools/drivesim/SimRunner.h"

#include "platform/Exception.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace vo {

SimRunner::SimRunner(SimDrive drive, std::shared_ptr<SimClock> clock)
    : clock_(clock ? std::move(clock) : std::make_shared<SimSteadyClock>()), protocol_(std::move(drive)) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0)
        throw Exception(std::string("SimRunner.Create: no event descriptor: ") + std::strerror(errno));
    wakerId_ = clock_->AddWaker([this] { Wake(); });
}

SimRunner::SimRunner(SimDriveDescription description, std::shared_ptr<SimClock> clock)
    : SimRunner(std::move(description.drive), std::move(clock)) {
    protocol_.SetDefaultDelay(description.defaultDelay);
    for (const auto& [cmd, ms] : description.delays) protocol_.SetDelay(cmd, ms);
    for (auto& rule : description.faults) faults_.Add(std::move(rule));
    if (description.osci) SimInstallOscilloscope(protocol_, description.osci);
    if (description.logs) SimInstallLogs(protocol_, description.logs);
}

SimRunner::~SimRunner() {
    Stop();
    clock_->RemoveWaker(wakerId_);
    ::close(wakeFd_);
}

void SimRunner::Start() {
    std::lock_guard lock(mutex_);
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { Loop(); });
}

void SimRunner::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stop_ = true;
    }
    Wake();
    thread_.join();
    std::lock_guard lock(mutex_);
    outbound_.clear();
    parked_.clear();
}

bool SimRunner::Running() const {
    std::lock_guard lock(mutex_);
    return thread_.joinable() && !stop_;
}

namespace {
// The runner whose loop runs on this thread (nullptr on every other thread).
thread_local const SimRunner* tLoopRunner = nullptr;
} // namespace

void SimRunner::Wake() {
    uint64_t one = 1;
    ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n; // a full counter still wakes the loop
}

void SimRunner::Attach(SimMedium& medium) {
    {
        std::lock_guard lock(mutex_);
        if (std::find(media_.begin(), media_.end(), &medium) == media_.end()) media_.push_back(&medium);
    }
    Wake(); // the loop polls the new descriptor
}

void SimRunner::Detach(SimMedium& medium) {
    std::lock_guard io(ioMutex_);
    std::lock_guard lock(mutex_);
    media_.erase(std::remove(media_.begin(), media_.end(), &medium), media_.end());
    inbound_.erase(std::remove_if(inbound_.begin(), inbound_.end(),
                                  [&](const Inbound& i) { return i.medium == &medium; }),
                   inbound_.end());
    outbound_.erase(std::remove_if(outbound_.begin(), outbound_.end(),
                                   [&](const Outbound& o) { return o.medium == &medium; }),
                    outbound_.end());
    for (auto it = busyUntil_.begin(); it != busyUntil_.end();)
        it = it->first.first == &medium ? busyUntil_.erase(it) : std::next(it);
    for (auto it = longWork_.begin(); it != longWork_.end();)
        it = it->first.first == &medium ? longWork_.erase(it) : std::next(it);
    parked_.erase(std::remove_if(parked_.begin(), parked_.end(), [&](const Parked& p) { return p.medium == &medium; }),
                  parked_.end());
}

bool SimRunner::Idle(int64_t atMs) const {
    std::lock_guard lock(mutex_);
    if (!inbound_.empty() || writing_ > 0) return false;
    return std::none_of(outbound_.begin(), outbound_.end(), [&](const Outbound& o) { return o.dueMs <= atMs; });
}

int64_t SimRunner::NextDueMs() const {
    std::lock_guard lock(mutex_);
    int64_t next = INT64_MAX;
    for (const Outbound& o : outbound_) next = std::min(next, o.dueMs);
    return next;
}

void SimRunner::FrameIn(SimMedium& medium, std::string master, SimBytes frame, SimBytes wire, std::string note) {
    {
        std::lock_guard lock(mutex_);
        if (std::find(media_.begin(), media_.end(), &medium) == media_.end()) return; // not (or no more) attached
        inbound_.push_back(
            Inbound{&medium, std::move(master), std::move(frame), std::move(wire), std::move(note), clock_->NowMs()});
    }
    // A medium read on the loop's own thread: the loop takes the frame as
    // soon as the medium returns, without a wake-up through the descriptor.
    if (tLoopRunner != this) Wake();
}

void SimRunner::Reject(SimMedium& medium, std::string master, SimBytes wire, std::string note) {
    transcript_.Add(SimTranscriptEntry{clock_->NowMs(), medium.Name(), SimDirection::In, std::move(master), {}, std::move(wire), std::move(note)});
}

void SimRunner::SendUnsolicited(SimMedium& medium, std::string master, SimBytes frame, int64_t delayMs) {
    {
        std::lock_guard lock(mutex_);
        SimEmission e{0, std::move(frame), SimEmissionKind::Unsolicited, {}, "unsolicited"};
        Schedule(medium, master, clock_->NowMs() + delayMs, e);
    }
    Wake();
}

// ---------------------------------------------------------------- the drive at work

namespace {

// What the shaped emissions do to the answer of request `cmd` that the drive
// takes delayMs for (answer: what the drive made of it); wire faults count on
// a byte stream only.
SimFaultEffect EffectsOn(const std::vector<SimEmission>& emissions, uint8_t cmd, const std::optional<SimBytes>& answer,
                         int64_t delayMs, bool stream) {
    SimFaultEffect effects = SimFaultEffect::None;
    size_t answers = 0, corrupted = 0, misechoed = 0, echoOnly = 0;
    for (const SimEmission& e : emissions) {
        if (e.kind != SimEmissionKind::Answer) continue;
        ++answers;
        corrupted += stream && e.wire.corruptChecksum;
        misechoed += !e.frame.empty() && uint8_t(e.frame[0]) != cmd;
        echoOnly += e.frame.size() < 2;
        if (e.offsetMs > delayMs || e.afterAnswers > 0) effects |= SimFaultEffect::Delayed;
        if (answer && e.frame.size() != answer->size()) effects |= SimFaultEffect::Reshaped;
    }
    if (answers == 0) effects |= SimFaultEffect::Dropped;
    if (answers > 0 && corrupted == answers) effects |= SimFaultEffect::Corrupted;
    if (answers > 0 && misechoed == answers) effects |= SimFaultEffect::Misechoed;
    if (answers > 0 && echoOnly == answers) effects |= SimFaultEffect::EchoOnly;
    return effects;
}

} // namespace

void SimRunner::Process(const Inbound& in) {
    const std::string mediumName = in.medium->Name();
    if (in.frame.empty()) {
        // Nothing to answer: an empty frame has no command byte.
        transcript_.Add(SimTranscriptEntry{in.timeMs, mediumName, SimDirection::In, in.master, in.frame, in.wire,
                                           in.note.empty() ? "empty frame" : in.note});
        return;
    }
    const uint8_t cmd = uint8_t(in.frame[0]);
    SimFaultPlan::Match match = faults_.Arrive(cmd, mediumName, in.frame);

    std::string note = in.note;
    for (const auto& f : match.outcome.fired) {
        if (!note.empty()) note += "; ";
        note += "fault " + f;
    }
    if (!match.outcome.execute) note += note.empty() ? "not executed" : "; not executed";
    if (std::any_of(match.rules.begin(), match.rules.end(), [](const SimFaultRule& r) { return r.action == SimFault::HangUp; })) {
        // The line is gone before anyone reads of the hang-up: a master
        // that sends again after seeing it meets the gone line.
        in.medium->HangUp();
        transcript_.Add(SimTranscriptEntry{in.timeMs, mediumName, SimDirection::In, in.master, in.frame, in.wire, note,
                                           SimFaultEffect::HungUp});
        return;
    }

    std::optional<SimBytes> answer;
    int64_t delay = protocol_.DelayOf(cmd); // a refusal takes the drive its time as well
    if (match.outcome.execute) {
        if (auto a = protocol_.Answer(in.frame, SimContext{in.master, in.timeMs})) {
            answer = std::move(a->frame);
            delay = a->delayMs;
        }
    }
    // Another master's write right after this request (its own answer
    // unchanged): RAM and ROM of the parameter.
    for (const auto& r : match.rules)
        if (r.action == SimFault::OtherWriter)
            if (SimParameter* p = protocol_.Drive().FindParameter(r.otherUpid)) {
                SimBytes v = r.frame;
                v.resize(p->size, '\0');
                p->ram = v;
                p->rom = v;
            }
    auto emissions = SimFaultPlan::Shape(match, cmd, answer, delay);
    const SimFaultEffect effects = match.rules.empty() ? SimFaultEffect::None
                                                       : EffectsOn(emissions, cmd, answer, delay, in.medium->IsStream());
    // The request's entry comes first: a master that reads of it has not
    // had the answer yet.
    transcript_.Add(SimTranscriptEntry{in.timeMs, mediumName, SimDirection::In, in.master, in.frame, in.wire, note, effects});
    if (answer && SimHasEffect(effects, SimFaultEffect::Dropped))
        transcript_.Add(SimTranscriptEntry{in.timeMs + delay, mediumName, SimDirection::Withheld, in.master, *answer, {}, "answer dropped"});
    // A drive answers in order: a request that comes while an earlier
    // answer is still to go (a slow or delayed one, its "wait longer"
    // frames) is taken up only after it, so its answer never overtakes an
    // earlier one. What the link does to a frame (a copy, a delay on the
    // link) holds nothing back: later answers may overtake it.
    //
    // Except a status read while the drive works on a request it answered
    // "wait longer": the drive reads its status word out at once (it told
    // the master to wait, not to be silent), and the work goes on.
    const std::pair<const SimMedium*, std::string> key{in.medium, in.master};
    auto work = longWork_.find(key);
    if (work != longWork_.end() && in.timeMs >= busyUntil_[key]) {
        longWork_.erase(work); // the work is done
        work = longWork_.end();
    }
    if (cmd == 0x03 && work != longWork_.end() && in.timeMs >= work->second) {
        Emit(*in.medium, in.master, in.timeMs, in.timeMs, emissions, false);
        return;
    }
    Emit(*in.medium, in.master, in.timeMs, std::max(in.timeMs, busyUntil_[key]), emissions, true);
}

void SimRunner::Emit(SimMedium& medium, const std::string& master, int64_t arrived, int64_t start,
                     const std::vector<SimEmission>& emissions, bool holds) {
    const std::pair<const SimMedium*, std::string> key{&medium, master};
    int64_t& busy = busyUntil_[key];
    int64_t waitLonger = INT64_MAX;
    for (const auto& e : emissions) {
        if (e.afterAnswers > 0) continue; // parked below, after the answers of this request counted
        const int64_t due = start + e.offsetMs;
        // A later answer: frames the link holds back for it go out right
        // before it (inside its request's wait) or after it.
        std::vector<SimEmission> after;
        if (e.kind == SimEmissionKind::Answer) {
            for (auto it = parked_.begin(); it != parked_.end();) {
                if (it->medium != &medium || it->master != master || --it->left != 0) {
                    ++it;
                    continue;
                }
                SimEmission p = std::move(it->emission);
                it = parked_.erase(it);
                p.afterAnswers = 0;
                if (p.ahead)
                    Schedule(medium, master, std::max(arrived, due - p.linkMs), p);
                else
                    after.push_back(std::move(p));
            }
        }
        Schedule(medium, master, due, e);
        for (const SimEmission& p : after) Schedule(medium, master, due + p.linkMs, p);
        if (holds) busy = std::max(busy, due - e.linkMs);
        if (holds && e.kind == SimEmissionKind::WaitLonger) waitLonger = std::min(waitLonger, due);
    }
    for (const auto& e : emissions)
        if (e.afterAnswers > 0) parked_.push_back(Parked{&medium, master, e.afterAnswers, e});
    if (waitLonger != INT64_MAX) longWork_[key] = waitLonger;
}

void SimRunner::Schedule(SimMedium& medium, const std::string& master, int64_t dueMs, const SimEmission& e) {
    SimBytes wire;
    try {
        wire = medium.Encode(e.frame, medium.IsStream() ? e.wire : SimWireEffects{});
    } catch (const std::exception& ex) {
        transcript_.Add(SimTranscriptEntry{dueMs, medium.Name(), SimDirection::Withheld, master, e.frame, {}, ex.what()});
        return;
    }
    if (medium.IsStream() && e.wire.byteByByte && wire.size() > 1) {
        for (size_t i = 0; i < wire.size(); ++i)
            outbound_.push_back(Outbound{dueMs + int64_t(i) * e.wire.byteGapMs, seq_++, &medium, master, e.frame,
                                         wire.substr(i, 1), i == 0 ? wire : SimBytes(), e.note, i == 0});
        return;
    }
    outbound_.push_back(Outbound{dueMs, seq_++, &medium, master, e.frame, wire, wire, e.note, true});
}

std::vector<SimRunner::Outbound> SimRunner::TakeDue(int64_t nowMs, int64_t& nextDue) {
    std::stable_sort(outbound_.begin(), outbound_.end(), [](const Outbound& a, const Outbound& b) {
        return a.dueMs != b.dueMs ? a.dueMs < b.dueMs : a.seq < b.seq;
    });
    std::vector<Outbound> due;
    size_t n = 0;
    while (n < outbound_.size() && outbound_[n].dueMs <= nowMs) ++n;
    due.assign(std::make_move_iterator(outbound_.begin()), std::make_move_iterator(outbound_.begin() + std::ptrdiff_t(n)));
    outbound_.erase(outbound_.begin(), outbound_.begin() + std::ptrdiff_t(n));
    nextDue = outbound_.empty() ? INT64_MAX : outbound_.front().dueMs;
    return due;
}

void SimRunner::Loop() {
    tLoopRunner = this;
    std::vector<pollfd> fds;
    std::vector<SimMedium*> polled;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            while (!inbound_.empty()) {
                Inbound in = std::move(inbound_.front());
                inbound_.pop_front();
                Process(in);
            }
        }

        int64_t nextDue = INT64_MAX;
        {
            std::lock_guard io(ioMutex_);
            std::vector<Outbound> due;
            std::function<void()> stall;
            {
                std::lock_guard lock(mutex_);
                due = TakeDue(clock_->NowMs(), nextDue);
                writing_ = due.size();
                if (!due.empty()) stall = beforeWrite_;
            }
            if (stall) stall();
            for (size_t i = 0; i < due.size();) {
                // Frames due together on a byte stream go out in one write:
                // back to back, as a drive sends them.
                size_t end = i;
                std::string wire;
                do {
                    const Outbound& d = due[end];
                    if (d.record)
                        transcript_.Add(SimTranscriptEntry{d.dueMs, d.medium->Name(), SimDirection::Out, d.master,
                                                           d.frame, d.recordWire, d.note});
                    wire += d.wire;
                    ++end;
                } while (end < due.size() && due[i].medium->IsStream() && due[end].medium == due[i].medium &&
                         due[end].master == due[i].master);
                try {
                    due[i].medium->Write(wire, due[i].master);
                } catch (const std::exception& ex) {
                    for (size_t k = i; k < end; ++k)
                        transcript_.Add(SimTranscriptEntry{due[k].dueMs, due[k].medium->Name(), SimDirection::Withheld,
                                                           due[k].master, due[k].frame, due[k].wire,
                                                           std::string("write failed: ") + ex.what()});
                }
                i = end;
            }
            std::lock_guard lock(mutex_);
            writing_ = 0;
        }

        fds.clear();
        polled.clear();
        fds.push_back(pollfd{wakeFd_, POLLIN, 0});
        {
            std::lock_guard io(ioMutex_);
            std::lock_guard lock(mutex_);
            if (!inbound_.empty()) continue; // new frames came while writing
            for (SimMedium* m : media_) {
                int fd = m->PollFd();
                if (fd < 0) continue;
                fds.push_back(pollfd{fd, m->PollEvents(), 0});
                polled.push_back(m);
            }
        }
        int timeout = -1;
        if (nextDue != INT64_MAX && !clock_->IsManual()) {
            int64_t wait = nextDue - clock_->NowMs();
            timeout = int(std::clamp<int64_t>(wait, 0, INT_MAX));
        } else if (nextDue != INT64_MAX && nextDue <= clock_->NowMs()) {
            timeout = 0;
        }
        int rc = ::poll(fds.data(), fds.size(), timeout);
        if (rc < 0 && errno != EINTR) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            ssize_t n = ::read(wakeFd_, &v, sizeof v); // takes the whole count
            (void)n;
        }
        std::lock_guard io(ioMutex_);
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            SimMedium* m = polled[i - 1];
            {
                std::lock_guard lock(mutex_);
                if (std::find(media_.begin(), media_.end(), m) == media_.end()) continue;
            }
            try {
                m->OnPoll(fds[i].revents);
            } catch (const std::exception& ex) {
                transcript_.Add(SimTranscriptEntry{clock_->NowMs(), m->Name(), SimDirection::In, {}, {}, {}, std::string("medium failed: ") + ex.what()});
            }
        }
    }
}

// ---------------------------------------------------------------- in-process link

SimFrameLink::SimFrameLink(SimRunner& runner, std::string name, std::string master)
    : runner_(runner), name_(std::move(name)), master_(std::move(master)) {
    runner_.Attach(*this);
}

SimFrameLink::~SimFrameLink() { runner_.Detach(*this); }

void SimFrameLink::SetSink(Sink sink) {
    std::lock_guard lock(sinkMutex_);
    sink_ = std::move(sink);
}

void SimFrameLink::Send(std::string_view frame) { runner_.FrameIn(*this, master_, SimBytes(frame)); }

void SimFrameLink::Write(std::string_view wire, const std::string& master) {
    std::lock_guard lock(sinkMutex_);
    if (sink_) sink_(wire);
}

} // namespace vo
