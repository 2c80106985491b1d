/*
 * Turns one-line fault rules into changes to what a simulated drive sends. SimFaultRule::Parse
 * reads a rule, and SimFaultPlan stores it with its own counters. Arrive takes a request, moves
 * those counters on and returns copies of the rules that fire, together with whether the drive
 * should carry the request out. Shape then takes that match and the drive's answer, if there is
 * one, and builds the list of timed frames. The plan's entries are shared state behind one mutex;
 * Shape works on its arguments alone. Arrive counts on each call, so it must run once per request,
 * before Shape.
 */
#include "tools/drivesim/SimFaults.h"

#include "platform/Exception.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>

namespace vo {

// The words are the same ones Parse accepts as actions, because Describe writes them into its rule
// text; change a word in both places. The switch has no default, so a compiler can point out a
// fault that was added without a name.
const char* SimFaultName(SimFault f) {
    switch (f) {
    case SimFault::Drop: return "drop";
    case SimFault::Delay: return "delay";
    case SimFault::WaitLonger: return "waitlonger";
    case SimFault::Duplicate: return "duplicate";
    case SimFault::LinkDelay: return "linkdelay";
    case SimFault::Unsolicited: return "unsolicited";
    case SimFault::Truncate: return "truncate";
    case SimFault::ChangeEcho: return "echo";
    case SimFault::Status: return "status";
    case SimFault::CorruptChecksum: return "badsum";
    case SimFault::GarbageBefore: return "garbage";
    case SimFault::ZeroLengthHeader: return "emptyframe";
    case SimFault::ByteByByte: return "bytewise";
    case SimFault::SwapIdentity: return "swapid";
    case SimFault::OtherWriter: return "otherwriter";
    case SimFault::HangUp: return "hangup";
    case SimFault::Split: return "split";
    case SimFault::Append: return "append";
    }
    // Reached only for a value outside the listed enumerators.
    return "?";
}

// ---------------------------------------------------------------- text form

const char* const SimFaultGrammar =
    "fault rule:  [cmd=HEX] [upid=HEX] [addr=HEX] [medium=NAME] [from=N] [times=N] ACTION [exec|noexec]\n"
    "  cmd=HEX       requests with this command byte only (default: every request)\n"
    "  upid=HEX      parameter requests (88, 89, 15, 16) of this UPID only\n"
    "  addr=HEX      block requests (30, 31, 32, 36, 37) at this address only\n"
    "  medium=NAME   on this medium only (rs232, udp, can, inproc)\n"
    "  from=N        first matching request the rule fires on, counted from 1 (default 1)\n"
    "  times=N       how many matching requests from there (default 1; 0: all)\n"
    "  exec|noexec   whether the drive still carries the request out (default: it does,\n"
    "                except after status= and hangup)\n"
    "actions of the drive (its later answers wait behind them: a drive answers in order):\n"
    "  drop                          no answer\n"
    "  delay=MS                      the drive answers MS later (a stall)\n"
    "  waitlonger[=S][,every=MS][,repeat=N]\n"
    "                                N frames \"echo 01 [S]\" MS apart, then the answer; a\n"
    "                                status read meanwhile is answered at once\n"
    "  unsolicited=HEX[,after=MS][,before]\n"
    "                                an extra frame MS after (or before) the answer\n"
    "  truncate=N | split=N | append=HEX\n"
    "                                the answer cut to N bytes | as two frames, the first N\n"
    "                                bytes long | with HEX after its own bytes\n"
    "  echo=HEX | status=HEX[,keepdata] | swapid[=12 HEX DIGITS]\n"
    "                                another echo byte | another status (data dropped unless\n"
    "                                keepdata; the drive refuses: noexec) | a status answer\n"
    "                                of another drive (serial low, high, part number)\n"
    "  hangup                        no answer, and the link ends (pty hangs up; UDP passes\n"
    "                                nothing more)\n"
    "  otherwriter=UPID:HEX          right after the request, another master (an operator\n"
    "                                panel, another program) sets the parameter UPID, RAM\n"
    "                                and ROM, to HEX; the drive's answer stays\n"
    "actions of the link (later answers do not wait: they may overtake these frames):\n"
    "  duplicate[=MS][,repeat=N][,after=K|,before=K]\n"
    "                                the answer again, N more times, MS apart; with after=K\n"
    "                                the copies go out (MS apart) right after the drive's\n"
    "                                K-th later answer on the same link; with before=K right\n"
    "                                before it, inside that request's wait (MS apart, the\n"
    "                                nearest MS before it, none before that request came)\n"
    "  linkdelay[=MS][,after=K|,before=K]\n"
    "                                the answer comes MS late; with after=K right after the\n"
    "                                drive's K-th later answer (MS after it); with before=K\n"
    "                                right before it (MS before it, not before its request)\n"
    "byte stream (RS232) only:\n"
    "  badsum | garbage=HEX | emptyframe | bytewise[=MS]\n"
    "                                a wrong check sum | bytes before the 0xA5 | an empty\n"
    "                                frame first | every byte written alone, MS apart\n"
    "Numbers are decimal unless 0x; HEX bytes may be separated by ':' or nothing.\n"
    "A later answer counted by after=K or before=K is any answer the drive sends on that\n"
    "link (status reads included); a frame whose K answers never come is never sent.\n";

namespace {

// Puts the whole rule text behind the reason, so that a message such as "no action" still shows
// which rule was meant. Being noreturn, it lets callers use it as the last word of a check and go
// on as if the check had passed.
[[noreturn]] void Bad(std::string_view text, const std::string& why) {
    throw Exception("SimFaultRule.Parse: " + why + " in \"" + std::string(text) + "\"");
}

// The base is only the default for bare digits, since a 0x prefix switches to 16: from=10 gives
// 10, from=0x10 gives 16, and cmd=30 and cmd=0x30 both give 48. A minus sign is accepted here, so
// range checks are up to the caller. The parameter text is used for the error message alone.
int64_t Number(std::string_view text, std::string_view value, int base = 10) {
    if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
        value.remove_prefix(2);
        base = 16;
    }
    int64_t n = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n, base);
    // The end pointer has to reach the end of the value, otherwise "12ms" would pass as 12. An
    // empty value fails too, which is how "delay" without "=MS" is refused.
    if (ec != std::errc() || p != value.data() + value.size() || value.empty())
        Bad(text, "bad number '" + std::string(value) + "'");
    return n;
}

