// The parameter and unit script classes run as script tasks on a device
// logged in to the simulated drive: update and modify jobs with the
// telegrams they send, values as text, refused writes, the state rules,
// units by system, and an abort while the script waits for its turn.
#include "scripting/ScrParSrv.h"

#include "kernel/CsServices.h"
#include "parameters/ParSrv.h"
#include "parameters/PtStr.h"
#include "parameters/UniMan.h"
#include "tests/scripting/ScrDriveFixture.h"
#include "tests/support/Patience.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

class ParameterScriptTest : public ScriptDriveTest {
protected:
    static constexpr const char* Connect = "ParameterService /p exch def 'BOX1' p.Connect ";
    void SetDriveValue(uint16_t Upid, const MyAnsiString& Bytes) {
        Runner->WithDrive([&](SimDrive& d) {
            SimParameter* p = d.FindParameter(Upid);
            p->ram = p->rom = SimBytes(Bytes.begin(), Bytes.end());
            return 0;
        });
    }
    // The parameter reads and writes the drive received since Mark.
    std::vector<std::string> ParFrames() const {
        std::vector<std::string> out;
        for (const std::string& f : NewFrames())
            if (f.rfind("88 ", 0) == 0 || f.rfind("89 ", 0) == 0) out.push_back(f);
        return out;
    }
    bool HasWarning() {
        for (const std::string& l : Trace.Lines())
            if (l.find("***WARNING") != std::string::npos) return true;
        return false;
    }
};

// The login ran the service's init script (which connects a parameter and a
// unit object to the device while the service starts) without a warning.
TEST_F(ParameterScriptTest, TheLoginsInitScriptRunsCleanly) {
    TDevice& d = *Device;
    EXPECT_EQ(Params(d).ServiceStatus(), dsStarted);
    EXPECT_FALSE(HasWarning());
    // Its objects stay connected to the service's provider.
    EXPECT_GE(Params(d).Provider().GetClientCount(), 1);
}

TEST_F(ParameterScriptTest, ModifyJobWritesTheValueAsText) {
    auto task = Run(std::string(Connect) + "p.PrepareModify 4660 '100000010' p.SetParameterValue p.ExecuteModify "
                                           "4660 p.GetIntValue 4660 p.GetParameterValue p.Disconnect");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "258 '0000000100000010'");
    EXPECT_EQ(ParFrames(), std::vector<std::string>{"89 02 34 12 02 01"});
    EXPECT_TRUE(RunUntil([&] { return Params(*Device).Provider().Status() == psIdle; }, vo::test::HangLimit))
        << "the provider is released";
    EXPECT_EQ(Params(*Device).State(), TParameterServiceState::stReady);
}

// A letter code page 1252 lacks is refused, never sent as "?": the first
// two letters of a UTF-8 script's "Мотор1" written to the motor name fail as
// a script exception with the window's words, and the drive gets nothing.
TEST_F(ParameterScriptTest, AStringParameterRefusesALetterCodePage1252Lacks) {
    auto task = Run(std::string(Connect) + "p.PrepareModify [B 4205 '" + KeptLiteral("Мотор1") +
                    "' 0 2 getsubstr p.SetParameterValue 'went on'] [B /Msg get] tryexcept p.ExecuteModify p.Disconnect");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'" + std::string(UnstorableEntryText) + "'");
    EXPECT_EQ(NewRequests(), std::vector<std::string>{});
}

// Bytes that were never letters stay bytes: a string parameter written from
// a script's string without letters (bytes the script made, a value the
// drive gave) gets every byte, a 0x81 and what follows it too.
TEST_F(ParameterScriptTest, AStringParameterGetsTheBytesOfAStringWithoutLetters) {
    const MyAnsiString held("\x81\xD0\xB6\x78\x40\x81\xC2\x81", 8);
    struct TCase {
        const char* Name;
        std::string Value; // the script's string on the stack
        const char* Request; // the block write the drive gets
    };
    const TCase cases[] = {
        {"the script's bytes", "'@81@D0@B6x@40@81@C2@81'", "16 02 72 10 81 D0 B6 78 40 81 C2 81 00"},
        {"the drive's value", "p.PrepareUpdate 4205 p.UpdateParameter p.ExecuteUpdate 4205 p.GetParameterValue",
         "16 02 72 10 81 D0 B6 78 40 81 C2 81 00"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SetDriveValue(0x1072, held + MyAnsiString(8, '\0'));
        Mark = FramesIn().size();
        auto task = Run(std::string(Connect) + c.Value + " /v exch def p.PrepareModify 4205 v p.SetParameterValue "
                                                         "p.ExecuteModify p.Disconnect");
        ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
        const std::vector<std::string> requests = NewRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back(), c.Request);
    }
}

