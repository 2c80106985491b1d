/*
 * Finds and loads the module descriptions (.IN2) that belong to a device's parameter trees, and
 * lets the service start only when each tree has one. Online, the tree names come from a walk
 * through the drive's info nodes; offline, from a configuration file or the configuration wizard.
 * Both ways fill FModuleList and meet in SearchAndDecide, which matches names to files, asks the
 * user about compatible but inexact ones and calls LoadModuleData. FAvaiableModule is parallel to
 * FModuleList only when no description is missing, the one case in which loading is reached.
 * Shutting down or going offline is held back while a configuration transfer runs.
 */
#include "devices/ModulSrv.h"

#include "comm/OvraResults.h"
#include "devices/ConfWiz.h"
#include "devices/ConfXfer.h"
#include "devices/ExeInfNd.h"
#include "devices/QsBasic.h"
#include "kernel/functions.h"
#include "devices/StatSrv.h"
#include "kernel/AnsiText.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/LanguageMan.h"
#include "kernel/LoginPrompts.h"
#include "kernel/PrgVars.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "platform/Cp1252.h"
#include "platform/FileNames.h"
#include "storagelib/RefObj.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

#include <algorithm>
#include <system_error>

namespace vo {

namespace {

constexpr int32_t FileTypeProgram = 2;
constexpr int32_t FileTypeParameterTree = 5;
// Stands in FFileName, in upper or lower case, when there is no file to read and the wizard
// supplies the trees.
const char* const CreateOffline = "CREATEOFFLINE";

MyAnsiString Upper(std::string_view S) {
    return UpperCaseText(MyAnsiString(S));
}

// Names that differ only in case are ordered by their exact characters. The sorted order thus does
// not depend on how the directory happens to list them, which matters because searches take the
// first match.
bool LessByName(const MyAnsiString& A, const MyAnsiString& B) {
    const int c = ansi::CompareText(A, B);
    return c != 0 ? c < 0 : A < B;
}

// The default is returned both for a missing entry and for one that is not a number.
int64_t NumberOf(TSLObject* O, int64_t Default) {
    if (auto* n = dynamic_cast<TSLNumber*>(O))
        return n->GetLongintValue();
    return Default;
}

MyAnsiString StringOf(TSLObject* O) {
    if (auto* s = dynamic_cast<TSLString*>(O))
        return MyAnsiString(s->GetStringValue());
    return {};
}

MyAnsiString ProductName() {
    return ShellServices().GetProductInfoStr("ProgramName");
}

MyAnsiString HomePage() {
    return ShellServices().GetCompanyInfoStr("HomePage");
}

// The stored data of a named object (raises when it cannot be read).
TSLObject* ReadStored(const MyAnsiString& Name) {
    TStorageManager* m = StorageManager();
    if (!m)
        throw Exception("TModuleService: no storage manager");
    TSLStorageObject* o = m->GetObject(Name);
    return o->GetData();
}

// The module a description says it describes when that is not the tree it
// was found for (empty when it is, or when the description does not say):
// its file name, else its base name. The tree's base name is the part of its
// name before the first '_' (also in its second spelling).
MyAnsiString OtherModule(TSLDictionary& Data, const MyAnsiString& TreeName) {
    auto* info = dynamic_cast<TSLDictionary*>(Data.FindObjWithName("ModuleInfo"));
    if (!info)
        return {};
    const MyAnsiString base = StringOf(info->FindObjWithName("BaseName"));
    if (base.empty())
        return {};
    // A name without '_' is returned whole, because substr accepts npos as its length.
    auto baseOf = [](const MyAnsiString& Name) { return Name.substr(0, Name.find('_')); };
    // Either spelling will do: for the tree "ApplTr7300Dorvan_K1" the base names
    // "ApplTr7300Dorvan" and "ApplTrDorvan" are both accepted.
    if (ansi::SameText(base, baseOf(TreeName)) || ansi::SameText(base, baseOf(SecondTreeName(TreeName))))
        return {};
    const MyAnsiString file = StringOf(info->FindObjWithName("FileName"));
    return file.empty() ? base : file;
}

} // namespace

// ------------------------------------------------------------------ modules

void TModuleItem::SetData(TSLDictionary* AData) {
    // The data is kept even when it has no "ModuleInfo"; the fields then hold their earlier
    // values. With it, a missing entry also leaves its field alone. An entry of the wrong type
    // empties a text field but leaves a number field unchanged.
    FData = TRef<TSLDictionary>(AData);
    auto* info = AData ? dynamic_cast<TSLDictionary*>(AData->FindObjWithName("ModuleInfo")) : nullptr;
    if (!info)
        return;
    if (TSLObject* o = info->FindObjWithName("BaseName"))
        FBaseName = StringOf(o);
    if (TSLObject* o = info->FindObjWithName("SubName"))
        FSubName = StringOf(o);
    if (TSLObject* o = info->FindObjWithName("BetaInfo"))
        FBetaInfo = StringOf(o);
    FVersion = static_cast<int32_t>(NumberOf(info->FindObjWithName("Version"), FVersion));
    FSubVersion = static_cast<int32_t>(NumberOf(info->FindObjWithName("SubVersion"), FSubVersion));
    FTreeID = static_cast<int32_t>(NumberOf(info->FindObjWithName("TreeID"), FTreeID));
    FTreeLevel = static_cast<int32_t>(NumberOf(info->FindObjWithName("TreeLevel"), FTreeLevel));
}

// ------------------------------------------------------------------ search

TDescriptionFolder::TDescriptionFolder(const std::filesystem::path& Folder) {
    List(Folder, RealPathToStored(Folder));
}

// Adds a folder's own files in name order, then goes into its subfolders in name order. Since both
// searches return the first hit, a file found higher up wins over one of the same name further
// down the same branch.
void TDescriptionFolder::List(const std::filesystem::path& Folder, const MyAnsiString& Stored) {
    std::error_code ec;
    std::filesystem::directory_iterator it(Folder, ec);
    // A folder that cannot be opened adds nothing; the searches then find no description there,
    // and no error is raised.
    if (ec)
        return;
    std::vector<std::pair<MyAnsiString, std::filesystem::path>> files, folders;
    for (const auto& entry : it) {
        const MyAnsiString name = RealPathToStored(entry.path().filename());
        if (entry.is_directory(ec)) {
            // Folders whose name starts with a dot are not entered.
            if (!name.empty() && name[0] != '.')
                folders.emplace_back(name, entry.path());
        } else if (entry.is_regular_file(ec)) {
            files.emplace_back(name, entry.path());
        }
    }
    auto byName = [](const auto& A, const auto& B) { return LessByName(A.first, B.first); };
    std::sort(files.begin(), files.end(), byName);
    std::sort(folders.begin(), folders.end(), byName);
    // The full stored path is kept for loading, the upper-case bare name for comparing; the folder
    // a file is in plays no part in matching.
    for (const auto& [name, path] : files)
        FFiles.push_back(TEntry{Stored + "\\" + name, Upper(name)});
    for (const auto& [name, path] : folders)
        List(path, Stored + "\\" + name);
}

// Compares the complete file name without regard to case, at any depth of the folder tree. Empty
// means not found.
MyAnsiString TDescriptionFolder::FindExact(const MyAnsiString& Name) const {
    const MyAnsiString want = Upper(Name) + ".IN2";
    for (const auto& f : FFiles)
        if (f.Upper == want)
            return f.Stored;
    return {};
}

// Accepts files that continue the prefix with a further part: "Tree_K1" matches "TREE_K1_B2.IN2"
// but, thanks to the added '_', not "TREE_K10_B2.IN2". The first such file in list order is taken,
// with no ranking among candidates.
MyAnsiString TDescriptionFolder::FindFallback(const MyAnsiString& Prefix) const {
    const MyAnsiString head = Upper(Prefix) + "_";
    const MyAnsiString tail = ".IN2";
    // The length test comes first because it keeps the subtraction below from wrapping round, and
    // keeps prefix and extension from sharing characters.
    for (const auto& f : FFiles)
        if (f.Upper.size() >= head.size() + tail.size() && f.Upper.compare(0, head.size(), head) == 0 &&
            f.Upper.compare(f.Upper.size() - tail.size(), tail.size(), tail) == 0)
            return f.Stored;
    return {};
}

// Replaces only the part before the first '_' and keeps the rest: "IntfTr7300CmdTabIO_K1_2"
// becomes "IntfTrCmdTabIO_K1_2". The comparison is case-sensitive, and a name that is not listed
// comes back unchanged.
MyAnsiString SecondTreeName(const MyAnsiString& TreeName) {
    const size_t us = TreeName.find('_');
    if (us == MyAnsiString::npos)
        return TreeName;
    const MyAnsiString first = TreeName.substr(0, us);
    const MyAnsiString rest = TreeName.substr(us + 1);
    if (first == "ApplTr7300Dorvan")
        return "ApplTrDorvan_" + rest;
    if (first == "ApplTr7300MasterSlave")
        return "ApTrMasterSlave_" + rest;
    if (first == "IntfTr7300CmdTabIO")
        return "IntfTrCmdTabIO_" + rest;
    return TreeName;
}

// Cuts at the last '_': "Tree_K1_2_B3" gives "Tree_K1_2", and a closing '_' alone is cut as well.
// A name without '_' gives an empty string.
MyAnsiString ClearBetaInfo(const MyAnsiString& TreeName) {
    const size_t us = TreeName.rfind('_');
    return us == MyAnsiString::npos ? MyAnsiString() : TreeName.substr(0, us);
}

// Rebuilds the name from its first three parts with the second one translated; a fourth part is
// dropped. "Tree_QTR05_12_B1" becomes "Tree_S05_12", to which FindFallback then adds its own '_'.
MyAnsiString ClearBetaAndSubInfo(const MyAnsiString& TreeName) {
    std::vector<MyAnsiString> parts;
    size_t from = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t us = TreeName.find('_', from);
        if (us == MyAnsiString::npos) {
            parts.push_back(from <= TreeName.size() ? TreeName.substr(from) : MyAnsiString());
            // One past the end marks the name as used up, so the remaining rounds add empty parts.
            // "A_B" yields "A", "B" and "", and parts[1] and parts[2] can be read whatever the
            // input.
            from = TreeName.size() + 1;
        } else {
            parts.push_back(TreeName.substr(from, us - from));
            from = us + 1;
        }
    }
    const MyAnsiString& second = parts[1];
    MyAnsiString mapped = second;
    // Whatever precedes the marker is lost, what follows it is kept: "QTR05" gives "S05" and
    // "M7300A" gives "K40A". Plain "M7300" stays as it is, and an empty part becomes "R7300".
    // "QTR" is tested first and decides when both markers occur.
    if (const size_t q = second.find("QTR"); q != MyAnsiString::npos)
        mapped = "S" + second.substr(q + 3);
    else if (const size_t m = second.find("M7300"); m != MyAnsiString::npos && second != "M7300")
        mapped = "K40" + second.substr(m + 5);
    else if (second.empty())
        mapped = "R7300";
    return parts[0] + "_" + mapped + "_" + parts[2];
}

