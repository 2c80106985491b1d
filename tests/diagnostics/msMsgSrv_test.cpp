// The message log over a pseudo-terminal to the simulated drive: start-up
// with the log telegrams, reads through the archived reader script, the
// message texts from the module descriptions, entries the drive overwrote
// during a read, the operating-hour counter, and the "Messages" item of
// configuration files.
#include "tests/diagnostics/LogFixture.h"

#include "devices/ConfXfer.h"
#include "kernel/PrgVars.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Enc.h"
#include "tests/support/ExpectError.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vo::test {
namespace {

using MessageLogTest = LogTestBase;

// Flattens the list in index order to "time|calendar|source|caption", so a single comparison
// covers count, order and contents. An entry without a calendar time shows as two bars in a row.
std::vector<std::string> Texts(const TMessagesService& S) {
    std::vector<std::string> out;
    for (int i = 0; i < S.MsgCount(); ++i) {
        const TMessage& m = S.MsgAtIndex(i);
        out.push_back(m.FMsgTime + "|" + m.FMsgRealTime + "|" + m.FSourceCaption + "|" + m.FMsgCaption);
    }
    return out;
}

// Follows the frames on the wire as well as the resulting list: the ring descriptions are asked
// for at start-up, the entries by an explicit read. The list is therefore still empty when the
// index checks run, and index 0 already throws.
TEST_F(MessageLogTest, StartUpAsksForTheRingsAndAReadTakesTheScriptsEntries) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    ASSERT_EQ(s.ServiceStatus(), dsStarted);
    EXPECT_EQ(s.ServiceVersion(), 4);
    EXPECT_EQ(s.ItemSize(), 32);
    ASSERT_EQ(s.SourceCount(), 2);
    EXPECT_EQ(s.SourceAtIndex(1).FCaption, "Motion Control");
    EXPECT_EQ(s.SourceAtIndex(1).FSourceID, 4096);
    ExpectError<Exception>([&] { s.SourceAtIndex(2); }, "TMessagesService.SourceAtIndex: Index out of bound.");
    ExpectError<Exception>([&] { s.MsgAtIndex(0); }, "TMessagesService.MsgAtIndex: Index out of bound.");
    ExpectError<Exception>([&] { s.SourceAtIndex(0).Messages(1); }, "TMessageSource.Messages: Index out of bound.");
    // Both services ask at start-up; each for itself.
    EXPECT_EQ(CountFrames("04 01"), 2u);
    EXPECT_EQ(CountFrames("04 02"), 2u);

    // Remembers how many frames have come in so far, so that the start-up telegrams stay out of
    // the sequence checked below.
    const std::size_t mark = FramesIn().size();
    ASSERT_TRUE(Read(s));
    // The pointer, the ring in block reads (1024 words from 0xB000), the pointer again.
    const auto frames = LogFrames(mark);
    // Stops here if a frame is lacking, because frames[1] and the loop over the middle rely on a
    // pointer request at both ends with at least one block read between them.
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames.front(), "04 03");
    EXPECT_EQ(frames.back(), "04 03");
    // The address goes out low byte first: 00 B0 00 00 is 0xB000. The 14 characters cover the
    // command byte and these four bytes, and leave the rest of the telegram open.
    EXPECT_EQ(frames[1].substr(0, 14), "30 00 B0 00 00");
    for (std::size_t i = 1; i + 1 < frames.size(); ++i) EXPECT_EQ(frames[i].substr(0, 2), "30") << i;
    EXPECT_EQ(Texts(s), (std::vector<std::string>{
                            "000000:00:01.000||Operating System|System started",
                            "000001:02:03.004|01.01.1970 19:12:16|Motion Control|Value $1234 reached",
                            "000001:02:04.000||Motion Control|Following error -3 counts",
                            "000001:02:05.000||Motion Control|Homing done",
                        }));
    // Help texts with their markers replaced: a parameter by its UPID text
    // (in the program's UPID display mode) and caption, a number that names
    // nothing stays.
    EXPECT_EQ(s.MsgAtIndex(1).FPropList.GetInfoStr("English"), "A value of 1000h (Max Current) was reached.");
    EXPECT_EQ(s.MsgAtIndex(1).FPropList.GetInfoStr("Deutsch"), "Ein Wert von 1000h (Max Current) wurde erreicht.");
    EXPECT_EQ(s.MsgAtIndex(3).FPropList.GetInfoStr("English"), "See 01234 for the method.");
    EXPECT_EQ(s.MsgAtIndex(1).FPropList.ObjType(), "Message");
    // The property list hangs on the message but takes the object to describe as an argument, so
    // the same message is passed in again. Item 0 gives the caption, item 1 the source.
    EXPECT_EQ(s.MsgAtIndex(1).FPropList.GetItemAtIndex(0).GetValue(&s.MsgAtIndex(1)), "Value $1234 reached");
    EXPECT_EQ(s.MsgAtIndex(1).FPropList.GetItemAtIndex(1).GetValue(&s.MsgAtIndex(1)), "Motion Control");

    // Read again with one new entry: each message once.
    Append(SimLogRing::Messages, {Entry(4096, 6, 4000000)});
    // The ring still holds the four entries of the first read, so they arrive a second time. Five
    // messages instead of nine show that entries already listed are recognised.
    ASSERT_TRUE(Read(s));
    const auto texts = Texts(s);
    ASSERT_EQ(texts.size(), 5u);
    // 4000000 ms is one hour (3600000) plus 400000 ms, which is 6 minutes 40 seconds. Being the
    // latest time, it lands at the end of the list.
    EXPECT_EQ(texts[4], "000001:06:40.000||Motion Control|First part, second part");
}

