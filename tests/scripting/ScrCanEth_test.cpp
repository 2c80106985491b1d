// The script classes "CANComPort" and "ETHComPort" against the simulated
// drive: on a virtual CAN bus of the test's own (the drive at MAC-ID 3) and on
// UDP at 127.0.0.5 (a port of the test's own in place of 20000).
#include "scripting/ScrCanEth.h"

#include <chrono>

#include "comm/CANComDriver.h"
#include "comm/CANMan.h"
#include "comm/CANdrv.h"
#include "comm/ETHdrv.h"
#include "kernel/MxMLib20.h"
#include "platform/CanAdapter.h"
#include "tests/scripting/PortScriptTest.h"
#include "tools/drivesim/SimCan.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimUdp.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

// Runs short scripts that use the CAN and Ethernet port classes against a simulated drive and
// checks both ends of the exchange. Each fixture announces its script class, starts the drive on
// its transport and lets RunTask pump the scheduler until the script ends. What the script saw is
// read from its operand stack, where index 0 is the value pushed last. What really travelled is
// read from a second source: a listening node on the CAN bus, or the drive's transcript for UDP.
// Tear-down lets the scripts' port objects go before the simulated partners.
MyAnsiString Bytes(std::initializer_list<uint8_t> List) {
    MyAnsiString s;
    for (uint8_t b : List) s.push_back(static_cast<char>(b));
    return s;
}

// The value at Index from the top of the task's operand stack.
TSLObject* Top(TScriptTaskInterface& Task, int Index = 0) {
    return Task.GetContext()->OperandStackInterface()->GetObjAtIndex(Index);
}

// Gives the plain bytes of a string operand, where W gives a printed form with quotes, so answers
// that hold zero bytes can be compared exactly. The operand at Index has to be a string.
MyAnsiString StrAt(TScriptTaskInterface& Task, int Index) {
    return MyAnsiString(SLCast<TSLString>(Top(Task, Index))->GetStringValue());
}

// The sample drive, answering without a login (the scripts talk below the
// telegram layer).
SimDriveDescription OpenDrive() {
    SimDriveDescription d = SimLoadDrive(SimDataDir() + "/vx41.drive");
    d.drive.SetRequireLogin(false);
    return d;
}

// ---------------------------------------------------------------- CAN