// Goes from the strictest match to the loosest and stops at the first hit. A hit under the second
// spelling still counts as exact, so the user is not asked about it.
TDescriptionMatch SearchModuleDescription(const TDescriptionFolder& Folder, const MyAnsiString& TreeName) {
    TDescriptionMatch match;
    match.FileName = Folder.FindExact(TreeName);
    MyAnsiString name = TreeName;
    if (match.FileName.empty() && name.find('_') != MyAnsiString::npos) {
        // The new spelling also stays in force for the fallback searches below.
        name = SecondTreeName(name);
        match.FileName = Folder.FindExact(name);
    }
    if (!match.FileName.empty()) {
        match.Kind = TMatchKind::mkExact;
        return match;
    }
    // Dropping the last part keeps the second part as the drive names it; only if that fails is
    // the translated second part tried.
    match.FileName = Folder.FindFallback(ClearBetaInfo(name));
    if (match.FileName.empty())
        match.FileName = Folder.FindFallback(ClearBetaAndSubInfo(name));
    match.Kind = match.FileName.empty() ? TMatchKind::mkNone : TMatchKind::mkFallback;
    return match;
}

// ------------------------------------------------------------------ service

TModuleService::TModuleService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TDeviceService(AOwner, AProfDict),
      FServiceProvider(std::make_unique<TServiceProvider>(this, "Module Service")),
      FInfoNodeList(std::make_unique<TInfoNodeList>()) {}

