// The simulated drive's message and error logs: the 04h telegram, the
// entry layout in RAM, the ring wrapping, entries appended while a ring is
// read, the operating-hour counter and the [logs] section of drive files.
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimLogs.h"
#include "tools/drivesim/SimProtocol.h"

#include "platform/Exception.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

// Checks SimLogs at three levels: on its own for the entry bytes and the ring, behind the protocol
// of whole sample drives, and through the parser for the [logs] section. LogDrive ties the logs of
// a description to its protocol, so entries added through Logs show in the answers, and block
// reads sent to the protocol act on the logs. Time is only what the caller passes in, so Frame
// hands NowMs to the drive and the hour counter is tested without waiting. Frame returns empty
// bytes if the drive is silent.
SimBytes Frame(SimProtocol& P, std::string_view Hex, int64_t NowMs = 0) {
    auto a = P.Answer(SimHex(Hex), SimContext{"rs232", NowMs});
    return a ? a->frame : SimBytes();
}

struct LogDrive {
    explicit LogDrive(const std::string& File) {
        SimDriveDescription d = SimLoadDrive(SimDataDir() + "/" + File);
        Logs = d.logs;
        Protocol = std::make_unique<SimProtocol>(std::move(d.drive));
        // Lets the tests send telegrams straight away; otherwise the drive would refuse them until
        // a login.
        Protocol->Drive().SetRequireLogin(false);
        // Logs is null for a file without a [logs] section, and the protocol then keeps its own
        // refusal of 04.
        if (Logs) SimInstallLogs(*Protocol, Logs);
    }
    // Shared with the installed handlers, so the tests see the same counts as the telegrams.
    std::shared_ptr<SimLogs> Logs;
    std::unique_ptr<SimProtocol> Protocol;
};

TEST(SimLogsTest, TelegramsAnswerTheFactsOfTheRings) {
    LogDrive vx41("vx41.drive");
    ASSERT_TRUE(vx41.Logs);
    EXPECT_EQ(SimToHex(Frame(*vx41.Protocol, "04 01")), "04 00 04 20");
    // Each ring is given by its address and a 2-byte size, low bytes first: 0xB000 with 0x0800,
    // then 0xB800 with 0x0400. The vx20 answer below has 3-byte addresses.
    EXPECT_EQ(SimToHex(Frame(*vx41.Protocol, "04 02")), "04 00 00 B0 00 00 00 08 00 B8 00 00 00 04");
    // Four messages of 32 bytes: the pointer at 128; two errors: at 64.
    EXPECT_EQ(SimToHex(Frame(*vx41.Protocol, "04 03")), "04 00 80 00 04 00 40 00 02 00");
    // A number that is not known gives C1, a missing one C2.
    EXPECT_EQ(SimToHex(Frame(*vx41.Protocol, "04 07")), "04 C1");
    EXPECT_EQ(SimToHex(Frame(*vx41.Protocol, "04")), "04 C2");

    LogDrive vx20("vx20.drive");
    EXPECT_EQ(SimToHex(Frame(*vx20.Protocol, "04 01")), "04 00 02 10");
    EXPECT_EQ(SimToHex(Frame(*vx20.Protocol, "04 02")), "04 00 00 30 00 00 01 00 31 00 00 01");

    // A drive without logs does not know the telegram.
    LogDrive vx31("vx31.drive");
    EXPECT_FALSE(vx31.Logs);
    EXPECT_EQ(SimToHex(Frame(*vx31.Protocol, "04 01")), "04 C1");
}

TEST(SimLogsTest, EntriesAreWrittenInTheLayout) {
    SimLogEntry e;
    e.id = 0x1000;
    e.value = 0x12345678;
    e.timeMs = 3723004; // 1 h, 123004 ms
    e.realTime = 0x00010000;
    e.utcOffset = -2;
    e.ext = {7, -3};
    // The milliseconds within the hour come before the hours: 123004 is 0x0001E07C, sent as 7C E0
    // 01 00, and then 01. The offset -2 is the byte FE.
    EXPECT_EQ(SimToHex(SimLogs::Encode(e, 24)),
              "00 10 78 56 34 12 7C E0 01 00 01 00 00 00 00 00 01 00 FE 00 07 00 FD FF");
    // Short entries have no calendar time: the extra values follow the time.
    EXPECT_EQ(SimToHex(SimLogs::Encode(e, 16)), "00 10 78 56 34 12 7C E0 01 00 01 00 00 00 07 00");
    e.realTime.reset();
    // A missing calendar time is filled with FF, while the offset keeps its place and value.
    EXPECT_EQ(SimToHex(SimLogs::Encode(e, 20)), "00 10 78 56 34 12 7C E0 01 00 01 00 00 00 FF FF FF FF FE 00");
}

