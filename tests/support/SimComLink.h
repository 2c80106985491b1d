#pragma once
// The communication server with an RS232 driver for "COM7" and its client;
// Attach puts a simulated drive behind "COM7" on a pseudo-terminal,
// AttachUdp puts it on Ethernet instead: UDP at 127.0.0.5 on a port of the
// test's own, reached through the server's "ETH" driver. With
// ManualAnswerTime set before OpenLink, the server's answer timers run on
// that clock: an answer is never late however slowly the machine runs, and
// ExpireLostAnswers ends the wait for an answer the drive withheld.
#include "comm/ETHdrv.h"
#include "comm/OvraActr.h"
#include "comm/OvraServ.h"
#include "comm/QpRegister.h"
#include "comm/RsDrv.h"
#include "platform/ComPorts.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimRunner.h"
#include "tools/drivesim/SimUdp.h"
#include "tests/support/ServerAnswerTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace vo::test {

struct SimComLink {
    void OpenLink() {
        Server = std::make_unique<TOvraServer>(ManualAnswerTime ? &ManualAnswerTime->Timers : nullptr);
        SetOvraServer(Server.get());
        ASSERT_TRUE(Server->AddPortDriver("COM7", std::make_shared<TRsDriver>(1, 38400)));
        Client = std::make_unique<TOvraClient>();
        RegisterOvraPatterns(*Client);
        SetOvraClient(Client.get());
    }
    void CloseLink() {
        SetOvraClient(nullptr);
        Client.reset();
        SetOvraServer(nullptr);
        Server.reset();
        Eth.reset();
        Udp.reset();
        Line.reset();
        Runner.reset();
        EthPort.reset();
        EthCloseDelay.reset();
        ComPortTable::Instance().Unmap("COM7");
    }

    void Attach(SimDriveDescription Drive) {
        Runner = std::make_unique<SimRunner>(std::move(Drive));
        LostSeen = Lost = TranscriptSeen = 0;
        HungUp = false;
        Line = std::make_unique<SimPtyTransport>(*Runner);
        Runner->Start();
        ComPortTable::Instance().Map("COM7", Line->SlavePath());
    }
    void Attach(const std::string& File) { Attach(SimLoadDrive(SimDataDir() + "/" + File)); }

    // Requests the drive received whose answer the master never gets: its
    // fault plan dropped the answer, spoilt its check sum or gave it another
    // command byte. HungUp: a request made the drive hang up the line, so
    // that nothing is answered any more.
    size_t LostAnswers(bool& HungUp) const {
        size_t n = 0;
        HungUp = false;
        for (const auto& e : Runner->Transcript().Entries()) {
            if (e.direction != SimDirection::In || e.note.find("fault ") == std::string::npos)
                continue;
            if (e.note.find(" drop") != std::string::npos || e.note.find(" badsum") != std::string::npos ||
                e.note.find(" echo=") != std::string::npos)
                ++n;
            if (e.note.find(" hangup") != std::string::npos)
                HungUp = true;
        }
        return n;
    }
    // With ManualAnswerTime: once for every lost answer (the server sends
    // one request at a time to the drive), advances the clock past the wait
    // for it as soon as that wait is armed; after a hang-up, past every wait.
    // Call it while the test waits
    // (MainSchedulerFixture's WhileRunning); every other wait for an answer
    // ends only with the answer.
    void ExpireLostAnswers() {
        if (!ManualAnswerTime || !Server || !Runner)
            return;
        if (const size_t size = Runner->Transcript().Size(); size != TranscriptSeen) {
            TranscriptSeen = size;
            Lost = LostAnswers(HungUp);
        }
        if (Lost < LostSeen) // the transcript was cleared
            LostSeen = Lost;
        if (Lost == LostSeen && !HungUp)
            return;
        int64_t longest = 0;
        for (int64_t w : ArmedAnswerWaits(*Server))
            longest = std::max(longest, w);
        if (longest == 0)
            return;
        if (Lost > LostSeen)
            ++LostSeen;
        ManualAnswerTime->Clock.Advance(longest);
    }

    TServerAnswerTime* ManualAnswerTime = nullptr;
    size_t LostSeen = 0; // lost answers whose wait was ended
    size_t Lost = 0, TranscriptSeen = 0; // the last count, and the transcript's size then
    bool HungUp = false;

    // The drive on Ethernet: its devices take the port "ETH" and the address
    // UdpAddress.
    void AttachUdp(SimDriveDescription Drive) {
        Runner = std::make_unique<SimRunner>(std::move(Drive));
        LostSeen = Lost = TranscriptSeen = 0;
        HungUp = false;
        Udp = std::make_unique<SimUdpTransport>(*Runner, UdpAddress, 0);
        Runner->Start();
        EthPort = std::make_unique<TScopedEthDrivePort>(Udp->Port());
        // The driver closes its endpoint at once when the last drive goes.
        EthCloseDelay = std::make_unique<TScopedTimeOverride>(EthDriverCloseDelay, 0);
        Eth = std::make_shared<TETHDriver>();
        ASSERT_TRUE(Server->AddPortDriver("ETH", Eth));
    }
    void AttachUdp(const std::string& File) { AttachUdp(SimLoadDrive(SimDataDir() + "/" + File)); }
    bool OverEthernet() const { return Udp != nullptr; }

    static constexpr const char* UdpAddress = "127.0.0.5";

    std::unique_ptr<TOvraServer> Server;
    std::unique_ptr<TOvraClient> Client;
    std::unique_ptr<SimRunner> Runner;
    std::unique_ptr<SimPtyTransport> Line;
    std::unique_ptr<SimUdpTransport> Udp;
    std::unique_ptr<TScopedEthDrivePort> EthPort;
    std::shared_ptr<TETHDriver> Eth;
    std::unique_ptr<TScopedTimeOverride> EthCloseDelay;
};

} // namespace vo::test
