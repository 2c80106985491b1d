#include "storagelib/SL20Dic.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "storagelib/SL20DbgHlp.h"
#include "storagelib/SL20Elm.h"

namespace vo {

// ---------------------------------------------------------------- names

namespace {

using sldic_detail::FoldTable;

inline uint8_t Fold(char c) noexcept { return FoldTable[static_cast<uint8_t>(c)]; }

} // namespace

bool SLSameLongName(const char* A, const char* B, std::size_t N) noexcept {
    // Equal words pass at once (names found are most often spelt alike).
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, A + i, 8);
        std::memcpy(&y, B + i, 8);
        if (x != y) break;
    }
    if (i + 4 <= N) {
        uint32_t x, y;
        std::memcpy(&x, A + i, 4);
        std::memcpy(&y, B + i, 4);
        if (x == y) i += 4;
    }
    for (; i < N; ++i)
        if (A[i] != B[i] && Fold(A[i]) != Fold(B[i])) return false;
    return true;
}

int SLCompareNames(std::string_view A, std::string_view B) noexcept {
    const std::size_t n = std::min(A.size(), B.size());
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t a = Fold(A[i]), b = Fold(B[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// ---------------------------------------------------------------- name index

// Open addressing over entry positions, with each name's hash kept beside its
// position so that a probe touches an entry only when the hashes agree.
class TSLNameIndex {
public:
    explicit TSLNameIndex(std::size_t Expected) { Rehash(Expected); }

    template <class NameAt>
    int Find(std::string_view Name, uint32_t Hash, NameAt&& NameAtPos) const {
        for (std::size_t i = Hash & Mask;; i = (i + 1) & Mask) {
            const TSlot& s = Slots[i];
            if (s.Pos == Empty) return -1;
            if (s.Pos >= 0 && s.Hash == Hash && SLSameName(NameAtPos(s.Pos), Name)) return s.Pos;
        }
    }

    // The position of Name; when it is absent, a slot is taken for it at
    // position NewPos (Add without a second probe) and -1 returned.
    template <class NameAt>
    int FindOrAdd(std::string_view Name, uint32_t Hash, int32_t NewPos, NameAt&& NameAtPos) {
        if ((Live + Deleted + 1) * 2 > Slots.size()) Rehash(Live + 1);
        TSlot* free = nullptr;
        for (std::size_t i = Hash & Mask;; i = (i + 1) & Mask) {
            TSlot& s = Slots[i];
            if (s.Pos == Empty) {
                if (!free) {
                    free = &s;
                } else {
                    --Deleted;
                }
                *free = {NewPos, Hash};
                ++Live;
                return -1;
            }
            if (s.Pos == Tombstone) {
                if (!free) free = &s;
            } else if (s.Hash == Hash && SLSameName(NameAtPos(s.Pos), Name)) {
                return s.Pos;
            }
        }
    }

    void Add(uint32_t Hash, int32_t Pos) {
        if ((Live + Deleted + 1) * 2 > Slots.size()) Rehash(Live + 1);
        std::size_t i = Hash & Mask;
        while (Slots[i].Pos >= 0) i = (i + 1) & Mask;
        if (Slots[i].Pos == Tombstone) --Deleted;
        Slots[i] = {Pos, Hash};
        ++Live;
    }

    void Remove(uint32_t Hash, int32_t Pos) {
        for (std::size_t i = Hash & Mask;; i = (i + 1) & Mask) {
            TSlot& s = Slots[i];
            if (s.Pos == Empty) return;
            if (s.Pos == Pos) {
                s.Pos = Tombstone;
                --Live;
                ++Deleted;
                return;
            }
        }
    }

    // Positions from From on move by Delta (an entry was removed or inserted).
    void Shift(int32_t From, int32_t Delta) {
        for (TSlot& s : Slots)
            if (s.Pos >= From) s.Pos += Delta;
    }

    void Reserve(std::size_t Expected) {
        if (Expected * 2 > Slots.size()) Rehash(Expected);
    }

private:
    static constexpr int32_t Empty = -1;
    static constexpr int32_t Tombstone = -2;
    struct TSlot {
        int32_t Pos;
        uint32_t Hash;
    };

    void Rehash(std::size_t Expected) {
        std::size_t size = 16;
        while (size < Expected * 2 + 2) size *= 2;
        TSlotList old(size, TSlot{Empty, 0});
        old.swap(Slots);
        Mask = size - 1;
        Live = 0;
        Deleted = 0;
        for (const TSlot& s : old)
            if (s.Pos >= 0) {
                std::size_t i = s.Hash & Mask;
                while (Slots[i].Pos != Empty) i = (i + 1) & Mask;
                Slots[i] = s;
                ++Live;
            }
    }

    // (Tables of megabytes come from large blocks: see TSLPoolAllocator.)
    using TSlotList = std::vector<TSlot, TSLPoolAllocator<TSlot>>;
    TSlotList Slots;
    std::size_t Mask = 0;
    std::size_t Live = 0;
    std::size_t Deleted = 0;
};


// ---------------------------------------------------------------- TSLDictionary

std::atomic<uint64_t> SLNameEpochTable[SLNameEpochSlots];

void SLBumpAllNameEpochs() noexcept {
    for (auto& e : SLNameEpochTable) e.store(e.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

TSLDictionary::TSLDictionary() = default;

// The flags fill the space after the composite's fields.
static_assert(sizeof(TSLDictionary) == sizeof(TSLComposite) + 40);
TSLDictionary::~TSLDictionary() {
    // (A deeply nested value is destroyed in a loop.)
    TSLReleaseGuard guard;
    for (auto& e : Dict) guard.Drop(e.Value);
    FreeNames();
}

void TSLDictionary::FreeNames() noexcept {
    if (!FNames) return;
    sldic_detail::FreeTable(FNames, sizeof(TNameBlock) + FNames->Capacity);
    FNames = nullptr;
}

void TSLDictionary::MakeNameRoom(std::size_t RecordBytes) {
    if (FNames && FNames->Capacity - FNames->Used >= RecordBytes + NameRoom) return;
    // A new block for the names the entries have and the new one, with room
    // to grow.
    std::size_t live = 0;
    for (const TEntry& e : Dict)
        if ((e.Name & KeptName) == 0) live += RecordSize(NameOf(e).size());
    std::size_t capacity = live + RecordBytes + NameRoom;
    capacity = std::max<std::size_t>(2 * capacity, 40);
    capacity = (capacity + 7) & ~std::size_t{7};
    if (capacity >= KeptName) throw std::length_error("names too long");
    auto* block = static_cast<TNameBlock*>(sldic_detail::AllocateTable(sizeof(TNameBlock) + capacity));
    block->Capacity = static_cast<uint32_t>(capacity);
    uint32_t used = 0;
    if (FNames && live == FNames->Used) {
        // Every name is an entry's: they move as they are.
        std::memcpy(block->Bytes(), FNames->Bytes(), live);
        used = static_cast<uint32_t>(live);
    } else {
        for (TEntry& e : Dict) {
            if ((e.Name & KeptName) != 0) continue;
            const char* r = NameRecord(e);
            const std::size_t size = RecordSize(RecordText(r).size());
            std::memcpy(block->Bytes() + used, r, size);
            e.Name = used;
            used += static_cast<uint32_t>(size);
        }
    }
    block->Used = used;
    FreeNames();
    FNames = block;
}

uint32_t TSLDictionary::AddName(std::string_view AName) {
    if (AName.size() >= KeptName) throw std::length_error("name too long");
    if (HasNameRoom(AName.size())) return AddNameInRoom(AName);
    // (A name that lies among the own names, as one an entry has, is copied
    // before their block is rebuilt.)
    const bool own = FNames && AName.data() >= FNames->Bytes() && AName.data() < FNames->Bytes() + FNames->Capacity;
    const std::string copy(own ? AName : std::string_view());
    MakeNameRoom(RecordSize(AName.size()));
    return AddNameInRoom(own ? std::string_view(copy) : AName);
}

void TSLDictionary::IndexOutOfBounds(const char* Method, int Index) const {
    throw Exception(std::string(ClassName()) + "." + Method + ": index (" + std::to_string(Index) +
                    ") out of bounds (" + std::to_string(Dict.size()) + ")");
}

TSLObject* TSLDictionary::GetObjAtIndex(int Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= Dict.size()) IndexOutOfBounds("GetObjAtIndex", Index);
    return Dict[static_cast<std::size_t>(Index)].Value.Get();
}

MyAnsiString TSLDictionary::GetNameAtIndex(int Index) const { return MyAnsiString(NameRefAtIndex(Index)); }

int TSLDictionary::GetIndexOfObj(const TSLObject* Obj) const {
    for (std::size_t i = 0; i < Dict.size(); ++i)
        if (Dict[i].Value.Get() == Obj) return static_cast<int>(i);
    return -1;
}

void TSLDictionary::Clear() {
    TEntryList old;
    BumpNameEpochs();
    old.swap(Dict);
    FIndex.reset();
    if (FNames) FNames->Used = 0;
    // The values are released here, after the dictionary is already empty.
}

int TSLDictionary::Find(std::string_view AName) const {
    // (Beyond a handful of entries, names of another hash are passed over
    // without comparing a byte.)
    if (FIndex || Dict.size() > IndexThreshold)
        return FindHashed(AName, SLHashName(AName));
    for (std::size_t i = 0; i < Dict.size(); ++i)
        if (SLSameName(NameOf(Dict[i]), AName)) return static_cast<int>(i);
    return -1;
}

int TSLDictionary::FindIndexed(std::string_view AName, uint32_t Hash) const {
    return FIndex->Find(AName, Hash,
                        [this](int32_t Pos) -> std::string_view { return NameOf(Dict[static_cast<std::size_t>(Pos)]); });
}

TSLObject* TSLDictionary::FindObjWithName(std::string_view AName) const {
    const int i = Find(AName);
    return i < 0 ? nullptr : Dict[static_cast<std::size_t>(i)].Value.Get();
}

TSLObject* TSLDictionary::GetObjWithName(std::string_view AName) const {
    return GetObjWithName(AName, SLHashName(AName));
}

TSLObject* TSLDictionary::GetObjWithName(std::string_view AName, uint32_t Hash) const {
    const int i = FindHashed(AName, Hash);
    if (i < 0) [[unlikely]]
        NoObjectNamed(AName);
    return Dict[static_cast<std::size_t>(i)].Value.Get();
}

void TSLDictionary::Insert(std::string_view AName, uint32_t Hash, TSLObject* Obj) {
    std::size_t pos = Dict.size();
    if (FSorted) {
        auto it = std::upper_bound(Dict.begin(), Dict.end(), AName, [this](std::string_view n, const TEntry& e) {
            return SLCompareNames(n, NameOf(e)) < 0;
        });
        pos = static_cast<std::size_t>(it - Dict.begin());
    }
    const uint32_t name = AddName(AName);
    if (pos == Dict.size())
        Dict.emplace_back(Obj, Hash, name);
    else
        Dict.emplace(Dict.begin() + static_cast<std::ptrdiff_t>(pos), Obj, Hash, name);
    SLBumpNameEpoch(Hash);
    if (FIndex) {
        if (pos + 1 < Dict.size()) FIndex->Shift(static_cast<int32_t>(pos), 1);
        FIndex->Add(Hash, static_cast<int32_t>(pos));
    } else if (Dict.size() > IndexThreshold) {
        RebuildIndex();
    }
}

void TSLDictionary::RebuildIndex() {
    FIndex = std::make_unique<TSLNameIndex>(std::max(Dict.size(), Dict.capacity()));
    for (std::size_t i = 0; i < Dict.size(); ++i) FIndex->Add(Dict[i].Hash, static_cast<int32_t>(i));
}

void TSLDictionary::SetObjWithName(std::string_view AName, TSLObject* Obj) {
    SetObjWithName(AName, SLHashName(AName), Obj);
}

void TSLDictionary::SetObjWithName(std::string_view AName, uint32_t Hash, TSLObject* Obj) {
    if (!AddNew(AName, Hash, Obj)) AlreadyExists("SetObjWithName", AName);
}

bool TSLDictionary::AddNew(std::string_view AName, uint32_t Hash, TSLObject* Obj) {
    if (FIndex && !FSorted) {
        // Appended: one probe finds the name or takes the slot for the new entry.
        const auto pos = static_cast<int32_t>(Dict.size());
        if (FIndex->FindOrAdd(AName, Hash, pos, [this](int32_t Pos) -> std::string_view {
                return NameOf(Dict[static_cast<std::size_t>(Pos)]);
            }) >= 0)
            return false;
        try {
            const uint32_t name = AddName(AName);
            Dict.emplace_back(Obj, Hash, name);
        } catch (...) {
            FIndex->Remove(Hash, pos);
            throw;
        }
        SLBumpNameEpoch(Hash);
        return true;
    }
    if (FindHashed(AName, Hash) >= 0) return false;
    Insert(AName, Hash, Obj);
    return true;
}

void TSLDictionary::NoObjectNamed(std::string_view AName) const {
    throw Exception(std::string(ClassName()) + " error: no object named " + std::string(AName));
}

void TSLDictionary::AlreadyExists(const char* Method, std::string_view AName) const {
    throw Exception(std::string(ClassName()) + "." + Method + ": object with name '" + std::string(AName) +
                    "' already exists");
}

void TSLDictionary::AddObject(std::string_view AName, TSLObject* Obj) {
    if (&ClassType() != &TSLDictionary::ClassInfo) {
        // A subclass may change how names are found or stored.
        TSLNamedCollection::AddObject(AName, Obj);
        return;
    }
    AddObject(AName, SLHashName(AName), Obj);
}

void TSLDictionary::ClearUnstacked() {
    TEntryList old;
    old.swap(Dict);
    FIndex.reset();
    if (FNames) FNames->Used = 0;
    // The values are released here, after the dictionary is already empty;
    // the memory of the entries stays for the next use.
    old.clear();
    old.swap(Dict);
}

void TSLDictionary::AddObject(std::string_view AName, uint32_t Hash, TSLObject* Obj) {
    if (&ClassType() != &TSLDictionary::ClassInfo) {
        TSLNamedCollection::AddObject(AName, Obj);
        return;
    }
    if (!AddNew(AName, Hash, Obj)) AlreadyExists("AddObject", AName);
}

void TSLDictionary::Define(std::string_view AName, uint32_t Hash, TSLObject* Obj) {
    if (&ClassType() != &TSLDictionary::ClassInfo) {
        if (GetNameExists(AName)) DelObjWithName(AName);
        AddObject(AName, Obj);
        return;
    }
    const int i = FindHashed(AName, Hash);
    if (i >= 0 && !FSorted && static_cast<std::size_t>(i) + 1 == Dict.size()) {
        // The old value is released after the entry holds the new one.
        // (The rename comes first: a failing one leaves the entry as it was.)
        TEntry& e = Dict.back();
        if (!SLSameSpelling(NameOf(e), AName)) e.Name = AddName(AName);
        TRef<TSLObject> old(Obj);
        e.Value.Swap(old);
        SLBumpNameEpoch(Hash);
        return;
    }
    if (i >= 0 && !FSorted && !FIndex) {
        // The old value is released after the entry holds the new one.
        TRef<TSLObject> value(Obj);
        RedefineAt(i, AName, Hash, value);
        return;
    }
    if (i >= 0) DelObjWithName(AName);
    Insert(AName, Hash, Obj);
}

void TSLDictionary::RedefineAt(int Index, std::string_view AName, uint32_t Hash, TRef<TSLObject>& Value) {
    const auto i = static_cast<std::size_t>(Index);
    // (The rename comes first: a failing one leaves the entry as it was.)
    if (!SLSameSpelling(NameOf(Dict[i]), AName)) Dict[i].Name = AddName(AName);
    Dict[i].Value.Swap(Value);
    for (std::size_t k = i; k + 1 < Dict.size(); ++k) SwapEntries(Dict[k], Dict[k + 1]);
    SLBumpNameEpoch(Hash);
}

bool TSLDictionary::AskDefinesInLine() noexcept {
    FDefinesInLine = !FSorted && IsExactly(TSLDictionary::ClassInfo, slExactDictionary);
    return FDefinesInLine;
}

void TSLDictionary::DefineFromGeneral(std::string_view AName, uint32_t Hash, TRef<TSLObject>& Value) {
    if (IsExactly(TSLDictionary::ClassInfo, slExactDictionary) && !FSorted) {
        const int i = FindHashed(AName, Hash);
        if (i < 0 && !FIndex && Dict.size() < IndexThreshold) {
            // A new entry, appended; the name's epoch is raised once it is in.
            const uint32_t name = AddName(AName);
            Dict.emplace_back(Value, Hash, name);
            SLBumpNameEpoch(Hash);
            return;
        }
        if (i >= 0 && static_cast<std::size_t>(i) + 1 == Dict.size()) {
            // The last entry is replaced where it stands; the old value goes
            // to the caller, who releases it after. (The rename comes first:
            // a failing one leaves the entry as it was.)
            TEntry& e = Dict.back();
            if (!SLSameSpelling(NameOf(e), AName)) e.Name = AddName(AName);
            e.Value.Swap(Value);
            SLBumpNameEpoch(Hash);
            return;
        }
        if (i >= 0 && !FIndex) {
            // An entry before the last: moved to the end with its new value;
            // the old one goes to the caller.
            RedefineAt(i, AName, Hash, Value);
            return;
        }
    }
    Define(AName, Hash, Value.Get());
}

void TSLDictionary::DelObjWithName(std::string_view AName) {
    const int i = Find(AName);
    if (i < 0)
        throw Exception(std::string(ClassName()) + ".RemoveObject: no object found with name '" + std::string(AName) +
                        "'");
    const auto pos = static_cast<std::size_t>(i);
    TRef<TSLObject> value = std::move(Dict[pos].Value); // released after the entry left
    const uint32_t hash = Dict[pos].Hash;
    SLBumpNameEpoch(hash);
    if (FIndex) FIndex->Remove(hash, i);
    Dict.erase(Dict.begin() + i);
    if (FIndex) FIndex->Shift(i + 1, -1);
}

void TSLDictionary::SetCapacity(int64_t Value) {
    SLCheckCapacity(ClassName(), Value);
    if (Value <= 0) return;
    const auto n = static_cast<std::size_t>(Value);
    Dict.reserve(n);
    if (FIndex) FIndex->Reserve(n);
    // Room for names of some 10 bytes each, too (a new block of names is
    // made twice the size asked).
    if (n > Dict.size()) MakeNameRoom((n - Dict.size()) * 5);
}

void TSLDictionary::SetSorted(bool Value) {
    if (Value == FSorted) return;
    FSorted = Value;
    FDefinesInLine = false; // (asked again on the next DefineFrom)
    if (!FSorted) return;
    std::stable_sort(Dict.begin(), Dict.end(),
                     [this](const TEntry& a, const TEntry& b) { return SLCompareNames(NameOf(a), NameOf(b)) < 0; });
    if (FIndex) RebuildIndex();
}

void TSLDictionary::InstallNamedCopies(const MyAnsiString& Ident,
                                       std::vector<std::pair<MyAnsiString, TRef<TSLObject>>>& Copies) {
    // Built aside and swapped in, so a refusal leaves the receiver unchanged.
    TRef<TSLDictionary> fresh = MakeRef<TSLDictionary>();
    fresh->FSorted = FSorted;
    fresh->SetCapacity(static_cast<int>(Copies.size()));
    for (auto& [name, value] : Copies) fresh->AddObject(name, value.Get());
    BumpNameEpochs();
    Dict.swap(fresh->Dict);
    FIndex.swap(fresh->FIndex);
    std::swap(FNames, fresh->FNames);
    BumpNameEpochs();
    SetIdent(Ident);
    // The old entries die with `fresh`.
}

namespace {

MyAnsiString KeyPlace(const TSLObject* Key, int Index) {
    const MyAnsiString line = GetDbgLine(Key);
    if (line.empty()) return {};
    return "at line " + line + " and index " + std::to_string(Index);
}

} // namespace

template <class TElementAt>
void TSLDictionary::InitFromElements(int N, TElementAt At) {
    for (int i = 0; i < N; i += 2) {
        TSLObject* key = At(i);
        if (!key || !key->HasTrait(slIdent))
            throw Exception("illegal key (" + std::string(key ? key->ClassName() : "nil") + ") in dictionary " +
                            KeyPlace(key, i));
        const auto* ident = static_cast<const TSLIdent*>(key);
        if (ident->GetExecutable())
            throw Exception("executable key '" + MyAnsiString(ident->GetIdentValue()) + "' in dictionary " +
                            KeyPlace(key, i));
    }
    if (N % 2 != 0) {
        const MyAnsiString line = GetDbgLine(At(0));
        throw Exception("odd number of objects in dictionary " +
                        (line.empty() ? MyAnsiString() : "starting at line " + line + " "));
    }
    // (A key whose hash is known, as the reader's repeated keys are, is not
    // hashed again.)
    auto hashOf = [](const TSLIdent* Key) {
        return Key->NameCacheSlot() != 0 ? Key->KnownNameHash() : SLHashName(Key->GetIdentValue());
    };
    const bool exact = &ClassType() == &TSLDictionary::ClassInfo;
    if (exact && !FSorted && !FIndex && Dict.empty() && static_cast<std::size_t>(N / 2) <= ReadIndexThreshold) {
        // A new small dictionary, as the reader makes by the thousand: each
        // pair is appended after a scan of the names before it, which is what
        // AddObject does for it, without its tests for other cases.
        Dict.reserve(static_cast<std::size_t>(N / 2));
        std::size_t names = 0;
        for (int i = 0; i < N; i += 2) names += RecordSize(static_cast<const TSLIdent*>(At(i))->GetIdentValue().size());
        if (names > 0) MakeNameRoom(names);
        for (int i = 0; i < N; i += 2) {
            const auto* key = static_cast<const TSLIdent*>(At(i));
            const std::string_view name = key->GetIdentValue();
            const uint32_t hash = hashOf(key);
            for (const TEntry& e : Dict)
                if (e.Hash == hash && SLSameName(NameOf(e), name)) AlreadyExists("AddObject", name);
            Dict.emplace_back(At(i + 1), hash, AddNameInRoom(name));
            SLBumpNameEpoch(hash);
        }
        return;
    }
    SetCapacity(GetCount() + N / 2);
    for (int i = 0; i < N; i += 2) {
        const auto* key = static_cast<const TSLIdent*>(At(i));
        if (exact)
            AddObject(key->GetIdentValue(), hashOf(key), At(i + 1));
        else
            AddObject(key->GetIdentValue(), At(i + 1));
    }
}

void TSLDictionary::InitComposite(TSLCompData* CompData) {
    InitFromElements(CompData->GetElementCount(), [CompData](int i) { return CompData->GetElementAtIndex(i); });
}

void TSLDictionary::InitComposite(const TRef<TSLObject>* Elements, int N) {
    InitFromElements(N, [Elements](int i) { return Elements[i].Get(); });
}

void TSLDictionary::InitComposite(TRef<TSLObject>* Elements, const TSLReadKey* Keys, int Pairs) {
    const bool exact = &ClassType() == &TSLDictionary::ClassInfo;
    if (exact && !FSorted && !FIndex && Dict.empty() && static_cast<std::size_t>(Pairs) <= ReadIndexThreshold) {
        // What InitFromElements does for a new small dictionary, the values
        // moved in. (No name epoch is raised: no lookup can have met a
        // dictionary just made, which is on no dictionary stack.) A name is
        // compared with the ones before it only when a bit of its hash meets
        // one of theirs: names of another hash are other names.
        Dict.reserve(static_cast<std::size_t>(Pairs));
        uint64_t seen[4] = {0, 0, 0, 0};
        for (int i = 0; i < Pairs; ++i) {
            const uint32_t hash = Keys[i].Hash;
            uint64_t& word = seen[hash >> 30];
            const uint64_t bit = uint64_t{1} << ((hash >> 24) & 63);
            if ((word & bit) != 0) [[unlikely]] {
                const std::string_view name = TSLKeptNames::Text(Keys[i].Name);
                for (const TEntry& e : Dict)
                    if (e.Hash == hash && SLSameName(NameOf(e), name)) AlreadyExists("AddObject", name);
            }
            word |= bit;
            Dict.emplace_back(Elements[2 * i + 1], hash, KeptName | Keys[i].Name);
        }
        return;
    }
    SetCapacity(GetCount() + Pairs);
    for (int i = 0; i < Pairs; ++i) {
        const std::string_view name = TSLKeptNames::Text(Keys[i].Name);
        if (exact)
            AddObject(name, Keys[i].Hash, Elements[2 * i + 1].Get());
        else
            AddObject(name, Elements[2 * i + 1].Get());
    }
}

// ---------------------------------------------------------------- kept names

std::atomic<const char*> TSLKeptNames::FPages[MaxPages];

namespace {
struct TKeptNameTable {
    std::mutex Lock;
    std::unordered_map<std::string_view, uint32_t> Ids;
    char* Page = nullptr; // the page names are added to
    std::size_t PageIndex = 0;
    std::size_t Used = 0; // bytes of that page in use
};
TKeptNameTable& KeptNameTable() {
    static TKeptNameTable* t = new TKeptNameTable; // kept to the very end, as the names are
    return *t;
}
} // namespace

uint32_t TSLKeptNames::Keep(std::string_view Name) {
    if (Name.size() > MaxLength) return 0;
    TKeptNameTable& t = KeptNameTable();
    std::lock_guard lock(t.Lock);
    if (const auto it = t.Ids.find(Name); it != t.Ids.end()) return it->second;
    // A name takes its length byte, its bytes, and leaves 8 bytes of room
    // after it in its page (read over by word-wise comparisons).
    const std::size_t need = 1 + Name.size() + 8;
    if (!t.Page || t.Used + need > PageSize) {
        const std::size_t next = t.Page ? t.PageIndex + 1 : 0;
        if (next >= MaxPages) return 0;
        auto* page = new char[PageSize](); // never freed: kept names live as long as the program
        t.Page = page;
        t.PageIndex = next;
        t.Used = 1; // (the first byte is never a name: no name is number 0)
        FPages[next].store(page, std::memory_order_release);
    }
    char* p = t.Page + t.Used;
    p[0] = static_cast<char>(Name.size());
    if (!Name.empty()) std::memcpy(p + 1, Name.data(), Name.size());
    const auto id = static_cast<uint32_t>(t.PageIndex << PageBits | t.Used);
    t.Used += 1 + Name.size();
    t.Ids.emplace(std::string_view(p + 1, Name.size()), id);
    return id;
}

void TSLDictionary::EncodeCompositeContent(TEncoderInterface& Encoder) {
    for (std::size_t i = 0; i < Dict.size(); ++i) {
        Encoder.EncodeIdent(NameOf(Dict[i]), false);
        Encoder.EncodeObject(Dict[i].Value.Get());
    }
}

} // namespace vo
