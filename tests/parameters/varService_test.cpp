// The variable service: the variable classes and type codes, the telegrams of
// a variable in a batch (byte-exact through an actor without a server), the
// sections, and batches, sections and look-ups end to end against the
// simulated drive over a pseudo-terminal.
#include "kernel/ModTree.h"
#include "kernel/PropList.h"
#include "kernel/ShellServices.h"
#include "parameters/PtInt.h"
#include "parameters/PtStr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Rec.h"
#include "tests/parameters/VarServiceFixture.h"
#include "tests/support/ExpectError.h"
#include "tests/support/Patience.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <iterator>

namespace vo::test {
namespace {

// Decodes a stored-text literal and hands back its root as a named collection. If the root is of
// another kind the cast gives null, and the helpers that dereference the result at once need a
// text of the form "[D ... ]".
TRef<TSLNamedCollection> ServiceDict(const MyAnsiString& Text) {
    TRef<TSLObject> o = SLDecodeString(Text);
    return TRef<TSLNamedCollection>(dynamic_cast<TSLNamedCollection*>(o.Get()));
}

// ------------------------------------------------------------------ manager

TEST(VariableManagerTest, TypeCodesAndTheirTexts) {
    // The look-up ignores case, so "floatieee754" gives 17 and "SINT16" gives 1. A name that is no
    // variable type, such as "Radio" or the empty text, gives 0 and raises no error.
    const struct {
        const char* Name;
        int Code;
    } names[] = {{"uint16", 2}, {"Bool16", 7}, {"VelFloat", 9}, {"Radio", 0}, {"SINT16", 1}, {"floatieee754", 17}, {"EnumDir8", 15}, {"", 0}};
    for (const auto& c : names) EXPECT_EQ(TVariableManager::StrToVarType(c.Name), c.Code) << c.Name;
    // The text of a code is for display and is not the name that leads to it: "EnumDir8" gives 15,
    // but 15 gives "UInt8 Enumerator". Codes outside the table on either side, like 99 and -1,
    // fall back to "NotDef" just as 0 does.
    EXPECT_EQ(TVariableManager::VarTypeToStr(13), "UInt16 Enumerator");
    EXPECT_EQ(TVariableManager::VarTypeToStr(15), "UInt8 Enumerator");
    EXPECT_EQ(TVariableManager::VarTypeToStr(17), "FloatIEEE754");
    EXPECT_EQ(TVariableManager::VarTypeToStr(0), "NotDef");
    EXPECT_EQ(TVariableManager::VarTypeToStr(99), "NotDef");
    EXPECT_EQ(TVariableManager::VarTypeToStr(-1), "NotDef");
}

TEST(VariableManagerTest, ClassesByNameWithoutRegardToCase) {
    TVariableManager m;
    RegisterVariableClasses(m);
    EXPECT_EQ(m.GetClassCount(), 15);
    // A second registration is refused whatever its case, because "UINT8" and "UInt8" are one key.
    // The message repeats the name as the caller spelled it, not as it was first registered.
    ExpectError([&] { m.RegisterVariableClass(VarItemClass<TUInt8VarItem>(), "UInt8"); },
                "TVariableManager.RegisterVariableClass: variable class with name UInt8 already registered");
    ExpectError([&] { m.RegisterVariableClass(VarItemClass<TUInt8VarItem>(), "UINT8"); },
                "TVariableManager.RegisterVariableClass: variable class with name UINT8 already registered");
    ExpectError([&] { m.GetVariableClass("Radio"); },
                "TVariableManager.GetVariableClass: variable class with name Radio doesn't exist");
    EXPECT_TRUE(m.VariableClassExists("uint8"));

    // The least owner a variable can be built with: it ignores notifications and reports that no
    // update is running. It is enough for comparing classes and needs neither a device nor a
    // service.
    struct TOwner : TVarItemOwner {
        void BeginUpdate() override {}
        void EndOfUpdate() override {}
        void AddChangeInfo(TVariableChangeInfo) override {}
        bool GetUpdateRunning() const override { return false; }
        void SetUpdateRequest() override {}
        TDeviceUnit* GetUnitWithUUID(std::int32_t) const override { return nullptr; }
    } owner;
    // There are two ways to a variable object: the registry by class name, and CreateVarItem by
    // the type text a variable reports. Each name is made the first way, then its own VarType() is
    // fed to the second, and both must end in the same class.
    for (const char* name : {"uint8", "SINT48", "bool16", "string", "velfloat", "FloatIEEE754", "enumdir16"}) {
        std::unique_ptr<TVarItem> v = m.GetVariableClass(name)(owner, nullptr, vstSystem);
        std::unique_ptr<TVarItem> ref = CreateVarItem(v->VarType(), owner, nullptr, vstSystem);
        ASSERT_NE(ref, nullptr) << name;
        EXPECT_STREQ(v->ClassName(), ref->ClassName()) << name;
    }
}

// The array holds nine widths of 1 to 9. Columns 0 to 6 take the values 1 to 7, and the last two
// entries are dropped without an error. Before Initialize, column 0 shows the default of 50.
TEST(VariableManagerTest, SettingsReadSevenWidthsAndIgnoreMore) {
    TVariableManager m;
    EXPECT_EQ(m.GetColWidth(0), 50);
    EXPECT_FALSE(m.ShowDetails());
    TRef<TSLObject> o = SLDecodeString("[D /DisplayInfo [D /ShowDetails #1 /WidthsArray [A [D /Width 1 ] [D /Width 2 ] "
                                       "[D /Width 3 ] [D /Width 4 ] [D /Width 5 ] [D /Width 6 ] [D /Width 7 ] "
                                       "[D /Width 8 ] [D /Width 9 ] ] ] ]");
    m.Initialize(*dynamic_cast<TSLDictionary*>(o.Get()));
    EXPECT_TRUE(m.ShowDetails());
    for (int i = 0; i < VarColumnCount; ++i) EXPECT_EQ(m.GetColWidth(i), i + 1);
    ExpectError([&] { m.GetColWidth(7); }, "TVariableManager.GetColWidth: index out of bounds");

    // The client keeps its own widths and has one column more than the manager: index 7 is valid
    // here and is an error there, so the two bounds must not be merged.
    TVariableClient client;
    client.SetColWidth(7, 80);
    EXPECT_EQ(client.GetColWidth(7), 80);
    EXPECT_FALSE(client.ShowDetails());
    ExpectError([&] { client.SetColWidth(8, 1); }, "TVariableClient.SetColWidth: index out of bounds");
}

// ------------------------------------------------------------------ telegrams

// A device that is not logged in: its connection service carries the facts
// of a login answer by hand, so that the patterns shape frames as for a drive.
class VarTelegramTest : public VarServiceTestBase {
public:
    // The order matters: the actor needs the Client of the base fixture, SetProtocol writes into
    // the connection service of Dev, and the section can be created only once Svc is known. The
    // section gets permission 255, with every bit set.
    void SetUp() override {
        VarServiceTestBase::SetUp();
        ActorPtr = std::make_unique<TRecordActor>(*Client);
        Dev = &NewDevice();
        SetProtocol(0x41);
        Svc = &Vars(*Dev);
        User = &Svc->CreateDir("User Defined", "User Defined", 255, true);
    }
    // Can be called again in the middle of a test to change the drive generation. Put asks the
    // connection service for its telegram patterns each time, so the next request is shaped for
    // the new version while the variables and the section stay.
    void SetProtocol(std::uint8_t Version) {
        TBasicOvraService& o = Ovra(*Dev);
        TOvraLoginFacts f;
        f.ProtocolVersion = Version;
        f.AddrFieldSize = 4;
        f.DataFieldSize = 2;
        f.AddrIncrement = 1;
        f.MaxBufferSize = 255;
        o.SetLoginFacts(f);
        o.Init(Version);
        o.SetPortHandle(3);
        o.SetDeviceOnline(true);
    }
    // Addr is hexadecimal, either "offset", "offset.bit" or "segment:offset". For example "2000.5"
    // is bit 5 of the word at 2000h, and "0002:0010" is offset 0010h in segment 2.
    TVarItem& UserVar(const char* Type, const char* Addr) {
        TVarItem& v = User->CreateVar("", "V", Type, -1, vstUserDefined);
        v.SetAddrStr(Addr);
        return v;
    }
    // UPID 4660 is 1234h, which travels low byte first and so appears as "34 12" in the expected
    // frames. Extra is pasted into the configuration dictionary, so it must be whole "/Key value"
    // pairs. Tests may create this name repeatedly as long as UpdateDone has not run; after that a
    // taken name is refused.
    TVarItem& SystemVar(const char* Type, const MyAnsiString& Extra = "") {
        TVarItem& v = User->CreateVar("4660", "S", Type, -1, vstSystem);
        v.SetConfig(*ServiceDict("[D /UPID 4660 " + Extra + " ]"));
        return v;
    }
    // Marks must be set with RequestRead or RequestWrite beforehand, since SetActorData turns only
    // marked requests into records. Clearing first keeps records of an earlier exchange out of the
    // result.
    std::vector<std::string> Put(TVarItem& V) {
        Actor().Clear();
        V.SetActorData(Actor(), Ovra(*Dev));
        return Requests(Actor());
    }
    // Frames are matched to the records of the last Put by position, one answer for each record
    // and the write's answer first. The index check catches a variable that stops at a failed
    // answer: in a real batch the next variable would then read a record that is not its own.
    void Take(TVarItem& V, const std::vector<std::string>& Frames) {
        Answer(Actor(), Frames);
        V.GetActorData(Actor(), Ovra(*Dev));
        EXPECT_EQ(Actor().GetIndex(), Actor().GetCount()) << "every record consumed";
    }