// Feeds hand-written entries straight to ConvertMsg, without a read. Hours are TimeHigh * 65536 +
// TimeMidHigh, milliseconds within the hour TimeMidLow * 65536 + TimeLow: TimeHigh 1 and
// TimeMidLow 1 give 65536 hours and 65536 ms, shown as 065536:01:05.536.
TEST_F(MessageLogTest, MessageTextsFollowTheSourcesDefinitions) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    // The calendar time is RealTimeHigh * 65536 + RealTimeLow seconds since 1970 plus
    // UTCTimeOffset hours: 65536 + 3600 = 69136 s is 19:12:16 on the first day. Both words 0 or
    // both 65535 mean no calendar time, whatever the offset. Extra values fill the placeholders of
    // the caption, so 4660 appears as $1234.
    const struct {
        const char* Entry;
        const char* Want; // time|calendar|source|caption, or "" when dropped
    } cases[] = {
        {"/ID 4096 /MsgValue 5 /TimeLow 1000 /TimeMidLow 0 /TimeMidHigh 1 /TimeHigh 0",
         "000001:00:01.000||Motion Control|Homing done"},
        {"/ID 4096 /MsgValue 5 /TimeLow 0 /TimeMidLow 0 /TimeMidHigh 0 /TimeHigh 0 /RealTimeLow 65535 "
         "/RealTimeHigh 65535 /UTCTimeOffset 0",
         "000000:00:00.000||Motion Control|Homing done"},
        {"/ID 4096 /MsgValue 5 /TimeLow 0 /TimeMidLow 0 /TimeMidHigh 0 /TimeHigh 0 /RealTimeLow 0 "
         "/RealTimeHigh 0 /UTCTimeOffset 3",
         "000000:00:00.000||Motion Control|Homing done"},
        {"/ID 4096 /MsgValue 5 /TimeLow 0 /TimeMidLow 0 /TimeMidHigh 2 /TimeHigh 0 /RealTimeLow 0 "
         "/RealTimeHigh 1 /UTCTimeOffset 1",
         "000002:00:00.000|01.01.1970 19:12:16|Motion Control|Homing done"},
        {"/ID 4096 /MsgValue 1 /TimeLow 4 /TimeMidLow 0 /TimeMidHigh 3 /TimeHigh 0 /ExtArray [A 4660]",
         "000003:00:00.004||Motion Control|Value $1234 reached"},
        {"/ID 4096 /MsgValue 2 /TimeLow 5 /TimeMidLow 0 /TimeMidHigh 3 /TimeHigh 0 /ExtArray [A 7 -3]",
         "000003:00:00.005||Motion Control|Following error -3 counts"},
        {"/ID 4096 /MsgValue 3 /TimeLow 6 /TimeMidLow 0 /TimeMidHigh 3 /TimeHigh 0 /ExtArray [A 7]",
         "000003:00:00.006||Motion Control|Scaled  end"},
        {"/ID 4096 /MsgValue 4 /TimeLow 7 /TimeMidLow 0 /TimeMidHigh 3 /TimeHigh 0 /ExtArray [A 7 8]",
         "000003:00:00.007||Motion Control|Mode  end"},
        // A time of more than 65535 hours, ms within the hour from both words.
        {"/ID 4095 /MsgValue 7 /TimeLow 0 /TimeMidLow 1 /TimeMidHigh 0 /TimeHigh 1",
         "065536:01:05.536||Operating System|Watchdog Reset"},
        // A value no record has: listed with an empty text.
        {"/ID 4096 /MsgValue 99 /TimeLow 8 /TimeMidLow 0 /TimeMidHigh 3 /TimeHigh 0",
         "000003:00:00.008||Motion Control|"},
        // An unknown source: dropped.
        {"/ID 17 /MsgValue 1 /TimeLow 9 /TimeMidLow 0 /TimeMidHigh 3 /TimeHigh 0", ""},
        // Entries that do not convert: skipped with a warning.
        {"/ID 4096 /MsgValue 1 /TimeLow 0 /TimeMidLow 0 /TimeMidHigh 4 /TimeHigh 0 /ExtArray [A ]", ""},
        {"/ID 4096 /MsgValue 1 /TimeLow 0 /TimeMidLow 0 /TimeMidHigh 4", ""},
    };
    for (const auto& c : cases) {
        // Without this the messages of the earlier cases would still be listed, and the comparison
        // with a single expected text would fail.
        s.ClearMessagesList();
        // ConvertMsg takes an array of entries as the reader script delivers it, so the case's
        // dictionary is wrapped in an array of one.
        TRef<TSLArray> arr = LogArray("[A [D " + std::string(c.Entry) + " ] ]");
        s.ConvertMsg(*arr, 0);
        // Tests the first character: an empty expected text stands for an entry that must not
        // reach the list at all.
        if (*c.Want == 0) {
            EXPECT_EQ(s.MsgCount(), 0) << c.Entry;
            continue;
        }
        EXPECT_EQ(Texts(s), std::vector<std::string>{c.Want}) << c.Entry;
    }
    // The trace has collected the lines of all cases, so the two warnings can be looked up after
    // the loop. The first comes from the empty ExtArray, the second from the entry that has no
    // TimeHigh.
    EXPECT_TRUE(Trace.Contains("placeholder index 0 outside the extra values (0)"));
    EXPECT_TRUE(Trace.Contains("TimeHigh"));

    // Equal times with other texts are all kept (the newest entry is
    // converted first, an older one goes after it), the same message once;
    // an entry that fails leaves the others.
    s.ClearMessagesList();
    TRef<TSLArray> arr = LogArray(
        "[A [D /ID 4096 /MsgValue 5 /TimeLow 0 /TimeMidLow 0 /TimeMidHigh 1 /TimeHigh 0 ]"
        "   [D /ID 4096 /MsgValue 0 /TimeLow 0 /TimeMidLow 0 /TimeMidHigh 1 /TimeHigh 0 ]"
        "   [D /ID 4096 /MsgValue 1 /TimeLow 0 /TimeMidLow 0 /TimeMidHigh 1 /TimeHigh 0 /ExtArray 5 ]"
        "   [D /ID 4096 /MsgValue 5 /TimeLow 0 /TimeMidLow 0 /TimeMidHigh 1 /TimeHigh 0 ] ]");
    // Going from the last entry to the first: "Homing done" is listed, the entry whose ExtArray is
    // a number fails, "Drive ready" has the same time and goes behind, and the second "Homing
    // done" is a duplicate. Two messages remain of four entries.
    s.ConvertMsg(*arr, 0);
    EXPECT_EQ(Texts(s), (std::vector<std::string>{"000001:00:00.000||Motion Control|Homing done", "000001:00:00.000||Motion Control|Drive ready"}));
}

