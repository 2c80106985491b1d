// The script class "Comm" run by scripts against a pseudo-terminal mapped as
// COM7, the test playing the other end of the line: buffers, sends, the two
// waits and their time-outs, triggers that come while the receiver is armed,
// the race of a trigger with the time-out, and an object dropped while it
// waits.
#include "scripting/ScrComm.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <chrono>
#include <random>
#include <thread>

#include <unistd.h>

#include "platform/ComPorts.h"
#include "scripting/ComDrv.h"
#include "scripting/ComMan.h"
#include "scripting/ScrMan.h"
#include "scripting/ScrTaImp.h"
#include "storagelib/SL20Cla.h"
#include "tests/scripting/PortScriptTest.h"
#include "tests/support/Pty.h"
#include "tests/support/TtyInput.h"
#include "tests/support/Patience.h"

namespace vo::test {
namespace {

using namespace std::chrono_literals;

// Runs "Comm" scripts on the main scheduler while the test acts as the device at the far end,
// mostly from the callback between scheduler turns. That callback uses Armed to write only when
// the receiver is ready for the bytes. Scripts push their results and the texts of caught errors,
// and the tests compare the whole operand stack, oldest value first. Class object, port manager
// and the COM7 mapping belong to one test, and TearDown expects the script objects to be gone
// before it takes these back.
class CommScriptTest : public PortScriptTest {
protected:
    void SetUp() override {
        PortScriptTest::SetUp();
        // A class object of the test's own: its first object has handle 1.
        Manager->AnnounceScriptClass("Comm", &Comm, 1);
        SetCommPortManager(&Ports);
        ComPortTable::Instance().Map("COM7", Line.slavePath());
    }
    void TearDown() override {
        Purge();
        EXPECT_EQ(Comm.ObjectCount(), 0u);
        ComPortTable::Instance().Unmap("COM7");
        SetCommPortManager(nullptr);
        PortScriptTest::TearDown();
    }

    // The script's object (the first one made in the test).
    TCommScriptObject* Object(int32_t Handle = 1) { return Comm.ObjectOf(Handle); }
    // The object's receiver is armed with a condition.
    bool Armed(int32_t Handle = 1) {
        // Between the first scheduler turns the script may not have made its object yet; that
        // counts as not armed.
        TCommScriptObject* obj = Object(Handle);
        return obj && obj->Waiting() && obj->Driver().GetStopCondition() != scNoCondition;
    }

