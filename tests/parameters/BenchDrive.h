#pragma once
// What the parameter and variable benchmarks share: a generated module
// description of UInt16 values, the sample drive vx41 running it over a
// pseudo-terminal, and the floor of raw read or write round trips through
// the client and the communication server.
#include "comm/OvraActr.h"
#include "kernel/PrgVars.h"
#include "platform/FileNames.h"
#include "tests/support/DeviceFixture.h"
#include "tools/drivesim/SimDescriptions.h"

#include <chrono>
#include <functional>
#include <string>

namespace vo::test {

using BenchClock = std::chrono::steady_clock;

// Milliseconds since Since.
inline double MsSince(BenchClock::time_point Since) {
    return std::chrono::duration<double, std::milli>(BenchClock::now() - Since).count();
}

// A parameter tree of UInt16 values at consecutive UPIDs from FirstUPID, in
// directories of PerDirectory values captioned by DirectoryCaption(index).
struct TGeneratedTree {
    std::string TreeName;
    int Count = 2000;
    int PerDirectory = 2000;
    int FirstUPID = 0x2000;
    std::function<std::string(int)> DirectoryCaption = [](int) { return std::string("Values"); };
    bool DecimalDisplay = false; // each value carries /DisplayMode 'DEC'
};

inline std::string GeneratedDescription(const TGeneratedTree& T) {
    std::string s = "[D /ModuleInfo [D /TreeLevel 2 /FileName '" + T.TreeName + "' ] /ParameterArray [A\n";
    int upid = T.FirstUPID;
    for (int d = 0; d * T.PerDirectory < T.Count; ++d) {
        s += d == 0 ? "[R [D:Directory /UPID 65536 /Level 1 /Caption '' /Permission 85 /AddrUsage 0 /UseVFlag '' ]"
                    : "[R @Directory";
        s += " [A " + std::to_string(65536 + d) + " 1 '" + T.DirectoryCaption(d) + "' 85 0 '' ] ]\n";
        for (int i = 0; i < T.PerDirectory && upid < T.FirstUPID + T.Count; ++i, ++upid) {
            if (d == 0 && i == 0)
                s += std::string("[R [D:UInt16 /UPID 0 /Level 2 /Caption '' /Permission 255 /AddrUsage 15 /UseVFlag ''") +
                    (T.DecimalDisplay ? " /DisplayMode 'DEC'" : "") + " /UUID 0 /MinValue 0 /MaxValue 65535 /DefValue 0 ]";
            else
                s += "[R @UInt16";
            s += " [A " + std::to_string(upid) + " 2 'Value " + std::to_string(upid) + "' 255 15 ''" +
                (T.DecimalDisplay ? " 'DEC'" : "") + " 0 0 65535 " + std::to_string(upid & 0xFF) + " ] ]\n";
        }
    }
    return s + "] ]\n";
}

// A benchmark on a device fixture (ParLoginTestBase or one derived from it).
template <class Fixture>
class TBenchDrive : public Fixture {
public:
    void TestBody() override {}

    TTempFolder Files;

protected:
    // The fixture set up, with the sample drive running the generated tree,
    // whose description the program finds in Files/Firmware.
    void AttachGenerated(const TGeneratedTree& Tree) {
        this->SetUp();
        SetWorkDir(RealPathToStored(Files.Path()));
        Files.Write("Firmware/" + Tree.TreeName + ".IN2", GeneratedDescription(Tree));
        Files.Write("Firmware/VxIntf_Std_V1S1.IN2", "[D /ModuleInfo [D /TreeLevel 3 ] ]");
        SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
        SimNodeFields f;
        f.fileType = 5;
        f.fileSubType = 2;
        f.completeName = Tree.TreeName;
        drive.drive.Poke(0x8080, SimBuildInfoNode(f, 0x41, 2));
        drive.drive.Instances()[0].treeName = Tree.TreeName;
        SimApplyDescription(drive.drive, (Files.Path() / "Firmware" / (Tree.TreeName + ".IN2")).string());
        this->Attach(std::move(drive));
        this->Runner->Transcript().SetCapacity(64);
    }

    // Count telegrams to D, Frame(0) .. Frame(Count - 1), each a raw record through
    // the client and the server, one round trip at a time; in ms, -1 when one
    // got no answer.
    double RawRoundTrips(TDevice& D, int Count, const std::function<MyAnsiString(int)>& Frame) {
        TOvraActorLease actor(*this->Client);
        TRawFramePattern raw(&this->Ovra(D));
        bool done = false;
        actor->SetOnResponse([&](TOvraActor&) { done = true; });
        const auto t0 = BenchClock::now();
        for (int i = 0; i < Count; ++i) {
            actor->Clear();
            raw.Put(*actor, Frame(i), 0);
            done = false;
            actor->Execute();
            if (!this->RunUntil([&] { return done; }, std::chrono::seconds(10)))
                return -1;
        }
        return MsSince(t0);
    }
};

// The read telegram of a parameter (88 00) or a variable (88 01) at Upid.
inline MyAnsiString ReadFrame(int Upid, bool Variable = false) {
    return MyAnsiString{'\x88', Variable ? '\x01' : '\x00', char(Upid & 0xFF), char(Upid >> 8)};
}

} // namespace vo::test
