// Fuzz target of configuration files (.vkc): the input, read as text
// notation, goes through the import's reading step on an offline device and
// on online devices of three user levels (every question answered Yes or OK,
// a typed password). The step either refuses the file with a message or
// takes items, never worse: an aborted read keeps no item, and every item
// taken has an interface that may import on that device for that user. The
// parameter trees the input names are checked against the sample drive's
// modules: compatible trees are source trees, in their order.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "devices/ConfXfer.h"
#include "devices/DevMan.h"
#include "kernel/ExeCtrl.h"
#include "kernel/MxTLib20.h"
#include "kernel/UserPrompt.h"
#include "platform/Exception.h"
#include "platform/MainLoop.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace vo;

// Answers at once, so no input waits for a user: a request that offers Yes gets mrYes, any other
// gets mrOk, even one whose buttons include no OK.
class TYesPrompt : public TUserPrompt {
public:
    TModalResult Prompt(const TPromptRequest& R) override { return R.Buttons.Contains(TMsgDlgBtn::mbYes) ? mrYes : mrOk; }
};

// Has one type, named like its caption, and no data of its own; what varies between instances is
// the import permission and the lowest user level, the two values CheckRead compares against.
class TQuietInterface : public TDataInterface {
public:
    TQuietInterface(MyAnsiString AType, TDataInterfacePermission Import, int32_t MinUser) : Type(std::move(AType)) {
        // Reads the member, because AType has already been moved from.
        SetCaption(Type);
        SetImportPermission(Import);
        SetMinUserPermissionImport(MinUser);
    }
    int GetTypeCount() override { return 1; }
    MyAnsiString GetTypeName(int) override { return Type; }
    int GetDataCount() override { return 0; }
    void Execute(TExecuteControl& C) override { C.SetStatus(0); }
    void GetDataInfo(int, TDataItem&) override {}
    MyAnsiString Type;
};

// The device is only pointed at and comes from the world's Manager; the transfer is owned here.
struct TTarget {
    TDevice* Device;
    std::unique_ptr<TConfigTransfer> Transfer;
};

struct TWorld {
    // Must stay ahead of Manager, whose initialiser takes the dictionary out of it: members are
    // built in the order they are declared.
    TRef<TSLObject> Profiles = fuzz::ReadText("[D /Profiles [D /Fuzz [D /Services [A ] ] ] ]", false);
    TDeviceManager Manager{dynamic_cast<TSLDictionary*>(Profiles.Get())};
    TQuietInterface Parameters{"Parameters", ipOnline | ipOffline, 1};
    TQuietInterface Variables{"Variables", ipOnline | ipOffline, 1};
    // The one interface without ipOffline, so an item of this type taken by the offline target
    // fails the check.
    TQuietInterface Oscilloscope{"Oscilloscope", ipOnline, 1};
    // Level 7 matters online only; offline CheckRead looks at the permission bit and not at the
    // user level.
    TQuietInterface Curves{"Curves", ipOnline | ipOffline, 7};
    // Declared last and so destroyed first, while the devices and interfaces given to the
    // transfers still exist.
    std::vector<TTarget> Targets;

    TWorld() {
        const struct {
            const char* User;
            TDeviceType Type;
        } kinds[] = {{"USER", dtOffline}, {"GUEST", dtOnline}, {"USER", dtOnline}, {"SERVICE", dtOnline}};
        int n = 0;
        for (const auto& k : kinds) {
            TDevice& d = Manager.CreateDevice("D" + std::to_string(++n), "Fuzz");
            d.SetStrVar("UserName", k.User);
            d.SetDeviceType(k.Type);
            auto t = std::make_unique<TConfigTransfer>(d);
            for (TDataInterface* i : {static_cast<TDataInterface*>(&Parameters), static_cast<TDataInterface*>(&Variables),
                                      static_cast<TDataInterface*>(&Oscilloscope), static_cast<TDataInterface*>(&Curves)})
                t->RegisterDataInterface(*i);
            Targets.push_back({&d, std::move(t)});
        }
    }
};

// Null and values that are not strings give an empty text, since the cast then yields null.
MyAnsiString TextOf(TSLObject* O) {
    auto* s = dynamic_cast<TSLString*>(O);
    return s ? MyAnsiString(s->GetStringValue()) : MyAnsiString();
}

