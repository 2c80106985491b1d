/*
 * Copying, comparing, walking and typed access for collections, written once over the virtual
 * accessors that concrete classes supply. Copies and assignments first collect the new elements
 * and then install them, so a failure while copying leaves the receiver as it was. Recursion runs
 * through the elements' own CopyRef and IsEqual, while two per-thread stacks, CopyPath and
 * EqualPath, record the collections in progress, which ends cycles and limits depth. The scope
 * objects push and pop those stacks in strict nesting. Named collections repeat the scheme with
 * names and turn away changes by index.
 */
#include "storagelib/SL20Col.h"

#include <algorithm>
#include <string>

#include "storagelib/SL20Elm.h"

namespace vo {

// ---------------------------------------------------------------- cycle guards

namespace {

// Originals whose copies are being filled, innermost last.
thread_local std::vector<std::pair<const TSLObject*, TSLObject*>> CopyPath;

// Pairs of collections being compared, innermost last.
thread_local std::vector<std::pair<const TSLObject*, const TSLObject*>> EqualPath;

// Keeps one pair on EqualPath for as long as its elements are being compared. The order of the
// pair matters: (A, B) and (B, A) are different entries.
class TEqualScope {
public:
    TEqualScope(const TSLObject* A, const TSLObject* B) {
        // The check comes before the push, so a throwing constructor, whose destructor never runs,
        // leaves no entry behind. With 2000 pairs open, the next one is refused.
        if (EqualPath.size() >= static_cast<std::size_t>(SLMaxNesting)) SLNestedTooDeeply();
        for (const auto& p : EqualPath)
            if (p.first == A && p.second == B) {
                // Take a = [a] and b = [b]: comparing them pushes (a, b), element 0 asks for (a,
                // b) again, and the match found here ends the recursion with "equal".
                Active = true;
                return;
            }
        EqualPath.emplace_back(A, B);
    }
    ~TEqualScope() {
        // An active scope pushed nothing, so popping here would remove the entry of an outer
        // comparison.
        if (!Active) EqualPath.pop_back();
    }
    // The pair is already being compared further out: within this comparison it
    // counts as equal (what differs is found where it is compared).
    bool Active = false;
};

} // namespace

TSLCopyScope::TSLCopyScope(const TSLObject* Original, TSLObject* Copy) {
    // Refused before the push, for the same reason as in TEqualScope.
    if (CopyPath.size() >= static_cast<std::size_t>(SLMaxNesting)) SLNestedTooDeeply();
    CopyPath.emplace_back(Original, Copy);
}

TSLCopyScope::~TSLCopyScope() { CopyPath.pop_back(); }

TRef<TSLObject> TSLCopyScope::CopyElement(const TSLObject* Element) {
    if (!Element) return nullptr;
    // Copying a = [a, 5] into c puts (a, c) on the path; element 0 is a, so it becomes a reference
    // to c, and 5 is copied through CopyRef. Only copies still being filled are found: a
    // collection held at two sibling positions is copied twice, because its entry is gone once the
    // first copy is complete.
    for (auto it = CopyPath.rbegin(); it != CopyPath.rend(); ++it)
        if (it->first == Element) return TRef<TSLObject>(it->second);
    return Element->CopyRef();
}

bool SLElementsEqual(const TSLObject* A, const TSLObject* B) {
    if (!A || !B) return A == B;
    return A->IsEqual(B);
}

// ---------------------------------------------------------------- TSLCollection

TRef<TSLCollection> TSLCollection::CreateCopyTarget() const {
    TRef<TSLComposite> c = CreateEmptyComposite();
    // The downcast is unchecked. It relies on CreateEmptyComposite returning a collection, as it
    // does where VO_SL_COMPOSITE defines it for the receiver's own class.
    return TRef<TSLCollection>(static_cast<TSLCollection*>(c.Get()));
}

// The copy is filled by the virtual AssignObject, which opens the copy scope, so nested
// collections recurse through here with one path entry per level.
TRef<TSLObject> TSLCollection::CopyRef() const {
    TRef<TSLCollection> copy = CreateCopyTarget();
    copy->AssignObject(this);
    return copy;
}

void TSLCollection::AssignObject(const TSLObject* Obj) {
    const TSLCollection* src = SLCast<TSLCollection>(Obj);
    if (src == this) return; // a collection assigned to itself stays as it is
    const int n = src->GetCount();
    TSLObjectList copies;
    copies.reserve(static_cast<std::size_t>(n));
    {
        // The receiver stands for the source while elements are copied, so a reference back to the
        // source ends up pointing at the receiver. The block closes the scope before anything is
        // installed.
        TSLCopyScope scope(src, this);
        for (int i = 0; i < n; ++i) copies.push_back(TSLCopyScope::CopyElement(src->GetObjAtIndex(i)));
    }
    // Taken by value: the receiver may hold the last reference to the source, and the Clear in
    // InstallCopies would then destroy the source together with its name.
    const MyAnsiString ident = src->GetIdent();
    InstallCopies(ident, copies);
}

void TSLCollection::InstallCopies(const MyAnsiString& Ident, TSLObjectList& Copies) {
    Clear();
    SetIdent(Ident);
    // Each AddObject writes at the current count, so copy i lands at index i only because Clear
    // has emptied the receiver.
    for (auto& c : Copies) AddObject(c.Get());
}

bool TSLCollection::IsEqual(const TSLObject* Obj) const {
    // The class test also makes the cast below valid. It is one-sided: an object of a derived
    // class can equal one of its base class when the base object is the receiver, but not the
    // other way round.
    if (!Obj || !Obj->InheritsFrom(ClassType())) return false;
    const auto* other = static_cast<const TSLCollection*>(Obj);
    const int n = GetCount();
    // Equal counts let the loop use one bound for both sides.
    if (other->GetCount() != n) return false;
    TEqualScope scope(this, other);
    if (scope.Active) return true;
    for (int i = 0; i < n; ++i)
        if (!SLElementsEqual(GetObjAtIndex(i), other->GetObjAtIndex(i))) return false;
    return true;
}

MyAnsiString TSLCollection::GetStrAtIndex(int Index) const {
    return MyAnsiString(SLCast<TSLString>(GetObjAtIndex(Index))->GetStringValue());
}

int64_t TSLCollection::GetIntAtIndex(int Index) const {
    return SLCast<TSLLongint>(GetObjAtIndex(Index))->GetLongintValue();
}

double TSLCollection::GetFloatAtIndex(int Index) const {
    return SLCast<TSLDouble>(GetObjAtIndex(Index))->GetDoubleValue();
}

bool TSLCollection::GetBoolAtIndex(int Index) const {
    return SLCast<TSLBoolean>(GetObjAtIndex(Index))->GetBooleanValue();
}

namespace {

// The element at Index when it is a T, else nil (also for Index = count).
template <class T>
T* ElementOfType(const TSLCollection& C, int Index) {
    if (Index < 0 || Index >= C.GetCount()) return nullptr;
    // A nil element also gives nil here, so the setters replace it instead of changing it in
    // place.
    return dynamic_cast<T*>(C.GetObjAtIndex(Index));
}

} // namespace

void TSLCollection::SetStrAtIndex(int Index, std::string_view Value) {
    if (auto* s = ElementOfType<TSLString>(*this, Index)) return s->SetStringValue(Value);
    // The temporary reference ends with this statement, so SetObjAtIndex has to take its own. In a
    // named collection this path raises "not allowed" unless the class overrides SetObjAtIndex;
    // only the in-place change above gets through.
    SetObjAtIndex(Index, MakeRef<TSLString>(Value).Get());
}

void TSLCollection::SetIntAtIndex(int Index, int64_t Value) {
    if (auto* l = ElementOfType<TSLLongint>(*this, Index)) return l->SetLongintValue(Value);
    SetObjAtIndex(Index, MakeRef<TSLLongint>(Value).Get());
}

void TSLCollection::SetFloatAtIndex(int Index, double Value) {
    if (auto* d = ElementOfType<TSLDouble>(*this, Index)) return d->SetDoubleValue(Value);
    SetObjAtIndex(Index, MakeRef<TSLDouble>(Value).Get());
}

void TSLCollection::SetBoolAtIndex(int Index, bool Value) {
    if (auto* b = ElementOfType<TSLBoolean>(*this, Index)) return b->SetBooleanValue(Value);
    SetObjAtIndex(Index, MakeRef<TSLBoolean>(Value).Get());
}

bool TSLCollection::ForEach(const TForEachCallback& Callback, bool IncludeRoot) {
    // Keeps the root alive even if the callback releases the caller's last reference to it.
    TRef<TSLCollection> keep(this);
    bool stop = false;
    int32_t level = 0;
    if (IncludeRoot) {
        TForEachInfo info;
        info.Obj = this;
        Callback(info, stop);
        if (stop) return false;
        // The root is reported at level 0, which moves its direct elements to level 1; without the
        // root they are at level 0.
        level = 1;
    }
    std::vector<const TSLCollection*> path;
    Walk(Callback, level, stop, path);
    return !stop;
}

void TSLCollection::Walk(const TForEachCallback& Callback, int32_t Level, bool& Stop,
                         std::vector<const TSLCollection*>& Path) {
    TRef<TSLCollection> keep(this); // the callback may drop this collection from its parent
    Path.push_back(this);
    auto* named = dynamic_cast<TSLNamedCollection*>(this);
    TForEachInfo info;
    // The count is read again on every pass because the callback may add or remove elements.
    for (int i = 0; !Stop && i < GetCount(); ++i) {
        info.Obj = GetObjAtIndex(i);
        info.Name = named ? named->GetNameAtIndex(i) : MyAnsiString();
        info.Level = Level;
        info.Parent = this;
        info.Index = i;
        Callback(info, Stop);
        // The callback may have removed the tail, so the index is checked again before the element
        // is fetched. Using continue lets the loop condition end the walk and still reach the pop
        // below.
        if (Stop || i >= GetCount()) continue;
        // Fetched again: the callback may have replaced it.
        auto* child = dynamic_cast<TSLCollection*>(GetObjAtIndex(i));
        // Only collections on the current path are skipped, and just for descent: the callback has
        // already been told of them. One held at two separate places is walked at both.
        if (child && std::find(Path.begin(), Path.end(), child) == Path.end())
            child->Walk(Callback, Level + 1, Stop, Path);
    }
    Path.pop_back();
}

// ---------------------------------------------------------------- TSLNamedCollection

void TSLNamedCollection::NotAllowed(const char* Method) const {
    throw Exception(std::string(ClassName()) + "." + Method + ": not allowed in named collection");
}

// The inherited AddObject, InsertObject and RemoveObject that take no name also end in these
// refusals, since they forward to the index methods.
void TSLNamedCollection::SetCount(int) { NotAllowed("SetCount"); }
void TSLNamedCollection::SetObjAtIndex(int, TSLObject*) { NotAllowed("SetObjAtIndex"); }
void TSLNamedCollection::DelObjAtIndex(int) { NotAllowed("DelObjAtIndex"); }
void TSLNamedCollection::InsObjAtIndex(int, TSLObject*) { NotAllowed("InsObjAtIndex"); }

// Has its own version because the inherited one installs through SetObjAtIndex, which is refused
// here. The source must be a named collection too.
void TSLNamedCollection::AssignObject(const TSLObject* Obj) {
    const TSLNamedCollection* src = SLCast<TSLNamedCollection>(Obj);
    if (src == this) return;
    const int n = src->GetCount();
    std::vector<std::pair<MyAnsiString, TRef<TSLObject>>> copies;
    copies.reserve(static_cast<std::size_t>(n));
    {
        TSLCopyScope scope(src, this);
        for (int i = 0; i < n; ++i)
            copies.emplace_back(src->GetNameAtIndex(i), TSLCopyScope::CopyElement(src->GetObjAtIndex(i)));
    }
    // Copied before Clear can destroy the source, as in TSLCollection::AssignObject.
    const MyAnsiString ident = src->GetIdent();
    InstallNamedCopies(ident, copies);
}

void TSLNamedCollection::InstallNamedCopies(const MyAnsiString& Ident,
                                            std::vector<std::pair<MyAnsiString, TRef<TSLObject>>>& Copies) {
    Clear();
    SetIdent(Ident);
    // Goes through the named AddObject, so a name that the receiver's class regards as already
    // present raises an error instead of replacing a value.
    for (auto& [name, value] : Copies) AddObject(name, value.Get());
}

bool TSLNamedCollection::IsEqual(const TSLObject* Obj) const {
    if (!Obj || !Obj->InheritsFrom(ClassType())) return false;
    const auto* other = static_cast<const TSLNamedCollection*>(Obj);
    const int n = GetCount();
    if (other->GetCount() != n) return false;
    TEqualScope scope(this, other);
    if (scope.Active) return true;
    for (int i = 0; i < n; ++i) {
        // Names are compared position by position, so the same entries listed in another order are
        // not equal.
        if (GetNameAtIndex(i) != other->GetNameAtIndex(i)) return false;
        if (!SLElementsEqual(GetObjAtIndex(i), other->GetObjAtIndex(i))) return false;
    }
    return true;
}

void TSLNamedCollection::AddObject(std::string_view AName, TSLObject* Obj) {
    // Checked here because SetObjWithName may replace an existing value in some classes.
    if (GetNameExists(AName))
        throw Exception(std::string(ClassName()) + ".AddObject: object with name '" + std::string(AName) +
                        "' already exists");
    SetObjWithName(AName, Obj);
}

void TSLNamedCollection::RemoveObject(std::string_view AName) {
    if (!GetNameExists(AName))
        throw Exception(std::string(ClassName()) + ".RemoveObject: object with name '" + std::string(AName) +
                        "' not found");
    DelObjWithName(AName);
}

MyAnsiString TSLNamedCollection::GetStrWithName(std::string_view AName) const {
    return MyAnsiString(SLCast<TSLString>(GetObjWithName(AName))->GetStringValue());
}

MyAnsiString TSLNamedCollection::GetCp1252StrWithName(std::string_view AName) const {
    return SLCast<TSLString>(GetObjWithName(AName))->GetCp1252Value();
}

MyAnsiString TSLNamedCollection::GetKeptTextWithName(std::string_view AName) const {
    return SLCast<TSLString>(GetObjWithName(AName))->GetKeptText();
}

int64_t TSLNamedCollection::GetIntWithName(std::string_view AName) const {
    return SLCast<TSLLongint>(GetObjWithName(AName))->GetLongintValue();
}

double TSLNamedCollection::GetFloatWithName(std::string_view AName) const {
    return SLCast<TSLDouble>(GetObjWithName(AName))->GetDoubleValue();
}

bool TSLNamedCollection::GetBoolWithName(std::string_view AName) const {
    return SLCast<TSLBoolean>(GetObjWithName(AName))->GetBooleanValue();
}

namespace {

// Gives nil for a missing name, a nil value and a value of another type alike; in all three cases
// the setters below go on to SetObjWithName.
template <class T>
T* NamedOfType(const TSLNamedCollection& C, std::string_view AName) {
    const int i = C.GetIndexOfName(AName);
    return i < 0 ? nullptr : dynamic_cast<T*>(C.GetObjAtIndex(i));
}

} // namespace

void TSLNamedCollection::SetStrWithName(std::string_view AName, std::string_view Value) {
    if (auto* s = NamedOfType<TSLString>(*this, AName)) return s->SetStringValue(Value);
    SetObjWithName(AName, MakeRef<TSLString>(Value).Get());
}

void TSLNamedCollection::SetIntWithName(std::string_view AName, int64_t Value) {
    if (auto* l = NamedOfType<TSLLongint>(*this, AName)) return l->SetLongintValue(Value);
    SetObjWithName(AName, MakeRef<TSLLongint>(Value).Get());
}

void TSLNamedCollection::SetFloatWithName(std::string_view AName, double Value) {
    if (auto* d = NamedOfType<TSLDouble>(*this, AName)) return d->SetDoubleValue(Value);
    SetObjWithName(AName, MakeRef<TSLDouble>(Value).Get());
}

void TSLNamedCollection::SetBoolWithName(std::string_view AName, bool Value) {
    if (auto* b = NamedOfType<TSLBoolean>(*this, AName)) return b->SetBooleanValue(Value);
    SetObjWithName(AName, MakeRef<TSLBoolean>(Value).Get());
}

} // namespace vo
