// The parameter service end to end: the login read of the sample drive over a
// pseudo-terminal, writes by UPID, refused and failed telegrams, the stop
// prompt for a running drive, and the offline start from defaults.
#include "tests/parameters/ParLoginFixture.h"

#include "comm/ServActr.h"
#include "devices/StatSrv.h"
#include "parameters/PtDir.h"
#include "parameters/PtGen.h"
#include "parameters/PtInt.h"
#include "kernel/MxTLib20.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "parameters/PtRadio.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

class ParLoginTest : public test::ParLoginTestBase {};

// What a value getter of a node without a value tells: the message callers
// compare, and beside it the drive, the node and why its value is unknown.
std::string NotValidExplanation(const TParameter& P) {
    try {
        (void)P.GetIntValue();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Parameter not valid");
        return e.Explanation();
    }
    ADD_FAILURE() << "a value was given out";
    return {};
}

// The read frame the service sends for a node.
std::string ReadFrame(const TParameter& P) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "88 %02X %02X %02X", (P.AddrUsage() & AddrRomRead) ? 0 : 1, P.UPID() & 0xFF,
                  (P.UPID() >> 8) & 0xFF);
    return buf;
}

TEST_F(ParLoginTest, TheLoginReadsEveryValueOnceInTreeOrder) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    ASSERT_EQ(d.State(), dstStarted) << (Prompt.Texts().empty() ? "" : Prompt.Texts()[0]);
    TParameterService& s = Params(d);
    EXPECT_EQ(s.ServiceStatus(), dsStarted);
    ASSERT_EQ(s.GetTreeCount(), 2);

    // One read per node below 0xFFFF with a read bit, pre-order, sub-command
    // 00 with ROM read, else 01; nothing for directories and radio children.
    // (Texts are read by block telegrams on this drive.)
    std::vector<std::string> expected;
    int values = 0;
    s.ForEachParameter([&](TParameter& P, bool&) {
        if (P.UPID() < 0xFFFF && (P.AddrUsage() & (AddrRomRead | AddrRamRead)) && P.TypeStr() != "String" &&
            P.TypeStr() != "CapDir" && !dynamic_cast<TRadioChildParameter*>(&P)) {
            expected.push_back(ReadFrame(P));
            ++values;
        }
    });
    EXPECT_EQ(ParameterFrames(), expected);
    EXPECT_GE(values, 10);
    EXPECT_EQ(CountFrames("88 00 00 10"), 1u); // Max Current: ROM read
    EXPECT_EQ(CountFrames("88 01 03 10"), 1u); // Current Offset: RAM only

    // Values from the drive's table (the descriptions' defaults unless the
    // drive file overrides them).
    EXPECT_EQ(s.FindParameterWithDeviceUPID(0x1000)->GetIntValue(), 2500);
    EXPECT_EQ(s.FindParameterWithDeviceUPID(0x1001)->GetIntValue(), 1000000);
    EXPECT_EQ(s.FindParameterWithDeviceUPID(0x1004)->GetIntValue(), -2);
    EXPECT_TRUE(s.FindParameterWithDeviceUPID(0x1234)->GetValid());
    EXPECT_EQ(s.GetClassList().size(), 1u);
    EXPECT_NE(s.FindClassRoot("Motor"), nullptr);

    // The login window: a blank line, "Read parameter values", then one line
    // per tree with a dot per 16 values.
    auto& lines = LoginInfo.Lines;
    auto at = std::find(lines.begin(), lines.end(), " Read parameter values");
    ASSERT_NE(at, lines.end());
    ASSERT_GE(lines.end() - at, 3);
    EXPECT_EQ(at[1], "Tree name: VxMotion_Std_V1S2 . . . . . . . . .");
    EXPECT_EQ(at[2], "Tree name: VxIntf_Std_V1S1 .");
    EXPECT_TRUE(Prompt.Texts().empty());
}