class CanPortScriptTest : public PortScriptTest {
protected:
    void SetUp() override {
        PortScriptTest::SetUp();
        Manager->AnnounceScriptClass("CANComPort", &Can, 1);
        // The bus carries the name of the running test, so no frames or set results pass from one
        // test of this fixture to another.
        BusName = std::string("scr-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        Bus = TVirtualCanBus::Get(BusName);
        CanMapLibrary("canusb.dll", "virtual:" + BusName);
        CanManager = std::make_unique<TCANManager>();
        SetCANManager(CanManager.get());
        Runner = std::make_unique<SimRunner>(OpenDrive());
        // The drive's node joins the bus before the runner starts, and the listener below joins
        // before a script can run, so no frame of a script goes unheard.
        Node = std::make_unique<SimCanTransport>(*Runner, BusName);
        Runner->Start();
        // Sees every frame on the bus.
        Listener = Bus->NewNode("listener");
        CANPC_RESSOURCES r;
        Listener->INIPC_initialize_board(&r);
        Listener->CANPC_start_chip();
    }
    // The order matters. Purging first frees the contexts the scripts left in the autorelease
    // pool, and with them the port objects, while the manager and the bus still exist; the count
    // of 0 proves it. The transport goes before the runner it was built on, and the global manager
    // pointer is cleared before the manager is destroyed.
    void TearDown() override {
        Purge();
        EXPECT_EQ(Can.ObjectCount(), 0u);
        Listener.reset();
        Node.reset();
        Runner.reset();
        SetCANManager(nullptr);
        CanManager.reset();
        CanMapLibrary("canusb.dll", "");
        TVirtualCanBus::Remove(BusName);
        PortScriptTest::TearDown();
    }
    // Empties the listener's queue, so each frame is handed out once and a second call gives only
    // what came since. The loop ends at the first read that is not an extended data frame.
    std::vector<std::pair<uint32_t, MyAnsiString>> Heard() {
        std::vector<std::pair<uint32_t, MyAnsiString>> out;
        PARAM_STRUCT p;
        while (Listener->CANPC_read_ac(&p) == CanItemXtdData)
            out.emplace_back(static_cast<uint32_t>(p.Ident),
                             MyAnsiString(reinterpret_cast<const char*>(p.RcvData), static_cast<size_t>(p.DataLength)));
        return out;
    }

    TCANPortScriptClass Can;
    std::string BusName;
    std::shared_ptr<TVirtualCanBus> Bus;
    std::unique_ptr<TCANManager> CanManager;
    std::unique_ptr<SimRunner> Runner;
    std::unique_ptr<SimCanTransport> Node;
    std::unique_ptr<TVirtualCanNode> Listener;
};

// Ident 0x101FE060: from the master 255 to MAC-ID 3, a one-frame telegram
// that reads the word at 0x100; the drive answers under 0x10007FE0.
constexpr const char* SendToDrive = "CANComPort /p exch def p.Open 270524512 5 '@10@00@01@00@00' p.SendData ";

TEST_F(CanPortScriptTest, AFrameToTheDriveIsAnsweredAndLaterWaitsExpireKeepingTheData) {
    CapturedTrace trace;
    auto task = RunTask(std::string(SendToDrive) +
                        "5000 p.WaitResponse p.GetExpired p.GetIdent p.GetDataStr "
                        "50 p.WaitResponse p.GetExpired p.GetDataStr p.Close");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    // Open, GetExpired, GetIdent, GetDataStr, GetExpired and GetDataStr push one value each, so
    // Open's result lies deepest, at index 5, and the last GetDataStr at index 0.
    ASSERT_EQ(task->GetContext()->OperandStackInterface()->GetCount(), 6);
    EXPECT_EQ(W(Top(*task, 5)), "#1"); // Open
    EXPECT_EQ(W(Top(*task, 4)), "#0");
    EXPECT_EQ(W(Top(*task, 3)), "268468192"); // 0x10007FE0
    const MyAnsiString answer = StrAt(*task, 2);
    // The answer repeats the first two bytes of the request; what follows depends on the drive's
    // data and is left unchecked.
    EXPECT_EQ(answer.substr(0, 2), Bytes({0x10, 0x00}));
    EXPECT_EQ(W(Top(*task, 1)), "#1");
    // The second wait ran out after 50 ms, yet the data of the first answer can still be read.
    EXPECT_EQ(StrAt(*task, 0), answer);
    // One frame from the script, the answer from the drive.
    const auto heard = Heard();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].first, 0x101FE060u);
    EXPECT_EQ(heard[0].second, Bytes({0x10, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(heard[1].first, 0x10007FE0u);
    EXPECT_TRUE(trace.Contains("Send Ident 101FE060h , Data: 10 00 01 00 00: ok"));
}

TEST_F(CanPortScriptTest, AnAnswerThatComesBeforeTheWaitEndsItAtOnce) {
    // Holds the script between SendData and WaitResponse until the driver has stored the answer's
    // ident. A wait that looked only at frames arriving after its start would then run into its 60
    // seconds instead of reporting #0. Handle 1 is the first object made, here the script's p.
    GateOpen = [&] {
        TCANPortScriptObject* obj = Can.ObjectOf(1);
        return obj && obj->Driver().FIdentValue() == 0x10007FE0;
    };
    auto task = RunTask(std::string(SendToDrive) + "gate 60000 p.WaitResponse p.GetExpired p.GetIdent");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "#1 #0 268468192"); // (not expired: the answer ended the wait)
}

TEST_F(CanPortScriptTest, OpenReportsAFailingAdapterCall) {
    const struct {
        // A null Entry is the control case in which no adapter call fails.
        const char* Entry;
        const char* Opened;
    } cases[] = {{nullptr, "#1"}, {"INIPC_initialize_board", "#0"}, {"CANPC_start_chip", "#0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Entry ? c.Entry : "none");
        // Takes back the result the case before has set, so each case fails in one call at most.
        Bus->ClearResults();
        if (c.Entry) Bus->SetResult(c.Entry, CanResParameter);
        auto task = RunTask("CANComPort /p exch def p.Open p.Close");
        EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
        // A failing adapter call shows as #0 from Open, not as a script error, and Close after
        // such an Open is accepted too.
        EXPECT_EQ(Results(*task), c.Opened);
    }
    Bus->ClearResults();
}

// A length must lie in 0 to 8 and must not exceed the data: 9 is refused although nine bytes are
// given, 6 because there are only five. The script catches the error and pushes its message, so
// the task still ends with Result 0.
TEST_F(CanPortScriptTest, LengthsAFrameCannotCarrySendNothing) {
    CapturedTrace trace;
    const struct {
        const char* Args;
        const char* Message;
    } cases[] = {
        {"9 '@01@02@03@04@05@06@07@08@09'", "CANComPort.SendData: length 9 not possible for 9 data bytes (0 to 8)"},
        {"6 '@01@02@03@04@05'", "CANComPort.SendData: length 6 not possible for 5 data bytes (0 to 8)"},
        {"-1 '@01'", "CANComPort.SendData: length -1 not possible for 1 data bytes (0 to 8)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        auto task =
            RunTask(std::string("CANComPort /p exch def p.Open pop [B 270524512 ") + c.Args +
                    " p.SendData] [B /Msg get] tryexcept");
        EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Results(*task), std::string("'") + c.Message + "'");
    }
    EXPECT_TRUE(Heard().empty());
    EXPECT_FALSE(trace.Contains("Send Ident"));
    // A shorter length sends only the first bytes.
    auto task = RunTask("CANComPort /p exch def p.Open pop 270524512 2 '@0A@0B@0C' p.SendData");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    const auto heard = Heard();
    // The script ends without waiting for the drive, so an answer may or may not have been heard
    // by now. Only the first frame, the script's own, is certain.
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].second, Bytes({0x0A, 0x0B}));
}

