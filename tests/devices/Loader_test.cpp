// The loader service with its plug-ins against a simulated drive (vx41:
// buffer 255, data size 2, one word per address) over a pseudo-terminal:
// flash images split into loader blocks and set-block telegrams, single
// drive commands, run errors in the dialog's log, the client protocol and
// a restarted service.
#include "devices/FlashLoad.h"
#include "devices/HexFile.h"
#include "devices/LoadAct.h"
#include "devices/LoadMem.h"
#include "devices/LoadSrv.h"

#include "tests/support/DeviceFixture.h"
#include "tests/support/ExpectError.h"

#include <gtest/gtest.h>

namespace vo {
namespace {

using namespace std::chrono_literals;
using test::ExpectError;

MyAnsiString Image(size_t N, int Seed = 1) { return test::TestBytes(N, 13, Seed); }

// A client that runs one step per callback; the run ends when the steps are
// used up (Finish).
class TStepClient : public TLoaderClient {
public:
    using TStep = std::function<void(TLoaderClient&)>;
    std::vector<TStep> Steps;
    size_t Calls = 0;
    void Run() {
        Execute([this](TLoaderClient& C) {
            const size_t i = Calls++;
            if (i < Steps.size())
                Steps[i](C);
            else
                C.Finish();
        });
    }
};

class LoaderTest : public test::OnlineDeviceTest {
protected:
    void RegisterServices() override {
        DeviceTestBase::RegisterServices();
        Manager->RegisterServiceClass("LoaderService", DeviceServiceClass<TLoaderService>());
    }
    void SetUp() override {
        OnlineDeviceTest::SetUp();
        Loader = Device->FindService<TLoaderService>("LoaderService");
        ASSERT_NE(Loader, nullptr);
        ASSERT_EQ(Loader->ServiceStatus(), dsStarted);
    }
    // Runs the client to the end of its run.
    void RunToEnd(TStepClient& C) {
        C.Run();
        ASSERT_TRUE(Until([&] { return C.ClientState() == lcsReady && Loader->WorkState() == TLoaderService::stReady; }));
    }
    // Address and data length of each set-block frame of a command.
    std::vector<std::pair<uint32_t, size_t>> Blocks(const std::string& Cmd) const {
        std::vector<std::pair<uint32_t, size_t>> out;
        for (const auto& f : Frames(Cmd)) {
            const size_t bytes = (f.size() + 1) / 3;
            uint32_t a = 0;
            for (int i = 3; i >= 0; --i)
                a = (a << 8) | static_cast<uint32_t>(std::stoul(f.substr(3 + 3 * static_cast<size_t>(i), 2), nullptr, 16));
            out.emplace_back(a, bytes - 5);
        }
        return out;
    }
    const std::vector<MyAnsiString>& Log() const { return Loader->LoaderDialog()->Log(); }