// Entries are added while the read is under way. In a full ring they replace the oldest ones,
// whose bytes may already be half new when their block is read, so the service has to leave out as
// many as were added.
TEST_F(MessageLogTest, EntriesTheDriveOverwroteDuringTheReadAreSkipped) {
    const struct {
        int Entries, Appended, Want;
    } cases[] = {
        {64, 3, 61}, // a full ring: the three oldest may be gone
        {10, 3, 10}, // room left: nothing was overwritten
        {64, 0, 64},
    };
    // Each round needs a drive with another ring, so the whole set-up is built and taken down
    // inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entries);
        AttachLogs("vx41.drive", [&](SimLogConfig& L) {
            // 1024 bytes at 16 bytes an entry make a ring of 64, so 64 entries fill it exactly and
            // 10 leave room for the three that follow.
            L.entrySize = 16;
            L.msgBytes = 1024;
            L.messages.clear();
            // Entry i carries i as its extra value, which the caption prints. The caption thus
            // tells which entry survived, not just how many.
            for (int i = 0; i < c.Entries; ++i)
                L.messages.push_back(Entry(4096, 1, 1000 * static_cast<uint64_t>(i + 1), {int16_t(i)}));
        });
        TDevice& d = Online();
        TMessagesService& s = Msg(d);
        std::vector<SimLogEntry> more;
        // These times start at 500000 ms, behind the latest original entry at 64000 ms, and the
        // values start at 100, so an added entry could not be mistaken for an old one.
        for (int i = 0; i < c.Appended; ++i) more.push_back(Entry(4096, 1, 500000 + 1000 * uint64_t(i), {int16_t(100 + i)}));
        // The simulated drive runs beside the test, so its log is changed through WithProtocol.
        // The entries are handed over before the read starts and take effect in the middle of it.
        Runner->WithProtocol([&](SimProtocol&) {
            Logs->AppendAtBlockRead(SimLogRing::Messages, 2, more);
            return 0;
        });
        ASSERT_TRUE(Read(s));
        EXPECT_EQ(s.MsgCount(), c.Want);
        // Skipping overwritten entries is normal operation: the service must not write a line
        // about it, so any trace line that names it fails the case.
        for (const std::string& l : Trace.Lines())
            if (l.find("TMessagesService") != std::string::npos) ADD_FAILURE() << l;
        // With entries 0 to 2 dropped, the list starts at value 3. A wrong choice, such as
        // dropping the newest three, would keep the count of 61 but show $0000 here.
        if (c.Want == 61) {
            EXPECT_EQ(s.MsgAtIndex(0).FMsgCaption, "Value $0003 reached");
        }
        // Index 9 is the last of the ten original entries; the three added during the read are
        // left for a later one.
        if (c.Want == 10) {
            EXPECT_EQ(s.MsgAtIndex(9).FMsgCaption, "Value $0009 reached");
        }
        // Stop, destroy, then release the line and the runner: the device goes first because it
        // talks through both of them.
        ASSERT_TRUE(Stop(d));
        Manager->DestroyDevice(d);
        Line.reset();
        Runner.reset();
    }
}