// Every "TreeName" text anywhere below the value (depth limited).
void CollectTrees(TSLObject* O, std::vector<MyAnsiString>& Out, int Depth) {
    // The input may refer back to its own composites, so the limit is what ends the recursion on a
    // cycle. The top value has depth 0, so depths 0 to 8 are searched and deeper names are not
    // collected.
    if (!O || Depth > 8)
        return;
    if (auto* d = dynamic_cast<TSLDictionary*>(O)) {
        for (int i = 0; i < d->GetCount(); ++i) {
            if (d->GetNameAtIndex(i) == "TreeName") {
                const MyAnsiString t = TextOf(d->GetObjAtIndex(i));
                // Drops empty names and, through TextOf, values of TreeName that are not strings.
                if (!t.empty())
                    Out.push_back(t);
            }
            CollectTrees(d->GetObjAtIndex(i), Out, Depth + 1);
        }
    } else if (auto* a = dynamic_cast<TSLArray*>(O)) {
        for (int i = 0; i < a->GetCount(); ++i)
            CollectTrees(a->GetObjAtIndex(i), Out, Depth + 1);
    }
}

void CheckTrees(TSLObject* Value, const std::string& Text) {
    std::vector<MyAnsiString> sources;
    CollectTrees(Value, sources, 0);
    const std::vector<MyAnsiString> modules = {"VxMotion_Std_V1S2", "VxIntf_Std_V1S1", "VxOS_Std_V1S0"};
    // Both permissions are tried on the same sources, and the rules below must hold for each.
    for (int permission : {3, 15}) {
        const TConfigTreeCheck r = CheckConfigTrees(sources, modules, permission);
        size_t at = 0;
        // Compatible must be a subsequence of the sources. The position only moves forward: for
        // sources A, B, A the result A, A passes (positions 0 and 2), while B, A, A runs off the
        // end and fails.
        for (const MyAnsiString& c : r.Compatible) {
            while (at < sources.size() && sources[at] != c)
                ++at;
            if (at == sources.size())
                fuzz::Fail("a compatible tree that is no source tree (or out of order)", c + "\n" + Text);
            // Uses up the matched source, so a name listed once among the sources cannot account
            // for two compatible entries.
            ++at;
        }
        if (r.Compatible.empty() && r.Newer)
            fuzz::Fail("newer without a compatible tree", Text);
    }
}

// The transfer lives on from input to input, so each call has to leave it without items of this
// File.
void CheckRead(TTarget& T, TSLDictionary* File, const std::string& Text) {
    TConfigTransfer& t = *T.Transfer;
    t.ReadConfiguration(File);
    if (t.ImportAborted() && !t.DataItems().empty())
        fuzz::Fail("an aborted read keeps items", Text);
    const bool online = T.Device->DeviceType() == dtOnline;
    const int32_t permission = T.Device->GetUserPermission();
    for (const auto& item : t.DataItems()) {
        TDataInterface* i = t.GetInterfaceForType(item->GetTypeName());
        // Fail does not return, so the interface can be used without a further test below.
        if (!i)
            fuzz::Fail("an item without interface taken", item->GetTypeName() + "\n" + Text);
        // Online both conditions count: a Curves item has the ipOnline bit, yet a user of
        // permission 3 may not take it, as 3 < 7.
        if (online && (!(i->ImportPermission() & ipOnline) || permission < i->MinUserPermissionImport()))
            fuzz::Fail("an item the online user may not import taken", item->GetTypeName() + "\n" + Text);
        if (!online && !(i->ImportPermission() & ipOffline))
            fuzz::Fail("an online-only item taken offline", item->GetTypeName() + "\n" + Text);
    }
    // Releases the items (and what they share with the input).
    t.ReadConfiguration(nullptr);
}

} // namespace

// The statics are set up on the first input and reused, so the devices and transfers are built
// once.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static TYesPrompt prompt;
    // The static initialiser makes the call run once; the returned value itself is not used.
    static TUserPrompt* previous = SetUserPrompt(&prompt);
    (void)previous;
    static TConfigPasswordPrompt previousPassword = SetConfigPasswordPrompt([](const TConfigPasswordQuestion&, MyAnsiString& P) {
        P = "pw";
        return true;
    });
    static THeadlessPump pump;
    static TMxScheduler& scheduler = MxCreateMainScheduler(pump);
    (void)scheduler;
    static TWorld world;
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    {
        // Declared before value, so its destructor counts after value has let go of its object, on
        // the early return too. The world is built earlier and belongs to the starting count.
        fuzz::TObjectCountCheck counts;
        TRef<TSLObject> value;
        // Covers the reading alone: an exception out of the checks further down is not caught and
        // ends the run.
        try {
            value = fuzz::ReadText(text, false);
        } catch (const std::exception&) {
            return 0;
        }
        // Runs for whatever was read, whereas the transfers get only a dictionary.
        CheckTrees(value.Get(), text);
        if (auto* file = dynamic_cast<TSLDictionary*>(value.Get()))
            for (TTarget& t : world.Targets)
                CheckRead(t, file, text);
        // Objects that refer to each other in a ring would never reach a count of zero and would
        // be reported as leaked. It comes after the last target, as all of them read the same file
        // object.
        SLBreakReferenceCycles(value.Get());
    }
    return 0;
}
