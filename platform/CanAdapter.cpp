/*
 * Implements the CAN board calls over two kinds of transport: a SocketCAN network interface, and a
 * named in-process bus that can also be linked to other processes over UDP. CanLoadAdapter turns a
 * library name into a backend text of the form kind:argument and builds the matching adapter.
 * Received frames are filtered, queued as items and announced through an event; the owner then
 * fetches them one at a time with CANPC_read_ac. The usual order is to open the board, set
 * acceptance, register the event and start the chip. On the virtual bus the locks are taken bus
 * first, then node, and no path may reverse that.
 */
#include "platform/CanAdapter.h"

#include "platform/CanUdpLink.h"
#include "platform/FdEvent.h"

#include <linux/can.h>
#include <linux/can/raw.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace vo {

namespace {

// Limit for received frames waiting in one adapter's queue. Once it is reached the newest frame is
// dropped and the older ones stay.
constexpr size_t MaxQueuedItems = 4096;

// One queue entry. Kind becomes the return value of CANPC_read_ac, where 0 already means an empty
// queue, so a queued item needs a non-zero kind.
struct TItem {
    int32_t Kind = 0;
    PARAM_STRUCT Param;
};

// Only bits set in Mask are compared, so a mask of 0 accepts any identifier. With Code 0x120 and
// Mask 0x7F0, 0x125 passes (both sides give 0x120) while 0x135 gives 0x130 and is refused.
bool Accepts(uint32_t Ident, uint32_t Code, uint32_t Mask) {
    return (Ident & Mask) == (Code & Mask);
}

// A function-local static is built on first use, so mappings may be set even while other static
// objects are still being constructed. It guards LibraryMap.
std::mutex& LibraryMutex() {
    static std::mutex m;
    return m;
}

// Library name to backend text. Callers must hold LibraryMutex for as long as they use the
// reference or an iterator into it.
std::map<std::string, std::string>& LibraryMap() {
    static std::map<std::string, std::string> m;
    return m;
}

// ------------------------------------------------------------------ SocketCAN

class TSocketCanAdapter : public TCanAdapter {
public:
    explicit TSocketCanAdapter(std::string Interface) : FInterface(std::move(Interface)) {}
    // Closing joins the reader thread, which works on this object's members; destroying a
    // std::thread that is still joinable would end the program.
    ~TSocketCanAdapter() override { INIPC_close_board(); }