    TDevice* Dev = nullptr;
    TVariableService* Svc = nullptr;
    TDirItem* User = nullptr;
    // Held by pointer because its constructor takes the Client, which is ready only after the base
    // fixture's SetUp.
    std::unique_ptr<TRecordActor> ActorPtr;
    TRecordActor& Actor() { return *ActorPtr; }
};

// Each row is one exchange seen from the sending side: set the protocol, make the variable, mark
// one request, and compare the single record byte for byte. No answers are given, so the flags
// checked at the end are those of a variable still waiting.
TEST_F(VarTelegramTest, RequestBytesOfEveryCase) {
    const struct {
        const char* Name;
        std::uint8_t Protocol;
        std::function<TVarItem&(VarTelegramTest&)> Make;
        bool Write;
        const char* Request;
    } cases[] = {
        {"user Bool16 write: masked word", 0x41,
         [](VarTelegramTest& T) -> TVarItem& {
             // Bit 5 is the mask 0020h. The frame is the code 13, the address 00 20 00 00 (offset
             // 2000h, segment 0), then two words that are both 20 00. Mask and data are sent
             // together so that the other bits of the word are left as they are.
             TVarItem& v = T.UserVar("Bool16", "2000.5");
             v.SetDataCache(SimHex("20 00"));
             return v;
         },
         true, "13 00 20 00 00 20 00 20 00"},
        {"user UInt32 read: 4 bytes from its address", 0x41,
         [](VarTelegramTest& T) -> TVarItem& { return T.UserVar("UInt32", "0100"); }, false, "30 00 01 00 00 04"},
        {"user UInt16 write: the cache as a block", 0x41,
         [](VarTelegramTest& T) -> TVarItem& {
             // In the frame the offset comes before the segment, the reverse of the text:
             // "0002:0010" becomes 10 00 02 00. The cache already holds the bytes in wire order
             // and follows unchanged.
             TVarItem& v = T.UserVar("UInt16", "0002:0010");
             v.SetDataCache(SimHex("34 12"));
             return v;
         },
         true, "31 10 00 02 00 34 12"},
        {"user String read: MaxSize bytes", 0x41,
         [](VarTelegramTest& T) -> TVarItem& {
             // Made without the UserVar helper because the length must come from the
             // configuration. MaxSize 12 becomes the last byte 0C, the number of bytes asked for.
             TVarItem& v = T.User->CreateVar("", "T", "String", -1, vstUserDefined);
             v.SetConfig(*ServiceDict("[D /Address '0200' /MaxSize 12 ]"));
             return v;
         },
         false, "30 00 02 00 00 0C"},
        {"String read on 0x41: block by UPID with its length", 0x41,
         [](VarTelegramTest& T) -> TVarItem& { return T.SystemVar("String", "/MaxSize 8"); }, false,
         "15 01 34 12 08"},
        {"String read on 0x31: by UPID without length", 0x31,
         [](VarTelegramTest& T) -> TVarItem& { return T.SystemVar("String", "/MaxSize 8"); }, false, "88 01 34 12"},
        {"String write on 0x41: 5 bytes and a zero", 0x41,
         [](VarTelegramTest& T) -> TVarItem& {
             // The cache holds "hello" without an end mark. Five bytes are fewer than MaxSize 8,
             // so a closing zero is added to the telegram.
             TVarItem& v = T.SystemVar("String", "/MaxSize 8");
             v.SetDataCache("hello");
             return v;
         },
         true, "16 01 34 12 68 65 6C 6C 6F 00"},
        {"String write on 0x41 filling MaxSize: no zero", 0x41,
         [](VarTelegramTest& T) -> TVarItem& {
             // Three characters fill MaxSize 3 completely. A closing zero would be a fourth byte,
             // beyond the length of the string, so it is left out.
             TVarItem& v = T.SystemVar("String", "/MaxSize 3");
             v.SetDataCache("abc");
             return v;
         },
         true, "16 01 34 12 61 62 63"},
        {"String write on 0x31: by UPID", 0x31,
         [](VarTelegramTest& T) -> TVarItem& {
             // On this generation the write goes by UPID and gets no closing zero, although two
             // characters are well below MaxSize 8.
             TVarItem& v = T.SystemVar("String", "/MaxSize 8");
             v.SetDataCache("hi");
             return v;
         },
         true, "89 01 34 12 68 69"},
        {"SInt32 write by device UPID", 0x41,
         [](VarTelegramTest& T) -> TVarItem& {
             // The device UPID wins over the UPID 4660 that SystemVar sets. 74565 is 12345h, and
             // the telegram has room for 16 bits, so 2345h is sent as 45 23.
             TVarItem& v = T.SystemVar("SInt32", "/DEVICE_UPID 74565");
             v.SetDataCache(SimHex("FF FF FF FF"));
             return v;
         },
         true, "89 01 45 23 FF FF FF FF"},
        {"VelFloat read", 0x31, [](VarTelegramTest& T) -> TVarItem& { return T.SystemVar("VelFloat"); }, false,
         "88 01 34 12"},
    };
    for (const auto& c : cases) {
        // Must come before Put, which takes its patterns from the connection service. The same
        // string read is "15 01 34 12 08" on 0x41 but "88 01 34 12" on 0x31.
        SetProtocol(c.Protocol);
        TVarItem& v = c.Make(*this);
        c.Write ? v.RequestWrite() : v.RequestRead();
        EXPECT_EQ(Put(v), std::vector<std::string>{c.Request}) << c.Name;
        // Between the request and its answer the cache does not count as the drive's value, so the
        // variable is invalid. The request mark has turned into the matching execute mark, which
        // keeps a second Put from sending it again.
        EXPECT_FALSE(v.CheckFlag(vfValid)) << c.Name;
        EXPECT_TRUE(v.CheckFlag(c.Write ? vfWriteExe : vfReadExe)) << c.Name;
        EXPECT_FALSE(v.CheckFlag(c.Write ? vfWriteReq : vfReadReq)) << c.Name;
    }
}

TEST_F(VarTelegramTest, WriteGoesBeforeReadAndAFailedWriteWithAGoodReadEndsValid) {
    TVarItem& v = SystemVar("UInt16");
    v.SetDataCache(SimHex("07 00"));
    // The read is marked first on purpose. The order on the wire comes from the variable and not
    // from the calls, so a read asked for together with a write shows what the drive really kept.
    v.RequestRead();
    v.RequestWrite();
    EXPECT_EQ(Put(v), (std::vector<std::string>{"89 01 34 12 07 00", "88 01 34 12"}));
    // "89 C8" refuses the write, where "89 00" would accept it. The read that follows succeeds and
    // brings 0005h, so the variable is valid with the drive's value and the 0007h that was to be
    // written is gone.
    Take(v, {"89 C8", "88 00 05 00"});
    EXPECT_TRUE(v.CheckFlag(vfValid));
    EXPECT_EQ(SimToHex(v.GetDataCache()), "05 00");
    EXPECT_FALSE(v.CheckFlag(vfReadExe));
    EXPECT_FALSE(v.CheckFlag(vfWriteExe));
}

TEST_F(VarTelegramTest, AFailedReadKeepsTheCacheAndLeavesTheVariableInvalid) {
    TVarItem& v = SystemVar("UInt16");
    v.SetDataCache(SimHex("07 00"));
    v.RequestRead();
    Put(v);
    // A refused read leaves the old bytes 07 00 in the cache, but GetValueStr returns an empty
    // text while the variable is invalid. Code that reads the cache directly has to check vfValid
    // itself.
    Take(v, {"88 C0"});
    EXPECT_FALSE(v.CheckFlag(vfValid));
    EXPECT_EQ(SimToHex(v.GetDataCache()), "07 00");
    EXPECT_EQ(v.GetValueStr(), "");
}

TEST_F(VarTelegramTest, EveryGoodReadIsAChangeButNotAnEqualReadAfterAGoodWrite) {
    TVarItem& v = SystemVar("UInt16");
    v.SetDataCache(SimHex("07 00"));
    // Cleared so that only the read below can set the mark again.
    v.ClearFlag(vfChanged);
    v.RequestRead();
    Put(v);
    Take(v, {"88 00 07 00"});
    EXPECT_TRUE(v.CheckFlag(vfChanged)) << "the same value read again";

    v.ClearFlag(vfChanged);
    v.RequestWrite();
    v.RequestRead();
    Put(v);
    // Here the write succeeded and the read only confirms the value that was written, so nothing
    // new is reported. The exception needs both conditions: a good write in the same exchange and
    // equal bytes.
    Take(v, {"89 00", "88 00 07 00"});
    EXPECT_TRUE(v.CheckFlag(vfValid));
    EXPECT_FALSE(v.CheckFlag(vfChanged));

    v.RequestWrite();
    v.RequestRead();
    Put(v);
    Take(v, {"89 00", "88 00 09 00"});
    EXPECT_TRUE(v.CheckFlag(vfChanged)) << "the drive kept another value";
    EXPECT_EQ(SimToHex(v.GetDataCache()), "09 00");
}

TEST_F(VarTelegramTest, AnswersOfAnotherLengthAreCutOrRefused) {
    // Numbers: longer answers are cut to the width, shorter ones (a value in
    // fewer bytes) are zero-extended; an answer without data is a failed read.
    TVarItem& n = SystemVar("UInt16");
    n.RequestRead();
    Put(n);
    Take(n, {"88 00 01 02 03 04"});
    EXPECT_TRUE(n.CheckFlag(vfValid));
    EXPECT_EQ(SimToHex(n.GetDataCache()), "01 02");
    n.RequestRead();
    Put(n);
    Take(n, {"88 00 09"});
    EXPECT_TRUE(n.CheckFlag(vfValid));
    EXPECT_EQ(SimToHex(n.GetDataCache()), "09 00");
    n.RequestRead();
    Put(n);
    Take(n, {"88 00"});
    EXPECT_FALSE(n.CheckFlag(vfValid));
    EXPECT_EQ(SimToHex(n.GetDataCache()), "09 00");

    // Strings take what comes, at most MaxSize bytes (0x3x drives send 64).
    SetProtocol(0x31);
    TVarItem& s = SystemVar("String", "/MaxSize 4");
    s.RequestRead();
    Put(s);
    // Eight data bytes arrive and MaxSize is 4, so 41 42 43 44 stay and the rest is dropped.
    Take(s, {"88 00 41 42 43 44 45 46 00 00"});
    EXPECT_TRUE(s.CheckFlag(vfValid));
    EXPECT_EQ(s.GetValueStr(), "ABCD");
    s.RequestRead();
    Put(s);
    // A shorter answer replaces the whole cache. The result is "Z" and not "ZBCD", so nothing of
    // the longer text before it survives.
    Take(s, {"88 00 5A"});
    EXPECT_TRUE(s.CheckFlag(vfValid));
    EXPECT_EQ(s.GetValueStr(), "Z");

    // A user-defined block read that brings fewer bytes is a failed record.
    TVarItem& u = UserVar("UInt32", "0100");
    u.RequestRead();
    EXPECT_EQ(Put(u), std::vector<std::string>{"30 00 01 00 00 04"});
    // Two of the four requested bytes came. Unlike a read by UPID, where a short number is
    // zero-extended, a block read by address must bring the full length.
    Take(u, {"30 00 01 02"});
    EXPECT_FALSE(u.CheckFlag(vfValid));
    u.RequestRead();
    Put(u);
    // The bytes arrive low byte first, so 78 56 34 12 is the number 12345678h. The same variable
    // recovers from the failed read before it without any reset.
    Take(u, {"30 00 78 56 34 12"});
    EXPECT_EQ(u.GetValueStr(), "12345678h");
}

// ------------------------------------------------------------------ sections

using VarSectionTest = VarTelegramTest;

TEST_F(VarSectionTest, CreateVarPlacesAfterTheIndexAndDeletedVariablesCountUntilUpdateDone) {
    TVarItem& a = User->CreateVar("a", "A", "UInt8", -1, vstSystem);
    TVarItem& b = User->CreateVar("b", "B", "UInt8", -1, vstSystem);
    // Index 0 means "after the variable at 0", which gives the order a, c, b. An index of -1
    // appends at the end.
    TVarItem& c = User->CreateVar("c", "C", "UInt8", 0, vstSystem);
    EXPECT_EQ(&User->GetVarItem(0), &a);
    EXPECT_EQ(&User->GetVarItem(1), &c);
    EXPECT_EQ(&User->GetVarItem(2), &b);
    EXPECT_TRUE(Svc->HasChangeInfo(vciCreated));
    // With three variables the last valid index is 2. This call and the next one, with an unknown
    // type, must leave the section as it was, which the count of 3 confirms.
    ExpectError([&] { User->CreateVar("d", "D", "UInt8", 3, vstSystem); }, "List index out of bounds (3)");
    ExpectError([&] { User->CreateVar("d", "D", "Radio", -1, vstSystem); },
                "TVariableManager.GetVariableClass: variable class with name Radio doesn't exist");
    EXPECT_EQ(User->GetCount(), 3);
    ExpectError([&] { User->GetVarItem(3); }, "TDirItem.GetVarItem: index out of bounds");
    ExpectError([&] { User->GetVarName(-1); }, "TDirItem.GetVarName: VarIndex out of bounds");
    EXPECT_EQ(User->GetVarName(1), "C");

    // Delete only sets a mark. Until the next UpdateDone the variable keeps its place, is counted
    // and is found by name, so indexes held during an update stay right.
    c.Delete();
    EXPECT_EQ(User->GetCount(), 3);
    EXPECT_EQ(User->FindVar("c"), &c);
    // Frees c, so that reference must not be used from here on; a and b live on. The same pass
    // clears the created marks of the section and its variables.
    User->UpdateDone();
    EXPECT_EQ(User->GetCount(), 2);
    EXPECT_EQ(User->FindVar("c"), nullptr);
    EXPECT_FALSE(a.CheckFlag(vfCreated));
    EXPECT_FALSE(User->CheckFlag(dfCreated));

    // Clear marks every variable; UpdateDone frees them.
    User->Clear();
    EXPECT_EQ(User->GetCount(), 2);
    EXPECT_TRUE(a.CheckFlag(vfDeleted));
    User->UpdateDone();
    EXPECT_EQ(User->GetCount(), 0);
}

TEST_F(VarSectionTest, NamesOfNewVariables) {
    // An empty name asks for a generated one. The first is plain "UserVar", then numbers start at
    // 2: with "UserVar" and "UserVar2" taken, the next is "UserVar3".
    EXPECT_EQ(User->ReadjustVarName(""), "UserVar");
    User->CreateVar("UserVar", "x", "UInt8", -1, vstSystem);
    User->CreateVar("UserVar2", "x", "UInt8", -1, vstSystem);
    EXPECT_EQ(User->ReadjustVarName(""), "UserVar3");
    EXPECT_EQ(User->ReadjustVarName("UserVar"), "UserVar") << "new variables are modified until the update";
    User->UpdateDone();
    ExpectError([&] { User->ReadjustVarName("UserVar"); }, "TDirItem.CreateVar: variable with name 'UserVar' already exists");
    EXPECT_EQ(User->ReadjustVarName("Other"), "Other");

    // A user-defined variable is found by its composite name.
    TVarItem& u = User->CreateVar("", "Brake", "Bool16", -1, vstUserDefined);
    // The composite name is caption, address and bit, with the numbers in decimal: 2000h is 8192,
    // hence "Brake_8192_5". The empty name given at creation does not find the variable.
    u.SetAddrStr("2000.5");
    EXPECT_EQ(User->FindVar("Brake_8192_5"), &u);
    EXPECT_EQ(User->FindVar(""), nullptr);
}

TEST_F(VarSectionTest, SectionsByNameAndTheirErrors) {
    ExpectError([&] { Svc->CreateDir("User Defined", "X", 1, true); },
                "TVariableService.CreateDir: variable section with name 'User Defined' allready exists");
    TDirItem& d = Svc->CreateDir("X", "Caption X", 0x41, false);
    EXPECT_EQ(Svc->FindDir("X"), &d);
    // Section names are compared with regard to case, unlike the names of variable classes.
    EXPECT_EQ(Svc->FindDir("x"), nullptr);
    EXPECT_EQ(Svc->FindDirWithCaption("Caption X"), &d);
    EXPECT_EQ(Svc->DirCount(), 2);
    ExpectError([&] { Svc->GetDirItem(2); }, "TVariableService.GetDirItem: index (2) out of bounds (2)");
    EXPECT_EQ(d.Model().Parent(), &Svc->Model());
    EXPECT_EQ(d.Model().Caption(), "Caption X");
    // The property called "Name" shows the caption. The key that FindDir and DeleteDir use is
    // d.Name().
    EXPECT_EQ(d.PropList().GetItemWithName("Name").GetValue(&d), "Caption X");
    EXPECT_TRUE(d.Model().GetVisible()) << "USER reads 0x41";
    // USER reads with the mask 41h, and 41h & 04h is 0, so the section exists but its node is
    // hidden. One common bit would be enough to show it.
    EXPECT_FALSE(Svc->CreateDir("Y", "Y", 0x04, false).Model().GetVisible());
    EXPECT_FALSE(d.CheckFlag(dfDeleted));
    // Like a variable, a section is only marked here. The count stays at 3: "User Defined", "X"
    // and "Y".
    Svc->DeleteDir("X");
    EXPECT_TRUE(d.CheckFlag(dfDeleted));
    EXPECT_EQ(Svc->DirCount(), 3) << "freed after the next update pass";
}

TEST_F(VarSectionTest, BatchCallsRefuseWrongOrder) {
    // The message names EndOfUpdate, the step that finds the missing start. The counter must stay
    // 0: at -1 the next proper PrepareValueRequest would only bring it back to 0 and its batch
    // would not be balanced.
    ExpectError([&] { Svc->ExecuteValueRequest(); }, "TVariableService.EndOfUpdate: missing previous BeginUpdate");
    EXPECT_EQ(Svc->UpdateCounter(), 0);
}

TEST_F(VarSectionTest, PermissionMasksOfTheUserLevels) {
    // Each level up to DEVELOPER adds bits to the one before it, for example read 40h, 41h, 45h,
    // 55h. A user name outside the four levels gets no permission at all.
    const struct {
        const char* User;
        std::uint8_t Read, Write;
    } users[] = {{"GUEST", 0x40, 0}, {"USER", 0x41, 0x02}, {"SERVICE", 0x45, 0x0A}, {"DEVELOPER", 0x55, 0x2A}, {"NOBODY", 0, 0}};
    for (const auto& u : users) {
        TDevice& d = NewDevice("VelkorOnline", u.User, "");
        EXPECT_EQ(Vars(d).GetPermissionRead(), u.Read) << u.User;
        EXPECT_EQ(Vars(d).GetPermissionWrite(), u.Write) << u.User;
    }
    // SERVICE reads a section of 0x40, not one of 0x02; GUEST not one of 3.
    EXPECT_NE(0x45 & 0x40, 0);
    // The visibility rule with numbers: 45h & 40h is 40h, so SERVICE sees the first section; 45h &
    // 02h is 0, and for GUEST 40h & 03h is 0, so the other two are hidden.
    TDevice& service = NewDevice("VelkorOnline", "SERVICE", "");
    EXPECT_TRUE(Vars(service).CreateDir("a", "a", 0x40, false).Model().GetVisible());
    EXPECT_FALSE(Vars(service).CreateDir("b", "b", 0x02, false).Model().GetVisible());
    TDevice& guest = NewDevice("VelkorOnline", "GUEST", "");
    EXPECT_FALSE(Vars(guest).CreateDir("c", "c", 3, false).Model().GetVisible());
}

// A parameter node of a class that exists only by its name here.
class TNamedParameter : public TParameter {
public:
    // Keeps the pointer to the class name and not a copy, so the text must outlive the node. The
    // calls below pass literals. It lets CreateVarFromPar be tried with a class name alone, on any
    // record.
    TNamedParameter(TParameterService& AOwner, TSLRecord* ARecord, const char* AClassName)
        : TParameter(AOwner, ARecord), FClassName(AClassName) {}
    const char* ClassName() const override { return FClassName; }

private:
    const char* FClassName;
};

// Returns null when the text's root is not a record, which is why the callers check the result
// before they use it.
TRef<TSLRecord> Record(const MyAnsiString& Text) {
    TRef<TSLObject> o = SLDecodeString(Text);
    return TRef<TSLRecord>(dynamic_cast<TSLRecord*>(o.Get()));
}

TEST_F(VarSectionTest, VariablesMadeFromParameters) {
    TParameterService& params = Params(*Dev);
    // Names the fields and their defaults; the array in each record fills them by position. In the
    // first record 9000 is the UPID, 291 the device UPID, 63 the permission, 15 the address usage,
    // 1000 the maximum and 5 the default.
    const MyAnsiString def = "[D:UInt16 /UPID 0 /DEVICE_UPID 0 /Level 2 /Caption '' /Permission 0 /AddrUsage 0 "
                             "/UseVFlag '' /DisplayMode '' /AdditionalFunction '' /UUID 0 /MinValue 0 /MaxValue 0 "
                             "/DefValue 0 /HelpTextDict [D /English '' ] ]";
    TRef<TSLRecord> rec =
        Record("[R " + def + " [A 9000 291 2 'Speed' 63 15 '' 'SCALED' '' 0 0 1000 5 [D /English 'How fast.' ] ] ]");
    ASSERT_TRUE(rec);
    TUInt16Parameter speed(params, rec.Get());
    speed.SetInfoStrings(rec.Get());
    speed.SetDefaultValue(usSI);
    const std::uint8_t before = User->Permission();
    TVarItem* v = User->CreateVarFromPar(speed, vstSystem);
    ASSERT_NE(v, nullptr);
    // The variable is named after the device UPID 291 in decimal, not after the UPID 9000. The
    // caption carries the same number in hexadecimal, 291 being 0123h.
    EXPECT_EQ(v->GetVarName(), "291");
    EXPECT_EQ(v->Caption(), "Speed_(0123h)");
    // 3Fh without the write bits 2Ah is 15h, so all three read bits stay and the variable can no
    // longer be written.
    EXPECT_EQ(v->Permission(), 0x15) << "0x3F without the live bit loses its write bits";
    EXPECT_EQ(v->DeviceUPID(), 291);
    EXPECT_EQ(v->VarType(), "UInt16");
    EXPECT_EQ(v->DisplayMode(), "SCALED");
    EXPECT_EQ(v->MaxValue(), 1000);
    EXPECT_EQ(v->DefaultValue(), 5);
    EXPECT_EQ(v->PropList().GetInfoStr("English"), "How fast.");
    EXPECT_EQ(User->Permission(), before) << "the section keeps its own permission";

    // The permission is again 63, but the address usage is 271, which is 15 plus 256. The added
    // bit marks a live parameter.
    TRef<TSLRecord> live = Record("[R " + def +
                                  " [A 9001 292 2 'A very long caption of a parameter that goes on and on "
                                  "beyond sixty-five' 63 271 '' 'HEX' '' 0 0 10 1 [D /English '' ] ] ]");
    ASSERT_TRUE(live);
    TUInt16Parameter longOne(params, live.Get());
    TVarItem* l = User->CreateVarFromPar(longOne, vstSystem);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Permission(), 0x3F) << "a live parameter keeps its write bits";
    // Caption and "_(" are joined first and then cut to 65 characters; the number is added after
    // the cut so that it is never lost. For this long caption the opening bracket falls away, and
    // 292 still appears as "0124h)".
    EXPECT_EQ(l->Caption(),
              (longOne.Caption() + "_(").substr(0, 65) +
                  "0124h)");