// A read runs in steps after ReadMessages has returned. Clearing the list during that time has no
// effect; the same call works once the state is ssReady again.
TEST_F(MessageLogTest, ClearingWaitsForTheEndOfARead) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    ASSERT_TRUE(Read(s));
    ASSERT_EQ(s.MsgCount(), 4);
    s.ReadMessages();
    // Makes sure that the read is really under way; otherwise the call below would simply empty
    // the list and prove nothing.
    ASSERT_NE(s.WorkState(), TLogWorkState::ssReady);
    s.ClearMessagesList();
    EXPECT_EQ(s.MsgCount(), 4);
    ASSERT_TRUE(Until([&] { return s.WorkState() == TLogWorkState::ssReady; }));
    s.ClearMessagesList();
    EXPECT_EQ(s.MsgCount(), 0);
    // UpdateRequest is a set of bits, so the list bit is masked out before comparing. It tells
    // connected views that the list they show has changed.
    EXPECT_EQ(s.UpdateRequest() & urListView, urListView);
}

// Lets the read fail at its two stages, first at the pointer request and then at the block read.
// Both times the service must return to ssReady, release its update lock, keep running and hold a
// readable reason.
TEST_F(MessageLogTest, FailuresEndTheCycleWithAnErrorLine) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    // The drive refuses the pointer request once.
    Runner->Faults().Add(SimFaultRule::Parse("cmd=04 times=1 status=C2"));
    s.ReadMessages();
    // Waits for the state and the trace line together. The 194 in the line is the decimal form of
    // the injected status C2h.
    ASSERT_TRUE(Until([&] { return s.WorkState() == TLogWorkState::ssReady && Trace.Contains("Actor Result = 194"); }));
    EXPECT_EQ(s.MsgCount(), 0);
    // A lock left behind by the failed read would hold back the updates of the views from then on,
    // so the counter has to be back at 0.
    EXPECT_EQ(s.Provider().UpdateLockCounter(), 0);
    EXPECT_EQ(s.ServiceStatus(), dsStarted);
    // Why it failed stays for the window, in the result's words.
    EXPECT_EQ(s.ReadFailure(), "the drive refused the request (wrong length or contents) (C2h)");
    // A block read that fails ends the read with the block's result; the
    // pointer is not asked for again.
    Runner->Faults().Add(SimFaultRule::Parse("cmd=30 times=1 status=C3"));
    // Taken before the second attempt. A complete read asks for the pointer twice, before and
    // after the blocks, so a rise of one shows that the read ended at the failing block.
    const std::size_t pointers = CountFrames("04 03");
    s.ReadMessages();
    ASSERT_TRUE(Until([&] { return s.WorkState() == TLogWorkState::ssReady && Trace.Contains("reading the log failed"); }));
    EXPECT_EQ(s.Provider().UpdateLockCounter(), 0);
    EXPECT_EQ(s.ReadFailure(), "the address is outside the drive's memory (C3h)");
    EXPECT_EQ(CountFrames("04 03"), pointers + 1);
    // The next read works, and nothing failed any more.
    ASSERT_TRUE(Read(s));
    // Both fault rules had times=1 and are used up, so this read gets through to all four entries.
    // A successful read also empties the failure text.
    EXPECT_EQ(s.MsgCount(), 4);
    EXPECT_EQ(s.ReadFailure(), "");
}

// A drive that ignores the block read of its log while it answers the rest:
// that read fails with no answer (the status poll goes on, the drive is not
// lost), the service says so, and reads again once the drive answers.
TEST_F(MessageLogTest, AnIgnoredBlockReadOfTheRingIsToldAndTheNextReadWorks) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    // The rule matches block reads at the ring's address, so other telegrams are still answered.
    // With times=0 it does not run out after one hit and stays until it is removed by the number
    // returned here.
    const int ignored = Runner->Faults().Add(SimFaultRule::Parse("cmd=30 addr=B000 times=0 drop"));
    const std::size_t pointers = CountFrames("04 03");
    s.ReadMessages();
    // The state is back at ssReady only after the wait for the answer has run out. The failure
    // text is checked too, so that the condition cannot be met by a read that succeeded.
    ASSERT_TRUE(Until([&] { return s.WorkState() == TLogWorkState::ssReady && !s.ReadFailure().empty(); }));
    EXPECT_EQ(s.ReadFailure(), "Time out: No response from drive");
    EXPECT_EQ(s.MsgCount(), 0);
    EXPECT_EQ(CountFrames("04 03"), pointers + 1);
    EXPECT_EQ(s.Provider().UpdateLockCounter(), 0);
    EXPECT_EQ(d.DeviceType(), dtOnline);
    EXPECT_GE(Runner->Faults().Fired(ignored), 1u);
    // Has to come before the next read, whose block requests would otherwise be dropped as well.
    Runner->Faults().Remove(ignored);
    ASSERT_TRUE(Read(s));
    EXPECT_EQ(s.MsgCount(), 4);
    EXPECT_EQ(s.ReadFailure(), "");
    EXPECT_EQ(d.DeviceType(), dtOnline);
}