    TLoaderService* Loader = nullptr;
};

constexpr uint32_t A = 0x01002000;

TEST_F(LoaderTest, AFlashImageIsMovedInLoaderBlocks) {
    MyAnsiString image = Image(1000);
    TStepClient c;
    c.SetCaption("Firmware");
    c.Connect(*Loader);
    c.Steps = {[&](TLoaderClient& C) {
                   C.SetPlugin("writeflash");
                   C.SetActionText("Writing");
                   C.PluginData(A, image.data(), 1000, false);
               },
               [&](TLoaderClient& C) {
                   C.SetProgress(100);
                   C.Finish();
               }};
    RunToEnd(c);
    using B = std::pair<uint32_t, size_t>;
    EXPECT_EQ(Blocks("32"), (std::vector<B>{{A, 250}, {A + 125, 250}, {A + 250, 12}, {A + 256, 250}, {A + 381, 238}}));
    EXPECT_EQ(Peek(A, 1000), image);
    EXPECT_EQ(Peek(A + 500, 4), MyAnsiString(4, '\xFF'));
    const TLoaderDialog& dlg = *Loader->LoaderDialog();
    EXPECT_EQ(dlg.Caption(), "Firmware");
    EXPECT_EQ(dlg.GetActionText(), "Writing");
    EXPECT_EQ(dlg.GetProgress(), 100);
    EXPECT_EQ(dlg.GetButtonText(), "Close");
    EXPECT_TRUE(dlg.Log().empty());
}

TEST_F(LoaderTest, SmallBlocksCollectAndAJumpMovesWhatIsHeld) {
    MyAnsiString image = Image(612, 3);
    TStepClient c;
    c.Connect(*Loader);
    c.Steps.push_back([&](TLoaderClient& C) {
        C.SetPlugin("WriteFlash");
        C.PluginData(A, image.data(), 128, false);
    });
    for (int i = 1; i < 4; ++i)
        c.Steps.push_back([&, i](TLoaderClient& C) { C.PluginData(A + 64 * i, image.data() + 128 * i, 128, false); });
    // 100 bytes, then a call at a new address moves them first.
    c.Steps.push_back([&](TLoaderClient& C) { C.PluginData(A + 256, image.data() + 512, 100, false); });
    c.Steps.push_back([&](TLoaderClient& C) { C.PluginData(A + 0x1000, image.data(), 2, true); });
    RunToEnd(c);
    using B = std::pair<uint32_t, size_t>;
    EXPECT_EQ(Blocks("32"),
              (std::vector<B>{{A, 250}, {A + 125, 250}, {A + 250, 12}, {A + 256, 100}, {A + 0x1000, 2}}));
    EXPECT_EQ(Peek(A, 612), image);
    EXPECT_TRUE(Log().empty());
}

TEST_F(LoaderTest, SingleCommandsAndTheirErrors) {
    Runner->WithDrive([](SimDrive& d) {
        d.Poke(0x100, MyAnsiString("\x34\x12", 2));
        return 0;
    });
    TOvraCommandRecord read;
    read.Command = ocReadWord;
    read.Address = 0x100;
    TOvraCommandRecord bad;
    bad.Command = 9;
    TStepClient c;
    c.Connect(*Loader);
    c.Steps = {[&](TLoaderClient& C) {
                   C.SetPlugin("OvraCommand");
                   C.PluginData(0, &read, sizeof read, false);
               },
               [&](TLoaderClient& C) { C.PluginData(0, &bad, sizeof bad, false); }};
    RunToEnd(c);
    EXPECT_EQ(read.OvraRes, 0);
    EXPECT_EQ(read.Data, 0x1234);
    EXPECT_EQ(Frames("10").size(), 1u);
    EXPECT_EQ(c.Calls, 2u);
    // The log has the error's fixed line, and beside it why, in words.
    EXPECT_EQ(Log(), (std::vector<MyAnsiString>{"*** ERROR: plugin error ***", "Unknown command."}));
    EXPECT_EQ(Loader->FindPlugin("OvraCommand")->ErrorMsg(), "unknown command");
}

TEST_F(LoaderTest, AFailingFlashWriteEndsTheRun) {
    Runner->Faults().Add("cmd=32 from=2 status=C4");
    MyAnsiString image = Image(600);
    TStepClient c;
    c.Connect(*Loader);
    c.Steps = {[&](TLoaderClient& C) {
        C.SetPlugin("WriteFlash");
        C.PluginData(A, image.data(), 600, false);
    }};
    int ends = 0;
    c.OnRunEnd = [&](TLoaderClient& C) {
        ++ends;
        EXPECT_EQ(C.ClientState(), lcsReady);
    };
    RunToEnd(c);
    EXPECT_EQ(c.Calls, 1u);
    EXPECT_EQ(Log(), (std::vector<MyAnsiString>{"*** ERROR: plugin error ***", "Writing the block of 512 bytes at 01002000h: the drive's flash memory is not erased (C4h)."}));
    EXPECT_EQ(ends, 1);
    EXPECT_TRUE(c.RunFailed());
    // The loader block that failed is named: the first, of 512 bytes (its
    // second telegram was refused), not the client's block of 600.
    EXPECT_EQ(c.RunError(), "writing the block of 512 bytes at 01002000h: the drive's flash memory is not erased (C4h)");
    EXPECT_EQ(c.RunResult(), 0xC4);
    EXPECT_EQ(c.RunBlockAddress(), static_cast<int32_t>(A));
    EXPECT_EQ(c.RunBlockSize(), 512);
    // The next run starts clean.
    TStepClient d;
    d.Connect(*Loader);
    d.Steps = {[&](TLoaderClient& C) {
        C.SetPlugin("WriteMemory");
        C.PluginData(0x4000, image.data(), 8, true);
    }};
    RunToEnd(d);
    EXPECT_TRUE(Log().empty());
    EXPECT_FALSE(d.RunFailed());
    EXPECT_EQ(d.RunResult(), 0);
    EXPECT_EQ(Peek(0x4000, 8), image.substr(0, 8));
}

// A flash write whose answer was lost is sent again, and the drive refuses
// it: it is written already. The rest of the block is read back; where it
// holds the image's bytes the run goes on (writing what is still missing),
// where it does not, the refusal fails the run with the bytes the flash holds.
TEST_F(LoaderTest, AFlashWriteWhoseAnswerWasLostIsReadBackAndGoesOn) {
    using B = std::pair<uint32_t, size_t>;
    const struct {
        std::vector<const char*> Rules;
        std::vector<B> Writes; // the set-block telegrams, repetitions included
        bool Fails;
        int32_t Done; // of the failed loader block, the bytes in the flash
        bool MayHoldMore = false; // and perhaps more of it
    } cases[] = {
        // The second telegram's answer lost: its repetition refused, the
        // rest of the block read back, the third telegram written then.
        {{"cmd=32 from=2 drop"},
         {{A, 250}, {A + 125, 250}, {A + 125, 250}, {A + 250, 12}, {A + 256, 250}, {A + 381, 238}},
         false,
         0},
        // The last telegram of a block: nothing left to write.
        {{"cmd=32 from=3 drop"},
         {{A, 250}, {A + 125, 250}, {A + 250, 12}, {A + 250, 12}, {A + 256, 250}, {A + 381, 238}},
         false,
         0},
        {{"cmd=32 from=4 drop"},
         {{A, 250}, {A + 125, 250}, {A + 250, 12}, {A + 256, 250}, {A + 256, 250}, {A + 381, 238}},
         false,
         0},
        // A refusal of a telegram the drive did not write: the read-back
        // finds the flash erased there.
        {{"cmd=32 from=2 status=C4"}, {{A, 250}, {A + 125, 250}}, true, 250},
        // The read-back gets no answer: the refusal stands, and the block
        // may hold more than its first telegram.
        {{"cmd=32 from=2 drop", "cmd=30 times=0 drop"}, {{A, 250}, {A + 125, 250}, {A + 125, 250}}, true, 250, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.Rules.front());
        Runner->Faults().Clear();
        for (const char* r : k.Rules)
            Runner->Faults().Add(r);
        Runner->WithDrive([&](SimDrive& d) {
            d.Poke(A, MyAnsiString(1000, '\xFF'));
            return 0;
        });
        const size_t mark = Frames("32").size();
        MyAnsiString image = Image(1000, static_cast<int>(mark));
        TStepClient c;
        c.Connect(*Loader);
        c.Steps = {[&](TLoaderClient& C) {
            C.SetPlugin("WriteFlash");
            C.PluginData(A, image.data(), 1000, false);
        }};
        RunToEnd(c);
        std::vector<B> writes = Blocks("32");
        writes.erase(writes.begin(), writes.begin() + static_cast<std::ptrdiff_t>(mark));
        EXPECT_EQ(writes, k.Writes);
        EXPECT_EQ(c.RunFailed(), k.Fails);
        if (k.Fails) {
            EXPECT_EQ(c.RunResult(), 0xC4);
            EXPECT_EQ(c.RunBlockSize(), 512);
            EXPECT_EQ(c.RunBlockDone(), k.Done);
            EXPECT_EQ(c.RunBlockMayHoldMore(), k.MayHoldMore);
            EXPECT_TRUE(Peek(A, static_cast<size_t>(k.Done)) == image.substr(0, static_cast<size_t>(k.Done)));
        } else {
            EXPECT_TRUE(Log().empty()) << Log().front();
            EXPECT_TRUE(Peek(A, 1000) == image);
        }
        c.Disconnect();
    }
}

// The block a plug-in still holds is moved when the client finishes: when
// the drive refuses it, the run has failed all the same.
TEST_F(LoaderTest, ALastBlockRefusedAfterFinishFailsTheRun) {
    Runner->Faults().Add("cmd=32 status=C4");
    MyAnsiString image = Image(100);
    TStepClient c;
    c.Connect(*Loader);
    c.Steps = {[&](TLoaderClient& C) {
        C.SetPlugin("WriteFlash");
        C.PluginData(A, image.data(), 100, false);
    }};
    RunToEnd(c);
    EXPECT_EQ(Frames("32").size(), 1u);
    EXPECT_EQ(Log(), (std::vector<MyAnsiString>{"*** ERROR: plugin error ***", "Writing the block of 100 bytes at 01002000h: the drive's flash memory is not erased (C4h)."}));
    EXPECT_TRUE(c.RunFailed());
    EXPECT_EQ(c.RunError(), "writing the block of 100 bytes at 01002000h: the drive's flash memory is not erased (C4h)");
}

// The service stops (the drive's logout, going offline) between two steps
// of a firmware load. The load names only the bytes the drive confirmed:
// bytes handed to the loader and not yet moved never went, and a run not
// asked to abort hands the loader nothing more.
TEST_F(LoaderTest, AStopBetweenStepsOfALoadNamesOnlyWhatTheDriveConfirmed) {
    // 14 records of 40 bytes: the 13th fills the first loader block (512
    // bytes in three telegrams) and moves its last 8 bytes as a block of
    // their own.
    THexImage image;
    std::string bytes;
    for (int k = 0; k < 14; ++k) {
        const MyAnsiString data = Image(40, k + 1);
        image.Records.push_back({A + 20 * static_cast<uint32_t>(k), std::string(data), k + 2});
        bytes += data;
    }
    image.ByteCount = bytes.size();
    image.Sectors = {A};
    TFlashArea flash;
    flash.Start = 0x01000000;
    flash.Size = 0x40000;
    flash.SectorSize = 0x1000;
    const std::string again = ", and its firmware is stopped: load the file again before the drive is restarted.";
    const struct {
        size_t At; // the callback before which the service stops (0: the first)
        bool Abort; // the run is asked to abort with it
        size_t Writes;
        const char* Held;
        size_t Written;
    } cases[] = {
        // 480 bytes handed over, none moved: none are in the flash.
        {13, true, 0, "The flash of the drive holds none of the file (it is erased where the file goes)", 0},
        {13, false, 0, "The flash of the drive holds none of the file (it is erased where the file goes)", 0},
        // 520 handed over, moved and confirmed.
        {14, true, 4, "The flash of the drive holds the first 520 of the file's 560 bytes", 520},
        {14, false, 4, "The flash of the drive holds the first 520 of the file's 560 bytes", 520},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("stopped before callback " + std::to_string(k.At) + (k.Abort ? ", asked to abort" : ""));
        if (Loader->ServiceStatus() != dsStarted) {
            // (The last case stopped it: the device starts again.)
            ASSERT_TRUE(Stop(*Device));
            ASSERT_TRUE(Start(*Device));
            Loader = Device->FindService<TLoaderService>("LoaderService");
        }
        const size_t before = Frames("32").size();
        TFlashLoadJob job(image, flash);
        TLoaderClient c;
        c.Connect(*Loader);
        size_t calls = 0;
        std::string held;
        c.OnRunEnd = [&](TLoaderClient& C) { held = job.FlashStateText(C); };
        c.Execute([&](TLoaderClient& C) {
            if (calls++ == k.At) {
                bool wait = false;
                Loader->ShutDown(wait);
                if (k.Abort)
                    C.RequestAbort();
            }
            job.Step(C);
        });
        ASSERT_TRUE(Until([&] { return c.ClientState() == lcsReady && Loader->WorkState() == TLoaderService::stReady; }));
        EXPECT_EQ(calls, k.At + 1) << "the run ended at the step it was stopped before";
        EXPECT_EQ(Frames("32").size() - before, k.Writes);
        EXPECT_EQ(held, k.Held + again);
        EXPECT_EQ(Peek(A, k.Written), MyAnsiString(bytes.substr(0, k.Written)));
        EXPECT_EQ(Peek(A + static_cast<uint32_t>(k.Written / 2), 2), MyAnsiString(2, '\xFF'));
        if (!k.Abort) {
            EXPECT_EQ(c.RunError(), "the device's loader service stopped");
        }
    }
}

TEST_F(LoaderTest, ALineThatHangsUpMidTransferEndsTheRun) {
    Runner->Faults().Add("cmd=32 from=3 hangup");
    MyAnsiString image = Image(2048);
    TStepClient c;
    c.Connect(*Loader);
    size_t offset = 0;
    c.Steps.assign(8, [&](TLoaderClient& C) {
        if (offset == 0)
            C.SetPlugin("WriteFlash");
        C.PluginData(A + static_cast<int32_t>(offset / 2), image.data() + offset, 256, false);
        offset += 256;
    });
    RunToEnd(c);
    EXPECT_LT(offset, 2048u);
    EXPECT_EQ(Log(), (std::vector<MyAnsiString>{"*** ERROR: plugin error ***", "Writing the block of 512 bytes at 01002000h: the telegram could not be sent (8Fh)."}));
    EXPECT_EQ(Frames("32").size(), 3u);
}

// A client that tells the failure in its own words at the run's end (it
// knows which line of its file failed): the log holds those beside the
// error's fixed line.
TEST_F(LoaderTest, AClientThatTellsTheFailureItselfGetsNoSecondLine) {
    Runner->Faults().Add("cmd=32 status=C4");
    MyAnsiString image = Image(100);
    TStepClient c;
    c.Connect(*Loader);
    c.Steps = {[&](TLoaderClient& C) {
        C.SetPlugin("WriteFlash");
        C.PluginData(A, image.data(), 100, false);
    }};
    c.OnRunEnd = [&](TLoaderClient&) { Loader->LoaderDialog()->AddLogText("Line 2 of the file was not written."); };
    RunToEnd(c);
    EXPECT_TRUE(c.RunFailed());
    EXPECT_EQ(Log(), (std::vector<MyAnsiString>{"*** ERROR: plugin error ***", "Line 2 of the file was not written."}));
}

TEST_F(LoaderTest, ClientProtocolErrors) {
    struct TCase {
        TStepClient::TStep Step;
        const char* Log;
    };
    std::string inCallback;
    const TCase cases[] = {
        {[](TLoaderClient&) {}, "*** ERROR: missing client action ***"},
        {[](TLoaderClient& C) { C.PluginData(0, nullptr, 0, false); }, "*** ERROR: no plugin selected ***"},
        {[&](TLoaderClient& C) {
             C.Skip();
             inCallback = test::ExceptionText([&] { C.Finish(); });
             C.AddLogText("still here");
         },
         nullptr},
    };
    for (const TCase& t : cases) {
        TStepClient c;
        c.Connect(*Loader);
        c.Steps = {t.Step};
        RunToEnd(c);
        if (t.Log)
            EXPECT_EQ(Log(), (std::vector<MyAnsiString>{t.Log}));
        else
            EXPECT_EQ(Log(), (std::vector<MyAnsiString>{"still here"}));
        c.Disconnect();
    }
    EXPECT_EQ(inCallback, "TLoaderClient.Finish: only one command allowed in callback method");

    TStepClient c;
    ExpectError([&] { c.Execute(nullptr); }, "TLoaderClient.Execute: not connected to loader service");
    ExpectError([&] { c.Wait(); }, "TLoaderClient.Wait: not connected to loader service");
    c.Connect(*Loader);
    ExpectError([&] { c.Connect(*Loader); }, "TLoaderClient.Connect: already connected");
    ExpectError([&] { c.Finish(); }, "TLoaderClient.Finish: command is only allowed in callback method");
    ExpectError([&] { c.SetPlugin("WriteFlash"); }, "TLoaderClient.SetPlugin: not current client");
    ExpectError([&] { c.Continue(); }, "TLoaderService: client state error");
}

TEST_F(LoaderTest, WaitHoldsTheClientUntilContinueAndClientsGoInOrder) {
    std::vector<std::string> order;
    TStepClient a, b;
    a.Connect(*Loader);
    b.Connect(*Loader);
    a.Steps = {[&](TLoaderClient& C) {
        order.push_back("a1");
        C.Wait();
    }};
    b.Steps = {[&](TLoaderClient&) { order.push_back("b1"); }};
    a.Run();
    b.Run();
    ASSERT_TRUE(Until([&] { return Loader->WorkState() == TLoaderService::stCurWait; }));
    Settle(50ms);
    EXPECT_EQ(a.Calls, 1u);
    // The dialog's button asks the current client to abort.
    Loader->LoaderDialog()->ButtonClick();
    EXPECT_TRUE(a.AbortRequested());
    a.Continue();
    ASSERT_TRUE(Until([&] { return b.ClientState() == lcsReady && a.ClientState() == lcsReady; }));
    EXPECT_EQ(order, (std::vector<std::string>{"a1", "b1"}));
    EXPECT_EQ(a.Calls, 2u);
}

TEST_F(LoaderTest, ARestartedServiceMakesItsPlugInsAgain) {
    ASSERT_TRUE(Stop(*Device));
    EXPECT_EQ(Loader->PluginCount(), 0u);
    ASSERT_TRUE(Start(*Device));
    EXPECT_EQ(Loader->ServiceStatus(), dsStarted);
    EXPECT_EQ(Loader->PluginCount(), 5u);
    EXPECT_FALSE(Trace.Contains("already exists"));
}

TEST_F(LoaderTest, WithoutConnectionServiceTheStartNamesIt) {
    TDevice& d = Manager->CreateDevice("LONE", "VelkorOnline");
    TLoaderService s(d, nullptr);
    bool wait = false;
    s.StartUp(wait);
    EXPECT_EQ(s.ServiceStatus(), dsError);
    EXPECT_TRUE(Trace.Contains("couldn't start loader service: OvraService is missing"));
}

} // namespace
} // namespace vo