    TCommScriptClass Comm;
    TCommPortManager Ports;
    Pty Line;
};

// The tests append their own words to this. Open leaves nothing on the stack, so the results begin
// with what the appended words push.
constexpr const char* Open = "Comm /c exch def 'COM7' 115200 c.Open ";

TEST_F(CommScriptTest, BuffersKeepTheirBytesInOrderAndRefuseAnOverrun) {
    // A refused write changes nothing: 'ABCDE' and 'XY' need 7 bytes, the buffer has 6, and it
    // still holds 'ABCDE'. CopyBuffer counts from 1, so 3 10 gives 'CDE', a start past the end
    // gives an empty string, and a start of 0 reads from the first byte. ResizeBuffer to 2 cuts
    // 'ABCDE' to 'AB', and growing to 4 makes room for 'XY' again.
    const TStackCase cases[] = {
        {"4 c.CreateBuffer 8 c.CreateBuffer", "0 1"},
        {"8 c.CreateBuffer /b exch def b 'ABCD' c.SetBuffer b 'EF' c.AddToBuffer b c.GetBuffer b c.BufferCount",
         "'ABCDEF' 6"},
        {"6 c.CreateBuffer /b exch def b 'ABCDE' c.SetBuffer [B b 'XY' c.AddToBuffer] [B /Msg get] tryexcept "
         "b c.GetBuffer b c.BufferCount",
         "'TStrBuf.Add: buffer overrun' 'ABCDE' 5"},
        {"3 c.CreateBuffer /b exch def b 'AB' c.SetBuffer [B b 'WXYZ' c.SetBuffer] [B /Msg get] tryexcept "
         "b c.GetBuffer",
         "'TStrBuf.Add: buffer overrun' 'AB'"},
        {"8 c.CreateBuffer /b exch def b 'ABCDE' c.SetBuffer b 3 10 c.CopyBuffer b 6 1 c.CopyBuffer b 0 2 c.CopyBuffer",
         "'CDE' '' 'AB'"},
        {"8 c.CreateBuffer /b exch def b 'ABCDE' c.SetBuffer b 2 c.ResizeBuffer b c.GetBuffer b c.BufferCount "
         "[B b 'C' c.AddToBuffer] [B /Msg get] tryexcept b 4 c.ResizeBuffer b 'XY' c.AddToBuffer "
         "b c.GetBuffer",
         "'AB' 2 'TStrBuf.Add: buffer overrun' 'ABXY'"},
        {"8 c.CreateBuffer /b exch def b 'ABC' c.SetBuffer b c.ClearBuffer b c.BufferCount b c.GetBuffer", "0 ''"},
        {"[B 5 c.GetBuffer] [B /Msg get] tryexcept [B -1 'x' c.SetBuffer] [B /Msg get] tryexcept",
         "'List index out of bounds (5)' 'List index out of bounds (-1)'"},
        {"[B -1 c.CreateBuffer] [B /Msg get] tryexcept", "'TStrBuf: negative size -1'"},
        {"[B c.WaitForCharSet] [B /Msg get] tryexcept c.GetExpired", "'not yet implemented' #0"},
    };
    for (const TStackCase& c : cases) {
        SCOPED_TRACE(c.Script);
        // No port is opened, since the buffer words work without one.
        auto task = RunTask(std::string("Comm /c exch def ") + c.Script);
        EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
        EXPECT_EQ(Results(*task), c.Stack);
    }
}

TEST_F(CommScriptTest, MethodTableEndsAfterGetExpired) {
    EXPECT_EQ(Comm.GetMethodName(0), "Open");
    EXPECT_EQ(Comm.GetMethodName(15), "GetExpired");
    // 15 is the last method number; 16 has no name and cannot be executed.
    EXPECT_EQ(Comm.GetMethodName(16), "");
    TSLContextImplementation& ctx = NewContext();
    const int32_t obj = Comm.CreateObject(*ctx.ContextInterface());
    ExpectError([&] { Comm.ExecuteMethod(obj, 16, *ctx.ContextInterface()); },
                "undefined method identifier in script class");
    // Made without a script, so the test itself has to destroy it before TearDown counts the
    // objects.
    Comm.DestroyObject(obj);
}

TEST_F(CommScriptTest, OpenSendAndWaitForACharacterAndForACount) {
    // Counts the answers given. The callback runs at every turn, and without this an answer would
    // be written again while the same wait is still armed.
    int stage = 0;
    auto task = RunTask(
        std::string(Open) +
            "[B 'COM7' 9600 c.Open] [B /Msg get] tryexcept "
            "16 c.CreateBuffer /b exch def "
            "b 'hi' c.SetBuffer b c.SendBuffer 'there@n' c.SendString "
            "b 5000 '@n' c.WaitForChar c.GetExpired b c.GetBuffer "
            "b 100 4 c.WaitForCount c.GetExpired b c.BufferCount b c.GetBuffer "
            "-1 5000 '@n' c.WaitForChar c.GetExpired b c.GetBuffer "
            "c.Close c.Close",
        [&] {
            // The other end answers each wait once it is armed.
            if (stage == 0 && Armed()) {
                // The buffer and the string leave in the order of the calls, and @n goes out as a
                // carriage return: 2 + 6 = 8 bytes.
                EXPECT_EQ(Line.read(8), "hithere\r");
                // The stop character ends the wait but does not stay in the buffer, which then
                // reads 'AB'.
                Line.write("AB\r");
                stage = 1;
            } else if (stage == 1 && Armed() && Object()->Driver().GetStopCondition() == scCharCount) {
                // Checking the kind of condition tells the second wait from the first, which may
                // still be armed just after its answer. Three of the four bytes asked for let the
                // wait run out after 100 ms, and they stay in the buffer: #1 3 '123'.
                Line.write("123");
                stage = 2;
            } else if (stage == 2 && Armed() && Object()->Driver().GetStopCondition() == scSingleChar) {
                // This wait names buffer -1, so its bytes are stored nowhere and b still holds
                // '123' afterwards.
                Line.write("xyz\r");
                stage = 3;
            }
        });
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'port is already open' #0 'AB' #1 3 '123' #0 '123'");
    EXPECT_EQ(stage, 3);
}

// A text sent on the line takes one "?" for each letter code page 1252
// lacks, as the string words count it; a device file named with such
// letters is that file.
TEST_F(CommScriptTest, LettersOutsideTheCodePageLeaveAsQuestionMarks) {
    const std::string link = ::testing::TempDir() + "/\xD0\xBF\xD0\xBE\xD1\x80\xD1\x82-" + std::to_string(::getpid());
    // A link left over from an earlier run with the same process number would make create_symlink
    // fail.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(Line.slavePath(), link);
    const std::string privod = "'" + KeptLiteral("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xBE\xD0\xB4") + "'"; // Привод
    // Six letters leave as six question marks. The buffer gets the first three letters and the
    // byte 81, which is passed on unchanged, so it counts 4 and the line carries 10 bytes in all.
    auto task = RunTask("Comm /c exch def '" + KeptLiteral(link) + "' 115200 c.Open " + privod +
                        " c.SendString 8 c.CreateBuffer /b exch def b " + privod +
                        " 0 3 getsubstr '@81' add c.SetBuffer b c.SendBuffer b c.BufferCount");
    std::filesystem::remove(link);
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "4");
    // (Read while the port is open: what it sends goes out from its queue.)
    EXPECT_EQ(Line.read(10), "??????\x3F\x3F\x3F\x81");
}

TEST_F(CommScriptTest, OpenErrorsReachTheScriptAndTheObjectCanBeOpenedLater) {
    // The test needs a port name that cannot be opened.
    if (ComPortTable::Instance().DevicePath("COM9")) GTEST_SKIP() << "this machine has a COM9";
    // All three calls use the same object, so the last Open also shows that a failed one leaves
    // nothing behind that blocks the next.
    auto task = RunTask(
        "Comm /c exch def [B 'COM9' 9600 c.Open] [B /Msg get] tryexcept "
        "[B 'COM7' 0 c.Open] [B /Msg get] tryexcept 'COM7' 9600 c.Open 'ok' c.SendString");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'Port COM9 could not be opened!' 'Comm.Open: baud rate 0 is not valid'");
    EXPECT_EQ(Line.read(2), "ok");
}

TEST_F(CommScriptTest, AConditionMetWhileArmingEndsTheWaitAtOnce) {
    // Four bytes wait before the script waits for four: one taken by the
    // paused port, three in the device.
    bool written = false;
    // The gate asks every millisecond, first perhaps before the object exists or its port is open.
    // The bytes are written once, as soon as the port is open.
    GateOpen = [&] {
        if (!Object() || !Object()->Driver().IsOpen()) return false;
        if (!written) {
            Line.write("ABCD");
            written = true;
        }
        // One byte taken by the driver and three still in the device make the four that the script
        // waits for, so the condition is already met when the receiver is armed.
        return Object()->Driver().GetDataReady() && TtyInputPending(Line.slavePath()) == 3;
    };
    // A wait that missed what had already come would report #1 after its 60 seconds. Buffer z has
    // size 0: it is full from the start, so both a wait for five bytes and one for a character end
    // at once with #0.
    auto task = RunTask(std::string(Open) +
                        "8 c.CreateBuffer /b exch def gate "
                        "b 60000 4 c.WaitForCount c.GetExpired b c.GetBuffer "
                        "0 c.CreateBuffer /z exch def z 60000 5 c.WaitForCount c.GetExpired z c.BufferCount "
                        "z 60000 '@n' c.WaitForChar c.GetExpired");
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "#0 'ABCD' #0 0 #0"); // no wait ran into its time-out
}