// One size is zero and the other is larger than the whole ring of 128 bytes. Neither gives a
// usable number of entries, so the read has to end after the pointer request, before a block is
// asked for.
TEST_F(MessageLogTest, EntrySizesTheRingCannotHoldEndTheRead) {
    for (int size : {0, 255}) {
        SCOPED_TRACE(size);
        AttachLogs("vx41.drive", [&](SimLogConfig& L) {
            L.entrySize = uint8_t(size);
            L.msgBytes = 128;
        });
        TDevice& d = Online();
        TMessagesService& s = Msg(d);
        // An unusable entry size does not stop the start; it is reported when a read is attempted.
        ASSERT_EQ(s.ServiceStatus(), dsStarted);
        const std::size_t reads = CountFrames("04 03");
        s.ReadMessages();
        // The frame count must have grown too, so that the wait ends after this read's pointer
        // request and not on an idle state alone.
        ASSERT_TRUE(Until([&] { return s.WorkState() == TLogWorkState::ssReady && CountFrames("04 03") > reads; }));
        ASSERT_TRUE(Until([&] { return Trace.Contains("does not fit the ring of 128 bytes"); }));
        // Takes in all log frames since the connection was made. If the pointer request is the
        // last of them, no block request followed it.
        EXPECT_EQ(LogFrames(0).back(), "04 03") << "no block read";
        ASSERT_TRUE(Stop(d));
        Manager->DestroyDevice(d);
        Line.reset();
        Runner.reset();
    }
}

// The refused request must not leave a lock or a busy state behind. Both log services end in
// dsError on their own while the device itself reaches dstStarted. The trace shows the result as
// decimal 193, the failure text as C1h.
TEST_F(MessageLogTest, StartUpFailuresLeaveTheBracketClosed) {
    // The drive does not know the log telegram.
    AttachLogs("vx31.drive");
    TDevice& d = Online();
    EXPECT_EQ(Msg(d).ServiceStatus(), dsError);
    EXPECT_EQ(Err(d).ServiceStatus(), dsError);
    EXPECT_EQ(Msg(d).Provider().UpdateLockCounter(), 0);
    EXPECT_EQ(Msg(d).WorkState(), TLogWorkState::ssReady);
    EXPECT_TRUE(Trace.Contains("04 01: Actor Result = 193"));
    EXPECT_EQ(Msg(d).ReadFailure(), "the drive does not have this command (C1h)");
    EXPECT_EQ(d.State(), dstStarted) << "the device's other services run on";
}

class MessageLogWithoutVariablesTest : public LogTestBase {
protected:
    void SetUp() override {
        // Set before the base class's SetUp runs, so that the set-up already sees the changed
        // value.
        WithVariables = false;
        LogTestBase::SetUp();
    }
};

// Start reports success although both log services fail, because a service that cannot start does
// not stop the device. The check for required services comes before the first telegram, so no "04
// 01" is counted.
TEST_F(MessageLogWithoutVariablesTest, MissingServicesStopTheStart) {
    AttachLogs();
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    EXPECT_EQ(Msg(d).ServiceStatus(), dsError);
    EXPECT_EQ(Err(d).ServiceStatus(), dsError);
    EXPECT_TRUE(Trace.Contains("couldn't start messages service: a required service is missing"));
    EXPECT_TRUE(Trace.Contains("couldn't start Errors service: variable service does not exist"));
    EXPECT_EQ(CountFrames("04 01"), 0u);
}

TEST_F(MessageLogTest, TheCounterIsReadOnlyWhileAViewIsConnected) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    Settle(std::chrono::milliseconds(1500));
    // The counter may be read by either of two commands, so both counts are added. Checking one
    // alone could miss a read made by the other.
    EXPECT_EQ(CountFrames("15 01 C0 17") + CountFrames("88 01 C0 17"), 0u) << "no view, no counter";
    EXPECT_EQ(s.OperatingHourCounterStr(), "");

    TServiceClient view;
    int counterUpdates = 0;
    // UpdateRequest tells what an update is about. Updates for other reasons reach the callback
    // too, so only those with the counter's bit are counted.
    view.SetOnUpdate([&](TServiceClient&) {
        if (s.UpdateRequest() & urOperatingHourCounter) ++counterUpdates;
    });
    view.Connect(s.Provider());
    // Two updates show that the counter is read again and again while the view is connected, not
    // just once on connecting.
    ASSERT_TRUE(Until([&] { return counterUpdates >= 2; }));
    EXPECT_EQ(s.OperatingHourCounterStr(), "000012:34:56");
    const std::size_t reads = CountFrames("15 01 C0 17 04") + CountFrames("88 01 C0 17");
    EXPECT_GE(reads, 2u);
    // 3661000 ms is 1 hour, 1 minute and 1 second, which takes 12:34:56 to 13:35:57. Moving the
    // simulated clock saves the real waiting time.
    Clock->Advance(3600000 + 61000);
    ASSERT_TRUE(Until([&] { return s.OperatingHourCounterStr() == "000013:35:57"; }));
    // The callback refers to counterUpdates, which is declared after the view and so ends before
    // it. Disconnecting here stops the updates while both still exist.
    view.Disconnect();
}

