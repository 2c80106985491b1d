#include "platform/ComPorts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>
#include <unistd.h>

namespace fs = std::filesystem;
using vo::ComPortTable;

TEST(ComPortTable, PortNumbers) {
    const std::pair<const char*, int> cases[] = {
        {"COM1", 1},
        {"com2", 2},
        {"Com10", 10},
        {"COM256", 256},
        {"COM257", 0},
        {"COM0", 0},
        {"COM01", 0},
        {"COM", 0},
        {"COMX", 0},
        {"COM1 ", 0},
        {" COM1", 0},
        {"COM1a", 0},
        {"LPT1", 0},
        {"COM-1", 0},
        {"COM1000", 0},
        {"", 0},
        {"OQP1", 0},
        {"/dev/ttyS0", 0},
    };
    for (auto [name, nr] : cases) {
        SCOPED_TRACE(name);
        auto got = ComPortTable::PortNumber(name);
        if (nr == 0)
            EXPECT_FALSE(got.has_value());
        else
            EXPECT_EQ(got, nr);
    }
}

namespace {

// A fake machine: a device folder of links to a real character device (plus
// things that must not count as serial devices) and a sysfs tty folder with
// the kernel's port type of the ttyS ports.
struct FakeMachine {
    fs::path root;
    fs::path dev;
    fs::path sys;

    FakeMachine() {
        char tmpl[] = "/tmp/vo_comportsXXXXXX";
        root = ::mkdtemp(tmpl);
        dev = root / "dev";
        sys = root / "sys" / "class" / "tty";
        fs::create_directories(dev);
        fs::create_directories(sys);
        // Not serial devices, or not of a known family.
        for (const char* name : {"ttySX", "ttyS", "console", "ttyUSB1x", "tty0", "ttyAMA0"})
            Plug(name);
        std::ofstream(dev / "ttyUSB5") << "a plain file";
        fs::create_directory(dev / "ttyACM3");
    }
    ~FakeMachine() { fs::remove_all(root); }

    void Plug(const std::string& name) { fs::create_symlink("/dev/null", dev / name); }
    // A ttyS port as the kernel creates it, with its port type (0: no UART).
    void Uart(int nr, const std::string& type) {
        const std::string name = "ttyS" + std::to_string(nr);
        Plug(name);
        fs::create_directory(sys / name);
        std::ofstream(sys / name / "type") << type << "\n";
    }
    std::string Dev(const std::string& name) const { return (dev / name).string(); }
    ComPortTable Table() const { return ComPortTable(dev.string(), sys.string()); }
};

// The usual desktop: the kernel's 32 ttyS ports with two UARTs behind them,
// two USB adapters and a USB modem-class device.
struct DesktopMachine : FakeMachine {
    DesktopMachine() {
        for (int n = 0; n < 32; ++n)
            Uart(n, n == 0 ? "4" : n == 4 ? "16"
                                          : "0");
        Plug("ttyACM0");
        Plug("ttyUSB1");
        Plug("ttyUSB0");
    }
};

} // namespace

