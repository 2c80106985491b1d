/*
 * Runs a motor wizard from an actuator definition file. Init binds a parameter tree, finds and
 * checks the file, loads its values, parameters and pages, and reads the start values;
 * ParameterChange then applies the file's rules. BuildChangesList compares recommendations with
 * drive values, and Finish starts a writing pass that the tree drives through callbacks: stop the
 * firmware if it runs, wait for it, write, report. Through all this FRuleValue is the
 * recommendation and FTreeValue is the drive's value and, in the end, the one written.
 */
#include "motorwizard/MotWizMan.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <iterator>

#include "devices/ConfXfer.h"
#include "kernel/AnsiText.h"
#include "kernel/Debug.h"
#include "kernel/LanguageMan.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "motorwizard/WizSrvTree.h"
#include "motorwizard/WizTree.h"
#include "parameters/PtStr.h"
#include "parameters/UniSrv.h"
#include "platform/Cp1252.h"
#include "devices/ParInfo.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Sto.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SLOneRoot.h"
#include "storagelib/SL20Str.h"

namespace vo {

// Milliseconds StatusServiceUpdate waits for the firmware to stop before it gives up with nothing
// written; 10000 is ten seconds.
TTimeConstant MotWizStopTimeout{"MotorWizard.StopTimeout", 10000};

namespace {

// A file as the user knows it in messages: its real path.
MyAnsiString ShownPath(const std::filesystem::path& Path) { return Utf8ToCp1252Kept(Path.string()); }


// Not an owner: InitMotWizardManager keeps its manager in a static of its own, and
// SetMotWizardManager just exchanges this pointer.
TMotWizManager* GManager = nullptr;

// The row's position in PageTable is the page number, the same number a definition file gives as
// PageID, so rows cannot be reordered. Update and Finish decide in SetDialog whether the dialog's
// handler of that kind is taken for the page.
struct TPageRow {
    const char* Caption;
    bool Update;
    bool Finish;
};

// Caption keyword per page number; whether the dialog has a visibility
// update and a finish check for it.
constexpr TPageRow PageTable[WizardPageCount] = {
    {"Actuator_Selection", true, true},
    {"Motor_Cooling", true, false},
    {"Extension_Cables", true, false},
    {"External_Position_Sensor_System", true, false},
    {"Load_Feed_Forward", true, false},
    {"Position_Controller", true, false},
    {"Homing_Settings1", true, false},
    {"Homing_Settings2", true, false},
    {"Homing_Settings3", true, false},
    {"Actuator_Selection", false, false},
    {"Extension_Cables", false, false},
    {"Position_Feedback", true, false},
    {"Position_Feedback", true, false},
    {"Homing_Settings2", false, false},
    {"Actuator_Selection", true, true},
    {"Load_Feed_Forward", true, false},
    {"Homing_Settings", true, true},
    {"Actuator_Selection", true, true},
    {"Actuator_Selection", true, true},
    {"Controller_Settings", true, true},
    {"DC_Motor_Settings", true, true},
};

// Procedure name -> the method it runs; "" runs nothing.
constexpr std::pair<const char*, const char*> ProcedureTable[] = {
    {"CalculateMotorProperty", "CalculateMotorProperty"},
    {"CalculateMotorPropertyK52", "CalculateMotorPropertyK52"},
    {"CalculateMotorPropertyTolvar", "CalculateMotorPropertyTolvar"},
    {"CalculateMotorPropertyLinRot", "CalculateMotorPropertyLinRot"},
    {"CalculateMotorPropertyLinRotG2", "CalculateMotorPropertyLinRotG2"},
    {"CalculateStrokeRangeLinRotG2", "CalculateStrokeRangeLinRotG2"},
    {"CalculateMotorProperty_Brenno", "CalculateMotorProperty_Brenno"},
    {"BuildModuleActuatorName", "BuildModuleActuatorName"},
    {"CalculateCableResistance", "CalculateCableResistance"},
    {"CalculateCableResistance_Brenno", "CalculateCableResistance_Brenno"},
    {"CalculateFFValues", "CalculateFFValues"},
    {"CalculateFFValues_Brenno", "CalculateFFValues"},
    {"CalculateControlParameters", "CalculateControlParameters"},
    {"CalculateControlParameters_Brenno", "CalculateControlParameters"},
    {"ChangeExtSensorType", "ChangeExtSensorType"},
    {"SetDistanceA", "SetDistanceA"},
    {"SetDistanceB", "SetDistanceB"},
    {"SetDistanceAK52", "SetDistanceAK52"},
    {"SetDistanceBK52", "SetDistanceBK52"},
    {"SetDistanceALinRotG2", "SetDistanceALinRotG2"},
    {"SetDistanceBLinRotG2", "SetDistanceBLinRotG2"},
    {"SetDistanceA_Brenno", "SetDistanceA"},
    {"SetDistanceB_Brenno", "SetDistanceB"},
    {"CalculateStrokeRange", "CalculateStrokeRange"},
    {"CalculateStrokeRangeK52", "CalculateStrokeRangeK52"},
    {"CalculateModuleStrokeRange", "CalculateModuleStrokeRange"},
    {"CalculateStrokeRange_Brenno", "CalculateStrokeRange_Brenno"},
    {"CalculateECMotorTypeAProperty", "CalculateECMotorTypeAProperty"},
    {"CalculateECMotorTypeBProperty", "CalculateECMotorTypeBProperty"},
    {"Calculate3PhCableResistance", "Calculate3PhCableResistance"},
    {"ChangeECMotorCountDirection", "ChangeECMotorCountDirection"},
    {"SetExtSensor_Resolution2", "SetExtSensor_Resolution2"},
    {"SetFBOnX3PeriodLength", "SetFBOnX3PeriodLength"},
    {"LinRotUpdatePageVisibility", "LinRotUpdatePageVisibility"},
    {"CalculateDCMotorProperty", "CalculateDCMotorProperty"},
    {"Calculate1PhCableResistance", "Calculate1PhCableResistance"},
    {"CalculateDCMotForceConstant", ""},
    {"CalculateDCMotTempModelPar", ""},
};

// Changes the letters a to z alone; other characters stay as they are. ParameterChange uses the
// result as its key, so spellings that differ in case count as one parameter.
MyAnsiString Upper(const MyAnsiString& S) {
    MyAnsiString u = S;
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// Linear search that ignores case; the first match wins. The result points into the list itself,
// so it must not be kept across an addition to the list. Null when the name is missing.
template <class List>
auto FindNamed(const List& L, const MyAnsiString& Name) -> decltype(&*L.begin()) {
    for (const auto& e : L)
        if (ansi::SameText(e.first, Name))
            return &e;
    return nullptr;
}

// The nearest integer, a half to the even neighbour.
std::int64_t RoundEven(double V) {
    // nearbyint follows the current rounding mode, which by default takes halves to the even side:
    // 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(V);
    return static_cast<std::int64_t>(r);
}

// Brings an enum value to the width of the drive's parameter. For a 16-bit radio value -1 becomes
// 65535; for a 32-bit one 4294967295 becomes -1. Other kinds pass unchanged.
std::int64_t RadioWrite(TWizTreeKind Kind, std::int64_t V) {
    switch (Kind) {
    case TWizTreeKind::tkRadio16:
        return V & 0xFFFF;
    case TWizTreeKind::tkRadio32:
        return static_cast<std::int32_t>(V);
    default:
        return V;
    }
}

} // namespace

// Parses the text through a lookahead stream into one root object, which must be a dictionary. The
// decoder is created on the first call and reused by later ones. FileName serves error messages:
// just its name part is handed to the reader.
TRef<TSLDictionary> ReadADFText(const std::string& Text, const MyAnsiString& FileName) {
    static TRef<TSLStreamDecoder> decoder = TSLStreamDecoder::CreateStandard();
    TRef<TSLStringStream> s = MakeRef<TSLStringStream>();
    s->SetBuffer(Text);
    TRef<TSLLookaheadStream> look = MakeRef<TSLLookaheadStream>(s.Get());
    const MyAnsiString name = NamePart(FileName);
    TRef<TSLObject> o;
    try {
        o = SLReadRootObject(*decoder, *look, name, false);
    } catch (const ESLSyntaxError& e) {
        // A text read from memory has no storage name: the reader's place
        // "[, 30]" gets the file's name.
        const std::string text = e.what();
        // For the file "M1.adf" a message starting "[, 30]" becomes "[M1.adf, 30]": the opening
        // bracket is dropped from the old text and put back in front of the name. Messages with
        // another beginning pass on unchanged.
        if (text.compare(0, 3, "[, ") == 0)
            throw ESLSyntaxError("[" + name + text.substr(1));
        throw;
    }
    auto* d = dynamic_cast<TSLDictionary*>(o.Get());
    if (!d) {
        SLBreakReferenceCycles(o.Get()); // what was read may refer back to itself
        throw Exception("an actuator definition file holds one dictionary");
    }
    return TRef<TSLDictionary>(d);
}

// The keyword is looked up at each call instead of being stored as finished text. The keyword
// comes from PageTable, through InitPages.
MyAnsiString TWizardPage::GetPageCaption() const {
    return LanguageDependentCaption ? LangText(FPageCaptionKeyWord) : FPageCaption;
}

// ProcedureTable supplies just the link from a procedure name to a method name. What a method does
// is entered separately with SetProcedureMethod, so a listed procedure may have no body.
TMotWizManager::TMotWizManager() {
    for (const auto& [name, method] : ProcedureTable) ProcedureList.push_back({name, TWizProcedure{method}});
    RegisterProcedures();
    InitPages();
}

TMotWizManager::~TMotWizManager() { ReleaseTree(); }

// Unbinds first, because the tree's callbacks capture this manager, and only then destroys a tree
// the manager owns. The work state returns to ready, so no stop request stays pending for the next
// tree. The loaded lists are not touched.
void TMotWizManager::ReleaseTree() {
    if (FTree)
        FTree->Bind({});
    FTree = nullptr;
    FOwnTree.reset();
    FWorkState = TWizWorkState::wsReady;
}

// Adds without looking for an entry of the same name. Since GetWizParClass takes the first match,
// a second registration under a name has no effect.
void TMotWizManager::RegisterWizParClass(const MyAnsiString& AName, TWizParClass AClass) {
    WizParClassList.push_back({AName, AClass});
}

void TMotWizManager::RegisterWizValClass(const MyAnsiString& AName, TWizValClass AClass) {
    WizValClassList.push_back({AName, AClass});
}

// Null for an unregistered type; LoadDefinition then leaves the file's entry out.
TWizParClass TMotWizManager::GetWizParClass(const MyAnsiString& AName) const {
    const auto* e = FindNamed(WizParClassList, AName);
    return e ? e->second : nullptr;
}

TWizValClass TMotWizManager::GetWizValClass(const MyAnsiString& AName) const {
    const auto* e = FindNamed(WizValClassList, AName);
    return e ? e->second : nullptr;
}

// Gives the handlers to the complete set of pages, shown or not, so the dialog may be set before
// or after a definition is loaded. A null Dialog empties them. An absent FinishCheck counts as
// passed in GetNextEnable and GetFinishEnable.
void TMotWizManager::SetDialog(TMotWizDialog* Dialog) {
    FDialog = Dialog;
    for (int i = 0; i < WizardPageCount; ++i) {
        TWizardPage& p = *CompleteWizardPageList[static_cast<std::size_t>(i)];
        const TWizardPageHandlers h = FDialog ? FDialog->PageHandlers(i) : TWizardPageHandlers{};
        p.InitPage = h.InitPage;
        p.UpdateVisibility = PageTable[i].Update ? h.UpdateVisibility : TPageHandler{};
        p.FinishCheck = PageTable[i].Finish ? h.FinishCheck : TPageCheck{};
    }
}

// A folder set explicitly wins. Otherwise "Motors" is appended to the program directory without a
// separator, so that directory's text must already end with one.
std::filesystem::path TMotWizManager::MotorsFolder() const {
    if (!FMotorsFolder.empty())
        return FMotorsFolder;
    MyAnsiString dir;
    if (TStorageManager* s = StorageManager())
        dir = s->GetProgramDir();
    return StoredPathToRealPath(dir + "Motors");
}

// ActualWizardPageList points into CompleteWizardPageList, so both are emptied together before the
// pages are made anew. Each page's FPage equals its index in the complete list, which
// LoadDefinition relies on when it looks up a PageID.
void TMotWizManager::InitPages() {
    FPageIndex = 0;
    ActualWizardPageList.clear();
    CompleteWizardPageList.clear();
    for (int i = 0; i < WizardPageCount; ++i) {
        auto p = std::make_unique<TWizardPage>();
        p->FPageCaptionKeyWord = PageTable[i].Caption;
        p->FPage = i;
        CompleteWizardPageList.push_back(std::move(p));
    }
    // The new pages have no handlers yet; setting the same dialog again supplies them.
    SetDialog(FDialog);
}

// Index counts the pages shown in this run, not the page numbers of PageTable. If a file lists the
// pages 4 and 7, index 1 is page 7.
TWizardPage& TMotWizManager::GetWizardPage(int Index) const {
    if (Index < 0 || Index >= GetPageCount())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    return *ActualWizardPageList[static_cast<std::size_t>(Index)];
}

void TMotWizManager::SelectNextPage() {
    if (FPageIndex < GetPageCount() - 1)
        ++FPageIndex;
}

void TMotWizManager::SelectPreviousPage() {
    if (FPageIndex > 0)
        --FPageIndex;
}

// False on the last page, where there is nothing to go on to, and otherwise the answer of the
// current page's own check. A page without a check lets the user go on.
bool TMotWizManager::GetNextEnable() const {
    if (FPageIndex >= GetPageCount() - 1)
        return false;
    const TWizardPage& p = GetWizardPage(FPageIndex);
    return !p.FinishCheck || p.FinishCheck();
}

// Not const, because it notes that the last page was reached. From then on the user may go back
// and still finish. Any error flag on a parameter or value blocks finishing, wherever it was set,
// while of the page checks just the current page's is asked.
bool TMotWizManager::GetFinishEnable() {
    if (FPageIndex == GetPageCount() - 1)
        FLastPageVisited = true;
    if (!FLastPageVisited)
        return false;
    for (const auto& w : WizParList)
        if (w->FErrorFlag)
            return false;
    for (const auto& v : WizValList)
        if (v.second->FErrorFlag)
            return false;
    if (FPageIndex >= 0 && FPageIndex < GetPageCount()) {
        const TWizardPage& p = GetWizardPage(FPageIndex);
        if (p.FinishCheck && !p.FinishCheck())
            return false;
    }
    return true;
}

// Null for an unknown name. Where a definition holds a name twice, the index leads to the first
// entry.
TWizardParameter* TMotWizManager::GetWizParWithName(std::string_view AName) const {
    const auto it = WizParIndex.find(AName);
    return it == WizParIndex.end() ? nullptr : it->second;
}

TWizardValue* TMotWizManager::GetWizValWithName(std::string_view AName) const {
    const auto it = WizValIndex.find(AName);
    return it == WizValIndex.end() ? nullptr : it->second;
}

const TWizProcedure* TMotWizManager::FindProcedure(const MyAnsiString& AName) const {
    const auto* e = FindNamed(ProcedureList, AName);
    return e ? &e->second : nullptr;
}

// Replaces the body stored under the same method name, ignoring case, or adds a new one.
// Procedures refer to methods by name, so a body set later takes effect at the next run without
// touching ProcedureList.
void TMotWizManager::SetProcedureMethod(const MyAnsiString& AMethod, std::function<void()> Body) {
    for (auto& m : FMethods)
        if (ansi::SameText(m.first, AMethod)) {
            m.second = std::move(Body);
            return;
        }
    FMethods.push_back({AMethod, std::move(Body)});
}

// Resolves in two steps, from the procedure name to a method name and from there to a body. False
// for an unknown name, an empty method name, and a method without a body.
bool TMotWizManager::ProcedureHasBody(const MyAnsiString& AName) const {
    const TWizProcedure* p = FindProcedure(AName);
    if (!p || p->FMethod.empty())
        return false;
    const auto* m = FindNamed(FMethods, p->FMethod);
    return m && m->second;
}

// Does nothing, without a message, in the cases where ProcedureHasBody answers false. A definition
// file may therefore name procedures that have no effect here.
void TMotWizManager::RunProcedure(const MyAnsiString& AName) {
    const TWizProcedure* p = FindProcedure(AName);
    if (!p || p->FMethod.empty())
        return;
    const auto* m = FindNamed(FMethods, p->FMethod);
    if (m && m->second)
        m->second();
}

// Falls back to the identity unit, so callers need no null check. BuildChangesList asks the tree
// directly instead, since it has to tell a missing unit from a present one.
const TDeviceUnit* TMotWizManager::FindUnit(std::int32_t UUID) const {
    const TDeviceUnit* u = FTree ? FTree->FindUnit(UUID) : nullptr;
    return u ? u : &IdentityDeviceUnit();
}

// Keeps the line for the caller as well as logging it, but shows no message. LoadDefinition
// empties FErrorLines, so they cover one run.
void TMotWizManager::Error(const MyAnsiString& Text) {
    FErrorLines.push_back(Text);
    LogError("Motor wizard: " + Text);
}

// ---- Finding and checking definition files -------------------------------

TRef<TSLDictionary> TMotWizManager::ReadADFFile(const std::filesystem::path& Path) const {
    // Binary mode, so that the decoder sees the bytes of the file without any line end
    // translation.
    std::ifstream in(Path, std::ios::binary);
    if (!in)
        throw Exception("Cannot open file \"" + ShownPath(Path) + "\"");
    std::ostringstream content; // the file in blocks, not byte by byte
    content << in.rdbuf();
    if (in.bad())
        throw Exception("Cannot read file \"" + ShownPath(Path) + "\"");
    // Whatever the decoder throws leaves here as a plain Exception with the path in front, so a
    // caller cannot tell a syntax error by its type.
    try {
        return ReadADFText(std::move(content).str(), RealPathToStored(Path.filename()));
    } catch (const std::exception& e) {
        throw Exception(ShownPath(Path) + ": " + e.what());
    }
}

// The file must carry the expected type text and the integer version 21. The drive's main version
// must then be 3, 4 or 5, and its sub version at least the minimum the file gives for that main
// version. Each refusal shows its own message before false is returned, so callers add none.
bool TMotWizManager::CheckForFirmwareCompatibility(const TSLDictionary& Dict) {
    const auto* type = Dict.FindObjWithName("Type");
    const auto* version = Dict.FindObjWithName("Version");
    const auto* typeStr = dynamic_cast<const TSLString*>(type);
    const auto* versionInt = dynamic_cast<const TSLLongint*>(version);
    if (!typeStr || typeStr->GetStringValue() != "Actuator Definition File" || !versionInt ||
        versionInt->GetLongintValue() != 21) {
        ShowErrorMessage(LangText("ADF_not_compatible_with_PC"));
        return false;
    }
    TWizTreePar* mainPar = FTree ? FTree->FindParameter(1370) : nullptr;
    TWizTreePar* subPar = FTree ? FTree->FindParameter(1371) : nullptr;
    // A version the drive's parameters hold no value of now is not guessed.
    for (TWizTreePar* p : {mainPar, subPar})
        if (p && !p->HoldsValue()) {
            ShowErrorMessage("The firmware version of the drive is not known, so the ADF file cannot be checked against "
                             "it: " +
                             ExplainedText(ParameterNotValidText, p->NotValidText()));
            return false;
        }
    // Without a tree, or with one of the two parameters missing, -1 leads to the message about an
    // unknown main version at the end.
    const std::int64_t main = mainPar && subPar ? mainPar->IntValue() : -1;
    if (main >= 3 && main <= 5) {
        const MyAnsiString m = std::to_string(main);
        // The minimum is stored per main version. With main version 4 the key is
        // "MinMCSubVersionR4"; if it holds 5 and the drive has sub version 3, the message is given
        // "4.5" as needed and "4.3" as found.
        const MyAnsiString key = "MinMCSubVersionR" + m;
        if (!Dict.GetNameExists(key)) {
            ShowErrorMessage("ADF file not compatible with Firmware Release " + m + ".x");
            return false;
        }
        const std::int64_t minSub = Dict.GetIntWithName(key);
        const std::int64_t sub = subPar->IntValue();
        if (sub < minSub) {
            ShowErrorMessage(LangTextFmt("ADF_not_compatible_with_MC",
                                         {m + "." + std::to_string(minSub), m + "." + std::to_string(sub)}));
            return false;
        }
        return true;
    }
    ShowErrorMessage("Unknown MC Firmware main version!");
    return false;
}

// Adds at most one file per folder, the folder's own before those of its subfolders, which are
// then searched in name order. The order of List therefore does not depend on how the file system
// enumerates, and InitRun can take the first hit.
void TMotWizManager::SearchAllADFFilesWithName(const std::filesystem::path& Folder, const MyAnsiString& FileName,
                                               std::vector<std::filesystem::path>& List) const {
    std::error_code ec;
    std::vector<std::filesystem::path> files, folders;
    // The error code forms keep a missing or unreadable folder from throwing: the loop ends, and
    // what was found up to then counts.
    for (std::filesystem::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) {
        const MyAnsiString name = RealPathToStored(it->path().filename());
        std::error_code e2;
        if (it->is_directory(e2)) {
            // Folders whose name starts with a dot are not searched.
            if (!name.empty() && name[0] != '.')
                folders.push_back(it->path());
        } else if (ansi::SameText(name, FileName)) {
            files.push_back(it->path());
        }
    }
    // Case variants of one name: the exact spelling first, then name order.
    auto byName = [](const std::filesystem::path& a, const std::filesystem::path& b) {
        return a.filename().string() < b.filename().string();
    };
    std::sort(files.begin(), files.end(), byName);
    // With "M1.ADF" and "m1.adf" in one folder and "m1.adf" wanted, sorting puts "M1.ADF" first;
    // the partition then moves the exact spelling to the front, the one taken below.
    std::stable_partition(files.begin(), files.end(),
                          [&](const std::filesystem::path& p) { return p.filename().string() == FileName; });
    if (!files.empty())
        List.push_back(files.front());
    std::sort(folders.begin(), folders.end(), byName);
    for (const auto& f : folders) SearchAllADFFilesWithName(f, FileName, List);
}

namespace {

// A missing entry, or one that is not a boolean, means an ordinary actuator file.
bool IsComposite(const TSLDictionary& Dict) {
    const auto* flag = dynamic_cast<const TSLBoolean*>(Dict.FindObjWithName("CompositeType"));
    return flag && flag->GetBooleanValue();
}

} // namespace

// Leaves an ordinary file as it is and returns true. For a composite one the user picks a part,
// and File and Dict are replaced by that part's. They are replaced before the part is checked, so
// after false the caller must not go on with either. An unreadable part file throws.
bool TMotWizManager::ResolveComposite(std::filesystem::path& File, TRef<TSLDictionary>& Dict) {
    if (IsComposite(*Dict)) {
        const MyAnsiString ext = FTree ? FTree->ADFFileExt() : MyAnsiString("adf");
        const auto* parts = dynamic_cast<const TSLArray*>(Dict->FindObjWithName("PartsArray"));
        if (!parts || parts->GetCount() == 0) {
            ShowErrorMessage("'" + ShownPath(File) +
                             "' is the file of a composite actuator, but it lists no parts: there is nothing to set "
                             "up.");
            return false;
        }
        std::vector<MyAnsiString> captions;
        for (int i = 0; i < parts->GetCount(); ++i)
            captions.push_back(SLCast<TSLDictionary>(parts->GetObjAtIndex(i))->GetStrWithName("PartCaption"));
        // Without a dialog there is nobody to ask, and -1 is treated like a cancelled choice.
        const int choice = FDialog ? FDialog->ChoosePart(captions) : -1;
        // The choice's loop runs every other task: the drive may be gone.
        if (choice < 0 || choice >= parts->GetCount() || (FTree && FTree->DeviceGone()))
            return false;
        const MyAnsiString part = SLCast<TSLDictionary>(parts->GetObjAtIndex(choice))->GetStrWithName("ADFName");
        // The part's file is looked for beside the composite one: part "P2" named in
        // "Motors/X/M1.adf" leads to "Motors/X/P2.adf".
        File = File.parent_path() / std::filesystem::path(part + "." + ext);
        Dict = ReadADFFile(File);
        if (!CheckForFirmwareCompatibility(*Dict))
            return false;
        if (IsComposite(*Dict)) {
            // A part is a motor's file; a composite one in its place would
            // open an empty wizard.
            ShowErrorMessage("'" + ShownPath(File) +
                             "' is the file of a composite actuator, not of one of its parts: the motor wizard "
                             "cannot set it up.");
            return false;
        }
    }
    return true;
}

// Lets the user pick a file and checks it completely before anything in the manager changes.
// FileName is set on success alone. Cancelling returns false without a message, while an
// unreadable or unsuitable file is reported here and also returns false instead of throwing.
bool TMotWizManager::ChooseActuator(std::filesystem::path& FileName) {
    const MyAnsiString ext = FTree ? FTree->ADFFileExt() : MyAnsiString("adf");
    TOpenDialogRequest r;
    r.Filter = "Actuator Data Files(*." + ext + " )|*." + ext;
    r.DefaultExt = "." + ext;
    r.Title = "Change Actuator";
    // The dialog starts among the actuator files, not in a configuration
    // folder.
    r.ConfigDir = false;
    r.InitialDir = RealPathToStored(MotorsFolder()) + "\\";
    if (!ShellServices().OpenDialog(r) || r.FileName.empty())
        return false;
    // The dialog's loop runs every other task: the drive may have been logged
    // out meanwhile. The file is not checked against a firmware that went
    // (the wizard closes and says why).
    if (FTree && FTree->DeviceGone())
        return false;
    // The name is tried as a real path first; if nothing exists there, it is taken as a stored
    // path and converted.
    std::filesystem::path chosen = r.FileName;
    std::error_code ec;
    if (!std::filesystem::exists(chosen, ec))
        chosen = StoredPathToRealPath(r.FileName);
    // A file the user picked may be anything: what cannot be read is told
    // and the actuator in use stays.
    TRef<TSLDictionary> dict;
    try {
        dict = ReadADFFile(chosen);
        if (!CheckForFirmwareCompatibility(*dict))
            return false;
        if (!ResolveComposite(chosen, dict))
            return false;
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
        return false;
    }
    FileName = chosen;
    // LoadFile takes over this dictionary instead of reading the file a second time. The two flags
    // below make ReadStartValues begin with the file's defaults and let Assign set the drive
    // values along with the recommendations.
    FCheckedDict = dict;
    FChangeActuator = true;
    FInitializing = false;
    return true;
}

// ---- Init ------------------------------------------------------------------

bool TMotWizManager::Init(TDevice& ADevice, bool AChangeActuator) {
    // The former tree must outlive this attempt: BindTree still has to unbind it, and if the
    // attempt fails it is put back and bound again.
    std::unique_ptr<TWizTree> previous = std::move(FOwnTree);
    TWizTree* previousTree = FTree;
    FOwnTree = MakeServiceTree(ADevice);
    bool ok = false;
    try {
        ok = Init(*FOwnTree, AChangeActuator);
    } catch (...) {
        FOwnTree.swap(previous);
        // The failed tree goes back with the swap and is destroyed on leaving. Clearing the
        // pointer makes BindTree treat the earlier tree as a first binding.
        FTree = nullptr;
        if (previousTree)
            BindTree(*previousTree);
        throw;
    }
    // False means the run ended before LoadFile, the step that clears the lists. Parameters still
    // present therefore belong to the earlier run and need the earlier tree. With empty lists
    // there is no run to return to, and the new tree stays bound.
    if (!ok && !WizParList.empty() && previous) {
        // The previous run's lists stay; so does the drive they belong to.
        FOwnTree.swap(previous);
        BindTree(*previousTree);
    }
    return ok;
}

// A tree left behind must not call this manager any more, so it is unbound before the new one is
// bound. FOnline is the state at this moment; ReadStartValues uses it to decide whether
// auto-detected values can be taken from the drive.
void TMotWizManager::BindTree(TWizTree& ATree) {
    if (FTree && FTree != &ATree)
        FTree->Bind({});
    FTree = &ATree;
    FTree->Bind({[this] { StatusServiceExecute(); }, [this] { StatusServiceUpdate(); },
                 [this] { ParameterServiceExecute(); }, [this] { ParameterServiceNotify(); }});
    FOnline = FTree->Online();
}

bool TMotWizManager::Init(TWizTree& ATree, bool AChangeActuator) {
    BindTree(ATree);
    // A change that does not happen (cancelled, unreadable file) leaves the
    // wizard as it was.
    const bool before = FChangeActuator;
    // A successful run needs no restoring, as StartRun clears the flag itself. The failing ways
    // below put the earlier value back if a change was asked for.
    FChangeActuator = AChangeActuator;
    try {
        if (InitRun(AChangeActuator))
            return true;
    } catch (...) {
        if (AChangeActuator)
            FChangeActuator = before;
        throw;
    }
    if (AChangeActuator)
        FChangeActuator = before;
    return false;
}

// Finds the file either by asking the user or through the actuator name the drive holds in
// parameter 6220. Questions and checks come before LoadFile, because that step drops the previous
// run's lists; a cancelled start leaves them in place.
bool TMotWizManager::InitRun(bool AChangeActuator) {
    // A dictionary left by an earlier attempt would otherwise be loaded by LoadFile in place of
    // the new file.
    FCheckedDict.Reset();
    std::filesystem::path file;
    if (AChangeActuator) {
        if (!ChooseActuator(file))
            return false;
    } else {
        TWizTreePar* idPar = FTree->FindParameter(6220);
        if (!idPar) {
            ShowErrorMessage("Missing or incompatible software! The motor wizard cannot be started!");
            return false;
        }
        // A name not known now counts as none: the user chooses the file.
        const MyAnsiString id = idPar->HoldsValue() ? idPar->StrValue() : MyAnsiString();
        // The name "M1" with the extension "adf" gives "M1.adf", which is searched for in the
        // motors folder and its subfolders.
        const MyAnsiString name = id + "." + FTree->ADFFileExt();
        std::vector<std::filesystem::path> hits;
        if (!id.empty())
            SearchAllADFFilesWithName(MotorsFolder(), name, hits);
        if (!hits.empty()) {
            // Unlike in ChooseActuator, an unreadable file found through the drive's name throws
            // to the caller of Init.
            FCheckedDict = ReadADFFile(hits.front());
            if (!CheckForFirmwareCompatibility(*FCheckedDict))
                return false;
            file = hits.front();
            // The drive's name may be that of a composite actuator: the user
            // picks the part, as when choosing the file.
            if (!ResolveComposite(file, FCheckedDict))
                return false;
        } else {
            // The question comes up just for a name without a file. If the drive gives no name,
            // the file choice opens directly.
            if (!id.empty() &&
                MessageDlg(LangTextFmt("ADF_not_Found", {name}), TMsgDlgType::mtWarning,
                           {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}) != mrYes)
                return false;
            if (!ChooseActuator(file))
                return false;
        }
    }
    LoadFile(file);
    StartRun();
    return true;
}

// Starts from a dictionary already in memory, with no search, file choice or composite part. Name
// takes the place of the file's stem and ends up in the parameter "ADF_Name". The check comes
// before loading, so a refused definition leaves the lists of the run before.
bool TMotWizManager::InitWithDefinition(TWizTree& ATree, const TSLDictionary& Dict, const MyAnsiString& Name,
                                        bool AChangeActuator) {
    BindTree(ATree);
    FChangeActuator = AChangeActuator;
    if (!CheckForFirmwareCompatibility(Dict))
        return false;
    LoadDefinition(Dict, Name);
    StartRun();
    return true;
}

// The start values of the whole list must be in place before the first rule runs, since a rule may
// read or set other parameters. Rules run in list order, so a later parameter's rule can overwrite
// what an earlier one assigned.
void TMotWizManager::StartRun() {
    ReadStartValues();
    for (int i = 0; i < GetWizParCount(); ++i) ParameterChange(GetWizParAtIndex(i).FName);
    // When the actuator changes, the user has to reach the last page before finishing; otherwise
    // finishing is open from the start. The flag is used up here and must not be cleared before
    // ReadStartValues has read it.
    FLastPageVisited = !FChangeActuator;
    FChangeActuator = false;
}

void TMotWizManager::LoadFile(const std::filesystem::path& Path) {
    // The file as its compatibility check read it.
    TRef<TSLDictionary> dict = std::move(FCheckedDict);
    if (!dict)
        dict = ReadADFFile(Path);
    // What is wrong in it names the file, not only the entry.
    try {
        // The stem is the actuator's name: "Motors/M1.adf" is loaded under the name "M1".
        LoadDefinition(*dict, RealPathToStored(Path.stem()));
    } catch (const std::exception& e) {
        throw Exception(ShownPath(Path) + ": " + e.what());
    }
}

namespace {

// Which entry of a definition file's list is wrong, by number and name, with
// the reader's words ("\"MCParameters\" entry 3 (\"Stroke\"): Invalid class
// typecast").
MyAnsiString EntryError(const char* List, int Index, const TSLObject* Entry, const std::exception& E) {
    // Index counts from 0 and the message from 1, so index 2 reads "entry 3". The name is added if
    // the entry is a dictionary with a text "Name", and is cut after 60 characters.
    MyAnsiString text = MyAnsiString("\"") + List + "\" entry " + std::to_string(Index + 1);
    if (const auto* d = dynamic_cast<const TSLDictionary*>(Entry))
        if (const auto* n = dynamic_cast<const TSLString*>(d->FindObjWithName("Name"))) {
            MyAnsiString name(n->GetStringValue());
            if (name.size() > 60)
                name = name.substr(0, 60) + "...";
            text += " (\"" + name + "\")";
        }
    return text + ": " + E.what();
}

} // namespace

// Replaces the whole run. Values come first, then parameters, then pages, because a page's
// visibility can depend on parameters loaded just before. The old lists are dropped at once, so an
// exception from a bad entry leaves the manager partly filled and not with its former contents.
void TMotWizManager::LoadDefinition(const TSLDictionary& Dict, const MyAnsiString& Name) {
    const TSLDictionary* dict = &Dict;
    FErrorLines.clear();
    FPageIndex = 0;
    ActualWizardPageList.clear();
    // The changed list and both index maps point into the two owning lists, so they are emptied
    // before their targets are destroyed.
    ChangedWizParList.clear();
    WizValIndex.clear();
    WizParIndex.clear();
    WizValList.clear();
    WizParList.clear();
    FADFName = Name;
    if (dict->GetNameExists("WizardValues")) {
        const TSLArray* a = SLCast<TSLArray>(dict->GetObjWithName("WizardValues"));
        for (int i = 0; i < a->GetCount(); ++i) {
            try {
                const TSLDictionary& e = *SLCast<TSLDictionary>(a->GetObjAtIndex(i));
                // An entry whose type has no registered class is skipped without a message.
                if (TWizValClass c = GetWizValClass(e.GetStrWithName("Type"))) {
                    WizValList.push_back({e.GetStrWithName("Name"), c(e)});
                    // try_emplace keeps an existing key: of two entries with one name, lookups
                    // find the first, while the second still stands in the list.
                    WizValIndex.try_emplace(WizValList.back().first, WizValList.back().second.get());
                }
            } catch (const std::exception& E) {
                throw Exception(EntryError("WizardValues", i, a->GetObjAtIndex(i), E));
            }
        }
    }
    if (dict->GetNameExists("MCParameters")) {
        const TSLArray* a = SLCast<TSLArray>(dict->GetObjWithName("MCParameters"));
        for (int i = 0; i < a->GetCount(); ++i) {
            try {
                const TSLDictionary& e = *SLCast<TSLDictionary>(a->GetObjAtIndex(i));
                if (TWizParClass c = GetWizParClass(e.GetStrWithName("Type"))) {
                    // The parameter's class reads the entry itself and is given the tree as well,
                    // so FTree must be bound before a definition is loaded.
                    WizParList.push_back(c(e, FTree));
                    WizParIndex.try_emplace(WizParList.back()->FName, WizParList.back().get());
                }
            } catch (const std::exception& E) {
                throw Exception(EntryError("MCParameters", i, a->GetObjAtIndex(i), E));
            }
        }
    }
    // Position -1 marks a page that is not shown in this run; the shown ones get their place
    // below.
    for (auto& p : CompleteWizardPageList) p->FPagePos = -1;
    if (dict->GetNameExists("WizardPages")) {
        for (auto& p : CompleteWizardPageList) p->FVisible = false;
        const TSLArray* a = SLCast<TSLArray>(dict->GetObjWithName("WizardPages"));
        for (int i = 0; i < a->GetCount(); ++i) {
            const TSLDictionary& e = *SLCast<TSLDictionary>(a->GetObjAtIndex(i));
            const std::int64_t id = e.GetIntWithName("PageID");
            // PageID is used directly as an index into the complete list, so a number outside the
            // table ends the load.
            if (id < 0 || id >= WizardPageCount)
                throw Exception("List index out of bounds (" + std::to_string(id) + ")");
            TWizardPage& page = *CompleteWizardPageList[static_cast<std::size_t>(id)];
            if (std::find(ActualWizardPageList.begin(), ActualWizardPageList.end(), &page) !=
                ActualWizardPageList.end()) {
                // One tab cannot stand at two places: the first entry wins.
                Error("page " + std::to_string(id) + " is listed twice; it is shown once");
                continue;
            }
            page.FVisible = true;
            if (e.GetNameExists("VisibleIfParsExisting")) {
                // The page is shown if each named parameter exists both in this definition and in
                // the drive. One missing name hides it and ends the loop.
                const TSLArray* names = SLCast<TSLArray>(e.GetObjWithName("VisibleIfParsExisting"));
                for (int k = 0; k < names->GetCount() && page.FVisible; ++k) {
                    const TWizardParameter* w = GetWizParWithName(names->GetStrAtIndex(k));
                    if (!w || !FTree->FindParameter(w->FTreeUPID))
                        page.FVisible = false;
                }
            }
            // A hidden page keeps position -1 and never enters the list of shown pages, so the
            // user's Next and Back pass over it.
            if (!page.FVisible)
                continue;
            page.FInfoArray = TRef<TSLArray>(SLCast<TSLArray>(e.GetObjWithName("PageInfo")));
            // Taken before the page is added, so the first page shown has position 0.
            page.FPagePos = GetPageCount();
            ActualWizardPageList.push_back(&page);
        }
    }
    const TWizardParameter* executed = GetWizParWithName("Wizard_Executed");
    TWizTreePar* executedPar = FTree->FindParameter(6253);
    // The drive holds 0 in parameter 6253: the run is treated like a change of actuator, beginning
    // with the file's defaults and requiring the last page. This must be settled before StartRun
    // reads the start values. An unknown value does not trigger it.
    if (executed && executedPar && executedPar->HoldsValue() && executedPar->IntValue() == 0) {
        FChangeActuator = true;
        FInitializing = false;
    }
}

namespace {

// Runs Op on the item as its own class (the three values have its type).
template <class F>
void WithValues(TWizardParameter& W, F&& Op) {
    if (auto* d = dynamic_cast<TWizParDouble*>(&W))
        Op(*d);
    else if (auto* s = dynamic_cast<TWizParString*>(&W))
        Op(*s);
    else if (auto* e = dynamic_cast<TWizParEnum*>(&W))
        Op(*e);
    else if (auto* b = dynamic_cast<TWizParBoolean*>(&W))
        Op(*b);
}

// The drive's value of P as the item's tree value; the item's default where
// P holds no value now (FTreeValueKnown false).
void TakeTreeValue(TWizardParameter& W, TWizTreePar& P) {
    // Where this is false, the default fills FTreeValue as a placeholder. BuildChangesList then
    // lists the parameter whatever its recommendation is, and ParameterServiceExecute leaves it
    // out until TFinishCheck::Apply sets the flag.
    W.FTreeValueKnown = P.HoldsValue();
    if (!W.FTreeValueKnown) {
        WithValues(W, [](auto& V) { V.FTreeValue = V.FDefaultValue; });
        return;
    }
    // Double values are kept in SI on the wizard's side; BuildChangesList and WriteParameter
    // convert from there to the drive's raw steps.
    if (auto* d = dynamic_cast<TWizParDouble*>(&W))
        d->FTreeValue = P.ValueSI();
    else if (auto* s = dynamic_cast<TWizParString*>(&W))
        s->FTreeValue = KeptFormOfBytes(P.StrValue()); // the drive's bytes, shown as the parameter view shows them
    else if (auto* e = dynamic_cast<TWizParEnum*>(&W))
        e->FTreeValue = P.IntValue();
    else if (auto* b = dynamic_cast<TWizParBoolean*>(&W))
        b->FTreeValue = P.BoolValue();
}

constexpr auto RuleFromTree = [](auto& W) { W.FRuleValue = W.FTreeValue; };
constexpr auto RuleFromDefault = [](auto& W) { W.FRuleValue = W.FDefaultValue; };
// With both values equal the parameter does not appear in the change list, yet it is still
// written: the writing pass sends FTreeValue, whether it changed or not.
constexpr auto ToDefault = [](auto& W) { W.FTreeValue = W.FRuleValue = W.FDefaultValue; };

} // namespace

// For a changed actuator the defaults apply, except for read-only parameters and, online,
// auto-detected ones, which keep the drive's value. Otherwise FTreeValue comes from the drive, and
// the recommendation follows either that value or the default. A parameter the drive lacks gets
// the default twice, and FFoundInTree keeps it out of the check list and the writing pass.
void TMotWizManager::ReadStartValues() {
    for (auto& wp : WizParList) {
        TWizardParameter& w = *wp;
        TWizTreePar* p = FTree->FindParameter(w.FTreeUPID);
        w.FFoundInTree = p != nullptr;
        w.FTreeValueKnown = true;
        if (FChangeActuator) {
            if (p && (w.FReadOnlyPar || (w.FAutoDetected && FOnline))) {
                TakeTreeValue(w, *p);
                WithValues(w, RuleFromTree);
            } else {
                WithValues(w, ToDefault);
            }
        } else if (p) {
            TakeTreeValue(w, *p);
            if (w.FStartWithTreeValue || w.FReadOnlyPar)
                WithValues(w, RuleFromTree);
            else
                WithValues(w, RuleFromDefault);
        } else {
            WithValues(w, ToDefault);
        }
    }
    // Comes after the loop, so that the name of the loaded file replaces whatever the drive or the
    // defaults gave.
    if (auto* n = dynamic_cast<TWizParString*>(GetWizParWithName("ADF_Name")))
        n->FTreeValue = n->FRuleValue = FADFName; // a text: a letter code page 1252 lacks is refused, not "?"
    TWizardParameter* slider = GetWizParWithName("Slider");
    if (slider && slider->FTreeUPID == 6254) {
        auto* s = dynamic_cast<TWizParEnum*>(slider);
        auto* sub = dynamic_cast<TWizParEnum*>(GetWizParWithName("Slider_SubID"));
        auto* mainId = dynamic_cast<TWizParEnum*>(GetWizParWithName("Slider_MainID"));
        if (!s || !sub || !mainId) {
            Error("\"Slider\" needs the ENUM parameters \"Slider_MainID\" and \"Slider_SubID\"; it keeps its values");
        } else {
            // The sub identifier goes into the upper 16 bits and the main identifier into the
            // lower ones: sub 2 and main 5 give 2 * 65536 + 5 = 131077. The loop above must have
            // set both parts first.
            s->FRuleValue = sub->FRuleValue * 65536 + mainId->FRuleValue;
            // Identifiers the drive does not hold have only their defaults as
            // drive values; composing those would write a slider the user never
            // saw in the check list, so the drive's own slider stays.
            const bool partsFromDrive = sub->FFoundInTree && mainId->FFoundInTree;
            // The drive's side is composed when the actuator changes, when both parts were found
            // in the drive, or when the drive has no slider parameter whose value could be kept.
            if (FChangeActuator || partsFromDrive || !s->FFoundInTree)
                s->FTreeValue = sub->FTreeValue * 65536 + mainId->FTreeValue;
        }
    }
}

// ---- Rule engine -----------------------------------------------------------

void TMotWizManager::Assign(const TSLDictionary& Item) {
    // Values are looked up before parameters, so a value hides a parameter of the same name.
    // Storing a value starts no rules, while a parameter's rules run at the end. A name found in
    // neither list is ignored.
    const MyAnsiString name = Item.GetStrWithName("Name");
    if (TWizardValue* v = GetWizValWithName(name)) {
        if (auto* d = dynamic_cast<TWizValDouble*>(v))
            d->FValue = Item.GetFloatWithName("Value");
        else if (auto* s = dynamic_cast<TWizValString*>(v))
            s->FValue = Item.GetStrWithName("Value");
        return;
    }
    TWizardParameter* w = GetWizParWithName(name);
    if (!w)
        return;
    if (auto* d = dynamic_cast<TWizParDouble*>(w)) {
        d->FDefaultValue = d->FRuleValue = Item.GetFloatWithName("Value");
        // Outside initialising, the drive value moves along with the recommendation: the
        // assignment does not show up as a change, but the writing pass sends it. While
        // initialising, FTreeValue keeps what the drive holds, so the difference reaches the check
        // list. The other types follow the same rule.
        if (!FInitializing)
            d->FTreeValue = d->FDefaultValue;
    } else if (auto* s = dynamic_cast<TWizParString*>(w)) {
        s->FDefaultValue = s->FRuleValue = Item.GetKeptTextWithName("Value");
        if (!FInitializing)
            s->FTreeValue = s->FDefaultValue;
    } else if (auto* b = dynamic_cast<TWizParBoolean*>(w)) {
        b->FDefaultValue = b->FRuleValue = Item.GetBoolWithName("Value");
        if (!FInitializing)
            b->FTreeValue = b->FDefaultValue;
    } else if (auto* e = dynamic_cast<TWizParEnum*>(w)) {
        e->FDefaultValue = e->FRuleValue = Item.GetIntWithName("Value");
        if (!FInitializing)
            e->FTreeValue = e->FDefaultValue;
    }
    // Leads on into the rules of the parameter just set. The chain ends at a parameter whose rules
    // are already running, which ParameterChange refuses to enter again.
    ParameterChange(w->FName);
}

// Runs the named procedures in the order of the array; a null array means there are none. An entry
// that is not a dictionary throws.
void TMotWizManager::RunOnChange(const TSLArray* Array) {
    if (!Array)
        return;
    for (int i = 0; i < Array->GetCount(); ++i)
        RunProcedure(SLCast<TSLDictionary>(Array->GetObjAtIndex(i))->GetStrWithName("Name"));
}

// Applies one parameter's rules in three steps: the assignments of the selected enum entry, then
// that entry's case lists, then the procedures to run on a change. The procedures come last and so
// find the assigned values in place. Parameters other than enums have just the last step.
void TMotWizManager::ParameterChange(const MyAnsiString& ParameterName) {
    TWizardParameter* w = GetWizParWithName(ParameterName);
    if (!w)
        return;
    const MyAnsiString key = Upper(w->FName);
    // If A's rule sets B and B's rule sets A, the inner assignment still stores A's new value, but
    // A's rules do not start a second time, and an error line records the loop.
    if (!FRunningRules.insert(key).second) {
        Error("the rules of parameter \"" + w->FName + "\" lead back to it; it is not entered again");
        return;
    }
    // Removes the key on each way out, including the early return and an exception. A key left
    // behind would keep this parameter's rules from ever running again.
    struct TLeave {
        std::set<MyAnsiString>& S;
        MyAnsiString K;
        ~TLeave() { S.erase(K); }
    } leave{FRunningRules, key};

    if (auto* e = dynamic_cast<TWizParEnum*>(w)) {
        const int idx = e->GetItemIndex(e->FRuleValue);
        // A value outside the enum's entries ends the whole pass, so the change procedures below
        // are not run either.
        if (idx < 0)
            return;
        // Hold the entry's arrays: an assignment may run a nested rule pass.
        TRef<TSLArray> onSelect(e->GetOnSelectArrayAt(idx));
        for (int i = 0; i < onSelect->GetCount(); ++i) Assign(*SLCast<TSLDictionary>(onSelect->GetObjAtIndex(i)));
        // Looked up again, since an assignment above may have changed this very parameter; the
        // case list is then that of the entry now selected.
        const int idx2 = e->GetItemIndex(e->FRuleValue);
        TRef<TSLArray> cases(idx2 >= 0 ? e->GetOnSelectCaseIntDictAt(idx2) : nullptr);
        for (int i = 0; cases && i < cases->GetCount(); ++i) {
            const TSLDictionary& item = *SLCast<TSLDictionary>(cases->GetObjAtIndex(i));
            const MyAnsiString var = item.GetStrWithName("CaseVar");
            // Stays -1 if the name is unknown or belongs to a text or boolean parameter. Case
            // entries with the value -1 are the ones that match then.
            std::int32_t selector = -1;
            if (TWizardValue* v = GetWizValWithName(var)) {
                auto* d = dynamic_cast<TWizValDouble*>(v);
                // A wizard value used as a selector has to be numeric; a text value is an error in
                // the definition and throws.
                if (!d)
                    throw EInvalidCast();
                selector = static_cast<std::int32_t>(RoundEven(d->FValue));
            } else if (TWizardParameter* p = GetWizParWithName(var)) {
                if (auto* pd = dynamic_cast<TWizParDouble*>(p))
                    selector = static_cast<std::int32_t>(RoundEven(pd->FRuleValue));
                else if (auto* pe = dynamic_cast<TWizParEnum*>(p))
                    selector = static_cast<std::int32_t>(pe->FRuleValue);
            }
            TRef<TSLArray> arr(SLCast<TSLArray>(item.GetObjWithName("CaseArr")));
            for (int k = 0; k < arr->GetCount(); ++k) {
                const TSLDictionary& c = *SLCast<TSLDictionary>(arr->GetObjAtIndex(k));
                // The loop does not stop at a match: entries that share a case value are all
                // assigned, in their order. The selector was fixed before the loop, so an
                // assignment in here cannot change which entries match.
                if (c.GetIntWithName("CaseValue") == static_cast<std::int64_t>(selector))
                    Assign(c);
            }
        }
    }
    TRef<TSLArray> onChange = w->FOnChangeArray;
    RunOnChange(onChange.Get());
}

// Assign does not come here when a rule stores a value, so the value's procedures run just when a
// caller asks for them. An unknown name is ignored.
void TMotWizManager::ValueChange(const MyAnsiString& ValueName) {
    if (TWizardValue* v = GetWizValWithName(ValueName)) {
        TRef<TSLArray> onChange = v->FOnChangeArray;
        RunOnChange(onChange.Get());
    }
}

// ---- Change list and writing pass ------------------------------------------

void TMotWizManager::BuildChangesList() {
    ChangedWizParList.clear();
    if (!FTree)
        return;
    for (const auto& wp : WizParList) {
        TWizardParameter& w = *wp;
        if (!w.FFoundInTree)
            continue;
        // An unknown drive value counts as different even if the default standing in for it equals
        // the recommendation, so the user gets to decide on it.
        bool differ = !w.FTreeValueKnown;
        if (differ) {
        } else if (auto* d = dynamic_cast<TWizParDouble*>(&w)) {
            // Values differ by at least one raw step of the drive's unit; a
            // drive without the unit compares the SI values themselves.
            const TDeviceUnit* u = FTree->FindUnit(d->FUUID);
            // Comparing raw integers hides differences the drive cannot hold: with a raw step of
            // 1, the values 10.1 and 10.2 both become 10 and do not count as changed.
            differ = u ? u->ValToInt(usSI, d->FTreeValue) != u->ValToInt(usSI, d->FRuleValue)
                       : d->FTreeValue != d->FRuleValue;
        } else if (auto* e = dynamic_cast<TWizParEnum*>(&w)) {
            differ = e->FTreeValue != e->FRuleValue;
        } else if (auto* s = dynamic_cast<TWizParString*>(&w)) {
            differ = s->FTreeValue != s->FRuleValue;
        } else if (auto* b = dynamic_cast<TWizParBoolean*>(&w)) {
            differ = b->FTreeValue != b->FRuleValue;
        }
        if (differ)
            ChangedWizParList.push_back(&w);
    }
}

// Starts the writing pass and returns before anything is written; the outcome arrives in
// ParameterServiceNotify or in the timeout of StatusServiceUpdate. Running firmware is stopped
// first, by way of the status service; otherwise the parameter turn is requested directly.
void TMotWizManager::Finish() {
    if (!FTree)
        return;
    if (FTree->ConnectionLost()) {
        // Every write would fail without a telegram: say so once, keep the
        // dialog open for a second try once the drive answers.
        Error("the connection to the drive is lost; nothing was written");
        ShowErrorMessage(FTree->QuestionPrefix() +
                         "The connection to the drive is lost: nothing was written. Finish the wizard again once the "
                         "drive answers.");
        return;
    }
    // Failures and the count of an earlier attempt must not enter this pass's summary.
    FWriteFailures.clear();
    FModifyCount = 0;
    if (FDialog)
        FDialog->SetBusy(true);
    if (FTree->GetRunning()) {
        // Set before the request, because StatusServiceExecute does nothing in any other state.
        FWorkState = TWizWorkState::wsStop;
        FTree->RequestStatusTurn();
    } else {
        FTree->RequestParameterTurn();
    }
}

// First half of the stop: sends it and notes the deadline. A status turn that comes while no stop
// is wanted is ignored, and moving on to the waiting state keeps the stop from being sent twice.
void TMotWizManager::StatusServiceExecute() {
    if (FWorkState != TWizWorkState::wsStop)
        return;
    FTree->StopDevice();
    FTree->ReleaseStatus();
    // The steady clock is not affected when the system time is set during the wait.
    FStopDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MotWizStopTimeout.Milliseconds());
    FWorkState = TWizWorkState::wsWaitStopResponse;
}

void TMotWizManager::StatusServiceUpdate() {
    if (FWorkState != TWizWorkState::wsWaitStopResponse)
        return;
    // Asked before the deadline, so a drive that has stopped is still written even if this update
    // arrives late. The state returns to ready first, which makes further updates do nothing.
    if (!FTree->GetRunning()) {
        FWorkState = TWizWorkState::wsReady;
        FTree->DisconnectStatus();
        FTree->RequestParameterTurn();
        return;
    }
    if (std::chrono::steady_clock::now() < FStopDeadline)
        return;
    // The wait is over without a stop. Back in the ready state the user can finish again, and the
    // dialog stays open for it, unlike after a completed pass.
    FWorkState = TWizWorkState::wsReady;
    FTree->DisconnectStatus();
    Error("the drive did not stop; nothing was written");
    if (FDialog)
        FDialog->SetBusy(false);
    ShowErrorMessage(FTree->QuestionPrefix() + "The drive firmware did not stop in time. Nothing was written to the drive.");
}

// Sends FTreeValue, which holds the recommendation if the check list accepted it and the former
// value if not. A refusal is recorded in FWriteFailures; FModifyCount counts the parameters really
// handed over, so the two together make up the number requested.
void TMotWizManager::WriteParameter(TWizardParameter& W) {
    TWizTreePar* p = FTree->FindParameter(W.FTreeUPID);
    if (!p) {
        FWriteFailures.push_back({W.FName, "the drive no longer has UPID " + std::to_string(W.FTreeUPID)});
        return;
    }
    if (auto* d = dynamic_cast<TWizParDouble*>(&W)) {
        const TDeviceUnit* u = FindUnit(d->FUUID);
        // Going through the raw integer rounds the value to a step the drive can hold, the same
        // conversion BuildChangesList compares with. The text handed over is in SI.
        p->SetScaledValue(u->IntToValStr(usSI, u->ValToInt(usSI, d->FTreeValue)));
    } else if (auto* s = dynamic_cast<TWizParString*>(&W)) {
        // Whole or not at all, as on every road a text takes to a drive.
        if (const MyAnsiString refusal = p->TextRefusal(s->FTreeValue); !refusal.empty()) {
            FWriteFailures.push_back({W.FName, refusal});
            return;
        }
        p->SetScaledValue(DriveTextOfKept(s->FTreeValue).FBytes);
    } else if (auto* e = dynamic_cast<TWizParEnum*>(&W)) {
        const TWizTreeKind k = p->Kind();
        // Enum values go to integer and radio parameters. For another kind nothing is set, and the
        // parameter enters neither the count nor the failures.
        if (k != TWizTreeKind::tkInteger && k != TWizTreeKind::tkRadio16 && k != TWizTreeKind::tkRadio32 &&
            k != TWizTreeKind::tkRadioBit)
            return;
        p->SetIntValue(RadioWrite(k, e->FTreeValue));
    } else if (auto* b = dynamic_cast<TWizParBoolean*>(&W)) {
        p->SetBoolValue(b->FTreeValue);
    }
    // Comes after the value is set, and ExecuteModify follows once the whole list is through.
    // Leaving early above means the parameter is neither marked nor counted.
    p->Modify();
    ++FModifyCount;
}

// Goes through the whole parameter list, not just the changes, so values equal to the drive's are
// written as well. PrepareModify must come before the first parameter and ExecuteModify after the
// last.
void TMotWizManager::ParameterServiceExecute() {
    FTree->PrepareModify();
    for (const auto& wp : WizParList) {
        TWizardParameter& w = *wp;
        // A value of the drive not known when the wizard read it is written
        // only once the user chose the wizard's value for it: its stand-in
        // (the default) is no value of the drive's.
        if (!w.FFoundInTree || w.FReadOnlyPar || !w.FTreeValueKnown)
            continue;
        // Caught per parameter, so that one failure does not keep the rest from being written.
        try {
            WriteParameter(w);
        } catch (const std::exception& e) {
            FWriteFailures.push_back({w.FName, e.what()});
        }
    }
    FTree->ExecuteModify();
}

// Ends the pass: gathers the failures, tells the user how many values arrived, and closes the
// dialog even if some failed. Failures come from two sources, those recorded before sending and
// those the tree reports from the writing itself.
void TMotWizManager::ParameterServiceNotify() {
    FTree->ReleaseParameter();
    // Every failure goes to the log; the message lists the first of them,
    // so that it stays on the screen with its button.
    MyAnsiString text;
    std::size_t lines = 0;
    // Logs each failure but adds just the first MotWizFailuresShown of them to the message.
    // Counting goes on past that limit, which gives the number for the line "and ... more".
    auto tell = [&](const MyAnsiString& Logged, const MyAnsiString& Shown) {
        Error(Logged);
        if (++lines <= MotWizFailuresShown)
            text += Shown + "\n";
    };
    for (const auto& [name, why] : FWriteFailures) tell("\"" + name + "\" was not written: " + why, name + ": " + why);
    const auto failed = FTree->FailedWrites();
    for (const auto& [line, why] : failed) tell(line + ": " + why, line + ": " + why);
    if (lines > MotWizFailuresShown)
        text += "... and " + std::to_string(lines - MotWizFailuresShown) + " more, listed in the program's log\n";
    // The check list shows only the values that differ from the drive's:
    // the end tells how many values went to the drive in all, and what
    // became of the firmware the pass stopped.
    const int written = std::max(0, FModifyCount - static_cast<int>(failed.size()));
    // With 10 parameters handed over, 2 of them failed and 1 refused beforehand, written is 8 and
    // requested is 11, so the summary says "8 of 11 values".
    const int requested = FModifyCount + static_cast<int>(FWriteFailures.size());
    // A drive whose connection dropped during the pass is still the online
    // drive, not an offline configuration.
    const bool online = FTree->Online() || FTree->ConnectionLost();
    // The note about stopped firmware is wanted only while the drive answers and does not run;
    // after a lost connection its state is not known.
    const MyAnsiString summary = WizardWriteSummary(written, requested, online, FTree->Online() && !FTree->GetRunning());
    if (!text.empty())
        ShowErrorMessage(FTree->QuestionPrefix() + "These parameters were not written to the drive:\n" + text + "\n" +
                         summary);
    else
        ShowMessage(summary);
    if (FDialog) {
        FDialog->SetBusy(false);
        FDialog->CloseDialog();
    }
    // Just the list of shown pages is emptied; the parameters and values stay until the next
    // definition is loaded.
    ActualWizardPageList.clear();
}

// One value of one gives "The motor wizard wrote 1 value into the drive."; eight of eleven gives
// "wrote 8 of 11 values". The total is named just when the two numbers differ.
MyAnsiString WizardWriteSummary(int Written, int Requested, bool Online, bool FirmwareStopped) {
    MyAnsiString s = Written == Requested
        ? "The motor wizard wrote " + std::to_string(Written) + (Written == 1 ? " value" : " values")
        : "The motor wizard wrote " + std::to_string(Written) + " of " + std::to_string(Requested) + " values";
    s += Online ? " into the drive." : " into the offline drive's parameters.";
    if (FirmwareStopped)
        s += MyAnsiString("\n") + FirmwareStoppedNote;
    return s;
}

// ---- The program's manager -------------------------------------------------

TMotWizManager* MotWizardManager() noexcept { return GManager; }

// Returns the manager set before, so a caller can put it back afterwards. Neither one is created
// or destroyed here.
TMotWizManager* SetMotWizardManager(TMotWizManager* Manager) noexcept { return std::exchange(GManager, Manager); }

// Connects the type names of definition files with the classes that read them. It has to run
// before a definition is loaded, because entries of unregistered types are left out. "INTEGER" is
// entered for wizard values but not for parameters.
void RegisterWizardClasses(TMotWizManager& Manager) {
    Manager.RegisterWizValClass("DOUBLE", &WizValClass<TWizValDouble>);
    Manager.RegisterWizValClass("STRING", &WizValClass<TWizValString>);
    Manager.RegisterWizValClass("INTEGER", &WizValClass<TWizValInteger>);
    Manager.RegisterWizParClass("DOUBLE", &WizParClass<TWizParDouble>);
    Manager.RegisterWizParClass("STRING", &WizParClass<TWizParString>);
    Manager.RegisterWizParClass("ENUM", &WizParClass<TWizParEnum>);
    Manager.RegisterWizParClass("BOOLEAN", &WizParClass<TWizParBoolean>);
}

void InitMotWizardManager() {
    static std::unique_ptr<TMotWizManager> manager;
    // The global pointer is cleared before the assignment below destroys an earlier manager, and
    // set again once the new one has its classes. Code that asks in between gets null, not a dying
    // or half prepared manager.
    SetMotWizardManager(nullptr);
    manager = std::make_unique<TMotWizManager>();
    RegisterWizardClasses(*manager);
    SetMotWizardManager(manager.get());
}

} // namespace vo
