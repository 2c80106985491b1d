// Every telegram pattern end to end: records put by the patterns go through
// the client's actors on the main scheduler, the communication server and a
// port to the drive simulator, and come back decoded. Run on two drives
// (A = 4 with a 255-byte buffer, A = 3 with a 64-byte buffer), each over the
// in-process transport and over the RS232 link on a pseudo-terminal. Blocks
// of several hundred bytes are written and read back split into records of
// GetMaxSize, byte-exact.
#include "comm/OvraActr.h"
#include "comm/OvraClnt.h"
#include "comm/OvraServ.h"
#include "comm/QpBytePar.h"
#include "comm/QpCopyBlock.h"
#include "comm/QpCurve.h"
#include "comm/QpCustom.h"
#include "comm/QpEraseMem.h"
#include "comm/QpFndInf.h"
#include "comm/QpGetBlk.h"
#include "comm/QpGetFirstEmpty.h"
#include "comm/QpGetStat.h"
#include "comm/QpGetStr.h"
#include "comm/QpGetWrd.h"
#include "comm/QpInstance.h"
#include "comm/QpLogin.h"
#include "comm/QpOneAdr.h"
#include "comm/QpRegister.h"
#include "comm/QpSetBit.h"
#include "comm/QpSetBlk.h"
#include "comm/QpSetStr.h"
#include "comm/QpSetWrd.h"
#include "comm/QpSimple.h"
#include "comm/RsDrv.h"
#include "platform/ComPorts.h"
#include "tests/support/KernelFixtures.h"
#include "tests/support/OvraServerFixture.h"
#include "tests/support/SimPortDriver.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

using namespace vo;
using namespace vo::test;
using namespace std::chrono_literals;

