/*
 * Carries frames between a virtual bus of this process and UDP peers on the loopback address, as a
 * hub or as a client. A node on the bus queues the local frames and sets an event; one worker
 * thread waits on that event, the socket and a stop event, and moves frames both ways. A hub also
 * learns its peers from what they send and relays frames between them. The peer list is shared
 * with calling threads, so a lock guards it.
 */
#include "platform/CanUdpLink.h"

#include "platform/CanAdapter.h"
#include "platform/Exception.h"
#include "platform/FdEvent.h"
#include "platform/UdpSocket.h"

#include <poll.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace vo {

namespace {

constexpr uint32_t Loopback = 0x7F000001;

// Identifier 0x123, extended, with two data bytes gives 'V' 'C' 01 02 23 01 00 00 and then the
// data, 10 bytes in all.
MyAnsiString Encode(uint32_t Ident, bool Xtd, const uint8_t* Data, int32_t Length) {
    MyAnsiString d = "VC";
    d += static_cast<char>(Xtd ? 1 : 0);
    d += static_cast<char>(Length);
    for (int i = 0; i < 4; ++i) d += static_cast<char>((Ident >> (8 * i)) & 0xFF);
    for (int32_t i = 0; i < Length; ++i) d += static_cast<char>(Data[i]);
    return d;
}

// Accepts a datagram only when its size is exactly 8 plus its length byte; Data needs room for 8
// bytes. Xtd and Length may already be changed when it returns false.
bool Decode(const MyAnsiString& D, uint32_t& Ident, bool& Xtd, uint8_t* Data, int32_t& Length) {
    if (D.size() < 8 || D[0] != 'V' || D[1] != 'C') return false;
    Xtd = D[2] != 0;
    Length = static_cast<uint8_t>(D[3]);
    if (Length > 8 || D.size() != static_cast<size_t>(8 + Length)) return false;
    Ident = 0;
    // The unsigned cast keeps a byte of 0x80 or more from sign-extending over the bytes already
    // shifted in.
    for (int i = 3; i >= 0; --i) Ident = (Ident << 8) | static_cast<uint8_t>(D[4 + static_cast<size_t>(i)]);
    for (int32_t i = 0; i < Length; ++i) Data[i] = static_cast<uint8_t>(D[8 + static_cast<size_t>(i)]);
    return true;
}

} // namespace

struct TCanBusUdpLink::TImpl {
    bool IsHub = false;
    uint16_t HubPort = 0;
    std::unique_ptr<TVirtualCanNode> Node;
    TFdEvent Items; // the node has frames of the local bus
    TFdEvent Stop;
    TUdpSocket Socket;
    mutable std::mutex Lock;
    std::vector<std::pair<uint32_t, uint16_t>> PeerList;
    std::thread Thread;

    // Works on a copy of the list so that the lock is not held while sending. The default Except
    // matches no peer, as every listed address is Loopback.
    void SendToPeers(const MyAnsiString& D, std::pair<uint32_t, uint16_t> Except = {0, 0}) {
        std::vector<std::pair<uint32_t, uint16_t>> peers;
        {
            std::lock_guard lock(Lock);
            peers = PeerList;
        }
        for (const auto& p : peers) {
            if (p == Except) continue;
            try {
                Socket.SendTo(p.first, p.second, D);
            } catch (const std::exception&) {
                // A peer that went away: the others still get the frame.
            }
        }
    }

    void FromBus() {
        // Reset before draining: a frame that arrives during the loop sets the event again,
        // whereas a reset afterwards could lose that wakeup.
        Items.ResetEvent();
        PARAM_STRUCT p;
        while (const int32_t kind = Node->CANPC_read_ac(&p)) {
            if (kind != CanItemXtdData && kind != CanItemStdData) continue;
            SendToPeers(Encode(static_cast<uint32_t>(p.Ident), kind == CanItemXtdData, p.RcvData, p.DataLength));
        }
    }