TEST_F(CommScriptTest, EmptyStopCharactersAndSecondWaitsAreRefused) {
    bool tried = false;
    // The last wait has time-out 0, which does not end it at once, so the callback finds it armed
    // and can try the refused calls meanwhile.
    auto task = RunTask(std::string(Open) +
                            "4 c.CreateBuffer /b exch def [B b 100 '' c.WaitForChar] [B /Msg get] tryexcept "
                            "b 0 4 c.WaitForCount",
                        [&] {
                            if (tried || !Armed()) return;
                            // Set before the calls, as the callback runs again at each later turn.
                            tried = true;
                            // Another script reaching the object while it waits.
                            TSLContextImplementation& other = SLContextImpl(Manager->CreateContext(true));
                            TContextInterface& ci = *other.ContextInterface();
                            // Arguments go on the stack in the order a script would write them:
                            // buffer, time-out, count. Buffer 0 is the script's b, the first one
                            // created. The errors reach this second context only; the waiting
                            // script goes on undisturbed.
                            ci.PushLongint(0);
                            ci.PushLongint(100);
                            ci.PushLongint(4);
                            ExpectError([&] { Comm.ExecuteMethod(1, 13, ci); },
                                        "Comm.WaitForCount: a wait is already in progress");
                            ci.PushLongint(0);
                            ci.PushLongint(100);
                            ci.PushString("x");
                            ExpectError([&] { Comm.ExecuteMethod(1, 12, ci); },
                                        "Comm.WaitForChar: a wait is already in progress");
                            ci.PushLongint(0);
                            ci.PushString("x");
                            ExpectError([&] { Comm.ExecuteMethod(1, 3, ci); },
                                        "Comm.SetBuffer: buffer 0 is being filled by a wait");
                            // Completes the script's own wait, which shows that the refused calls
                            // neither ended nor replaced it.
                            Line.write("1234");
                        });
    EXPECT_EQ(task->Result, 0) << task->GetErrorMsg();
    EXPECT_EQ(Results(*task), "'Comm.WaitForChar: the stop character is missing (empty string)'");
}