namespace {

// One pattern object per drive operation, bound as a drive of protocol
// generation 0x4x binds them.
struct TDrivePatterns {
    explicit TDrivePatterns(TOvraService* S) : Srv(S) {}
    // Declared ahead of the patterns because their initializers read Srv, and members are
    // initialized in declaration order.
    TOvraService* Srv;
    // The second argument is the command that a record's GetService returns later, as in the
    // search for 0x26; the fault rules name the same commands in hex.
    TLoginPattern FDeviceLogin{Srv, 0x01};
    TSimplePattern FDeviceLogout{Srv, 0x02};
    TGetStatusPattern FGetStatus{Srv, 0x03};
    TGetWordPattern FGetMemoryWord{Srv, 0x10};
    TSetWordPattern FSetMemoryWord{Srv, 0x11};
    TSetWordPattern FSetFlashWord{Srv, 0x12};
    TSimplePattern FStartProgram{Srv, 0x20};
    TSimplePattern FStopProgram{Srv, 0x21};
    // Shares command 0x20 with FStartProgram but is put with an address, so the drive counts two
    // "start" events when both are used.
    TAddrActionPattern FOldStartProgram{Srv, 0x20};
    TCustomPattern FBlinkDevice{Srv, 0x05};
    TSimplePattern FResetDevice{Srv, 0x22};
    // Same command 0x22 as FResetDevice; the byte put with it makes the drive log "reboot" with
    // that argument instead of "reset".
    TByteActionPattern FRebootDevice{Srv, 0x22};
    TAddrActionPattern FEraseFlash{Srv, 0x23};
    TSimplePattern FEraseFlashAll{Srv, 0x27};
    TFindInfoPattern FFindInfoNode{Srv, 0x25};
    TGetBlockPattern FGetMemoryBlock{Srv, 0x30};
    TGetBlockPattern FGetFlashMemoryBlock{Srv, 0x36};
    TSetBlockPattern FSetMemoryBlock{Srv, 0x31};
    TSetBlockPattern FSetFlashBlock{Srv, 0x32};
    TSetBlockPattern FSetEncFlashBlock{Srv, 0x37};
    TGetStringPattern FGetMemoryString{Srv, 0x34};
    TSetStringPattern FSetMemoryString{Srv, 0x35};
    TSetBitPattern FMaskMemoryWord{Srv, 0x13};
    TCopyBlockPattern FCopyRamToFlash{Srv, 0x33};
    TGetFirstEmptyPattern FGetFirstEmptyAddr{Srv, 0x26};
    TCustomPattern FSetParWithUPID{Srv, 0x89};
    TCustomPattern FGetParWithUPID{Srv, 0x88};
    // Command 0x89 carries several operations, also used raw by FSetParWithUPID; the third
    // argument tells them apart.
    TInstancePattern FClearInstancePar{Srv, 0x89, 0x06};
    TInstancePattern FClearInstanceAll{Srv, 0x89, 0x09};
    TInstancePattern FSetInstanceDefPar{Srv, 0x89, 0x08};
    TInstancePattern FGetInstanceTreeName{Srv, 0x88, 0x10};
    TInstancePattern FUpdateUPIDList{Srv, 0x89, 0x07};
    TEraseMemPattern FEraseMemory{Srv, 0x89, 0x0A};
    TCurvePattern FCurveSaveRamToFlash{Srv, 0x90, 0x0D};
    TCurvePattern FCTSaveRamToFlash{Srv, 0x94, 0x08};
};

// One row of the test matrix. Name becomes the suffix of the test name, so it must be unique and
// made of letters and digits.
struct TRoute {
    const char* Drive; // sample drive file
    bool Pty; // RS232 link over a pseudo-terminal, else in process
    const char* Name;
};

// Repeatable test bytes from a linear congruential generator. Unsigned arithmetic wraps at 2^32,
// and bits 16 to 23 of the state become the byte: seed 7 gives the state 0xCC6C5534, so the first
// byte is 0x6C. The same size and seed give the same data on each run.
MyAnsiString Pattern(size_t Size, unsigned Seed) {
    MyAnsiString out;
    unsigned x = Seed;
    for (size_t i = 0; i < Size; ++i) {
        x = x * 1103515245u + 12345u;
        out.push_back(static_cast<char>(x >> 16));
    }
    return out;
}

class PatternsEndToEndTest : public MainSchedulerFixture, public ::testing::WithParamInterface<TRoute> {
protected:
    // Builds the chain from the drive end upwards: simulator, server with its port, GUI side,
    // client, actor, login. Each stage needs the one before it. A failed ASSERT here or in Login
    // keeps the test body from running, but TearDown still runs.
    void SetUp() override {
        MainSchedulerFixture::SetUp();
        MxEnsureMessaging();
        Runner = std::make_unique<SimRunner>(SimLoadDrive(SimDataDir() + "/" + GetParam().Drive));
        // Taken directly from the simulator, so the tests can compare what came over the line with
        // an independent copy.
        Identity = Runner->WithDrive([](SimDrive& d) { return d.Identity(); });
        Server = std::make_unique<TOvraServer>(&AnswerTime.Timers);
        if (GetParam().Pty) {
            Line = std::make_unique<SimPtyTransport>(*Runner);
            // The mapping has to exist before the driver is added under the name COM9, since the
            // slave path is known only once the pseudo-terminal has been created.
            ComPortTable::Instance().Map("COM9", Line->SlavePath());
            ASSERT_TRUE(Server->AddPortDriver("COM9", std::make_shared<TRsDriver>(1, 115200, "COM9")));
        } else {
            Port = std::make_shared<TSimPortDriver>(1, "SIM");
            Port->Connect(0, *Runner);
            ASSERT_TRUE(Server->AddPortDriver("COM9", Port));
        }
        // The simulator starts only after its transport is in place, and before the GUI side opens
        // the port.
        Runner->Start();
        Gui = std::make_unique<TGuiSide>();
        Drive.SetPortHandle(Gui->Open("COM9"));
        // Handle 0 is the first port of this server. On failure the third field of the last reply
        // is shown, if the reply has that many.
        ASSERT_EQ(Drive.PortHandle(), 0) << (Gui->LastReply.size() > 2 ? Gui->LastReply[2] : "");
        Client = std::make_unique<TOvraClient>();
        RegisterOvraPatterns(*Client);
        // The lease is taken from the client, so it has to be given back before the client goes.
        Actor = std::make_unique<TOvraActorLease>(*Client);
        Login();
    }
    // Tears down users before what they use: the lease before its client, the server before the
    // port or pseudo-terminal, and the runner last because both transports were built on it. After
    // an incomplete SetUp some pointers are null, and resetting those does nothing.
    void TearDown() override {
        Actor.reset();
        Client.reset();
        Server.reset();
        Gui.reset();
        Port.reset();
        Line.reset();
        Runner.reset();
        if (GetParam().Pty)
            ComPortTable::Instance().Unmap("COM9");
        MainSchedulerFixture::TearDown();
    }