    TRef<TSLRecord> dir = Record("[R [D:Directory /UPID 0 /Level 1 /Caption '' /Permission 0 /AddrUsage 0 "
                                 "/UseVFlag '' ] [A 65600 1 'Radio' 255 0 '' ] ]");
    ASSERT_TRUE(dir);
    // The record describes a directory and says nothing of a value type, so the class name alone
    // decides: the bit form becomes a UInt16 variable shown in decimal, the 32 form a UInt32 one.
    TNamedParameter radioBit(params, dir.Get(), "TRadioDirBitParameter");
    TVarItem* r = User->CreateVarFromPar(radioBit, vstSystem);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->VarType(), "UInt16");
    EXPECT_EQ(r->DisplayMode(), "DEC");
    EXPECT_STREQ(r->ClassName(), "TUInt16VarItem");
    TNamedParameter radio32(params, dir.Get(), "TRadioDir32Parameter");
    EXPECT_STREQ(User->CreateVarFromPar(radio32, vstSystem)->ClassName(), "TUInt32VarItem");
    // A text keeps the length the drive gives it.
    for (int size : {80, 16}) {
        // The definition has a MaxSize of 32, and the row overrides it once upwards and once
        // downwards. A fixed or clamped length would fail one of the two.
        TRef<TSLRecord> textRec = Record("[R [D:String /UPID 0 /DEVICE_UPID 0 /Level 2 /Caption '' /Permission 255 "
                                         "/AddrUsage 15 /UseVFlag '' /DisplayMode '' /DefValue '' /MaxSize 32 ] "
                                         "[A 9002 293 2 'Label' 255 15 '' '' 'x' " +
                                         std::to_string(size) + " ] ]");
        ASSERT_TRUE(textRec);
        TStringParameter text(params, textRec.Get());
        TVarItem* t = User->CreateVarFromPar(text, vstSystem);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->MaxSize(), size);
    }
    // No variable is made for this class. The result is null, so callers must check it, and the
    // section is left without a half-made entry.
    TNamedParameter other(params, dir.Get(), "TEnumDir16Parameter");
    const int count = User->GetCount();
    EXPECT_EQ(User->CreateVarFromPar(other, vstSystem), nullptr);
    EXPECT_EQ(User->GetCount(), count);

    // A copy takes configuration, cache, texts and the UPID scale.
    v->SetUPIDScale(true, 4096);
    v->SetDataCache(SimHex("2A 00"));
    // The copy goes into the same section under the same name "291". It also takes the cached
    // bytes, so it can show a value before it has ever been read itself.
    TVarItem& copy = User->CreateVarCopy(*v);
    EXPECT_EQ(copy.GetVarName(), "291");
    EXPECT_EQ(copy.Caption(), "Speed_(0123h)");
    EXPECT_EQ(SimToHex(copy.GetDataCache()), "2A 00");
    EXPECT_TRUE(copy.IsUPIDScaled());
    EXPECT_EQ(copy.UPIDScaleUPID(), 4096);
    EXPECT_EQ(copy.PropList().GetInfoStr("English"), "How fast.");
}