    int32_t INIPC_initialize_board(CANPC_RESSOURCES*) override {
        std::lock_guard lock(FLock);
        // A second open is refused rather than replacing FFd, which would leak the first socket
        // and pull it from under the reader.
        if (FFd >= 0)
            return CanResDeviceOpen;
        // Non-blocking mode matters to ReadLoop: it reads until nothing is left while holding
        // FLock, and a blocking read there would stall the other calls.
        const int fd = ::socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
        if (fd < 0)
            return CanResNoDevice;
        sockaddr_can addr{};
        addr.can_family = AF_CAN;
        // if_nametoindex gives 0 for an unknown interface. That has to be caught before bind,
        // because index 0 would bind the socket to all CAN interfaces.
        addr.can_ifindex = static_cast<int>(::if_nametoindex(FInterface.c_str()));
        if (addr.can_ifindex == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return CanResNoDevice;
        }
        // Nothing passes until the chip is started.
        ::setsockopt(fd, SOL_CAN_RAW, CAN_RAW_FILTER, nullptr, 0);
        // Stored only after bind succeeded, so FFd >= 0 means an open, bound socket throughout the
        // class.
        FFd = fd;
        return CanResOk;
    }
    int32_t INIPC_close_board() override {
        // Must come before FLock is taken: the reader needs the same lock to finish its round, so
        // joining it with the lock held would deadlock. It also ensures that the descriptor is not
        // closed while the reader polls it.
        StopReader();
        std::lock_guard lock(FLock);
        if (FFd < 0)
            return CanResNotInitialized;
        ::close(FFd);
        FFd = -1;
        FStarted = false;
        // Unread frames are discarded, so CANPC_read_ac returns 0 after a close.
        FItems.clear();
        return CanResOk;
    }
    int32_t CANPC_reset_board() override { return Board(); }
    int32_t CANPC_reset_chip() override { return Board(); }
    // The bit rate is the interface's own.
    int32_t CANPC_initialize_chip(int32_t, int32_t, int32_t, int32_t, int32_t) override { return Board(); }
    int32_t CANPC_initialize_chip2(int32_t, int32_t, int32_t, int32_t, int32_t) override { return Board(); }
    int32_t CANPC_set_mode(int32_t, int32_t) override { return Board(); }
    int32_t CANPC_set_mode2(int32_t, int32_t) override { return Board(); }
    int32_t CANPC_set_output_control(int32_t) override { return Board(); }
    int32_t CANPC_set_output_control2(int32_t) override { return Board(); }
    // Only the extended code and mask are used; the standard pair is ignored. Before the chip is
    // started the values are just remembered and CANPC_start_chip installs them; afterwards a
    // change takes effect at once.
    int32_t CANPC_set_acceptance(uint32_t, uint32_t, uint32_t CodeXtd, uint32_t MaskXtd) override {
        std::lock_guard lock(FLock);
        if (FFd < 0)
            return CanResNotInitialized;
        FCode = CodeXtd;
        FMask = MaskXtd;
        return ApplyFilter();
    }
    int32_t CANPC_set_acceptance2(uint32_t A, uint32_t B, uint32_t C, uint32_t D) override {
        return CANPC_set_acceptance(A, B, C, D);
    }
    int32_t CANPC_enable_fifo() override { return Board(); }
    int32_t CANPC_start_chip() override {
        std::lock_guard lock(FLock);
        if (FFd < 0)
            return CanResNotInitialized;
        // Set before ApplyFilter, which does nothing while FStarted is false. This call is what
        // first lets frames through.
        FStarted = true;
        return ApplyFilter();
    }
    // Event is not owned and is signalled from the reader thread, so it has to outlive its
    // registration. A later call swaps the pointer under the lock and keeps the running thread.
    int32_t CANPC_set_interrupt_event(TFdEvent* Event) override {
        {
            std::lock_guard lock(FLock);
            if (FFd < 0)
                return CanResNotInitialized;
            FEvent = Event;
        }
        // Called after the lock is released, as the new thread takes FLock itself right away.
        StartReader();
        return CanResOk;
    }
    int32_t CANPC_send_data(uint32_t Ident, int32_t Xtd, int32_t DataLength, const uint8_t* Data) override {
        std::lock_guard lock(FLock);
        if (FFd < 0)
            return CanResNotInitialized;
        if (DataLength < 0 || DataLength > 8)
            return CanResParameter;
        can_frame f{};
        // The flag bit in can_id tells the kernel which frame format to send. The identifier is
        // cut to 29 or 11 bits first so that stray high bits cannot turn into flags.
        f.can_id = Xtd ? ((Ident & CAN_EFF_MASK) | CAN_EFF_FLAG) : (Ident & CAN_SFF_MASK);
        f.can_dlc = static_cast<uint8_t>(DataLength);
        if (DataLength > 0)
            std::memcpy(f.data, Data, static_cast<size_t>(DataLength));
        // The socket does not block, so a full transmit queue shows up here as CanResCommError
        // instead of a wait; the frame is not retried.
        return ::write(FFd, &f, sizeof f) == static_cast<ssize_t>(sizeof f) ? CanResOk : CanResCommError;
    }
    // Hands out the oldest item and returns its kind, or 0 with Param untouched when the queue is
    // empty.
    int32_t CANPC_read_ac(PARAM_STRUCT* Param) override {
        std::lock_guard lock(FLock);
        if (FItems.empty())
            return 0;
        *Param = FItems.front().Param;
        const int32_t kind = FItems.front().Kind;
        FItems.pop_front();
        return kind;
    }
    std::string FixedBitRateText() const override { return "the bit rate of " + FInterface; }

private:
    // Shared answer for settings that have no effect on a network interface: it only reports
    // whether the board is open.
    int32_t Board() {
        std::lock_guard lock(FLock);
        return FFd < 0 ? CanResNotInitialized : CanResOk;
    }
    // Expects FLock to be held and the socket to be open, since it does neither check nor lock.
    int32_t ApplyFilter() {
        if (!FStarted)
            return CanResOk;
        can_filter filter{};
        // The extended flag is put in both id and mask, so standard frames never match. Code 0x100
        // with mask 0x1FFFFFFF becomes id 0x80000100 and mask 0x9FFFFFFF, which passes extended
        // identifier 0x100 alone.
        filter.can_id = (FCode & CAN_EFF_MASK) | CAN_EFF_FLAG;
        filter.can_mask = (FMask & CAN_EFF_MASK) | CAN_EFF_FLAG;
        return ::setsockopt(FFd, SOL_CAN_RAW, CAN_RAW_FILTER, &filter, sizeof filter) == 0 ? CanResOk : CanResParameter;
    }
    void StartReader() {
        if (FReader.joinable())
            return;
        // StopReader leaves the flag true, so it has to be cleared before a reopened board gets a
        // new thread.
        FStop = false;
        FReader = std::thread([this] { ReadLoop(); });
    }
    // The flag is seen after at most one poll timeout, so a close can take about 100 ms. Without a
    // running reader it returns at once.
    void StopReader() {
        FStop = true;
        if (FReader.joinable())
            FReader.join();
    }
    // Reader thread: waits for the socket, moves the waiting frames into FItems and signals the
    // event.
    void ReadLoop() {
        while (!FStop.load()) {
            int fd;
            {
                // The descriptor is copied so that poll runs without the lock, leaving sending and
                // CANPC_read_ac free during the wait.
                std::lock_guard lock(FLock);
                fd = FFd;
            }
            if (fd < 0)
                return;
            pollfd p{fd, POLLIN, 0};
            // Timeouts and poll errors both lead back to the FStop check; the 100 ms limit is what
            // makes the thread stoppable.
            if (::poll(&p, 1, 100) <= 0)
                continue;
            std::lock_guard lock(FLock);
            can_frame f{};
            bool any = false;
            // Drains the socket until read has nothing more to give, so one wake-up may queue many
            // frames.
            while (FFd >= 0 && ::read(FFd, &f, sizeof f) == static_cast<ssize_t>(sizeof f)) {
                TItem item;
                const bool xtd = (f.can_id & CAN_EFF_FLAG) != 0;
                const bool rtr = (f.can_id & CAN_RTR_FLAG) != 0;
                // For an error frame the identifier bits carry error classes instead of an
                // address, so only the kind is passed on.
                if (f.can_id & CAN_ERR_FLAG) {
                    item.Kind = CanItemErrorFrame;
                } else {
                    item.Kind = xtd ? (rtr ? CanItemXtdRemote : CanItemXtdData) : (rtr ? CanItemStdRemote : CanItemStdData);
                    // Strips the flag bits: a can_id of 0x80000123 is an extended data frame with
                    // Ident 0x123.
                    item.Param.Ident = static_cast<int32_t>(f.can_id & (xtd ? CAN_EFF_MASK : CAN_SFF_MASK));
                    item.Param.DataLength = std::min<int32_t>(f.can_dlc, 8);
                    std::memcpy(item.Param.RcvData, f.data, 8);
                }
                // Over the limit the frame is still taken from the socket but dropped without
                // being counted.
                if (FItems.size() < MaxQueuedItems)
                    FItems.push_back(item);
                any = true;
            }
            // One signal covers the whole batch, so the receiver should call CANPC_read_ac until
            // it returns 0.
            if (any && FEvent)
                FEvent->SetEvent();
        }
    }