TModuleService::~TModuleService() {
    FConfigTransfer.reset();
    FInfoNodeList.reset();
    ClearModules();
}

// Has to run before each import: ExplainImportAbort keeps the first reason it gets, so one left
// from an earlier import would hide the new one.
void TModuleService::BeginImportReport() {
    FImportAborted = false;
    FImportAbortReason.clear();
    FImportNotes.clear();
    FImportWrittenParts.clear();
}

void TModuleService::AbortImport(const MyAnsiString& Reason) {
    FImportAborted = true;
    ExplainImportAbort(Reason);
}

// The first non-empty reason wins and later ones are ignored. It does not set the aborted flag, so
// a reason can be noted before AbortImport is called, and it then stands.
void TModuleService::ExplainImportAbort(const MyAnsiString& Reason) {
    if (FImportAbortReason.empty())
        FImportAbortReason = Reason;
}

// The transfer is made at first use and reused, while the registration of the services' interfaces
// is repeated at every call.
TConfigTransfer& TModuleService::ConfigTransfer() {
    if (!FConfigTransfer)
        FConfigTransfer = std::make_unique<TConfigTransfer>(Owner());
    FConfigTransfer->RegisterServiceInterfaces();
    return *FConfigTransfer;
}

bool TModuleService::TransferRunning() const { return FConfigTransfer && FConfigTransfer->ExecuteCommand() != ecIdle; }