TEST_F(ParLoginTest, WritesCarryTheSubCommandOfTheAddressUsage) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    TParameterService& s = Params(d);
    const size_t before = ParameterFrames().size();

    // 0x1234: RAM and ROM write (sub 02); 0x1235: RAM write (01); 0x1236: ROM write (00).
    ASSERT_TRUE(Write(s, 0x1234, "$0102"));
    ASSERT_TRUE(Write(s, 0x1235, "$0304"));
    ASSERT_TRUE(Write(s, 0x1236, "$0506"));
    const std::vector<std::string> all = ParameterFrames();
    const std::vector<std::string> frames(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(frames, (std::vector<std::string>{"89 02 34 12 02 01", "89 01 35 12 04 03", "89 00 36 12 06 05"}));
    EXPECT_EQ(s.FindParameterWithDeviceUPID(0x1234)->GetIntValue(), 0x0102);
    EXPECT_TRUE(s.WriteFailures().empty());
    Runner->WithDrive([](SimDrive& D) {
        EXPECT_EQ(SimToHex(D.FindParameter(0x1234)->ram), "02 01");
        EXPECT_EQ(SimToHex(D.FindParameter(0x1235)->ram), "04 03");
        EXPECT_EQ(SimToHex(D.FindParameter(0x1236)->rom), "06 05");
        return 0;
    });
    EXPECT_EQ(s.State(), TParameterServiceState::stReady);
}

TEST_F(ParLoginTest, ARefusedWriteKeepsTheOldValueAndIsReported) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    TParameterService& s = Params(d);
    Runner->Faults().Add("cmd=89 upid=1234 status=C8");
    ASSERT_TRUE(Write(s, 0x1234, "$0102"));
    TParameter& p = *s.FindParameterWithDeviceUPID(0x1234);
    EXPECT_EQ(p.GetIntValue(), 0);
    ASSERT_EQ(s.WriteFailures().size(), 1u);
    EXPECT_EQ(s.WriteFailures()[0].Node, &p);
    EXPECT_EQ(s.WriteFailures()[0].Result, 0xC8);
    EXPECT_FALSE(s.WriteFailures()[0].Unanswered());
    EXPECT_TRUE(p.GetValid()) << "a refusal leaves the old value known";
    EXPECT_FALSE(p.GetAttrFlag(AttrWriteQueued));
    // The next write goes through.
    ASSERT_TRUE(Write(s, 0x1234, "$0102"));
    EXPECT_EQ(p.GetIntValue(), 0x0102);
    EXPECT_TRUE(s.WriteFailures().empty());
}

// A write whose answer is lost (on every try) may have been carried out: the
// node's value is unknown, not the old one. It is reported as unanswered and
// the next read fetches what the drive holds. The same over RS232 and over
// Ethernet (where a bad sum cannot happen: a datagram arrives whole or not).
TEST_F(ParLoginTest, AnUnansweredWriteLeavesTheValueUnknownUntilReadAgain) {
    const struct {
        bool Udp;
        const char* Fault;
    } cases[] = {{false, "drop"}, {false, "echo=00"}, {false, "truncate=1"}, {false, "badsum"}, {true, "drop"}, {true, "echo=00"}, {true, "truncate=1"}};
    for (const auto& c : cases) {
        const char* fault = c.Fault;
        SCOPED_TRACE(std::string(c.Udp ? "udp: " : "rs232: ") + fault);
        if (c.Udp)
            AttachUdp("vx41.drive");
        else
            Attach("vx41.drive");
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        TParameterService& s = Params(d);
        TParameter& p = *s.FindParameterWithDeviceUPID(0x1000);
        ASSERT_EQ(p.GetIntValue(), 2500);
        Runner->Faults().Add(std::string("cmd=89 upid=1000 times=3 ") + fault);
        ASSERT_TRUE(Write(s, 0x1000, "3333", "DEC"));
        ASSERT_EQ(s.WriteFailures().size(), 1u);
        EXPECT_EQ(s.WriteFailures()[0].Node, &p);
        EXPECT_EQ(s.WriteFailures()[0].Result, 0xB2);
        EXPECT_TRUE(s.WriteFailures()[0].Unanswered());
        EXPECT_FALSE(p.GetValid()) << "the old value is no longer known";
        EXPECT_EQ(NotValidExplanation(p), DrivePrefix(d) + "parameter '" + p.Caption() + "' (UPID 1000h): what its write did is unknown (Time out: No response from drive): the drive "
                                                                                         "holds the old value or the new one until it is read again");
        EXPECT_FALSE(p.GetAttrFlag(AttrWriteQueued));
        // The drive took the write; a read brings its value.
        ASSERT_TRUE(RunPass(
            s,
            [&](TServiceClient& C) {
                s.PrepareUpdate(C);
                p.Update(C);
            },
            [&](TServiceClient& C) { s.ExecuteUpdate(C); }));
        EXPECT_TRUE(p.GetValid());
        EXPECT_EQ(p.GetIntValue(), 3333);
        Manager->DestroyDevice(d);
        CloseLink();
        OpenLink();
    }
}

