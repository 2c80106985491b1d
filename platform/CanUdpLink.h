#pragma once
// TCanBusUdpLink: joins a virtual CAN bus of this process (CanAdapter.h) to
// the virtual buses of other processes on this machine, over UDP on the
// loopback address 127.0.0.1 only. One process (the drive simulator) runs
// the hub: it listens on a port and passes every frame between its bus and
// all peers that have spoken to it, and between the peers. Other processes
// (the program) join as clients; the CAN backend "udp:<port>" of
// CanLoadAdapter is a node of a local bus that a client links to the hub at
// that port.
//
// Each frame is one datagram: "VC", the extended flag (1 byte), the length
// (1 byte), the identifier (4 bytes, least significant first) and 0 to 8
// data bytes. A client says "VH" (hello) when it joins, so that the hub
// knows it before its first frame. Bus states and results injected into a
// bus stay in that process.
#include <cstdint>
#include <memory>
#include <string>

namespace vo {

class TCanBusUdpLink {
public:
    // A hub for the local bus BusName on 127.0.0.1:Port (0: a free port of
    // the system's choice). Raises vo::Exception when the port cannot be had.
    static std::unique_ptr<TCanBusUdpLink> Hub(const std::string& BusName, uint16_t Port);
    // A client that links the local bus BusName to the hub at 127.0.0.1:Port.
    static std::unique_ptr<TCanBusUdpLink> Client(const std::string& BusName, uint16_t Port);

    ~TCanBusUdpLink(); // stops passing frames
    TCanBusUdpLink(const TCanBusUdpLink&) = delete;
    TCanBusUdpLink& operator=(const TCanBusUdpLink&) = delete;

    // The hub's port (for a client: the hub's port it was given).
    uint16_t Port() const;
    // Peers the hub has heard of (a client: 1).
    size_t Peers() const;

private:
    struct TImpl;
    explicit TCanBusUdpLink(std::unique_ptr<TImpl> Impl);
    std::unique_ptr<TImpl> FImpl;
};

// The local bus name of the backend "udp:<port>": the one a client link for
// that port joins (made on first use, kept until the process ends).
std::string CanUdpBusFor(uint16_t Port);

} // namespace vo
