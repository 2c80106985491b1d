/*
 * Two UDP media feed datagrams to the runner as frames: one also sends the drive's answers, the
 * other passes on only discovery requests. A master is known by the text "address:port", built on
 * receipt and taken apart again in Write to find the destination.
 */
#include "tools/drivesim/SimUdp.h"

#include "platform/Exception.h"

#include <poll.h>

namespace vo {

SimUdpTransport::SimUdpTransport(SimRunner& runner, const std::string& address, uint16_t port) : runner_(runner) {
    if (!UdpParseAddress(address, address_))
        throw Exception("SimUdpTransport.Create: no IPv4 address: " + address);
    // Shared with the discovery listeners of the drives on this port.
    socket_.Open(address_, port, true);
    port_ = socket_.LocalPort();
    // Attached last, because the runner's thread may poll the medium at once and needs the open
    // socket.
    runner_.Attach(*this);
}

SimUdpTransport::~SimUdpTransport() {
    // Detaching in the destructor body keeps socket_ alive until the runner has let go of it.
    runner_.Detach(*this);
}

short SimUdpTransport::PollEvents() const {
    return POLLIN;
}

void SimUdpTransport::Write(std::string_view wire, const std::string& master) {
    if (gone_)
        return;
    const auto colon = master.rfind(':');
    uint32_t address = 0;
    if (colon == std::string::npos || !UdpParseAddress(master.substr(0, colon), address))
        return;
    try {
        // stoul throws when the port text is not a number; the catch drops that datagram too.
        socket_.SendTo(address, static_cast<uint16_t>(std::stoul(master.substr(colon + 1))), SimBytes(wire));
    } catch (const std::exception&) {
        // The master is gone: the datagram is lost, as on a real network.
    }
}

void SimUdpTransport::OnPoll(short revents) {
    if (!(revents & POLLIN))
        return;
    SimBytes data;
    uint32_t address = 0;
    uint16_t port = 0;
    // Reads until the socket is empty. Once gone_ is set, datagrams are still read but discarded,
    // or the descriptor would stay readable and poll would keep returning at once.
    while (socket_.ReceiveFrom(data, address, port))
        if (!gone_)
            runner_.FrameIn(*this, UdpAddressText(address) + ":" + std::to_string(port), data, data);
}

SimUdpDiscovery::SimUdpDiscovery(SimRunner& runner, SimUdpTransport& drive) : runner_(runner), drive_(drive) {
    socket_.Open(0, drive.Port(), true);
    runner_.Attach(*this);
}

SimUdpDiscovery::~SimUdpDiscovery() {
    runner_.Detach(*this);
}

short SimUdpDiscovery::PollEvents() const {
    return POLLIN;
}

void SimUdpDiscovery::OnPoll(short revents) {
    if (!(revents & POLLIN))
        return;
    SimBytes data;
    uint32_t address = 0;
    uint16_t port = 0;
    // The two middle bytes are not checked: 05 12 34 00 passes, while 05 12 34 01 is skipped and
    // reading goes on.
    while (socket_.ReceiveFrom(data, address, port)) {
        // Only the discovery request: 05, group, 00.
        if (data.size() != 4 || data[0] != 0x05 || data[3] != 0x00)
            continue;
        runner_.FrameIn(*this, UdpAddressText(address) + ":" + std::to_string(port), data, data);
    }
}

} // namespace vo