    // Executes the actor's records as one request; true when the response came.
    bool Run() {
        // The handler is installed before Execute, so even an immediate response is seen. RunUntil
        // gives up after HangLimit, and Run then returns false.
        bool done = false;
        (*Actor)->SetOnResponse([&](TOvraActor&) { done = true; });
        (*Actor)->Execute();
        return RunUntil([&] { return done; }, vo::test::HangLimit);
    }

    // Logs in with an empty password and copies the facts of the answer into Drive. The patterns
    // in P point to Drive, so this has to happen before GetMaxSize or Span is used to split a
    // block.
    void Login() {
        TOvraActor& a = **Actor;
        a.Clear();
        P.FDeviceLogin.Put(a, "", 0);
        ASSERT_TRUE(Run());
        ASSERT_EQ(a.GetResult(), 0);
        Drive.SetLoginFacts(TLoginPattern::ToLoginFacts(P.FDeviceLogin.Get(a)));
        Drive.SetDeviceOnline(true);
    }

    // Converts a byte count into an address distance, because drive addresses count data fields
    // and not bytes. On these drives 700 bytes span 350 addresses. The division comes first and
    // drops an incomplete data field, so pieces should hold whole fields.
    uint32_t Span(size_t Bytes) const { return static_cast<uint32_t>(Bytes / Drive.DataFieldSize() * Drive.AddrIncrement()); }

    // Puts set-block records of at most GetMaxSize bytes for Data from Address.
    void PutWrite(const TSetBlockPattern& Pattern, uint32_t Address, const MyAnsiString& Data) {
        // Must be greater than zero or the loop would not advance. With 250 the 700 bytes split
        // into 250, 250 and 200; with 60 they make eleven full records and one of 40. The byte
        // offset serves as the record's user number.
        const size_t max = static_cast<size_t>(Pattern.GetMaxSize());
        for (size_t at = 0; at < Data.size(); at += max) {
            const MyAnsiString piece = Data.substr(at, max);
            Pattern.Put(**Actor, static_cast<int32_t>(Address), piece, static_cast<int32_t>(at));
            Address += Span(piece.size());
        }
    }
    void PutRead(const TGetBlockPattern& Pattern, uint32_t Address, size_t Size) {
        const size_t max = static_cast<size_t>(Pattern.GetMaxSize());
        for (size_t at = 0; at < Size; at += max) {
            // The last record asks only for the rest: 700 bytes at 252 per record give 252, 252
            // and 196. The largest maximum, 252, still fits the uint8_t size argument.
            const size_t n = std::min(max, Size - at);
            Pattern.Put(**Actor, static_cast<int32_t>(Address), static_cast<uint8_t>(n), static_cast<int32_t>(at));
            Address += Span(n);
        }
    }
    // Every record's result must be 0; the data of the get-block records
    // joined in order.
    MyAnsiString Results(const TGetBlockPattern* Reader = nullptr) {
        // Walks the records from the first and leaves the cursor behind the last, so a caller must
        // Reset before reading a record. Failures are EXPECTs, which lets one run report each bad
        // record. Without a Reader only the results are checked and the returned data is empty.
        TOvraActor& a = **Actor;
        MyAnsiString data;
        a.Reset();
        for (int i = 0; i < a.GetCount(); ++i, a.Next()) {
            EXPECT_EQ(a.GetResult(), 0) << "record " << i << " command " << int(a.GetService());
            if (Reader && a.GetService() == Reader->OvraId())
                data += Reader->GetData(a);
        }
        return data;
    }