    std::string FInterface;
    std::mutex FLock;
    int FFd = -1;
    bool FStarted = false;
    uint32_t FCode = 0;
    uint32_t FMask = 0;
    TFdEvent* FEvent = nullptr;
    std::deque<TItem> FItems;
    std::thread FReader;
    std::atomic<bool> FStop{false};
};

} // namespace

// ------------------------------------------------------------------ loading

void CanMapLibrary(const std::string& LibraryName, const std::string& Backend) {
    // An empty Backend removes the mapping, and the library falls back to the environment variable
    // or the default. Adapters already loaded are not affected.
    std::lock_guard lock(LibraryMutex());
    if (Backend.empty())
        LibraryMap().erase(LibraryName);
    else
        LibraryMap()[LibraryName] = Backend;
}

// Looks in three places, first match wins: the mapping for this library, then VO_CAN_BACKEND if
// set and not empty, then SocketCAN on can0.
std::string CanLibraryBackend(const std::string& LibraryName) {
    {
        std::lock_guard lock(LibraryMutex());
        auto it = LibraryMap().find(LibraryName);
        if (it != LibraryMap().end())
            return it->second;
    }
    if (const char* env = std::getenv("VO_CAN_BACKEND"); env && *env)
        return env;
    return "socketcan:can0";
}

