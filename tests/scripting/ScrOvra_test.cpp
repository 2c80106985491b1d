// The drive communication script classes run as script tasks against the
// simulated drive: the telegram each operation sends, the getters, drive and
// link failures, block reads and writes, hex texts, and an abort while an
// answer is due.
#include "scripting/ScrOvra.h"

#include "comm/OvraClnt.h"
#include "devices/StatSrv.h"
#include "kernel/HexBytes.h"
#include "parameters/PtStr.h"
#include "platform/Time.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/ExpectError.h"
#include "tests/support/Patience.h"

#include <algorithm>
#include <string>
#include <utility>

namespace vo::test {
namespace {

using namespace std::chrono_literals;

TEST(HexText, HexToBinAndItsErrors) {
    EXPECT_EQ(HexToBin("0aff"), MyAnsiString("\x0A\xFF"));
    EXPECT_EQ(HexToBin("A0fF"), MyAnsiString("\xA0\xFF"));
    ExpectError<Exception>([] { HexToBin("0AF"); }, "HexToBin: length of String must be a multiple of 2");
    EXPECT_THROW(HexToBin("0G"), EConvertError);
    EXPECT_THROW(HexToBin("0 "), EConvertError);
}

class OvraScriptTest : public ScriptDriveTest {
protected:
    // Whether the drive has sent the answer its delay fault held back.
    bool DelayedAnswerSent() const {
        for (const SimTranscriptEntry& e : Runner->Transcript().Entries())
            if (e.direction == SimDirection::Out && e.note.find("delay") != std::string::npos) return true;
        return false;
    }
};

// Every operation of "OvraInterface": the script's arguments and the request
// frame the drive received.
TEST_F(OvraScriptTest, EveryOperationSendsItsTelegram) {
    struct TCase {
        const char* Script;
        const char* Frame;
    };
    const TCase cases[] = {
        {"256 o.ReadMemory", "10 00 01 00 00"},
        {"256 4660 o.WriteMemory", "11 00 01 00 00 34 12"},
        {"16777472 4660 o.WriteFlash", "12 00 01 00 01 34 12"},
        {"o.StartProgram", "20"},
        {"o.StopProgram", "21"},
        {"16777216 o.EraseFlash", "23 00 00 00 01"},
        {"o.ResetDevice", "22"},
        {"'pw' o.DeviceLogin", "01 70 77"},
        {"o.DeviceLogout", "02"},
        {"1 o.ClearInstancePar", "89 06 01"},
        {"1 o.ClearInstanceAll", "89 09 01"},
        {"1 o.SetInstanceDefPar", "89 08 01"},
        {"256 16777216 8 o.CopyRamToFlash", "33 00 01 00 00 00 00 00 01 08 00"},
        {"o.UpdateUPIDList", "89 07 00"},
        {"'@34@12@02@01' o.SetParWithUPID", "89 34 12 02 01"},
        {"'@34@12' o.GetParWithUPID", "88 34 12"},
        {"0 o.GetInstanceTreeName", "88 10 00"},
        {"16777472 o.OldStartProgram", "20 00 01 00 01"},
        {"16777216 16781312 o.GetFirstEmptyAddr", "26 00 00 00 01 00 10 00 01"},
        {"o.EraseMemory", "89 0A"},
        {"'@01@02' o.SetBlockUPID", "16 01 02"},
        {"'@01@02' o.GetBlockUPID", "15 01 02"},
        {"o.EraseEntireFlash", "27"},
        {"o.CurveSaveRamToFlash", "90 0D"},
        {"o.CTSaveRamToFlash", "94 08"},
        {"1 o.RebootDevice", "22 01"},
        {"'@05' o.BlinkDevice", "05 05"},
    };
    for (const TCase& c : cases) {
        Mark = FramesIn().size();
        auto task = Run("'BOX1' OvraInterface /o exch def " + std::string(c.Script) + " o.GetResult");
        EXPECT_EQ(task->Result, 0) << c.Script << ": " << task->GetErrorMsg();
        const auto frames = NewRequests();
        ASSERT_FALSE(frames.empty()) << c.Script;
        EXPECT_EQ(frames.front(), c.Frame) << c.Script;
    }
}

// A letter code page 1252 lacks (a UTF-8 script's text) is refused by
// every operation that sends a script's string, in the words a parameter's
// value is refused with, and nothing is sent; a text of code page 1252
// letters and bytes ("@xx", 0x81 among them) goes byte for byte.
TEST_F(OvraScriptTest, AStringWithALetterTheDriveLacksIsRefusedAndOthersGoByteForByte) {
    const auto k = [](const char* Utf8) { return "'" + KeptLiteral(Utf8) + "'"; };
    const std::string motor = k("M\xD0\x96\xD0\xAF"
                                "r");
    const std::string zurich = k("Z\xC3\xBCrich");
    struct TCase {
        std::string Refused; // the call with the letters
        std::string Sent; // the call with code page 1252 letters and bytes
        const char* Frame;
    };
    const TCase cases[] = {
        {k("\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C") + " o.DeviceLogin", zurich + " o.DeviceLogin",
         "01 5A FC 72 69 63 68"},
        {"'@02@72@10' " + motor + " add '@00' add o.SetParWithUPID",
         "'@02@72@10' " + zurich + " add '@81@00' add o.SetParWithUPID", "89 02 72 10 5A FC 72 69 63 68 81 00"},
        {"'@34@12' " + motor + " add o.GetParWithUPID", "'@34@12@81' o.GetParWithUPID", "88 34 12 81"},
        {motor + " '@01@02' add o.SetBlockUPID", zurich + " '@01@02' add o.SetBlockUPID", "16 5A FC 72 69 63 68 01 02"},
        {motor + " o.GetBlockUPID", "'@81@FF' o.GetBlockUPID", "15 81 FF"},
        {motor + " o.BlinkDevice", zurich + " o.BlinkDevice", "05 5A FC 72 69 63 68"},
    };
    for (const TCase& c : cases) {
        Mark = FramesIn().size();
        EXPECT_EQ(Eval("'BOX1' OvraInterface /o exch def [B " + c.Refused + " 'went on' ] [B /Msg get ] tryexcept"),
                  "'" + std::string(UnstorableEntryText) + "'")
            << c.Refused;
        Mark = FramesIn().size();
        auto task = Run("'BOX1' OvraInterface /o exch def " + c.Sent + " o.GetResult");
        EXPECT_EQ(task->Result, 0) << c.Sent << ": " << task->GetErrorMsg();
        // (The refused call sent nothing: the first request since is the
        // one sent next.)
        const auto frames = NewRequests();
        ASSERT_FALSE(frames.empty()) << c.Sent;
        EXPECT_EQ(frames.front(), c.Frame) << c.Sent;
    }
    // A hex text with such a letter is refused in the same words; the
    // writer keeps what it held.
    Mark = FramesIn().size();
    EXPECT_EQ(Eval("'BOX1' BlockWriter /w exch def 1024 false w.Put '0102' w.PutData [B " + k("0\xD0\x96") +
                   " w.PutData ] [B /Msg get ] tryexcept [B 1024 " + k("\xD0\x96\xD0\x96") +
                   " false w.WriteBlock ] [B /Msg get ] tryexcept w.GetSize"),
              "'" + std::string(UnstorableEntryText) + "' '" + std::string(UnstorableEntryText) + "' 2");
    EXPECT_EQ(NewRequests(), std::vector<std::string>{});
}

// A text put into a block is the drive's bytes, one a letter: a letter code
// page 1252 lacks is refused in the words SetParameterValue refuses it with,
// the writer keeps what it held and nothing reaches the drive; a text of
// code page 1252 letters, or bytes the drive gave (0x81 among them), goes
// byte for byte and the memory after it stays as it was.
TEST_F(OvraScriptTest, PutBinDataRefusesLettersTheDriveCannotKeep) {
    const auto k = [](const char* Utf8) { return "'" + KeptLiteral(Utf8) + "'"; };
    Poke(0x400, MyAnsiString(12, 'x'));
    Mark = FramesIn().size();
    EXPECT_EQ(Eval("'BOX1' BlockWriter /w exch def 1024 false w.Put 'ab' w.PutBinData [B " +
                   k("\xD0\x9C\xD0\xBE\xD1\x82\xD0\xBE\xD1\x80"
                     "1") +
                   " w.PutBinData 'went on'] [B /Msg get] tryexcept w.GetSize w.Execute w.GetResult"),
              "'" + std::string(UnstorableEntryText) + "' 2 0");
    EXPECT_EQ(NewRequests(), std::vector<std::string>{"31 00 04 00 00 61 62"});
    EXPECT_EQ(Peek(0x400, 12), MyAnsiString("abxxxxxxxxxx"));

    Mark = FramesIn().size();
    EXPECT_EQ(Eval("'BOX1' BlockWriter /w exch def 1024 false w.Put " + k("Z\xC3\xBCrich") +
                   " w.PutBinData '@81@D0' w.PutBinData w.GetSize w.Execute w.GetResult"),
              "8 0");
    EXPECT_EQ(NewRequests(), std::vector<std::string>{"31 00 04 00 00 5A FC 72 69 63 68 81 D0"});
    EXPECT_EQ(Peek(0x400, 12), MyAnsiString("Z\xFCrich\x81\xD0xxxx"));
}

TEST_F(OvraScriptTest, GettersGiveTheAnswersValues) {
    Poke(0x100, MyAnsiString("\x34\x12"));
    EXPECT_EQ(Eval("'BOX1' OvraInterface /o exch def 256 o.ReadMemory o.GetResult o.GetData o.GetAddress"),
              "0 4660 256");
    // The tree name stays through a later block request by UPID.
    EXPECT_EQ(Eval("'BOX1' OvraInterface /o exch def 0 o.GetInstanceTreeName o.GetDataStr "
                   "'@00@10@01@00' o.GetBlockUPID o.GetDataStr"),
              "'VxMotion_Std_V1S2' 'VxMotion_Std_V1S2'");
    EXPECT_EQ(Eval("'BOX1' OvraInterface /o exch def o.GetDataStr o.GetResult"), "'' 0");
}

// A script that logs the drive out: the status poll is refused, which the
// device shows as a lost connection, but the drive still answers, so what
// the script sends reaches it, and a new login brings the device back.
TEST_F(OvraScriptTest, ADriveLoggedOutByAScriptStillGetsWhatIsSent) {
    TScopedTimeOverride fastPoll{StatusServicePollInterval, 20};
    auto task = Run("'BOX1' OvraInterface /o exch def o.DeviceLogout o.GetResult");
    EXPECT_EQ(Results(*task), "0");
    ASSERT_TRUE(RunUntil([&] { return Device->DeviceType() == dtConnectionLost; }, vo::test::HangLimit));
    EXPECT_FALSE(Device->DriveSilent());

    Mark = FramesIn().size();
    task = Run("'BOX1' OvraInterface /o exch def 256 o.ReadMemory o.GetResult 'user' o.DeviceLogin o.GetResult");
    EXPECT_EQ(Results(*task), "197 0") << "C5h (not logged in), then the login";
    // (The refusal and the login are each proven by a barrier.)
    EXPECT_EQ(NewRequests(), (std::vector<std::string>{"10 00 01 00 00", "01 75 73 65 72"}));
    EXPECT_TRUE(RunUntil([&] { return Device->DeviceType() == dtOnline; }, vo::test::HangLimit));
}

TEST_F(OvraScriptTest, AFailedOperationIsAResultAndGetDataRaises) {
    Runner->Faults().Add("cmd=10 times=0 drop");
    auto task = Run("'BOX1' OvraInterface /o exch def 256 o.ReadMemory o.GetResult [B o.GetData] [B /Msg get] "
                    "tryexcept");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "178 'TOvraScriptClass.GetData: Ovra error: 178 occurs!'");
}

TEST_F(OvraScriptTest, ConstructionErrorsReachTheScript) {
    EXPECT_EQ(Eval("[B 'X' OvraInterface] [B /Msg get] tryexcept"),
              "'TDeviceManager.GetDevice: device with name @'X@' not found'");
    EXPECT_EQ(Eval("[B 'X' BlockReader] [B /Msg get] tryexcept"),
              "'TDeviceManager.GetDevice: device with name @'X@' not found'");
    auto task = Run("'X' BlockWriter");
    EXPECT_EQ(task->Result, 1);
    EXPECT_EQ(task->GetErrorMsg(), "Runtime error: TDeviceManager.GetDevice: device with name 'X' not found");
}

TEST_F(OvraScriptTest, BlockReaderReadsWordsLowByteFirst) {
    Poke(0x200, MyAnsiString("\x01\x02\x03\x04\x0A\xFF"));
    EXPECT_EQ(Eval("'BOX1' BlockReader /r exch def 512 3 r.ReadBlock r.GetResult r.GetSize r.GetData "
                   "r.Reset 2 r.GetHexData 9 r.GetBinData 1 r.GetBinData"),
              "0 6 [A 513 1027 65290 ] '0102' '\x03\x04\n\xFF' ''");
    EXPECT_EQ(NewFrames(), std::vector<std::string>{"30 00 02 00 00 06"});
    // The words after a read that ended with a drive or link error: none.
    Runner->Faults().Add("cmd=30 times=0 drop");
    EXPECT_EQ(Eval("'BOX1' BlockReader /r exch def 512 3 r.ReadBlock r.GetResult r.GetData"), "178 [A ]");
}

TEST_F(OvraScriptTest, BlockReaderGivesTheDrivesBytesOrNone) {
    // A read of two blocks (252 and 148 bytes) whose answers come twice or
    // too long: the drive's bytes, or a failure with no words at all.
    MyAnsiString data(400, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7 + 3);
    Poke(0x400, data);
    const struct {
        const char* Rule;
        std::string Expected; // of GetResult, GetHexData of 400 bytes, GetData
    } cases[] = {
        {"cmd=30 duplicate", "0 '" + HexOfBytes(data, "") + "'"},
        {"cmd=30 from=2 duplicate", "0 '" + HexOfBytes(data, "") + "'"},
        {"cmd=30 from=2 append=EE", "0 '" + HexOfBytes(data, "") + "'"}, // dropped, the block asked again
        {"cmd=30 from=2 times=0 append=EE", "178 '' [A ]"}, // on every try: no answer
    };
    for (const auto& c : cases) {
        Runner->Faults().Clear();
        Runner->Faults().Add(c.Rule);
        const std::string got = Eval("'BOX1' BlockReader /r exch def 1024 200 r.ReadBlock r.GetResult 400 r.GetHexData "
                                     "r.GetResult 0 eq [B ] [B r.GetData] ifelse");
        EXPECT_EQ(got, c.Expected) << c.Rule;
        // The next read has its own bytes.
        Runner->Faults().Clear();
        EXPECT_EQ(Eval("'BOX1' BlockReader /r exch def 1024 2 r.ReadBlock r.GetResult 4 r.GetHexData"),
                  "0 '" + HexOfBytes(data.substr(0, 4), "") + "'")
            << c.Rule;
    }
}

TEST_F(OvraScriptTest, BlockReaderSetupExecuteAndItsErrors) {
    Poke(0x300, MyAnsiString("\x0A\xFF"));
    EXPECT_EQ(Eval("'BOX1' BlockReader /r exch def 768 2 r.Setup r.GetSize r.Execute 2 r.GetHexData"),
              "2 '0AFF'");
    EXPECT_EQ(Eval("'BOX1' BlockReader /r exch def [B 768 3 r.Setup] [B /Msg get] tryexcept "
                   "[B r.Execute] [B /Msg get] tryexcept"),
              "'TBlockReader.Put: data word size error' 'TBlockReader.Execute: not initialized'");
    EXPECT_EQ(Eval("'BOX1' FlashBlockReader /r exch def [B 768 3 r.Setup] [B /Msg get] tryexcept"),
              "'TFlashBlockReader.Put: data word size error'");
}

TEST_F(OvraScriptTest, FlashBlockReaderSendsItsOwnTelegram) {
    Mark = FramesIn().size();
    EXPECT_EQ(Eval("'BOX1' FlashBlockReader /r exch def 16777216 2 r.ReadFlashBlock r.GetResult r.GetData"),
              "0 [A 65535 65535 ]");
    // The block reads that prove a device's answers read the flash at its
    // base too (as many as the status polls made due meanwhile), so the
    // script's telegram is told by being there, and no other kind is sent.
    const auto frames = NewFrames();
    EXPECT_NE(std::find(frames.begin(), frames.end(), "36 00 00 00 01 04"), frames.end());
    for (const std::string& f : frames)
        EXPECT_TRUE(f.rfind("36 ", 0) == 0 || f.rfind("03", 0) == 0) << f;
}

TEST_F(OvraScriptTest, BlockWriterWritesMemoryAndFlash) {
    EXPECT_EQ(Eval("'BOX1' BlockWriter /w exch def 16777232 '0aff' true w.WriteBlock w.GetResult w.GetSize"),
              "0 2");
    EXPECT_EQ(NewRequests(), std::vector<std::string>{"32 10 00 00 01 0A FF"});
    EXPECT_EQ(Peek(0x01000010, 2), MyAnsiString("\x0A\xFF"));

    // Put, then data as hex and raw bytes, sent as one telegram.
    Mark = FramesIn().size();
    EXPECT_EQ(Eval("'BOX1' BlockWriter /w exch def 1024 false w.Put '0102' w.PutData '@03@04' w.PutBinData "
                   "'0506' w.PutHexData w.GetSize w.Execute w.GetResult"),
              "6 0");
    EXPECT_EQ(NewRequests(), std::vector<std::string>{"31 00 04 00 00 01 02 03 04 05 06"});
    EXPECT_EQ(Peek(0x400, 6), MyAnsiString("\x01\x02\x03\x04\x05\x06"));

    Mark = FramesIn().size();
    Eval("'BOX1' BlockWriter /w exch def 16777472 w.PutEnc '0A0B' w.PutData w.Execute");
    const auto frames = NewRequests();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].substr(0, 2), "37");
}

