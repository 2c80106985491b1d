/*
 * Turns a block of firmware information and the user's choice of controller, interface and
 * application into a list of ini file names with their version numbers. Initialize must come
 * first: it keeps the block and collects the controllers on offer, then selects the first, which
 * in turn fills the interface and application lists. BuildNames reads the current selection and
 * adds names in the order operating system, motion control, interface, application. A required
 * entry that is missing or of the wrong kind raises "Wrong file type!" at the point where it is
 * read.
 */
#include "devices/ConfWiz.h"

#include "kernel/AnsiText.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

namespace {

[[noreturn]] void WrongFileType() {
    throw Exception("Wrong file type!");
}

// Typed entries of a dictionary; a missing entry or one of another kind is a
// wrong file.
TSLObject* Entry(TSLDictionary* Dict, std::string_view Name) {
    // A null dictionary is treated like a missing entry, so callers can pass on a failed lookup
    // unchecked.
    TSLObject* o = Dict ? Dict->FindObjWithName(Name) : nullptr;
    if (!o)
        WrongFileType();
    return o;
}

MyAnsiString Str(TSLDictionary* Dict, std::string_view Name) {
    auto* s = dynamic_cast<TSLString*>(Entry(Dict, Name));
    if (!s)
        WrongFileType();
    return MyAnsiString(s->GetStringValue());
}

int64_t Int(TSLObject* O) {
    // The cast of a null pointer gives null, so a missing object ends as a wrong file too.
    auto* n = dynamic_cast<TSLNumber*>(O);
    if (!n)
        WrongFileType();
    return n->GetLongintValue();
}

int64_t Int(TSLDictionary* Dict, std::string_view Name) {
    return Int(Entry(Dict, Name));
}

// An optional number (Default when absent).
int64_t IntOr(TSLDictionary* Dict, std::string_view Name, int64_t Default) {
    // Only absence gives the default; an entry that is present but no number still raises.
    TSLObject* o = Dict ? Dict->FindObjWithName(Name) : nullptr;
    return o ? Int(o) : Default;
}

TSLDictionary* Dict(TSLObject* O) {
    auto* d = dynamic_cast<TSLDictionary*>(O);
    if (!d)
        WrongFileType();
    return d;
}

MyAnsiString Dec(int64_t V) {
    return ansi::Fmt("%lld", static_cast<long long>(V));
}

// "_V<main>S<sub>"
MyAnsiString VersionPart(int64_t Main, int64_t Sub) {
    return "_V" + Dec(Main) + "S" + Dec(Sub);
}

} // namespace

TConfWizard::TConfWizard() = default;
TConfWizard::~TConfWizard() = default;

// The block is a flat sequence in which a value follows its identifier. The scan moves one element
// at a time, so it needs no strict pairing, and the first match wins. The loop stops one short of
// the end because an identifier in last place has no value after it.
TSLObject* TConfWizard::GetObjectFromBlock(const MyAnsiString& Name) const {
    if (!FInfoBlock)
        return nullptr;
    const int n = FInfoBlock->GetCount();
    for (int i = 0; i + 1 < n; ++i) {
        auto* id = dynamic_cast<TSLIdent*>(FInfoBlock->GetObjAtIndex(i));
        if (id && id->GetIdentValue() == Name)
            return FInfoBlock->GetObjAtIndex(i + 1);
    }
    return nullptr;
}