TEST_F(ParameterScriptTest, UpdateJobReadsFreshValues) {
    SetDriveValue(0x1234, MyAnsiString("\x05\x00", 2));
    EXPECT_EQ(Eval(std::string(Connect) + "4660 p.GetIntValue p.PrepareUpdate 4660 p.UpdateParameter "
                                          "p.ExecuteUpdate 4660 p.GetIntValue 4660 p.GetParameterValue"),
              "0 5 '0000000000000101'");
    const auto frames = ParFrames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), "88 00 34 12") << "a read of UPID 4660";
    // A job without parameters ends at once.
    EXPECT_EQ(Eval(std::string(Connect) + "p.PrepareUpdate p.ExecuteUpdate p.PrepareModify p.ExecuteModify 1"), "1");
    EXPECT_TRUE(RunUntil([&] { return Params(*Device).Provider().Status() == psIdle; }, vo::test::HangLimit));
}

// A read the drive refuses is worded as a refused read, never as a write.
TEST_F(ParameterScriptTest, ARefusedReadIsToldAsARead) {
    Runner->Faults().Add("cmd=88 upid=1234 status=C8");
    auto task = Run(std::string(Connect) + "[B p.PrepareUpdate 4660 p.UpdateParameter p.ExecuteUpdate 'went on'] "
                                           "[B /Msg get] tryexcept");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'ExecuteUpdate: parameter Digital Outputs (UPID 1234h) could not be read: the drive "
                              "does not let this parameter be read (C8h); its value is unknown'");
}

// An answer of another size than the description's is read by the
// description's size: a longer one gives its first bytes (every answer
// longer: no copy, no error), a shorter one fails the read in words naming
// both sizes (the value is then unknown).
TEST_F(ParameterScriptTest, AnAnswerOfAnotherSizeIsReadByTheDescriptionsSize) {
    struct TCase {
        const char* Fault;
        const char* Said; // the read's outcome, then the value after it
    } const cases[] = {
        {"cmd=88 upid=1234 times=0 append=AB", "'went on' 5"},
        {"cmd=88 upid=1234 times=0 append=ABCDEF01", "'went on' 5"},
        {"cmd=88 upid=1234 times=0 truncate=3",
         "'ExecuteUpdate: parameter Digital Outputs (UPID 1234h) could not be read: the drive@'s answer does not "
         "fit the request (BEh): the drive answered 1 byte, the description says 2; its value is unknown' 'Parameter not valid'"},
    };
    SetDriveValue(0x1234, MyAnsiString("\x05\x00", 2));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault);
        Runner->Faults().Clear();
        Runner->Faults().Add(c.Fault);
        Mark = FramesIn().size();
        auto task = Run(std::string(Connect) + "[B p.PrepareUpdate 4660 p.UpdateParameter p.ExecuteUpdate 'went on'] "
                                               "[B /Msg get] tryexcept [B 4660 p.GetIntValue] [B /Msg get] tryexcept");
        ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Results(*task), c.Said);
        EXPECT_EQ(Params(*Device).State(), TParameterServiceState::stReady);
    }
}

