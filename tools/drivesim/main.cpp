// drivesim: the drive simulator as a program for manual use.
//
//   drivesim --pty [--drive FILE] [--fault RULE]... [--link PATH] [--running] [--quiet]
//       serves one drive on a pseudo-terminal: prints the slave path (the
//       serial port to open) on the first line of standard output, then the
//       frames on standard error, until interrupted.
//   drivesim --udp 127.0.0.5[:PORT] [--pty] ...
//       serves it as UDP datagrams at a loopback address (also on the
//       pseudo-terminal with --pty); prints "address:port".
//   drivesim --can PORT [--pty] [--udp ...] ...
//       serves it as a node of a CAN bus (at the drive's MAC-ID) that other
//       processes join through the hub at 127.0.0.1:PORT (the program with
//       VO_CAN_BACKEND=udp:PORT); prints "can:PORT".
//   drivesim --check FILE
//       reads a drive description and prints what it describes.
#include "platform/CanUdpLink.h"
#include "tools/drivesim/SimCan.h"
#include "tools/drivesim/SimDriveFile.h"
#include "tools/drivesim/SimPty.h"
#include "tools/drivesim/SimUdp.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Printed to standard output by --help, followed by the fault grammar, and to standard error for
// an unknown argument or when no medium is chosen. The text stands apart from the parsing in main,
// so a new option or a changed default, such as UDP port 20000, has to be altered in both places.
const char* kUsage =
    "usage: drivesim --pty [options]      serve a drive on a pseudo-terminal until interrupted\n"
    "       drivesim --check FILE         read a drive description and show it\n"
    "options:\n"
    "  --drive FILE        drive description (default: the sample vx41.drive)\n"
    "  --fault RULE        add a fault rule, e.g. \"cmd=10 from=2 drop\" (repeatable; the\n"
    "                      rules are below with --help)\n"
    "  --delay CMD=MS      processing time of a command (hexadecimal command byte); the\n"
    "                      drive's own time: its later answers wait behind it\n"
    "  --resync-gap MS     drop a received frame broken off by a pause this long\n"
    "  --link PATH         also make PATH a symbolic link to the serial port\n"
    "  --udp ADDR[:PORT]   also (or only) serve UDP datagrams at a loopback address\n"
    "                      127.x.y.z, port 20000 unless given\n"
    "  --can PORT          also (or only) be a node of a CAN bus shared through the hub at\n"
    "                      127.0.0.1:PORT (0: a free port); the program joins it with\n"
    "                      VO_CAN_BACKEND=udp:PORT; prints \"can:PORT\" after the pty's path\n"
    "  --running           the firmware runs from the start (as on a drive at the bench)\n"
    "  --quiet             do not print the frames\n";

// Returns the exit code 2 instead of exiting, so that main can write `return Fail(...)` and its
// local objects are still destroyed on the way out.
int Fail(const std::string& msg) {
    std::fprintf(stderr, "drivesim: %s\n", msg.c_str());
    return 2;
}

// Prints the summary for --check. A region's End() is one past its last address, hence the minus
// one: a base of 0x1000 with an end of 0x2000 shows as 0x00001000..0x00001FFF.
void Show(const vo::SimDriveDescription& d) {
    const vo::SimDrive& drive = d.drive;
    const auto& id = drive.Identity();
    std::printf("%s: protocol 0x%02X, A = %u, D = %u, increment %u, buffer %u\n", d.name.c_str(),
                id.protocolVersion, id.addrFieldSize, id.dataFieldSize, id.addrIncrement, id.maxBufferSize);
    std::printf("  device \"%s\", release \"%s\" at 0x%X\n", id.deviceString.c_str(), id.releaseText.c_str(),
                drive.ReleaseTextAddress());
    for (const auto& r : drive.Regions())
        std::printf("  region %-8s %-5s 0x%08X..0x%08X\n", r.name.c_str(),
                    r.kind == vo::SimRegionKind::Flash ? "flash" : "ram", r.base, r.End() - 1);
    std::printf("  %zu parameters, %zu info nodes, %zu fault rules\n", drive.Parameters().size(),
                drive.InfoNodes().size(), d.faults.size());
}

} // namespace