// A write whose link breaks while it is sent (the pseudo-terminal hangs up
// under it: the send again fails, 8Fh) may have reached the drive: it counts
// as unanswered, the node's value is unknown.
TEST_F(ParLoginTest, AWriteWhoseLinkBreaksLeavesTheValueUnknown) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    TParameterService& s = Params(d);
    TParameter& p = *s.FindParameterWithDeviceUPID(0x1000);
    Runner->Faults().Add("cmd=89 upid=1000 hangup");
    ASSERT_TRUE(Write(s, 0x1000, "3333", "DEC"));
    ASSERT_EQ(s.WriteFailures().size(), 1u);
    EXPECT_EQ(s.WriteFailures()[0].Result, 0x8F);
    EXPECT_TRUE(s.WriteFailures()[0].Unanswered());
    EXPECT_FALSE(p.GetValid());
    std::size_t writes = 0;
    for (const std::string& f : ParameterFrames())
        writes += f.rfind("89 ", 0) == 0 && f.substr(6, 5) == "00 10";
    EXPECT_EQ(writes, 1u) << "sent once, then the line was gone";
}

// While the connection is lost (the status requests get no answer), a pass
// sends nothing and puts nothing in the drive's place: a write fails with the
// link-lost result and the value stays as it was; a read fails and leaves the
// value unknown instead of taking the description's default. Once the drive
// answers again, the same read brings its value. Over RS232 and Ethernet.
TEST_F(ParLoginTest, WhileTheConnectionIsLostPassesFailAndSendNothing) {
    for (bool udp : {false, true}) {
        SCOPED_TRACE(udp ? "udp" : "rs232");
        if (udp)
            AttachUdp("vx41.drive");
        else
            Attach("vx41.drive");
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        TParameterService& s = Params(d);
        TParameter& p = *s.FindParameterWithDeviceUPID(0x1000);
        auto* ip = dynamic_cast<TGenericIntParameter*>(&p);
        ASSERT_NE(ip, nullptr);
        ASSERT_TRUE(Write(s, 0x1000, "3333", "DEC"));
        ASSERT_TRUE(s.WriteFailures().empty());
        ASSERT_NE(ip->GetDefaultValue(), 3333) << "the value is not the description's default";

        Runner->Faults().Add("times=0 drop");
        ASSERT_TRUE(RunUntil([&] { return d.DeviceType() == dtConnectionLost; }, vo::test::HangLimit));
        EXPECT_EQ(d.GetStrVar("DeviceStatus"), "Connection Lost");
        ASSERT_EQ(Shell.connectionChanges.size(), 1u);
        EXPECT_TRUE(Shell.connectionChanges[0].second);
        EXPECT_NE(Shell.connectionChanges[0].first.find("Connection to the drive lost"), MyAnsiString::npos)
            << Shell.connectionChanges[0].first;
        const std::size_t sent = ParameterFrames().size();

        ASSERT_TRUE(Write(s, 0x1000, "4444", "DEC"));
        ASSERT_EQ(s.WriteFailures().size(), 1u);
        EXPECT_EQ(s.WriteFailures()[0].Node, &p);
        EXPECT_EQ(s.WriteFailures()[0].Result, OvraResLinkLost);
        EXPECT_FALSE(s.WriteFailures()[0].Unanswered()) << "nothing was sent";
        EXPECT_TRUE(p.GetValid());
        EXPECT_EQ(p.GetIntValue(), 3333);

        ASSERT_TRUE(RunPass(
            s,
            [&](TServiceClient& C) {
                s.PrepareUpdate(C);
                p.Invalidate(C);
                p.Update(C);
            },
            [&](TServiceClient& C) { s.ExecuteUpdate(C); }));
        ASSERT_EQ(s.ReadFailures().size(), 1u);
        EXPECT_EQ(s.ReadFailures()[0].Result, OvraResLinkLost);
        EXPECT_FALSE(p.GetValid()) << "unknown, not the default";
        EXPECT_EQ(NotValidExplanation(p), DrivePrefix(d) + "parameter '" + p.Caption() + "' (UPID 1000h): its read failed: " + ParameterReadResultText(OvraResLinkLost) + "; it is read again once the drive answers");
        EXPECT_EQ(s.ReadsOwed(), std::vector<TParameter*>{&p});
        EXPECT_EQ(ParameterFrames().size(), sent) << "nothing reached the drive";
        EXPECT_EQ(s.State(), TParameterServiceState::stReady);

        Runner->Faults().Clear();
        ASSERT_TRUE(RunUntil([&] { return d.DeviceType() == dtOnline; }, vo::test::HangLimit));
        EXPECT_EQ(d.GetStrVar("DeviceStatus"), "Started");
        ASSERT_EQ(Shell.connectionChanges.size(), 2u);
        EXPECT_FALSE(Shell.connectionChanges[1].second);
        // The value the link lost is read once the drive answers, whoever
        // asks for it.
        ASSERT_TRUE(RunUntil([&] { return p.GetValid(); }, vo::test::HangLimit));
        EXPECT_EQ(p.GetIntValue(), 3333);
        EXPECT_TRUE(s.ReadsOwed().empty());
        EXPECT_EQ(ParameterFrames().size(), sent + 1) << "one read";
        EXPECT_EQ(ParameterFrames().back(), ReadFrame(p));
        ASSERT_TRUE(RunPass(
            s,
            [&](TServiceClient& C) {
                s.PrepareUpdate(C);
                p.Update(C);
            },
            [&](TServiceClient& C) { s.ExecuteUpdate(C); }));
        EXPECT_TRUE(s.ReadFailures().empty());
        EXPECT_TRUE(p.GetValid());
        EXPECT_EQ(p.GetIntValue(), 3333) << "the drive kept the value written before";
        Shell.connectionChanges.clear();
        Manager->DestroyDevice(d);
        CloseLink();
        OpenLink();
    }
}

