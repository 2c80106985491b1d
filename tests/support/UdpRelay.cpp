/*
 * Forwards UDP datagrams both ways between a program and a drive on loopback, on a thread of its
 * own, and copies or holds those that its rules choose. Loop waits in poll on two sockets and an
 * event descriptor and passes each arrival to Take. Take matches it against the rules, and either
 * sends it through GoOut or leaves entries in FPending, which Loop sends once the clock reaches
 * them. FMutex guards rules, pending entries and counters, since test threads add rules and read
 * counts while the relay runs. Wake ends a poll early, for a stop or a clock change.
 */
#include "tests/support/UdpRelay.h"

#include "platform/Exception.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <optional>

namespace vo::test {

namespace {

[[noreturn]] void Bad(std::string_view Text, const std::string& Why) {
    throw Exception("TRelayRule.Parse: " + Why + " in \"" + std::string(Text) + "\"");
}

// The whole of Value must be decimal digits: empty text, a rest such as the "x" in "5x", overflow
// of int64_t and negative numbers raise. Text is the full rule, passed along only for the message.
int64_t Number(std::string_view Text, std::string_view Value) {
    int64_t n = 0;
    auto [p, ec] = std::from_chars(Value.data(), Value.data() + Value.size(), n);
    if (Value.empty() || ec != std::errc() || p != Value.data() + Value.size() || n < 0)
        Bad(Text, "bad number '" + std::string(Value) + "'");
    return n;
}

// A token without '=' gives an empty value, so "copy" and "copy=" read the same. The views point
// into the caller's text.
std::pair<std::string_view, std::string_view> KeyValue(std::string_view Token) {
    const size_t eq = Token.find('=');
    if (eq == std::string_view::npos)
        return {Token, {}};
    return {Token.substr(0, eq), Token.substr(eq + 1)};
}

size_t Index(TRelayWay Way) { return Way == TRelayWay::ToDrive ? 0 : 1; }

} // namespace

TRelayRule TRelayRule::Parse(std::string_view Text) {
    TRelayRule r;
    bool action = false;
    size_t pos = 0;
    while (pos < Text.size()) {
        while (pos < Text.size() && std::isspace(static_cast<unsigned char>(Text[pos])))
            ++pos;
        size_t end = pos;
        while (end < Text.size() && !std::isspace(static_cast<unsigned char>(Text[end])))
            ++end;
        if (end == pos)
            break;
        std::string_view token = Text.substr(pos, end - pos);
        pos = end;
        std::vector<std::string_view> parts;
        // The bound is <= so that a trailing comma yields an empty last part: "copy," gives "copy"
        // and "", and the action branch then refuses "" as an unknown option. It also means that
        // parts[0] exists for every token.
        for (size_t start = 0; start <= token.size();) {
            const size_t comma = std::min(token.find(',', start), token.size());
            parts.push_back(token.substr(start, comma - start));
            start = comma + 1;
        }
        const auto [key, value] = KeyValue(parts[0]);
        if (key == "way") {
            if (value == "todrive")
                r.Way = TRelayWay::ToDrive;
            else if (value == "fromdrive")
                r.Way = TRelayWay::FromDrive;
            else
                Bad(Text, "way is todrive or fromdrive");
        } else if (key == "from") {
            r.From = static_cast<uint32_t>(Number(Text, value));
            if (r.From == 0)
                Bad(Text, "datagrams count from 1");
        } else if (key == "cmd") {
            unsigned v = 0;
            auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), v, 16);
            if (value.empty() || value.size() > 2 || ec != std::errc() || p != value.data() + value.size())
                Bad(Text, "cmd is a command byte in hex");
            r.Command = static_cast<uint8_t>(v);
        } else if (key == "times") {
            r.Times = static_cast<uint32_t>(Number(Text, value));
        } else if (key == "copy" || key == "hold") {
            // The action word may stand anywhere among the words, but just once, since a rule has
            // one Copy flag and one delay.
            if (action)
                Bad(Text, "more than one action");
            action = true;
            r.Copy = key == "copy";
            r.DelayMs = value.empty() ? 0 : Number(Text, value);
            for (size_t i = 1; i < parts.size(); ++i) {
                const auto [k, v] = KeyValue(parts[i]);
                if (k != "after" && k != "before")
                    Bad(Text, "unknown option '" + std::string(k) + "'");
                // After doubles as the mark that an option was already read. This works because
                // zero is refused below.
                if (r.After != 0)
                    Bad(Text, "after= or before=, not both");
                r.After = static_cast<uint32_t>(Number(Text, v));
                r.Before = k == "before";
                if (r.After == 0)
                    Bad(Text, std::string(k) + " counts later datagrams from 1");
            }
        } else {
            Bad(Text, "unknown word '" + std::string(key) + "'");
        }
    }
    if (!action)
        Bad(Text, "no action");
    return r;
}