TEST(SimLogsTest, AFullRingOverwritesItsOldestEntry) {
    SimLogConfig c;
    c.entrySize = 16;
    c.msgAddress = 0x100;
    c.msgBytes = 64; // four entries
    SimDrive drive;
    drive.AddRegion("RAM", SimRegionKind::Ram, 0, 0x1000);
    SimLogs logs(c);
    // Six entries go to the offsets 0, 16, 32, 48 and then again 0 and 16.
    for (int i = 1; i <= 6; ++i) {
        SimLogEntry e;
        e.id = uint16_t(i);
        logs.Append(drive, SimLogRing::Messages, e);
    }
    EXPECT_EQ(logs.Count(SimLogRing::Messages), 4u);
    EXPECT_EQ(logs.Pointer(SimLogRing::Messages), 32u); // entries 5 and 6 took slots 0 and 1
    const SimBytes ring = drive.Peek(0x100, 64);
    EXPECT_EQ(SimGetLE(ring, 0, 2), 5u);
    EXPECT_EQ(SimGetLE(ring, 16, 2), 6u);
    // Slot 2 still holds entry 3, now the oldest and the next to be overwritten, as the pointer 32
    // says.
    EXPECT_EQ(SimGetLE(ring, 32, 2), 3u);
    logs.Clear(drive, SimLogRing::Messages);
    EXPECT_EQ(logs.Count(SimLogRing::Messages), 0u);
    EXPECT_EQ(logs.Pointer(SimLogRing::Messages), 0u);
}

TEST(SimLogsTest, EntriesArriveAtTheNthBlockReadOfARing) {
    LogDrive vx41("vx41.drive");
    SimLogEntry e;
    e.id = 4096;
    // Arms three entries for the second block read; nothing is written yet.
    vx41.Logs->AppendAtBlockRead(SimLogRing::Messages, 2, {e, e, e});
    // A read elsewhere does not count.
    EXPECT_EQ(Frame(*vx41.Protocol, "30 00 01 00 00 04")[1], 0);
    // The first read of the ring still sees the old state: the id FF 0F is 4095.
    EXPECT_EQ(SimToHex(Frame(*vx41.Protocol, "30 00 B0 00 00 04")), "30 00 FF 0F 01 00");
    EXPECT_EQ(vx41.Logs->Count(SimLogRing::Messages), 4u);
    // The second read of the ring sees the drive write three more entries.
    Frame(*vx41.Protocol, "30 10 B0 00 00 04");
    EXPECT_EQ(vx41.Logs->Count(SimLogRing::Messages), 7u);
    EXPECT_EQ(vx41.Logs->BlockReads(SimLogRing::Messages), 2);
    // Seven entries of 32 bytes put the pointer at 224, or 0xE0. The 17 characters are the first
    // six bytes, which leaves the error ring out.
    EXPECT_EQ(SimToHex(Frame(*vx41.Protocol, "04 03")).substr(0, 17), "04 00 E0 00 07 00");
}

TEST(SimLogsTest, OperatingHourCounterRunsOnTheClock) {
    LogDrive vx41("vx41.drive");
    // 12:34:56 at time 0; 1.5 s later.
    EXPECT_EQ(SimToHex(Frame(*vx41.Protocol, "88 01 C0 17", 1500)), "88 00 0C 00 00 00");
    EXPECT_EQ(SimToHex(Frame(*vx41.Protocol, "88 01 C1 17", 1500)), "88 00 5C 01 20 00"); // 2097500 ms
    // An hour later the count is 13, here read with command 15 and a count of 4 bytes.
    EXPECT_EQ(SimToHex(Frame(*vx41.Protocol, "15 01 C0 17 04", 3600000)), "15 00 0D 00 00 00");
}

TEST(SimLogsTest, DriveFilesCheckTheLogSection) {
    const std::string head = "[identity]\nprotocol_version = 0x41\naddress_size = 4\ndata_size = 2\n"
                             "[region RAM]\nkind = ram\nbase = 0\nsize = 0x1000\n";
    SimDriveDescription d =
        SimParseDrive(head + "[logs]\nentry_size = 16\nmsg_address = 0x10\nmsg_bytes = 64\nmsg = id=1 value=0x10 ext=1,-1\n");
    ASSERT_TRUE(d.logs);
    ASSERT_EQ(d.logs->Config().messages.size(), 1u);
    EXPECT_EQ(d.logs->Config().messages[0].value, 16u);
    EXPECT_EQ(d.logs->Config().messages[0].ext, (std::vector<int16_t>{1, -1}));
    const struct {
        const char* Section;
        const char* Error;
    } bad[] = {
        {"[logs]\nsize = 1\n", "SimDriveFile: <text>:10: unknown key 'size' in [logs]"},
        {"[logs]\nmsg = id=x\n", "SimDriveFile: <text>:10: log entry: 'id=x' is no number"},
        {"[logs]\nerr = when=1\n", "SimDriveFile: <text>:10: log entry: unknown field 'when'"},
        {"[logs]\nmsg_bytes = 70000\n", "SimDriveFile: <text>:10: 'msg_bytes' out of range (at most 65535)"},
    };
    for (const auto& b : bad) {
        try {
            SimParseDrive(head + b.Section);
            ADD_FAILURE() << b.Section;
        } catch (const Exception& e) {
            // Compares the whole message, including the name <text> that stands in when the caller
            // gives none.
            EXPECT_EQ(std::string(e.what()), b.Error);
        }
    }
}

} // namespace
} // namespace vo