TEST_F(ParLoginTest, AnUnknownUPIDAtLoginAsksAbortOrIgnore) {
    struct Case {
        TModalResult answer;
        TDeviceState state;
    };
    for (const Case& c : {Case{mrAbort, dstError}, Case{mrIgnore, dstStarted}}) {
        SCOPED_TRACE(c.answer);
        SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
        Attach(std::move(drive));
        Runner->Faults().Add("cmd=88 upid=1234 status=C0");
        Prompt.Clear();
        Prompt.Answer(c.answer);
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), c.state);
        ASSERT_FALSE(Prompt.Texts().empty());
        // The question names the parameter and the description that lists it.
        const std::string text = Prompt.Texts()[0];
        const std::string head = "UPID = 1234h does not exist! (parameter 'Digital Outputs' of the module description '";
        const std::string tail = "/Firmware/Interface/VxIntf_Std_V1S1.IN2')";
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_TRUE(text.size() > tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0) << text;
        if (c.state == dstStarted) {
            EXPECT_FALSE(Params(d).FindParameterWithDeviceUPID(0x1234)->GetValid());
            EXPECT_TRUE(Params(d).FindParameterWithDeviceUPID(0x1235)->GetValid());
        } else {
            EXPECT_EQ(Params(d).ServiceStatus(), dsError);
        }
        Manager->DestroyDevice(d);
        Line.reset();
        Runner.reset();
    }
}

// Presses the login window's "Abort" when the read shows its first dot (16
// values read), as the user would while a large tree is read.
class TAbortAtFirstDot : public test::TRecordedLoginInfo {
public:
    ~TAbortAtFirstDot() override { ShellServices().SetLoginAbortRequest(false); }
    void SetLastLine(const MyAnsiString& S) override {
        TRecordedLoginInfo::SetLastLine(S);
        if (S.size() > 2 && S.substr(S.size() - 2) == " .")
            ShellServices().SetLoginAbortRequest(true);
    }
};

TEST_F(ParLoginTest, AnAbortDuringTheLoginReadFailsTheServiceAndWritesNothing) {
    Attach("vx41.drive");
    std::size_t reads = 0;
    {
        TAbortAtFirstDot abort;
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(d.State(), dstError);
        EXPECT_EQ(Params(d).ServiceStatus(), dsError);
        EXPECT_EQ(Prompt.Texts(), std::vector<MyAnsiString>{"Login process aborted by user!"});
        // The dot comes with the 17th value of the first tree: the read ends
        // with the message in hand (the reads go in messages of 1, 2, 4 and
        // 8, one of the values a text by 15h); nothing was written.
        reads = ParameterFrames().size();
        EXPECT_EQ(reads, 14u);
        for (const std::string& f : ParameterFrames())
            EXPECT_NE(f.rfind("89 ", 0), 0u) << f;
        EXPECT_EQ(Params(d).State(), TParameterServiceState::stReady);
        Manager->DestroyDevice(d);
    }
    // With the request cleared (as the next opening does), a new login
    // reads the whole tree.
    Prompt.Clear();
    TDevice& again = NewDevice();
    ASSERT_TRUE(Start(again));
    EXPECT_EQ(again.State(), dstStarted);
    EXPECT_TRUE(Prompt.Texts().empty());
    EXPECT_GT(ParameterFrames().size() - reads, reads) << "the whole tree is read again";
}