void TConfWizard::Initialize(TSLBlock* InfoBlock, int32_t FirmwareScriptVersion) {
    FFirmwareScriptVersion = FirmwareScriptVersion;
    // The block is held for as long as the wizard uses it, since the interface and application
    // lists keep plain pointers to dictionaries found in it.
    FInfoBlock = TRef<TSLBlock>(InfoBlock);
    FControllers.Reset();
    FOffered.clear();
    FControllerNames.clear();
    FIniFileList.clear();
    auto* controllers = dynamic_cast<TSLArray*>(GetObjectFromBlock("Controllers"));
    if (!controllers)
        WrongFileType();
    FControllers = TRef<TSLArray>(controllers);
    for (int i = 0; i < controllers->GetCount(); ++i) {
        auto* c = dynamic_cast<TSLDictionary*>(controllers->GetObjAtIndex(i));
        if (!c)
            continue;
        // The defaults decide for missing entries: without TypeSupported a controller is left out,
        // without HideOffline it is shown.
        if (IntOr(c, "TypeSupported", 0) != 1 || IntOr(c, "HideOffline", 0) != 0)
            continue;
        // Both lists grow together, so an index into the names also finds the controller; skipped
        // array elements don't count.
        FOffered.push_back(c);
        FControllerNames.push_back(Str(c, "Name"));
    }
    // With no controller on offer the index stays -1, and SelectedController then raises.
    FControllerIndex = -1;
    FInterfaceEntries.clear();
    FApplicationEntries.clear();
    FInterfaceCaptions.clear();
    FApplicationCaptions.clear();
    FInterfaceIndex = FApplicationIndex = -1;
    FInterfacesEnabled = FApplicationsEnabled = false;
    if (!FOffered.empty())
        SelectController(0);
}

// An index out of range keeps the present selection. A valid one rebuilds both lists and puts
// their selections back to the first entry, so interface and application must be chosen after the
// controller.
void TConfWizard::SelectController(int Index) {
    if (Index < 0 || Index >= static_cast<int>(FOffered.size()))
        return;
    FControllerIndex = Index;
    TSLDictionary* c = FOffered[static_cast<size_t>(Index)];
    auto fill = [&](const char* Key, std::vector<TSLDictionary*>& Entries, std::vector<MyAnsiString>& Captions,
                    bool& Enabled, int& Selected) {
        Entries.clear();
        Captions.clear();
        Enabled = true;
        Selected = -1;
        auto* names = dynamic_cast<TSLArray*>(c->FindObjWithName(Key));
        // Without an array under this key the list is disabled and nothing is selected. An empty
        // array also selects nothing but leaves the list enabled.
        if (!names) {
            Enabled = false;
            return;
        }
        for (int i = 0; i < names->GetCount(); ++i) {
            auto* name = dynamic_cast<TSLString*>(names->GetObjAtIndex(i));
            // The controller lists only names; the entries themselves stand in the block. An
            // element that is no string, or a name the block lacks, raises through Dict.
            TSLDictionary* entry = name ? Dict(GetObjectFromBlock(MyAnsiString(name->GetStringValue()))) : Dict(nullptr);
            Entries.push_back(entry);
            Captions.push_back(Str(entry, "Caption"));
        }
        if (!Entries.empty())
            Selected = 0;
    };
    fill("Interfaces", FInterfaceEntries, FInterfaceCaptions, FInterfacesEnabled, FInterfaceIndex);
    fill("Applications", FApplicationEntries, FApplicationCaptions, FApplicationsEnabled, FApplicationIndex);
}

// Accepts -1 as no choice, for which BuildNames adds no interface name; other values outside the
// list are ignored.
void TConfWizard::SelectInterface(int Index) {
    if (Index >= -1 && Index < static_cast<int>(FInterfaceEntries.size()))
        FInterfaceIndex = Index;
}

void TConfWizard::SelectApplication(int Index) {
    if (Index >= -1 && Index < static_cast<int>(FApplicationEntries.size()))
        FApplicationIndex = Index;
}

TSLDictionary* TConfWizard::SelectedController() const {
    if (FControllerIndex < 0 || FControllerIndex >= static_cast<int>(FOffered.size()))
        WrongFileType();
    return FOffered[static_cast<size_t>(FControllerIndex)];
}

const MyAnsiString& TConfWizard::GetNameAtIndex(int Index) const {
    if (Index < 0 || Index >= GetNumberOfIniFile())
        throw Exception("TConfWizard.GetNameAtIndex: index out of bounds");
    return FIniFileList[static_cast<size_t>(Index)];
}