// A letter code page 1252 lacks (a UTF-8 script's text) goes into a frame
// as one "?", as the string words count it: never its inner bytes, which
// would take the places of the bytes after it.
TEST_F(CanPortScriptTest, ALetterOutsideTheCodePageIsOneQuestionMarkInAFrame) {
    // D0 96 is one letter in UTF-8. Length 3 therefore covers the letter, 0B and 0C, and the frame
    // holds 3F 0B 0C.
    auto task = RunTask("CANComPort /p exch def p.Open pop 270524512 3 '" + KeptLiteral("\xD0\x96") +
                        "@0B@0C' p.SendData");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    const auto heard = Heard();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0].second, Bytes({'?', 0x0B, 0x0C}));
}

TEST_F(CanPortScriptTest, MethodTableAndUnknownMethods) {
    EXPECT_EQ(Can.GetMethodName(3), "WaitResponse");
    EXPECT_EQ(Can.GetMethodName(6), "GetDataStr");
    // Numbers run from 0 to 6, so 7 is the first one past the table: its name is empty and
    // executing it raises an error.
    EXPECT_EQ(Can.GetMethodName(7), "");
    TSLContextImplementation& ctx = NewContext();
    const int32_t obj = Can.CreateObject(*ctx.ContextInterface());
    ExpectError([&] { Can.ExecuteMethod(obj, 7, *ctx.ContextInterface()); },
                "undefined method identifier in script class");
    // No script owns this object; left alive, it would break the count of 0 in TearDown.
    Can.DestroyObject(obj);
}

