#pragma once
// SimUdpTransport: serves one simulated drive as UDP datagrams, as a drive on
// Ethernet does: each datagram is one frame, and the answer goes back to the
// address and port the request came from. The socket is bound to a loopback
// address of the test's choice (127.0.0.N), so several drives can listen on
// the same port side by side. Every sender is its own master.
//
// SimUdpDiscovery is the drive's ear for the Ethernet discovery: a socket on
// the wildcard address at the drive's port (shared: every drive process gets
// its own copy of a broadcast to 127.255.255.255) that takes discovery
// requests only and answers through the drive's own socket, so the answer
// comes from the drive's address.
#include "platform/UdpSocket.h"
#include "tools/drivesim/SimRunner.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace vo {

class SimUdpTransport : public SimMedium {
public:
    // Binds Address:Port (Address as "127.0.0.5") and attaches to the runner;
    // throws vo::Exception when the socket cannot be had.
    SimUdpTransport(SimRunner& runner, const std::string& address, uint16_t port);
    ~SimUdpTransport() override;
    SimUdpTransport(const SimUdpTransport&) = delete;
    SimUdpTransport& operator=(const SimUdpTransport&) = delete;

    uint32_t Address() const { return address_; }
    uint16_t Port() const { return port_; }
    // A datagram the drive sends on its own to a master ("a.b.c.d:port").
    void SendUnsolicited(SimBytes frame, const std::string& master, int64_t delayMs = 0) {
        runner_.SendUnsolicited(*this, master, std::move(frame), delayMs);
    }

    std::string Name() const override { return "udp"; }
    void Write(std::string_view wire, const std::string& master) override;
    int PollFd() const override { return socket_.Handle(); }
    short PollEvents() const override;
    void OnPoll(short revents) override;
    // The cable is pulled: no datagram reaches the drive any more, and it
    // sends none.
    void HangUp() override { gone_ = true; }

private:
    SimRunner& runner_;
    TUdpSocket socket_;
    uint32_t address_ = 0;
    uint16_t port_ = 0;
    std::atomic<bool> gone_{false};
};

class SimUdpDiscovery : public SimMedium {
public:
    // Listens on 0.0.0.0 at the drive's port; throws vo::Exception when the
    // socket cannot be had. Declared after the drive's transport.
    SimUdpDiscovery(SimRunner& runner, SimUdpTransport& drive);
    ~SimUdpDiscovery() override;
    SimUdpDiscovery(const SimUdpDiscovery&) = delete;
    SimUdpDiscovery& operator=(const SimUdpDiscovery&) = delete;

    std::string Name() const override { return "udp-discovery"; }
    void Write(std::string_view wire, const std::string& master) override { drive_.Write(wire, master); }
    int PollFd() const override { return socket_.Handle(); }
    short PollEvents() const override;
    void OnPoll(short revents) override;

private:
    SimRunner& runner_;
    SimUdpTransport& drive_;
    TUdpSocket socket_;
};

} // namespace vo