// Every write that failed raises from ExecuteModify, naming the parameter
// and the reason in words: a refusal keeps the old value; a write left
// without an answer, or broken off when the link went (the pseudo-terminal
// hangs up under it, 8Fh), may have reached the drive: the value is unknown
// and a fresh read brings it. A write whose answers came doubled is read
// back and raises nothing where the drive holds its value.
TEST_F(ParameterScriptTest, AFailedWriteRaisesNamingTheParameterAndTheReason) {
    struct TCase {
        const char* Fault;
        const char* Error;
        const char* After; // the value after the failed write
    } const cases[] = {
        {"cmd=89 upid=1234 status=C2",
         "ExecuteModify: the drive refused the write of parameter Digital Outputs (UPID 1234h): the drive refused the "
         "request (wrong length or contents) (C2h)",
         "0"},
        {"cmd=89 upid=1234 times=3 drop",
         "ExecuteModify: no answer from the drive to the write of parameter Digital Outputs (UPID 1234h): Time out: No "
         "response from drive; the value is unknown until it is read again",
         "'Parameter not valid'"},
        // The drive sent nothing: it is silent, and each request is sent
        // once, until it answers again. A refusal ends the silence (and
        // keeps the value unknown), so the write under the hang-up is sent
        // again and meets the gone line.
        {"cmd=89 upid=1234 status=C2",
         "ExecuteModify: the drive refused the write of parameter Digital Outputs (UPID 1234h): the drive refused the "
         "request (wrong length or contents) (C2h)",
         "'Parameter not valid'"},
        // Every answer of the write doubled: it cannot be told from the
        // drive executing a write twice, so it is read back, and the drive
        // holds it: the write is done.
        {"cmd=89 upid=1234 times=0 duplicate", "went on", "3"},
        // The last case: the line is gone afterwards. The drive is known to
        // have hung up only once its line is gone, so the send after the
        // ended wait meets the gone line, however late the simulator runs.
        {"cmd=89 upid=1234 hangup",
         "ExecuteModify: no answer from the drive to the write of parameter Digital Outputs (UPID 1234h): the telegram "
         "could not be sent (8Fh); the value is unknown until it is read again",
         "'Parameter not valid'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Fault);
        Runner->Faults().Clear();
        Runner->Faults().Add(c.Fault);
        auto task = Run(std::string(Connect) + "[B p.PrepareModify 4660 '11' p.SetParameterValue p.ExecuteModify "
                                               "'went on'] [B /Msg get] tryexcept "
                                               "[B 4660 p.GetIntValue] [B /Msg get] tryexcept");
        ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Results(*task), "'" + std::string(c.Error) + "' " + c.After);
        EXPECT_EQ(Params(*Device).State(), TParameterServiceState::stReady);
    }
}

// A parameter the drive cannot write (4098, "Firmware Id", read only) is
// refused when the script sets it: the modify job would pass over it
// without a word and "ExecuteModify" would look like a success.
TEST_F(ParameterScriptTest, ARefusedReadOnlyParameterIsNamedAndKeepsItsValue) {
    auto task = Run(std::string(Connect) + "p.PrepareModify [B 4098 '5' p.SetParameterValue] [B /Msg get] tryexcept "
                                           "p.ExecuteModify 4098 p.GetIntValue");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task),
              "'SetParameterValue: parameter Firmware Id (UPID 1002h) is read only: it cannot be written' 42");
    EXPECT_TRUE(ParFrames().empty());
}

// An unanswered write's value comes back with a fresh read.
TEST_F(ParameterScriptTest, AnUnansweredWriteIsReadAgain) {
    Runner->Faults().Add("cmd=89 upid=1234 times=3 drop");
    auto task = Run(std::string(Connect) + "[B p.PrepareModify 4660 '11' p.SetParameterValue p.ExecuteModify] "
                                           "[B pop] tryexcept "
                                           "p.PrepareUpdate 4660 p.UpdateParameter p.ExecuteUpdate 4660 p.GetIntValue");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "3");
}