// Kind is the prefix of the keys, so "Intf" reads IntfTreeVersion, IntfTreeFileName and so on.
// With file name "X", extension "A", versions 3 and 1 and beta text "b" the result is "XA_V3S1_b";
// an empty beta text drops the last part.
void TConfWizard::AddModuleTree(const char* Kind, TSLDictionary* Controller, const MyAnsiString& E,
                                TSLDictionary* Item, int32_t& Main, int32_t& Sub) {
    const MyAnsiString k(Kind);
    // Version 2 uses the controller's general extension for modules as well; later versions need a
    // separate one for each kind.
    const MyAnsiString x = FFirmwareScriptVersion == 2 ? E : Str(Controller, k + "TypeExt");
    const int64_t main = Int(Item, k + "TreeVersion");
    const int64_t sub = Int(Item, k + "TreeSubVersion");
    MyAnsiString name = Str(Item, k + "TreeFileName") + x + VersionPart(main, sub);
    const MyAnsiString beta = Str(Item, k + "TreeBetaInfo");
    if (!beta.empty())
        name += "_" + beta;
    FIniFileList.push_back(name);
    Main = static_cast<int32_t>(main);
    Sub = static_cast<int32_t>(sub);
}

// Clears the earlier results first, so it can be called again after a change of selection. For a
// script version outside 2 to 4 it returns with an empty list and raises nothing.
void TConfWizard::BuildNames() {
    FOSMainVersion = FOSSubVersion = FMCMainVersion = FMCSubVersion = 0;
    FIntfMainVersion = FIntfSubVersion = FApplMainVersion = FApplSubVersion = 0;
    FReleaseVersion = FReleaseSubVersion = 0;
    FReleaseBuildInfo.clear();
    FDeviceType.clear();
    FIniFileList.clear();
    const int32_t v = FFirmwareScriptVersion;
    if (v < 2 || v > 4)
        return;
    TSLDictionary* c = SelectedController();
    const MyAnsiString e = Str(c, "ZezTypeExt");
    auto blockStr = [&](const char* Name) {
        auto* s = dynamic_cast<TSLString*>(GetObjectFromBlock(Name));
        if (!s)
            WrongFileType();
        return MyAnsiString(s->GetStringValue());
    };
    auto blockInt = [&](const char* Name) { return Int(GetObjectFromBlock(Name)); };
    // "S" + the last supported QTR version in hexadecimal + the power extension.
    auto power = [&]() {
        // The array's last element is taken, whatever its value, so the order in the file matters.
        // A last element of 26 gives "S1A", followed by the controller's PowerExtension.
        auto* versions = dynamic_cast<TSLArray*>(Entry(c, "SupportedQTRVersions"));
        if (!versions || versions->GetCount() == 0)
            WrongFileType();
        return ansi::Fmt("S%llX", static_cast<unsigned long long>(Int(versions->GetObjAtIndex(versions->GetCount() - 1)))) +
            Str(c, "PowerExtension");
    };

    // Operating system.
    if (v == 2) {
        // In version 2 these values stand directly in the block and serve all controllers. File
        // name "Os", extension "A", versions 4 and 2 and no beta text give "OsA_V4S2".
        const int64_t main = blockInt("OSTreeVersion"), sub = blockInt("OSTreeSubVersion");
        MyAnsiString name = blockStr("OSTreeFileName") + e + VersionPart(main, sub);
        const MyAnsiString beta = blockStr("OSTreeBetaInfo");
        if (!beta.empty())
            name += "_" + beta;
        FIniFileList.push_back(name);
        FOSMainVersion = static_cast<int32_t>(main);
        FOSSubVersion = static_cast<int32_t>(sub);
    } else {
        // From version 3 on, a dictionary holds one entry for each controller extension, and the
        // selected controller must have one.
        TSLDictionary* d = Dict(Entry(Dict(GetObjectFromBlock("OSInfoDict")), e));
        const int64_t main = Int(d, "TreeVersion"), sub = Int(d, "TreeSubVersion");
        // The beta text is joined without a test here, so an empty one leaves an underscore at the
        // end, unlike in version 2.
        FIniFileList.push_back(Str(d, "TreeFileName") + e + VersionPart(main, sub) + "_" + Str(d, "TreeBetaInfo"));
        FOSMainVersion = static_cast<int32_t>(main);
        FOSSubVersion = static_cast<int32_t>(sub);
    }

    // Motion control.
    if (v == 2) {
        const int64_t main = blockInt("MCTreeVersion"), sub = blockInt("MCTreeSubVersion");
        MyAnsiString name = blockStr("MCTreeFileName") + power() + VersionPart(main, sub);
        const MyAnsiString beta = blockStr("MCTreeBetaInfo");
        if (!beta.empty())
            name += "_" + beta;
        FIniFileList.push_back(name);
        FMCMainVersion = static_cast<int32_t>(main);
        FMCSubVersion = static_cast<int32_t>(sub);
    } else if (TSLObject* entry = Dict(GetObjectFromBlock("MCInfoDict"))->FindObjWithName(e)) {
        // Motion control is optional from version 3 on: a controller without an entry gets no
        // name, and both version numbers stay 0. The dictionary MCInfoDict itself must exist.
        TSLDictionary* d = Dict(entry);
        const int64_t main = Int(d, "TreeVersion"), sub = Int(d, "TreeSubVersion");
        FIniFileList.push_back(Str(d, "TreeFileName") + power() + VersionPart(main, sub) + "_" + Str(d, "TreeBetaInfo"));
        FMCMainVersion = static_cast<int32_t>(main);
        FMCSubVersion = static_cast<int32_t>(sub);
    }

    // Interface and application.
    if (FInterfaceIndex >= 0 && FInterfaceCaptions[static_cast<size_t>(FInterfaceIndex)] != "None")
        AddModuleTree("Intf", c, e, FInterfaceEntries[static_cast<size_t>(FInterfaceIndex)], FIntfMainVersion,
                      FIntfSubVersion);
    // "None" is an entry the user can select that stands for no module; as with the interface, it
    // adds no name and leaves the versions at 0.
    if (FApplicationIndex >= 0 && FApplicationCaptions[static_cast<size_t>(FApplicationIndex)] != "None")
        AddModuleTree("Appl", c, e, FApplicationEntries[static_cast<size_t>(FApplicationIndex)], FApplMainVersion,
                      FApplSubVersion);

    if (auto* name = dynamic_cast<TSLString*>(c->FindObjWithName("Name")))
        FDeviceType = name->GetStringValue();

    // Release.
    if (v == 2) {
        // In version 2 the release entries may be missing and then keep the cleared values, 0 or
        // empty; a version entry that is no number still raises.
        if (TSLObject* o = GetObjectFromBlock("ReleaseVersion"))
            FReleaseVersion = static_cast<int32_t>(Int(o));
        if (TSLObject* o = GetObjectFromBlock("ReleaseSubVersion"))
            FReleaseSubVersion = static_cast<int32_t>(Int(o));
        if (auto* s = dynamic_cast<TSLString*>(GetObjectFromBlock("ReleaseBuildInfo")))
            FReleaseBuildInfo = s->GetStringValue();
    } else {
        // Later versions require the release entry of the controller with all four values.
        TSLDictionary* d = Dict(Entry(Dict(GetObjectFromBlock("RelInfoDict")), e));
        FReleaseVersion = static_cast<int32_t>(Int(d, "RelVersion"));
        FReleaseSubVersion = static_cast<int32_t>(Int(d, "RelSubVersion"));
        FReleaseBuildInfo = Str(d, "RelBuildInfo");
        FFirmwareRelease = Str(d, "RelString");
    }
}

// Created on the first call and shared by all callers, so a new Initialize replaces the state for
// everyone.
TConfWizard& ConfWizard() {
    static TConfWizard wizard;
    return wizard;
}

} // namespace vo