// ------------------------------------------------------------------ end to end

class VarEndToEndTest : public VarServiceTestBase {
protected:
    // The hexadecimal text is made inside the callback, because the bytes belong to the drive and
    // are reached only there. The drive must know the UPID.
    std::string RamOf(std::uint16_t Upid) {
        return Runner->WithDrive([&](SimDrive& D) { return SimToHex(D.FindParameter(Upid)->ram); });
    }
};

TEST_F(VarEndToEndTest, SectionsFromTheModuleDescriptions) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TVariableService& s = Vars(d);
    ASSERT_EQ(s.DirCount(), 5);
    // "Diagnostics" is listed although USER cannot see it: 41h & 04h is 0. Sections are made for
    // every directory, and permission decides only visibility and reading.
    const struct {
        const char* Name;
        const char* Caption;
        std::uint8_t Permission;
        int Level;
        bool Visible;
    } dirs[] = {{"User Defined", "User Defined", 255, 5, true},
                {"8192", "Motion", 0x41, 1, true},
                {"8193", "Motion:Speeds", 0x40, 2, true},
                {"8194", "Diagnostics", 0x04, 1, false},
                {"8295", "Control Panel", 0x41, 1, true}};
    for (int i = 0; i < 5; ++i) {
        const TDirItem& dir = s.GetDirItem(i);
        EXPECT_EQ(dir.Name(), dirs[i].Name);
        EXPECT_EQ(dir.Caption(), dirs[i].Caption);
        EXPECT_EQ(dir.Permission(), dirs[i].Permission) << dirs[i].Name;
        EXPECT_EQ(dir.Level(), dirs[i].Level) << dirs[i].Name;
        EXPECT_EQ(dir.Model().GetVisible(), dirs[i].Visible) << dirs[i].Name;
        EXPECT_EQ(dir.UserDefined(), i == 0);
        // Nodes and sections keep the same order, hidden ones included, so an index into one fits
        // the other.
        EXPECT_EQ(&s.Model().GetChild(i), &dir.Model());
    }
    EXPECT_EQ(s.GetDirItem(0).GetCount(), 0) << "the stray enumerator value is no variable";
    EXPECT_EQ(s.GetDirItem(1).GetCount(), 14) << "Bool16 rows are skipped";
    EXPECT_EQ(s.FindVariable("8214"), nullptr);

    // Names are master UPIDs; the device UPID may differ.
    TVarItem* pos = s.FindVariable("8205");
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(pos->DeviceUPID(), 8305);
    // The two look-ups use different numbers: by name it is 8205, by device UPID it is 8305.
    // Mixing them finds nothing, as the next check shows.
    EXPECT_EQ(s.FindVarWithDeviceUPID(8305), pos);
    EXPECT_EQ(s.FindVarWithDeviceUPID(8205), nullptr);

    auto* mode = dynamic_cast<TEnumDirVarItem*>(s.FindVariable("8211"));
    ASSERT_NE(mode, nullptr);
    ASSERT_EQ(mode->GetChildCount(), 3);
    EXPECT_EQ(mode->GetChild(2).ChildName(), "Velocity");
    auto* errors = dynamic_cast<TEnumDirVarItem*>(s.FindVariable("8212"));
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors->GetChildCount(), 2);
    // The value of an enumerator is not its position: the second child stands for 256.
    EXPECT_EQ(errors->GetChild(1).ChildValue(), 256);

    TVarItem* hours = s.FindVariable("8206");
    ASSERT_NE(hours, nullptr);
    EXPECT_TRUE(hours->IsUPIDScaled());
    EXPECT_EQ(hours->UPIDScaleUPID(), 4096);
    EXPECT_EQ(hours->PropList().GetInfoStr("English"), "Hours of operation; compare with 1000h (Max Current).");

    // A user-defined section and its help texts resolved on request.
    TVarItem& own = s.GetDirItem(0).CreateVar("x", "Own", "UInt8", -1, vstSystem);
    // Three cases of the tag. "abcde" is no number, so only the tag goes; 08202 is a known
    // variable and becomes its hexadecimal number 200Ah with its caption; 09999 is five digits but
    // unknown, so it stays as written, with its leading zero.
    own.SetInfoStrings(*ServiceDict("[D /HelpTextDict [D /English 'See <UPID>abcde, <UPID>08202 and <UPID>09999.' ] ]"));
    s.ReplaceMasterUPID();
    EXPECT_EQ(own.PropList().GetInfoStr("English"), "See abcde, 200Ah (Target Index) and 09999.");
    // The display mode is looked up when the tag is resolved, so the same kind of text now gives a
    // decimal number. HEX is set again right after, because the mode belongs to the shell and not
    // to this device.
    ShellServices().SetUPIDDispMode("DEC");
    own.PropList().ReplaceInfoStr("English", "<UPID>04096");
    s.ReplaceMasterUPID();
    ShellServices().SetUPIDDispMode("HEX");
    EXPECT_EQ(own.PropList().GetInfoStr("English"), "4096 (Max Current)");
}