// Returns nullptr on failure and, if Reason is given, writes the cause there; on success Reason is
// left as it was.
std::unique_ptr<TCanAdapter> CanLoadAdapter(const std::string& LibraryName, std::string* Reason) {
    const std::string backend = CanLibraryBackend(LibraryName);
    // Splits at the first colon: "udp:5000" gives kind "udp" and argument "5000". Without a colon
    // the argument is empty, which no backend accepts, so the text ends in the last error below.
    const auto colon = backend.find(':');
    const std::string kind = backend.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : backend.substr(colon + 1);
    if (kind == "virtual" && !arg.empty()) {
        // LibraryName becomes the node's name on the bus, and true marks it as a program node, the
        // sort that injected results apply to.
        return TVirtualCanBus::Get(arg)->NewNode(LibraryName, true);
    }
    if (kind == "udp" && !arg.empty()) {
        // A virtual bus shared with the processes linked to the hub at
        // 127.0.0.1:<port> (drivesim --can PORT).
        char* end = nullptr;
        const unsigned long port = std::strtoul(arg.c_str(), &end, 10);
        // The whole argument must be a number from 1 to 65535: "12x" stops at the x, and "70000"
        // is out of range.
        if (!end || *end || port == 0 || port > 65535) {
            if (Reason)
                *Reason = "CAN backend \"" + backend + "\": no port";
            return nullptr;
        }
        try {
            // CanUdpBusFor yields the name of the bus linked to that port, so adapters loaded for
            // one port meet on the same bus. Its exceptions are turned into Reason.
            return TVirtualCanBus::Get(CanUdpBusFor(static_cast<uint16_t>(port)))->NewNode(LibraryName, true);
        } catch (const std::exception& e) {
            if (Reason)
                *Reason = "CAN backend \"" + backend + "\": " + e.what();
            return nullptr;
        }
    }
    if (kind == "socketcan" && !arg.empty()) {
        // A trial socket shows at load time whether the system supports raw CAN at all. The
        // interface name is not checked until the board is opened.
        const int probe = ::socket(PF_CAN, SOCK_RAW | SOCK_CLOEXEC, CAN_RAW);
        if (probe < 0) {
            if (Reason)
                *Reason = "SocketCAN is not available: " + std::string(std::strerror(errno));
            return nullptr;
        }
        ::close(probe);
        return std::make_unique<TSocketCanAdapter>(arg);
    }
    if (Reason)
        *Reason = "no CAN backend \"" + backend + "\"";
    return nullptr;
}

// ------------------------------------------------------------------ virtual bus

