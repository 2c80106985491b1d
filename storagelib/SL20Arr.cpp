/*
 * Implements the ordered element list on one vector of counted handles, and the step by which
 * blocks and procedures start to run. The public index methods forward to the Arr... helpers,
 * which check bounds, then call Changing() and only then touch the vector, so a refused index
 * neither alters the array nor signals a change. Removed elements are kept in a local handle or
 * list until the vector is consistent again, because releasing one may destroy it and whatever it
 * holds.
 */
#include "storagelib/SL20Arr.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace vo {

namespace {
std::string Num(long long v) { return std::to_string(v); }
} // namespace

// Module descriptions hold an array per row: its flag fills the space after
// the composite's fields.
static_assert(sizeof(TSLArray) == sizeof(TSLComposite) + sizeof(TSLObjectList));

TSLArray::~TSLArray() {
    Changing();
    // (A deeply nested value is destroyed in a loop.)
    TSLReleaseGuard guard;
    const std::size_t n = Arr.size();
    TRef<TSLObject>* a = Arr.data();
    // When the guard defers, the elements are handed to it instead of being freed here, so nested
    // arrays don't use one level of call stack per level of nesting.
    if (guard.Defers()) {
        for (std::size_t i = 0; i < n; ++i) guard.Drop(a[i]);
        return;
    }
    // The elements of a large value lie apart in memory: the next ones are
    // fetched while one is freed. A long list's elements are mostly
    // composites read from text, each followed in memory by what it holds:
    // the first lines of that are fetched too.
    if (n >= 64) {
        // Detach() empties each slot before the release, so the vector's own destruction finds
        // nothing left to release. With n = 64 the last look-ahead is at i = 59, for element 63.
        for (std::size_t i = 0; i < n; ++i) {
            if (i + 4 < n && a[i + 4]) {
                const auto next = reinterpret_cast<std::uintptr_t>(a[i + 4].Get());
                for (std::uintptr_t line = 0; line < 8; ++line)
                    __builtin_prefetch(reinterpret_cast<const void*>(next + 64 * line));
            }
            if (TSLObject* e = a[i].Detach()) SLReleaseElement(e);
        }
        return;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The handle four places ahead may be nil; a prefetch is only a hint and doesn't fault on
        // such an address, so no test is needed.
        if (i + 4 < n) __builtin_prefetch(a[i + 4].Get());
        if (TSLObject* e = a[i].Detach()) SLReleaseElement(e);
    }
}

TRef<TSLCollection> TSLArray::CreateCopyTarget() const { return MakeRef<TSLArray>(); }

TSLObject* TSLArray::ArrGet(int Pos) const {
    if (Pos < 0 || Pos >= GetCount())
        throw Exception(std::string(ClassName()) + ".ObjectAtIndex: no object to fetch at index " + Num(Pos));
    return Arr[static_cast<std::size_t>(Pos)].Get();
}

void TSLArray::ArrSet(int Pos, TSLObject* Obj) {
    if (Pos < 0 || Pos > GetCount())
        throw Exception(std::string(ClassName()) + ".SetObjAtIndex: index (" + Num(Pos) + ") out of bounds (" +
                        Num(GetCount()) + ")");
    Changing();
    // Position count is the append case: with 3 elements, 3 appends and 4 raises.
    if (Pos == GetCount()) {
        Arr.emplace_back(Obj);
        return;
    }
    // The old handle keeps its reference while the new one is stored, so setting the element
    // already there can't free it in between.
    TRef<TSLObject> old = std::move(Arr[static_cast<std::size_t>(Pos)]);
    Arr[static_cast<std::size_t>(Pos)] = TRef<TSLObject>(Obj);
    // `old` is released here, after it left the array.
}

void TSLArray::ArrIns(int Pos, TSLObject* Obj) {
    if (Pos < 0 || Pos > GetCount())
        throw Exception(std::string(ClassName()) + ".InsObjAtIndex: index (" + Num(Pos) + ") out of bounds (" +
                        Num(GetCount()) + ")");
    Changing();
    Arr.insert(Arr.begin() + Pos, TRef<TSLObject>(Obj));
}

void TSLArray::ArrDel(int Pos) {
    if (Pos < 0 || Pos >= GetCount())
        throw Exception(std::string(ClassName()) + ".DelObjAtIndex: index (" + Num(Pos) + ") out of bounds (" +
                        Num(GetCount()) + ")");
    Changing();
    TRef<TSLObject> old = std::move(Arr[static_cast<std::size_t>(Pos)]);
    Arr.erase(Arr.begin() + Pos);
}