// While the connection to the drive is lost, or another drive answers in
// its place, a script's jobs fail at once and nothing is sent:
// ExecuteModify and ExecuteUpdate raise naming the reason, the value written
// before is not replaced by the description's default, the device tells the
// lost connection; once the drive answers again the jobs reach it.
TEST_F(ParameterScriptTest, WhileTheConnectionIsLostJobsRaise) {
    struct TCase {
        const char* Name;
        const char* Fault;
        const char* Why; // why nothing was sent
    };
    // Another drive answering in place of the one logged in, with nobody to
    // ask what to do about it (a run without window), fails the jobs as a
    // silent drive does: never a write taken without a telegram nor a
    // value no drive gave.
    const TCase cases[] = {
        {"the drive is silent", "times=0 drop", "the connection to the drive is lost: nothing was sent (B4h)"},
        {"another drive answers", "cmd=03 times=0 swapid",
         "the drive has changed (another drive answers in its place): nothing was sent (B9h)"},
    };
    Shell.connectionLostAnswer = TConnectionLostAnswer::Unanswered;
    // (The drive's identity is its first regular status answer's.)
    ASSERT_TRUE(RunUntil([&] { return Status(*Device).DeviceInfoValid(); }, vo::test::HangLimit));
    EXPECT_EQ(Eval(std::string(Connect) + "p.PrepareModify 4660 '101' p.SetParameterValue p.ExecuteModify "
                                          "4660 p.GetIntValue"),
              "5");
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Runner->Faults().Add(c.Fault);
        ASSERT_TRUE(RunUntil([&] { return Device->DeviceType() == dtConnectionLost; }, vo::test::HangLimit));
        Mark = FramesIn().size();
        auto task = Run(std::string(Connect) + "Device /d exch def 'BOX1' d.AssignDevice 'DeviceStatus' d.GetDeviceVar "
                                               "[B p.PrepareModify 4660 '11' p.SetParameterValue p.ExecuteModify] "
                                               "[B /Msg get] tryexcept 4660 p.GetIntValue "
                                               "[B p.PrepareUpdate 4660 p.UpdateParameter p.ExecuteUpdate] "
                                               "[B /Msg get] tryexcept [B 4660 p.GetIntValue] [B /Msg get] tryexcept");
        ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Results(*task),
                  "'Connection Lost' 'ExecuteModify: parameter Digital Outputs (UPID 1234h) was not written: " +
                      std::string(c.Why) +
                      "' 5 'ExecuteUpdate: parameter Digital Outputs (UPID 1234h) could not be read: " + c.Why +
                      "; its value is unknown' 'Parameter not valid'");
        EXPECT_EQ(ParFrames(), std::vector<std::string>{}) << "nothing reached the drive";
        // The drive (the original one) answers again: the jobs reach it.
        Runner->Faults().Clear();
        ASSERT_TRUE(RunUntil([&] { return Device->DeviceType() == dtOnline; }, vo::test::HangLimit));
        EXPECT_EQ(Eval(std::string(Connect) + "p.PrepareModify 4660 '101' p.SetParameterValue p.ExecuteModify "
                                              "4660 p.GetIntValue"),
                  "5");
        // Besides the write, the value the failed update left unknown may
        // be read again once the drive answers: a read, once, never a write.
        std::vector<std::string> writes, reads;
        for (const std::string& f : ParFrames()) (f.rfind("89 ", 0) == 0 ? writes : reads).push_back(f);
        EXPECT_EQ(writes, std::vector<std::string>{"89 02 34 12 05 00"});
        EXPECT_LE(reads.size(), 1u);
        for (const std::string& r : reads) EXPECT_EQ(r, "88 00 34 12");
    }
    EXPECT_EQ(Shell.connectionLostMessages, std::vector<MyAnsiString>{"COM7: Device has changed! Please reconnect the "
                                                                      "original device."});
}

// A script never waits for ever for the service's turn: a service that failed
// at start gives none (the request is refused at once), and a turn held by
// another client ends the wait after the time-out.
class ParameterScriptWithoutLoginTest : public ParameterScriptTest {
protected:
    ParameterScriptWithoutLoginTest() { WithDevice = false; }
};

TEST_F(ParameterScriptWithoutLoginTest, AFailedServiceRaisesInsteadOfWaiting) {
    Runner->Faults().Add("cmd=88 upid=1234 status=C0");
    Prompt.Answer(mrAbort);
    Device = &NewDevice();
    ASSERT_TRUE(Start(*Device));
    ASSERT_EQ(Params(*Device).ServiceStatus(), dsError);
    for (const char* job : {"PrepareUpdate", "PrepareModify"}) {
        auto task = Run(std::string(Connect) + "[B p." + job + "] [B /Msg get] tryexcept");
        ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Results(*task), "'" + std::string(job) + ": the parameter service of the device is not started'");
    }
}

TEST_F(ParameterScriptTest, AWaitForTheTurnEnds) {
    TScopedTimeOverride check{ParameterScriptWaitCheck, 20};
    TScopedTimeOverride limit{ParameterScriptTurnTimeout, 200};
    // Another client takes the turn and keeps it.
    TServiceClient holder;
    bool held = false;
    holder.SetOnExecute([&](TServiceClient& C) {
        held = true;
        C.Wait(0x7FFFFFFF);
    });
    holder.Connect(Params(*Device).Provider());
    holder.Request();
    ASSERT_TRUE(RunUntil([&] { return held; }, vo::test::HangLimit));
    auto task = Run(std::string(Connect) + "[B p.PrepareUpdate] [B /Msg get] tryexcept");
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'PrepareUpdate: no turn of the parameter service within 200 ms'");
    // The request was withdrawn: once the holder lets go, the next script
    // gets its turn.
    holder.Release();
    EXPECT_EQ(Eval(std::string(Connect) + "p.PrepareUpdate p.ExecuteUpdate 1"), "1");
}