struct TVirtualCanBus::TImpl {
    // Guards all fields below. Where a node's lock is needed too, this one is taken first.
    mutable std::mutex Lock;
    // Not owned: a node enters itself in its constructor and leaves in its destructor.
    std::vector<TVirtualCanNode*> Nodes;
    // Forced result codes by entry name; an entry that is absent means normal behaviour.
    std::map<std::string, int32_t> Results;
    int32_t BusState = 0;
    uint64_t FramesSent = 0;
};

// A node's own state, guarded by its Lock because senders on other threads put frames into Items.
// Name and Program are set before the node is attached and do not change later.
struct TVirtualCanNode::TState {
    std::string Name;
    bool Program = false;
    mutable std::mutex Lock;
    bool BoardOpen = false;
    bool Started = false;
    int32_t Timing[5] = {};
    // With the initial zero masks every identifier of either format is accepted.
    uint32_t CodeStd = 0, MaskStd = 0, CodeXtd = 0, MaskXtd = 0;
    TFdEvent* Event = nullptr;
    std::deque<TItem> Items;
    // Running total of frames dropped because the queue was full, reported with the next frame
    // that fits.
    int32_t Overruns = 0;
};

namespace {
std::mutex& BusRegistryMutex() {
    static std::mutex m;
    return m;
}
// Holds a shared reference to each bus, so a bus survives between users until Remove is called.
std::map<std::string, std::shared_ptr<TVirtualCanBus>>& BusRegistry() {
    static std::map<std::string, std::shared_ptr<TVirtualCanBus>> r;
    return r;
}
} // namespace

TVirtualCanBus::TVirtualCanBus(std::string Name) : FName(std::move(Name)), FImpl(std::make_shared<TImpl>()) {}

// Creates the bus on first request; later calls with the same name return the same object, which
// is how separate adapters come to share it.
std::shared_ptr<TVirtualCanBus> TVirtualCanBus::Get(const std::string& Name) {
    std::lock_guard lock(BusRegistryMutex());
    auto& slot = BusRegistry()[Name];
    if (!slot)
        slot = std::shared_ptr<TVirtualCanBus>(new TVirtualCanBus(Name));
    return slot;
}

// Drops only the registry's reference. Nodes still attached keep the old bus alive, while the next
// Get with this name makes a new bus they are not on.
void TVirtualCanBus::Remove(const std::string& Name) {
    std::lock_guard lock(BusRegistryMutex());
    BusRegistry().erase(Name);
}

// shared_from_this requires the bus to be owned by a shared_ptr, as Get arranges; the node keeps
// that reference for its lifetime.
std::unique_ptr<TVirtualCanNode> TVirtualCanBus::NewNode(std::string NodeName, bool Program) {
    return std::unique_ptr<TVirtualCanNode>(new TVirtualCanNode(shared_from_this(), std::move(NodeName), Program));
}

// Makes the named entry fail with Code on program nodes until CanResOk is set for it or
// ClearResults is called.
void TVirtualCanBus::SetResult(const std::string& Entry, int32_t Code) {
    std::lock_guard lock(FImpl->Lock);
    if (Code == CanResOk)
        FImpl->Results.erase(Entry);
    else
        FImpl->Results[Entry] = Code;
}

void TVirtualCanBus::ClearResults() {
    std::lock_guard lock(FImpl->Lock);
    FImpl->Results.clear();
}

int32_t TVirtualCanBus::Injected(const std::string& Entry) const {
    std::lock_guard lock(FImpl->Lock);
    auto it = FImpl->Results.find(Entry);
    return it == FImpl->Results.end() ? CanResOk : it->second;
}

// The state is stored and announced under one lock, so no frame can slip between the two. Nodes
// that start later are not told; BusState gives them the current value.
void TVirtualCanBus::SetBusState(int32_t State) {
    std::lock_guard lock(FImpl->Lock);
    FImpl->BusState = State;
    for (TVirtualCanNode* n : FImpl->Nodes)
        n->Announce(State);
}

int32_t TVirtualCanBus::BusState() const {
    std::lock_guard lock(FImpl->Lock);
    return FImpl->BusState;
}

