// Virtual CAN buses of different processes joined over loopback UDP: frames
// pass both ways between the hub's bus and a client's, and between two
// clients; the program's backend "udp:<port>" is a node of such a bus.
#include "platform/CanUdpLink.h"

#include "platform/CanAdapter.h"
#include "platform/FdEvent.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace vo {
namespace {

struct TNode {
    explicit TNode(std::unique_ptr<TCanAdapter> A) : Adapter(std::move(A)) {
        CANPC_RESSOURCES r;
        EXPECT_EQ(Adapter->INIPC_initialize_board(&r), 0);
        EXPECT_EQ(Adapter->CANPC_set_acceptance(0, 0, 0, 0), 0);
        EXPECT_EQ(Adapter->CANPC_set_interrupt_event(&Event), 0);
        EXPECT_EQ(Adapter->CANPC_start_chip(), 0);
    }
    ~TNode() { Adapter->CANPC_set_interrupt_event(nullptr); }
    void Send(uint32_t Ident, const char* Data) {
        EXPECT_EQ(Adapter->CANPC_send_data(Ident, 1, static_cast<int32_t>(std::strlen(Data)),
                                           reinterpret_cast<const uint8_t*>(Data)),
                  0);
    }
    // The next data frame as "ident:text"; "" when none comes (a deadline
    // only a hang reaches).
    std::string Next() {
        const auto until = std::chrono::steady_clock::now() + vo::test::HangLimit;
        while (std::chrono::steady_clock::now() < until) {
            PARAM_STRUCT p;
            if (const int32_t kind = Adapter->CANPC_read_ac(&p); kind == CanItemXtdData)
                return std::to_string(p.Ident) + ":" +
                    std::string(reinterpret_cast<const char*>(p.RcvData), static_cast<size_t>(p.DataLength));
            Event.WaitFor(100);
            Event.ResetEvent();
        }
        return "";
    }
    TFdEvent Event;
    std::unique_ptr<TCanAdapter> Adapter;
};

TEST(CanBusUdpLink, FramesPassBetweenTheHubsBusAndItsClients) {
    std::unique_ptr<TCanBusUdpLink> hub = TCanBusUdpLink::Hub("link-hub", 0);
    ASSERT_NE(hub->Port(), 0);
    TNode drive(TVirtualCanBus::Get("link-hub")->NewNode("drive"));
    auto clientA = TCanBusUdpLink::Client("link-a", hub->Port());
    auto clientB = TCanBusUdpLink::Client("link-b", hub->Port());
    TNode a(TVirtualCanBus::Get("link-a")->NewNode("a", true));
    TNode b(TVirtualCanBus::Get("link-b")->NewNode("b", true));
    // The hub knows a client from its hello, before its first frame.
    ASSERT_TRUE(vo::test::Eventually([&] { return hub->Peers() >= 2; }));
    ASSERT_EQ(hub->Peers(), 2u);

    drive.Send(0x10000123, "answer");
    EXPECT_EQ(a.Next(), std::to_string(0x10000123) + ":answer");
    EXPECT_EQ(b.Next(), std::to_string(0x10000123) + ":answer");
    a.Send(0x10000456, "probe");
    EXPECT_EQ(drive.Next(), std::to_string(0x10000456) + ":probe");
    EXPECT_EQ(b.Next(), std::to_string(0x10000456) + ":probe");
    // Nothing comes back to the sender.
    PARAM_STRUCT p;
    EXPECT_EQ(a.Adapter->CANPC_read_ac(&p), 0);
}

TEST(CanBusUdpLink, TheUdpBackendIsANodeOfALinkedBus) {
    std::unique_ptr<TCanBusUdpLink> hub = TCanBusUdpLink::Hub("link-hub2", 0);
    TNode drive(TVirtualCanBus::Get("link-hub2")->NewNode("drive"));
    CanMapLibrary("udp-test.dll", "udp:" + std::to_string(hub->Port()));
    std::string reason;
    std::unique_ptr<TCanAdapter> adapter = CanLoadAdapter("udp-test.dll", &reason);
    ASSERT_NE(adapter, nullptr) << reason;
    TNode program(std::move(adapter));
    program.Send(0x10000001, "hi");
    EXPECT_EQ(drive.Next(), std::to_string(0x10000001) + ":hi");
    drive.Send(0x10000002, "ho");
    EXPECT_EQ(program.Next(), std::to_string(0x10000002) + ":ho");
    for (const char* bad : {"udp:", "udp:x", "udp:70000"}) {
        CanMapLibrary("udp-test.dll", bad);
        EXPECT_EQ(CanLoadAdapter("udp-test.dll", &reason), nullptr) << bad;
        EXPECT_NE(reason, "");
    }
    CanMapLibrary("udp-test.dll", "");
}

} // namespace
} // namespace vo