TEST_F(VarEndToEndTest, FirstModuleWithoutVariablesStillLeavesTheLaterSections) {
    // A firmware folder where the first tree has no variables and the second has.
    auto read = [](const std::string& Rel) {
        std::ifstream in(DataPath(Rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::string motion = read("Firmware/VxMotion_Std_V1S2.IN2");
    const std::size_t from = motion.find("  /VariableArray");
    const std::size_t to = motion.find("  /InstanceInfoDict");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos);
    // Cuts everything from the variable array up to the next key, so the first tree stays well
    // formed but has no variables to offer.
    motion.erase(from, to - from);
    std::string intf = read("Firmware/Interface/VxIntf_Std_V1S1.IN2");
    const std::size_t at = intf.find("  /InstanceInfoDict");
    ASSERT_NE(at, std::string::npos);
    // Gives the second tree one section with permission 65 (41h, readable for USER) and a single
    // UInt16 variable. It goes in at the place where the first tree had its own array.
    intf.insert(at, "  /VariableArray [A [R @Directory [A 8400 1 'Interface' 65 0 '' ] ]\n"
                    "    [R @UInt16 [A 8401 8401 2 'Input Word' 65 1 '' 'HEX' '' 0 0 65535 0 ] ] ]\n");
    TTempFolder folder;
    folder.Write("Firmware/VxMotion_Std_V1S2.IN2", motion);
    folder.Write("Firmware/Interface/VxIntf_Std_V1S1.IN2", intf);
    // Must be set before the login, which reads the module descriptions from this folder. The
    // normal folder is set again at the end for the tests that follow.
    SetWorkDir(RealPathToStored(folder.Path().string()) + "\\");
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TVariableService& s = Vars(d);
    ASSERT_EQ(s.DirCount(), 2);
    EXPECT_EQ(s.GetDirItem(1).Caption(), "Interface");
    EXPECT_EQ(s.GetDirItem(1).GetCount(), 1);
    EXPECT_EQ(s.FindVariable("8200"), nullptr);
    SetWorkDir(DataDir());
}

TEST_F(VarEndToEndTest, GlobalReadShowsEveryReadableValue) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TVariableService& s = Vars(d);
    // Drops the login's telegrams, so that the frames counted below come from the global read
    // alone.
    Runner->Transcript().Clear();
    const int before = s.BatchCount();
    s.GlobalReadRequest();
    // Both conditions are needed. The request only queues the batch, so "no update running" is
    // already true before it starts; the raised counter shows that it was sent.
    ASSERT_TRUE(RunUntil([&] { return s.BatchCount() > before && !s.GetUpdateRunning(); }, vo::test::HangLimit));
    EXPECT_EQ(s.BatchCount(), before + 1) << "one batch";

    EXPECT_EQ(s.FindVariable("8209")->GetValueStr(), "1000");
    EXPECT_EQ(s.FindVariable("8210")->GetValueStr(), "1.5");
    EXPECT_EQ(s.FindVariable("8213")->GetValueStr(), "VX41 axis 1");
    EXPECT_EQ(s.FindVariable("8211")->GetValueStr(), "Velocity");
    EXPECT_EQ(s.FindVariable("8212")->GetValueStr(), "Warning");
    EXPECT_EQ(s.FindVariable("8201")->GetValueStr(), "-5");
    EXPECT_EQ(s.FindVariable("8207")->GetValueStr(), "-1");
    EXPECT_EQ(s.FindVariable("8220")->GetValueStr(), "0");
    EXPECT_FALSE(s.FindVariable("8230")->CheckFlag(vfValid)) << "Diagnostics is not readable for USER";

    // Each readable variable once, in section and list order: the motion
    // sections' 16, then the control panel's 85.
    const std::vector<std::string> frames = ValueFrames();
    // Motion gives 14 frames and its speeds 2, so the control panel begins at index 16. The
    // numbers can be read from the frames: "71 20" is 2071h, device UPID 8305 of variable 8205,
    // and the closing 10 of the string read asks for 16 bytes.
    ASSERT_EQ(frames.size(), 16u + 85u);
    EXPECT_EQ(frames.front(), "88 01 08 20");
    EXPECT_EQ(frames[5], "88 01 71 20") << "by device UPID";
    EXPECT_EQ(frames[13], "15 01 15 20 10") << "the string by block on 0x41";
    EXPECT_EQ(frames[15], "88 01 1D 20");
    EXPECT_EQ(frames[16], "88 01 70 17") << "the control panel's first variable";
    EXPECT_EQ(frames.back(), "88 01 8D 1D");
    EXPECT_EQ(CountFrames("88 01 26 20"), 0u);

    // Counters and ramps move on with every read.
    s.GlobalReadRequest();
    ASSERT_TRUE(RunUntil([&] { return s.BatchCount() > before + 1 && !s.GetUpdateRunning(); }, vo::test::HangLimit));
    EXPECT_EQ(s.FindVariable("8204")->GetValueStr(), "1");
    EXPECT_EQ(s.FindVariable("8220")->GetValueStr(), "100");
}

TEST_F(VarEndToEndTest, BooleansTakeTheirBitFromTheAnswer) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TVariableService& s = Vars(d);
    // "Enabled": the drive answers its one data byte.
    TVarItem& enabled = *s.FindVariable("8208");
    // Two bits of the RAM word 0x1234 at address 0100h.
    TDirItem& own = s.GetDirItem(0);
    TVarItem& set = own.CreateVar("", "Set", "Bool16", -1, vstUserDefined);
    set.SetAddress(0x100);
    // 1234h ends in 34h, binary 0011 0100: bit 2 is set and bit 0 is not. Each of the two
    // variables reads the full word with a telegram of its own and keeps it in its cache, and the
    // bit is picked only when the value is shown.
    set.SetBitAddr(2);
    TVarItem& clear = own.CreateVar("", "Clear", "Bool16", -1, vstUserDefined);
    clear.SetAddress(0x100);
    clear.SetBitAddr(0);
    Runner->Transcript().Clear();
    ASSERT_TRUE(Batch(s, [&] {
        for (TVarItem* v : {&enabled, &set, &clear})
            v->RequestRead();
    }));
    // Section by section: the own section comes first.
    EXPECT_EQ(ValueFrames(), (std::vector<std::string>{"30 00 01 00 00 02", "30 00 01 00 00 02", "88 01 10 20"}));
    // Holds a reference, so the checks look at the service's own variables and not at copies of
    // them.
    struct Case {
        TVarItem& v;
        const char* value;
        const char* cache;
    };
    // The drive sends one byte for "Enabled", which is zero-extended to 01 00. The other two keep
    // 34 12, and only the bit number makes one TRUE and the other FALSE.
    for (const Case& c : {Case{enabled, "TRUE", "01 00"}, Case{set, "TRUE", "34 12"}, Case{clear, "FALSE", "34 12"}}) {
        SCOPED_TRACE(c.v.Caption());
        EXPECT_TRUE(c.v.CheckFlag(vfValid));
        EXPECT_EQ(c.v.GetValueStr(), c.value);
        EXPECT_EQ(SimToHex(c.v.GetDataCache()), c.cache);
    }
    EXPECT_EQ(enabled.GetRawDataStr("DEC"), "1");
}