// Sets the status to the value it already has: what counts is the call, which gives a logout held
// back by LeaveAfterTheTransfer its chance to go on.
void TModuleService::TransferEnded() {
    // The device looks at the service again.
    if (FServiceStatus == dsStarted && Owner().Leaving())
        SetServiceStatus(FServiceStatus);
}

// The four info pointers refer to dictionaries inside the modules' data and do not own them, so
// they must be reset together with the list.
void TModuleService::ClearModules() {
    FModuleList.clear();
    FAvaiableModule.clear();
    FMatchKinds.clear();
    FOSModuleInfo = FMCModuleInfo = FIntfModuleInfo = FApplModuleInfo = nullptr;
}

// The reference holds until ClearModules destroys the item, which happens at each new search for
// trees.
TModuleItem& TModuleService::GetModule(int AIndex) const {
    if (AIndex < 0 || AIndex >= GetModuleCount())
        throw Exception("TModuleService.GetModule: index out of bounds");
    return *FModuleList[static_cast<size_t>(AIndex)].second;
}

// The index counts the files found, not the modules: a module without a description has no entry,
// so the two numberings agree only when none is missing.
const MyAnsiString& TModuleService::GetModuleFileName(int AIndex) const {
    if (AIndex < 0 || AIndex >= static_cast<int>(FAvaiableModule.size()))
        throw Exception("TModuleService.GetModuleFileName: index out of bounds");
    return FAvaiableModule[static_cast<size_t>(AIndex)];
}

const MyAnsiString& TModuleService::GetDocAtIndex(int Index) const {
    if (Index < 0 || Index >= GetNumberOfDocuments())
        throw Exception("TModuleService.GetDocAtIndex: index out of bounds");
    return FRelevantDocList[static_cast<size_t>(Index)];
}

const MyAnsiString& TModuleService::GetMotionCmdListFileName(int Index) const {
    if (Index < 0 || Index >= GetNumberOfMotioncmdListFiles())
        throw Exception("TModuleService.GetMotionCmdListFileName: index out of bounds");
    return FMotionCmdListFiles[static_cast<size_t>(Index)];
}

// The first module whose "InstanceInfoDict" has the name decides, and later modules are not asked.
// A number counts as true unless it is 0; an entry that is neither boolean nor number gives
// Default, as does a name no module has.
bool TModuleService::IsServiceActive(const MyAnsiString& ServiceName, bool Default) const {
    for (const auto& [name, module] : FModuleList) {
        TSLDictionary* data = module->GetData();
        auto* inst = data ? dynamic_cast<TSLDictionary*>(data->FindObjWithName("InstanceInfoDict")) : nullptr;
        if (!inst)
            continue;
        if (TSLObject* o = inst->FindObjWithName(ServiceName)) {
            if (auto* b = dynamic_cast<TSLBoolean*>(o))
                return b->GetBooleanValue();
            return NumberOf(o, Default ? 1 : 0) != 0;
        }
    }
    return Default;
}

MyAnsiString TModuleService::GetUpdateRequestString() {
    return "Please update " + ProductName() + " from " + HomePage() + ".";
}

// Answers only after a walk has found a program node; otherwise Value and Found are left as the
// caller set them.
void TModuleService::DoGetStrVar(const MyAnsiString& VarName, MyAnsiString& Value, bool& Found) {
    if (ansi::SameText(VarName, "ProgramStartAddr") && FInfoNodeProgram) {
        Value = ansi::Fmt("%d", FInfoNodeProgram->GetStartAddress());
        Found = true;
    }
}

// Sets Wait in either case, also back to false, and returns the same value so that ShutDown can
// stop there.
bool TModuleService::LeaveAfterTheTransfer(bool& Wait) {
    // An import or export under way ends first (it sends nothing more, and
    // says so): its message and its caller need the device as it was.
    // Not one whose question is open and runs this logout in its loop: it
    // ends only after the question, which then says the drive went.
    Wait = TransferRunning() && !FConfigTransfer->InStep();
    if (Wait)
        FConfigTransfer->CutOffByLeaving();
    return Wait;
}