// Yields at least one element, even for an empty string, so Parse may use parts[0] unchecked.
// Empty pieces are kept: "a," gives "a" and "". The views point into the caller's text and live
// only as long as it does.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(sep, start);
        if (end == std::string_view::npos) end = s.size();
        out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A token without '=' comes back with an empty value, so "swapid" and "swapid=" look the same to
// the caller. Only the first '=' splits; later ones stay in the value.
std::pair<std::string_view, std::string_view> KeyValue(std::string_view token) {
    size_t eq = token.find('=');
    if (eq == std::string_view::npos) return {token, {}};
    return {token.substr(0, eq), token.substr(eq + 1)};
}

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7F can have.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

// Reads the words from left to right; filters and the action may come in any order. A filter given
// twice keeps its last value, while a second action is an error. Keys and option names ignore
// case, but values are taken as written, so medium= must match the spelling Arrive is given.
// Throws through Bad on the first thing it can't read.
SimFaultRule SimFaultRule::Parse(std::string_view text) {
    SimFaultRule r;
    bool haveAction = false;
    size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
        size_t end = pos;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        // Only white space was left after the last word.
        if (end == pos) break;
        std::string_view token = text.substr(pos, end - pos);
        pos = end;

        // Commas belong to the action: "duplicate=5,repeat=2" gives the part "duplicate=5" for the
        // key and value, and "repeat=2" as an option.
        auto parts = Split(token, ',');
        auto [rawKey, value] = KeyValue(parts[0]);
        std::string key = Lower(rawKey);
        // Tells an absent option (nullopt) from one without a value (an empty view), which is what
        // lets "keepdata" and "before" work as plain flags. If an option is repeated, the first
        // one counts.
        auto option = [&](std::string_view name) -> std::optional<std::string_view> {
            for (size_t i = 1; i < parts.size(); ++i) {
                auto [k, v] = KeyValue(parts[i]);
                if (Lower(k) == name) return v;
            }
            return std::nullopt;
        };
        // One action per rule, because the actions share fields such as delayMs and frame; a
        // second one would overwrite the first one's values. To combine faults, add several rules:
        // Arrive collects all that fire.
        auto setAction = [&](SimFault f) {
            if (haveAction) Bad(text, "more than one action");
            haveAction = true;
            r.action = f;
        };

        if (key == "cmd") {
            int64_t c = Number(text, value, 16);
            if (c < 0 || c > 255) Bad(text, "command out of range");
            r.command = uint8_t(c);
        } else if (key == "upid") {
            int64_t u = Number(text, value, 16);
            if (u < 0 || u > 0xFFFF) Bad(text, "UPID out of range");
            r.upid = uint16_t(u);
        } else if (key == "addr") {
            int64_t a = Number(text, value, 16);
            if (a < 0 || a > 0xFFFFFFFFll) Bad(text, "address out of range");
            r.address = uint32_t(a);
        } else if (key == "medium") {
            r.medium = std::string(value);
        } else if (key == "from") {
            r.from = uint32_t(Number(text, value));
            // Arrive numbers the first matching request 1, so 0 would name a request that doesn't
            // exist.
            if (r.from == 0) Bad(text, "occurrences count from 1");
        } else if (key == "times") {
            r.times = uint32_t(Number(text, value));
        } else if (key == "exec") {
            r.execute = true;
        } else if (key == "noexec") {
            r.execute = false;
        } else if (key == "drop") {
            setAction(SimFault::Drop);
        } else if (key == "delay") {
            setAction(SimFault::Delay);
            r.delayMs = Number(text, value);
        } else if (key == "waitlonger") {
            setAction(SimFault::WaitLonger);
            // -1 stands for "no seconds given"; Shape then sends the wait frame with two bytes
            // instead of three.
            r.waitSeconds = value.empty() ? -1 : int(Number(text, value));
            // The seconds travel in a single byte of the wait frame.
            if (r.waitSeconds > 255) Bad(text, "wait longer than 255 s");
            r.delayMs = 0;
            if (auto v = option("every")) r.delayMs = Number(text, *v);
            if (auto v = option("repeat")) r.repeat = uint32_t(Number(text, *v));
        } else if (key == "duplicate" || key == "linkdelay") {
            setAction(key == "duplicate" ? SimFault::Duplicate : SimFault::LinkDelay);
            r.delayMs = value.empty() ? 0 : Number(text, value);
            if (r.delayMs < 0) Bad(text, "negative time");
            if (auto v = option("repeat"); v && r.action == SimFault::Duplicate) r.repeat = uint32_t(Number(text, *v));
            // At most one of the two may be given, since both fill afterAnswers and only the ahead
            // flag tells them apart. Zero in afterAnswers means the frame is tied to no later
            // answer, which is why K itself must start at 1.
            for (const char* where : {"after", "before"}) {
                auto v = option(where);
                if (!v) continue;
                if (r.afterAnswers != 0) Bad(text, "after= or before=, not both");
                r.afterAnswers = uint32_t(Number(text, *v));
                if (r.afterAnswers == 0) Bad(text, std::string(where) + " counts later answers from 1");
                // Comparing with a string_view compares the characters; two const char pointers
                // would compare addresses.
                r.ahead = where == std::string_view("before");
            }
            // A bare linkdelay would move the answer by 0 ms and tie it to nothing, so it is
            // refused. A bare duplicate is fine: its copies go out with no gap.
            if (r.action == SimFault::LinkDelay && value.empty() && r.afterAnswers == 0)
                Bad(text, "linkdelay needs a time, after= or before=");
        } else if (key == "unsolicited") {
            setAction(SimFault::Unsolicited);
            r.frame = SimHex(value);
            if (r.frame.empty()) Bad(text, "unsolicited needs a frame");
            if (auto v = option("after")) r.delayMs = Number(text, *v);
            if (option("before")) r.before = true;
        } else if (key == "split") {
            setAction(SimFault::Split);
            r.keepBytes = size_t(Number(text, value));
            // The second frame repeats the first two bytes of the answer, so the first frame must
            // hold at least one byte beyond them for the split to divide the data.
            if (r.keepBytes < 3) Bad(text, "split needs at least 3 bytes in the first frame");
        } else if (key == "append") {
            setAction(SimFault::Append);
            r.frame = SimHex(value);
            if (r.frame.empty()) Bad(text, "append needs bytes");
        } else if (key == "truncate") {
            setAction(SimFault::Truncate);
            r.keepBytes = size_t(Number(text, value));
        } else if (key == "echo") {
            setAction(SimFault::ChangeEcho);
            r.echo = uint8_t(Number(text, value, 16));
        } else if (key == "status") {
            setAction(SimFault::Status);
            r.status = uint8_t(Number(text, value, 16));
            if (option("keepdata")) r.keepData = true;
        } else if (key == "badsum") {
            setAction(SimFault::CorruptChecksum);
        } else if (key == "garbage") {
            setAction(SimFault::GarbageBefore);
            r.frame = SimHex(value);
            if (r.frame.empty()) Bad(text, "garbage needs bytes");
        } else if (key == "emptyframe") {
            setAction(SimFault::ZeroLengthHeader);
        } else if (key == "swapid") {
            setAction(SimFault::SwapIdentity);
            // Without numbers: every bit of the drive's own numbers inverted.
            r.frame = value.empty() ? SimBytes() : SimHex(value);
            // Two bytes each for serial low, serial high and part number, in the order they have
            // in the status answer.
            if (!value.empty() && r.frame.size() != 6) Bad(text, "swapid needs 6 bytes");
        } else if (key == "otherwriter") {
            setAction(SimFault::OtherWriter);
            // Only the first colon separates the UPID from the value; any further ones belong to
            // the hex bytes.
            const size_t colon = value.find(':');
            if (colon == std::string_view::npos) Bad(text, "otherwriter needs UPID:HEX");
            const int64_t u = Number(text, value.substr(0, colon), 16);
            if (u < 0 || u > 0xFFFF) Bad(text, "UPID out of range");
            r.otherUpid = uint16_t(u);
            r.frame = SimHex(value.substr(colon + 1));
            if (r.frame.empty()) Bad(text, "otherwriter needs a value");
        } else if (key == "hangup") {
            setAction(SimFault::HangUp);
        } else if (key == "bytewise") {
            setAction(SimFault::ByteByByte);
            r.delayMs = value.empty() ? 1 : Number(text, value);
        } else {
            Bad(text, "unknown word '" + std::string(rawKey) + "'");
        }
    }
    // Filters alone do nothing, and an empty text ends here as well.
    if (!haveAction) Bad(text, "no action");
    return r;
}

