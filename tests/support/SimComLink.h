#pragma once
// The communication server with an RS232 driver for "COM7" and its client;
// Attach puts a simulated drive behind "COM7" on a pseudo-terminal,
// AttachUdp puts it on Ethernet instead: UDP at 127.0.0.5 on a port of the
// test's own, reached through the server's "ETH" driver. With
// ManualAnswerTime set before OpenLink, the server's answer timers run on
// that clock: an answer is never late however slowly the machine runs, and
// the wait for an answer the drive withheld ends at once (TLostAnswerExpiry,
// from a task on the server's own scheduler, whatever loop the test runs
// meanwhile).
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
#include "tests/support/LostAnswerExpiry.h"
#include "tests/support/ServerAnswerTime.h"
#include "tests/support/UdpRelay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace vo::test {

struct SimComLink {
    void OpenLink() {
        Server = std::make_unique<TOvraServer>(ManualAnswerTime ? &ManualAnswerTime->Timers : nullptr);
        if (ManualAnswerTime)
            LostAnswers = std::make_unique<TLostAnswerExpiry>(*ManualAnswerTime, *Server);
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
        LostAnswers.reset();
        Server.reset();
        Eth.reset();
        Relay.reset();
        Udp.reset();
        Line.reset();
        Runner.reset();
        EthPort.reset();
        EthCloseDelay.reset();
        ComPortTable::Instance().Unmap("COM7");
    }

    // The drive behind "COM7"; Clock nullptr: the drive's time is real.
    void Attach(SimDriveDescription Drive, std::shared_ptr<SimClock> Clock = nullptr) {
        const bool realTime = Clock == nullptr;
        Runner = std::make_unique<SimRunner>(std::move(Drive), std::move(Clock));
        WatchRunner(realTime);
        Line = std::make_unique<SimPtyTransport>(*Runner);
        Runner->Start();
        ComPortTable::Instance().Map("COM7", Line->SlavePath());
    }
    void Attach(const std::string& File) { Attach(SimLoadDrive(SimDataDir() + "/" + File)); }

    // Stops the drive: nothing is answered any more, and with
    // ManualAnswerTime every wait for an answer ends at once.
    void StopDrive() {
        Runner->Stop();
        if (LostAnswers)
            LostAnswers->Silence();
    }

    // With ManualAnswerTime: the lost answers of the new drive end their
    // waits (Attach and AttachUdp call it).
    // RealTime: the drive's time is real (an actor's pause after a window on
    // a link that copies then ends at once).
    void WatchRunner(bool RealTime = true) {
        if (!LostAnswers)
            return;
        LostAnswers->Reset();
        LostAnswers->EndPauses(RealTime);
        if (ExpireLostAnswers)
            LostAnswers->Watch(*Runner);
    }

    TServerAnswerTime* ManualAnswerTime = nullptr;
    // Whether the waits for withheld answers end at once (LostAnswers), or
    // are left to a test that moves the clock through every wait itself:
    // the clock then has one mover. With two, the test may end such a wait
    // before LostAnswers looks, which then ends the next wait it finds, one
    // whose answer is on its way.
    bool ExpireLostAnswers = true;

    // The drive on Ethernet: its devices take the port "ETH" and the address
    // UdpAddress. ThroughRelay: behind a relay (TUdpRelay, on the drive's
    // clock) that copies and reorders datagrams as a network does; the
    // devices then take the relay's address, RelayAddress.
    void AttachUdp(SimDriveDescription Drive, std::shared_ptr<SimClock> Clock = nullptr, bool ThroughRelay = false) {
        Runner = std::make_unique<SimRunner>(std::move(Drive), Clock);
        WatchRunner(Clock == nullptr);
        Udp = std::make_unique<SimUdpTransport>(*Runner, UdpAddress, 0);
        Runner->Start();
        if (ThroughRelay)
            Relay = std::make_unique<TUdpRelay>(RelayAddress, UdpAddress, Udp->Port(), std::move(Clock));
        EthPort = std::make_unique<TScopedEthDrivePort>(Relay ? Relay->Port() : Udp->Port());
        // The driver closes its endpoint at once when the last drive goes.
        EthCloseDelay = std::make_unique<TScopedTimeOverride>(EthDriverCloseDelay, 0);
        Eth = std::make_shared<TETHDriver>();
        ASSERT_TRUE(Server->AddPortDriver("ETH", Eth));
    }
    void AttachUdp(const std::string& File) { AttachUdp(SimLoadDrive(SimDataDir() + "/" + File)); }
    bool OverEthernet() const { return Udp != nullptr; }
    // The address the devices on Ethernet take.
    const char* DriveAddress() const { return Relay ? RelayAddress : UdpAddress; }

    static constexpr const char* UdpAddress = "127.0.0.5";
    static constexpr const char* RelayAddress = "127.0.0.6";

    // Frames the server's devices sent and received so far.
    size_t FramesSent() const {
        size_t n = 0;
        for (const auto& d : Server->DeviceList().Devices())
            n += d->Counts().FramesSent;
        return n;
    }
    size_t FramesReceived() const {
        size_t n = 0;
        for (const auto& d : Server->DeviceList().Devices())
            n += d->FramesReceived();
        return n;
    }

    std::unique_ptr<TOvraServer> Server;
    std::unique_ptr<TOvraClient> Client;
    std::unique_ptr<SimRunner> Runner;
    std::unique_ptr<SimPtyTransport> Line;
    std::unique_ptr<SimUdpTransport> Udp;
    std::unique_ptr<TUdpRelay> Relay;
    std::unique_ptr<TScopedEthDrivePort> EthPort;
    std::shared_ptr<TETHDriver> Eth;
    std::unique_ptr<TScopedTimeOverride> EthCloseDelay;
    // With ManualAnswerTime; last, so that it goes before the server.
    std::unique_ptr<TLostAnswerExpiry> LostAnswers;
};

} // namespace vo::test