TEST_F(ParLoginTest, ALoginReadIsTriedThreeTimes) {
    for (int failures : {2, 3}) {
        SCOPED_TRACE(failures);
        Attach("vx41.drive");
        Runner->Faults().Add("cmd=88 upid=1000 times=" + std::to_string(failures) + " status=C2");
        TDevice& d = NewDevice();
        ASSERT_TRUE(Start(d));
        EXPECT_EQ(CountFrames("88 00 00 10"), 3u);
        if (failures == 2) {
            EXPECT_EQ(d.State(), dstStarted);
            EXPECT_EQ(Params(d).FindParameterWithDeviceUPID(0x1000)->GetIntValue(), 2500);
        } else {
            EXPECT_EQ(d.State(), dstError);
            EXPECT_EQ(Params(d).ServiceStatus(), dsError);
        }
        Manager->DestroyDevice(d);
        Line.reset();
        Runner.reset();
    }
}

TEST_F(ParLoginTest, ARunningDriveIsStoppedBeforeANonLiveWrite) {
    Attach("vx41.drive");
    TDevice& d = NewDevice();
    ASSERT_TRUE(Start(d));
    TParameterService& s = Params(d);
    Runner->WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(RunUntil([&] { return Status(d).GetRunning(); }, vo::test::HangLimit));

    // A live node (Current Offset, 0x0103) is written at once.
    ASSERT_TRUE(Write(s, 0x1003, "5", "DEC"));
    EXPECT_EQ(CountFrames("89 01 03 10 05 00"), 1u);
    EXPECT_EQ(Prompt.Count(), 0u);

    // Cancel: nothing is sent, the write mark is gone, a later change queues
    // again; the write is a failure of the pass, not a success.
    Prompt.Answer(mrCancel);
    ASSERT_TRUE(Write(s, 0x1000, "$20"));
    ASSERT_EQ(Prompt.Count(), 1u);
    EXPECT_EQ(CountFrames("21"), 0u);
    EXPECT_EQ(CountFrames("89 02 00 10 20 00"), 0u);
    TParameter& p = *s.FindParameterWithDeviceUPID(0x1000);
    EXPECT_FALSE(p.GetAttrFlag(AttrWriteQueued));
    EXPECT_EQ(p.GetIntValue(), 2500);
    ASSERT_EQ(s.WriteFailures().size(), 1u);
    EXPECT_EQ(s.WriteFailures()[0].Node, &p);
    EXPECT_EQ(s.WriteFailures()[0].Result, OvraResWriteCancelled);

    // Yes: the drive is stopped, then the value is written.
    Prompt.Answer(mrYes);
    ASSERT_TRUE(Write(s, 0x1000, "$20"));
    EXPECT_EQ(CountFrames("21"), 1u);
    EXPECT_EQ(CountFrames("89 02 00 10 20 00"), 1u);
    EXPECT_EQ(p.GetIntValue(), 0x20);
    EXPECT_FALSE(Status(d).GetRunning());

    // Yes while the drive stops answering (the question's box lets the
    // status poll run): neither the stop nor the write can be sent, and the
    // pass ends with the write failed for the lost connection instead of
    // waiting for a stop that never comes.
    Runner->WithDrive([](SimDrive& D) {
        D.SetRunning(true);
        return 0;
    });
    ASSERT_TRUE(RunUntil([&] { return Status(d).GetRunning(); }, vo::test::HangLimit));
    struct TLosingBox : TUserPrompt {
        TModalResult Prompt(const TPromptRequest&) override {
            TMxModalWait wait;
            LostMeanwhile = RunWhileOpen();
            wait.End();
            return mrYes;
        }
        std::function<bool()> RunWhileOpen;
        bool LostMeanwhile = false;
    } box;
    box.RunWhileOpen = [&] {
        Runner->Faults().Add("times=0 drop");
        // (Yes comes after the status word's change was told.)
        return RunUntil([&] { return d.DeviceType() == dtConnectionLost && !Status(d).Provider().UpdateRequested(); },
                        vo::test::HangLimit);
    };
    TUserPromptScope scope(box);
    ASSERT_TRUE(Write(s, 0x1000, "$40"));
    EXPECT_TRUE(box.LostMeanwhile);
    EXPECT_EQ(CountFrames("21"), 1u);
    EXPECT_EQ(CountFrames("89 02 00 10 40 00"), 0u);
    EXPECT_EQ(p.GetIntValue(), 0x20);
    ASSERT_EQ(s.WriteFailures().size(), 1u);
    EXPECT_EQ(ParameterFailureText(s.WriteFailures()[0], true),
              "parameter Max Current (UPID 1000h) was not written: the connection to the drive is lost: nothing was "
              "sent (B4h)");
    EXPECT_EQ(s.State(), TParameterServiceState::stReady);
    Runner->Faults().Clear();
}