void TModuleService::ChangeToOffline(bool& Wait) { LeaveAfterTheTransfer(Wait); }

// While the transfer runs nothing is released and the status stays as it is; only a call that
// finds it ended or inside its own step does the actual stopping.
void TModuleService::ShutDown(bool& Wait) {
    if (LeaveAfterTheTransfer(Wait))
        return;
    FCurveInfo.Reset();
    FOsciInfo.Reset();
    SetServiceStatus(dsStopped);
}

// May be called repeatedly during a start. The first call, in dsStopped, sets the defaults and,
// online, goes straight on to StartOnline; later calls only repeat that last step. Offline and
// archive devices finish within the one call.
void TModuleService::StartUp(bool& Wait) {
    if (FServiceStatus == dsStopped) {
        // Defaults for entries the descriptions may leave out, renewed at each start so that
        // nothing remains from the previous one.
        FStartAddrOfCmdTabEntries = -1;
        FNumOfCmdTabEntries = -1;
        FCmdTabEraseFlash = 3;
        FADFFileExt = "adf";
        switch (Owner().DeviceType()) {
        case dtOnline:
            // Both dictionaries must exist before LoadModuleData runs, since it copies entries
            // straight into them; ShutDown lets them go.
            FCurveInfo = MakeRef<TSLDictionary>();
            FOsciInfo = MakeRef<TSLDictionary>();
            FOvraService = Owner().FindService<TBasicOvraService>("OvraService");
            FStatusService = Owner().ServiceExists("StatusService") ? &Owner().GetService("StatusService") : nullptr;
            if (!FOvraService || !FStatusService) {
                StartFailed("a required service is missing");
                return;
            }
            SetServiceStatus(dsStarting);
            break;
        case dtOffline:
        case dtArchive:
            FCurveInfo = MakeRef<TSLDictionary>();
            FOsciInfo = MakeRef<TSLDictionary>();
            FFileName = Owner().GetStrVar("ConfigFile");
            StartOffline();
            return;
        default: StartFailed("unknown device type"); return;
        }
    }
    if (FServiceStatus == dsStarting && Owner().DeviceType() == dtOnline)
        StartOnline(Wait);
}

void TModuleService::StartOnline(bool& Wait) {
    // Returns without touching Wait: the walk needs the started OvraService, so it is left to a
    // later call of StartUp.
    if (!FOvraService || FOvraService->ServiceStatus() != dsStarted)
        return;
    Wait = true;
    // StartUp comes here again while the walk is under way; without this test a second walk would
    // be started on the same list.
    if (FInfoNodeList->WorkState() != TInfoNodeList::TWorkState::stReady)
        return; // the walk runs; its end changes the status
    LoginInfoWindow().AddString("Search for parameter trees in the drive.");
    FInfoNodeList->ReadInfoNodes(*FOvraService, 0, [this](TInfoNodeList&) { ReadInfoNodesResponse(); });
}

void TModuleService::AddModule(const MyAnsiString& Name) {
    FModuleList.emplace_back(Name, std::make_unique<TModuleItem>(Name));
}

void TModuleService::ReadInfoNodesResponse() {
    ClearModules();
    // Points into FInfoNodeList, whose items belong to the walk just ended, so the old value is
    // dropped before anything else happens.
    FInfoNodeProgram = nullptr;
    TLoginInfoWindow& info = LoginInfoWindow();
    if (const uint8_t failure = FInfoNodeList->Failure(); failure != 0) {
        // Trees missing from a walk the drive broke off would look like
        // firmware without a description.
        const MyAnsiString text = DrivePrefix(Owner()) + "The search for parameter trees in the drive failed (" +
            GetOvraErrorMessage(failure) + "); the drive cannot be used.";
        LogError(text);
        SetServiceStatus(dsError);
        ShowErrorMessage(text);
        return;
    }
    for (int i = 0; i < FInfoNodeList->GetCount(); ++i) {
        TInfoNodeItem& node = FInfoNodeList->GetItem(i);
        if (node.GetFileType() != FileTypeParameterTree)
            continue;
        const MyAnsiString name = node.GetCompleteName();
        const bool known = std::any_of(FModuleList.begin(), FModuleList.end(),
                                       [&](const auto& m) { return m.first == name; });
        // A name is taken once only; the repeated node is reported and the start goes on with the
        // first.
        if (known) {
            MessageDlg(name + " already exists in the module list", TMsgDlgType::mtError, {TMsgDlgBtn::mbOK});
            continue;
        }
        AddModule(name);
        info.AddString("Parameter tree found: " + name + ".IN2");
    }
    info.AddString("");
    for (int i = 0; i < FInfoNodeList->GetCount(); ++i)
        if (FInfoNodeList->GetItem(i).GetFileType() == FileTypeProgram) {
            // The first program node is used; DoGetStrVar takes the start address from it.
            FInfoNodeProgram = &FInfoNodeList->GetItem(i);
            break;
        }
    info.AddString("Search disk for the requested in2 files: ");
    const TDeviceServiceStatus result = SearchAndDecide(true);
    // SearchAndDecide can put a question to the user, and the status may have changed by the time
    // it returns. A successful result is therefore set only if the service is still starting, an
    // error in any case.
    if (FServiceStatus == dsStarting || result == dsError)
        SetServiceStatus(result);
}