    // Reads the simulator's memory directly, past the whole communication path, so a write and a
    // read that were wrong in the same way would still show. Address counts words, Count counts
    // bytes.
    SimBytes Peek(uint32_t Address, size_t Count) {
        return Runner->WithDrive([&](SimDrive& d) { return d.Peek(Address, Count); });
    }
    // The device name parameter (UPID 1000, 32 bytes).
    SimBytes DeviceName() {
        // 0x03E8 is 1000. The result of the lookup is dereferenced at once, so the drive file must
        // define this parameter.
        return Runner->WithDrive([](SimDrive& d) { return d.FindParameter(0x03E8)->ram; });
    }
    size_t Events(const char* Name) {
        return Runner->WithDrive([&](SimDrive& d) { return d.EventCount(Name); });
    }

    // Holds the RS232 driver's open delay at zero while the fixture lives.
    TScopedTimeOverride OpenDelay{RsDriverOpenDelay, 0};
    // Answer timers on a clock nobody moves: no answer is ever late.
    TServerAnswerTime AnswerTime;
    std::unique_ptr<SimRunner> Runner;
    SimIdentity Identity;
    // Set only for the RS232 routes; Port is set only for the in-process ones.
    std::unique_ptr<SimPtyTransport> Line;
    // Shared because the server is handed the same driver object.
    std::shared_ptr<TSimPortDriver> Port;
    std::unique_ptr<TOvraServer> Server;
    std::unique_ptr<TGuiSide> Gui;
    std::unique_ptr<TOvraClient> Client;
    TOvraService Drive;
    // Keeps the address of Drive, so it is declared after it and is destroyed before it.
    TDrivePatterns P{&Drive};
    std::unique_ptr<TOvraActorLease> Actor;
};

TEST_P(PatternsEndToEndTest, LoginAnswerGivesTheDrivesFacts) {
    EXPECT_EQ(Drive.ProtocolVersion(), Identity.protocolVersion);
    EXPECT_EQ(Drive.AddrFieldSize(), Identity.addrFieldSize);
    EXPECT_EQ(Drive.DataFieldSize(), Identity.dataFieldSize);
    EXPECT_EQ(Drive.AddrIncrement(), Identity.addrIncrement);
    EXPECT_EQ(Drive.MaxBufferSize(), Identity.maxBufferSize);
    EXPECT_EQ(Drive.DeviceType(), Identity.deviceType);
    EXPECT_EQ(static_cast<uint32_t>(Drive.FlashBaseAddr()), Identity.flashBaseAddr);
    SimBytes name = Identity.deviceString;
    // The login facts hold the name as a field of 16 bytes, so a shorter name is padded with zeros
    // before the comparison.
    name.resize(16, '\0');
    EXPECT_EQ(Drive.LoginFacts().DeviceString, name);
    const bool small = Identity.maxBufferSize == 64;
    // The limits leave 2 and 4 bytes of the 64-byte buffer free, and 3 and 5 of the 255-byte one.
    // All four are even, so a full record ends on a word boundary and Span loses nothing.
    EXPECT_EQ(P.FGetMemoryBlock.GetMaxSize(), small ? 62 : 252);
    EXPECT_EQ(P.FSetMemoryBlock.GetMaxSize(), small ? 60 : 250);
}

TEST_P(PatternsEndToEndTest, BlocksOfSeveralHundredBytesAreWrittenAndReadByteExact) {
    const MyAnsiString data = Pattern(700, 7);
    const uint32_t ram = 0x1000;
    TOvraActor& a = **Actor;
    a.Clear();
    PutWrite(P.FSetMemoryBlock, ram, data);
    const int writes = a.GetCount();
    // 700 / 60 rounds up to 12 records, 700 / 250 to 3.
    EXPECT_EQ(writes, Identity.maxBufferSize == 64 ? 12 : 3);
    // Reads go into the same request behind the writes; records run in order, so they see the new
    // data.
    PutRead(P.FGetMemoryBlock, ram, data.size());
    ASSERT_TRUE(Run());
    EXPECT_EQ(Results(&P.FGetMemoryBlock), data);
    EXPECT_EQ(Peek(ram, data.size()), data);
    // Over RS232 every frame travelled with its header; the largest ones fill
    // the drive's buffer.
    size_t largest = 0;
    for (const auto& e : Runner->Transcript().Entries()) {
        if (GetParam().Pty) {
            ASSERT_EQ(e.wire.size(), e.frame.size() + 3);
            EXPECT_EQ(static_cast<uint8_t>(e.wire[0]), RsFrameStart);
        }
        // The maximum is taken over both directions and also covers the login, since the
        // transcript is not cleared.
        largest = std::max(largest, e.frame.size());
    }
    EXPECT_EQ(largest, Identity.maxBufferSize);
    // The words around the block are untouched.
    EXPECT_EQ(Peek(ram - 1, 2), SimBytes(2, '\0'));
    // The 700 bytes take 350 addresses, so the first word behind them is at 0x1000 + 0x15E =
    // 0x115E.
    EXPECT_EQ(Peek(ram + Span(data.size()), 2), SimBytes(2, '\0'));

    // Flash: erase a sector, program it block by block, read it back with
    // the flash block telegram; programming it again is refused.
    const uint32_t flash = Identity.flashBaseAddr;
    const MyAnsiString image = Pattern(500, 11);
    a.Clear();
    // The erase must lead the request: the drive refuses to program flash that is not erased, as
    // the 0xC4 below shows.
    P.FEraseFlash.Put(a, static_cast<int32_t>(flash), 0);
    PutWrite(P.FSetFlashBlock, flash, image);
    PutRead(P.FGetFlashMemoryBlock, flash, image.size());
    // The searched range of 0x200 addresses is larger than the image, whose 500 bytes take 250, so
    // an empty address is left to find.
    P.FGetFirstEmptyAddr.Put(a, static_cast<int32_t>(flash), static_cast<int32_t>(flash + 0x200), 0);
    ASSERT_TRUE(Run());
    EXPECT_EQ(Results(&P.FGetFlashMemoryBlock), image);
    a.Reset();
    // How many records precede this one depends on the drive's buffer size, so it is found by its
    // command. The loop relies on the record being there.
    while (a.GetService() != 0x26)
        a.Next();
    // 500 bytes are 250 words, so the expected address is flash + 0xFA.
    EXPECT_EQ(static_cast<uint32_t>(P.FGetFirstEmptyAddr.GetData(a)), flash + Span(image.size()));

    // A transfer ends at its first failed block: the read after the refused
    // write is not sent (B6h).
    a.Clear();
    P.FSetFlashBlock.Put(a, static_cast<int32_t>(flash), "\x01\x02", 0);
    // The same read of a RAM address is sent on its own further down and then gets 0xC3; here 0xB6
    // shows that it did not reach the drive.
    P.FGetFlashMemoryBlock.Put(a, static_cast<int32_t>(ram), 2, 0);
    ASSERT_TRUE(Run());
    a.Reset();
    EXPECT_EQ(a.GetResult(), 0xC4); // not erased
    a.Next();
    EXPECT_EQ(a.GetResult(), OvraResTransferEnded);
    EXPECT_EQ(P.FGetFlashMemoryBlock.GetData(a), "");

    a.Clear();
    // After Clear this is a new transfer, so the earlier failure does not hold it back and the
    // drive itself answers.
    P.FGetFlashMemoryBlock.Put(a, static_cast<int32_t>(ram), 2, 0); // RAM is no flash
    ASSERT_TRUE(Run());
    a.Reset();
    EXPECT_EQ(a.GetResult(), 0xC3);
    EXPECT_EQ(P.FGetFlashMemoryBlock.GetData(a), "");
}

// Puts 30 records into one request, each with its own user number from 1 to 30 as the last
// argument, and then looks the answers up by that number. The order matters: later records depend
// on the memory, flash and parameters left by earlier ones.
TEST_P(PatternsEndToEndTest, EveryPatternAgainstTheDrive) {
    const uint32_t flash = Identity.flashBaseAddr;
    const bool gen4 = (Identity.protocolVersion >> 4) == 4;
    // Saved before record 9 renames the device, for comparison with the answer to record 8.
    const SimBytes DeviceName0 = DeviceName();
    TOvraActor& a = **Actor;
    a.Clear();
    P.FGetStatus.Put(a, 0, 1);
    P.FGetMemoryWord.Put(a, 0x100, 2);
    P.FSetMemoryWord.Put(a, 0x102, 0xBEEF, 3);
    // Replaces the low four bits with 0001: 0xBEEF becomes 0xBEE0 and then 0xBEE1, which record 5
    // reads back.
    P.FMaskMemoryWord.Put(a, 0x102, 0x0001, 0x000F, 4);
    P.FGetMemoryWord.Put(a, 0x102, 5);
    // The length 5 cuts the text to "hello"; record 7 reads 8 bytes to show what lies behind it.
    P.FSetMemoryString.Put(a, 0x200, 5, "hello, drive", 6);
    P.FGetMemoryString.Put(a, 0x200, 8, 7);
    // The last two bytes are the UPID, low byte first: E8 03 is 0x03E8, or 1000, the device name.
    P.FGetParWithUPID.Put(a, SimHex("01 E8 03"), 8);
    P.FSetParWithUPID.Put(a, MyAnsiString("\x01\xE8\x03", 3) + "renamed", 9);
    P.FGetParWithUPID.Put(a, SimHex("01 E8 03"), 10);
    P.FFindInfoNode.Put(a, gen4 ? 0x8001 : 0x1000, 0, 11);
    P.FGetInstanceTreeName.Put(a, 0, 12);
    P.FClearInstancePar.Put(a, 1, 13);
    P.FUpdateUPIDList.Put(a, 1, 14);
    P.FSetInstanceDefPar.Put(a, 0, 15);
    P.FClearInstanceAll.Put(a, 2, 16);
    P.FEraseMemory.Put(a, 17);
    P.FCurveSaveRamToFlash.Put(a, 18);
    P.FCTSaveRamToFlash.Put(a, 19);
    P.FBlinkDevice.Put(a, SimHex("FF FF 01"), 20);
    // Has to come before records 22 to 24, which program flash and need it erased.
    P.FEraseFlashAll.Put(a, 21);
    P.FSetFlashWord.Put(a, static_cast<int32_t>(flash + 0x10), 0x5AA5, 22);
    // Copies 8 bytes, or four words, from 0x100 to 0x103. The word at 0x102 has by then been
    // changed by records 3 and 4.
    P.FCopyRamToFlash.Put(a, 0x100, static_cast<int32_t>(flash + 0x20), 8, 23);
    P.FSetEncFlashBlock.Put(a, static_cast<int32_t>(flash + 0x30), "\x11\x22\x33\x44", 24);
    P.FGetFirstEmptyAddr.Put(a, static_cast<int32_t>(flash), static_cast<int32_t>(flash + 0x100), 25);
    P.FStartProgram.Put(a, 26);
    P.FStopProgram.Put(a, 27);
    P.FOldStartProgram.Put(a, 0x1234, 28);
    P.FResetDevice.Put(a, 29);
    P.FRebootDevice.Put(a, 3, 30);
    ASSERT_TRUE(Run());
    ASSERT_EQ(a.GetCount(), 30);
    // Only the check that each record's result is 0 is wanted here, so the returned data is
    // dropped.
    Results();

    a.Reset();
    // Moves the cursor to the record with this user number. It starts from the first record each
    // time, so calls may come in any order, but the number must exist.
    auto at = [&](int User) {
        a.Reset();
        while (a.GetUser() != User)
            a.Next();
    };
    at(1);
    EXPECT_EQ(P.FGetStatus.GetStatus(a) & 0x8000, 0x8000);
    EXPECT_EQ(P.FGetStatus.GetSerNbrLow(a), Identity.serNbrLow);
    EXPECT_EQ(P.FGetStatus.GetPartNbr(a), Identity.partNbr);
    at(2);
    EXPECT_EQ(P.FGetMemoryWord.GetData(a), 0x1234);
    at(5);
    EXPECT_EQ(P.FGetMemoryWord.GetData(a), 0xBEE1);
    EXPECT_EQ(Peek(0x102, 2), SimHex("E1 BE"));
    at(7);
    EXPECT_EQ(P.FGetMemoryString.GetData(a), MyAnsiString("hello\0\0\0", 8)); // the text, its 0x00, RAM behind
    at(8);
    EXPECT_EQ(P.FGetParWithUPID.GetResponse(a), DeviceName0);
    EXPECT_EQ(DeviceName0.size(), 32u);
    at(10);
    // Only the first 8 bytes are compared: the new name and the zero that ends it within the
    // 32-byte parameter.
    EXPECT_EQ(P.FGetParWithUPID.GetResponse(a).substr(0, 8), MyAnsiString("renamed\0", 8));
    at(11);
    EXPECT_EQ(P.FFindInfoNode.GetNodeAddr(a), gen4 ? 0x8080 : 0x2000);
    EXPECT_EQ(P.FFindInfoNode.GetNodeType(a), 0);
    EXPECT_GE(P.FFindInfoNode.GetNodeSize(a), 34);
    at(12);
    EXPECT_EQ(P.FGetInstanceTreeName.GetData(a), gen4 ? "VxMotion_Std_V1S2" : "VxMotion_Old_V1S7");
    at(25);
    // The last programmed data are 4 bytes at flash + 0x30, ending before flash + 0x32. The gaps
    // left between the earlier writes, such as at flash + 0x11, are not reported, so the answer is
    // the address behind the last used word.
    EXPECT_EQ(static_cast<uint32_t>(P.FGetFirstEmptyAddr.GetData(a)), flash + 0x32);
    // Words are stored low byte first, so 0x5AA5 appears as A5 5A.
    EXPECT_EQ(Peek(flash + 0x10, 2), SimHex("A5 5A"));
    EXPECT_EQ(Peek(flash + 0x20, 8), SimHex("34 12 78 56") + Peek(0x102, 2) + Peek(0x103, 2));
    EXPECT_EQ(Peek(flash + 0x30, 4), SimHex("11 22 33 44"));

    for (const char* e : {"clear instance parameters", "update upid list", "set instance defaults", "clear instance",
                          "erase memory", "curve save", "table save", "blink", "erase all", "stop", "reset"})
        EXPECT_EQ(Events(e), 1u) << e;
    // Records 26 and 28 both use command 0x20, one without and one with an address.
    EXPECT_EQ(Events("start"), 2u);
    Runner->WithDrive([](SimDrive& d) {
        for (const auto& e : d.Events()) {
            if (e.name == "reboot") {
                EXPECT_EQ(e.arg, 3u);
            }
            if (e.name == "clear instance") {
                EXPECT_EQ(e.arg, 2u);
            }
        }
        // The reboot is the last request; the firmware's own start after it
        // may follow.
        auto last = d.Events().rbegin();
        // The iterator runs backwards, so stepping on means going to the event before the
        // autostart. If there is none, the ASSERT below stops before the iterator is dereferenced.
        if (last != d.Events().rend() && last->name == "autostart")
            ++last;
        ASSERT_NE(last, d.Events().rend());
        EXPECT_EQ(last->name, "reboot");
    });

    // Logout last: afterwards the drive wants a login again.
    a.Clear();
    P.FDeviceLogout.Put(a, 0);
    // The logout succeeds, so the transfer goes on and this read reaches the drive, which refuses
    // it with 0xC5.
    P.FGetMemoryWord.Put(a, 0x100, 0);
    ASSERT_TRUE(Run());
    a.Reset();
    EXPECT_EQ(a.GetResult(), 0);
    a.Next();
    EXPECT_EQ(a.GetResult(), 0xC5);
}

TEST_P(PatternsEndToEndTest, StatusesA4AndShortAnswersFromTheDrive) {
    TOvraActor& a = **Actor;
    // The rules name commands in hex and fire once each, so record 1 gets the status while record
    // 5, with the same command, is answered normally.
    Runner->Faults().Add("cmd=10 times=1 status=05");
    Runner->Faults().Add("cmd=88 times=1 status=A4,keepdata exec");
    Runner->Faults().Add("cmd=25 times=1 truncate=4");
    a.Clear();
    // Unlike the refused flash write in the block test, neither status 0x05, 0xA4 nor the bad
    // reply ends this transfer: the records behind them are still carried out.
    P.FGetMemoryWord.Put(a, 0x100, 1);
    P.FGetParWithUPID.Put(a, SimHex("01 E8 03"), 2);
    P.FGetMemoryBlock.Put(a, 0x100, 8, 3);
    P.FFindInfoNode.Put(a, 0, 0, 4);
    P.FGetMemoryWord.Put(a, 0x100, 5);
    ASSERT_TRUE(Run());
    a.Reset();
    EXPECT_EQ(a.GetResult(), 0x05);
    EXPECT_EQ(P.FGetMemoryWord.GetData(a), 0); // a status: the word is not taken
    a.Next();
    EXPECT_EQ(a.GetResult(), 0xA4);
    EXPECT_EQ(P.FGetParWithUPID.GetResponse(a), DeviceName()); // 0xA4 comes with its data
    a.Next();
    EXPECT_EQ(a.GetResult(), 0);
    EXPECT_EQ(P.FGetMemoryBlock.GetData(a), SimHex("34 12 78 56") + Peek(0x102, 4));
    a.Next();
    // The answer cut to 4 bytes is too short for this pattern, so the record gets an error result
    // and its node address reads as 0.
    EXPECT_EQ(a.GetResult(), OvraResBadReply);
    EXPECT_EQ(P.FFindInfoNode.GetNodeAddr(a), 0);
    a.Next();
    EXPECT_EQ(a.GetResult(), 0);
    EXPECT_EQ(P.FGetMemoryWord.GetData(a), 0x1234);

    // A cut block answer is not the block: it is asked again at the
    // time-out (the clock is moved on once its answer wait is armed); the
    // cut frame counts as an answer too many, and the block is read again.
    const int truncated = Runner->Faults().Add("cmd=30 times=1 truncate=5");
    a.Clear();
    P.FGetMemoryBlock.Put(a, 0x100, 8, 6);
    // Does the work of Run by hand, because the clock has to be moved between Execute and the
    // response.
    bool done = false;
    a.SetOnResponse([&](TOvraActor&) { done = true; });
    a.Execute();
    // Both conditions are needed: the cut answer must have been produced, and a wait must be
    // armed, or advancing the clock would expire nothing and the request would hang.
    ASSERT_TRUE(RunUntil([&] { return Runner->Faults().Fired(truncated) == 1 && !ArmedAnswerWaits(*Server).empty(); },
                         vo::test::HangLimit));
    // The test clock stands still otherwise, so this step alone brings on the time-out and with it
    // the repeated request. The rule is used up by then, and the second answer arrives whole.
    AnswerTime.Clock.Advance(ServerActorAnswerTimeout.Milliseconds());
    ASSERT_TRUE(RunUntil([&] { return done; }, vo::test::HangLimit));
    a.Reset();
    EXPECT_EQ(a.GetResult(), 0);
    EXPECT_EQ(P.FGetMemoryBlock.GetData(a), SimHex("34 12 78 56") + Peek(0x102, 4));
}

// Runs each test on four routes, both drives over both transports, named for example
// Drives/PatternsEndToEndTest.EveryPatternAgainstTheDrive/A4Rs232.
INSTANTIATE_TEST_SUITE_P(Drives, PatternsEndToEndTest,
                         ::testing::Values(TRoute{"vx41.drive", false, "A4InProcess"},
                                           TRoute{"vx20.drive", false, "A3InProcess"},
                                           TRoute{"vx41.drive", true, "A4Rs232"},
                                           TRoute{"vx20.drive", true, "A3Rs232"}),
                         [](const ::testing::TestParamInfo<TRoute>& Info) { return std::string(Info.param.Name); });

} // namespace