// Returns copies, so the result stays valid when nodes go away. Each node's lock is taken inside
// the bus lock, the same order as in Transmit.
std::vector<TVirtualCanBus::TNodeInfo> TVirtualCanBus::Nodes() const {
    std::lock_guard lock(FImpl->Lock);
    std::vector<TNodeInfo> out;
    for (TVirtualCanNode* n : FImpl->Nodes) {
        std::lock_guard nl(n->FState->Lock);
        TNodeInfo info;
        info.Name = n->FState->Name;
        info.Program = n->FState->Program;
        info.BoardOpen = n->FState->BoardOpen;
        info.Started = n->FState->Started;
        std::copy(std::begin(n->FState->Timing), std::end(n->FState->Timing), info.Timing);
        info.CodeXtd = n->FState->CodeXtd;
        info.MaskXtd = n->FState->MaskXtd;
        out.push_back(info);
    }
    return out;
}

uint64_t TVirtualCanBus::FramesSent() const {
    std::lock_guard lock(FImpl->Lock);
    return FImpl->FramesSent;
}

void TVirtualCanBus::Attach(TVirtualCanNode* Node) {
    std::lock_guard lock(FImpl->Lock);
    FImpl->Nodes.push_back(Node);
}

// Waits for the bus lock, so a delivery in progress ends before the node's state is destroyed.
void TVirtualCanBus::Detach(TVirtualCanNode* Node) {
    std::lock_guard lock(FImpl->Lock);
    std::erase(FImpl->Nodes, Node);
}

// Delivers in the sender's thread while the bus lock is held, so all receivers see frames in one
// order. The sender does not get its own frame back.
int32_t TVirtualCanBus::Transmit(TVirtualCanNode* From, const TCanFrame& Frame) {
    std::lock_guard lock(FImpl->Lock);
    // State 2 stops all traffic: the frame is neither counted nor delivered.
    if (FImpl->BusState == 2)
        return CanResCommError;
    // Counts once per frame, even if no node accepts it.
    ++FImpl->FramesSent;
    for (TVirtualCanNode* n : FImpl->Nodes)
        if (n != From)
            n->Offer(Frame);
    return CanResOk;
}

TVirtualCanNode::TVirtualCanNode(std::shared_ptr<TVirtualCanBus> Bus, std::string Name, bool Program)
    : FBus(std::move(Bus)), FState(std::make_unique<TState>()) {
    FState->Name = std::move(Name);
    FState->Program = Program;
    // Attached last, because the bus may deliver to the node as soon as it is listed.
    FBus->Attach(this);
}

TVirtualCanNode::~TVirtualCanNode() {
    FBus->Detach(this);
}

// Common gate for the calls: an injected result wins, then the board must be open. Callers test
// the returned code as a truth value, which relies on CanResOk being zero. It takes and releases
// the node lock itself, so it must be called before the caller locks.
int32_t TVirtualCanNode::Step(const char* Entry, bool NeedsBoard) const {
    if (FState->Program)
        if (const int32_t code = FBus->Injected(Entry); code != CanResOk)
            return code;
    if (NeedsBoard) {
        std::lock_guard lock(FState->Lock);
        if (!FState->BoardOpen)
            return CanResNotInitialized;
    }
    return CanResOk;
}

int32_t TVirtualCanNode::INIPC_initialize_board(CANPC_RESSOURCES*) {
    // The board check is switched off here, as this is the call that opens the board.
    if (const int32_t code = Step("INIPC_initialize_board", false))
        return code;
    std::lock_guard lock(FState->Lock);
    if (FState->BoardOpen)
        return CanResDeviceOpen;
    FState->BoardOpen = true;
    return CanResOk;
}

int32_t TVirtualCanNode::INIPC_close_board() {
    // An injected failure returns before anything changes, so the board stays open and its queue
    // is kept.
    if (const int32_t code = Step("INIPC_close_board"))
        return code;
    std::lock_guard lock(FState->Lock);
    FState->BoardOpen = false;
    FState->Started = false;
    FState->Items.clear();
    return CanResOk;
}