// Returns the status the service should take. Setting it is left to the caller, apart from the
// errors LoadModuleData sets itself.
TDeviceServiceStatus TModuleService::SearchAndDecide(bool Online) {
    MyAnsiString dir = WorkDir();
    if (dir.empty() && StorageManager())
        dir = StorageManager()->GetProgramDir();
    // "Firmware" is appended without a separator, so the directory has to end with one.
    const TDescriptionFolder folder(StoredPathToRealPath(dir + "Firmware"));
    TLoginInfoWindow& info = LoginInfoWindow();
    FAvaiableModule.clear();
    FMatchKinds.clear();
    // Becomes true only when the user turns down compatible descriptions, which tells that case
    // apart from the other errors.
    FDeclined = false;
    bool fallback = false, missing = false;
    for (const auto& [name, module] : FModuleList) {
        const TDescriptionMatch match = SearchModuleDescription(folder, name);
        FMatchKinds.push_back(match.Kind);
        if (match.Kind == TMatchKind::mkNone) {
            missing = true;
            continue;
        }
        FAvaiableModule.push_back(match.FileName);
        if (match.Kind == TMatchKind::mkExact) {
            info.AddString("in2 file found: " + name + ".IN2");
        } else {
            fallback = true;
            info.AddString("Compatible in2 file found: " + ChangeExtension(NamePart(match.FileName), ".IN2"));
        }
    }

    // With every match exact there is nothing to ask.
    if (!missing && !fallback)
        return LoadModuleData() ? dsStarted : dsError;

    const MyAnsiString release = Online ? FOvraService->ReleaseInfo() : FFirmwareRelease;
    TLoginQuestion q;
    q.Details = LangText(Online ? "TreesOnController" : "TreesInConfig") + "\r";
    // A tree of a configuration made offline without beta text is named
    // with a closing "_" (its descriptions are found by that); the user
    // knows it without.
    for (const auto& m : FModuleList)
        q.Details += " " + (m.first.size() > 1 && m.first.back() == '_' ? m.first.substr(0, m.first.size() - 1) : m.first) +
            "\r";
    q.Details += "\r" + LangText("AvailableTrees") + "\r";
    for (const auto& f : FAvaiableModule)
        q.Details += " " + NamePart(f) + "\r";
    q.Details += "\r";

    // One missing description is enough to refuse the device, even if all other trees were
    // matched. The prompt then has a single button and its answer is not used.
    if (missing) {
        if (Online) {
            q.Message = LangTextFmt("UnknownFirmware", {ProductName(), release, HomePage()});
        } else {
            MyAnsiString product = ProductName();
            if (ansi::SameText(FFileName, CreateOffline))
                product += " " + ShellServices().GetProductInfoStr("ProgramVersionCaption");
            q.Message = LangTextFmt("UnknownFirmwareOffline", {release, product, HomePage()});
        }
        q.YesVisible = false;
        q.NoCaption = "OK";
        LoginQuestionPrompt().Ask(q);
        return dsError;
    }
    q.Message = Online ? LangTextFmt("NotExactINIFile", {ProductName(), release, HomePage()})
                       : LangTextFmt("NotExactINIFileOffline", {release, ProductName()});
    // Only an explicit yes loads inexact descriptions; any other answer counts as a refusal.
    if (LoginQuestionPrompt().Ask(q) != mrYes) {
        FDeclined = true;
        return dsError;
    }
    return LoadModuleData() ? dsStarted : dsError;
}