TEST_F(ParameterScriptTest, CallsOutOfStateAndWithoutAParameter) {
    struct TCase {
        const char* Script;
        const char* Msg;
    };
    const TCase cases[] = {
        {"4660 '1' p.SetParameterValue", "SetParameterValue isn't allowed in this state"},
        {"p.ExecuteModify", "ExecuteModify isn't allowed in this state"},
        {"p.ExecuteUpdate", "ExecuteUpdate isn't allowed in this state"},
        {"p.DiscardModify", "DiscardModify isn't allowed in this state"},
        {"4660 p.UpdateParameter", "UpdateParameter isn't allowed in this state"},
        {"777 p.GetParameterValue", "select parameter before using GetParameterValue"},
        {"777 p.GetIntValue", "select parameter before using GetIntValue"},
        {"p.PrepareModify 777 '1' p.SetParameterValue", "select parameter before using SetParameterValue"},
        {"p.PrepareUpdate 777 p.UpdateParameter", "select parameter before using UpdateParameter"},
        {"p.PrepareUpdate p.PrepareUpdate", "PrepareUpdate isn't allowed in this state"},
        {"p.PrepareModify 4660 '11111111111111111' p.SetParameterValue", nullptr}, // too big for 16 bits
        {"p.Disconnect 4660 p.GetParameterValue", "GetParameterValue isn't allowed in this state"},
        {"p.Disconnect 4660 p.GetIntValue", "GetIntValue isn't allowed in this state"},
        {"p.Disconnect 4660 p.SelectParameter", "SelectParameter isn't allowed in this state"},
        {"'X' p.Connect", "TDeviceManager.GetDevice: device with name 'X' not found"},
    };
    for (const TCase& c : cases) {
        auto task = Run(std::string(Connect) + "[B " + c.Script + "] [B /Msg get] tryexcept");
        ASSERT_EQ(task->Result, 0) << c.Script << ": " << task->GetErrorMsg();
        const std::string out = Results(*task);
        if (c.Msg)
            EXPECT_EQ(out, W(MakeRef<TSLString>(c.Msg).Get())) << c.Script;
        else
            EXPECT_FALSE(out.empty()) << c.Script;
        // Nothing stays open: the object goes with the run and leaves the
        // service ready for the next one.
        task.reset();
        PurgeAutoReleasePool();
        EXPECT_EQ(Params(*Device).State(), TParameterServiceState::stReady) << c.Script;
        EXPECT_TRUE(RunUntil([&] { return Params(*Device).Provider().Status() == psIdle; }, vo::test::HangLimit)) << c.Script;
    }
    EXPECT_TRUE(ParFrames().empty());
}

// GetROMValue is a method that does nothing: a script calls it in any
// state without an error, and it takes and leaves nothing on the stack and
// sends nothing.
TEST_F(ParameterScriptTest, ConnectTwiceAndDiscardAndGetROMValue) {
    EXPECT_EQ(Eval("ParameterService /GetROMValue known ParameterService /GetIntValue known"), "#1 #1");
    EXPECT_EQ(Eval(std::string(Connect) + "7 p.GetROMValue 'BOX1' p.Connect p.GetROMValue p.PrepareModify "
                                          "p.GetROMValue p.DiscardModify p.Disconnect p.GetROMValue"),
              "7");
    EXPECT_TRUE(ParFrames().empty());
    EXPECT_EQ(Eval(std::string(Connect) + "'BOX1' p.Connect p.PrepareModify 4660 '1' p.SetParameterValue "
                                          "p.DiscardModify p.PrepareUpdate p.DiscardUpdate "
                                          "4660 p.SelectParameter 4660 p.GetIntValue"),
              "0");
    EXPECT_TRUE(ParFrames().empty());
    EXPECT_TRUE(RunUntil([&] { return Params(*Device).Provider().Status() == psIdle; }, vo::test::HangLimit));
}