// Writes the rule in Parse's notation, for the list of fired rules in a request's outcome.
// Command, UPID, address, echo and status are printed in hex because Parse reads them so; times
// and counts are decimal. Filters at their default are left out: a drop on the second read of one
// command comes out as "cmd=30 from=2 drop".
std::string SimFaultRule::Describe() const {
    std::string s;
    char buf[64];
    if (command) {
        std::snprintf(buf, sizeof buf, "cmd=%02X ", *command);
        s += buf;
    }
    if (upid) {
        std::snprintf(buf, sizeof buf, "upid=%04X ", unsigned(*upid));
        s += buf;
    }
    if (address) {
        std::snprintf(buf, sizeof buf, "addr=%X ", unsigned(*address));
        s += buf;
    }
    if (!medium.empty()) s += "medium=" + medium + " ";
    if (from != 1) s += "from=" + std::to_string(from) + " ";
    if (times != 1) s += "times=" + std::to_string(times) + " ";
    s += SimFaultName(action);
    switch (action) {
    case SimFault::Delay: s += "=" + std::to_string(delayMs); break;
    case SimFault::WaitLonger:
        if (waitSeconds >= 0) s += "=" + std::to_string(waitSeconds);
        s += ",every=" + std::to_string(delayMs) + ",repeat=" + std::to_string(repeat);
        break;
    case SimFault::Duplicate:
        s += "=" + std::to_string(delayMs) + ",repeat=" + std::to_string(repeat);
        if (afterAnswers) s += (ahead ? ",before=" : ",after=") + std::to_string(afterAnswers);
        break;
    case SimFault::LinkDelay:
        s += "=" + std::to_string(delayMs);
        if (afterAnswers) s += (ahead ? ",before=" : ",after=") + std::to_string(afterAnswers);
        break;
    case SimFault::Unsolicited: s += "=" + SimToHex(frame); break;
    case SimFault::Truncate:
    case SimFault::Split: s += "=" + std::to_string(keepBytes); break;
    case SimFault::ChangeEcho:
        std::snprintf(buf, sizeof buf, "=%02X", echo);
        s += buf;
        break;
    case SimFault::Status:
        std::snprintf(buf, sizeof buf, "=%02X", status);
        s += buf;
        if (keepData) s += ",keepdata";
        break;
    case SimFault::GarbageBefore:
    case SimFault::Append: s += "=" + SimToHex(frame); break;
    case SimFault::SwapIdentity:
        if (!frame.empty()) s += "=" + SimToHex(frame);
        break;
    case SimFault::ByteByByte: s += "=" + std::to_string(delayMs); break;
    case SimFault::OtherWriter:
        std::snprintf(buf, sizeof buf, "=%04X:", otherUpid);
        s += buf + SimToHex(frame);
        break;
    // The remaining actions have no value, so their name is enough.
    default: break;
    }
    return s;
}