int32_t TVirtualCanNode::CANPC_reset_board() {
    return Step("CANPC_reset_board");
}

int32_t TVirtualCanNode::CANPC_reset_chip() {
    if (const int32_t code = Step("CANPC_reset_chip"))
        return code;
    std::lock_guard lock(FState->Lock);
    // The node stops sending and receiving, but acceptance, timing and items already queued
    // remain.
    FState->Started = false;
    return CanResOk;
}

int32_t TVirtualCanNode::CANPC_initialize_chip(int32_t presc, int32_t sjw, int32_t tseg1, int32_t tseg2, int32_t sam) {
    if (const int32_t code = Step("CANPC_initialize_chip"))
        return code;
    // Values out of range are refused before anything is stored, so the previous timing stays in
    // force. A prescaler of 64 is accepted, 65 is not.
    if (presc < 1 || presc > 64 || sjw < 1 || sjw > 4 || tseg1 < 1 || tseg1 > 16 || tseg2 < 1 || tseg2 > 8 || sam < 0 || sam > 1)
        return CanResParameter;
    std::lock_guard lock(FState->Lock);
    const int32_t t[5] = {presc, sjw, tseg1, tseg2, sam};
    std::copy(std::begin(t), std::end(t), FState->Timing);
    return CanResOk;
}

int32_t TVirtualCanNode::CANPC_initialize_chip2(int32_t presc, int32_t sjw, int32_t tseg1, int32_t tseg2, int32_t sam) {
    if (const int32_t code = Step("CANPC_initialize_chip2"))
        return code;
    (void)presc, (void)sjw, (void)tseg1, (void)tseg2, (void)sam; // the second channel is not on this bus
    return CanResOk;
}

int32_t TVirtualCanNode::CANPC_set_mode(int32_t, int32_t) {
    return Step("CANPC_set_mode");
}
int32_t TVirtualCanNode::CANPC_set_mode2(int32_t, int32_t) {
    return Step("CANPC_set_mode2");
}
int32_t TVirtualCanNode::CANPC_set_output_control(int32_t) {
    return Step("CANPC_set_output_control");
}
int32_t TVirtualCanNode::CANPC_set_output_control2(int32_t) {
    return Step("CANPC_set_output_control2");
}

// Replaces both pairs together under the lock, so no frame is tested against half of a new
// setting. Items already queued are not filtered again.
int32_t TVirtualCanNode::CANPC_set_acceptance(uint32_t AccCodeStd, uint32_t AccMaskStd, uint32_t AccCodeXtd, uint32_t AccMaskXtd) {
    if (const int32_t code = Step("CANPC_set_acceptance"))
        return code;
    std::lock_guard lock(FState->Lock);
    FState->CodeStd = AccCodeStd;
    FState->MaskStd = AccMaskStd;
    FState->CodeXtd = AccCodeXtd;
    FState->MaskXtd = AccMaskXtd;
    return CanResOk;
}

int32_t TVirtualCanNode::CANPC_set_acceptance2(uint32_t, uint32_t, uint32_t, uint32_t) {
    return Step("CANPC_set_acceptance2");
}

int32_t TVirtualCanNode::CANPC_enable_fifo() {
    return Step("CANPC_enable_fifo");
}

int32_t TVirtualCanNode::CANPC_start_chip() {
    if (const int32_t code = Step("CANPC_start_chip"))
        return code;
    std::lock_guard lock(FState->Lock);
    FState->Started = true;
    return CanResOk;
}

int32_t TVirtualCanNode::CANPC_set_interrupt_event(TFdEvent* Event) {
    if (const int32_t code = Step("CANPC_set_interrupt_event"))
        return code;
    std::lock_guard lock(FState->Lock);
    FState->Event = Event;
    // Frames may have been queued before the event was registered; signalling now keeps them from
    // waiting until the next one arrives.
    if (Event && !FState->Items.empty())
        Event->SetEvent();
    return CanResOk;
}

