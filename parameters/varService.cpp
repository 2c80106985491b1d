/*
 * Keeps a device's variables in sections, loads them from the module data and moves their values
 * in batches through an actor of the communication client. Requests are collected in a bracket;
 * when the outermost one closes, the internal client asks for its turn, UpdateValues fills and
 * starts the actor, and UpdateValuesResponse hands the answers back to the variables. FStatus,
 * FUpdateRunning and FUpdateRequest carry a batch from step to step. Deleting takes two steps:
 * items are flagged first and erased in ProviderUpdateDone after the clients were notified.
 * Batches are held back until StartUp has reached dsStarted.
 */
#include "parameters/varService.h"

#include "comm/ServActr.h"

#include "comm/OvraClnt.h"
#include "devices/ModulSrv.h"
#include "devices/QsBasic.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/HexBytes.h"
#include "kernel/ModTree.h"
#include "kernel/PropItms.h"
#include "kernel/PropList.h"
#include "kernel/UserPrompt.h"
#include "parameters/ParMan.h"
#include "parameters/PtStr.h"
#include "parameters/ParSrv.h"
#include "parameters/PtGen.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/VisCtrl.h"
#include "parameters/varDatIntf.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Rec.h"

#include <algorithm>
#include <exception>
#include <string>

namespace vo {

namespace {

constexpr int DirImageIndex = 35;
constexpr int ServiceImageIndex = 100;
// Has every permission bit set, so the section shows for any read mask that is not 0.
constexpr std::uint8_t UserDirPermission = 255;
// A tree section takes its caption prefix from the nearest earlier section of a lower level, so
// sections of level 5 or less never get "User Defined:" in front.
constexpr std::int32_t UserDirLevel = 5;
// Shares bit 0x01 with the read masks for user permissions 3, 7 and 15, but nothing with the 0x40
// of user permission 1.
constexpr std::uint8_t JobDirPermission = 3;
// Tested in AddrUsage by CreateVarFromPar; without it the new variable loses its write
// permissions.
constexpr std::uint16_t AddrLiveBit = 0x100;
// Together 0x2A, the same bits that GetPermissionWrite gives for user permission 15.
constexpr std::uint8_t WriteBits = 0x20 | 0x08 | 0x02;
constexpr std::size_t MaxCaptionLength = 65;
// A string parameter's text as the parameter views show it at most.
constexpr int StringParameterMaxSize = 64;
// How long the internal client pauses before it looks again whether a held
// batch can go (the drive offline, the service not started).
constexpr std::int32_t HeldBatchPollMs = 50;

// Changes a to z only and leaves bytes above 0x7F alone, so the caption search tells accented
// upper and lower case apart, unlike Cp1252UpperCase.
MyAnsiString AsciiUpper(const MyAnsiString& S) {
    MyAnsiString r = S;
    for (char& c : r)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return r;
}

// The mask keeps the low 16 bits, so the text fits four digits: 1234 gives "04D2", -1 gives
// "FFFF".
MyAnsiString Hex4(std::int32_t V) {
    return HexText(static_cast<unsigned>(V) & 0xFFFFu, 4);
}

// Null for a null object as well as for one of another class.
const TSLNamedCollection* Named(TSLObject* O) { return dynamic_cast<const TSLNamedCollection*>(O); }

} // namespace

// ------------------------------------------------------------------ manager

bool TVariableManager::TNoCase::operator()(const MyAnsiString& A, const MyAnsiString& B) const {
    // "Bool" and "BOOL" are neither less than the other, so a container ordered by this treats
    // them as one key.
    return Cp1252UpperCase(A) < Cp1252UpperCase(B);
}

TVariableManager::TVariableManager() { ColsWidth.fill(VarDefaultColWidth); }

void TVariableManager::Initialize(const TSLDictionary& Dict) {
    ReadDisplayInfo(Dict, FShowDetails, ColsWidth.data(), VarColumnCount);
}

std::int32_t TVariableManager::GetColWidth(int Index) const {
    if (Index < 0 || Index >= VarColumnCount)
        throw Exception(MyAnsiString(ClassName()) + ".GetColWidth: index out of bounds");
    return ColsWidth[static_cast<std::size_t>(Index)];
}

namespace {

// Upper is matched against upper-cased input; Text is what the user sees.
struct TVarTypeName {
    const char* Upper;
    const char* Text;
};
// Codes 1..17.
constexpr TVarTypeName VarTypeNames[] = {
    {"SINT16", "SInt16"},
    {"UINT16", "UInt16"},
    {"SINT32", "SInt32"},
    {"UINT32", "UInt32"},
    {"SINT48", "SInt48"},
    {"UINT48", "UInt48"},
    {"BOOL16", "Bool16"},
    {"STRING", "String"},
    {"VELFLOAT", "VelFloat"},
    {"BOOL", "Bool"},
    {"SINT8", "SInt8"},
    {"UINT8", "UInt8"},
    {"ENUMDIR16", "UInt16 Enumerator"},
    {"ENUMCHILD16", "EnumChild16"},
    {"ENUMDIR8", "UInt8 Enumerator"},
    {"ENUMCHILD8", "EnumChild8"},
    {"FLOATIEEE754", "FloatIEEE754"},
};

} // namespace

// The code is the table position plus 1, so "uint16" gives 2 and a row inserted in the middle
// would renumber those after it. Not every display text can be read back: "UInt16 Enumerator"
// gives 0.
int TVariableManager::StrToVarType(const MyAnsiString& S) {
    const MyAnsiString upper = Cp1252UpperCase(S);
    for (std::size_t i = 0; i < std::size(VarTypeNames); ++i)
        if (upper == VarTypeNames[i].Upper)
            return static_cast<int>(i) + 1;
    return 0;
}

MyAnsiString TVariableManager::VarTypeToStr(int AVarType) {
    if (AVarType < 1 || AVarType > static_cast<int>(std::size(VarTypeNames)))
        return "NotDef";
    return VarTypeNames[AVarType - 1].Text;
}

void TVariableManager::RegisterVariableClass(TVarItemClass AClass, const MyAnsiString& AName) {
    // Checked first because emplace would leave the existing entry in place without a word.
    if (VariableClassExists(AName))
        throw Exception(MyAnsiString(ClassName()) + ".RegisterVariableClass: variable class with name " + AName +
                        " already registered");
    VariableClassList.emplace(AName, std::move(AClass));
}

bool TVariableManager::VariableClassExists(const MyAnsiString& AName) const {
    return VariableClassList.find(AName) != VariableClassList.end();
}

// Raises instead of returning null, so the sections can call the result at once; an unknown type
// name ends here before a variable is made.
const TVarItemClass& TVariableManager::GetVariableClass(const MyAnsiString& AName) const {
    const auto it = VariableClassList.find(AName);
    if (it == VariableClassList.end())
        throw Exception(MyAnsiString(ClassName()) + ".GetVariableClass: variable class with name " + AName +
                        " doesn't exist");
    return it->second;
}

// Never destroyed, so code running in static destructors at exit can still use it.
TVariableManager& VariableManager() {
    static TVariableManager* instance = new TVariableManager(); // lives until the process ends
    return *instance;
}

// Has to run once per manager, before any variable is created: GetVariableClass raises for names
// not registered, and a second run raises on the first name that is already there.
void RegisterVariableClasses(TVariableManager& AManager) {
    for (const TVarItemType& t : VarItemTypes()) AManager.RegisterVariableClass(t.Create, t.Name);
}

std::int32_t TVariableClient::GetColWidth(int Index) const {
    if (Index < 0 || Index > VarColumnCount)
        throw Exception(MyAnsiString(ClassName()) + ".GetColWidth: index out of bounds");
    return FColsWidth[static_cast<std::size_t>(Index)];
}

void TVariableClient::SetColWidth(int Index, std::int32_t Value) {
    if (Index < 0 || Index > VarColumnCount)
        throw Exception(MyAnsiString(ClassName()) + ".SetColWidth: index out of bounds");
    FColsWidth[static_cast<std::size_t>(Index)] = Value;
}

// ------------------------------------------------------------------ sections

namespace {

// Opens and closes an update bracket of the service's provider.
class TBracket {
public:
    // Closing in the destructor means that an exception between the two calls, such as an unknown
    // type in CreateVar, does not leave the update open.
    explicit TBracket(TVarItemOwner& AOwner) : FOwner(AOwner) { FOwner.BeginUpdate(); }
    ~TBracket() { FOwner.EndOfUpdate(); }
    // A copy would call EndOfUpdate a second time for one BeginUpdate.
    TBracket(const TBracket&) = delete;
    TBracket& operator=(const TBracket&) = delete;

private:
    TVarItemOwner& FOwner;
};

} // namespace

TDirItem::TDirItem(TVariableService& AOwner, const MyAnsiString& AName, const MyAnsiString& ACaption,
                   std::uint8_t APermission, bool AUserDef)
    : FUserDefined(AUserDef), FCaption(ACaption), FPermission(APermission), FOwner(&AOwner), FName(AName),
      FFlagSet(1u << dfCreated), FPropList(std::make_unique<TPropertyList>()) {
    // The tree node gets this section as its data, a plain pointer that the destructor has to
    // clear.
    FModel = &TModelItem::Create(AOwner.Owner().Owner().ModelManager(), this);
    FModel->SetCaption(ACaption);
    FModel->SetImageIndex(DirImageIndex);
    FModel->SetView(VariableManager().VarModelView());
    FPropList->SetObjType("Variable Section");
    auto& name = FPropList->Add<TStringProperty>("Name");
    // Id 2 makes GetStrVarProp return FCaption, so the property "Name" shows the caption and not
    // FName.
    name.Setup([](TObject* O, int Id) { return static_cast<TDirItem*>(O)->GetStrVarProp(Id); }, nullptr, 2);
    name.SetReadOnly(true);
}

TDirItem::~TDirItem() {
    // The variables go first, while the rest of the section still exists.
    FVarList.clear();
    if (FModel) {
        // Cleared before Release, so that a node that lives on does not lead back to a deleted
        // section.
        FModel->SetData(nullptr);
        FModel->Release();
    }
}

// Takes ownership and puts V after row Index: 0 gives position 1, -1 appends. The vector holds
// pointers, so references to the other variables stay good when it grows or shifts.
TVarItem& TDirItem::Insert(std::unique_ptr<TVarItem> V, int Index) {
    if (Index == -1) {
        FVarList.push_back(std::move(V));
        return *FVarList.back();
    }
    if (Index < -1 || Index >= GetCount())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    return **FVarList.insert(FVarList.begin() + Index + 1, std::move(V));
}

// The name is taken as given, even when it is empty or already used; FindVar then returns the
// first match. The variable gets its caption, name and type before it joins the section, and the
// change is announced when the bracket closes.
TVarItem& TDirItem::CreateVar(const MyAnsiString& AVarName, const MyAnsiString& AVarCaption,
                              const MyAnsiString& AVarType, int Index, TVarSourceType ASourceType) {
    TBracket bracket(*FOwner);
    const TVarItemClass& cls = VariableManager().GetVariableClass(AVarType);
    // Tested before the variable is built, although Insert tests the range again.
    if (Index < -1 || Index >= GetCount())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    std::unique_ptr<TVarItem> v = cls(*FOwner, this, ASourceType);
    v->SetCaption(AVarCaption);
    v->SetName(AVarName);
    v->SetVarType(AVarType);
    TVarItem& added = Insert(std::move(v), Index);
    FOwner->AddChangeInfo(vciCreated);
    return added;
}

// Describes the parameter in a dictionary of the kind SetConfig reads, so the variable sets itself
// up as if from configuration data. The branches differ in what they add: integers get scale, unit
// and limits, strings a maximum size. The variable is always appended.
TVarItem* TDirItem::CreateVarFromPar(const TParameter& P, TVarSourceType ASourceType) {
    TBracket bracket(*FOwner);
    const MyAnsiString cls = P.ClassName();
    MyAnsiString varType;
    TRef<TSLDictionary> conf(new TSLDictionary());
    std::uint8_t permission = P.Permission();
    // For example permission 0x3F without the live bit becomes 0x15: readable at the same levels,
    // writable at none.
    if (!(P.AddrUsage() & AddrLiveBit))
        permission = static_cast<std::uint8_t>(permission & ~WriteBits);
    conf->SetIntWithName("Permission", permission);
    conf->SetIntWithName("AddrUsage", P.AddrUsage());
    conf->SetIntWithName("UPID", P.UPID());
    // Caption "Speed" with UPID 1234 becomes "Speed_(04D2h)". The cut comes before the UPID is
    // added, so a long caption cannot push the UPID out.
    MyAnsiString caption = P.Caption() + "_(";
    if (caption.size() > MaxCaptionLength)
        caption.resize(MaxCaptionLength);
    conf->SetStrWithName("Caption", caption + Hex4(P.UPID()) + "h)");
    // Stands before the integer branch, so these classes get plain decimal display without scale,
    // unit or limits.
    if (cls == "TRadioDir16Parameter" || cls == "TRadioDirBitParameter" || cls == "TRadioDir32Parameter") {
        varType = cls == "TRadioDir32Parameter" ? "UInt32" : "UInt16";
        conf->SetStrWithName("DisplayMode", "DEC");
        conf->SetStrWithName("VarType", varType);
    } else if (const auto* ip = dynamic_cast<const TGenericIntParameter*>(&P)) {
        varType = P.TypeStr();
        conf->SetStrWithName("DisplayMode", P.DisplayMode());
        conf->SetStrWithName("VarType", varType);
        double scale = 1.0, offset = 0.0;
        MyAnsiString unit;
        if (const TDeviceUnit* u = ip->DeviceUnit()) {
            // Scale and offset are those of the unit system in use now; a parameter without a unit
            // keeps 1 and 0.
            const TUnitInfo info = u->GetUnitInfo(UnitManager().GetUnitSystem());
            scale = info.Scale;
            offset = info.Offset;
            unit = u->Name();
        }
        conf->SetFloatWithName("Scale", scale);
        conf->SetFloatWithName("Offset", offset);
        conf->SetStrWithName("UnitStr", unit);
        // The limits of a parameter not read yet stay 0.
        std::int64_t minValue = 0, maxValue = 0, defValue = 0;
        if (P.GetValid()) {
            minValue = ip->GetMinValueInt();
            maxValue = ip->GetMaxValueInt();
            defValue = ip->GetDefaultValue();
        }
        conf->SetIntWithName("MinValue", minValue);
        conf->SetIntWithName("MaxValue", maxValue);
        conf->SetIntWithName("DefValue", defValue);
        conf->SetIntWithName("UUID", ip->UUID());
    } else if (dynamic_cast<const TGenericStrParameter*>(&P)) {
        varType = P.TypeStr();
        conf->SetStrWithName("DisplayMode", P.DisplayMode());
        conf->SetStrWithName("VarType", varType);
        // The text's length on the drive; 64 where the parameter gives none.
        const auto* text = dynamic_cast<const TStringParameter*>(&P);
        conf->SetIntWithName("MaxSize", text && text->MaxSize() > 0 ? text->MaxSize() : StringParameterMaxSize);
        conf->SetStrWithName("Value", "");
    } else if (dynamic_cast<const TGenericBoolParameter*>(&P)) {
        varType = P.TypeStr();
        conf->SetStrWithName("DisplayMode", P.DisplayMode());
        conf->SetStrWithName("VarType", varType);
    } else {
        // No variable type fits this parameter. Nothing was inserted, and callers have to test for
        // null.
        return nullptr;
    }
    const TVarItemClass& make = VariableManager().GetVariableClass(varType);
    std::unique_ptr<TVarItem> v = make(*FOwner, this, ASourceType);
    v->SetConfig(*conf);
    // The decimal UPID is the name, the same form that LoadVariableFromTrees uses and
    // ReplaceUPIDTags looks for.
    v->SetName(std::to_string(P.UPID()));
    if (const TPropertyList* texts = P.PropList())
        v->PropList().SetInfoStr(*texts);
    TVarItem& added = Insert(std::move(v), -1);
    FOwner->AddChangeInfo(vciCreated);
    return &added;
}

// Keeps the name, type and source type of the original and appends the copy to this section. The
// value does not count as valid until it has been read.
TVarItem& TDirItem::CreateVarCopy(const TVarItem& SourceVar) {
    TBracket bracket(*FOwner);
    const TVarItemClass& make = VariableManager().GetVariableClass(SourceVar.VarType());
    std::unique_ptr<TVarItem> v = make(*FOwner, this, SourceVar.SourceType());
    v->ClearFlag(vfValid);
    v->SetCaption(SourceVar.Caption());
    v->SetName(SourceVar.GetVarName());
    v->SetVarType(SourceVar.VarType());
    if (TRef<TSLRecord> conf = SourceVar.GetConfig())
        v->SetConfig(*conf);
    // Set again after SetConfig, so the source's caption stands whatever the configuration brought
    // along.
    v->SetCaption(SourceVar.Caption());
    v->PropList().SetInfoStr(SourceVar.PropList());
    v->SetUPIDScale(SourceVar.IsUPIDScaled(), SourceVar.UPIDScaleUPID());
    TVarItem& added = Insert(std::move(v), -1);
    FOwner->AddChangeInfo(vciCreated);
    return added;
}

// Compares case exactly and returns the first match, which can be a variable flagged as deleted
// but not yet erased.
TVarItem* TDirItem::FindVar(const MyAnsiString& AVarName) const {
    for (const auto& v : FVarList)
        if (v->GetVarName() == AVarName)
            return v.get();
    return nullptr;
}

TVarItem* TDirItem::FindVarWithDeviceUpid(std::int32_t AUPID) const {
    for (const auto& v : FVarList)
        if (v->DeviceUPID() == AUPID)
            return v.get();
    return nullptr;
}

// The reference holds until UpdateDone erases the variable.
TVarItem& TDirItem::GetVarItem(int AVarIndex) const {
    if (AVarIndex < 0 || AVarIndex >= GetCount())
        throw Exception(MyAnsiString(ClassName()) + ".GetVarItem: index out of bounds");
    return *FVarList[static_cast<std::size_t>(AVarIndex)];
}

// Returns the caption, not the name that FindVar compares.
MyAnsiString TDirItem::GetVarName(int AVarIndex) const {
    if (AVarIndex < 0 || AVarIndex >= GetCount())
        throw Exception(MyAnsiString(ClassName()) + ".GetVarName: VarIndex out of bounds");
    return FVarList[static_cast<std::size_t>(AVarIndex)]->Caption();
}

// The range test keeps the shift within the eight bits of the set; any other id reads as not set.
bool TDirItem::CheckFlag(int AFlag) const noexcept { return AFlag >= 0 && AFlag <= 7 && (FFlagSet & (1u << AFlag)); }

// Flags the section and deletes its variables but frees nothing. The service erases the section in
// ProviderUpdateDone, so pointers to it stay usable until the clients have been notified.
void TDirItem::Delete() {
    TBracket bracket(*FOwner);
    for (const auto& v : FVarList) v->Delete();
    FFlagSet = static_cast<std::uint8_t>(FFlagSet | (1u << dfDeleted));
    FOwner->AddChangeInfo(vciDirChange);
}

// Empties the section but keeps it; the variables disappear in the next UpdateDone.
void TDirItem::Clear() {
    TBracket bracket(*FOwner);
    for (const auto& v : FVarList) v->Delete();
}

// Runs after the clients were notified, which is when the created, modified and changed marks have
// served their purpose.
void TDirItem::UpdateDone() {
    // Backwards, so that erasing an element does not shift the ones still to be looked at.
    for (std::size_t i = FVarList.size(); i-- > 0;)
        if (FVarList[i]->CheckFlag(vfDeleted))
            FVarList.erase(FVarList.begin() + static_cast<std::ptrdiff_t>(i));
    for (const auto& v : FVarList) {
        v->ClearFlag(vfCreated);
        v->ClearFlag(vfModified);
        v->ClearFlag(vfChanged);
    }
    FFlagSet = static_cast<std::uint8_t>(FFlagSet & ~((1u << dfCreated) | (1u << dfModified)));
}

// The names in the dictionary become the keys of the help texts, and empty texts are left out. A
// missing entry or one of another class leaves the property list as it is.
void TDirItem::SetInfoStrings(const TSLNamedCollection& Conf) {
    if (!Conf.NameExists("HelpTextDict"))
        return;
    const TSLNamedCollection* texts = Named(Conf.GetObjWithName("HelpTextDict"));
    if (!texts)
        return;
    for (int i = 0; i < texts->GetCount(); ++i) {
        const MyAnsiString text = texts->GetStrAtIndex(i);
        if (!text.empty())
            FPropList->AddInfoStringListItem(texts->GetNameAtIndex(i), text);
    }
}

MyAnsiString TDirItem::GetStrVarProp(int Ident) const { return Ident == 2 ? FCaption : MyAnsiString(); }

// An empty name gets the first free one of "UserVar", "UserVar2", "UserVar3" and so on. Any other
// name comes back unchanged, unless a variable that is neither deleted nor modified already has
// it; then this raises.
MyAnsiString TDirItem::ReadjustVarName(const MyAnsiString& AVarName) const {
    if (AVarName.empty()) {
        MyAnsiString name = "UserVar";
        for (int n = 2; FindVar(name); ++n) name = "UserVar" + std::to_string(n);
        return name;
    }
    for (const auto& v : FVarList)
        if (v->GetVarName() == AVarName && !v->CheckFlag(vfDeleted) && !v->CheckFlag(vfModified))
            throw Exception(MyAnsiString(ClassName()) + ".CreateVar: variable with name '" + AVarName +
                            "' already exists");
    return AVarName;
}

// ------------------------------------------------------------------ service

TVariableService::TVariableService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TDeviceService(AOwner, AProfDict), FVisibilityController(std::make_unique<TVisibilityController>()),
      FServiceProvider(std::make_unique<TServiceProvider>(this, "Variable Service")) {
    FServiceProvider->SetOnUpdateDone([this](TObject*) { ProviderUpdateDone(); });
    FServiceProvider->SetOnExecuteJob([this](TServiceJob& Job, bool& FreeJob) { ProviderExecuteJob(Job, FreeJob); });
    // The service is a client of its own provider, so its batches take turns with the other
    // clients. It is connected after both provider handlers and its own are set, so no turn can
    // come without a handler.
    FInternalClient = std::make_unique<TServiceClient>();
    FInternalClient->SetOnExecute([this](TServiceClient& Client) { InternalClientExecute(Client); });
    FInternalClient->Connect(*FServiceProvider);

    CreateServiceModel(ServiceImageIndex, VariableManager().DirModelView());
    FMinWritePermission = 3;
    FDataInterface = std::make_unique<TVariableDataInterface>(*this);
    FDataInterface->SetImageIndex(ServiceImageIndex);
}

TDataInterface* TVariableService::GetDataInterface() { return FDataInterface.get(); }

TVariableService::~TVariableService() {
    // Goes first because it was built on a reference to this service.
    FDataInterface.reset();
    // Makes the weak pointer held by the response handler expire, so a late answer no longer
    // reaches this object.
    FAlive.reset();
    // An actor is still held only when a batch is out. Its handler captures this service, so it is
    // removed before the actor goes back.
    if (FActor) {
        FActor->SetOnResponse(nullptr);
        FActor->OvraClient().ReleaseActor(*FActor);
        FActor = nullptr;
    }
    FInternalClient.reset();
    FDirList.clear();
    if (FModel) {
        FModel->SetData(nullptr);
        FModel->Release();
        FModel = nullptr;
    }
}

// Moves one stage at a time and never asks the caller to wait. While a needed service is not up it
// returns with the status still dsStarting, and a later call goes on from there.
void TVariableService::StartUp(bool& Wait) {
    Wait = false;
    if (FServiceStatus == dsStopped) {
        FOvraService = FOwner->FindService<TBasicOvraService>("OvraService");
        FModuleService = FOwner->FindService<TModuleService>("ModuleService");
        FUnitService = FOwner->FindService<TUnitService>("UnitService");
        FParameterService = FOwner->FindService<TParameterService>("ParameterService");
        // A missing service cannot turn up by waiting, so this ends in dsError and not in another
        // try.
        if (!FOvraService || !FModuleService || !FUnitService || !FParameterService) {
            LogError("couldn't start variable service: a required device service is missing");
            SetServiceStatus(dsError);
            return;
        }
        SetServiceStatus(dsStarting);
    }
    if (FServiceStatus != dsStarting)
        return;
    FShutDownRequest = false;
    if (FModuleService->ServiceStatus() != dsStarted)
        return;
    if (!FModuleService->IsServiceActive(Name(), true)) {
        FModel->Hide();
        SetServiceStatus(dsDisabled);
        return;
    }
    // Only the tree node is hidden; the service still starts and its variables can be used by
    // other code.
    if (!GetHasReadPermission() && !GetHasWritePermission())
        FModel->Hide();
    if (FOvraService->ServiceStatus() != dsStarted || FUnitService->ServiceStatus() != dsStarted ||
        FParameterService->ServiceStatus() != dsStarted)
        return;
    try {
        // Loading comes first because ReplaceUPIDTags looks up variables by name. dsStarted is set
        // last, so held batches cannot go out earlier and an exception in any step ends in
        // dsError.
        LoadVariableFromTrees();
        FParameterService->ReplaceMasterUPID();
        ReplaceMasterUPID();
        SetServiceStatus(dsStarted);
    } catch (const std::exception& e) {
        SetServiceStatus(dsError);
        ShowErrorMessage(ExplainedText(e));
    }
}

// Does nothing when the node has no parent any more, so calling it again does no harm.
void TVariableService::RemoveModel() {
    if (FModel && FModel->Parent())
        FModel->Parent()->RemoveChild(*FModel);
}

// A running batch is not cut off: Wait is set and the request remembered, and
// InternalClientExecute completes the stop in a later turn.
void TVariableService::ShutDown(bool& Wait) {
    if (FStatus != stVarReady || FUpdateRunning) {
        Wait = true;
        FShutDownRequest = true;
        return;
    }
    Wait = false;
    // A request still waiting in the queue is withdrawn; if the internal client has the turn
    // itself, it is left alone.
    if (FInternalClient->RequestPending() && FServiceProvider->CurrentClient() != FInternalClient.get())
        FInternalClient->Release();
    RemoveModel();
    SetServiceStatus(dsStopped);
}

void TVariableService::Kill() { SetServiceStatus(dsStopped); }

// ------------------------------------------------------------------ batches

bool TVariableWriteFailure::Unanswered() const noexcept { return OvraResUnanswered(Result); }

// Records the failure twice: in FWriteFailures for the writer, who fetches it with
// TakeWriteFailures, and in FReadAfterFailedWrite, from which UpdateValuesResponse asks for the
// variable again. With 64 failures waiting, the oldest makes room.
void TVariableService::WriteFailed(TVarItem& AVar, std::uint8_t Result) {
    // A list of a few entries: a writer that never takes its failures (a
    // script, a view closed meanwhile) must not let it grow without end.
    if (FWriteFailures.size() >= 64)
        FWriteFailures.erase(FWriteFailures.begin());
    FWriteFailures.push_back({&AVar, AVar.Caption(), AVar.DeviceUPID(), Result});
    FReadAfterFailedWrite.push_back(&AVar);
}

// Moves the failures of one variable out, oldest first; asking again returns nothing until another
// write fails. Entries of other variables keep their order.
std::vector<TVariableWriteFailure> TVariableService::TakeWriteFailures(const TVarItem* AVar) {
    std::vector<TVariableWriteFailure> taken;
    std::erase_if(FWriteFailures, [&](const TVariableWriteFailure& F) {
        if (F.Var != AVar)
            return false;
        taken.push_back(F);
        return true;
    });
    return taken;
}

// Brackets can be nested. Opening one during a batch raises, because the end of the batch clears
// the section requests and FUpdateRequest, and a request added meanwhile would be lost.
void TVariableService::PrepareValueRequest() {
    if (FUpdateRunning)
        throw Exception(MyAnsiString(ClassName()) + ".BeginUpdate: previous update not completed");
    ++FUpdateCounter;
}

// After two PrepareValueRequest calls the first call here leaves the count at 1 and returns; the
// second reaches 0 and asks for a turn. If a turn is already pending, the new requests share it.
void TVariableService::ExecuteValueRequest() {
    if (FUpdateCounter == 0)
        throw Exception(MyAnsiString(ClassName()) + ".EndOfUpdate: missing previous BeginUpdate");
    if (--FUpdateCounter > 0)
        return;
    FUpdateRequest = true;
    if (!FInternalClient->RequestPending())
        FInternalClient->Request();
}

// While a batch is out the wish is only noted, and InternalClientExecute carries it out later.
// Several wishes in that time become one read.
void TVariableService::GlobalReadRequest() {
    if (FStatus == stVarReady && !FUpdateRunning)
        RunGlobalRead();
    else
        FGlobalReadRequest = true;
}

// One bracket around the whole loop makes this a single batch. Sections that the user may not read
// are left out.
void TVariableService::RunGlobalRead() {
    const std::uint8_t mask = GetPermissionRead();
    PrepareValueRequest();
    for (const auto& dir : FDirList) {
        if (!(dir->Permission() & mask))
            continue;
        for (int i = 0; i < dir->GetCount(); ++i) dir->GetVarItem(i).RequestRead();
    }
    ExecuteValueRequest();
}

// Does one thing per turn, in order of urgency: finish a batch, stop the service, send a batch,
// start a global read, give up the turn.
void TVariableService::InternalClientExecute(TServiceClient& Client) {
    // This turn follows the Continue from UpdateValuesResponse and just makes the service ready
    // again.
    if (FStatus == stUpdValResp) {
        FStatus = stVarReady;
        return;
    }
    // Comes before new batches, so waiting requests cannot put off the stop.
    if (FShutDownRequest) {
        FShutDownRequest = false;
        Client.Release();
        RemoveModel();
        SetServiceStatus(dsStopped);
        return;
    }
    if (FUpdateRequest) {
        // Keeps the turn and looks again after the pause. When UpdateValues succeeds it has set
        // its own wait, so none is added here.
        if (FServiceStatus != dsStarted || !UpdateValues(Client))
            Client.Wait(HeldBatchPollMs);
        return;
    }
    if (FGlobalReadRequest) {
        if (FServiceStatus == dsStarted) {
            // Cleared before the run, which itself sets FUpdateRequest; the batch then goes out in
            // a later turn.
            FGlobalReadRequest = false;
            RunGlobalRead();
        } else {
            Client.Wait(HeldBatchPollMs);
        }
        return;
    }
    Client.Release();
}

// Visits each variable of a section that has a request, not just the ones asked for.
void TVariableService::ForEachRequested(const std::function<void(TVarItem&)>& Visit) const {
    for (const auto& dir : FDirList) {
        if (!dir->UpdateRequest())
            continue;
        for (int i = 0; i < dir->GetCount(); ++i) Visit(dir->GetVarItem(i));
    }
}

// Returns false without changing anything when the device is offline or the service not started,
// so the request stays in place for the next try.
bool TVariableService::UpdateValues(TServiceClient& Client) {
    TOvraClient* ovraClient = OvraClient();
    if (!FOvraService || !FOvraService->DeviceOnline() || FServiceStatus != dsStarted || !ovraClient)
        return false;
    // Set before Execute, because the answer may arrive while that call is still running.
    FUpdateRunning = true;
    FStatus = stUpdValResp;
    TOvraActor& actor = ovraClient->GetActor();
    FActor = &actor;
    actor.SetName("Variable Service Actor");
    actor.Clear();
    const TVarTelegramPatterns patterns = TVarTelegramPatterns::Of(*FOvraService);
    ForEachRequested([&](TVarItem& V) { V.SetActorData(actor, patterns); });
    // The handler can be called after the service is gone; it captures this weak copy to find out.
    std::weak_ptr<bool> alive = FAlive;
    actor.SetOnResponse([this, alive](TOvraActor& A) {
        if (!alive.expired())
            UpdateValuesResponse(A);
    });
    ++FBatchCount;
    // Must come before Execute. UpdateValuesResponse calls Continue only if the provider is
    // already waiting for the client; in the other order a quick answer would skip it and the
    // client would then wait for practically ever.
    Client.Wait(0x7FFFFFFF);
    actor.Execute();
    return true;
}

void TVariableService::UpdateValuesResponse(TOvraActor& AActor) {
    AActor.Reset();
    const TVarTelegramPatterns patterns =
        FOvraService ? TVarTelegramPatterns::Of(*FOvraService) : TVarTelegramPatterns();
    {
        TBracket bracket(*this);
        // Same section order and same test as ForEachRequested used when the actor was filled, so
        // each variable meets its own answers. The request is cleared only after the whole section
        // has been read.
        for (const auto& dir : FDirList) {
            if (!dir->UpdateRequest())
                continue;
            for (int i = 0; i < dir->GetCount(); ++i) {
                TVarItem& v = dir->GetVarItem(i);
                // A variable that fails is marked invalid and logged, and the others still get
                // their values.
                try {
                    v.GetActorData(AActor, patterns);
                } catch (const std::exception& e) {
                    v.ClearFlag(vfValid);
                    LogWarning(MyAnsiString(ClassName()) + ": '" + v.Caption() + "': " + e.what());
                }
            }
            dir->ClearUpdateRequest();
        }
    }
    // Removed before the actor goes back to the client, where it may be used for something else.
    AActor.SetOnResponse(nullptr);
    if (FActor) {
        FActor->OvraClient().ReleaseActor(*FActor);
        FActor = nullptr;
    }
    // Reset before the rereads below: PrepareValueRequest raises while a batch is running, and an
    // FUpdateRequest set by a reread must not be cleared afterwards.
    FUpdateRunning = false;
    FUpdateRequest = false;
    // What a failed write left unknown is read again in the next batch.
    std::vector<TVarItem*> reread;
    // Swapped out first, so that calls made from the loop cannot change the list it runs over.
    reread.swap(FReadAfterFailedWrite);
    for (TVarItem* v : reread)
        if (!v->CheckFlag(vfDeleted))
            v->RequestRead();
    // Ends the long wait set in UpdateValues. FStatus is still stUpdValResp, and the turn that
    // follows makes the service ready.
    if (FServiceProvider->CurrentClient() == FInternalClient.get() && FServiceProvider->Status() == psWaitClient)
        FInternalClient->Continue();
}

void TVariableService::ProviderUpdateDone() {
    // Comes first, so the clients still find the deleted items and the change flags.
    NotifyClients();
    for (std::size_t i = FDirList.size(); i-- > 0;)
        if (FDirList[i]->CheckFlag(dfDeleted)) {
            // FSearchedVariable is a plain pointer, so it is dropped before the section that owns
            // its variable goes.
            if (FSearchedVariable) {
                for (int k = 0; k < FDirList[i]->GetCount(); ++k)
                    if (&FDirList[i]->GetVarItem(k) == FSearchedVariable)
                        FSearchedVariable = nullptr;
            }
            FDirList.erase(FDirList.begin() + static_cast<std::ptrdiff_t>(i));
        }
    for (const auto& dir : FDirList) {
        // The same for a single deleted variable; this has to precede UpdateDone, which erases it.
        if (FSearchedVariable)
            for (int k = 0; k < dir->GetCount(); ++k) {
                TVarItem& v = dir->GetVarItem(k);
                if (&v == FSearchedVariable && v.CheckFlag(vfDeleted))
                    FSearchedVariable = nullptr;
            }
        dir->UpdateDone();
    }
    FChangeInfo = 0;
}

// The job's text is the section name: tag 1 deletes that section, tag 2 creates a user-defined one
// with the text as both name and caption.
void TVariableService::ProviderExecuteJob(TServiceJob& Job, bool&) {
    switch (Job.FInfoTag) {
    case 1: DeleteDir(Job.FInfoStr); break;
    case 2: CreateDir(Job.FInfoStr, Job.FInfoStr, JobDirPermission, true); break;
    default: LogWarning("undefined job info tag in TVariableService.ProviderExecuteJob"); break;
    }
}

void TVariableService::BeginUpdate() { FServiceProvider->BeginUpdate(); }
void TVariableService::EndOfUpdate() { FServiceProvider->EndOfUpdate(); }

// Before StartUp has found the unit service it is looked up on each call; without one the result
// is null.
TDeviceUnit* TVariableService::GetUnitWithUUID(std::int32_t AUUID) const {
    TUnitService* units = FUnitService ? FUnitService : FOwner->FindService<TUnitService>("UnitService");
    return units ? units->GetUnitWithUUID(AUUID) : nullptr;
}

// ------------------------------------------------------------------ permissions

std::uint8_t TVariableService::GetPermissionRead() const {
    // Each step keeps the bits of the one before: 0x40, then 0x01, 0x04 and 0x10 are added. Other
    // values, such as 2 or 5, may read nothing.
    switch (FOwner->GetUserPermission()) {
    case 1: return 0x40;
    case 3: return 0x41;
    case 7: return 0x45;
    case 15: return 0x55;
    default: return 0;
    }
}

std::uint8_t TVariableService::GetPermissionWrite() const {
    // User permission 1 can read but has no write bit. The others have the bit next above each of
    // their read bits 0x01, 0x04 and 0x10.
    switch (FOwner->GetUserPermission()) {
    case 3: return 0x02;
    case 7: return 0x0A;
    case 15: return 0x2A;
    default: return 0;
    }
}

// ------------------------------------------------------------------ sections

TDirItem& TVariableService::CreateDir(const MyAnsiString& ADirName, const MyAnsiString& ADirCaption,
                                      std::uint8_t APermission, bool AUserDef) {
    // Section names are unique and captions need not be. The test runs before the bracket opens,
    // so a refused name causes no update.
    if (DirExists(ADirName))
        throw Exception(MyAnsiString(ClassName()) + ".CreateDir: variable section with name '" + ADirName +
                        "' allready exists");
    TBracket bracket(*this);
    FDirList.push_back(std::make_unique<TDirItem>(*this, ADirName, ADirCaption, APermission, AUserDef));
    TDirItem& dir = *FDirList.back();
    // Without read permission only the tree node is hidden; the section itself is created and can
    // be found.
    dir.Model().SetVisible((GetPermissionRead() & APermission) != 0);
    FModel->AddChild(dir.Model());
    AddChangeInfo(vciDirChange);
    return dir;
}

// An unknown name is ignored.
void TVariableService::DeleteDir(const MyAnsiString& ADirName) {
    if (TDirItem* dir = FindDir(ADirName))
        dir->Delete();
}

TDirItem* TVariableService::FindDir(const MyAnsiString& ADirName) const {
    for (const auto& dir : FDirList)
        if (dir->Name() == ADirName)
            return dir.get();
    return nullptr;
}

TDirItem* TVariableService::FindDirWithCaption(const MyAnsiString& ADirCaption) const {
    for (const auto& dir : FDirList)
        if (dir->Caption() == ADirCaption)
            return dir.get();
    return nullptr;
}

TDirItem& TVariableService::GetDirItem(int ADirIndex) const {
    if (ADirIndex < 0 || ADirIndex >= DirCount())
        throw Exception(MyAnsiString(ClassName()) + ".GetDirItem: index (" + std::to_string(ADirIndex) +
                        ") out of bounds (" + std::to_string(DirCount()) + ")");
    return *FDirList[static_cast<std::size_t>(ADirIndex)];
}

// ------------------------------------------------------------------ look-ups

TVarItem* TVariableService::FindVariable(const MyAnsiString& AVarName) const {
    // The first match in section order wins. "User Defined" is created first, so a variable made
    // there from a parameter is found before a system variable of the same name.
    for (const auto& dir : FDirList)
        if (TVarItem* v = dir->FindVar(AVarName))
            return v;
    return nullptr;
}

// Leaves out user-defined sections, so a copy made there is not taken for the original.
TVarItem* TVariableService::FindVarWithDeviceUPID(std::int32_t AUPID) const {
    for (const auto& dir : FDirList)
        if (!dir->UserDefined())
            if (TVarItem* v = dir->FindVarWithDeviceUpid(AUPID))
                return v;
    return nullptr;
}

// Looks for ACaption anywhere in a caption, starting after VarItem or at the very beginning when
// that is null. The search does not wrap round at the end, and an empty text matches any caption.
// A VarItem in no section gives null.
TVarItem* TVariableService::FindNextWithCaption(const TVarItem* VarItem, const MyAnsiString& ACaption) const {
    const MyAnsiString text = AsciiUpper(ACaption);
    auto matches = [&](const TVarItem& V) { return AsciiUpper(V.Caption()).find(text) != MyAnsiString::npos; };
    std::size_t d = 0;
    int from = 0;
    if (VarItem) {
        bool found = false;
        for (; d < FDirList.size() && !found; ++d)
            for (int i = 0; i < FDirList[d]->GetCount(); ++i)
                if (&FDirList[d]->GetVarItem(i) == VarItem) {
                    from = i + 1;
                    found = true;
                    break;
                }
        if (!found)
            return nullptr;
        // The loop counted on once more after the match, so this goes back to the section of
        // VarItem.
        --d;
    }
    // Just the first section starts at from; the later ones start at 0.
    for (; d < FDirList.size(); ++d, from = 0)
        for (int i = from; i < FDirList[d]->GetCount(); ++i)
            if (matches(FDirList[d]->GetVarItem(i)))
                return &FDirList[d]->GetVarItem(i);
    return nullptr;
}

TVarItem* TVariableService::FindPreviousWithCaption(const TVarItem* VarItem, const MyAnsiString& ACaption) const {
    const MyAnsiString text = AsciiUpper(ACaption);
    auto matches = [&](const TVarItem& V) { return AsciiUpper(V.Caption()).find(text) != MyAnsiString::npos; };
    int d = static_cast<int>(FDirList.size()) - 1;
    // -1 could not serve as this mark: with VarItem at index 0, from becomes -1 and means that
    // nothing is left in its section.
    int from = -2; // -2: from the section's last variable
    if (VarItem) {
        bool found = false;
        for (; d >= 0 && !found; --d)
            for (int i = 0; i < FDirList[static_cast<std::size_t>(d)]->GetCount(); ++i)
                if (&FDirList[static_cast<std::size_t>(d)]->GetVarItem(i) == VarItem) {
                    from = i - 1;
                    found = true;
                    break;
                }
        if (!found)
            return nullptr;
        // Undoes the extra count down after the match.
        ++d;
    }
    for (; d >= 0; --d, from = -2) {
        const TDirItem& dir = *FDirList[static_cast<std::size_t>(d)];
        for (int i = from == -2 ? dir.GetCount() - 1 : from; i >= 0; --i)
            if (matches(dir.GetVarItem(i)))
                return &dir.GetVarItem(i);
    }
    return nullptr;
}

// A tag is "<UPID>" followed by five decimal digits, so UPID 1234 is written "<UPID>01234". It is
// replaced by the UPID text and caption of the parameter or, failing that, of the variable with
// this UPID.
MyAnsiString TVariableService::ReplaceUPIDTags(const MyAnsiString& Text) const {
    static const MyAnsiString tag = "<UPID>";
    MyAnsiString text = Text;
    std::size_t from = 0;
    for (std::size_t at = text.find(tag, from); at != MyAnsiString::npos; at = text.find(tag, from)) {
        const MyAnsiString digits = text.substr(at + tag.size(), 5);
        bool number = digits.size() == 5;
        for (char c : digits) number = number && c >= '0' && c <= '9';
        // Without five digits behind it only the tag itself is taken out.
        if (!number) {
            text.erase(at, tag.size());
            from = at;
            continue;
        }
        const std::int32_t upid = std::stoi(digits);
        MyAnsiString replacement;
        if (TParameter* p = FParameterService ? FParameterService->FindParameter(upid) : nullptr)
            replacement = TParameter::UPIDText(p->UPID()) + " (" + p->Caption() + ")";
        else if (TVarItem* v = FindVariable(std::to_string(upid)))
            replacement = v->GetStrVarProp(14) + " (" + v->Caption() + ")";
        // Nothing has this UPID, so the digits stay as plain text: "<UPID>01234" becomes "01234".
        if (replacement.empty()) {
            text.erase(at, tag.size());
            from = at + digits.size();
        } else {
            text.replace(at, tag.size() + digits.size(), replacement);
            // Goes on behind the inserted text, so a tag inside a caption is not expanded in turn.
            from = at + replacement.size();
        }
    }
    return text;
}

// Goes through the help texts of each variable in each language and writes back only those that
// changed. It needs the variables loaded, because the tags can refer to them.
void TVariableService::ReplaceMasterUPID() {
    for (const auto& dir : FDirList)
        for (int i = 0; i < dir->GetCount(); ++i) {
            TPropertyList& props = dir->GetVarItem(i).PropList();
            for (int k = 0; k < props.GetNoOfInfoStr(); ++k) {
                const MyAnsiString language = props.GetLanguageWithIndex(k);
                const MyAnsiString old = props.GetInfoStr(language);
                const MyAnsiString text = ReplaceUPIDTags(old);
                if (text != old)
                    props.ReplaceInfoStr(language, text);
            }
        }
}

// The rows form a flat list whose order carries the structure: a variable belongs to the last
// section row before it, an enumeration child to the last enumeration of its width. Variables
// ahead of any section row land in "User Defined", and the current section carries over from one
// module to the next.
void TVariableService::LoadVariableFromTrees() {
    TDirItem* current = &CreateDir("User Defined", "User Defined", UserDirPermission, true);
    current->SetLevel(UserDirLevel);
    TEnumDirVarItem* enum8 = nullptr;
    TEnumDirVarItem* enum16 = nullptr;
    static const char* const sectionTypes[] = {"DIRECTORY", "CAPDIR", "RADIODIR16", "RADIODIRBIT"};
    static const char* const variableTypes[] = {"UINT8", "SINT8", "UINT16", "SINT16", "UINT32",
                                                "SINT32", "UINT48", "SINT48", "BOOL", "VELFLOAT",
                                                "FLOATIEEE754", "ENUMDIR8", "ENUMDIR16", "STRING"};
    auto isOneOf = [](const MyAnsiString& T, const auto& List) {
        return std::any_of(std::begin(List), std::end(List), [&](const char* S) { return T == S; });
    };
    for (int m = 0; m < FModuleService->GetModuleCount(); ++m) {
        TSLDictionary* data = FModuleService->GetModule(m).GetData();
        if (!data)
            continue;
        FVisibilityController->LoadFlags(*data);
        // A module without variables gives none; the later ones still do.
        if (!data->NameExists("VariableArray"))
            continue;
        // An entry of another class stops the whole loading; StartUp catches the exception and
        // sets dsError.
        auto* rows = dynamic_cast<TSLArray*>(data->GetObjWithName("VariableArray"));
        if (!rows)
            throw EInvalidCast();
        for (int r = 0; r < rows->GetCount(); ++r) {
            auto* row = dynamic_cast<TSLRecord*>(rows->GetObjAtIndex(r));
            if (!row)
                throw EInvalidCast();
            const MyAnsiString caption = row->GetStrWithName("Caption");
            const std::int64_t upid = row->GetIntWithName("UPID");
            const MyAnsiString typeName = row->GetTypeName();
            const MyAnsiString type = Cp1252UpperCase(typeName);
            if (isOneOf(type, sectionTypes)) {
                const std::int32_t level = static_cast<std::int32_t>(row->GetIntWithName("Level"));
                const auto permission = static_cast<std::uint8_t>(row->GetIntWithName("Permission") & 0xFF);
                MyAnsiString dirCaption = caption;
                // Searches back for the nearest section of a lower level. "Drive" on level 1,
                // "Motor" on level 2 and "Temp" on level 3 give "Drive", "Drive:Motor" and
                // "Drive:Motor:Temp", since the parent's caption already holds its own prefix.
                for (std::size_t i = FDirList.size(); i-- > 0;)
                    if (FDirList[i]->Level() < level) {
                        dirCaption = FDirList[i]->Caption() + ":" + caption;
                        break;
                    }
                current = &CreateDir(std::to_string(upid), dirCaption, permission, false);
                current->SetInfoStrings(*row);
                current->SetLevel(level);
            } else if (isOneOf(type, variableTypes)) {
                TVarItem& v = current->CreateVar(std::to_string(upid), caption, typeName, -1, vstSystem);
                v.SetConfig(*row);
                v.SetInfoStrings(*row);
                // Kept for the child rows that follow, one for each width, so 8 and 16 bit
                // enumerations do not get mixed up.
                if (type == "ENUMDIR8")
                    enum8 = dynamic_cast<TEnumDirVarItem*>(&v);
                else if (type == "ENUMDIR16")
                    enum16 = dynamic_cast<TEnumDirVarItem*>(&v);
            } else if (type == "ENUMCHILD8" || type == "ENUMCHILD16") {
                // A child row with no enumeration of its width before it is passed over.
                TEnumDirVarItem* parent = type == "ENUMCHILD8" ? enum8 : enum16;
                if (parent)
                    parent->AddChild(caption, static_cast<std::int32_t>(row->GetIntWithName("ChildValue")),
                                     static_cast<std::uint8_t>(row->GetIntWithName("Permission") & 0xFF));
            }
        }
    }
}

} // namespace vo