// Growing adds nil elements: from 3 to 5 with AtFront, the old elements move to positions 2 to 4;
// otherwise the nils take 3 and 4.
void TSLArray::ArrSetCount(int Value, bool AtFront) {
    if (Value < 0) throw Exception(std::string(ClassName()) + ".SetCount: count (" + Num(Value) + ") out of bounds");
    Changing();
    const auto n = static_cast<std::size_t>(Value);
    if (n >= Arr.size()) {
        Arr.insert(AtFront ? Arr.begin() : Arr.end(), n - Arr.size(), TRef<TSLObject>());
        return;
    }
    // The dropped elements are released after they left the array.
    TSLObjectList dropped;
    // Shrinking 5 elements to 3 gives drop = 2: positions 0 and 1 go with AtFront, otherwise 3 and
    // 4.
    const std::size_t drop = Arr.size() - n;
    auto first = AtFront ? Arr.begin() : Arr.end() - static_cast<std::ptrdiff_t>(drop);
    dropped.assign(std::make_move_iterator(first), std::make_move_iterator(first + static_cast<std::ptrdiff_t>(drop)));
    Arr.erase(first, first + static_cast<std::ptrdiff_t>(drop));
}

void TSLArray::SetCount(int Value) { ArrSetCount(Value, false); }

TSLObject* TSLArray::GetObjAtIndex(int Index) const { return ArrGet(Index); }

void TSLArray::SetObjAtIndex(int Index, TSLObject* AObject) { ArrSet(Index, AObject); }

void TSLArray::DelObjAtIndex(int Index) { ArrDel(Index); }

void TSLArray::InsObjAtIndex(int Index, TSLObject* Obj) { ArrIns(Index, Obj); }

// Compares by identity, not by value; nil finds the first nil element.
int TSLArray::GetIndexOfObj(const TSLObject* Obj) const {
    for (std::size_t i = 0; i < Arr.size(); ++i)
        if (Arr[i].Get() == Obj) return static_cast<int>(i);
    return -1;
}

void TSLArray::Clear() {
    Changing();
    // After the swap the array is already empty when the old elements are released at the end of
    // the method.
    TSLObjectList old;
    old.swap(Arr);
}

void TSLArray::MoveObject(int FromIndex, int ToIndex) {
    const int n = GetCount();
    if (FromIndex < 0 || FromIndex >= n || ToIndex < 0 || ToIndex >= n)
        throw Exception(std::string(ClassName()) + ".MoveObject: Index out of bounds (Elements: " + Num(n) +
                        " FromIndex: " + Num(FromIndex) + " ToIndex: " + Num(ToIndex) + ")");
    Changing();
    // Rotating shifts only the elements between the two positions: in A B C D, moving 0 to 2 gives
    // B C A D, and moving 3 to 1 gives A D B C.
    auto from = Arr.begin() + FromIndex, to = Arr.begin() + ToIndex;
    if (FromIndex < ToIndex)
        std::rotate(from, from + 1, to + 1);
    else if (FromIndex > ToIndex)
        std::rotate(to, from, from + 1);
}

void TSLArray::Pack() {
    Changing();
    Arr.erase(std::remove_if(Arr.begin(), Arr.end(), [](const TRef<TSLObject>& e) { return !e; }), Arr.end());
}

// Only reserves room: count and elements stay the same, so no change is signalled, and a value
// below the present capacity doesn't shrink it.
void TSLArray::SetCapacity(int64_t Value) {
    SLCheckCapacity(ClassName(), Value);
    if (Value > 0) Arr.reserve(static_cast<std::size_t>(Value));
}

// First must not point into this array's own storage, since inserting a vector's own range into
// itself is not allowed.
void TSLArray::AdoptElements(TRef<TSLObject>* First, std::size_t N) {
    Changing();
    const auto first = std::make_move_iterator(First), last = std::make_move_iterator(First + N);
    if (Arr.empty())
        Arr = TSLObjectList(first, last); // (exactly as large as needed)
    else
        Arr.insert(Arr.end(), first, last);
}

void TSLArray::InstallCopies(const MyAnsiString& Ident, TSLObjectList& Copies) {
    Changing();
    Arr.swap(Copies); // the caller's vector now holds the old elements and releases them
    SetIdent(Ident);
}

void TSLArray::InitComposite(TSLCompData* CompData) {
    const int n = CompData->GetElementCount();
    SetCapacity(GetCount() + n);
    // GetNextElement() advances through the data, so it is called exactly once per element, in
    // order.
    for (int i = 0; i < n; ++i) AddObject(CompData->GetNextElement());
}

void TSLArray::EncodeCompositeContent(TEncoderInterface& Encoder) {
    const int n = GetCount();
    for (int i = 0; i < n; ++i) Encoder.EncodeObject(GetObjAtIndex(i));
}

void TSLBlock::Execute(TSLContext* Context) {
    // Nothing of the body runs here; the local handle keeps the frame alive during Push and gives
    // up its reference on return.
    TRef<TSLObject> frame = Context->CreateBlockFrame(this);
    Context->ExecutionStackInterface()->Push(frame.Get());
}

// Overrides the inherited block version, which would create a block frame instead of a procedure
// frame.
void TSLProcedure::Execute(TSLContext* Context) {
    TRef<TSLObject> frame = Context->CreateProcedureFrame(this);
    Context->ExecutionStackInterface()->Push(frame.Get());
}

} // namespace vo
