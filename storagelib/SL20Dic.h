#pragma once
// The dictionary: names to values, in insertion order, names compared without
// regard to case, a second entry under a name it already has refused.
//
// Lookups go through a hash index over the case-folded names once a dictionary
// holds more than a handful of entries, so finding a name is O(1) and building
// a dictionary of n names O(n); the index gives exactly the result of scanning
// the entries in order for the first equal name (there is never more than one).
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "storagelib/SL20Col.h"
#include "storagelib/SL20Pool.h"

namespace vo {

// Names compare as code-page-1252 text without regard to case: A-Z equal a-z,
// and the accented capitals equal their small letters (À-Þ and à-þ except
// × and ÷, Š š, Œ œ, Ž ž, Ÿ ÿ).
namespace sldic_detail {
constexpr std::array<uint8_t, 256> MakeFoldTable() {
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = static_cast<uint8_t>(c);
    for (int c = 'A'; c <= 'Z'; ++c) t[static_cast<std::size_t>(c)] = static_cast<uint8_t>(c + 32);
    for (int c = 0xC0; c <= 0xDE; ++c)
        if (c != 0xD7) t[static_cast<std::size_t>(c)] = static_cast<uint8_t>(c + 32); // À-Þ, not ×
    t[0x8A] = 0x9A; // Š
    t[0x8C] = 0x9C; // Œ
    t[0x8E] = 0x9E; // Ž
    t[0x9F] = 0xFF; // Ÿ
    return t;
}
inline constexpr std::array<uint8_t, 256> FoldTable = MakeFoldTable();
// Whether the first and the last W of two blocks of N bytes (the size of W
// <= N <= twice that) are alike, that is the whole blocks: two overlapping
// words each instead of a call.
template <class W>
bool SameEnds(const char* A, const char* B, std::size_t N) noexcept {
    W a0, a1, b0, b1;
    std::memcpy(&a0, A, sizeof(W));
    std::memcpy(&b0, B, sizeof(W));
    std::memcpy(&a1, A + N - sizeof(W), sizeof(W));
    std::memcpy(&b1, B + N - sizeof(W), sizeof(W));
    return a0 == b0 && a1 == b1;
}
} // namespace sldic_detail

inline uint8_t SLFoldNameChar(uint8_t c) noexcept { return sldic_detail::FoldTable[c]; }
// SLSameName for names of the same length beyond 8 bytes.
bool SLSameLongName(const char* A, const char* B, std::size_t N) noexcept;
inline bool SLSameName(std::string_view A, std::string_view B) noexcept {
    const std::size_t n = A.size();
    if (n != B.size()) return false;
    if (n > 8) return SLSameLongName(A.data(), B.data(), n);
    // (Short names, the most, without a call; names spelt alike pass by
    // comparing two overlapping words.)
    if (n >= 4 && sldic_detail::SameEnds<uint32_t>(A.data(), B.data(), n)) return true;
    for (std::size_t i = 0; i < n; ++i)
        if (A[i] != B[i] && SLFoldNameChar(static_cast<uint8_t>(A[i])) != SLFoldNameChar(static_cast<uint8_t>(B[i])))
            return false;
    return true;
}
// Whether two names are spelt exactly alike, byte for byte (short ones, the
// most, compared in a few loads instead of a call).
inline bool SLSameSpelling(std::string_view A, std::string_view B) noexcept {
    const std::size_t n = A.size();
    if (n != B.size()) return false;
    if (n > 16) return std::memcmp(A.data(), B.data(), n) == 0;
    if (n >= 8) return sldic_detail::SameEnds<uint64_t>(A.data(), B.data(), n);
    if (n >= 4) return sldic_detail::SameEnds<uint32_t>(A.data(), B.data(), n);
    return n == 0 || (A[0] == B[0] && A[n / 2] == B[n / 2] && A[n - 1] == B[n - 1]);
}
// Ordering under the same comparison (<0, 0, >0).
int SLCompareNames(std::string_view A, std::string_view B) noexcept;

// The hash of a name over its folded bytes (FNV-1a): SLHashName(n) is
// SLHashNameStep applied to each byte of n, from SLHashNameSeed on, so a caller
// that walks a name anyway can hash it on the way.
inline constexpr uint32_t SLHashNameSeed = 2166136261u;
inline uint32_t SLHashNameStep(uint32_t Hash, char c) noexcept {
    return (Hash ^ SLFoldNameChar(static_cast<uint8_t>(c))) * 16777619u;
}
inline uint32_t SLHashName(std::string_view Name) noexcept {
    uint32_t h = SLHashNameSeed;
    for (const char c : Name) h = SLHashNameStep(h, c);
    return h;
}

// Binding epochs: one counter per group of names (grouped by hash), raised by
// every change that could alter what a name resolves to: a dictionary gaining,
// losing or replacing an entry of that name, and a dictionary with that name
// entering or leaving a context's dictionary stack. A resolution cached
// together with its name's epoch stays exact while the epoch is unchanged.
inline constexpr std::size_t SLNameEpochSlots = 2048;
extern std::atomic<uint64_t> SLNameEpochTable[SLNameEpochSlots];
inline std::atomic<uint64_t>& SLNameEpochOf(uint32_t Hash) noexcept {
    return SLNameEpochTable[(Hash ^ (Hash >> 15)) & (SLNameEpochSlots - 1)];
}
inline uint64_t SLNameEpoch(uint32_t Hash) noexcept { return SLNameEpochOf(Hash).load(std::memory_order_relaxed); }
inline void SLBumpNameEpoch(uint32_t Hash) noexcept {
    std::atomic<uint64_t>& e = SLNameEpochOf(Hash);
    e.store(e.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
// Raises every epoch (for changes that touch many names at once).
void SLBumpAllNameEpochs() noexcept;

class TSLNameIndex;
class TSLContext;

// The blocks of a dictionary's entries and names: from the value pool, and a
// table of a megabyte or more from a large block (mapped with a few faults
// and kept for reuse, as the pool does for tables from LargeBlockMin on), so
// that a script that makes and drops a large dictionary maps it once.
namespace sldic_detail {
inline constexpr std::size_t TableBlockMin = std::size_t{1} << 20;
inline bool IsTableBlock(std::size_t Bytes) noexcept {
    return VO_SL_POOL_ENABLED && Bytes >= TableBlockMin && Bytes < LargeBlockMin;
}
inline void* AllocateTable(std::size_t Bytes) {
    return IsTableBlock(Bytes) ? AllocateLargeBlock(Bytes) : TSLSmallPool::Allocate(Bytes);
}
inline void FreeTable(void* P, std::size_t Bytes) noexcept {
    if (IsTableBlock(Bytes))
        FreeLargeBlock(P, Bytes);
    else
        TSLSmallPool::Free(P, Bytes);
}
template <class T>
struct TTableAllocator {
    using value_type = T;
    TTableAllocator() noexcept = default;
    template <class U>
    TTableAllocator(const TTableAllocator<U>&) noexcept {}
    T* allocate(std::size_t N) { return static_cast<T*>(AllocateTable(N * sizeof(T))); }
    void deallocate(T* P, std::size_t N) noexcept { FreeTable(P, N * sizeof(T)); }
    template <class U>
    bool operator==(const TTableAllocator<U>&) const noexcept { return true; }
};
} // namespace sldic_detail

// Names kept once for the whole program: the keys of the dictionaries the
// reader builds (a large text repeats the same few names in thousands of
// dictionaries, and each dictionary then refers to the one copy). A kept
// name is never changed or freed, so any thread may read it. Names of more
// than MaxLength bytes are not kept, nor any once MaxBytes are.
class TSLKeptNames {
public:
    static constexpr std::size_t MaxLength = 254;
    static constexpr std::size_t MaxBytes = std::size_t{4} << 20;
    // The number of the name spelt exactly Name (kept now if new); 0 when it
    // cannot be kept.
    static uint32_t Keep(std::string_view Name);
    // The kept name of number Id (not 0). (At least 8 bytes may be read from
    // its start: a name is followed by room.)
    static std::string_view Text(uint32_t Id) noexcept {
        const char* p = Record(Id);
        return {p + 1, static_cast<uint8_t>(*p)};
    }
    // Its length byte, followed by its bytes.
    static const char* Record(uint32_t Id) noexcept {
        return FPages[Id >> PageBits].load(std::memory_order_acquire) + (Id & (PageSize - 1));
    }

private:
    static constexpr unsigned PageBits = 16;
    static constexpr std::size_t PageSize = std::size_t{1} << PageBits;
    static constexpr std::size_t MaxPages = MaxBytes / PageSize;
    static std::atomic<const char*> FPages[MaxPages];
};

// A key of a dictionary being read: its kept name (TSLKeptNames) and the
// name's hash (SLHashName).
struct TSLReadKey {
    uint32_t Name;
    uint32_t Hash;
};

class TSLDictionary : public TSLNamedCollection {
    VO_REFOBJ_CLASS(TSLDictionary, TSLNamedCollection)
    VO_SL_POOLED
    VO_SL_COMPOSITE(TSLDictionary, 'D')
public:
    TSLDictionary();
    ~TSLDictionary() override;

    int GetCount() const override { return static_cast<int>(Dict.size()); }
    TSLObject* GetObjAtIndex(int Index) const override;
    MyAnsiString GetNameAtIndex(int Index) const override;
    // The name as it was added, without a copy (valid while the entry is
    // unchanged).
    std::string_view NameRefAtIndex(int Index) const {
        if (static_cast<std::size_t>(static_cast<unsigned>(Index)) >= Dict.size()) [[unlikely]]
            IndexOutOfBounds("GetNameAtIndex", Index);
        return NameOf(Dict[static_cast<std::size_t>(Index)]);
    }
    int GetIndexOfObj(const TSLObject* Obj) const override;
    void Clear() override;

    TSLObject* GetObjWithName(std::string_view AName) const override;
    // Appends a new entry; refused when the name exists (it never replaces).
    void SetObjWithName(std::string_view AName, TSLObject* Obj) override;
    // The same two with the name's hash (SLHashName) already known.
    TSLObject* GetObjWithName(std::string_view AName, uint32_t Hash) const;
    void SetObjWithName(std::string_view AName, uint32_t Hash, TSLObject* Obj);
    using TSLNamedCollection::AddObject;
    // The collection's AddObject, with the name hashed and looked up once.
    void AddObject(std::string_view AName, TSLObject* Obj);
    // The same with the name's hash (SLHashName) already known.
    void AddObject(std::string_view AName, uint32_t Hash, TSLObject* Obj);
    // Empties a dictionary that is on no dictionary stack (no lookup can
    // depend on it, so no name epoch is raised).
    void ClearUnstacked();
    // For the local dictionaries procedure calls reuse (on no dictionary stack
    // and held by nobody else). ReleaseValuesUnstacked releases every value
    // and keeps the names (with nil values) for the next call;
    // TruncateUnstacked keeps the first Count entries (false, and nothing
    // changed, for a dictionary with a hash index).
    void ReleaseValuesUnstacked() noexcept {
        for (TEntry& e : Dict) e.Value.Reset();
    }
    // The same, with the values dropped through Spares (TSLContext::DropValue).
    void ReleaseValuesUnstacked(TSLContext& Spares) noexcept {
        for (TEntry& e : Dict)
            if (TSLObject* v = e.Value.Detach()) Spares.DropValue(v);
    }
    bool TruncateUnstacked(int Count) noexcept {
        if (FIndex || Count < 0) return false;
        // (From the end: nothing moves.)
        while (static_cast<std::size_t>(Count) < Dict.size()) Dict.pop_back();
        if (Dict.empty() && FNames) FNames->Used = 0;
        return true;
    }
    // For a local dictionary that has just left the dictionary stack and
    // stays for reuse: the epochs of its names are raised (as BumpNameEpochs
    // raises them), its values dropped through Spares in the order of the
    // entries, both in one pass, and it is cut to its first Keep entries
    // (as TruncateUnstacked cuts it).
    void ReleaseValuesLeaving(TSLContext& Spares, int Keep) noexcept {
        // (Nothing can reach the entries meanwhile: the dictionary is held
        // by nobody else.)
        TEntry* const first = Dict.data();
        TEntry* const end = first + Dict.size();
        if (static_cast<std::size_t>(end - first) > SLNameEpochSlots / 8) [[unlikely]] {
            SLBumpAllNameEpochs();
            ReleaseValuesUnstacked(Spares);
        } else {
            for (TEntry* e = first; e != end; ++e) {
                SLBumpNameEpoch(e->Hash);
                if (TSLObject* v = e->Value.Detach()) Spares.DropValue(v);
            }
        }
        TruncateUnstacked(Keep);
    }
    // Whether the name of entry Index (in range) is spelt exactly AName,
    // byte for byte.
    [[gnu::always_inline]] bool IsSpeltAt(int Index, std::string_view AName) const noexcept {
        const TEntry& e = Dict[static_cast<std::size_t>(Index)];
        return IsSpelt(e, AName);
    }
    // The same for any Index: false when it is out of range. (When true,
    // FindHashed gives Index for AName: a dictionary holds a name at most
    // once.)
    [[gnu::always_inline]] bool IsSpeltAtIfAny(int Index, std::string_view AName) const noexcept {
        return static_cast<std::size_t>(static_cast<unsigned>(Index)) < Dict.size() && IsSpeltAt(Index, AName);
    }
    // The value of entry Index (in range) taken out, the entry left nil: the
    // caller owns its reference. For a local dictionary on no dictionary
    // stack that nobody else holds.
    TSLObject* DetachValueAt(int Index) noexcept { return Dict[static_cast<std::size_t>(Index)].Value.Detach(); }
    // The entry at Index (in range) gets Obj; its name's epoch is raised.
    void SetValueAt(int Index, TSLObject* Obj) {
        TEntry& e = Dict[static_cast<std::size_t>(Index)];
        // The old value is released after the entry holds the new one.
        TRef<TSLObject> old(Obj);
        e.Value.Swap(old);
        SLBumpNameEpoch(e.Hash);
    }
    // The same with the value taken over from a handle the caller holds (a
    // stack's slot), which is left with the entry's old value.
    void TakeValueAt(int Index, TRef<TSLObject>& Value) noexcept {
        TEntry& e = Dict[static_cast<std::size_t>(Index)];
        e.Value.Swap(Value);
        SLBumpNameEpoch(e.Hash);
    }
    // "def": the entry AName (hash known) gets Obj. An existing entry of that
    // name leaves and the new one is appended, as removing and adding would
    // (the last entry is replaced where it stands, which looks the same).
    void Define(std::string_view AName, uint32_t Hash, TSLObject* Obj);
    // Define with the value taken from a handle the caller holds (a stack's
    // slot): the entry takes over its reference where it can, and the handle
    // is left with the replaced value or nil then; otherwise the value is
    // defined as Define does and the handle keeps it. Either way the caller
    // drops what the handle holds after.
    [[gnu::always_inline]] void DefineFrom(std::string_view AName, uint32_t Hash, TRef<TSLObject>& Value) {
        if (!(FDefinesInLine || AskDefinesInLine()) || !TryDefineFrom(AName, Hash, Value)) [[unlikely]]
            DefineFromGeneral(AName, Hash, Value);
    }
    // Whether the dictionary is known to be one TryDefineFrom may work on:
    // exactly a TSLDictionary and not sorted. (Known once DefineFrom has
    // asked; sorting forgets it.)
    bool DefinesInLine() const noexcept { return FDefinesInLine; }
    // DefineFrom's common cases, in line, on a dictionary that DefinesInLine,
    // for a name of at most ShortNameMax bytes: the name is the last entry, spelt
    // alike (a def repeated on the same name), and its value is swapped with
    // the handle's; or, in a small dictionary (no index, scanned), the name
    // is an earlier entry spelt alike (variables defined by turns), which
    // moves to the end with its value swapped, or is new and appended with
    // room for it, the value's reference taken from the handle. False, and
    // nothing changed, otherwise. (Names are
    // unique: an entry spelt alike is the name; only an entry of the same
    // hash can be it.)
    [[gnu::always_inline]] bool TryDefineFrom(std::string_view AName, uint32_t Hash, TRef<TSLObject>& Value) noexcept {
        if (AName.size() > ShortNameMax) [[unlikely]]
            return false;
        TEntry* const first = Dict.data();
        TEntry* const end = std::to_address(Dict.end());
        if (first != end && end[-1].Hash == Hash) {
            TEntry& e = end[-1];
            if (!IsSpelt(e, AName)) return false;
            // The old value goes to the caller, who releases it after.
            e.Value.Swap(Value);
            SLBumpNameEpoch(Hash);
            return true;
        }
        if (static_cast<std::size_t>(end - first) >= IndexThreshold || FIndex) return false;
        for (TEntry* e = first; e + 1 < end; ++e) {
            if (e->Hash != Hash) continue;
            if (!IsSpelt(*e, AName)) return false;
            // An entry before the last, spelt alike: it moves to the end
            // with its new value, as removing and adding it would leave it.
            for (TEntry* p = e; p + 1 < end; ++p) SwapEntries(*p, p[1]);
            end[-1].Value.Swap(Value);
            SLBumpNameEpoch(Hash);
            return true;
        }
        if (end == first + Dict.capacity() || !HasNameRoom(AName.size())) return false;
        Dict.emplace_back(Value, Hash, AddNameInRoom(AName));
        // (The name's epoch is raised once the entry is in.)
        SLBumpNameEpoch(Hash);
        return true;
    }
    // Whether no entry has a name of the hash Hash (SLHashName): "def" of
    // such a name adds a new entry. Only told for a small dictionary without
    // an index (false otherwise).
    [[gnu::always_inline]] bool LacksHashOf(uint32_t Hash) const noexcept {
        if (Dict.size() >= IndexThreshold || FIndex) return false;
        for (const TEntry& e : Dict)
            if (e.Hash == Hash) return false;
        return true;
    }
    void DelObjWithName(std::string_view AName) override;
    bool GetNameExists(std::string_view AName) const override { return Find(AName) >= 0; }
    int GetIndexOfName(std::string_view AName) const override { return Find(AName); }

    // The value under AName, nil when absent (no error).
    TSLObject* FindObjWithName(std::string_view AName) const;
    // The position of AName when its hash (SLHashName) is already known, or -1:
    // the same first match as GetIndexOfName. Lookups that try one name in many
    // dictionaries hash it once.
    int FindHashed(std::string_view AName, uint32_t Hash) const;
    // The value at a position FindHashed returned (no bounds check).
    TSLObject* ValueAt(int Index) const noexcept { return Dict[static_cast<std::size_t>(Index)].Value.Get(); }
    // A name as ValueIfNamedAt tells it cheaply: its hash and length in one
    // word, and its first bytes (up to 8) with a mask over them.
    struct TNameKey {
        uint64_t Key = 0;
        uint64_t Text = 0;
        uint64_t Mask = 0;
    };
    static TNameKey KeyOf(std::string_view AName, uint32_t Hash) noexcept {
        TNameKey r;
        r.Key = Hash | static_cast<uint64_t>(AName.size()) << 32;
        const std::size_t n = AName.size() < 8 ? AName.size() : 8;
        if (n > 0) std::memcpy(&r.Text, AName.data(), n);
        r.Mask = n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1;
        return r;
    }
    // The place of entry Index for ValueIfNamedAt (NoPlace, past any end,
    // for an index of none).
    static constexpr uint32_t NoPlace = UINT32_MAX;
    static uint32_t PlaceOf(int Index) noexcept {
        return Index >= 0 && static_cast<std::size_t>(Index) < NoPlace / sizeof(TEntry)
            ? static_cast<uint32_t>(static_cast<std::size_t>(Index) * sizeof(TEntry))
            : NoPlace;
    }
    // The value of the entry at Place when that entry is the name AName
    // (Key made for it): what FindHashed would find there; nil when the
    // place is past the end or the entry has another name.
    // (An entry of another hash or length is another name; a short one
    // spelt alike is the name; others are compared in full.)
    [[gnu::always_inline]] TSLObject* ValueIfNamedAt(uint32_t Place, const TNameKey& Key,
                                                     std::string_view AName) const noexcept {
        const auto* first = reinterpret_cast<const char*>(Dict.data());
        const auto bytes = static_cast<std::size_t>(reinterpret_cast<const char*>(std::to_address(Dict.end())) - first);
        if (Place >= bytes) return nullptr;
        const auto& e = *reinterpret_cast<const TEntry*>(first + Place);
        if (e.Hash != static_cast<uint32_t>(Key.Key)) return nullptr;
        const uint64_t length = Key.Key >> 32;
        if (length > 8) [[unlikely]]
            return ValueIfSpelt(e, AName);
        const char* r = NameRecord(e);
        if (static_cast<uint8_t>(*r) != length) return nullptr;
        uint64_t w;
        std::memcpy(&w, r + 1, sizeof w);
        if (((w ^ Key.Text) & Key.Mask) != 0) [[unlikely]]
            return ValueIfSpelt(e, AName);
        return e.Value.Get();
    }

    void SetCapacity(int64_t Value);
    int GetCapacity() const { return static_cast<int>(Dict.capacity()); }
    // With true the entries are kept sorted by name (same comparison) instead of
    // in insertion order.
    void SetSorted(bool Value);
    bool GetSorted() const { return FSorted; }

    void InitComposite(TSLCompData* CompData) override;
    // The same from the reader's N elements in a row.
    void InitComposite(const TRef<TSLObject>* Elements, int N);
    // The same from the reader's Pairs pairs of elements in a row, whose keys
    // are Keys (the key elements themselves are nil): the values are taken
    // from the elements (left nil). For a dictionary the reader has just made
    // (on no dictionary stack: no name epoch is raised for a new one).
    void InitComposite(TRef<TSLObject>* Elements, const TSLReadKey* Keys, int Pairs);
    void EncodeCompositeContent(TEncoderInterface& Encoder) override;

    // Raises the epochs of all names this dictionary holds (it enters or
    // leaves a dictionary stack).
    void BumpNameEpochs() const noexcept {
        if (Dict.size() > SLNameEpochSlots / 8) [[unlikely]] {
            SLBumpAllNameEpochs();
            return;
        }
        for (const TEntry& e : Dict) SLBumpNameEpoch(e.Hash);
    }

    TSLDictionary* CopyDictionary() const { return static_cast<TSLDictionary*>(CopyObject()); }

protected:
    void InstallNamedCopies(const MyAnsiString& Ident,
                            std::vector<std::pair<MyAnsiString, TRef<TSLObject>>>& Copies) override;

private:
    // Up to this many entries a scan is as fast as the index and needs no
    // memory.
    static constexpr std::size_t IndexThreshold = 8;
    // Dictionaries the reader builds get no index up to this many entries:
    // texts hold them by the thousand, where the index would be as large as
    // the entries, and a scan over their hashes is still quick. (The next
    // entry added builds the index.)
    static constexpr std::size_t ReadIndexThreshold = 16;
    // Names up to this length are defined in line (TryDefineFrom).
    static constexpr std::size_t ShortNameMax = 16;
    // An entry in 16 bytes: the value, the name's hash, and where the name
    // is: a kept name (TSLKeptNames, as the reader's keys are) or a record
    // among the dictionary's own names. (Texts hold dictionaries by the
    // thousand, each repeating the same few names.)
    struct TEntry {
        TEntry(TSLObject* AValue, uint32_t AHash, uint32_t AName) noexcept : Value(AValue), Hash(AHash), Name(AName) {}
        // The value taken over from a handle (left nil).
        TEntry(TRef<TSLObject>& AValue, uint32_t AHash, uint32_t AName) noexcept
            : Value(std::move(AValue)), Hash(AHash), Name(AName) {}

        TRef<TSLObject> Value;
        uint32_t Hash; // SLHashName of the name
        uint32_t Name; // KeptName | the kept name's number, or the place of its record among the own names
    };
    static_assert(sizeof(TEntry) == 16);
    static void SwapEntries(TEntry& A, TEntry& B) noexcept {
        A.Value.Swap(B.Value);
        std::swap(A.Hash, B.Hash);
        std::swap(A.Name, B.Name);
    }
    static constexpr uint32_t KeptName = 0x80000000u;

    // The dictionary's own names: records of a length byte and the bytes (a
    // name of 255 bytes or more: the byte 255, its length in 4 bytes, the
    // bytes), one after the other in one block, with 8 bytes of room after
    // the last (word-wise comparisons read over a name's end). Names left by
    // entries stay until the block is rebuilt.
    struct TNameBlock {
        uint32_t Used;
        uint32_t Capacity; // bytes after the header
        char* Bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
        const char* Bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }
    };
    static constexpr std::size_t NameRoom = 8;
    static std::size_t RecordSize(std::size_t Length) noexcept { return Length < 255 ? 1 + Length : 5 + Length; }
    // The record of an entry's name (its length byte first).
    const char* NameRecord(const TEntry& E) const noexcept {
        return (E.Name & KeptName) != 0 ? TSLKeptNames::Record(E.Name & ~KeptName) : FNames->Bytes() + E.Name;
    }
    static std::string_view RecordText(const char* R) noexcept {
        const auto n = static_cast<uint8_t>(*R);
        if (n != 255) [[likely]]
            return {R + 1, n};
        uint32_t length;
        std::memcpy(&length, R + 1, sizeof length);
        return {R + 5, length};
    }
    std::string_view NameOf(const TEntry& E) const noexcept { return RecordText(NameRecord(E)); }
    // Whether E's name is spelt exactly AName, byte for byte.
    bool IsSpelt(const TEntry& E, std::string_view AName) const noexcept {
        const char* r = NameRecord(E);
        const std::size_t n = AName.size();
        if (n < 255 && static_cast<uint8_t>(*r) != n) return false;
        if (n > 16 || n >= 255) return SLSameSpelling(RecordText(r), AName);
        const char* a = r + 1;
        const char* b = AName.data();
        // (One byte, or two overlapping words of the widest size that
        // fits; the shortest names, the most, are tried first.)
        if (n <= 1) return n == 0 || a[0] == b[0];
        if (n < 4) return sldic_detail::SameEnds<uint16_t>(a, b, n);
        if (n < 8) return sldic_detail::SameEnds<uint32_t>(a, b, n);
        return sldic_detail::SameEnds<uint64_t>(a, b, n);
    }
    // Room for a record of Length bytes among the own names (the block
    // rebuilt, without the names no entry has, when it has none).
    void MakeNameRoom(std::size_t Length);
    // Adds AName to the own names (room made first when there is none) and
    // returns where its record is.
    uint32_t AddName(std::string_view AName);
    // The same where the room is known to be there.
    uint32_t AddNameInRoom(std::string_view AName) noexcept {
        char* r = FNames->Bytes() + FNames->Used;
        const std::size_t n = AName.size();
        if (n < 255) {
            r[0] = static_cast<char>(n);
            if (n > 0) std::memcpy(r + 1, AName.data(), n);
        } else {
            r[0] = static_cast<char>(255);
            const auto length = static_cast<uint32_t>(n);
            std::memcpy(r + 1, &length, sizeof length);
            std::memcpy(r + 5, AName.data(), n);
        }
        const uint32_t place = FNames->Used;
        FNames->Used += static_cast<uint32_t>(RecordSize(n));
        return place;
    }
    bool HasNameRoom(std::size_t Length) const noexcept {
        return FNames && FNames->Capacity - FNames->Used >= RecordSize(Length) + NameRoom;
    }
    void FreeNames() noexcept;
    using TEntryList = std::vector<TEntry, sldic_detail::TTableAllocator<TEntry>>;

    template <class TElementAt>
    void InitFromElements(int N, TElementAt At);
    int Find(std::string_view AName) const;
    int FindIndexed(std::string_view AName, uint32_t Hash) const;
    // Inserts a new entry (the name is known to be absent) at its place: the
    // end, or the sorted position.
    void Insert(std::string_view AName, uint32_t Hash, TSLObject* Obj);
    // Adds a new entry unless the name exists (false then, nothing changed).
    bool AddNew(std::string_view AName, uint32_t Hash, TSLObject* Obj);
    void RebuildIndex();
    [[noreturn]] void IndexOutOfBounds(const char* Method, int Index) const;
    [[noreturn]] void AlreadyExists(const char* Method, std::string_view AName) const;
    [[noreturn, gnu::cold]] void NoObjectNamed(std::string_view AName) const;

    // ValueIfNamedAt for an entry whose name it could not tell by its first
    // bytes: E's value when its name is AName, else nil.
    [[gnu::noinline, gnu::cold]] TSLObject* ValueIfSpelt(const TEntry& E, std::string_view AName) const noexcept {
        const std::string_view name = NameOf(E);
        return SLSameSpelling(name, AName) || SLSameName(name, AName) ? E.Value.Get() : nullptr;
    }
    // DefineFrom apart from that.
    void DefineFromGeneral(std::string_view AName, uint32_t Hash, TRef<TSLObject>& Value);
    // "def" of the existing entry Index of a small dictionary in insertion
    // order (no index): the entry gets the spelling AName (Hash its hash)
    // and the value swapped in from Value, and moves to the end, the later
    // ones up by one; the order removing and adding it leaves, without
    // either.
    void RedefineAt(int Index, std::string_view AName, uint32_t Hash, TRef<TSLObject>& Value);
    // Works out (and remembers) DefinesInLine.
    [[gnu::noinline]] bool AskDefinesInLine() noexcept;

    // (The flags first: they fill the space after the composite's fields.)
    bool FSorted = false;
    bool FDefinesInLine = false; // see DefinesInLine
    TEntryList Dict;
    std::unique_ptr<TSLNameIndex> FIndex; // only for dictionaries beyond a handful of entries
    TNameBlock* FNames = nullptr; // the own names (from the value pool), nil while there are none
};

[[gnu::always_inline]] inline int TSLDictionary::FindHashed(std::string_view AName, uint32_t Hash) const {
    if (FIndex) return FindIndexed(AName, Hash);
    // Small dictionaries are scanned; names of another hash are passed over
    // without comparing a byte.
    for (std::size_t i = 0, n = Dict.size(); i < n; ++i) {
        const TEntry& e = Dict[i];
        if (e.Hash == Hash && SLSameName(NameOf(e), AName)) return static_cast<int>(i);
    }
    return -1;
}

} // namespace vo