TUdpRelay::TUdpRelay(const std::string& ListenAddress, const std::string& DriveAddress, uint16_t DrivePort,
                     std::shared_ptr<SimClock> Clock, uint16_t ListenPort)
    : FClock(Clock ? std::move(Clock) : std::make_shared<SimSteadyClock>()), FDrivePort(DrivePort) {
    // Addresses are compared as numbers with the first octet on top, so a shift by 24 leaves 127
    // for 127.0.0.1.
    uint32_t listen = 0;
    if (!UdpParseAddress(ListenAddress, listen) || !UdpParseAddress(DriveAddress, FDriveAddress))
        throw Exception("TUdpRelay.Create: no IPv4 address");
    if ((listen >> 24) != 127 || (FDriveAddress >> 24) != 127)
        throw Exception("TUdpRelay.Create: loopback addresses only");
    // A fixed port is shared with the drives' discovery listeners (any address).
    FProgramSide.Open(listen, ListenPort, ListenPort != 0);
    // A socket of its own on a system-chosen port gives the drive one fixed peer to answer,
    // whatever port the program sends from.
    FDriveSide.Open(listen, 0);
    FPort = FProgramSide.LocalPort();
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWakeFd < 0)
        throw Exception("TUdpRelay.Create: no event descriptor");
    // The waker writes to FWakeFd, so the descriptor has to exist first. The thread starts last,
    // when all that Loop uses is set.
    FWakerId = FClock->AddWaker([this] { Wake(); });
    FThread = std::thread([this] { Loop(); });
}

TUdpRelay::~TUdpRelay() {
    {
        // The flag is set before the wake, so that the thread finds it when poll returns. The
        // descriptor is closed only after the join and the waker's removal, as both use it.
        std::lock_guard lock(FMutex);
        FStop = true;
    }
    Wake();
    FThread.join();
    FClock->RemoveWaker(FWakerId);
    ::close(FWakeFd);
}

void TUdpRelay::Wake() {
    uint64_t one = 1;
    // The event descriptor adds up the writes, so several wakes before the next read end in one. A
    // write refused because the counter is full loses nothing: the descriptor is readable already.
    const ssize_t n = ::write(FWakeFd, &one, sizeof one);
    (void)n;
}

size_t TUdpRelay::Add(TRelayRule Rule) {
    std::lock_guard lock(FMutex);
    FRules.push_back(TEntry{Rule});
    return FRules.size() - 1;
}

uint32_t TUdpRelay::Fired(size_t Rule) const {
    std::lock_guard lock(FMutex);
    return Rule < FRules.size() ? FRules[Rule].Fired : 0;
}

size_t TUdpRelay::Received(TRelayWay Way) const {
    std::lock_guard lock(FMutex);
    return FReceived[Index(Way)];
}

size_t TUdpRelay::Sent(TRelayWay Way) const {
    std::lock_guard lock(FMutex);
    return FSent[Index(Way)];
}

size_t TUdpRelay::Copies() const {
    std::lock_guard lock(FMutex);
    return FCopies;
}

