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
        return Dict[static_cast<std::size_t>(Index)].Name();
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
        return AName.size() <= ShortNameMax ? e.IsSpeltShort(AName) : SLSameSpelling(e.Name(), AName);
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
    // the handle's; or the name is new to a small dictionary (no index,
    // scanned) with room for it and is appended, the value's reference taken
    // from the handle. False, and nothing changed, otherwise. (Names are
    // unique: an entry spelt alike is the name; only an entry of the same
    // hash can be it.)
    [[gnu::always_inline]] bool TryDefineFrom(std::string_view AName, uint32_t Hash, TRef<TSLObject>& Value) noexcept {
        if (AName.size() > ShortNameMax) [[unlikely]]
            return false;
        TEntry* const first = Dict.data();
        TEntry* const end = std::to_address(Dict.end());
        if (first != end && end[-1].Hash == Hash) {
            TEntry& e = end[-1];
            if (!e.IsSpeltShort(AName)) return false;
            // The old value goes to the caller, who releases it after.
            e.Value.Swap(Value);
            SLBumpNameEpoch(Hash);
            return true;
        }
        if (static_cast<std::size_t>(end - first) >= IndexThreshold || end == first + Dict.capacity() || FIndex)
            return false;
        for (const TEntry* e = first; e + 1 < end; ++e)
            if (e->Hash == Hash) return false;
        Dict.emplace_back(TEntry::TShortName{}, AName, Hash, Value);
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
        if (e.HashAndLength() != Key.Key) return nullptr;
        if (((e.FirstWord() ^ Key.Text) & Key.Mask) != 0 || Key.Key >> 32 > 8) [[unlikely]]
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
    // Names up to this length are kept inside their entry.
    static constexpr std::size_t ShortNameMax = 16;

    // An entry in 32 bytes: the value, the name's hash and length, and the
    // name itself inline up to 16 bytes (a longer one in a block of its own).
    class TEntry {
    public:
        TEntry(std::string_view AName, TSLObject* AValue, uint32_t AHash) : Value(AValue), Hash(AHash) {
            SetName(AName);
        }
        // An entry of a name of at most InlineMax bytes, its value taken over
        // from a handle (left nil).
        struct TShortName {};
        TEntry(TShortName, std::string_view AName, uint32_t AHash, TRef<TSLObject>& AValue) noexcept
            : Value(std::move(AValue)), Hash(AHash), FLength(static_cast<uint32_t>(AName.size())) {
            CopyShort(FText.Inline, AName.data(), AName.size());
        }
        TEntry(TEntry&& Other) noexcept
            : Value(std::move(Other.Value)), Hash(Other.Hash), FLength(Other.FLength), FText(Other.FText) {
            Other.FLength = 0;
        }
        TEntry& operator=(TEntry&& Other) noexcept {
            if (this != &Other) {
                FreeName();
                Value = std::move(Other.Value);
                Hash = Other.Hash;
                FLength = Other.FLength;
                FText = Other.FText;
                Other.FLength = 0;
            }
            return *this;
        }
        TEntry(const TEntry&) = delete;
        TEntry& operator=(const TEntry&) = delete;
        ~TEntry() { FreeName(); }

        std::string_view Name() const noexcept {
            return {FLength > InlineMax ? FText.Heap : FText.Inline, FLength};
        }
        // Whether the name is spelt exactly AName, a name of at most
        // InlineMax bytes.
        bool IsSpeltShort(std::string_view AName) const noexcept {
            const std::size_t n = AName.size();
            if (FLength != n) return false;
            const char* a = FText.Inline;
            const char* b = AName.data();
            // (One byte, or two overlapping words of the widest size that
            // fits; the shortest names, the most, are tried first.)
            if (n <= 1) return n == 0 || a[0] == b[0];
            if (n < 4) return sldic_detail::SameEnds<uint16_t>(a, b, n);
            if (n < 8) return sldic_detail::SameEnds<uint32_t>(a, b, n);
            return sldic_detail::SameEnds<uint64_t>(a, b, n);
        }
        // The hash and the length of the name in one word (TNameKey::Key).
        uint64_t HashAndLength() const noexcept { return Hash | static_cast<uint64_t>(FLength) << 32; }
        // The first 8 bytes where a short name is kept (beyond its length
        // they mean nothing).
        uint64_t FirstWord() const noexcept {
            uint64_t w;
            std::memcpy(&w, FText.Inline, sizeof w);
            return w;
        }
        // Another spelling (the entry is unchanged when that fails).
        void Rename(std::string_view AName) {
            char* heap = nullptr;
            if (AName.size() > InlineMax) {
                heap = new char[AName.size()];
                std::memcpy(heap, AName.data(), AName.size());
            }
            FreeName();
            if (heap)
                FText.Heap = heap;
            else if (!AName.empty())
                std::memmove(FText.Inline, AName.data(), AName.size());
            FLength = static_cast<uint32_t>(AName.size());
        }

        TRef<TSLObject> Value;
        uint32_t Hash; // SLHashName(Name())

    private:
        static constexpr uint32_t InlineMax = 16;
        void SetName(std::string_view AName) {
            if (AName.size() > UINT32_MAX) throw std::length_error("name too long");
            if (AName.size() > InlineMax) {
                FText.Heap = new char[AName.size()];
                std::memcpy(FText.Heap, AName.data(), AName.size());
            } else {
                CopyShort(FText.Inline, AName.data(), AName.size());
            }
            FLength = static_cast<uint32_t>(AName.size());
        }
        // Copies N <= 16 bytes between blocks that do not overlap, in a few
        // moves instead of a call (names are mostly short).
        static void CopyShort(char* To, const char* From, std::size_t N) noexcept {
            if (N <= 1) {
                if (N == 1) To[0] = From[0];
            } else if (N < 4) {
                std::memcpy(To, From, 2);
                std::memcpy(To + N - 2, From + N - 2, 2);
            } else if (N < 8) {
                std::memcpy(To, From, 4);
                std::memcpy(To + N - 4, From + N - 4, 4);
            } else {
                std::memcpy(To, From, 8);
                std::memcpy(To + N - 8, From + N - 8, 8);
            }
        }
        void FreeName() noexcept {
            if (FLength > InlineMax) delete[] FText.Heap;
            FLength = 0;
        }

        uint32_t FLength = 0;
        union {
            char Inline[InlineMax];
            char* Heap;
        } FText;
    };
    static_assert(sizeof(TEntry) == 32);
    using TEntryList = std::vector<TEntry, TSLPoolAllocator<TEntry>>;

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
    [[gnu::noinline, gnu::cold]] static TSLObject* ValueIfSpelt(const TEntry& E, std::string_view AName) noexcept {
        return SLSameSpelling(E.Name(), AName) || SLSameName(E.Name(), AName) ? E.Value.Get() : nullptr;
    }
    // DefineFrom apart from that.
    void DefineFromGeneral(std::string_view AName, uint32_t Hash, TRef<TSLObject>& Value);
    // Works out (and remembers) DefinesInLine.
    [[gnu::noinline]] bool AskDefinesInLine() noexcept;

    // (The flags first: they fill the space after the composite's fields.)
    bool FSorted = false;
    bool FDefinesInLine = false; // see DefinesInLine
    TEntryList Dict;
    std::unique_ptr<TSLNameIndex> FIndex; // only for dictionaries beyond a handful of entries
};

[[gnu::always_inline]] inline int TSLDictionary::FindHashed(std::string_view AName, uint32_t Hash) const {
    if (FIndex) return FindIndexed(AName, Hash);
    // Small dictionaries are scanned; names of another hash are passed over
    // without comparing a byte.
    for (std::size_t i = 0, n = Dict.size(); i < n; ++i) {
        const TEntry& e = Dict[i];
        if (e.Hash == Hash && SLSameName(e.Name(), AName)) return static_cast<int>(i);
    }
    return -1;
}

} // namespace vo