TEST(ComPortTable, AdaptersComeFirstAndAbsentUartsAreLeftOut) {
    DesktopMachine pc;
    ComPortTable table = pc.Table();
    EXPECT_EQ(table.DefaultDevices(), (std::vector<std::string>{pc.Dev("ttyUSB0"), pc.Dev("ttyUSB1"), pc.Dev("ttyACM0"), pc.Dev("ttyS0"), pc.Dev("ttyS4")}));
    EXPECT_EQ(table.DevicePath("COM1"), pc.Dev("ttyUSB0"));
    EXPECT_EQ(table.DevicePath("com2"), pc.Dev("ttyUSB1"));
    EXPECT_EQ(table.DevicePath("COM3"), pc.Dev("ttyACM0"));
    EXPECT_EQ(table.DevicePath("COM4"), pc.Dev("ttyS0"));
    EXPECT_EQ(table.DevicePath("COM5"), pc.Dev("ttyS4"));
    EXPECT_FALSE(table.DevicePath("COM6"));
    EXPECT_FALSE(table.DevicePath("COM0"));
    EXPECT_FALSE(table.DevicePath("OQP1"));
    EXPECT_EQ(table.DevicePath("/dev/pts/3"), "/dev/pts/3");

    // A mapping to a stable name wins and keeps the name as given.
    fs::create_directories(pc.dev / "serial" / "by-id");
    const std::string byId = pc.Dev("serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    fs::create_symlink("../../ttyUSB1", byId);
    table.Map("COM1", byId);
    EXPECT_EQ(table.DevicePath("COM1"), byId);
    EXPECT_EQ(table.DevicePath("COM2"), pc.Dev("ttyUSB1"));
}

TEST(ComPortTable, RescanFindsAPluggedAdapter) {
    DesktopMachine pc;
    ComPortTable table = pc.Table();
    table.Map("COM1", "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0");
    table.Map("COM9", "/dev/pts/7");
    EXPECT_EQ(table.DevicePath("COM3"), pc.Dev("ttyACM0"));

    // Seen only after a rescan: the table does not look at the folder again
    // by itself.
    pc.Plug("ttyUSB2");
    EXPECT_EQ(table.DevicePath("COM3"), pc.Dev("ttyACM0"));
    table.Rescan();
    EXPECT_EQ(table.DevicePath("COM2"), pc.Dev("ttyUSB1"));
    EXPECT_EQ(table.DevicePath("COM3"), pc.Dev("ttyUSB2"));
    EXPECT_EQ(table.DevicePath("COM4"), pc.Dev("ttyACM0"));
    EXPECT_EQ(table.DevicePath("COM6"), pc.Dev("ttyS4"));
    EXPECT_EQ(table.DevicePath("COM1"),
              "/dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0");
    EXPECT_EQ(table.DevicePath("COM9"), "/dev/pts/7");

    // Unplugged: the ports after it move back.
    fs::remove(pc.dev / "ttyUSB0");
    table.Rescan();
    EXPECT_EQ(table.DevicePath("COM2"), pc.Dev("ttyUSB2"));
    EXPECT_EQ(table.DevicePath("COM5"), pc.Dev("ttyS4"));
    EXPECT_FALSE(table.DevicePath("COM6"));
}

TEST(ComPortTable, UartPresenceFromThePortType) {
    FakeMachine pc;
    pc.Uart(0, "0"); // "unknown": no UART
    pc.Uart(1, "4"); // 16550A
    pc.Uart(2, " 0 "); // still 0
    pc.Uart(3, "not a number"); // unreadable: present
    pc.Plug("ttyS5"); // no sysfs entry: present
    pc.Plug("ttyS6");
    fs::create_directories(pc.sys / "ttyS6" / "type"); // a type that cannot be read
    pc.Uart(10, "1");
    pc.Plug("ttyUSB0");
    EXPECT_EQ(pc.Table().DefaultDevices(), (std::vector<std::string>{pc.Dev("ttyUSB0"), pc.Dev("ttyS1"), pc.Dev("ttyS3"), pc.Dev("ttyS5"), pc.Dev("ttyS6"), pc.Dev("ttyS10")}));

    // Without any sysfs folder every ttyS counts.
    ComPortTable noSys(pc.dev.string(), (pc.root / "no-sys").string());
    EXPECT_EQ(noSys.DefaultDevices().size(), 8u);
}

TEST(ComPortTable, MappingsOverrideTheDefault) {
    DesktopMachine pc;
    ComPortTable table = pc.Table();
    table.Map("COM1", "/dev/pts/9");
    table.Map("com200", "/dev/pts/10");
    EXPECT_EQ(table.DevicePath("COM1"), "/dev/pts/9");
    EXPECT_EQ(table.DevicePath("COM200"), "/dev/pts/10");
    EXPECT_EQ(table.DevicePath("COM2"), pc.Dev("ttyUSB1"));
    table.Unmap("COM1");
    EXPECT_EQ(table.DevicePath("COM1"), pc.Dev("ttyUSB0"));

    EXPECT_THROW(table.Map("COM257", "/dev/x"), vo::Exception);
    EXPECT_THROW(table.Map("ETH", "/dev/x"), vo::Exception);
    EXPECT_THROW(table.Map("COM3", ""), vo::Exception);
    table.ClearMappings();
    EXPECT_TRUE(table.Mappings().empty());
}

TEST(ComPortTable, MappingText) {
    ComPortTable table("/nonexistent-dev-dir");
    EXPECT_TRUE(table.DefaultDevices().empty());
    table.ApplyMapping(" COM3=/dev/pts/4 ;com4 = /dev/ttyUSB7\n\nCOM256=/tmp/link;");
    EXPECT_EQ(table.Mappings(),
              (std::map<int, std::string>{{3, "/dev/pts/4"}, {4, "/dev/ttyUSB7"}, {256, "/tmp/link"}}));
    table.ApplyMapping("COM4=");
    EXPECT_FALSE(table.DevicePath("COM4"));
    // Commas as the program's --help writes the switch; a comma that no
    // port name follows belongs to the path.
    table.ClearMappings();
    table.ApplyMapping("COM1=/dev/pts/3,COM2=/dev/ttyUSB0 , com7 = /dev/serial/by-id/usb-a,b,");
    EXPECT_EQ(table.Mappings(), (std::map<int, std::string>{{1, "/dev/pts/3"}, {2, "/dev/ttyUSB0"}, {7, "/dev/serial/by-id/usb-a,b"}}));
    table.ApplyMapping("COM2=,COM1=");
    EXPECT_EQ(table.Mappings(), (std::map<int, std::string>{{7, "/dev/serial/by-id/usb-a,b"}}));
    EXPECT_EQ(table.PortsWithoutDevice(), (std::map<int, std::string>{{1, "COM1="}, {2, "COM2="}}));
    // A later entry for a port wins, whether it maps or not.
    table.ApplyMapping("COM2=,COM2=/dev/pts/5;COM7=/dev/pts/6,COM7=");
    EXPECT_EQ(table.DevicePath("COM2"), "/dev/pts/5");
    EXPECT_FALSE(table.DevicePath("COM7"));
    EXPECT_EQ(table.PortsWithoutDevice(), (std::map<int, std::string>{{1, "COM1="}, {7, "COM7="}}));
}

// An entry that maps nothing (no path, or not COMn=PATH) leaves the port it
// is meant for without any device, never at the machine's device of that
// number, which may be another adapter than the one the user meant; the
// other entries map as written. Map or Unmap end the want of a device.
TEST(ComPortTable, AnEntryThatMapsNothingLeavesItsPortWithoutDevice) {
    DesktopMachine pc;
    struct TCase {
        const char* Text;
        std::map<int, std::string> WithoutDevice;
        std::map<int, std::string> Mapped;
    };
    const TCase cases[] = {
        {"COM1=", {{1, "COM1="}}, {}},
        {"COM1:/dev/null", {{1, "COM1:/dev/null"}}, {}},
        {"COM1 /dev/null", {{1, "COM1 /dev/null"}}, {}},
        {"COM1", {{1, "COM1"}}, {}},
        {"COM2=/dev/pts/3,COM1:/dev/null", {{1, "COM1:/dev/null"}}, {{2, "/dev/pts/3"}}},
        {"COM1:/dev/null;COM2=/dev/pts/3", {{1, "COM1:/dev/null"}}, {{2, "/dev/pts/3"}}},
        {"COM3=/dev/pts/3,COM1=/dev/pts/4,COM1=", {{1, "COM1="}}, {{3, "/dev/pts/3"}}},
        {"COM2=/dev/pts/3,COM1", {{1, "COM1"}}, {{2, "/dev/pts/3"}}},
        {"COM1=ttyUSB0", {{1, "COM1=ttyUSB0"}}, {}},
        // Meant for no port: nothing changes for it.
        {"FOO;COM2=/dev/pts/3", {}, {{2, "/dev/pts/3"}}},
        {"COM0=/x", {}, {}},
        {"COM257=/x", {}, {}},
        {"/dev/ttyS0", {}, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        ComPortTable table = pc.Table();
        table.ApplyMapping(c.Text);
        EXPECT_EQ(table.PortsWithoutDevice(), c.WithoutDevice);
        EXPECT_EQ(table.Mappings(), c.Mapped);
        for (int port = 1; port <= 3; ++port) {
            const std::string com = "COM" + std::to_string(port);
            if (c.WithoutDevice.contains(port)) {
                EXPECT_EQ(table.DevicePath(com), std::nullopt) << com;
                EXPECT_EQ(table.WithoutDevice(com), com + " has no device: the port mapping (-COMPORTS) gives it none ('" + c.WithoutDevice.at(port) + "')");
            } else {
                EXPECT_NE(table.DevicePath(com), std::nullopt) << com;
                EXPECT_EQ(table.WithoutDevice(com), std::nullopt) << com;
            }
        }
    }
    ComPortTable table = pc.Table();
    table.ApplyMapping("COM1=,COM2=");
    table.Map("COM1", "/dev/pts/9");
    EXPECT_EQ(table.DevicePath("COM1"), "/dev/pts/9");
    table.Unmap("COM2");
    EXPECT_EQ(table.DevicePath("COM2"), pc.Dev("ttyUSB1"));
    table.ApplyMapping("COM3=");
    table.ClearMappings();
    EXPECT_EQ(table.DevicePath("COM3"), pc.Dev("ttyACM0"));
    EXPECT_TRUE(table.PortsWithoutDevice().empty());
}

// The switch's check reads every entry as written: a COM name with a number
// out of range, or with a ':' for the '=', ends the entry before it, so that
// it is named instead of being taken into the path.
TEST(ComPortTable, ReadMappingNamesEveryEntryAsWritten) {
    using E = ComPortTable::TMappingEntry;
    const auto read = [](std::string_view Text) {
        std::vector<std::tuple<std::string, std::optional<int>, std::string, bool>> out;
        for (const E& e : ComPortTable::ReadMapping(Text))
            out.emplace_back(e.Text, e.Port, e.Path, e.WellFormed);
        return out;
    };
    using R = std::vector<std::tuple<std::string, std::optional<int>, std::string, bool>>;
    EXPECT_EQ(read("COM1=/dev/pts/3,COM2=/dev/by-id/a,b"),
              (R{{"COM1=/dev/pts/3", 1, "/dev/pts/3", true}, {"COM2=/dev/by-id/a,b", 2, "/dev/by-id/a,b", true}}));
    EXPECT_EQ(read(""), R{});
    EXPECT_EQ(read("FOO"), (R{{"FOO", std::nullopt, "", false}}));
    EXPECT_EQ(read(" COM0=/x "), (R{{"COM0=/x", std::nullopt, "", false}}));
    EXPECT_EQ(read("COM1=/a,COM257=/b"), (R{{"COM1=/a", 1, "/a", true}, {"COM257=/b", std::nullopt, "", false}}));
    EXPECT_EQ(read("COM1=/a;/dev/ttyS0"), (R{{"COM1=/a", 1, "/a", true}, {"/dev/ttyS0", std::nullopt, "", false}}));
    EXPECT_EQ(read("COM2=/a,COM1:/dev/null"), (R{{"COM2=/a", 2, "/a", true}, {"COM1:/dev/null", 1, "", false}}));
    EXPECT_EQ(read("COM1= "), (R{{"COM1=", 1, "", true}}));
    // A COM name after a ',' begins an entry of its own, also without its
    // '=' (forgotten): it never becomes a part of the path before it. One
    // inside a name ("...,COM3-if00") stays in the path.
    EXPECT_EQ(read("COM1=/dev/pts/0,COM2"), (R{{"COM1=/dev/pts/0", 1, "/dev/pts/0", true}, {"COM2", 2, "", false}}));
    EXPECT_EQ(read("COM1=/dev/pts/0, com2 ;COM3=/x"),
              (R{{"COM1=/dev/pts/0", 1, "/dev/pts/0", true}, {"com2", 2, "", false}, {"COM3=/x", 3, "/x", true}}));
    EXPECT_EQ(read("COM1=/dev/by-id/usb-x,COM3-if00"), (R{{"COM1=/dev/by-id/usb-x,COM3-if00", 1, "/dev/by-id/usb-x,COM3-if00", true}}));
    // A text that cannot be a device path maps nothing and says why.
    const auto why = [](std::string_view Text) { return ComPortTable::ReadMapping(Text).at(0).NotADevice; };
    EXPECT_EQ(read("COM1=ttyUSB0"), (R{{"COM1=ttyUSB0", 1, "", true}}));
    EXPECT_EQ(why("COM1=ttyUSB0"), "a device path begins with '/' (e.g. /dev/ttyUSB0)");
    EXPECT_EQ(read("COM1=/dev/a COM2=/dev/b"), (R{{"COM1=/dev/a COM2=/dev/b", 1, "", true}}));
    EXPECT_EQ(why("COM1=/dev/a COM2=/dev/b"),
              "it holds another entry ('COM2=/dev/b') after a blank: entries are separated by ','");
    EXPECT_EQ(why("COM1=/dev/pts/3"), "");
    // A word after the path: a name with a blank is a device's only where a
    // file has the whole name.
    EXPECT_EQ(read("COM1=/dev/null extra"), (R{{"COM1=/dev/null extra", 1, "", true}}));
    EXPECT_EQ(why("COM1=/dev/null extra"),
              "it goes on after a blank ('extra') and no file has the whole name ('/dev/null' alone is one)");
    EXPECT_EQ(why("COM1=/dev/serial/by-id/usb-No such  port"),
              "it goes on after a blank ('such  port') and no file has the whole name");
    char tmpl[] = "/tmp/comports-blankXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::string blank = std::string(tmpl) + "/usb-My COM port";
    std::ofstream(blank) << "";
    EXPECT_EQ(read("COM1=" + blank), (R{{"COM1=" + blank, 1, blank, true}}));
    std::filesystem::remove_all(tmpl);
}

TEST(ComPortTable, TheProgramHasOneTable) {
    EXPECT_EQ(&ComPortTable::Instance(), &ComPortTable::Instance());
}