TEST_F(VarEndToEndTest, WrittenAndReadBackInOneBatch) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TVariableService& s = Vars(d);
    TVarItem& target = *s.FindVariable("8202");
    TVarItem& load = *s.FindVariable("8210");
    Runner->Transcript().Clear();
    ASSERT_TRUE(Batch(s, [&] {
        // The text goes into the cache as 4D 00, 77 being 4Dh, and the write telegram takes its
        // data from there. The value therefore has to be set before the batch is sent.
        target.SetValueStr("77");
        target.RequestWrite();
        target.RequestRead();
        load.SetValueStr("2.5");
        load.RequestWrite();
    }));
    EXPECT_TRUE(target.CheckFlag(vfValid));
    EXPECT_EQ(target.GetValueStr(), "77");
    EXPECT_EQ(RamOf(0x200A), "4D 00");
    EXPECT_EQ(RamOf(0x2012), "00 00 C0 3F") << "the drive refuses writes to a read-only UPID";
    // The refused write left the value unknown: it is read again in the next
    // batch, and the failure waits for its writer.
    ASSERT_TRUE(RunUntil([&] { return load.CheckFlag(vfValid); }, vo::test::HangLimit));
    // Back to 1.5, which is 3FC00000h. The last frame in the list below is this second read, so
    // the frames can be compared only after the wait.
    EXPECT_EQ(SimToHex(load.GetDataCache()), "00 00 C0 3F");
    EXPECT_EQ(ValueFrames(), (std::vector<std::string>{"89 01 0A 20 4D 00", "88 01 0A 20", "89 01 12 20 00 00 20 40", "88 01 12 20"}));
    const std::vector<TVariableWriteFailure> failures = s.TakeWriteFailures(&load);
    ASSERT_EQ(failures.size(), 1u);
    // The drive did answer, with a refusal. That is kept apart from a write that got no answer.
    EXPECT_FALSE(failures[0].Unanswered());
    EXPECT_EQ(failures[0].DeviceUPID, 0x2012);
    EXPECT_TRUE(s.TakeWriteFailures(&load).empty()) << "taken once";
    EXPECT_TRUE(s.TakeWriteFailures(&target).empty());
}