// ---------------------------------------------------------------- the plan

int SimFaultPlan::Add(SimFaultRule rule) {
    std::lock_guard lock(mutex_);
    // Ids keep rising, and neither Remove nor Clear sets them back, so an id held by a caller
    // can't come to mean another rule later.
    int id = nextId_++;
    entries_.push_back(Entry{id, std::move(rule)});
    return id;
}

// An unknown id removes nothing. Matches that Arrive has already returned keep their own copies of
// the rule and are not affected.
void SimFaultPlan::Remove(int id) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; }),
                   entries_.end());
}

void SimFaultPlan::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

size_t SimFaultPlan::Size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

// Counts the requests the rule fired on, not those it merely matched. An id that is unknown or
// already removed gives 0, the same as a rule that has not fired yet.
uint32_t SimFaultPlan::Fired(int id) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : entries_)
        if (e.id == id) return e.fired;
    return 0;
}

// Checks each stored rule against the request in the order they were added, which is also the
// order Shape applies them in. The request includes its command byte, so parameters start at index
// 1. The lock covers the whole pass, so requests arriving at once on several links are counted one
// after the other.
SimFaultPlan::Match SimFaultPlan::Arrive(uint8_t command, std::string_view medium, std::string_view request) {
    std::lock_guard lock(mutex_);
    Match m;
    for (auto& e : entries_) {
        const auto& r = e.rule;
        if (r.command && *r.command != command) continue;
        // A upid= rule passes over other commands and requests too short to hold a UPID. The bytes
        // 34 12 at index 2 and 3 are compared as 0x1234.
        if (r.upid) {
            // Parameter requests: command, sub-command, UPID low, UPID high.
            const bool byUpid = command == 0x88 || command == 0x89 || command == 0x15 || command == 0x16;
            if (!byUpid || request.size() < 4 ||
                (uint8_t(request[2]) | uint16_t(uint8_t(request[3])) << 8) != *r.upid)
                continue;
        }
        if (r.address) {
            // Block requests: command, then the address, low byte first.
            const bool block = command == 0x30 || command == 0x31 || command == 0x32 || command == 0x36 ||
                command == 0x37;
            uint32_t at = 0;
            for (size_t k = 0; block && k < 4 && 1 + k < request.size(); ++k)
                at |= uint32_t(uint8_t(request[1 + k])) << (8 * k);
            // All four address bytes must be there: with fewer, the loop leaves the upper bytes
            // zero, and a cut request could match a low address. The bytes 00 10 00 00 give
            // 0x1000.
            if (!block || request.size() < 5 || at != *r.address) continue;
        }
        if (!r.medium.empty() && r.medium != medium) continue;
        // Counted only after every filter has passed, so from= and times= count this rule's own
        // matches and not all requests.
        uint32_t n = ++e.seen;
        if (n < r.from) continue;
        // With from=3 and times=2, requests 3 and 4 fire (differences 0 and 1) and request 5 does
        // not (2). The check on from above must come first, because this unsigned subtraction
        // would wrap for a smaller n.
        if (r.times != 0 && n - r.from >= r.times) continue;
        ++e.fired;
        m.rules.push_back(r);
        m.outcome.fired.push_back(r.Describe());
        // An explicit exec or noexec wins over the default of the action.
        bool exec = r.execute.value_or(r.action != SimFault::Status && r.action != SimFault::HangUp);
        // One rule against execution is enough; another firing rule with exec doesn't turn it back
        // on.
        if (!exec) m.outcome.execute = false;
    }
    return m;
}

