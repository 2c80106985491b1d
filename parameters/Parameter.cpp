/*
 * Forms the base node of a parameter tree: a node is built from a description record, entered in
 * its owner service's lists, then hung under a parent that owns it from then on. Siblings form a
 * singly linked chain, which walks, path building and destruction follow. Passes such as Update
 * are handed to the owner, while value access throws here until a derived class supplies it.
 * Validity comes first when reading values, so the Known...Value helpers test it before they call
 * a getter.
 */
#include "parameters/Parameter.h"

#include "comm/WriteJournal.h"
#include "devices/StatSrv.h"
#include "kernel/Debug.h"
#include "kernel/HexBytes.h"
#include "kernel/PropItms.h"
#include "kernel/PropList.h"
#include "kernel/ShellServices.h"
#include "parameters/ParSrv.h"
#include "parameters/PtClass.h"
#include "parameters/PtGen.h"
#include "parameters/VisCtrl.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Rec.h"

#include <string>

namespace vo {

TParameter::TParameter(TParameterService& AOwner, TSLRecord* ARecord) : FOwner(&AOwner) {
    // The tree being loaded is the last one added (none yet: 255).
    FTreeIndex = static_cast<std::uint8_t>(AOwner.GetTreeCount() - 1);
    // No record means the root: it goes into one list only, under a fixed key, and returns before
    // any record field is read. It gets no property list here; EnsurePropList creates one on first
    // use.
    if (!ARecord) {
        AOwner.AddToParameterList("_ROOT", *this);
        FListed = true;
        FPermission = PermReadBits;
        return;
    }
    FMasterUPID = static_cast<std::int32_t>(ARecord->GetIntWithName("UPID"));
    // The two numbers may differ: FMasterUPID keys the general list and FUPID the device list.
    // Without a DEVICE_UPID both are the same, so a record with only UPID 100 is filed under "100"
    // in both.
    FUPID = ARecord->NameExists("DEVICE_UPID") ? static_cast<std::int32_t>(ARecord->GetIntWithName("DEVICE_UPID")) : FMasterUPID;
    // This level holds only until AddChild, which replaces it with the parent's level plus one.
    FLevel = static_cast<std::uint8_t>(ARecord->GetIntWithName("Level"));
    FCaption = ARecord->GetStrWithName("Caption").substr(0, ParCaptionMax);
    FPermission = static_cast<std::uint8_t>(ARecord->GetIntWithName("Permission"));
    FAddrUsage = static_cast<std::uint16_t>(ARecord->GetIntWithName("AddrUsage"));
    if (ARecord->NameExists("DisplayMode"))
        FDisplayMode = ARecord->GetStrWithName("DisplayMode");
    // A flag that no description defines governs nothing: the parameter is
    // shown as if it named none, and the description's fault is logged.
    const MyAnsiString flag = ARecord->GetStrWithName("UseVFlag");
    if (!flag.empty()) {
        FUseVFlag = AOwner.VisibilityController().FindFlag(flag);
        if (!FUseVFlag)
            LogWarning("parameter '" + FCaption + "' (UPID " + std::to_string(FMasterUPID) +
                       "): visibility flag with name '" + flag + "' not found; the parameter is shown without it");
    }
    if (ARecord->NameExists("WizardUPIDList")) {
        auto* list = dynamic_cast<TSLArray*>(ARecord->GetObjWithName("WizardUPIDList"));
        if (!list)
            throw EInvalidCast();
        // An empty array leaves FWizardUPIDList unset, so a list that exists has at least one
        // entry. Numbers are kept as decimal text, which GetWizardUPID turns back into integers.
        if (list->GetCount() > 0) {
            FWizardUPIDList.emplace();
            for (int i = 0; i < list->GetCount(); ++i) FWizardUPIDList->push_back(std::to_string(list->GetIntAtIndex(i)));
        }
    }
    AOwner.AddToParameterList(std::to_string(FMasterUPID), *this);
    AOwner.AddToDevParameterList(std::to_string(FUPID), *this);
    // Tells the destructor that the owner's lists refer to this node and must be told when it
    // goes.
    FListed = true;
    FPropList = std::make_unique<TPropertyList>();
    FPropList->SetObjType("Parameter");
    SetInfoStrings(ARecord);
}

TParameter::~TParameter() {
    // The links are cleared before the first delete, so nothing that looks at this node meanwhile
    // can reach a half-deleted child. The node does not unlink itself from its parent: when the
    // parent's loop deletes it, the parent has already let go of the chain.
    TParameter* c = FChild;
    FChild = nullptr;
    FLastChild = nullptr;
    while (c) {
        // Read before the delete, because the link lives inside the node being freed.
        TParameter* next = c->FNext;
        delete c;
        c = next;
    }
    // While the owner is itself being destroyed, its lists are no longer updated node by node.
    if (FListed && !FOwner->Destroying())
        FOwner->ForgetParameter(*this);
}

// ------------------------------------------------------------------ passes

void TParameter::Update(TServiceClient& Client) { FOwner->ParameterUpdate(*this, Client); }
void TParameter::Modify(TServiceClient& Client) { FOwner->ParameterModify(*this, Client); }
void TParameter::Invalidate(TServiceClient& Client) { FOwner->ParameterInvalidate(*this, Client); }

// ------------------------------------------------------------------ abstract value operations

void TParameter::GetScaledValue(TValueRec&, TUnitSystem, const MyAnsiString&) const { throw EAbstractError(); }
// These operations throw rather than being pure virtual, so a class whose nodes hold no value need
// not define them. A caller has to know what kind of parameter it holds, for example through
// IsInteger, before asking for a value.
void TParameter::SetScaledValue(const MyAnsiString&, TUnitSystem, const MyAnsiString&) { throw EAbstractError(); }
void TParameter::GetDefaultStr(TValueRec&, TUnitSystem, const MyAnsiString&) const { throw EAbstractError(); }
MyAnsiString TParameter::GetRawDataStr(const MyAnsiString&) const { throw EAbstractError(); }

TParameter::TDriveValueWords TParameter::DriveValueWords() const {
    // The function captures nothing, so it does not depend on this parameter staying alive. The
    // unit system is ignored.
    return [](const MyAnsiString& Bytes, TUnitSystem) { return RedoValueText(Bytes); };
}
MyAnsiString TParameter::GetChildValueStr(const MyAnsiString&) const { throw EAbstractError(); }
double TParameter::GetBaseScaledValue() const { throw EAbstractError(); }
bool TParameter::GetBoolValue() const { throw EAbstractError(); }
void TParameter::SetBoolValue(bool) { throw EAbstractError(); }
std::int64_t TParameter::GetIntValue() const { throw EAbstractError(); }
double TParameter::GetValue(TUnitSystem) const { throw EAbstractError(); }
MyAnsiString TParameter::GetStrValue() const { throw EAbstractError(); }
void TParameter::SetStrValue(const MyAnsiString&) { throw EAbstractError(); }
void TParameter::SetDefaultValue(TUnitSystem) { throw EAbstractError(); }
std::int32_t TParameter::GetAddress() const { throw EAbstractError(); }
std::int32_t TParameter::GetBitAddr() const { throw EAbstractError(); }
std::int32_t TParameter::GetChildValue() const { throw EAbstractError(); }
void TParameter::SetIntValue(TUnitSystem, std::int64_t) { throw EAbstractError(); }

void TParameter::GetUnit(double& Scale, MyAnsiString& Unit, TUnitSystem) const {
    // A scale of 1.0 with no unit text leaves a value unchanged when multiplied, which suits
    // parameters without a unit.
    Scale = 1.0;
    Unit.clear();
}

void TParameter::Initialize(bool) {}
void TParameter::CopyTempToData() {}
void TParameter::RequestUpdate(TOvraActor&, TBasicOvraService&, TParameterResponse) {}
bool TParameter::ProcessUpdate(TOvraActor&, TBasicOvraService&) { return true; }

void TParameter::RequestModify(TOvraActor&, TBasicOvraService&, TParameterResponse) {
    LogWarning(MyAnsiString(ClassName()) + ".RequestModify: '" + FCaption + "' holds no value to write");
}

void TParameter::ProcessModify(TOvraActor&, TBasicOvraService&, int) {
    LogWarning(MyAnsiString(ClassName()) + ".ProcessModify: '" + FCaption + "' holds no value to write");
}

// ------------------------------------------------------------------ tree

TParameter& TParameter::AddChild(std::unique_ptr<TParameter> P) {
    // Ownership passes from the smart pointer to the child chain, whose nodes the destructor
    // deletes.
    TParameter* p = P.release();
    p->FParent = this;
    // Only the added node gets a new level; nodes already below it keep theirs. Under a parent at
    // level 2 the child becomes 3.
    p->FLevel = static_cast<std::uint8_t>(FLevel + 1);
    p->FNext = nullptr;
    if (!FChild)
        FChild = p;
    else
        FLastChild->FNext = p;
    // Remembering the last child lets the next one be appended without walking the chain, and
    // keeps children in the order they were added.
    FLastChild = p;
    return *p;
}

// Visits the subtree depth first, parents before children, without recursion. With children A and
// B, and A1 below A, the order is A, A1, B. The links are read after the callback returns, so a
// callback must not delete the node it is given.
void TParameter::ForEach(const TParameterCallBack& CallBack, bool IncludeRoot) {
    bool stop = false;
    if (IncludeRoot) {
        CallBack(*this, stop);
        if (stop)
            return;
    }
    TParameter* p = FChild;
    while (p && p != this && !stop) {
        CallBack(*p, stop);
        if (p->FChild) {
            p = p->FChild;
            continue;
        }
        while (p != this && !p->FNext) p = p->FParent;
        // The climb ends either at a node with a next sibling or back at the starting node.
        // Stopping there keeps the walk from running on into the starting node's own siblings.
        if (p != this)
            p = p->FNext;
    }
}

void TParameter::ForEachChild(const TParameterCallBack& CallBack) {
    bool stop = false;
    // Direct children only. Here too the next link is read after the callback, so the current
    // child has to survive it.
    for (TParameter* p = FChild; p && !stop; p = p->FNext) CallBack(*p, stop);
}

bool TParameter::IsBoolean() const { return dynamic_cast<const TGenericBoolParameter*>(this) != nullptr; }
bool TParameter::IsInteger() const { return dynamic_cast<const TGenericIntParameter*>(this) != nullptr; }
bool TParameter::IsString() const { return dynamic_cast<const TGenericStrParameter*>(this) != nullptr; }
bool TParameter::IsDirectory() const { return dynamic_cast<const TGenericDirParameter*>(this) != nullptr; }

TClassDirParameter* TParameter::GetClassRoot() const {
    // The search starts at the parent, so a class directory never reports itself, and the nearest
    // enclosing one wins.
    for (TParameter* p = FParent; p; p = p->FParent)
        if (auto* c = dynamic_cast<TClassDirParameter*>(p))
            return c;
    return nullptr;
}

namespace {

// The captions of P and its ancestors that have one, from the top, each
// followed by "\".
void AppendCaptionsDown(const TParameter* P, MyAnsiString& Out) {
    if (!P)
        return;
    // Recursing before appending puts the topmost caption first, although the links lead upwards.
    // Nodes without a caption add neither text nor separator.
    AppendCaptionsDown(P->Parent(), Out);
    if (!P->Caption().empty()) {
        Out += P->Caption();
        Out += '\\';
    }
}

} // namespace

MyAnsiString TParameter::GetPath() const {
    MyAnsiString path;
    AppendPath(path);
    return path;
}

void TParameter::AppendPath(MyAnsiString& Out) const {
    // Appends to whatever Out already holds. Under an uncaptioned root, "Gain" in "Axis" gives
    // "Axis\Gain", with no separator after the last name.
    AppendCaptionsDown(FParent, Out);
    Out += FCaption;
}

MyAnsiString TParameter::GetTree() const {
    return FOwner->GetTreeName(FTreeIndex);
}

std::int32_t TParameter::GetWizardUPID(int Index) const {
    if (!FWizardUPIDList || Index < 0 || Index >= static_cast<int>(FWizardUPIDList->size()))
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
    return std::stoi((*FWizardUPIDList)[static_cast<std::size_t>(Index)]);
}

// ------------------------------------------------------------------ arrays

TParameter* TParameter::GetArrayFirst() const {
    // Array elements are list entries sharing one key, and FIndex is this node's position in that
    // list. An index outside the list yields null, which makes GetArrayCount return 0.
    if (FIndex < 0 || FIndex >= FOwner->GetParameterCount())
        return nullptr;
    return FOwner->FindParameterWithKey(FOwner->GetParameterEntry(FIndex).Key);
}

TParameter* TParameter::GetArrayNext() const {
    const int next = FIndex + 1;
    if (FIndex < 0 || next >= FOwner->GetParameterCount())
        return nullptr;
    const auto& entry = FOwner->GetParameterEntry(next);
    // Equal keys must stand next to each other, since only the following entry is checked. With
    // keys 10, 20, 20, 30, position 1 leads to position 2, and position 2 leads to null because 30
    // differs.
    return entry.Key == FOwner->GetParameterEntry(FIndex).Key ? entry.Node : nullptr;
}

int TParameter::GetArrayCount() const {
    int count = 0;
    // Counting starts from the element found by key, not from this one, so the position of the
    // element asked does not shorten the count.
    for (const TParameter* p = GetArrayFirst(); p; p = p->GetArrayNext()) ++count;
    return count;
}

// ------------------------------------------------------------------ properties

void TParameter::SetInfoStrings(const TSLRecord* ARecord) {
    // A missing record or dictionary is accepted silently, whereas an entry of the wrong type
    // throws. Empty texts are left out of the property list.
    if (!ARecord || !ARecord->NameExists("HelpTextDict"))
        return;
    auto* texts = dynamic_cast<TSLDictionary*>(ARecord->GetObjWithName("HelpTextDict"));
    if (!texts)
        throw EInvalidCast();
    TPropertyList& list = EnsurePropList();
    for (int i = 0; i < texts->GetCount(); ++i) {
        const MyAnsiString text = texts->GetStrAtIndex(i);
        if (!text.empty())
            list.AddInfoStringListItem(texts->GetNameAtIndex(i), text);
    }
}

const MyAnsiString& TParameter::NotValidCause() const noexcept {
    // A static empty string lets the function return a reference even when no cause is stored. A
    // reference to a stored cause lasts only until SetNotValidCause is next called.
    static const MyAnsiString none;
    return FNotValidCause ? *FNotValidCause : none;
}

void TParameter::SetNotValidCause(const MyAnsiString& Why) {
    // An empty reason removes the stored one, so NotValidText falls back to its general wording.
    if (Why.empty())
        FNotValidCause.reset();
    else
        FNotValidCause = std::make_unique<MyAnsiString>(Why);
}

MyAnsiString TParameter::NotValidText() const {
    const MyAnsiString why = NotValidCause().empty() ? MyAnsiString("no value of it has been read or set yet") : NotValidCause();
    return DrivePrefix(FOwner->Owner()) + "parameter '" + FCaption + "' (UPID " + HexText(static_cast<std::uint32_t>(FUPID), 4) + "h): " + why;
}

void TParameter::RaiseNotValid() const {
    throw Exception(ParameterNotValidText, NotValidText());
}

std::optional<std::int64_t> KnownIntValue(const TParameter* P) {
    // A null pointer and an invalid parameter both give an empty result, which keeps "not known"
    // distinct from a real 0. The getter runs only after both tests, but may still throw if the
    // class has no integer value.
    if (!P || !P->GetValid())
        return std::nullopt;
    return P->GetIntValue();
}

std::optional<bool> KnownBoolValue(const TParameter* P) {
    if (!P || !P->GetValid())
        return std::nullopt;
    return P->GetBoolValue();
}

std::optional<MyAnsiString> KnownStrValue(const TParameter* P) {
    if (!P || !P->GetValid())
        return std::nullopt;
    return P->GetStrValue();
}

MyAnsiString TParameter::UPIDText(std::int32_t UPID) {
    if (ShellServices().UPIDDispMode() == "HEX") {
        return HexText(static_cast<std::uint32_t>(UPID), 4) + "h";
    }
    return std::to_string(UPID);
}

MyAnsiString TParameter::GetStrVarProp(int Ident) const {
    // The parent's entries are empty for a node without a parent, and an unlisted Ident also gives
    // empty text. Case 4 throws unless the class overrides GetChildValueStr.
    switch (Ident) {
    case 1: return FCaption;
    case 2: return UPIDText(FUPID);
    case 3: return FParent ? UPIDText(FParent->FUPID) : MyAnsiString();
    case 4: return GetChildValueStr(ShellServices().RawDataDispMode());
    case 5: return FParent ? FParent->FCaption : MyAnsiString();
    default: return {};
    }
}

TPropertyList& TParameter::EnsurePropList() {
    if (!FPropList)
        FPropList = std::make_unique<TPropertyList>();
    return *FPropList;
}

void TParameter::AddStrProperty(const MyAnsiString& AName, int Ident) {
    EnsurePropList().Add<TStringProperty>(AName).Setup(
        [](TObject* AObj, int AId) {
            // The getter works on the object and number passed to it and captures nothing, so it
            // is not tied to this instance. An object that is not a TParameter yields empty text.
            auto* p = dynamic_cast<TParameter*>(AObj);
            return p ? p->GetStrVarProp(AId) : MyAnsiString();
        },
        nullptr, Ident);
}

} // namespace vo
