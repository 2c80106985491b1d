/*
 * Holds the descriptions of curve types and the registered curve wizards, answers lookups on them,
 * and keeps track of the open data views. Descriptions are dictionaries in a stored array: the
 * getters by index go through TypeAt, those by type code through TypeWithCode. Data views are made
 * on demand by a callback, and listeners hear when one is added or removed. The program's one
 * manager sits in a pointer outside the class, which a loader can fill on first use.
 */
#include "curves/ocCCrMan.h"

#include <algorithm>

#include "curves/CurWizar.h"
#include "curves/Curve.h"
#include "kernel/Debug.h"
#include "kernel/UserPrompt.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

namespace vo {

namespace {

// Not owned: nothing here deletes the manager. It has to be withdrawn with
// SetCurveManager(nullptr) before it is destroyed, or CurveManager() would hand out a dangling
// pointer.
TCurveManager* TheManager = nullptr;
std::function<void()> TheLoader;

// Who only names the caller in the error text, as in "TCurveManager.Init: no storage manager". The
// returned reference keeps the data alive after the storage object's local reference ends.
TRef<TSLObject> ReadStored(const MyAnsiString& FileName, const char* Who) {
    TStorageManager* m = StorageManager();
    if (!m) throw Exception(MyAnsiString("TCurveManager.") + Who + ": no storage manager");
    TRef<TSLStorageObject> o = m->GetObject(FileName, saRead);
    o->Read();
    return o->GetData();
}

// Str and Int accept a null dictionary and give an empty string or 0, which lets the getters pass
// a failed type lookup straight in.
MyAnsiString Str(const TSLDictionary* d, const char* Name) { return d ? d->GetStrWithName(Name) : MyAnsiString(); }
std::int32_t Int(const TSLDictionary* d, const char* Name) {
    return d ? static_cast<std::int32_t>(d->GetIntWithName(Name)) : 0;
}

} // namespace

TCurveManager::TCurveManager() = default;
TCurveManager::~TCurveManager() = default;

// Wizard must not be null, as its name is read before it is stored. A refused wizard is destroyed
// with the parameter when the exception leaves. Order of registration matters, since the lookups
// return the first match.
void TCurveManager::RegisterCurveWizard(std::unique_ptr<TCurveWizard> Wizard) {
    if (GetWizardWithName(Wizard->WizardName()))
        throw Exception(MyAnsiString(ClassName()) + ".RegisterCurveWizard: curve wizard already registered");
    CurveWizardList.push_back(std::move(Wizard));
}

void TCurveManager::RegisterCurveType(const MyAnsiString& FileName) {
    try {
        TRef<TSLObject> data = ReadStored(FileName, "RegisterCurveType");
        auto* d = dynamic_cast<TSLDictionary*>(data.Get());
        if (!d) throw EInvalidCast();
        auto* types = dynamic_cast<TSLArray*>(d->GetObjWithName("CurveTypeArray"));
        if (!types) throw EInvalidCast();
        SetCurveTypes(types);
    } catch (const std::exception& e) {
        // A failed load also drops types loaded earlier, so the type count becomes 0. Init
        // differs: on failure it keeps the info it had.
        CurveTypeArray.Reset();
        ShowErrorMessage(ExplainedText(e));
    }
}

void TCurveManager::Init(const MyAnsiString& FileName) {
    try {
        TRef<TSLObject> data = ReadStored(FileName, "Init");
        auto* d = dynamic_cast<TSLDictionary*>(data.Get());
        if (!d) throw EInvalidCast();
        SetCurveInfo(d);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
}

void TCurveManager::SetCurveTypes(TSLArray* Types) { CurveTypeArray = Types; }
void TCurveManager::SetCurveInfo(TSLDictionary* Info) { FCurveInfo = Info; }

// -1 stands for no info loaded, no such entry, or an entry that is not a number.
std::int32_t TCurveManager::ActualVersion() const {
    if (!FCurveInfo) return -1;
    auto* n = dynamic_cast<TSLNumber*>(FCurveInfo->FindObjWithName("ActualVersion"));
    return n ? static_cast<std::int32_t>(n->GetLongintValue()) : -1;
}

TCurveWizard& TCurveManager::GetWizard(int Index) const {
    if (Index < 0 || Index >= GetWizardCount())
        throw Exception(MyAnsiString(ClassName()) + ".GetWizard: Index out of bound.");
    return *CurveWizardList[static_cast<std::size_t>(Index)];
}

TCurveWizard* TCurveManager::GetWizardWithName(const MyAnsiString& Name) const {
    for (const auto& w : CurveWizardList)
        if (SLSameName(w->WizardName(), Name)) return w.get();
    return nullptr;
}

// Several wizards may share a type; the one registered first is returned.
TCurveWizard* TCurveManager::GetWizardOfType(std::int32_t WizardType) const {
    for (const auto& w : CurveWizardList)
        if (w->WizardType() == WizardType) return w.get();
    return nullptr;
}

// A "FromFile..." caption is only a fallback. If a type has two wizards, captioned "FromFile..."
// and then "Table", the loop remembers the first and returns "Table"; with the first alone it
// returns "FromFile...".
MyAnsiString TCurveManager::GetWizardCaption(std::int32_t WizardType) const {
    MyAnsiString result = "Unknown";
    for (const auto& w : CurveWizardList) {
        if (w->WizardType() != WizardType) continue;
        if (w->WizardCaption() != "FromFile...") return w->WizardCaption();
        result = w->WizardCaption();
    }
    return result;
}

// A type without a "Wizards" array allows none, and entries that are not strings are passed over.
// An index out of range throws in TypeAt.
bool TCurveManager::WizardValidForCurve(const MyAnsiString& WizardName, int CurveIndex) const {
    const TSLDictionary* t = TypeAt(CurveIndex);
    if (!t) return false;
    auto* names = dynamic_cast<TSLArray*>(t->FindObjWithName("Wizards"));
    if (!names) return false;
    for (int i = 0; i < names->GetCount(); ++i) {
        auto* s = dynamic_cast<TSLString*>(names->GetObjAtIndex(i));
        if (s && s->GetStringValue() == WizardName) return true;
    }
    return false;
}

// Null means that no types are loaded, whatever the index. With three types loaded, 0 to 2 are
// valid while -1 and 3 throw.
TSLDictionary* TCurveManager::TypeAt(int Index) const {
    if (!CurveTypeArray) return nullptr;
    if (Index < 0 || Index >= CurveTypeArray->GetCount())
        throw Exception(MyAnsiString(ClassName()) + ".GetCurveType: Index out of bound.");
    auto* d = dynamic_cast<TSLDictionary*>(CurveTypeArray->GetObjAtIndex(Index));
    if (!d) throw EInvalidCast();
    return d;
}

// The search runs to the end, so the last entry with the code wins. With IDs 7, 9, 7, code 7 gives
// the entry at index 2, whereas GetIndexOfCurveType gives 0.
TSLDictionary* TCurveManager::TypeWithCode(std::int32_t CurveType) const {
    TSLDictionary* found = nullptr;
    for (int i = 0; i < GetCurveTypeCount(); ++i) {
        TSLDictionary* d = TypeAt(i);
        if (d->GetIntWithName("ID") == CurveType) found = d;
    }
    return found;
}

int TCurveManager::GetCurveTypeCount() const { return CurveTypeArray ? CurveTypeArray->GetCount() : 0; }
MyAnsiString TCurveManager::GetCurveTypeCaptionAtIndex(int Index) const { return Str(TypeAt(Index), "Caption"); }
MyAnsiString TCurveManager::GetCurveXDimCaptionAtIndex(int Index) const { return Str(TypeAt(Index), "XDimCaption"); }
MyAnsiString TCurveManager::GetCurveYDimCaptionAtIndex(int Index) const { return Str(TypeAt(Index), "YDimCaption"); }
MyAnsiString TCurveManager::GetCurveDefaultNameAtIndex(int Index) const {
    return Str(TypeAt(Index), "DefaultCurveName");
}
// The code returned is the "ID" that TypeWithCode searches for, so this turns an index into a type
// code.
std::int32_t TCurveManager::GetCurveXYDimCodeAtIndex(int Index) const { return Int(TypeAt(Index), "ID"); }
std::int32_t TCurveManager::GetCurveXDimUUIDAtIndex(int Index) const { return Int(TypeAt(Index), "XDimUUID"); }
std::int32_t TCurveManager::GetCurveYDimUUIDAtIndex(int Index) const { return Int(TypeAt(Index), "YDimUUID"); }

// The description names its wizard by text, so the answer depends on the wizards registered so
// far; 0 when none has that name.
std::int32_t TCurveManager::GetManualWizardTypeOfCurveAtIndex(int Index) const {
    const TCurveWizard* w = GetWizardWithName(Str(TypeAt(Index), "ManualWizard"));
    return w ? w->WizardType() : 0;
}

MyAnsiString TCurveManager::GetCurveTypeCaption(std::int32_t CurveType) const {
    const TSLDictionary* t = TypeWithCode(CurveType);
    return t ? t->GetStrWithName("Caption") : MyAnsiString("Unknown");
}
MyAnsiString TCurveManager::GetCurveXDimCaption(std::int32_t CurveType) const {
    return Str(TypeWithCode(CurveType), "XDimCaption");
}
MyAnsiString TCurveManager::GetCurveYDimCaption(std::int32_t CurveType) const {
    return Str(TypeWithCode(CurveType), "YDimCaption");
}
std::int32_t TCurveManager::GetManualWizardTypeOfCurve(std::int32_t CurveType) const {
    const TSLDictionary* t = TypeWithCode(CurveType);
    if (!t) return 0;
    const TCurveWizard* w = GetWizardWithName(t->GetStrWithName("ManualWizard"));
    return w ? w->WizardType() : 0;
}
std::int32_t TCurveManager::GetDataTypeSizeOfCurve(std::int32_t CurveType) const {
    return Int(TypeWithCode(CurveType), "DataTypeSize");
}

int TCurveManager::GetIndexOfCurveType(std::int32_t CurveType) const {
    for (int i = 0; i < GetCurveTypeCount(); ++i)
        if (TypeAt(i)->GetIntWithName("ID") == CurveType) return i;
    return -1;
}

// A curve has one view at a time: an open one is returned before a new one is made. The result is
// null without a creating callback or when the callback returns null.
TCurveDataView* TCurveManager::GetCurveDataView(TCurve* ACurve) {
    for (TCurveDataView* v : FCurveDataViews)
        if (v->Curve() == ACurve) return v;
    if (!FCreateDataView) return nullptr;
    TCurveDataView* v = FCreateDataView(ACurve);
    if (v) {
        // Stored before the listeners run, so that they already find the new view. The list holds
        // plain pointers; a view must be taken out with RemoveCurveDataView before it is
        // destroyed.
        FCurveDataViews.push_back(v);
        NotifyDataViews();
    }
    return v;
}

void TCurveManager::RemoveCurveDataView(TCurveDataView* AForm) {
    if (std::erase(FCurveDataViews, AForm) > 0) NotifyDataViews();
}

// With a null Service the curve of any view counts; otherwise only one belonging to that service.
// The earliest added match wins.
TCurve* TCurveManager::EditedCurve(const TObject* Service) const {
    for (TCurveDataView* v : FCurveDataViews)
        if (TCurve* c = v->Curve(); c && (!Service || c->CurveSrv() == Service)) return c;
    return nullptr;
}

// A key has at most one listener: adding again under the same key replaces the old one.
void TCurveManager::AddDataViewsListener(const void* Key, std::function<void()> Listener) {
    RemoveDataViewsListener(Key);
    FDataViewsListeners.emplace_back(Key, std::move(Listener));
}

void TCurveManager::RemoveDataViewsListener(const void* Key) {
    std::erase_if(FDataViewsListeners, [Key](const auto& L) { return L.first == Key; });
}

// Because the round runs over the copy, a listener removed during it is still called this once,
// and one added during it waits for the next change.
void TCurveManager::NotifyDataViews() {
    // A copy: a listener may remove itself.
    const auto listeners = FDataViewsListeners;
    for (const auto& l : listeners)
        if (l.second) l.second();
}

// The loader is expected to call SetCurveManager. It gets a single try: after a failure, which is
// logged, later calls return null until a manager or a new loader is set.
TCurveManager* CurveManager() noexcept {
    if (!TheManager && TheLoader) {
        // Taken first: the loader asks for the manager itself.
        const std::function<void()> load = std::move(TheLoader);
        // A moved-from function has no specified state; emptying it makes a nested call from the
        // loader skip this branch instead of loading again.
        TheLoader = nullptr;
        try {
            load();
        } catch (const std::exception& e) {
            LogError(MyAnsiString("the curve manager could not be made: ") + e.what());
        }
    }
    return TheManager;
}

// A manager set directly makes a pending loader needless, so it is dropped. Passing null leaves
// the loader in place for the next CurveManager() call.
void SetCurveManager(TCurveManager* Manager) noexcept {
    TheManager = Manager;
    if (Manager) TheLoader = nullptr;
}

void SetCurveManagerLoader(std::function<void()> Loader) { TheLoader = std::move(Loader); }

} // namespace vo
