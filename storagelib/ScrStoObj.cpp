/*
 * Carries out the script methods by number: Execute pops the arguments from the context, last one
 * first, works on the instance's list and pushes the result. A method that needs the interpreter
 * to convert an object runs in steps. It stores the next step in the context's user value, asks
 * for an operator by name and returns; when it is entered again, the user value tells it where to
 * go on. The last step must set that value back to 0, or the next method call would start in the
 * middle. Object handles that cross a step are held in PendingHandles, and those used within one
 * step by a guard.
 */
#include "storagelib/ScrStoObj.h"

#include <limits>

#include "storagelib/SL20PrcCnv.h"
#include "storagelib/SL20Stu.h"

namespace vo {

namespace {

// Script integers have 64 bits. A value outside the int range becomes -1 rather than being cut
// down: 4294967296 would otherwise turn into 0 and silently address the first entry.
int ToIndex(int64_t Value) {
    if (Value < std::numeric_limits<int>::min() || Value > std::numeric_limits<int>::max()) return -1;
    return static_cast<int>(Value);
}

// Throws when no manager is installed, so callers can use the result without a test of their own.
TStorageManager& Manager() {
    TStorageManager* manager = StorageManager();
    if (!manager) throw Exception("no storage manager");
    return *manager;
}

// One handle reference taken by "objtoint" for a method, given back when the
// method's step is over, whatever happened.
class THandleGuard {
public:
    // Keeps the low 32 bits, so a negative handle widened to 64 bits comes back unchanged: -5
    // becomes 0xFFFFFFFB and then -5 again.
    explicit THandleGuard(int64_t Handle) : FHandle(static_cast<int32_t>(static_cast<uint32_t>(Handle))) {}
    ~THandleGuard() { SLObjectHandles().Release(FHandle); }
    // A copy would give the same reference back twice.
    THandleGuard(const THandleGuard&) = delete;
    THandleGuard& operator=(const THandleGuard&) = delete;
    // Use the result while the guard is in scope; after that the handle's reference is gone.
    TSLObject* Object() const { return SLObjectHandles().Find(FHandle); }

private:
    int32_t FHandle;
};

// Lets "inttoobj" push Obj in place of a handle; the handle's reference is
// given back in the method's next step (FinishReturn).
void ReturnObject(std::vector<int32_t>& Pending, TSLObject* Obj, TContextInterface& Ctx) {
    const int32_t handle = SLObjectHandles().Add(Obj);
    // Recorded before the interpreter is asked for anything, so a conversion that fails and never
    // reaches the next step still leaves the handle where the instance's destructor finds it.
    Pending.push_back(handle);
    Ctx.PushLongint(handle);
    // Makes the next entry into Execute take the FinishReturn branch.
    Ctx.SetUserValue(1);
    Ctx.ExecuteName("inttoobj");
}

// The step is reset before the test for an empty list, so the next method call starts at step 0 in
// either case. The handle taken is the last one added, which is the one ReturnObject pushed.
void FinishReturn(std::vector<int32_t>& Pending, TContextInterface& Ctx) {
    Ctx.SetUserValue(0);
    if (Pending.empty()) return;
    const int32_t handle = Pending.back();
    Pending.pop_back();
    SLObjectHandles().Release(handle);
}

// Runs from the destructors, hence noexcept. The list is emptied so that no handle can be released
// a second time.
void ReleasePending(std::vector<int32_t>& Pending) noexcept {
    for (int32_t h : Pending) SLObjectHandles().Release(h);
    Pending.clear();
}

} // namespace

// ---------------------------------------------------------------- StorageObjectManager

TStorageObjectManagerScriptObject::TStorageObjectManagerScriptObject() : StoObjArr(MakeRef<TSLArray>()) {}
// Gives back handles whose method was broken off between its two steps.
TStorageObjectManagerScriptObject::~TStorageObjectManagerScriptObject() { ReleasePending(PendingHandles); }

// The ids are the case labels of Execute below, so a new method needs an entry in both switches.
// An id outside 0 to 9 yields an empty name.
MyAnsiString TStorageObjectManagerScriptClass::GetMethodName(int32_t Id) {
    switch (Id) {
    case 0: return "GetObject";
    case 1: return "CreateObject";
    case 2: return "ObjectExists";
    case 3: return "SetData";
    case 4: return "GetData";
    case 5: return "SetFormat";
    case 6: return "GetFormat";
    case 7: return "GetName";
    case 8: return "Read";
    case 9: return "Write";
    default: return {};
    }
}

std::unique_ptr<TStorageObjectManagerScriptObject> TStorageObjectManagerScriptClass::NewObject(TContextInterface&) {
    return std::make_unique<TStorageObjectManagerScriptObject>();
}

void TStorageObjectManagerScriptClass::Execute(TStorageObjectManagerScriptObject& Obj, int32_t Id,
                                               TContextInterface& Ctx) {
    TSLArray& list = *Obj.StoObjArr;
    // The pointer is borrowed from the list, which holds the reference. An index that does not fit
    // an int reaches the list as -1.
    auto at = [&list](int64_t Index) { return SLCast<TSLStorageObject>(list.GetObjAtIndex(ToIndex(Index))); };
    const int32_t step = Ctx.GetUserValue();
    switch (Id) {
    case 0: // GetObject: name access -> index
        // Three steps: "loadstoobj" uses the name and access still on the stack, "objtoint" turns
        // the object it leaves into a handle, and the last step stores the object of that handle
        // in the list.
        if (step == 0) {
            Ctx.SetUserValue(1);
            Ctx.ExecuteName("loadstoobj");
        } else if (step == 1) {
            Ctx.SetUserValue(2);
            Ctx.ExecuteName("objtoint");
        } else {
            // Reset before the cast and the list call, so an exception from either does not leave
            // the method in step 2.
            Ctx.SetUserValue(0);
            THandleGuard handle(Ctx.PopLongint());
            list.AddObject(SLCast<TSLStorageObject>(handle.Object()));
            // The new object is the last one: if two were open before, it gets index 2. No method
            // here removes an object from the list, so indexes given out earlier stay valid.
            Ctx.PushLongint(list.GetCount() - 1);
        }
        return;
    case 1: { // CreateObject: name -> index
        const MyAnsiString name = Ctx.PopKeptString();
        list.AddObject(Manager().CreateObject(name));
        Ctx.PushLongint(list.GetCount() - 1);
        return;
    }
    case 2: { // ObjectExists: name -> boolean
        const MyAnsiString name = Ctx.PopKeptString();
        Ctx.PushBoolean(Manager().ObjectExists(name));
        return;
    }
    case 3: // SetData: index data ->
        // Step 0 leaves the index where it is, below the data. Only the data on top is converted,
        // so the next step finds the handle first and the index under it.
        if (step == 0) {
            Ctx.SetUserValue(1);
            Ctx.ExecuteName("objtoint");
        } else {
            Ctx.SetUserValue(0);
            THandleGuard handle(Ctx.PopLongint());
            const int64_t index = Ctx.PopLongint();
            at(index)->SetData(handle.Object());
        }
        return;
    case 4: // GetData: index -> data
        // The index is popped in step 0 only; by the second step it is gone, and only the handle's
        // reference remains to be settled.
        if (step == 0)
            ReturnObject(Obj.PendingHandles, at(Ctx.PopLongint())->GetData(), Ctx);
        else
            FinishReturn(Obj.PendingHandles, Ctx);
        return;
    case 5: { // SetFormat: index format ->
        // The format lies above the index and has to come off first.
        const TStorageFormat format = ConvertFormatString(Ctx.PopString());
        at(Ctx.PopLongint())->SetFormat(format);
        return;
    }
    case 6: // GetFormat: index -> text
        Ctx.PushString(StorageFormatText(at(Ctx.PopLongint())->GetFormat()));
        return;
    case 7: // GetName: index -> name
        Ctx.PushKeptString(at(Ctx.PopLongint())->GetName());
        return;
    case 8: // Read: index ->
        at(Ctx.PopLongint())->Read();
        return;
    case 9: // Write: index ->
        at(Ctx.PopLongint())->Write();
        return;
    default:
        throw Exception(ClassName() + ".ExecuteMethod: unknown method id " + std::to_string(Id));
    }
}

// ---------------------------------------------------------------- ArchiveManager

TArchiveManagerScriptObject::TArchiveManagerScriptObject() : ArcObjArr(MakeRef<TSLArray>()) {}
TArchiveManagerScriptObject::~TArchiveManagerScriptObject() { ReleasePending(PendingHandles); }

// As above, the ids have to agree with the case labels of Execute; here they run from 0 to 11.
MyAnsiString TArchiveManagerScriptClass::GetMethodName(int32_t Id) {
    switch (Id) {
    case 0: return "GetArchive";
    case 1: return "GetIndexOfName";
    case 2: return "GetNameAtIndex";
    case 3: return "GetFormatAtIndex";
    case 4: return "GetDataAtIndex";
    case 5: return "GetCount";
    case 6: return "AddEntry";
    case 7: return "RemoveEntryWithName";
    case 8: return "RemoveEntryAtIndex";
    case 9: return "Clear";
    case 10: return "Write";
    case 11: return "AddLink";
    default: return {};
    }
}

std::unique_ptr<TArchiveManagerScriptObject> TArchiveManagerScriptClass::NewObject(TContextInterface&) {
    return std::make_unique<TArchiveManagerScriptObject>();
}

void TArchiveManagerScriptClass::Execute(TArchiveManagerScriptObject& Obj, int32_t Id, TContextInterface& Ctx) {
    TSLArray& list = *Obj.ArcObjArr;
    auto archive = [&list](int64_t Index) { return SLCast<TSLArchive>(list.GetObjAtIndex(ToIndex(Index))); };
    const int32_t step = Ctx.GetUserValue();
    switch (Id) {
    case 0: { // GetArchive: name access -> archive
        const TStreamAccess access = ConvertAccessString(Ctx.PopString());
        const MyAnsiString name = Ctx.PopKeptString();
        // Each call adds an entry, so opening the same name twice gives the script two separate
        // indexes.
        list.AddObject(ArchiveManager().GetArchive(name, access));
        Ctx.PushLongint(list.GetCount() - 1);
        return;
    }
    case 1: { // GetIndexOfName: archive entryname -> index
        const MyAnsiString name = Ctx.PopKeptString();
        Ctx.PushLongint(archive(Ctx.PopLongint())->IndexOfEntry(name));
        return;
    }
    case 2: { // GetNameAtIndex: archive index -> entryname
        // Popped in a statement of its own, because the entry index lies above the archive's.
        // Inside the call below, the archive expression would be evaluated first and would take
        // the entry index instead.
        const int index = ToIndex(Ctx.PopLongint());
        Ctx.PushKeptString(archive(Ctx.PopLongint())->NameAtIndex(index));
        return;
    }
    case 3: { // GetFormatAtIndex: archive index -> text
        const int index = ToIndex(Ctx.PopLongint());
        Ctx.PushString(StorageFormatText(archive(Ctx.PopLongint())->EntryAtIndex(index)->GetFormat()));
        return;
    }
    case 4: // GetDataAtIndex: archive index -> data
        // Both indexes are consumed in step 0. The second step must not pop anything, since the
        // top of the stack then belongs to the script's result.
        if (step == 0) {
            const int index = ToIndex(Ctx.PopLongint());
            ReturnObject(Obj.PendingHandles, archive(Ctx.PopLongint())->EntryAtIndex(index)->GetData(), Ctx);
        } else {
            FinishReturn(Obj.PendingHandles, Ctx);
        }
        return;
    case 5: // GetCount: archive -> count
        Ctx.PushLongint(archive(Ctx.PopLongint())->GetCount());
        return;
    case 6: // AddEntry: archive entryname format data -> index
        // Only the data on top is converted here; archive, name and format wait on the stack for
        // the second step.
        if (step == 0) {
            Ctx.SetUserValue(1);
            Ctx.ExecuteName("objtoint");
        } else {
            Ctx.SetUserValue(0);
            // Lives to the end of this branch, so the handle's reference is still held while
            // AddEntry takes the object.
            THandleGuard handle(Ctx.PopLongint());
            const TStorageFormat format = ConvertFormatString(Ctx.PopString());
            const MyAnsiString name = Ctx.PopKeptString();
            // Kept in a variable because the archive's index can be popped only once, while the
            // archive is needed again for the count.
            TSLArchive* a = archive(Ctx.PopLongint());
            a->AddEntry(name, format, handle.Object());
            Ctx.PushLongint(a->GetCount() - 1);
        }
        return;
    case 7: { // RemoveEntryWithName: archive entryname ->
        const MyAnsiString name = Ctx.PopKeptString();
        archive(Ctx.PopLongint())->RemoveEntryWithName(name);
        return;
    }
    case 8: { // RemoveEntryAtIndex: archive index ->
        const int index = ToIndex(Ctx.PopLongint());
        archive(Ctx.PopLongint())->RemoveEntryAtIndex(index);
        return;
    }
    case 9: // Clear: archive ->
        archive(Ctx.PopLongint())->Clear();
        return;
    case 10: // Write: archive ->
        archive(Ctx.PopLongint())->Write();
        return;
    case 11: { // AddLink: archive entryname format -> index
        const TStorageFormat format = ConvertFormatString(Ctx.PopString());
        const MyAnsiString name = Ctx.PopKeptString();
        TSLArchive* a = archive(Ctx.PopLongint());
        // A link is an entry without data, marked as such after it has been added.
        a->AddEntry(name, format, nullptr)->SetLink();
        Ctx.PushLongint(a->GetCount() - 1);
        return;
    }
    default:
        throw Exception(ClassName() + ".ExecuteMethod: unknown method id " + std::to_string(Id));
    }
}

// ---------------------------------------------------------------- registration

TStorageObjectManagerScriptClass& StorageObjectManagerScriptClass() {
    // Built on the first call and never deleted, so references to it hold even while other static
    // objects are destroyed at exit.
    static auto* c = new TStorageObjectManagerScriptClass();
    return *c;
}

TArchiveManagerScriptClass& ArchiveManagerScriptClass() {
    static auto* c = new TArchiveManagerScriptClass();
    return *c;
}

// The manager receives plain pointers, which stay valid because neither class object is ever
// deleted.
void RegisterStorageScriptClasses(TStorageManager& Manager) {
    Manager.AnnounceScriptClass("StorageObjectManager", &StorageObjectManagerScriptClass(), 1);
    Manager.AnnounceScriptClass("ArchiveManager", &ArchiveManagerScriptClass(), 1);
}

} // namespace vo