// Starts with at most one Answer frame and lets each fired rule change the list in turn, so the
// order of the rules matters: a drop after a duplicate removes the copies too, while a drop before
// it leaves nothing to copy. An answer of nullopt means the drive gave none; the list then starts
// empty unless a status rule supplies one. Offsets are in milliseconds on the same scale as
// answerDelayMs.
std::vector<SimEmission> SimFaultPlan::Shape(const Match& match, uint8_t command,
                                             const std::optional<SimBytes>& answer, int64_t answerDelayMs) {
    std::vector<SimEmission> out;
    if (answer) {
        out.push_back(SimEmission{answerDelayMs, *answer, SimEmissionKind::Answer, {}, {}});
    } else {
        // A refusing drive that did nothing still answers with the chosen status.
        for (const auto& r : match.rules) {
            if (r.action == SimFault::Status) {
                out.push_back(SimEmission{answerDelayMs, SimBytes{char(command), char(r.status)}, SimEmissionKind::Answer, {}, {}});
                break;
            }
        }
    }

    // Collects the names of the faults that touched a frame, in the order they were applied.
    auto note = [](SimEmission& e, const SimFaultRule& r) {
        if (!e.note.empty()) e.note += " ";
        e.note += SimFaultName(r.action);
    };
    // The pointer leads into the vector, so it must not be used after anything has been added to
    // it.
    auto firstAnswer = [&]() -> SimEmission* {
        for (auto& e : out)
            if (e.kind == SimEmissionKind::Answer) return &e;
        return nullptr;
    };

    for (const auto& r : match.rules) {
        switch (r.action) {
        // Only answers go; wait frames and unsolicited frames added by earlier rules are still
        // sent.
        case SimFault::Drop:
        case SimFault::HangUp:
            out.erase(std::remove_if(out.begin(), out.end(),
                                     [](const SimEmission& e) { return e.kind == SimEmissionKind::Answer; }),
                      out.end());
            break;
        // A stall of the drive moves everything built so far, extra frames included. LinkDelay
        // moves answers only and notes its share in linkMs.
        case SimFault::Delay:
            for (auto& e : out) {
                e.offsetMs += r.delayMs;
                note(e, r);
            }
            break;
        case SimFault::WaitLonger: {
            SimEmission* a = firstAnswer();
            if (!a) break;
            int64_t base = a->offsetMs;
            SimBytes wait{char(command), char(0x01)};
            if (r.waitSeconds >= 0) wait.push_back(char(r.waitSeconds));
            // With the answer due at 100, repeat=3 and every=50, the wait frames go out at 100,
            // 150 and 200 and the answer moves to 250. The answer is changed and noted before the
            // loop, because push_back may move the vector's elements and leave the pointer
            // dangling.
            a->offsetMs = base + int64_t(r.repeat) * r.delayMs;
            note(*a, r);
            for (uint32_t i = 0; i < r.repeat; ++i) {
                out.push_back(SimEmission{base + int64_t(i) * r.delayMs, wait, SimEmissionKind::WaitLonger, {}, "waitlonger"});
            }
            break;
        }
        case SimFault::Duplicate: {
            // Gathered apart, since adding to the list during the loop would invalidate its
            // iterators. The copies are Answer frames like the original, with all changes made so
            // far, and later rules act on them as well.
            std::vector<SimEmission> copies;
            for (auto& e : out) {
                if (e.kind != SimEmissionKind::Answer) continue;
                for (uint32_t k = 1; k <= r.repeat; ++k) {
                    SimEmission c = e;
                    // Copy k comes k gaps after its original: an answer at 5 with MS=10 and
                    // repeat=2 is sent again at 15 and 25. The same amount goes into linkMs, which
                    // keeps the link's part of the offset apart from the drive's own delay.
                    c.offsetMs += int64_t(k) * r.delayMs;
                    c.linkMs += int64_t(k) * r.delayMs;
                    // When several rules tie a frame to a later answer, the larger K holds:
                    // after=2 on a frame already waiting for the 3rd answer leaves it at 3. On
                    // equal K the later rule decides between before and after.
                    if (r.afterAnswers >= c.afterAnswers && r.afterAnswers > 0) {
                        c.afterAnswers = r.afterAnswers;
                        c.ahead = r.ahead;
                    }
                    note(c, r);
                    copies.push_back(std::move(c));
                }
            }
            out.insert(out.end(), copies.begin(), copies.end());
            break;
        }
        case SimFault::LinkDelay:
            for (auto& e : out) {
                if (e.kind != SimEmissionKind::Answer) continue;
                e.offsetMs += r.delayMs;
                e.linkMs += r.delayMs;
                if (r.afterAnswers >= e.afterAnswers && r.afterAnswers > 0) {
                    e.afterAnswers = r.afterAnswers;
                    e.ahead = r.ahead;
                }
                note(e, r);
            }
            break;
        case SimFault::Unsolicited: {
            SimEmission* a = firstAnswer();
            // Works without an answer too, for instance after a drop: the frame is then timed from
            // the moment the answer would have come.
            int64_t base = a ? a->offsetMs : answerDelayMs;
            // A frame ahead of the answer can't start before the request came, so its time stops
            // at 0: an answer due at 20 with 50 ms gives 0, not -30.
            SimEmission u{r.before ? std::max<int64_t>(0, base - r.delayMs) : base + r.delayMs, r.frame, SimEmissionKind::Unsolicited, {}, "unsolicited"};
            // The place in the list matters when both times are equal, because the sort at the end
            // keeps that order.
            if (r.before)
                out.insert(out.begin(), std::move(u));
            else
                out.push_back(std::move(u));
            break;
        }
        case SimFault::Split: {
            std::vector<SimEmission> rest;
            for (auto& e : out)
                if (e.kind == SimEmissionKind::Answer && e.frame.size() > r.keepBytes) {
                    SimEmission second = e;
                    // Both frames begin with the same echo and result bytes. A 10-byte answer with
                    // split=6 becomes a frame of 6 bytes and one of 2 + 4 bytes. The tail must be
                    // taken before the first frame is cut in the next step.
                    second.frame = e.frame.substr(0, 2) + e.frame.substr(r.keepBytes);
                    e.frame.resize(r.keepBytes);
                    note(e, r);
                    note(second, r);
                    rest.push_back(std::move(second));
                }
            out.insert(out.end(), rest.begin(), rest.end());
            break;
        }
        case SimFault::Append:
            for (auto& e : out)
                if (e.kind == SimEmissionKind::Answer && !e.frame.empty()) {
                    e.frame += r.frame;
                    note(e, r);
                }
            break;
        case SimFault::Truncate:
            // An answer that is already short enough stays as it is and gets no note. With
            // truncate=0 the frame remains in the list but is empty, which is why other actions
            // check the size before they touch a byte.
            for (auto& e : out)
                if (e.kind == SimEmissionKind::Answer && e.frame.size() > r.keepBytes) {
                    e.frame.resize(r.keepBytes);
                    note(e, r);
                }
            break;
        case SimFault::ChangeEcho:
            for (auto& e : out)
                if (e.kind == SimEmissionKind::Answer && !e.frame.empty()) {
                    e.frame[0] = char(r.echo);
                    note(e, r);
                }
            break;
        case SimFault::SwapIdentity:
            // The status answer: echo, result, status word, serial low, serial
            // high, part number.
            for (auto& e : out)
                if (e.kind == SimEmissionKind::Answer && e.frame.size() >= 10 && uint8_t(e.frame[0]) == 0x03) {
                    // Bytes 4 to 9 hold the three numbers, hence the length of at least 10 checked
                    // above. Inverting makes each byte differ from the drive's own, 0x12 becoming
                    // 0xED. The echo is tested as it stands now, so an earlier rule that changed
                    // it from 0x03 keeps this one from acting.
                    for (size_t i = 0; i < 6; ++i)
                        e.frame[4 + i] = r.frame.empty() ? char(~uint8_t(e.frame[4 + i])) : r.frame[i];
                    note(e, r);
                }
            break;
        case SimFault::Status:
            for (auto& e : out)
                if (e.kind == SimEmissionKind::Answer) {
                    // An earlier truncate may have left less than two bytes; the frame is filled
                    // up with zeros so that the result byte exists.
                    if (e.frame.size() < 2) e.frame.resize(2, '\0');
                    e.frame[1] = char(r.status);
                    if (!r.keepData) e.frame.resize(2);
                    note(e, r);
                }
            break;
        case SimFault::OtherWriter: break; // the drive's answer stays (SimRunner sets the value)
        // These leave the frame's bytes alone and only set wire options on the answers, for the
        // sender to apply when it writes the byte stream. Several such rules add up, except that a
        // later garbage rule replaces the bytes of an earlier one.
        case SimFault::CorruptChecksum:
        case SimFault::GarbageBefore:
        case SimFault::ZeroLengthHeader:
        case SimFault::ByteByByte:
            for (auto& e : out) {
                if (e.kind != SimEmissionKind::Answer) continue;
                if (r.action == SimFault::CorruptChecksum) e.wire.corruptChecksum = true;
                if (r.action == SimFault::GarbageBefore) e.wire.garbageBefore = r.frame;
                if (r.action == SimFault::ZeroLengthHeader) e.wire.zeroLengthHeaderBefore = true;
                if (r.action == SimFault::ByteByByte) {
                    e.wire.byteByByte = true;
                    e.wire.byteGapMs = r.delayMs;
                }
                note(e, r);
            }
            break;
        }
    }
    // Rules append frames out of time order, so the list is sorted once at the end. The sort must
    // be stable: the two parts of a split answer share one offset and have to stay in sequence.
    std::stable_sort(out.begin(), out.end(),
                     [](const SimEmission& a, const SimEmission& b) { return a.offsetMs < b.offsetMs; });
    return out;
}

} // namespace vo