// Takes the list through the data interface that configuration files use: saved from a live drive,
// turned into text and back, and loaded into an offline device.
TEST_F(MessageLogTest, SavingAnOnlineDeviceReadsFirstAndAnOfflineLoadTakesTheList) {
    AttachLogs();
    TDevice& d = Online();
    TMessagesService& s = Msg(d);
    TDataInterface& intf = *s.GetDataInterface();
    EXPECT_EQ(intf.Caption(), "Messages");
    EXPECT_EQ(intf.ImageIndex(), 58);
    EXPECT_EQ(intf.GetTypeName(0), "Messages");
    ExpectError<Exception>([&] { intf.GetTypeName(1); }, "index out of bounds");
    TDataItem item;
    // GetDataInfo writes its names and version into the item, so the item's dictionary is created
    // first.
    item.CreateDataDict();
    intf.GetDataInfo(0, item);
    EXPECT_EQ(item.GetTypeName(), "Messages");
    EXPECT_EQ(item.GetDataName(), "Messages List");
    EXPECT_EQ(item.GetDataPath(), "Messages");
    EXPECT_EQ(item.GetVersion(), 1);

    // The save waits for a read of the drive, then stores the list.
    TExecuteControl control;
    int steps = 0;
    // Command 2 saves into the item, command 3 further down loads from it.
    control.SetCommand(2);
    control.SetData(&item);
    // Execute is called again through this callback until the control is idle. The counter shows
    // how many calls the save took.
    control.SetOnExecute([&](TExecuteControl& C) {
        ++steps;
        intf.Execute(C);
    });
    control.Execute(&s);
    ASSERT_TRUE(Until([&] { return control.WorkState() == wsIdle && steps >= 2; }));
    // The first call starts the read of the drive and the second, after the read has ended, stores
    // the list. A single step would mean that the list was stored without reading.
    EXPECT_EQ(steps, 2);
    // Nothing was read before the save, so two pointer requests stand for exactly one complete
    // read.
    EXPECT_EQ(CountFrames("04 03"), 2u);
    auto* data = dynamic_cast<TSLDictionary*>(item.DataDict()->FindObjWithName("Data"));
    ASSERT_NE(data, nullptr);
    const std::string text = SLEncodeToString(data);
    EXPECT_NE(text.find("/Time '000001:02:03.004' /Source 'Motion Control' /Caption 'Value $1234 reached'"),
              std::string::npos)
        << text;

    // Through the text notation into an offline device.
    TRef<TSLObject> back = SLDecodeString(SLEncodeToString(item.DataDict()));
    TDataItem loaded;
    loaded.AssignDataDict(dynamic_cast<TSLDictionary*>(back.Get()));
    // Counted before the offline device exists, so the comparison at the end covers its start, its
    // load and its read, and the refused load of the online device.
    const std::size_t frames = LogFrames().size();
    TDevice& off = NewDevice("VelkorOffline");
    off.SetStrVar("ConfigFile", RealPathToStored(DataPath("Configs/VX41-Sample.vkc")));
    ASSERT_TRUE(Start(off));
    TMessagesService& o = Msg(off);
    ASSERT_EQ(o.ServiceStatus(), dsStarted) << "at once, without telegrams";
    TExecuteControl load;
    load.SetCommand(3);
    load.SetData(&loaded);
    // Called directly and without a callback: a load needs no drive, so the list is complete when
    // this one call returns.
    o.GetDataInterface()->Execute(load);
    // The calendar time is not stored.
    EXPECT_EQ(Texts(o), (std::vector<std::string>{
                            "000000:00:01.000||Operating System|System started",
                            "000001:02:03.004||Motion Control|Value $1234 reached",
                            "000001:02:04.000||Motion Control|Following error -3 counts",
                            "000001:02:05.000||Motion Control|Homing done",
                        }));
    // Help texts come back from the descriptions; texts built from
    // placeholders find no record.
    EXPECT_EQ(o.MsgAtIndex(3).FPropList.GetInfoStr("English"), "See 01234 for the method.");
    EXPECT_EQ(o.MsgAtIndex(1).FPropList.GetNoOfInfoStr(), 0);
    // An online device does not load; an offline one sends nothing and reads nothing.
    s.ClearMessagesList();
    // Emptied first, so that a load taken by mistake would show up as messages in the list.
    s.GetDataInterface()->Execute(load);
    EXPECT_EQ(s.MsgCount(), 0);
    o.ReadMessages();
    // Leaves time for a telegram to turn up; comparing the count at once could miss one that is
    // sent a little later.
    Settle(std::chrono::milliseconds(200));
    EXPECT_EQ(LogFrames().size(), frames);
}

} // namespace
} // namespace vo::test