// Gathers the tree names and the firmware release from the file or the wizard, then takes the same
// route as the online start. Only format version 3 is accepted; a file that is refused leaves the
// earlier module list in place, as that is cleared only after the checks.
void TModuleService::StartOffline() {
    FFirmwareRelease.clear();
    std::vector<MyAnsiString> trees;
    if (!ansi::SameText(FFileName, CreateOffline)) {
        int64_t version = 0;
        try {
            // A file that is no configuration says so, and where the
            // reader stopped.
            TRef<TSLDictionary> file = ReadConfigurationFile(FFileName);
            if (!file || file->GetCount() == 0)
                throw Exception("The configuration file '" + DisplayPath(FFileName) + "' is empty");
            auto* infoDict = dynamic_cast<TSLDictionary*>(file->FindObjWithName("Info"));
            auto* v = dynamic_cast<TSLNumber*>(infoDict->FindObjWithName("Version"));
            if (!v)
                throw Exception("'" + DisplayPath(FFileName) + "' has no configuration format version");
            version = v->GetLongintValue();
            FFirmwareRelease = StringOf(infoDict->FindObjWithName("FirmwareRelease"));
            if (version == 3)
                if (auto* list = dynamic_cast<TSLArray*>(infoDict->FindObjWithName("Trees")))
                    for (int i = 0; i < list->GetCount(); ++i) {
                        auto* t = dynamic_cast<TSLDictionary*>(list->GetObjAtIndex(i));
                        // An entry that is no dictionary still adds an empty name, so it is not
                        // silently passed over and the search has to find a description for it
                        // too.
                        trees.push_back(t ? StringOf(t->FindObjWithName("TreeName")) : MyAnsiString());
                    }
        } catch (const std::exception& e) {
            ShowErrorMessage(ExplainedText(e));
            SetServiceStatus(dsError);
            return;
        }
        if (version > 3) {
            ShowErrorMessage("Unknown configuration format version! This configuration cannot be imported!");
            SetServiceStatus(dsError);
            return;
        }
        // For these versions the tree list was never read, so they have to be turned away before
        // the check for an empty list below, which would give a different message.
        if (version < 3) {
            ShowErrorMessage("Old configuration format version! This configuration cannot be imported!");
            SetServiceStatus(dsError);
            return;
        }
    } else {
        TConfWizard& wizard = ConfWizard();
        for (int i = 0; i < wizard.GetNumberOfIniFile(); ++i)
            trees.push_back(wizard.GetNameAtIndex(i));
        FFirmwareRelease = wizard.FirmwareRelease();
    }
    ClearModules();
    for (const auto& t : trees)
        AddModule(t);
    // Needs its own exit: with no modules SearchAndDecide would find nothing missing and nothing
    // inexact, LoadModuleData would have nothing to fail on, and the service would count as
    // started.
    if (trees.empty()) {
        // No tree: nothing the program could describe.
        TLoginQuestion q;
        q.Message = LangTextFmt("UnknownFirmwareOffline", {FFirmwareRelease, ProductName(), HomePage()});
        q.YesVisible = false;
        q.NoCaption = "OK";
        LoginQuestionPrompt().Ask(q);
        SetServiceStatus(dsError);
        return;
    }
    SetServiceStatus(SearchAndDecide(false));
}