TEST_F(VarEndToEndTest, NestedRequestsSendOneBatchOfTheRequestingSections) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TVariableService& s = Vars(d);
    Runner->Transcript().Clear();
    const int before = s.BatchCount();
    int afterInner = -1;
    bool requestBeforeAnswer = false;
    ASSERT_TRUE(Batch(s, [&] {
        s.FindVariable("8200")->RequestRead();
        // The inner pair only raises and lowers the update counter. Its marks join those of the
        // outer request, and the batch leaves when the outermost Execute brings the counter back
        // to 0.
        s.PrepareValueRequest();
        s.FindVariable("8221")->RequestRead();
        s.ExecuteValueRequest();
        afterInner = s.BatchCount();
        // Only sections with a marked variable ask for an update: 8200 lies in section 1 and 8221
        // in section 2, while section 3 stays out of the batch.
        requestBeforeAnswer = s.GetDirItem(1).UpdateRequest() && s.GetDirItem(2).UpdateRequest() &&
            !s.GetDirItem(3).UpdateRequest();
    }));
    EXPECT_EQ(afterInner, before);
    EXPECT_EQ(s.BatchCount(), before + 1);
    EXPECT_TRUE(requestBeforeAnswer);
    EXPECT_FALSE(s.GetDirItem(1).UpdateRequest()) << "cleared by the answer";
    EXPECT_EQ(ValueFrames(), (std::vector<std::string>{"88 01 08 20", "88 01 1D 20"}));
    EXPECT_EQ(s.FindVariable("8221")->GetValueStr(), "500");

    // While the batch is in flight no request opens and no mark is taken.
    s.PrepareValueRequest();
    s.FindVariable("8200")->RequestRead();
    s.ExecuteValueRequest();
    // The two refusals hold only while the batch is on its way, so the test waits for that state
    // first. The wait at the end lets the answer arrive before the fixture is taken down.
    ASSERT_TRUE(RunUntil([&] { return s.GetUpdateRunning(); }, vo::test::HangLimit));
    ExpectError([&] { s.PrepareValueRequest(); }, "TVariableService.BeginUpdate: previous update not completed");
    ExpectError([&] { s.FindVariable("8200")->RequestRead(); }, "internal error");
    ASSERT_TRUE(RunUntil([&] { return !s.GetUpdateRunning(); }, vo::test::HangLimit));
}

