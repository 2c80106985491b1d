#pragma once
// A UDP forwarder on loopback between the program's Ethernet driver and a
// drive (the simulator's UDP drive): it copies, delays and reorders datagrams
// as a network does, without holding back the datagrams it does not touch.
//
// The program sends to the relay's address and port (its device's IP and
// the driver's drive port); the relay sends on from a socket of its own to
// the drive, and the drive's datagrams back to the program's last address.
// Its time is a SimClock: on a manual clock (the test's one clock for the
// drive and the server's timers) a copy "5 ms later" comes when the test has
// moved the clock 5 ms, however slowly the machine runs.
#include "platform/UdpSocket.h"
#include "tools/drivesim/SimClock.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vo::test {

// Which way a datagram goes.
enum class TRelayWay { ToDrive,
                       FromDrive };

// What the relay does to chosen datagrams of one way. Text form:
//   [way=todrive|fromdrive] [cmd=HEX] [from=N] [times=N] ACTION
//   ACTION: copy[=MS][,after=K] | copy[=MS],before=K | hold[=MS][,after=K] | hold[=MS],before=K
// copy: the datagram goes on at once, and a copy MS later (or right after the
// K-th later datagram the same way, then MS after it; or ahead of the K-th
// later one: a copy of an answer inside a later request's wait); hold:
// the datagram itself comes MS late (or after, or ahead of, the K-th later
// one). Ahead of a later datagram (before=K) is MS before that one goes on,
// never before it came to the relay: with the drive's answer time played by
// holding every answer ("hold=5 times=0"), "copy=2,before=1" puts an
// answer's copy 2 ms ahead of the next answer, inside the next request's
// wait; without it the copy goes right before the next answer. Other
// datagrams are not held back. A later datagram for after=K is one the
// relay sends on, for before=K one it takes in (copies count for neither).
// cmd=HEX: only datagrams whose first byte (the command) is HEX are
// counted and chosen, e.g. "way=todrive cmd=11 from=3 times=1 copy,after=2"
// (a word write reaching the drive again after the next two requests).
// Datagrams are counted per way from 1 (from=), times=0: all from there.
// Default way: fromdrive (the drive's answers).
struct TRelayRule {
    TRelayWay Way = TRelayWay::FromDrive;
    std::optional<uint8_t> Command; // the first byte of the datagrams chosen
    uint32_t From = 1;
    uint32_t Times = 1;
    bool Copy = true; // false: hold the datagram itself
    int64_t DelayMs = 0;
    uint32_t After = 0; // the K-th later datagram; 0: on the clock alone
    bool Before = false; // ahead of that datagram (DelayMs before it goes on), not after it

    static TRelayRule Parse(std::string_view Text); // raises vo::Exception
};

class TUdpRelay {
public:
    // Listens at ListenAddress (a loopback address) on ListenPort (0: a
    // port of the system's choice) and forwards to the drive at
    // DriveAddress:DrivePort. Clock nullptr: real time.
    TUdpRelay(const std::string& ListenAddress, const std::string& DriveAddress, uint16_t DrivePort,
              std::shared_ptr<SimClock> Clock = nullptr, uint16_t ListenPort = 0);
    ~TUdpRelay();
    TUdpRelay(const TUdpRelay&) = delete;
    TUdpRelay& operator=(const TUdpRelay&) = delete;

    uint16_t Port() const { return FPort; }
    // Adds a rule; returns its number (for Fired).
    size_t Add(TRelayRule Rule);
    size_t Add(std::string_view Text) { return Add(TRelayRule::Parse(Text)); }
    // How many datagrams the rule chose so far (copied or held).
    uint32_t Fired(size_t Rule) const;

    // Datagrams the relay took in and sent on, per way (copies count as sent).
    size_t Received(TRelayWay Way) const;
    size_t Sent(TRelayWay Way) const;
    size_t Copies() const;
    // Every datagram taken in is sent on or scheduled, and nothing is due at
    // or before AtMs (datagrams held for later answers are not due).
    bool Idle(int64_t AtMs) const;
    // When the next datagram held for a time is due (INT64_MAX: none).
    int64_t NextDueMs() const;

private:
    struct TPending {
        int64_t DueMs;
        uint64_t Seq;
        TRelayWay Way;
        MyAnsiString Data;
        bool Copy;
        uint32_t AfterLeft; // 0: due on the clock
        int64_t GapMs; // after AfterLeft datagrams: this long after the last
        bool Ahead; // ahead of the AfterLeft-th datagram (GapMs before it goes on) instead
    };
    struct TEntry {
        TRelayRule Rule;
        uint32_t Seen = 0;
        uint32_t Fired = 0;
    };
    void Loop();
    void Wake();
    void Take(TRelayWay Way, const MyAnsiString& Data); // under FMutex
    void SendNow(TRelayWay Way, const MyAnsiString& Data); // under FMutex
    // A datagram goes on now; those held for after later datagrams count
    // it; under FMutex.
    void GoOut(TRelayWay Way, const MyAnsiString& Data, bool Copy, int64_t Now);

    std::shared_ptr<SimClock> FClock;
    int FWakerId = 0;
    int FWakeFd = -1;
    TUdpSocket FProgramSide; // where the program sends
    TUdpSocket FDriveSide; // where the drive answers
    uint16_t FPort = 0;
    uint32_t FDriveAddress = 0;
    uint16_t FDrivePort = 0;
    uint32_t FProgramAddress = 0;
    uint16_t FProgramPort = 0;

    mutable std::mutex FMutex;
    std::vector<TEntry> FRules;
    std::vector<TPending> FPending;
    uint64_t FSeq = 0;
    size_t FReceived[2] = {0, 0};
    size_t FSent[2] = {0, 0};
    size_t FCopies = 0;
    bool FStop = false;
    bool FBusy = false; // between reading a datagram and sending it on
    std::thread FThread;
};

} // namespace vo::test
