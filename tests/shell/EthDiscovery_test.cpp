// The Ethernet discovery without windows: the interfaces offered (their
// directed broadcasts, addresses without a network left out, a failing
// source) and the decoding of discovery replies of every length.
#include "shell/IPUtilities.h"
#include "shell/MainTask.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

// The first octet lands in the top byte, so Ip(127, 0, 0, 5) would be 0x7F000005. Each part is
// widened to unsigned before its shift, since 192 << 24 does not fit a signed int.
uint32_t Ip(int A, int B, int C, int D) {
    return uint32_t(A) << 24 | uint32_t(B) << 16 | uint32_t(C) << 8 | uint32_t(D);
}

TEST(EthAdapters, DirectedBroadcastOfEachSubnet) {
    struct TCase {
        uint32_t Address, Mask;
        const char* Broadcast;
    } cases[] = {
        {Ip(192, 168, 10, 7), Ip(255, 255, 255, 0), "192.168.10.255"},
        {Ip(127, 0, 0, 1), Ip(255, 0, 0, 0), "127.255.255.255"},
        {Ip(10, 1, 2, 3), Ip(255, 255, 240, 0), "10.1.15.255"},
        {Ip(172, 16, 5, 9), Ip(255, 255, 255, 255), "172.16.5.9"},
    };
    for (const TCase& c : cases) {
        // The blanks around the name must be gone from both the name and the caption.
        const TAdapterInfo a(" eth0 ", c.Address, c.Mask);
        EXPECT_EQ(a.FBroadcastIP, c.Broadcast);
        EXPECT_EQ(a.FName, "eth0");
        EXPECT_EQ(a.FCaption, "eth0 - " + a.FIpAddress);
    }
}

TEST(EthAdapters, AddressesWithoutNetworkAreLeftOutAndFailuresReported) {
    SetAdapterSource([](std::string*) {
        return std::vector<TIPv4Address>{{"eth0", 0, 0}, {"eth0", Ip(192, 168, 10, 7), Ip(255, 255, 255, 0)}, {"eth0", Ip(10, 0, 0, 2), Ip(255, 0, 0, 0)}};
    });
    // The old text and the three default entries must not survive the call: a success clears the
    // error and replaces the list instead of appending to it.
    MyAnsiString error = "old";
    std::vector<TAdapterInfo> list(3);
    Get_AdaptersInfo(error, list);
    EXPECT_EQ(error, "");
    ASSERT_EQ(list.size(), 2u);
    // One interface with two addresses: two entries told apart by the address.
    EXPECT_EQ(list[0].FCaption, "eth0 - 192.168.10.7");
    EXPECT_EQ(list[1].FCaption, "eth0 - 10.0.0.2");

    // A source reports failure through the string it is handed; the two entries from the call
    // before must then vanish too.
    SetAdapterSource([](std::string* E) {
        *E = "no access";
        return std::vector<TIPv4Address>{};
    });
    Get_AdaptersInfo(error, list);
    EXPECT_EQ(error, "GetAdapterInfo error: no access");
    EXPECT_TRUE(list.empty());
    // The source set here is shared beyond this test, so the lambda is taken out again.
    SetAdapterSource(nullptr);
}

// A reply of Size bytes: every field filled.
MyAnsiString Reply(std::size_t Size, char Protocol = '1', uint8_t Taken = 0) {
    // Built at full length and cut only at the end, so each field keeps its offset whatever the
    // size.
    MyAnsiString r(95, '\0');
    r[0] = 0x05;
    r[1] = static_cast<char>(Taken);
    r[2] = Protocol;
    // Low byte first: 0x2C + 0x01 * 256 = 300.
    r[3] = 0x2C; // group 300
    r[4] = 0x01;
    r.replace(5, 5, "AXIS1");
    // Also low byte first, giving 0x0050C2A41001. The explicit count of 6 keeps the closing zero
    // byte.
    const char mac[] = {0x01, 0x10, static_cast<char>(0xA4), static_cast<char>(0xC2), 0x50, 0x00};
    r.replace(37, 6, mac, 6);
    r.replace(43, 4, "R1.2");
    r[75] = 0x00; // running
    r[76] = 0x40;
    r[77] = 0x10;
    r[78] = 0x04;
    r.replace(79, 4, "VX41");
    return r.substr(0, Size);
}

// The sizes sit at field edges: the name ends at 37, the address at 43, the release text at 75. At
// 78 only one of the two type bytes is there, so the type stays 0; at 94 the type text lacks its
// last byte and stays empty.
TEST(EthReplies, FieldsAreTakenOnlyWhenWhole) {
    struct TCase {
        std::size_t Size;
        bool Decoded;
        int64_t MacId;
        bool Release;
        uint16_t State;
        int32_t Type;
        bool TypeText;
    } cases[] = {
        {36, false, 0, false, 0, 0, false},
        {37, true, 0, false, 0, 0, false},
        {42, true, 0, false, 0, 0, false},
        {43, true, 0x0050C2A41001, false, 0, 0, false},
        {75, true, 0x0050C2A41001, true, 0, 0, false},
        {78, true, 0x0050C2A41001, true, 0x4000, 0, false},
        {94, true, 0x0050C2A41001, true, 0x4000, 0x0410, false},
        {95, true, 0x0050C2A41001, true, 0x4000, 0x0410, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Size);
        TETHDeviceInfo d;
        // Starts false, so the true expected even for the undecoded 36 bytes must come from the
        // call.
        bool known = false;
        ASSERT_EQ(DecodeETHReply(Reply(c.Size), 0x7F000005, d, known), c.Decoded);
        EXPECT_TRUE(known);
        if (!c.Decoded)
            continue;
        EXPECT_EQ(d.IPAddress, 0x7F000005);
        EXPECT_EQ(d.Group, 300);
        // The name keeps its full 32 bytes, zero padding included, hence the comparison of a
        // prefix.
        EXPECT_EQ(d.DeviceName.size(), 32u);
        EXPECT_EQ(d.DeviceName.substr(0, 5), "AXIS1");
        EXPECT_EQ(d.MACID, c.MacId);
        EXPECT_EQ(d.ReleaseInfo.empty(), !c.Release);
        EXPECT_EQ(d.DeviceState, c.State);
        EXPECT_EQ(d.DeviceType, c.Type);
        EXPECT_EQ(d.DeviceTypeStr.empty(), !c.TypeText);
        EXPECT_EQ(d.LoginState, 0);
    }
}

TEST(EthReplies, ProtocolAndOwner) {
    TETHDeviceInfo d;
    bool known = true;
    EXPECT_FALSE(DecodeETHReply(Reply(95, '7'), 1, d, known));
    EXPECT_FALSE(known);
    ASSERT_TRUE(DecodeETHReply(Reply(95, '0', 0xB3), 1, d, known));
    EXPECT_EQ(d.ProtocolVersion, '0');
    EXPECT_EQ(d.LoginState, 2);
    // The length is given because the last byte is zero and would be lost from a plain C string.
    EXPECT_EQ(ETHDiscoveryRequest(300), MyAnsiString("\x05\x2C\x01\x00", 4));
    EXPECT_EQ(ETHDiscoveryRequest(0xFFFF), MyAnsiString("\x05\xFF\xFF\x00", 4));
    EXPECT_EQ(ETHBlinkRequest(), MyAnsiString("\x05\xFF\xFF\x01", 4));
}

} // namespace
} // namespace vo