// Entries with AfterLeft above zero have no time yet and do not count as due.
bool TUdpRelay::Idle(int64_t AtMs) const {
    std::lock_guard lock(FMutex);
    return std::none_of(FPending.begin(), FPending.end(),
                        [&](const TPending& p) { return p.AfterLeft == 0 && p.DueMs <= AtMs; });
}

int64_t TUdpRelay::NextDueMs() const {
    std::lock_guard lock(FMutex);
    int64_t next = INT64_MAX;
    for (const TPending& p : FPending)
        if (p.AfterLeft == 0)
            next = std::min(next, p.DueMs);
    return next;
}

void TUdpRelay::SendNow(TRelayWay Way, const MyAnsiString& Data) {
    try {
        if (Way == TRelayWay::ToDrive)
            FDriveSide.SendTo(FDriveAddress, FDrivePort, Data);
        else if (FProgramPort != 0)
            FProgramSide.SendTo(FProgramAddress, FProgramPort, Data);
    } catch (const std::exception&) {
        // Lost, as on a network.
    }
    // Counts a datagram also when sending failed, or when no program address was known yet because
    // the program has sent nothing.
    ++FSent[Index(Way)];
}

// Order matters here: the rules are matched first, then entries waiting ahead of this datagram are
// released, then it goes out itself, and its own new entries join FPending last, so that it never
// counts as its own later datagram.
void TUdpRelay::Take(TRelayWay Way, const MyAnsiString& Data) {
    ++FReceived[Index(Way)];
    const int64_t now = FClock->NowMs();
    std::vector<TPending> added;
    bool held = false;
    for (TEntry& e : FRules) {
        const TRelayRule& r = e.Rule;
        if (r.Way != Way || (r.Command && (Data.empty() || static_cast<uint8_t>(Data[0]) != *r.Command)))
            continue;
        // Seen counts only datagrams that passed the way and command filter. With from=3 times=2
        // the third and fourth fire: for n = 5, 5 - 3 = 2 reaches Times and the rule is passed
        // over.
        const uint32_t n = ++e.Seen;
        if (n < r.From || (r.Times != 0 && n - r.From >= r.Times))
            continue;
        held = held || !r.Copy;
        ++e.Fired;
        added.push_back(TPending{now + r.DelayMs, FSeq++, Way, Data, r.Copy, r.After, r.DelayMs, r.Before});
    }
    // When this datagram goes on: now, at its time on the clock (held MS),
    // or after later ones (unknown yet).
    std::optional<int64_t> goesAt = now;
    if (held) {
        // The datagram itself goes later, once (its copies as they fire).
        bool first = true;
        // Several rules may hold the same datagram, but it must arrive once, so the first hold
        // wins and later ones are dropped; copies all stay. The state is captured by reference
        // because the algorithm may copy the predicate.
        added.erase(std::remove_if(added.begin(), added.end(),
                                   [&](const TPending& p) {
                                       if (p.Copy)
                                           return false;
                                       const bool drop = !first;
                                       if (first)
                                           goesAt = p.AfterLeft == 0 ? std::optional<int64_t>(p.DueMs) : std::nullopt;
                                       first = false;
                                       return drop;
                                   }),
                    added.end());
    }
    // Those held for right before this datagram (the K-th later one the
    // same way): MS ahead of the time it goes on, never before it came;
    // in their order.
    std::vector<TPending> ahead;
    for (auto it = FPending.begin(); it != FPending.end();) {
        // The tests before the decrement keep the countdown to entries of this way that wait ahead
        // of a datagram.
        if (it->Way == Way && it->AfterLeft != 0 && it->Ahead && --it->AfterLeft == 0) {
            ahead.push_back(std::move(*it));
            it = FPending.erase(it);
        } else {
            ++it;
        }
    }
    std::sort(ahead.begin(), ahead.end(), [](const TPending& a, const TPending& b) { return a.Seq < b.Seq; });
    for (TPending& p : ahead) {
        // At now = 100, a datagram held 5 ms goes on at 105, so a copy with a gap of 2 is set for
        // 103. If the datagram is not held, 100 - 2 lies in the past and the copy goes out at
        // once, still before it. The same happens when goesAt is empty.
        if (goesAt && *goesAt - p.GapMs > now) {
            p.DueMs = *goesAt - p.GapMs;
            FPending.push_back(std::move(p));
        } else {
            GoOut(p.Way, p.Data, p.Copy, now);
        }
    }
    // Sent after the entries above, so that they precede it on the wire.
    if (!held)
        GoOut(Way, Data, false, now);
    FPending.insert(FPending.end(), added.begin(), added.end());
}