// Needs one file per module in FAvaiableModule, in the order of FModuleList. The first description
// that cannot be used ends the loading: all modules are cleared, the status becomes dsError and
// the user is told, so callers need only the result.
bool TModuleService::LoadModuleData() {
    FMotionCmdListFiles.clear();
    FOSModuleInfo = FMCModuleInfo = FIntfModuleInfo = FApplModuleInfo = nullptr;
    FRelevantDocList.clear();
    for (size_t i = 0; i < FModuleList.size(); ++i) {
        TModuleItem& module = *FModuleList[i].second;
        if (module.GetData())
            continue;
        try {
            auto* data = dynamic_cast<TSLDictionary*>(ReadStored(FAvaiableModule.at(i)));
            if (!data)
                throw Exception("module description is no dictionary");
            // Checked before anything is taken over from the description, so a wrong one leaves no
            // addresses or file names behind.
            if (const MyAnsiString other = OtherModule(*data, module.FName); !other.empty()) {
                // Another module's description in this one's place: its
                // parameters are not this firmware's, nothing is started on it.
                const MyAnsiString text = "The module description '" + DisplayPath(FAvaiableModule.at(i)) +
                    "' describes module " + other + ", not " + module.FName + ": the device is not started on it.";
                LogError(text);
                ShowErrorMessage(text);
                ClearModules();
                SetServiceStatus(dsError);
                return false;
            }
            // Settings are gathered across all modules: an absent entry leaves the value found so
            // far, and for the single values a later module overrides an earlier one, while
            // command list files and documents add up.
            if (auto* inst = dynamic_cast<TSLDictionary*>(data->FindObjWithName("InstanceInfoDict"))) {
                if (TSLObject* o = inst->FindObjWithName("MCDataFile"))
                    FMotionCmdListFiles.push_back(StringOf(o));
                if (TSLObject* o = inst->FindObjWithName("StartAddrOfCmdTabEntries"))
                    FStartAddrOfCmdTabEntries = static_cast<int32_t>(NumberOf(o, -1));
                if (TSLObject* o = inst->FindObjWithName("NumOfCmdTabEntries"))
                    FNumOfCmdTabEntries = static_cast<int32_t>(NumberOf(o, -1));
                if (TSLObject* o = inst->FindObjWithName("CmdTabEraseFlash"))
                    FCmdTabEraseFlash = static_cast<int32_t>(NumberOf(o, 3));
                if (TSLObject* o = inst->FindObjWithName("ADFFileExt"))
                    FADFFileExt = StringOf(o);
                // Keys the description does not have are skipped, so readers of the two
                // dictionaries must expect gaps.
                auto copy = [&](TSLDictionary* To, const MyAnsiString& Key, const MyAnsiString& As) {
                    if (TSLObject* o = inst->FindObjWithName(Key))
                        To->SetObjWithName(As, o->CopyRef().Get());
                };
                copy(FOsciInfo.Get(), "NumberOfSampling", "NumberOfSampling");
                // Covers 24 keys, from "Ch_1_Dir" to "Ch_8_On"; the trigger loop below adds four,
                // from "Trig_1_Dir" to "Trig_2_Var".
                for (int n = 1; n <= 8; ++n)
                    for (const char* k : {"_Dir", "_Var", "_On"}) {
                        const MyAnsiString key = ansi::Fmt("Ch_%d%s", n, k);
                        copy(FOsciInfo.Get(), key, key);
                    }
                for (int n = 1; n <= 2; ++n)
                    for (const char* k : {"_Dir", "_Var"}) {
                        const MyAnsiString key = ansi::Fmt("Trig_%d%s", n, k);
                        copy(FOsciInfo.Get(), key, key);
                    }
                // These two entries change their names on the way, so code reading FCurveInfo has
                // to ask for the new ones; the keys after them keep theirs.
                copy(FCurveInfo.Get(), "NumOfCurves", "MaxNumberOfCurves");
                copy(FCurveInfo.Get(), "StartAddrOfCurves", "CurveBlockStartAddr");
                for (const char* k : {"CurvesBlockSize", "CurveHeaderSize", "ProposalCurveLength", "CurvesEraseFlash",
                                      "CurveOffsetPtrSize"})
                    copy(FCurveInfo.Get(), k, k);
                // Gaps in the numbering are allowed and close up: "Document_1" and "Document_3"
                // end up at list positions 0 and 1.
                for (int n = 1; n <= 19; ++n)
                    if (TSLObject* o = inst->FindObjWithName(ansi::Fmt("Document_%d", n)))
                        FRelevantDocList.push_back(StringOf(o));
            }
            if (auto* mi = dynamic_cast<TSLDictionary*>(data->FindObjWithName("ModuleInfo"))) {
                // A missing level counts as 0 and sets none of the pointers. The dictionary
                // belongs to the module's data, which SetData below keeps alive.
                switch (NumberOf(mi->FindObjWithName("TreeLevel"), 0)) {
                case 1: FOSModuleInfo = mi; break;
                case 2: FMCModuleInfo = mi; break;
                case 3: FIntfModuleInfo = mi; break;
                case 4: FApplModuleInfo = mi; break;
                default: break;
                }
            }
            // Comes last, so a module has data only once its description has been read to the end.
            module.SetData(data);
        } catch (const std::exception& e) {
            LogError(ansi::Fmt("couldn't load module '%s' (%s)", module.FName.c_str(), e.what()));
            // The user learns which file is broken and where (the reader's
            // text names the file and the line), not only a device in error.
            ShowErrorMessage("The module description '" + DisplayPath(FAvaiableModule.at(i)) + "' of the module '" + module.FName +
                             "' could not be read: " + e.what());
            // Has to follow the messages, because module refers to an item of the list that is
            // destroyed here.
            ClearModules();
            SetServiceStatus(dsError);
            return false;
        }
    }
    return true;
}

} // namespace vo