namespace vo::test {
namespace {

// The reader script on its own, in a script task against the simulated drive.
class MsgReaderScriptTest : public LogTestBase {
protected:
    // Runs the script on the message ring; the entries as
    // "ID/MsgValue/ms/ext,ext[/real/utc]", or the error text.
    std::vector<std::string> RunReader(int ItemSize, int RingBytes) {
        TScriptTask task;
        task.SetContext(TRef<TSLContext>(Storage->CreateContext(false)).Get());
        task.LoadScript(MsgReaderScript);
        TRef<TSLDictionary> par = MakeRef<TSLDictionary>();
        // Pointer and count come straight from the simulated drive, not from telegrams. Both are
        // taken in one call so that they describe the same state of the ring.
        const auto [ptr, count] = Runner->WithProtocol([&](SimProtocol&) {
            return std::pair{Logs->Pointer(SimLogRing::Messages), Logs->Count(SimLogRing::Messages)};
        });
        par->SetObjWithName("DeviceName", MakeRef<TSLString>(Device->Name()).Get());
        par->SetObjWithName("BufferStartAddr", MakeRef<TSLLongint>(0xB000).Get());
        par->SetObjWithName("BufferSize", MakeRef<TSLLongint>(RingBytes).Get());
        par->SetObjWithName("NumberOfMsg", MakeRef<TSLLongint>(count).Get());
        par->SetObjWithName("MsgSize", MakeRef<TSLLongint>(ItemSize).Get());
        par->SetObjWithName("PtrToNextMsg", MakeRef<TSLLongint>(ptr).Get());
        par->SetObjWithName("ServiceVersion", MakeRef<TSLLongint>(4).Get());
        // The script gets its input as one dictionary, which has to be in place before the task
        // starts.
        task.PushParameter(par.Get());
        task.Start();
        EXPECT_TRUE(Until([&] { return !task.GetRunning(); }));
        // A script error comes back as the only element, so a failed comparison prints the error
        // text instead of an empty list.
        if (task.Result != 0) return {task.GetErrorMsg()};
        TRef<TSLObject> result = task.PopResult();
        auto* dict = dynamic_cast<TSLDictionary*>(result.Get());
        auto* arr = dict ? dynamic_cast<TSLArray*>(dict->FindObjWithName("MsgArray")) : nullptr;
        if (!arr) return {"no MsgArray"};
        std::vector<std::string> out;
        // A failed block read is put in front of the entries; a result of 0 adds nothing, so the
        // expected lists of good reads need no extra element.
        if (const int64_t r = dict->GetIntWithName("ReadResult"); r != 0) out.push_back("ReadResult " + std::to_string(r));
        for (int i = 0; i < arr->GetCount(); ++i) {
            auto& e = *dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(i));
            std::string s = std::to_string(e.GetIntWithName("ID")) + "/" + std::to_string(e.GetIntWithName("MsgValue")) +
                "/" + std::to_string(LogEntryTimeMs(e)) + "/";
            auto* ext = dynamic_cast<TSLArray*>(e.GetObjWithName("ExtArray"));
            for (int k = 0; k < ext->GetCount(); ++k) s += (k ? "," : "") + std::to_string(ext->GetIntAtIndex(k));
            // The real time is present in entries of 32 bytes but not in those of 16, so the two
            // fields are added only if the script delivered them.
            if (e.GetNameExists("RealTimeLow"))
                s += "/" + std::to_string(e.GetIntWithName("RealTimeHigh") * 65536 + e.GetIntWithName("RealTimeLow")) +
                    "/" + std::to_string(e.GetIntWithName("UTCTimeOffset"));
            out.push_back(s);
        }
        return out;
    }
    // Set by each test before it calls RunReader, which passes the device's name to the script.
    // The device belongs to the manager, not to this class.
    TDevice* Device = nullptr;
};

// The rings hold four entries each. Six entries in 128 bytes at 32 bytes leave entries 3 to 6,
// five entries in 64 bytes at 16 bytes leave 2 to 5, oldest first in both cases. The larger
// entries carry six extra values, the smaller ones a single value.
TEST_F(MsgReaderScriptTest, ReadsTheRingOldestFirst) {
    const struct {
        const char* Name;
        int ItemSize, RingBytes, Entries;
        std::vector<std::string> Want;
    } cases[] = {
        {"full and wrapped, 32 bytes", 32, 128, 6, {"4096/3/3003/3,-3,0,0,0,0/1700000003/-2", "4096/4/4004/4,-4,0,0,0,0/1700000004/-2", "4096/5/5005/5,-5,0,0,0,0/1700000005/-2", "4096/6/3600006006/6,-6,0,0,0,0/1700000006/-2"}},
        {"partial, 32 bytes", 32, 128, 2, {"4096/1/1001/1,-1,0,0,0,0/1700000001/-2", "4096/2/2002/2,-2,0,0,0,0/1700000002/-2"}},
        {"full and wrapped, 16 bytes", 16, 64, 5, {"4096/2/2002/2", "4096/3/3003/3", "4096/4/4004/4", "4096/5/5005/5"}},
        {"partial, 16 bytes", 16, 64, 1, {"4096/1/1001/1"}},
        {"empty", 16, 64, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        AttachLogs("vx41.drive", [&](SimLogConfig& L) {
            L.entrySize = uint8_t(c.ItemSize);
            L.msgBytes = uint32_t(c.RingBytes);
            L.messages.clear();
            for (int i = 1; i <= c.Entries; ++i) {
                // The sixth entry gets 1000 hours on top: 6 * 1001 + 3600000000 = 3600006006 ms.
                // That is more than a signed 32-bit number holds, so a time put together in 32
                // bits would come out wrong.
                SimLogEntry e = Entry(4096, uint32_t(i), uint64_t(i) * 1001 + (i == 6 ? 3600000000ull : 0),
                                      {int16_t(i), int16_t(-i)});
                e.realTime = 1700000000u + uint32_t(i);
                e.utcOffset = -2;
                L.messages.push_back(e);
            }
        });
        Device = &Online();
        EXPECT_EQ(RunReader(c.ItemSize, c.RingBytes), c.Want);
        ASSERT_TRUE(Stop(*Device));
        Manager->DestroyDevice(*Device);
        Line.reset();
        Runner.reset();
    }
}

// A block read of the ring that fails is no script error: the script hands
// the read's result on, with no entries.
TEST_F(MsgReaderScriptTest, AFailedBlockReadGivesItsResultAndNoEntries) {
    AttachLogs();
    Device = &Online();
    Runner->Faults().Add(SimFaultRule::Parse("cmd=30 times=0 status=C3"));
    EXPECT_EQ(RunReader(32, 2048), std::vector<std::string>{"ReadResult 195"});
}

TEST_F(MsgReaderScriptTest, EntrySizesWithoutTheFixedFieldsAreRefused) {
    AttachLogs();
    Device = &Online();
    // Twelve bytes are refused by the script itself, so the only element returned is its error
    // text, which names the size.
    const auto out = RunReader(12, 128);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_NE(out[0].find("MsgReader: entry size 12 not supported"), std::string::npos) << out[0];
}

} // namespace
} // namespace vo::test