// The raw flash writes are refused while the drive's status shows its
// firmware running, as the firmware loader refuses them: nothing is sent.
// A StopProgram the drive acknowledged lets them through at once.
TEST_F(OvraScriptTest, FlashWritesUnderARunningFirmwareAreRefused) {
    TScopedTimeOverride fastPoll{StatusServicePollInterval, 20};
    Runner->WithDrive([](SimDrive& d) {
        d.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(RunUntil([&] { return Status(*Device).GetRunning(); }, vo::test::HangLimit));
    const std::string runs = "the firmware of " + Device->DisplayName() + " runs";
    const struct {
        const char* Script;
        const char* Operation;
    } cases[] = {
        {"'BOX1' OvraInterface /o exch def 16777216 o.EraseFlash", "OvraInterface.EraseFlash"},
        {"'BOX1' OvraInterface /o exch def o.EraseEntireFlash", "OvraInterface.EraseEntireFlash"},
        {"'BOX1' OvraInterface /o exch def 16777472 4660 o.WriteFlash", "OvraInterface.WriteFlash"},
        {"'BOX1' OvraInterface /o exch def 256 16777216 8 o.CopyRamToFlash", "OvraInterface.CopyRamToFlash"},
        {"'BOX1' BlockWriter /w exch def 16777232 '0aff' true w.WriteBlock", "BlockWriter.WriteBlock"},
        {"'BOX1' BlockWriter /w exch def 16777232 true w.Put '0aff' w.PutData w.Execute", "BlockWriter.Execute"},
        {"'BOX1' BlockWriter /w exch def 16777232 w.PutEnc '0aff' w.PutData w.Execute", "BlockWriter.Execute"},
    };
    for (const auto& c : cases) {
        Mark = FramesIn().size();
        const MyAnsiString said = Eval("[B " + std::string(c.Script) + " ] [B /Msg get] tryexcept");
        EXPECT_EQ(said.find("'" + std::string(c.Operation) + ": " + runs), 0u) << c.Script << ": " << said;
        for (const std::string& f : NewFrames())
            EXPECT_TRUE(f.rfind("03", 0) == 0) << c.Script << " sent " << f;
    }
    // RAM is no flash: written as before.
    EXPECT_EQ(Eval("'BOX1' BlockWriter /w exch def 1024 '0aff' false w.WriteBlock w.GetResult"), "0");
    // Stopped by the script itself, the flash is erased at once.
    Mark = FramesIn().size();
    EXPECT_EQ(Eval("'BOX1' OvraInterface /o exch def o.StopProgram o.GetResult 16777216 o.EraseFlash o.GetResult"),
              "0 0");
    // Status reads and the block reads that prove a device's answers (as many
    // as the status polls made due meanwhile) are not the script's.
    std::vector<std::string> sent;
    for (const std::string& f : NewFrames())
        if (f.rfind("03", 0) != 0 && f.rfind("36 ", 0) != 0) sent.push_back(f);
    EXPECT_EQ(sent, (std::vector<std::string>{"21", "23 00 00 00 01"}));
}

TEST_F(OvraScriptTest, BlockWriterRefusesABadHexTextAndSendsNothing) {
    EXPECT_EQ(Eval("'BOX1' BlockWriter /w exch def [B 1024 '0AF' false w.WriteBlock] [B /Msg get] tryexcept "
                   "[B '0AF' w.PutData] [B /Msg get] tryexcept w.GetSize"),
              "'HexToBin: length of String must be a multiple of 2' "
              "'HexToBin: length of String must be a multiple of 2' 0");
    EXPECT_TRUE(NewFrames().empty());
}

// Whole arrays of integers: each value's low bytes, low byte first, the
// bytes PutBinData would get value by value.
TEST_F(OvraScriptTest, BlockWriterPutsIntegerArraysLowByteFirst) {
    struct TCase {
        const char* Array;
        int Size;
        MyAnsiString Bytes;
    };
    const TCase cases[] = {
        {"[A 305419896 -1 ]", 4, MyAnsiString("\x78\x56\x34\x12\xFF\xFF\xFF\xFF", 8)},
        {"[A 258 -2 65536 ]", 2, MyAnsiString("\x02\x01\xFE\xFF\x00\x00", 6)},
        {"[A 513 -1 ]", 1, MyAnsiString("\x01\xFF", 2)},
        {"[A -2 ]", 8, MyAnsiString("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8)},
        {"[A 1 16777218 ]", 3, MyAnsiString("\x01\x00\x00\x02\x00\x00", 6)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Array);
        Poke(0x400, MyAnsiString(16, '\x55'));
        EXPECT_EQ(Eval(std::string("'BOX1' BlockWriter /w exch def 1024 false w.Put ") + c.Array + " " +
                       std::to_string(c.Size) + " w.PutIntArray w.GetSize w.Execute w.GetResult"),
                  std::to_string(c.Bytes.size()) + " 0");
        EXPECT_EQ(Peek(0x400, c.Bytes.size() + 1), c.Bytes + "\x55");
    }
    // No bytes for size 0 or an empty array.
    EXPECT_EQ(Eval("'BOX1' BlockWriter /w exch def 1024 false w.Put [A 7 8 ] 0 w.PutIntArray 0 carr 4 w.PutIntArray "
                   "w.GetSize"),
              "0");
}

TEST_F(OvraScriptTest, BlockWriterRefusesABadIntegerArrayAndWritesNothing) {
    Mark = FramesIn().size();
    EXPECT_EQ(Eval("'BOX1' BlockWriter /w exch def 1024 false w.Put "
                   "[B [A 1 'x' ] 4 w.PutIntArray] [B /Msg get] tryexcept "
                   "[B [A 1 ] 9 w.PutIntArray] [B /Msg get] tryexcept "
                   "[B [A 1 ] -1 w.PutIntArray] [B /Msg get] tryexcept w.GetSize"),
              "'PutIntArray: element 1 is not an integer' 'PutIntArray: size must be 0 .. 8, not 9' "
              "'PutIntArray: size must be 0 .. 8, not -1' 0");
    EXPECT_TRUE(NewFrames().empty());
}

// An operation while another is in flight is refused by the interface; the
// script learns it as an exception of its own.
TEST_F(OvraScriptTest, TwoObjectsOnOneDeviceUseTheirOwnActors) {
    Poke(0x100, MyAnsiString("\x01\x00", 2));
    Poke(0x101, MyAnsiString("\x02\x00", 2));
    EXPECT_EQ(Eval("'BOX1' OvraInterface /a exch def 'BOX1' OvraInterface /b exch def "
                   "256 a.ReadMemory 257 b.ReadMemory a.GetData b.GetData"),
              "1 2");
}

// Abort while the answer is due: the run ends at once, the late answer
// continues nothing and frees nothing twice, the actor returns to the pool,
// and the next script's operation works.
TEST_F(OvraScriptTest, AbortWhileAnAnswerIsDue) {
    Runner->Faults().Add("cmd=10 times=1 delay=400");
    Poke(0x100, MyAnsiString("\x34\x12"));
    const size_t pooled = Client->PooledActorCount();
    auto task = StartTask("'BOX1' OvraInterface /o exch def 256 o.ReadMemory 'after' log 7");
    ASSERT_TRUE(RunUntil([&] { return CountFrames("10 00 01 00 00") == 1; }, vo::test::HangLimit));
    task->Abort();
    ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
    EXPECT_EQ(task->Result, 1);
    EXPECT_EQ(task->GetErrorMsg(), "script task aborted");
    // The task goes with its context; the answer comes after.
    task.reset();
    PurgeAutoReleasePool();
    ASSERT_TRUE(RunUntil([&] { return DelayedAnswerSent(); }, vo::test::HangLimit));
    ASSERT_TRUE(RunUntil(
        [&] {
            PurgeAutoReleasePool();
            return Client->PooledActorCount() == std::max<size_t>(pooled, 1);
        },
        vo::test::HangLimit))
        << "the actor is back once answered";
    EXPECT_FALSE(Trace.Contains("after"));
    EXPECT_EQ(Eval("'BOX1' OvraInterface /o exch def 256 o.ReadMemory 'seen' log o.GetData"), "4660");
    EXPECT_TRUE(Trace.Contains("seen"));
}

// The same abort with the task kept: the context still shows the wait it was
// left in, and the late answer does not continue it.
TEST_F(OvraScriptTest, ALateAnswerContinuesNoAbortedRun) {
    Runner->Faults().Add("cmd=30 times=1 delay=400");
    auto task = StartTask("'BOX1' BlockReader /r exch def 512 1 r.ReadBlock 'after' log");
    ASSERT_TRUE(RunUntil([&] { return CountFrames("30 00 02 00 00 02") == 1; }, vo::test::HangLimit));
    task->Abort();
    ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
    // The late answer comes, and a while after it nothing has moved.
    ASSERT_TRUE(RunUntil([&] { return DelayedAnswerSent(); }, vo::test::HangLimit));
    Settle(200ms);
    EXPECT_EQ(task->GetContext()->GetState(), isWaiting);
    EXPECT_FALSE(task->GetRunning());
    EXPECT_FALSE(Trace.Contains("after"));
    task.reset();
    PurgeAutoReleasePool();
    EXPECT_EQ(Eval("'BOX1' BlockReader /r exch def 512 1 r.ReadBlock r.GetResult"), "0");
}

} // namespace
} // namespace vo::test