// Abort while the script waits for its turn at the provider: the turn comes
// later, continues nothing and the provider is released at once.
TEST_F(ParameterScriptTest, AbortWhileWaitingForTheProvider) {
    TParameterService& s = Params(*Device);
    TServiceClient holder;
    bool held = false;
    holder.SetOnExecute([&](TServiceClient& C) {
        held = true;
        C.Wait(0x7FFFFFFF);
    });
    holder.Connect(s.Provider());
    holder.Request();
    ASSERT_TRUE(RunUntil([&] { return held; }, vo::test::HangLimit));
    auto task = StartTask(std::string(Connect) + "p.PrepareModify 'after' log");
    Settle(100ms);
    ASSERT_TRUE(task->GetRunning());
    task->Abort();
    ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
    EXPECT_EQ(task->Result, 1);
    holder.Release();
    ASSERT_TRUE(RunUntil([&] { return s.Provider().Status() == psIdle && s.Provider().RequestCount() == 0; }, vo::test::HangLimit));
    Settle(100ms);
    EXPECT_FALSE(Trace.Contains("after"));
    EXPECT_EQ(s.State(), TParameterServiceState::stReady);
    EXPECT_EQ(s.Provider().Status(), psIdle);
    task.reset();
    PurgeAutoReleasePool();
    EXPECT_EQ(Eval(std::string(Connect) + "p.PrepareModify 4660 '1' p.SetParameterValue p.ExecuteModify "
                                          "4660 p.GetIntValue"),
              "1");
}

// Abort while a job runs: the job ends, the provider is released, the
// script is not continued.
TEST_F(ParameterScriptTest, AbortWhileAJobRuns) {
    Runner->Faults().Add("cmd=89 times=1 delay=400");
    TParameterService& s = Params(*Device);
    auto task = StartTask(std::string(Connect) + "p.PrepareModify 4660 '1' p.SetParameterValue p.ExecuteModify "
                                                 "'after' log");
    ASSERT_TRUE(RunUntil([&] { return ParFrames().size() == 1; }, vo::test::HangLimit));
    task->Abort();
    ASSERT_TRUE(RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
    ASSERT_TRUE(RunUntil([&] { return s.Provider().Status() == psIdle; }, vo::test::HangLimit));
    Settle(100ms);
    EXPECT_FALSE(Trace.Contains("after"));
    EXPECT_EQ(s.State(), TParameterServiceState::stReady);
    EXPECT_EQ(s.FindParameter(4660)->GetIntValue(), 1) << "the drive took the value";
}

class UnitScriptTest : public ScriptDriveTest {};

TEST_F(UnitScriptTest, ScaleOffsetAndCaptionBySystem) {
    EXPECT_EQ(Eval("UnitService /u exch def 'BOX1' u.Connect "
                   "'SI' 2 u.GetScale 'Metric' 2 u.GetScale 'Imperial' 2 u.GetScale 'English' 2 u.GetScale "
                   "'Imperial' 2 u.GetOffset 2 u.GetCaption"),
              "1E-6r 0.001r 0.0000393701r 1r 0r 'Position'");
    // The setters and the look-ups without result leave the stack as it was.
    EXPECT_EQ(Eval("UnitService /u exch def 'BOX1' u.Connect 5 u.SetScale u.SetOffset u.SetCaption u.AssignUnit "
                   "u.ValueToData u.DataToValue u.SetBaseUnit 2 u.GetBaseUnit 2 u.GetSize 99 u.GetSize"),
              "5");
}

TEST_F(UnitScriptTest, Errors) {
    struct TCase {
        const char* Script;
        const char* Msg;
    };
    const TCase cases[] = {
        {"'imperial' 2 u.GetOffset", "StrToUnitSystem: unit system with ID 'imperial' not found"},
        {"'SI' 99 u.GetScale", "UnitService.GetScale: unit 99 not found"},
        {"'SI' 99 u.GetOffset", "UnitService.GetOffset: unit 99 not found"},
        {"99 u.GetCaption", "UnitService.GetCaption: unit 99 not found"},
        {"u.Disconnect 'SI' 2 u.GetScale", "UnitService.GetScale: not connected"},
        {"'X' u.Connect", "TDeviceManager.GetDevice: device with name 'X' not found"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Eval(std::string("UnitService /u exch def 'BOX1' u.Connect 'BOX1' u.Connect [B ") + c.Script +
                       "] [B /Msg get] tryexcept"),
                  W(MakeRef<TSLString>(c.Msg).Get()))
            << c.Script;
}

} // namespace
} // namespace vo::test