int32_t TVirtualCanNode::CANPC_send_data(uint32_t Ident, int32_t Xtd, int32_t DataLength, const uint8_t* Data) {
    if (const int32_t code = Step("CANPC_send_data"))
        return code;
    // A null Data is allowed for an empty frame only.
    if (DataLength < 0 || DataLength > 8 || (DataLength > 0 && !Data))
        return CanResParameter;
    {
        // The lock is released before Transmit, which takes the bus lock. Holding it would reverse
        // the bus-then-node order and could deadlock with two nodes sending at once.
        std::lock_guard lock(FState->Lock);
        if (!FState->Started)
            return CanResNotInitialized;
    }
    TCanFrame f;
    // Higher bits are cut off, not refused: standard identifier 0x801 is sent as 0x001.
    f.Ident = Xtd ? (Ident & 0x1FFFFFFF) : (Ident & 0x7FF);
    f.Xtd = Xtd != 0;
    f.Data.assign(reinterpret_cast<const char*>(Data), static_cast<size_t>(DataLength));
    return FBus->Transmit(this, f);
}

int32_t TVirtualCanNode::CANPC_read_ac(PARAM_STRUCT* Param) {
    // An injected code is returned in place of an item kind, and the queue stays as it is. There
    // is no check for an open board; an empty queue simply gives 0.
    if (FState->Program)
        if (const int32_t code = FBus->Injected("CANPC_read_ac"); code != CanResOk)
            return code;
    std::lock_guard lock(FState->Lock);
    if (FState->Items.empty())
        return 0;
    *Param = FState->Items.front().Param;
    const int32_t kind = FState->Items.front().Kind;
    FState->Items.pop_front();
    return kind;
}

// Queues an item directly, past the started check, the acceptance filter and the queue limit.
void TVirtualCanNode::InjectItem(int32_t Kind, const PARAM_STRUCT& Param) {
    std::lock_guard lock(FState->Lock);
    FState->Items.push_back({Kind, Param});
    if (FState->Event)
        FState->Event->SetEvent();
}

size_t TVirtualCanNode::Pending() const {
    std::lock_guard lock(FState->Lock);
    return FState->Items.size();
}

// Called by Transmit with the bus lock held. A frame counts only if the node is started and its
// filter for that frame format accepts it.
void TVirtualCanNode::Offer(const TCanFrame& Frame) {
    std::lock_guard lock(FState->Lock);
    if (!FState->Started)
        return;
    if (Frame.Xtd ? !Accepts(Frame.Ident, FState->CodeXtd, FState->MaskXtd)
                  : !Accepts(Frame.Ident, FState->CodeStd, FState->MaskStd))
        return;
    // The event is not signalled for a dropped frame; the loss shows up later through RecOverrun.
    if (FState->Items.size() >= MaxQueuedItems) {
        ++FState->Overruns;
        return;
    }
    TItem item;
    item.Kind = Frame.Xtd ? CanItemXtdData : CanItemStdData;
    item.Param.Ident = static_cast<int32_t>(Frame.Ident);
    item.Param.DataLength = static_cast<int32_t>(Frame.Data.size());
    item.Param.RecOverrun = FState->Overruns;
    // The length is not limited here; it relies on the sender keeping to 8 bytes, as
    // CANPC_send_data does.
    std::memcpy(item.Param.RcvData, Frame.Data.data(), Frame.Data.size());
    FState->Items.push_back(item);
    if (FState->Event)
        FState->Event->SetEvent();
}

// Queues a bus state change for a started node. Neither the acceptance filter nor the queue limit
// applies, so the notice gets through even when the queue is full of frames.
void TVirtualCanNode::Announce(int32_t State) {
    std::lock_guard lock(FState->Lock);
    if (!FState->Started)
        return;
    TItem item;
    item.Kind = CanItemBusState;
    item.Param.BusState = State;
    FState->Items.push_back(item);
    if (FState->Event)
        FState->Event->SetEvent();
}

} // namespace vo