// ---------------------------------------------------------------- Ethernet

class EthPortScriptTest : public PortScriptTest {
protected:
    void SetUp() override {
        PortScriptTest::SetUp();
        MxEnsureMessaging();
        Manager->AnnounceScriptClass("ETHComPort", &Eth, 1);
        Runner = std::make_unique<SimRunner>(OpenDrive());
        // Port 0 lets the system pick a free port. The override below needs the number chosen, so
        // it can only be made after the transport.
        Udp = std::make_unique<SimUdpTransport>(*Runner, "127.0.0.5", 0);
        Runner->Start();
        DrivePort = std::make_unique<TScopedEthDrivePort>(Udp->Port());
    }
    void TearDown() override {
        Purge();
        EXPECT_EQ(Eth.ObjectCount(), 0u);
        DrivePort.reset();
        Udp.reset();
        Runner.reset();
        PortScriptTest::TearDown();
    }

    TETHPortScriptClass Eth;
    std::unique_ptr<SimRunner> Runner;
    std::unique_ptr<SimUdpTransport> Udp;
    std::unique_ptr<TScopedEthDrivePort> DrivePort;
};

TEST_F(EthPortScriptTest, ADatagramToTheDriveIsAnsweredAndCloseTakesItsPause) {
    // 0x7F000005: 127.0.0.5.
    auto task = RunTask(
        "ETHComPort /p exch def p.Open 2130706437 2 '@03@00' p.SendData "
        "500 p.WaitResponse p.GetExpired p.GetIdent p.GetDataStr");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    // Three values, not four: unlike the CAN class, Open leaves nothing on the stack here.
    ASSERT_EQ(task->GetContext()->OperandStackInterface()->GetCount(), 3);
    EXPECT_EQ(W(Top(*task, 2)), "#0");
    EXPECT_EQ(W(Top(*task, 1)), "0");
    const MyAnsiString answer = StrAt(*task, 0);
    ASSERT_GT(answer.size(), 2u);
    EXPECT_EQ(answer.substr(0, 2), Bytes({0x03, 0x00}));
    const auto in = Runner->Transcript().Frames(SimDirection::In);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], Bytes({0x03, 0x00}));

    const auto start = std::chrono::steady_clock::now();
    auto closing = RunTask("ETHComPort /p exch def p.Open p.Close 50 p.WaitResponse p.GetExpired");
    // The 50 ms wait alone cannot fill 300 ms, so the bound shows the pause that Close makes.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    EXPECT_EQ(Results(*closing), "#1");
}

// A datagram takes a letter code page 1252 lacks as one "?".
TEST_F(EthPortScriptTest, ALetterOutsideTheCodePageIsOneQuestionMarkInADatagram) {
    // The wait keeps the script alive while the datagram reaches the drive's transcript; how the
    // wait ends is not checked.
    auto task = RunTask("ETHComPort /p exch def p.Open 2130706437 3 '@03" + KeptLiteral("\xD0\x96") +
                        "@00' p.SendData 500 p.WaitResponse");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    const auto in = Runner->Transcript().Frames(SimDirection::In);
    ASSERT_EQ(in.size(), 1u);
    EXPECT_EQ(in[0], Bytes({0x03, '?', 0x00}));
}

TEST_F(EthPortScriptTest, WaitsEndOnlyByTheirTimeOutWhenNothingComes) {
    auto task = RunTask("ETHComPort /p exch def p.Open 30 p.WaitResponse p.GetExpired p.GetDataStr");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "#1 ''");
    // Nothing was sent, so an empty transcript also shows that Open alone puts no datagram on the
    // line.
    EXPECT_TRUE(Runner->Transcript().Frames(SimDirection::In).empty());
}

} // namespace
} // namespace vo::test