namespace vo::test {
namespace {

// Both logs through a configuration file: saved from the drive (each read
// first), loaded into an offline device made from that file.
class LogConfigFileTest : public LogTestBase {
protected:
    void SetUp() override {
        LogTestBase::SetUp();
        // Done after the base set-up and undone in TearDown before the base is taken down, so that
        // the setting does not outlast the test and its folder.
        SetUserDataDir(RealPathToStored(Temp.Path()));
    }
    void TearDown() override {
        SetUserDataDir("");
        LogTestBase::TearDown();
    }
    // Runs one transfer to its end. The transfer works in steps after Save or LoadAll has
    // returned, so the object has to stay alive until its command is idle; a transfer that hangs
    // ends at the limit and counts as failed.
    bool Run(TDevice& D, const std::string& Path, bool Save) {
        TConfigTransfer t(D);
        t.RegisterServiceInterfaces();
        if (Save)
            t.Save(RealPathToStored(Path));
        else
            t.LoadAll(RealPathToStored(Path));
        const bool done = RunUntil([&] { return t.ExecuteCommand() == ecIdle; }, vo::test::HangLimit);
        // Only an import reports its success.
        return done && (Save || (t.ActionSuccess() && !t.ImportAborted()));
    }
    TTempFolder Temp;
};

TEST_F(LogConfigFileTest, BothLogsRoundTripThroughAConfigurationFile) {
    AttachLogs();
    TDevice& d = Online();
    const std::string path = (Temp.Path() / "logs.vkc").string();
    ASSERT_TRUE(Run(d, path, true));
    EXPECT_EQ(CountFrames("04 03"), 4u) << "each log read once before the save";
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("'Messages List'"), std::string::npos);
    EXPECT_NE(text.str().find("'Errors List'"), std::string::npos);

    // Counted after the save, whose reads belong to the online device. What is sent from here on
    // would come from the offline one.
    const std::size_t frames = LogFrames().size();
    TDevice& off = NewDevice("VelkorOffline");
    off.SetStrVar("ConfigFile", RealPathToStored(path));
    ASSERT_TRUE(Start(off));
    ASSERT_TRUE(Run(off, path, false));
    EXPECT_EQ(Msg(off).MsgCount(), Msg(d).MsgCount());
    // The comparison with the online device would also hold for two empty lists; the fixed number
    // rules that out.
    ASSERT_EQ(Msg(off).MsgCount(), 4);
    EXPECT_EQ(Msg(off).MsgAtIndex(3).FMsgCaption, "Homing done");
    EXPECT_EQ(Msg(off).MsgAtIndex(3).FPropList.GetInfoStr("English"), "See 01234 for the method.");
    ASSERT_EQ(Err(off).ErrCount(), 2);
    EXPECT_EQ(Err(off).ErrAtIndex(0).GetStrVarProp(3), "00E0h");
    // The errors list keeps the calendar time through the file, unlike the messages list, because
    // it is part of the time text here.
    EXPECT_EQ(Err(off).ErrAtIndex(1).FErrTime, "000002:00:00.000 (14.11.2023 22:13:20)");
    EXPECT_EQ(Err(off).ErrAtIndex(1).FPropList.GetInfoStr("English"),
              "The position lag exceeded its limit.\rCheck 1001h (Position Limit).");
    EXPECT_EQ(LogFrames().size(), frames) << "the offline device sends nothing";
}

} // namespace
} // namespace vo::test