TEST_F(CommScriptTest, AnObjectDroppedWhileItWaitsClosesItsPortFirst) {
    auto task = StartTask(std::string(Open) + "4 c.CreateBuffer /b exch def b 0 4 c.WaitForCount");
    ASSERT_TRUE(Pump.RunUntil([&] { return Armed(); }, vo::test::HangLimit));
    task->Abort();
    ASSERT_TRUE(Pump.RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
    task.reset();
    // The wait lets its script go once nothing else holds it; the object
    // goes with it.
    ASSERT_TRUE(Pump.RunUntil(
        [&] {
            Purge();
            return Comm.ObjectCount() == 0;
        },
        vo::test::HangLimit));
    // Bytes for the dropped wait reach nothing; the port is free again.
    Line.write("ABCD");
    // Gives a trigger still on its way some turns to arrive while no object is left to receive it.
    for (int i = 0; i < 20; ++i) Pump.Step();
    // Opening COM7 again would fail if the dropped object still held the port.
    auto again = RunTask(std::string(Open) + "'ok' c.SendString");
    EXPECT_EQ(again->Result, 0) << again->GetErrorMsg();
    EXPECT_EQ(Line.read(2, vo::test::HangLimit).substr(0, 2), "ok");
}

TEST_F(CommScriptTest, AnObjectThatOutlivesTheScriptWaitingOnItTriggersNothing) {
    // Held by the test and put into the script's global dictionary, it keeps a reference to the
    // script's object after the script has gone.
    TRef<TSLDictionary> keep = MakeRef<TSLDictionary>();
    auto task = StartTask(std::string(Open) + "4 c.CreateBuffer /b exch def keep /c c put b 0 4 c.WaitForCount");
    // Added after Start but before the pump makes a turn, so the word is there when the script
    // first looks it up.
    static_cast<TSLDictionary*>(SLContextImpl(task->GetContext()).DictStack().GetObjAtIndex(0))
        ->AddObject("keep", keep.Get());
    ASSERT_TRUE(Pump.RunUntil([&] { return Armed(); }, vo::test::HangLimit));
    task->Abort();
    ASSERT_TRUE(Pump.RunUntil([&] { return !task->GetRunning(); }, vo::test::HangLimit));
    task.reset();
    // The script goes; the object stays, and its armed receiver triggers.
    ASSERT_TRUE(Pump.RunUntil(
        [&] {
            Purge();
            // The object is still there through keep, so Object() is not null; only the script
            // that waited on it is gone.
            return !Object()->Waiting();
        },
        vo::test::HangLimit));
    EXPECT_EQ(Comm.ObjectCount(), 1u);
    Line.write("ABCD");
    // The driver pauses once the four bytes meet its condition. The turns after that let the
    // trigger arrive with no script left to resume.
    ASSERT_TRUE(Pump.RunUntil([&] { return Object()->Driver().GetPaused(); }, vo::test::HangLimit));
    for (int i = 0; i < 20; ++i) Pump.Step();
    // Drops the last reference; after the purge the object has to be gone as well.
    keep.Reset();
    Purge();
    EXPECT_EQ(Comm.ObjectCount(), 0u);
}

// Waits whose bytes arrive around their deadline: each ends once, by the
// trigger (all four bytes there) or by the time-out, and no trigger of an
// ended wait ends a later one.
TEST_F(CommScriptTest, TriggersRacingTheTimeOutEndEachWaitOnce) {
    constexpr int Waits = 300;
    constexpr int TimeoutMs = 4;
    CapturedTrace trace;
    std::atomic<bool> stop{false};
    std::thread partner([&] {
        std::mt19937 random(12345);
        // Answers come 2 to 6 ms after the request, on both sides of the 4 ms time-out. The fixed
        // seed gives the same row of delays in each run, though thread timing still varies.
        std::uniform_int_distribution<int> delayUs((TimeoutMs - 2) * 1000, (TimeoutMs + 2) * 1000);
        for (int i = 0; i < Waits && !stop; ++i) {
            // Anything but "s", a read that timed out included, ends the thread, so a script that
            // stops early cannot keep join waiting for good.
            if (Line.read(1, vo::test::HangLimit) != "s") break;
            std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
            Line.write("wxyz");
        }
    });
    auto task = RunTask(std::string(Open) + "4 c.CreateBuffer /b exch def " + std::to_string(Waits) +
                            " [B 's' c.SendString b " + std::to_string(TimeoutMs) +
                            " 4 c.WaitForCount c.GetExpired b c.BufferCount -1 3 0 c.WaitForCount ] repeat",
                        {}, 120s);
    stop = true;
    // Joined before the first ASSERT, because returning from the test with a joinable thread would
    // terminate the program.
    partner.join();
    ASSERT_EQ(task->Result, 0) << task->GetErrorMsg();
    TStackInterface& ops = *task->GetContext()->OperandStackInterface();
    ASSERT_EQ(ops.GetCount(), 2 * Waits);
    int byTrigger = 0;
    for (int i = 0; i < Waits; ++i) {
        // Two values per wait, the newest on top: of 300 waits the first has its expired flag at
        // index 599 and its count at 598, the last at 1 and 0.
        const std::string expired = W(ops.GetObjAtIndex(2 * (Waits - i) - 1));
        const std::string count = W(ops.GetObjAtIndex(2 * (Waits - i) - 2));
        if (expired == "#0") {
            ++byTrigger;
            // Fewer than four bytes here would mean that a trigger left from an earlier wait ended
            // this one.
            EXPECT_EQ(count, "4") << "wait " << i << " ended by a trigger before its bytes were there";
        } else {
            // The count is not checked in this case, since some of the bytes may have come before
            // the time-out.
            EXPECT_EQ(expired, "#1");
        }
    }
    for (const std::string& line : trace.Lines()) EXPECT_EQ(line.find("Comm.Trigger"), std::string::npos) << line;
    // Printed for information only; the share depends on the speed of the machine.
    std::printf("%d of %d waits ended by their trigger\n", byTrigger, Waits);
}

TEST(CommScriptRegistration, TheProgramsClassesIncludeThePorts) {
    TStorageManager manager("C:\\prog\\");
    SLInstallScriptEngine(manager);
    RegisterScriptClasses(manager);
    for (const char* name : {"Comm", "CANComPort", "ETHComPort"}) EXPECT_TRUE(manager.ScriptClassExists(name)) << name;
    // The relative order of the names in this dictionary is part of the check; other classes may
    // stand between them.
    TSLDictionary& create = *manager.GetScriptClassDict();
    EXPECT_LT(create.GetIndexOfName("ArchiveManager"), create.GetIndexOfName("Comm"));
    EXPECT_LT(create.GetIndexOfName("Comm"), create.GetIndexOfName("CANComPort"));
    EXPECT_LT(create.GetIndexOfName("CANComPort"), create.GetIndexOfName("ETHComPort"));
    EXPECT_LT(create.GetIndexOfName("ETHComPort"), create.GetIndexOfName("StorageObjectManager"));
}

} // namespace
} // namespace vo::test