// The K-th later datagram turns a waiting entry into a timed one: with K = 2 and a gap of 5, the
// second one sent at 200 sets DueMs to 205. Copies are skipped, or they would use up the count.
void TUdpRelay::GoOut(TRelayWay Way, const MyAnsiString& Data, bool Copy, int64_t Now) {
    // A datagram sent on: those held for after later datagrams count it.
    if (!Copy)
        for (TPending& p : FPending)
            if (p.Way == Way && p.AfterLeft != 0 && !p.Ahead && --p.AfterLeft == 0)
                p.DueMs = Now + p.GapMs;
    SendNow(Way, Data);
    if (Copy)
        ++FCopies;
}

void TUdpRelay::Loop() {
    for (;;) {
        int64_t next = INT64_MAX;
        {
            std::lock_guard lock(FMutex);
            if (FStop)
                return;
            // Due datagrams, in their order.
            for (;;) {
                // The search starts afresh after each send, because GoOut may have given a waiting
                // entry a due time that has already come. Equal times are settled by Seq, the
                // order of creation.
                const int64_t now = FClock->NowMs();
                auto due = FPending.end();
                for (auto it = FPending.begin(); it != FPending.end(); ++it)
                    if (it->AfterLeft == 0 && it->DueMs <= now &&
                        (due == FPending.end() || std::tie(it->DueMs, it->Seq) < std::tie(due->DueMs, due->Seq)))
                        due = it;
                if (due == FPending.end())
                    break;
                // Taken out of FPending before GoOut, which walks that vector and may change its
                // entries.
                TPending p = std::move(*due);
                FPending.erase(due);
                GoOut(p.Way, p.Data, p.Copy, now);
            }
            for (const TPending& p : FPending)
                if (p.AfterLeft == 0)
                    next = std::min(next, p.DueMs);
        }
        pollfd fds[3] = {{FWakeFd, POLLIN, 0}, {FProgramSide.Handle(), POLLIN, 0}, {FDriveSide.Handle(), POLLIN, 0}};
        int timeout = -1;
        // On a manual clock real time says nothing about the due time, so poll waits for the
        // waker, or returns at once if the clock got there meanwhile. In real time the wait is
        // clamped to what poll's int can hold.
        if (next != INT64_MAX)
            timeout = FClock->IsManual() ? (next <= FClock->NowMs() ? 0 : -1)
                                         : static_cast<int>(std::clamp<int64_t>(next - FClock->NowMs(), 0, INT_MAX));
        // An interrupted poll falls through: revents are still the zeros set above, and both
        // sockets are tried anyway.
        if (::poll(fds, 3, timeout) < 0 && errno != EINTR)
            continue;
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            const ssize_t n = ::read(FWakeFd, &v, sizeof v);
            (void)n;
        }
        // Held from reading a datagram until it is sent or scheduled, so Idle cannot miss one in
        // between.
        std::lock_guard lock(FMutex);
        MyAnsiString data;
        uint32_t address = 0;
        uint16_t port = 0;
        while (FProgramSide.ReceiveFrom(data, address, port)) {
            // The latest sender gets the drive's datagrams from here on, so a program that reopens
            // its socket on another port is followed.
            FProgramAddress = address;
            FProgramPort = port;
            Take(TRelayWay::ToDrive, data);
        }
        // Datagrams from any other sender are read and dropped, uncounted.
        while (FDriveSide.ReceiveFrom(data, address, port))
            if (address == FDriveAddress && port == FDrivePort)
                Take(TRelayWay::FromDrive, data);
    }
}

} // namespace vo::test