// A write whose read-back found another value (BAh) tells both values as
// the view shows a value of the node: in its display mode and unit, a
// signed one by its sign, a text as its text; "no value" where nothing was
// read; and the one cause the server gave, in one sentence that says "the
// drive holds" once.
TEST_F(ParLoginTest, HeldOtherFailureNamesBothValuesAsTheViewShowsThem) {
    TDevice& d = NewDevice("VelkorOffline");
    d.SetStrVar("ConfigFile", RealPathToStored(DataPath("Configs/VX41-Sample.vkc")));
    ASSERT_TRUE(Start(d));
    TParameterService& s = Params(d);
    struct TCase {
        uint16_t Upid;
        MyAnsiString Held, Written;
        const char* Node;
        const char* Values;
        MyAnsiString Why = {};
    };
    const TCase cases[] = {
        {0x1000, MyAnsiString("\x5C\x11", 2), MyAnsiString("\xAE\x08", 2), "Max Current (UPID 1000h)",
         "4.444 A, not the value written (2.222 A) (BAh)"},
        {0x1004, MyAnsiString("\xFE\xFF", 2), MyAnsiString("\x03\x00", 2), "Phase Trim (UPID 1004h)",
         "-2, not the value written (3) (BAh)"},
        {0x1000, MyAnsiString(), MyAnsiString("\xAE\x08", 2), "Max Current (UPID 1000h)",
         "no value, not the value written (2.222 A) (BAh)"},
        {0x03E8, MyAnsiString("CCCC\0\0", 6), MyAnsiString("BBBB\0", 5), "Device Name (UPID 03E8h)",
         "'CCCC', not the value written ('BBBB'); another writer or the drive itself set it (BAh)",
         "another writer or the drive itself set it"},
    };
    for (const TCase& c : cases) {
        TParameter* p = s.FindParameterWithDeviceUPID(c.Upid);
        ASSERT_NE(p, nullptr);
        const MyAnsiString text = ParameterFailureText({p, OvraResHeldOther, {}, c.Held, c.Written, c.Why}, true);
        EXPECT_EQ(text, "the write of parameter " + MyAnsiString(c.Node) + " was not sent again: the drive holds " + c.Values + "; it is read again");
        EXPECT_EQ(text.find("the drive holds"), text.rfind("the drive holds")) << text;
    }
}

TEST_F(ParLoginTest, OfflineNodesTakeTheirDefaultsWithoutTelegrams) {
    TDevice& d = NewDevice("VelkorOffline");
    d.SetStrVar("ConfigFile", RealPathToStored(DataPath("Configs/VX41-Sample.vkc")));
    ASSERT_TRUE(Start(d));
    ASSERT_EQ(d.State(), dstStarted) << (Prompt.Texts().empty() ? "" : Prompt.Texts()[0]);
    TParameterService& s = Params(d);
    EXPECT_EQ(s.FindParameterWithDeviceUPID(0x1000)->GetIntValue(), 3000);
    EXPECT_EQ(s.FindParameterWithDeviceUPID(0x1004)->GetIntValue(), -2);
    EXPECT_EQ(s.FindParameterWithDeviceUPID(0x1235)->GetIntValue(), 255);
    // A write commits at once.
    ASSERT_TRUE(Write(s, 0x1000, "$30"));
    EXPECT_EQ(s.FindParameterWithDeviceUPID(0x1000)->GetIntValue(), 0x30);
}

} // namespace
} // namespace vo
