/*
 * Implements records as two parallel parts: a definition dictionary shared by reference, and a
 * data array holding this record's own values. A name is looked up in the definition, and the
 * index found there selects the slot in the array, so both must keep the same order. Resetting and
 * assigning by name build a complete set of values aside and then write it into the existing
 * array, while copying gives the new record an array of its own. The built-in at the end replaces
 * a record on the operand stack with its type name.
 */
#include "storagelib/SL20Rec.h"

#include <string>

#include "storagelib/SL20Elm.h"

namespace vo {

namespace {

// A null default is added as null, not skipped, so slot i still belongs to name i of the
// definition.
TRef<TSLArray> CopiesOfDefaults(const TSLDictionary& RecDef) {
    TRef<TSLArray> data = MakeRef<TSLArray>();
    const int n = RecDef.GetCount();
    data->SetCapacity(n);
    for (int i = 0; i < n; ++i) {
        const TSLObject* def = RecDef.GetObjAtIndex(i);
        data->AddObject(def ? def->CopyRef().Get() : nullptr);
    }
    return data;
}

} // namespace

TSLRecord::TSLRecord(TSLDictionary* RecDef) : FRecDef(RecDef) {
    if (FRecDef) FData = CopiesOfDefaults(*FRecDef);
}

MyAnsiString TSLRecord::GetTypeName() const { return FRecDef ? FRecDef->GetIdent() : MyAnsiString(); }

// Only the missing array is checked here; the range of Index is left to the array.
TSLObject* TSLRecord::GetObjAtIndex(int Index) const {
    if (!FData)
        throw Exception(std::string(ClassName()) + ".ObjectAtIndex: no object to fetch at index " +
                        std::to_string(Index));
    return FData->GetObjAtIndex(Index);
}

MyAnsiString TSLRecord::GetNameAtIndex(int Index) const {
    // Without a definition GetCount is 0, so every index throws here and FRecDef is not null
    // below.
    if (Index < 0 || Index >= GetCount())
        throw Exception(std::string(ClassName()) + ".GetNameAtIndex: index (" + std::to_string(Index) +
                        ") out of bounds (" + std::to_string(GetCount()) + ")");
    return MyAnsiString(FRecDef->NameRefAtIndex(Index));
}

// Method serves only the error text. A record without data also reports "not found", even for a
// name its definition has, so callers may use FData once this returns.
int TSLRecord::FieldIndex(const char* Method, std::string_view AName) const {
    const int i = GetIndexOfName(AName);
    if (i < 0 || !FData)
        throw Exception(std::string(ClassName()) + "." + Method + ": object with name '" + std::string(AName) +
                        "' not found");
    return i;
}

TSLObject* TSLRecord::GetObjWithName(std::string_view AName) const {
    return FData->GetObjAtIndex(FieldIndex("GetObjWithName", AName));
}

void TSLRecord::SetObjWithName(std::string_view AName, TSLObject* Obj) {
    FData->SetObjAtIndex(FieldIndex("SetObjWithName", AName), Obj);
}

void TSLRecord::DelObjWithName(std::string_view AName) {
    FData->SetObjAtIndex(FieldIndex("DelObjWithName", AName), nullptr);
}

// The defaults are copied in full before the first value is replaced.
void TSLRecord::Clear() {
    if (!FRecDef || !FData) return;
    TRef<TSLArray> defaults = CopiesOfDefaults(*FRecDef);
    SetValues(*defaults);
}

void TSLRecord::SetValues(const TSLArray& Values) {
    // The data array object stays (it may be shared); its values are replaced.
    const int n = Values.GetCount();
    // Grows the array but never shrinks it: with 2 slots and 3 values it becomes 3, while slots
    // beyond n keep what they hold.
    if (FData->GetCount() < n) FData->SetCount(n);
    for (int i = 0; i < n; ++i) FData->SetObjAtIndex(i, Values.GetObjAtIndex(i));
}

// Needs FData. The scope must live through the loop, since it maps references to this record onto
// Target.
TRef<TSLArray> TSLRecord::CopyData(TSLObject* Target) const {
    TSLCopyScope scope(this, Target);
    TRef<TSLArray> data = MakeRef<TSLArray>();
    const int n = FData->GetCount();
    data->SetCapacity(n);
    for (int i = 0; i < n; ++i) data->AddObject(TSLCopyScope::CopyElement(FData->GetObjAtIndex(i)).Get());
    data->SetIdent(FData->GetIdent());
    return data;
}

TRef<TSLObject> TSLRecord::CopyRef() const {
    TRef<TSLRecord> copy = MakeRef<TSLRecord>();
    copy->SetIdent(GetIdent());
    copy->FRecDef = FRecDef;
    // The copy has to exist already, as its address replaces references to the original.
    if (FData) copy->FData = CopyData(copy.Get());
    return copy;
}

void TSLRecord::AssignObject(const TSLObject* Obj) {
    const TSLNamedCollection* src = SLCast<TSLNamedCollection>(Obj);
    if (src == this) return;
    const auto* rec = dynamic_cast<const TSLRecord*>(src);
    if (rec && (!FRecDef || rec->FRecDef == FRecDef)) {
        // Copies are made before anything of the receiver is dropped.
        TRef<TSLArray> data = rec->FData ? rec->CopyData(this) : TRef<TSLArray>();
        FRecDef = rec->FRecDef;
        FData = data;
        SetIdent(rec->GetIdent());
        return;
    }
    // All names are checked before anything changes, so an unknown one leaves the record as it
    // was.
    const int n = src->GetCount();
    for (int i = 0; i < n; ++i) {
        const MyAnsiString name = src->GetNameAtIndex(i);
        if (!GetNameExists(name) || !FData)
            throw Exception(std::string(ClassName()) + ".AssignObject: object with name '" + name + "' not found");
    }
    // With defaults a=1, b=2 and a source holding only b=7, this array ends as 1, 7.
    TRef<TSLArray> data = CopiesOfDefaults(*FRecDef);
    {
        TSLCopyScope scope(src, this);
        for (int i = 0; i < n; ++i)
            data->SetObjAtIndex(GetIndexOfName(src->GetNameAtIndex(i)),
                                TSLCopyScope::CopyElement(src->GetObjAtIndex(i)).Get());
    }
    SetValues(*data);
    SetIdent(src->GetIdent());
}

// The elements are read in the order EncodeCompositeContent writes them: definition, then data.
void TSLRecord::InitComposite(TSLCompData* CompData) {
    TSLDictionary* def = SLCast<TSLDictionary>(CompData->GetNextElement());
    TSLArray* data = SLCast<TSLArray>(CompData->GetNextElement());
    FRecDef = def;
    FData = data;
}

bool TSLRecord::AdoptDefinitionAndData(TRef<TSLObject>& RecDef, TRef<TSLObject>& Data) noexcept {
    // Both handles are tested before either is detached, so a refusal leaves the caller's
    // references in place.
    if (!RecDef || !RecDef->InheritsFrom(TSLDictionary::ClassInfo) || !Data || !Data->InheritsFrom(TSLArray::ClassInfo))
        return false;
    FRecDef = TRef<TSLDictionary>::Adopt(static_cast<TSLDictionary*>(RecDef.Detach()));
    FData = TRef<TSLArray>::Adopt(static_cast<TSLArray*>(Data.Detach()));
    return true;
}

void TSLRecord::EncodeCompositeContent(TEncoderInterface& Encoder) {
    Encoder.EncodeObject(FRecDef.Get());
    Encoder.EncodeObject(FData.Get());
}

void TSLGetRecordTypeProcedure::Execute(TSLContext* Context) {
    TStackInterface* stack = Context->OperandStackInterface();
    const TSLRecord* rec = SLCast<TSLRecord>(stack->GetObjAtIndex(0));
    // The name is taken before the pop, which may release the last reference to the record.
    TRef<TSLIdent> type = MakeRef<TSLIdent>(rec->GetTypeName(), false);
    stack->Pop(false);
    stack->Push(type.Get());
}

} // namespace vo
