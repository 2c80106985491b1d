// Workspace files: which devices are written and with which keys, the file
// kept to its owner, what reading accepts and the errors that name the file.
#include "shell/WorkSpace.h"

#include "devices/DevMan.h"
#include "platform/Cp1252.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20FileSto.h"
#include "storagelib/SL20Sto.h"
#include "tests/support/KernelFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace vo {
namespace {

// Gives each test its own folder, a file storage on it and a device manager with the single
// profile "P". Tests add devices, save them, then look at the result both through ReadWorkSpace
// and as raw bytes.
class WorkSpaceTest : public test::MainSchedulerFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the scheduler is there for as
        // long as the devices and the storage are.
        MainSchedulerFixture::SetUp();
        Dir = fs::path(::testing::TempDir()) /
            ("workspace-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(Dir);
        Storage = std::make_unique<TStorageManager>(RealPathToStored(Dir) + "\\");
        Storage->AnnounceStoragePlugin(std::make_unique<TFileStoragePlugin>(), true);
        Profiles = SLDecodeString("[D /Profiles [D /P [D /DeviceType 'Online' /Services [A ] ] ] ]");
        // The manager is handed a plain pointer into Profiles, which stays a member so that the
        // dictionary is held while the manager exists.
        Devices = std::make_unique<TDeviceManager>(dynamic_cast<TSLDictionary*>(Profiles.Get()));
    }
    void TearDown() override {
        // Devices go before the storage, then the pool is purged of objects still waiting for
        // release, all while the base fixture is up.
        Devices.reset();
        Storage.reset();
        PurgeAutoReleasePool();
        std::error_code ec;
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        fs::remove_all(Dir, ec);
        MainSchedulerFixture::TearDown();
    }
    // Creates a device from profile "P" and overrides its type and connection data. It returns the
    // device so that a test can add an IP address or MAC ID, which only some ports need.
    TDevice& Add(const char* Name, TDeviceType Type, const char* Port, const char* User, const char* Password) {
        TDevice& d = Devices->CreateDevice(Name, "P");
        d.SetDeviceType(Type);
        d.SetStrVar("PortName", Port);
        d.SetStrVar("UserName", User);
        d.SetStrVar("Password", Password);
        return d;
    }
    MyAnsiString Stored(const std::string& Name) const { return RealPathToStored(Dir / Name); }
    // Reads the raw bytes, so tests can check the notation itself and not just what the reader
    // makes of it.
    std::string Text(const std::string& Name) const {
        std::ifstream f(Dir / Name, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before the next call reads it.
    void Write(const std::string& Name, const std::string& Content) const { std::ofstream(Dir / Name, std::ios::binary) << Content; }

    fs::path Dir;
    std::unique_ptr<TStorageManager> Storage;
    TRef<TSLObject> Profiles;
    std::unique_ptr<TDeviceManager> Devices;
};

// Five devices go in and three come out: BOX2 is offline and BOX5 has lost its connection, so
// neither is written. The entries kept are BOX1, BOX3 and BOX4, in the order of their creation.
TEST_F(WorkSpaceTest, OnlineDevicesInOrderWithTheirAddresses) {
    Add("BOX1", dtOnline, "COM7", "USER", "user");
    Add("BOX2", dtOffline, "COM8", "GUEST", "");
    TDevice& eth = Add("BOX3", dtOnline, "ETH", "SERVICE", "svc");
    eth.SetDeviceIP(0x0500007F);
    // The port name is in lower case here, and the entry must still get its DevMACID key.
    TDevice& can = Add("BOX4", dtOnline, "can", "USER", "pw");
    can.SetDeviceMACID(5);
    Add("BOX5", dtConnectionLost, "COM9", "USER", "user");

    SaveWorkSpace(Stored("ws.vkw"), *Devices);
    // Owner only: the file holds passwords.
    EXPECT_EQ(fs::status(Dir / "ws.vkw").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    TRef<TSLArray> list = ReadWorkSpace(Stored("ws.vkw"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetCount(), 3);
    const struct {
        const char* Keys;
    } expected[] = {{"PortName UserName Password"}, {"PortName IPAddress UserName Password"}, {"PortName DevMACID UserName Password"}};
    for (int i = 0; i < 3; ++i) {
        auto* e = dynamic_cast<TSLDictionary*>(list->GetObjAtIndex(i));
        ASSERT_NE(e, nullptr);
        MyAnsiString keys;
        // Joins the names with single spaces, so one comparison covers which keys exist, their
        // order and the absence of extra ones, such as an IPAddress on a COM port.
        for (int k = 0; k < e->GetCount(); ++k) keys += (k ? " " : "") + e->NameAtIndex(k);
        EXPECT_EQ(keys, expected[i].Keys) << i;
    }
    auto* first = dynamic_cast<TSLDictionary*>(list->GetObjAtIndex(0));
    EXPECT_EQ(first->GetStrWithName("PortName"), "COM7");
    EXPECT_EQ(first->GetStrWithName("UserName"), "USER");
    EXPECT_EQ(first->GetStrWithName("Password"), "user");
    EXPECT_EQ(dynamic_cast<TSLDictionary*>(list->GetObjAtIndex(1))->GetIntWithName("IPAddress"), 0x0500007F);
    EXPECT_EQ(dynamic_cast<TSLDictionary*>(list->GetObjAtIndex(2))->GetIntWithName("DevMACID"), 5);
    EXPECT_NE(Text("ws.vkw").find("Velkor Workspace"), std::string::npos);

    // An existing file readable by others is narrowed before it is rewritten.
    fs::permissions(Dir / "ws.vkw", fs::perms::all, fs::perm_options::replace);
    SaveWorkSpace(Stored("ws.vkw"), *Devices);
    EXPECT_EQ(fs::status(Dir / "ws.vkw").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A port named by a device file with letters code page 1252 lacks comes back
// as that file; the file holds each letter in the notation's form ("@",
// 0x81 and its bytes), never the bare inner bytes.
TEST_F(WorkSpaceTest, APortsDeviceFileKeepsItsLetters) {
    const MyAnsiString port = Utf8ToCp1252Kept("/dev/\xD0\xBF\xD0\xBE\xD1\x80\xD1\x82"); // порт
    Add("BOX1", dtOnline, port.c_str(), "USER", "user");
    SaveWorkSpace(Stored("ws.vkw"), *Devices);
    TRef<TSLArray> list = ReadWorkSpace(Stored("ws.vkw"));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->GetCount(), 1);
    const MyAnsiString read = dynamic_cast<TSLDictionary*>(list->GetObjAtIndex(0))->GetStrWithName("PortName");
    // Converted back to a file name, the port must give the same UTF-8 bytes it started from.
    EXPECT_EQ(Cp1252ToFileName(read), "/dev/\xD0\xBF\xD0\xBE\xD1\x80\xD1\x82");
    const std::string text = Text("ws.vkw");
    ASSERT_NE(text.find("\x81\xD0\xBF"), std::string::npos) << text;
    // The equality holds when "@" stands directly before the first marked letter. If the escaped
    // form were absent, npos + 1 would wrap to 0, which fails unless the marker opened the file.
    EXPECT_EQ(text.find("\x81\xD0\xBF"), text.find("@\x81\xD0\xBF") + 1) << text;
}

TEST_F(WorkSpaceTest, ReadingAcceptsOtherTypesAndVersions) {
    // Type and version differ from what SaveWorkSpace writes, yet the device is read. The "Info"
    // dictionary itself is still required, as the cases of the next test show.
    Write("other.vkw", "[D /Info [D /Type 'Something' /Version 7 ] /Devices [A [D /PortName 'COM7' /UserName 'USER' /Password 'x' ] ] ]\n");
    TRef<TSLArray> list = ReadWorkSpace(Stored("other.vkw"));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->GetCount(), 1);
}

TEST_F(WorkSpaceTest, UnreadableFilesNameTheFile) {
    // An empty reason means that only the beginning of the message is checked. The other cases fix
    // the full text, and an "Info" of the wrong kind must read the same as a missing one.
    const struct {
        const char* Name;
        const char* Content; // nullptr: no file
        const char* Reason;
    } cases[] = {
        {"missing.vkw", nullptr, ""},
        {"array.vkw", "[A 1 2 ]\n", "it holds no dictionary"},
        {"noinfo.vkw", "[D /Devices [A ] ]\n", "\"Info\" is missing or no dictionary"},
        {"strinfo.vkw", "[D /Info 'x' /Devices [A ] ]\n", "\"Info\" is missing or no dictionary"},
        {"nodevices.vkw", "[D /Info [D /Type 'Velkor Workspace' /Version 1 ] ]\n", "\"Devices\" is missing or no list"},
        {"garbage.vkw", "[D /Info [D \n", ""},
    };
    for (const auto& c : cases) {
        // Adds the file name to failures inside the loop, which would otherwise all point at the
        // same lines.
        SCOPED_TRACE(c.Name);
        if (c.Content)
            Write(c.Name, c.Content);
        const MyAnsiString head = "The workspace file '" + Stored(c.Name) + "' cannot be opened: ";
        try {
            ReadWorkSpace(Stored(c.Name));
            // Reached only when reading did not throw. It records the failure, and the loop goes
            // on to the next case.
            ADD_FAILURE() << "no error";
        } catch (const std::exception& E) {
            const std::string what = E.what();
            // rfind with position 0 can match only at the start, so this tests that the message
            // begins with the head naming the file.
            EXPECT_EQ(what.rfind(head, 0), 0u) << what;
            if (*c.Reason) {
                EXPECT_EQ(what.substr(head.size()), c.Reason);
            }
        }
    }
}

} // namespace
} // namespace vo