    void FromPeers() {
        MyAnsiString d;
        uint32_t address = 0;
        uint16_t port = 0;
        while (Socket.ReceiveFrom(d, address, port)) {
            if (address != Loopback) continue; // this machine only
            const std::pair<uint32_t, uint16_t> from{address, port};
            // Comes before decoding, so that a hello, which Decode refuses, still registers its
            // sender.
            if (IsHub) {
                std::lock_guard lock(Lock);
                if (std::find(PeerList.begin(), PeerList.end(), from) == PeerList.end()) PeerList.push_back(from);
            }
            uint32_t ident = 0;
            bool xtd = true;
            uint8_t data[8] = {};
            int32_t length = 0;
            if (!Decode(d, ident, xtd, data, length)) continue; // a hello or something else
            Node->CANPC_send_data(ident, xtd ? 1 : 0, length, data);
            // The sender is left out, or it would get its own frame back.
            if (IsHub) SendToPeers(d, from);
        }
    }

    void Run() {
        pollfd fds[3] = {{Stop.Handle(), POLLIN, 0}, {Items.Handle(), POLLIN, 0}, {Socket.Handle(), POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 3, -1) < 0) continue;
            // Tested first, so a stop leaves frames still waiting unsent.
            if (fds[0].revents) return;
            if (fds[1].revents) FromBus();
            if (fds[2].revents) FromPeers();
        }
    }

    // The socket must be open by now, since the thread polls its handle. The event is set before
    // the chip starts, so the first frame already wakes the thread.
    void Start(const std::string& BusName) {
        Node = TVirtualCanBus::Get(BusName)->NewNode("udp-link");
        Node->INIPC_initialize_board(nullptr);
        Node->CANPC_set_acceptance(0, 0, 0, 0);
        Node->CANPC_set_interrupt_event(&Items);
        Node->CANPC_start_chip();
        Thread = std::thread([this] { Run(); });
    }
};

TCanBusUdpLink::TCanBusUdpLink(std::unique_ptr<TImpl> Impl) : FImpl(std::move(Impl)) {}

TCanBusUdpLink::~TCanBusUdpLink() {
    FImpl->Stop.SetEvent();
    if (FImpl->Thread.joinable()) FImpl->Thread.join();
    // Items is declared after Node and so destroyed before it; the node must not keep a pointer to
    // it.
    FImpl->Node->CANPC_set_interrupt_event(nullptr);
}

std::unique_ptr<TCanBusUdpLink> TCanBusUdpLink::Hub(const std::string& BusName, uint16_t Port) {
    auto impl = std::make_unique<TImpl>();
    impl->IsHub = true;
    impl->Socket.Open(Loopback, Port);
    // Read back from the socket because Port may be 0.
    impl->HubPort = impl->Socket.LocalPort();
    impl->Start(BusName);
    return std::unique_ptr<TCanBusUdpLink>(new TCanBusUdpLink(std::move(impl)));
}

std::unique_ptr<TCanBusUdpLink> TCanBusUdpLink::Client(const std::string& BusName, uint16_t Port) {
    if (Port == 0) throw Exception("TCanBusUdpLink.Client: no hub port");
    auto impl = std::make_unique<TImpl>();
    impl->HubPort = Port;
    impl->Socket.Open(Loopback, 0);
    impl->PeerList.emplace_back(Loopback, Port);
    impl->Start(BusName);
    // Without this, a client that only listens would stay unknown to the hub and receive nothing.
    impl->SendToPeers("VH");
    return std::unique_ptr<TCanBusUdpLink>(new TCanBusUdpLink(std::move(impl)));
}

uint16_t TCanBusUdpLink::Port() const { return FImpl->HubPort; }

size_t TCanBusUdpLink::Peers() const {
    std::lock_guard lock(FImpl->Lock);
    return FImpl->PeerList.size();
}

std::string CanUdpBusFor(uint16_t Port) {
    static std::mutex lock;
    // Kept until the process ends, past the end of every static object.
    static auto* links = new std::map<uint16_t, std::unique_ptr<TCanBusUdpLink>>;
    const std::string name = "udp:" + std::to_string(Port);
    std::lock_guard guard(lock);
    // The guard is held throughout, so two callers cannot both create a link for one port. If
    // Client throws, no entry is left and a later call tries again.
    if (!links->count(Port)) (*links)[Port] = TCanBusUdpLink::Client(name, Port);
    return name;
}

} // namespace vo