// Works in a fixed order: parse the arguments, load the drive, block the stop signals, set up the
// runner, attach the chosen media, start, print where the drive can be reached, then sleep until a
// signal comes. Ends with 0 after --help, --check or a stop by signal, and with 2 on wrong usage
// or an exception.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool pty = false, quiet = false, running = false;
    std::string driveFile = vo::SimDataDir() + "/vx41.drive";
    std::string checkFile, linkPath;
    std::vector<std::string> faults;
    std::vector<std::string> delays;
    int64_t resyncGap = 0;
    std::string udp;
    // -1 means that no CAN bus was asked for; 0 cannot serve for that, since it is a valid request
    // for a free port.
    long canPort = -1;

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the option and moves i onto it, so the loop does not read the
        // value as an option: in `--drive a.drive --quiet`, i goes from 0 to 1 and the loop
        // resumes at 2. The next argument is taken whatever it looks like, even with leading
        // dashes.
        auto value = [&]() -> std::string {
            if (i + 1 >= args.size()) throw std::runtime_error(a + " needs a value");
            return args[++i];
        };
        // Catches a missing value as well as the exceptions std::stol and std::stoll throw for
        // text that is no number.
        try {
            if (a == "--pty")
                pty = true;
            else if (a == "--quiet")
                quiet = true;
            else if (a == "--running")
                running = true;
            else if (a == "--drive")
                driveFile = value();
            else if (a == "--check")
                checkFile = value();
            else if (a == "--fault")
                faults.push_back(value());
            else if (a == "--delay")
                delays.push_back(value());
            else if (a == "--link")
                linkPath = value();
            else if (a == "--udp")
                udp = value();
            else if (a == "--can") {
                canPort = std::stol(value());
                // This range makes the later narrowing to uint16_t lossless.
                if (canPort < 0 || canPort > 65535) throw std::runtime_error("--can takes a port 0..65535 (0: a free one)");
            } else if (a == "--resync-gap")
                resyncGap = std::stoll(value());
            else if (a == "--help" || a == "-h") {
                std::fputs(kUsage, stdout);
                std::fputs("\n", stdout);
                std::fputs(vo::SimFaultGrammar, stdout);
                return 0;
            } else {
                std::fputs(kUsage, stderr);
                return Fail("unknown argument " + a);
            }
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }

    try {
        // --check wins over the serving options: the description is shown and no medium is opened.
        if (!checkFile.empty()) {
            Show(vo::SimLoadDrive(checkFile));
            return 0;
        }
        if (!pty && udp.empty() && canPort < 0) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        std::string udpAddress = udp;
        uint16_t udpPort = 20000;
        if (const auto colon = udp.find(':'); colon != std::string::npos) {
            udpAddress = udp.substr(0, colon);
            udpPort = uint16_t(std::stoul(udp.substr(colon + 1)));
        }
        uint32_t udpIp = 0;
        if (!udp.empty() && (!vo::UdpParseAddress(udpAddress, udpIp) || (udpIp >> 24) != 127))
            throw std::runtime_error("--udp takes a loopback address 127.x.y.z");

        vo::SimDriveDescription desc = vo::SimLoadDrive(driveFile);
        if (running)
            desc.drive.SetRunning(true);
        // Signals are taken by sigwait below; the simulator's thread must not get them.
        sigset_t stopSignals;
        // A new thread inherits the signal mask of its creator, so the block has to come before
        // anything below can start one. A signal that arrives during the set-up stays pending, and
        // sigwait then takes it at once.
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        sigaddset(&stopSignals, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

        // Copied now because desc is moved into the runner on the next line, while the messages
        // further down still need the name.
        const std::string name = desc.name;
        vo::SimRunner runner(std::move(desc));
        runner.WithProtocol([&](vo::SimProtocol& p) {
            for (const auto& d : delays) {
                auto eq = d.find('=');
                if (eq == std::string::npos) throw std::runtime_error("--delay needs CMD=MS");
                // The command is read as hexadecimal and the time as decimal: "10=250" delays
                // command 0x10 by 250 ms.
                p.SetDelay(uint8_t(std::stoul(d.substr(0, eq), nullptr, 16)), std::stoll(d.substr(eq + 1)));
            }
            return 0;
        });
        for (const auto& f : faults) runner.Faults().Add(f);
        runner.Transcript().SetCapacity(10000); // the frames are printed; keep memory flat
        // Frames go to standard error, which leaves standard output to the lines a calling program
        // reads.
        if (!quiet)
            runner.Transcript().SetListener([](const vo::SimTranscriptEntry& e) {
                std::fprintf(stderr, "%s\n", e.Format().c_str());
            });

        // Declared after the runner, so destroyed before it: the UDP transport keeps a reference
        // to the runner.
        std::unique_ptr<vo::SimPtyTransport> transport;
        std::unique_ptr<vo::SimUdpTransport> udpTransport;
        if (pty) {
            transport = std::make_unique<vo::SimPtyTransport>(runner);
            transport->SetResyncGapMs(resyncGap);
            if (!linkPath.empty()) {
                ::unlink(linkPath.c_str());
                // symlink fails when the path already exists, so a link left by an earlier run is
                // removed first. That removal's result is ignored, as having nothing there is the
                // usual case.
                if (::symlink(transport->SlavePath().c_str(), linkPath.c_str()) != 0)
                    throw std::runtime_error("cannot link " + linkPath + ": " + std::strerror(errno));
            }
        }
        // Holds a reference to the UDP transport and answers through it, so it is declared later
        // and destroyed first.
        std::unique_ptr<vo::SimUdpDiscovery> discovery;
        if (!udp.empty()) {
            udpTransport = std::make_unique<vo::SimUdpTransport>(runner, udpAddress, udpPort);
            // Discovery broadcasts on the loopback's 127.255.255.255.
            discovery = std::make_unique<vo::SimUdpDiscovery>(runner, *udpTransport);
        }
        // The drive's node and the hub share a bus of this process.
        std::unique_ptr<vo::TCanBusUdpLink> canHub;
        std::unique_ptr<vo::SimCanTransport> canTransport;
        if (canPort >= 0) {
            // Node and hub meet only through this name, so both must be given the same one.
            const std::string bus = "drivesim-can";
            canTransport = std::make_unique<vo::SimCanTransport>(runner, bus);
            canHub = vo::TCanBusUdpLink::Hub(bus, uint16_t(canPort));
        }
        // Started once every chosen medium exists, and before any address is printed, so a reader
        // of those lines finds the drive already being served.
        runner.Start();
        if (transport) {
            std::printf("%s\n", transport->SlavePath().c_str());
            if (!quiet) std::fprintf(stderr, "drivesim: serving %s on %s\n", name.c_str(), transport->SlavePath().c_str());
        }
        if (udpTransport) {
            std::printf("%s:%u\n", udpAddress.c_str(), unsigned(udpTransport->Port()));
            if (!quiet) std::fprintf(stderr, "drivesim: serving %s on UDP %s:%u\n", name.c_str(), udpAddress.c_str(), unsigned(udpTransport->Port()));
        }
        if (canHub) {
            // The hub is asked for its port because with `--can 0` the number given is not the one
            // to join.
            std::printf("can:%u\n", unsigned(canHub->Port()));
            if (!quiet)
                std::fprintf(stderr, "drivesim: serving %s on CAN (MAC-ID %u), hub 127.0.0.1:%u\n", name.c_str(),
                             unsigned(canTransport->MacId()), unsigned(canHub->Port()));
        }
        // Standard output is fully buffered when it is a pipe. Without the flush, a parent process
        // would wait for these lines while main sleeps in sigwait.
        std::fflush(stdout);

        int sig = 0;
        // Which of the three signals came makes no difference; each leads to the same orderly
        // stop.
        sigwait(&stopSignals, &sig);
        // Stops the runner while the transports still exist; they are destroyed only when this
        // block is left.
        runner.Stop();
        if (!linkPath.empty()) ::unlink(linkPath.c_str());
        return 0;
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
}