TEST_F(VarEndToEndTest, ABatchMadeOfflineGoesOnceTheDriveIsOnline) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TVariableService& s = Vars(d);
    const int before = s.BatchCount();
    Ovra(d).SetDeviceOnline(false);
    Runner->Transcript().Clear();
    s.PrepareValueRequest();
    s.FindVariable("8203")->RequestRead();
    s.ExecuteValueRequest();
    // Gives the batch time to leave wrongly. Nothing may be sent while the device is offline, and
    // the marks must be kept for later.
    Settle(std::chrono::milliseconds(200));
    EXPECT_EQ(s.BatchCount(), before);
    EXPECT_TRUE(ValueFrames().empty());
    // No new request is made: going online is enough to send the waiting batch, with just the one
    // variable marked before.
    Ovra(d).SetDeviceOnline(true);
    ASSERT_TRUE(RunUntil([&] { return s.BatchCount() > before && !s.GetUpdateRunning(); }, vo::test::HangLimit));
    EXPECT_EQ(ValueFrames(), std::vector<std::string>{"88 01 0B 20"});
    EXPECT_EQ(s.FindVariable("8203")->GetValueStr(), "-120");
}

TEST_F(VarEndToEndTest, LookUpsByCaptionDoNotWrap) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TVariableService& s = Vars(d);
    TVarItem* demand = s.FindVariable("8209");
    TVarItem* step = s.FindVariable("8221");
    TVarItem* lag = s.FindVariable("7561"); // in the control panel's section, the last one
    ASSERT_NE(lag, nullptr);
    // A null start means the first variable for Next and the last one for Previous. The search
    // begins beyond the given variable, ignores case and runs on across sections; at the end it
    // returns null.
    EXPECT_EQ(s.FindNextWithCaption(nullptr, "speed"), demand);
    EXPECT_EQ(s.FindNextWithCaption(demand, "SPEED"), step);
    EXPECT_EQ(s.FindNextWithCaption(step, "speed"), lag);
    EXPECT_EQ(s.FindNextWithCaption(lag, "speed"), nullptr);
    EXPECT_EQ(s.FindPreviousWithCaption(nullptr, "speed"), lag);
    EXPECT_EQ(s.FindPreviousWithCaption(lag, "speed"), step);
    EXPECT_EQ(s.FindPreviousWithCaption(step, "speed"), demand);
    EXPECT_EQ(s.FindPreviousWithCaption(demand, "speed"), nullptr);
    // A caption only one variable carries does not find itself again.
    EXPECT_EQ(s.FindNextWithCaption(nullptr, "encoder"), s.FindVariable("8207"));
    EXPECT_EQ(s.FindNextWithCaption(s.FindVariable("8207"), "encoder"), nullptr);
    EXPECT_EQ(s.FindPreviousWithCaption(s.FindVariable("8207"), "encoder"), nullptr);
}

TEST_F(VarEndToEndTest, JobsCreateAndDeleteSections) {
    Attach("vx41.drive");
    TDevice& d = LoggedIn();
    TVariableService& s = Vars(d);
    // Ownership of the job goes to Announce, and the service carries it out later from the message
    // loop. That is why each announcement is followed by a wait for its effect.
    auto announce = [&](int Tag, const char* Info) {
        auto job = std::make_unique<TServiceJob>();
        job->FInfoTag = Tag;
        job->FInfoStr = Info;
        TServiceJob::Announce(std::move(job), s.Provider());
    };
    announce(2, "Mine");
    ASSERT_TRUE(RunUntil([&] { return s.DirExists("Mine"); }, vo::test::HangLimit));
    EXPECT_EQ(s.FindDir("Mine")->Permission(), 3);
    EXPECT_TRUE(s.FindDir("Mine")->UserDefined());
    // Tag 2 creates a section and tag 1 deletes one. Any other tag is only noted in the trace and
    // leaves the sections alone.
    announce(7, "");
    ASSERT_TRUE(RunUntil([&] { return Trace.Contains("undefined job info tag in TVariableService.ProviderExecuteJob"); },
                         vo::test::HangLimit));
    announce(1, "Mine");
    // Marked deleted, then freed by the update pass that follows.
    ASSERT_TRUE(RunUntil([&] { return !s.DirExists("Mine"); }, vo::test::HangLimit));
    EXPECT_EQ(s.DirCount(), 5);
}

TEST_F(VarEndToEndTest, ShutDownDuringABatchWaitsForTheAnswer) {
    SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
    drive.delays[0x15] = 150; // the string's read (and one password read of the login)
    Attach(std::move(drive));
    TDevice& d = LoggedIn();
    TVariableService& s = Vars(d);
    TVarItem& v = *s.FindVariable("8213");
    // Needed for the check below: the login also sends a telegram that begins with 15, and without
    // the clearing readSent would be true before the string was asked for.
    Runner->Transcript().Clear();
    s.PrepareValueRequest();
    v.RequestRead();
    s.ExecuteValueRequest();
    // The stop comes once the string's read reached the drive (its answer
    // takes 150 ms): a request on the wire is waited for, while one still
    // queued when the stop began would never be sent.
    const auto readSent = [&] {
        for (const std::string& f : FramesIn())
            if (f.rfind("15", 0) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(RunUntil([&] { return s.GetUpdateRunning() && readSent(); }, vo::test::HangLimit));
    // The stop has to let the delayed answer in first. Afterwards the variable is valid, no update
    // is running, and the service's node is detached from the tree.
    ASSERT_TRUE(Stop(d));
    EXPECT_EQ(s.ServiceStatus(), dsStopped);
    EXPECT_TRUE(v.CheckFlag(vfValid)) << "the answer was taken before the service stopped";
    EXPECT_FALSE(s.GetUpdateRunning());
    EXPECT_EQ(s.Model().Parent(), nullptr);
}

TEST_F(VarEndToEndTest, ServiceReadsItsSectionOnAn0x31Drive) {
    SimDriveDescription drive = SimLoadDrive(SimDataDir() + "/vx41.drive");
    // The identity is taken out, changed and set again before Attach, because the login reads the
    // protocol version and everything after it follows from that.
    SimIdentity id = drive.drive.Identity();
    id.protocolVersion = 0x31;
    drive.drive.SetIdentity(id);
    // vx41's tree reads the passwords where its own generation keeps them;
    // the older generation keeps them elsewhere, so they are added here.
    drive.drive.SetParameter(0x7044, 16, "", true);
    drive.drive.SetParameter(0x7048, 16, "", true);
    Attach(std::move(drive));
    // SERVICE reads with 45h, which contains the 04h of "Diagnostics", so variable 8230 is part of
    // this global read although USER does not get it.
    TDevice& d = LoggedIn("SERVICE", "service");
    TVariableService& s = Vars(d);
    Runner->Transcript().Clear();
    const int before = s.BatchCount();
    s.GlobalReadRequest();
    ASSERT_TRUE(RunUntil([&] { return s.BatchCount() > before && !s.GetUpdateRunning(); }, vo::test::HangLimit));
    // 15 20 is 2015h, the string variable 8213. The telegram names no length, so the drive decides
    // how much it sends and the variable cuts the answer to its 16 bytes.
    EXPECT_EQ(CountFrames("88 01 15 20"), 1u) << "strings by UPID on 0x3x drives";
    EXPECT_EQ(s.FindVariable("8213")->GetValueStr(), "VX41 axis 1");
    EXPECT_EQ(s.FindVariable("8213")->GetDataCache().size(), 16u) << "64 bytes cut to MaxSize";
    EXPECT_EQ(s.FindVariable("8230")->GetValueStr(), "7") << "SERVICE reads Diagnostics";
    EXPECT_EQ(s.FindVariable("8209")->GetValueStr(), "1000");

    TVarItem& target = *s.FindVariable("8202");
    ASSERT_TRUE(Batch(s, [&] {
        target.SetValueStr("1234");
        target.RequestWrite();
        target.RequestRead();
    }));
    EXPECT_EQ(target.GetValueStr(), "1234");
}

} // namespace
} // namespace vo::test
