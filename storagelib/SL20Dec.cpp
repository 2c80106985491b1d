#include "storagelib/SL20Dec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string>
#include <unordered_set>

#include "storagelib/SL20Arr.h"
#include "storagelib/SL20DbgHlp.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Rec.h"
#include "storagelib/SL20Stk.h"

namespace vo {

namespace {

std::string Letter(char c) { return std::string(1, c); }

// The file name (without folder) of the stored object with this storage id.
MyAnsiString StorageFileName(uint16_t StorageID) {
    if (StorageID == 0) return {};
    TRef<TSLString> probe = MakeRef<TSLString>();
    probe->SetDbgInfo(std::make_unique<TElmDbgInfo>(0, 0, 0, StorageID));
    return GetDbgFile(probe.Get());
}

bool IsComposite(const TSLObject* Obj) { return Obj && Obj->InheritsFrom(TSLComposite::ClassInfo); }

// Whether InitComposite keeps every one of the N elements it is given:
// arrays and dictionaries do, a record its first two.
bool KeepsAllElements(const TSLComposite* C, int32_t N) {
    if (N == 0 || C->InheritsFrom(TSLArray::ClassInfo) || C->InheritsFrom(TSLDictionary::ClassInfo)) return true;
    return N <= 2 && C->InheritsFrom(TSLRecord::ClassInfo);
}

// Drops what a composite holds. Records are left alone: their definition and
// data are composites of their own and are emptied as such.
void EmptyComposite(TSLComposite* C) {
    if (!C || C->InheritsFrom(TSLRecord::ClassInfo)) return;
    if (auto* col = dynamic_cast<TSLCollection*>(C)) col->Clear();
}

// Every composite reachable from Root; false when a composite of a class
// that cannot be walked is met.
bool CollectComposites(TSLObject* Root, std::vector<TSLComposite*>& Found,
                       std::unordered_set<const TSLObject*>& Seen) {
    std::vector<TSLObject*> todo{Root};
    bool complete = true;
    while (!todo.empty()) {
        TSLObject* obj = todo.back();
        todo.pop_back();
        if (!IsComposite(obj) || !Seen.insert(obj).second) continue;
        auto* c = static_cast<TSLComposite*>(obj);
        Found.push_back(c);
        if (auto* rec = dynamic_cast<TSLRecord*>(c)) {
            todo.push_back(rec->GetRecDef());
            todo.push_back(rec->GetData());
        } else if (auto* col = dynamic_cast<TSLCollection*>(c)) {
            const int n = col->GetCount();
            for (int i = 0; i < n; ++i) todo.push_back(col->GetObjAtIndex(i));
        } else {
            complete = false;
        }
    }
    return complete;
}

} // namespace

// ---------------------------------------------------------------- interface

void TStreamDecoderInterface::PushElement(TSLObject* Obj) { FStreamDecoder->PushElement(Obj, false); }
void TStreamDecoderInterface::BeginOfComposite(char CompType, std::string_view Ident,
                                               std::unique_ptr<TDbgInfo> DbgInfo) {
    FStreamDecoder->BeginOfComposite(CompType, Ident, std::move(DbgInfo));
}
void TStreamDecoderInterface::EndOfComposite() { FStreamDecoder->EndOfComposite(); }
void TStreamDecoderInterface::ResolvePointer(int64_t Index) { FStreamDecoder->ResolvePointer(Index); }
void TStreamDecoderInterface::ResolvePointer(std::string_view Ident) { FStreamDecoder->ResolvePointer(Ident); }
void TStreamDecoderInterface::ResolveConstant(std::string_view Ident) { FStreamDecoder->ResolveConstant(Ident); }
TSLLookaheadStream* TStreamDecoderInterface::GetStream() { return FStreamDecoder->GetStream(); }

TSLObject* TSLStreamDecoderCompData::GetFirstElement() { return FStreamDecoder->GetFirstCompositeElement(); }
TSLObject* TSLStreamDecoderCompData::GetNextElement() { return FStreamDecoder->GetNextCompositeElement(); }
TSLObject* TSLStreamDecoderCompData::GetElementAtIndex(int Index) {
    return FStreamDecoder->GetCompositeElementAtIndex(Index);
}

// ---------------------------------------------------------------- decoder

TSLStreamDecoder::TSLStreamDecoder()
    : IdentDict(MakeRef<TSLDictionary>()),
      DecoderInterface(this),
      CurrentCompData(MakeRef<TSLStreamDecoderCompData>(this)) {}

TSLStreamDecoder::~TSLStreamDecoder() { EndRead(); }

TRef<TSLStreamDecoder> TSLStreamDecoder::CreateStandard(TSLScanner* Whitespace) {
    TRef<TSLStreamDecoder> d = MakeRef<TSLStreamDecoder>();
    // The dispatch table is built once, for all of them (every start of
    // the program makes several standard decoders).
    d->ScannerList.emplace_back(Whitespace ? Whitespace : MakeRef<TSLWhitespaceScanner>().Get());
    d->ScannerList.emplace_back(MakeRef<TSLNumberScanner>().Get());
    d->ScannerList.emplace_back(MakeRef<TSLStringScanner>().Get());
    d->ScannerList.emplace_back(MakeRef<TSLIdentScanner>().Get());
    d->ScannerList.emplace_back(MakeRef<TSLCompositeScanner>().Get());
    d->ScannerList.emplace_back(MakeRef<TSLBooleanScanner>().Get());
    d->ScannerList.emplace_back(MakeRef<TSLPointerScanner>().Get());
    d->ScannerList.emplace_back(MakeRef<TSLCommentScanner>().Get());
    d->ScannerList.emplace_back(MakeRef<TSLConstantScanner>().Get());
    d->RebuildDispatch();
    d->RegisterComposite(TSLArray::CompositeClass());
    d->RegisterComposite(TSLBlock::CompositeClass());
    d->RegisterComposite(TSLProcedure::CompositeClass());
    d->RegisterComposite(TSLDictionary::CompositeClass());
    d->RegisterComposite(TSLStack::CompositeClass());
    d->RegisterComposite(TSLRecord::CompositeClass());
    return d;
}

void TSLStreamDecoder::AddScanner(TSLScanner* Scanner) {
    if (!Scanner) throw Exception(std::string(ClassName()) + ".AddScanner: no scanner");
    if (ScannerList.size() >= 0xFFFF) throw Exception(std::string(ClassName()) + ".AddScanner: too many scanners");
    ScannerList.emplace_back(Scanner);
    RebuildDispatch();
}

void TSLStreamDecoder::RebuildDispatch() {
    // What each scanner can start with, asked once per scanner and byte.
    std::vector<uint16_t> list;
    list.reserve(DispatchList.size() + 256);
    for (int b = 0; b < 256; ++b) {
        DispatchStart[static_cast<std::size_t>(b)] = static_cast<uint32_t>(list.size());
        for (std::size_t i = 0; i < ScannerList.size(); ++i)
            if (ScannerList[i]->CanStart(static_cast<uint8_t>(b))) list.push_back(static_cast<uint16_t>(i));
    }
    DispatchStart[256] = static_cast<uint32_t>(list.size());
    DispatchList = std::move(list);
    // Blanks between tokens are then taken without asking the scanner: the
    // same bytes, and taking them can never end the value.
    FBlanksInline = true;
    for (const uint8_t b : {0, 8, 9, 10, 13, 32}) {
        const std::span<const uint16_t> list = Dispatch(b);
        FBlanksInline = FBlanksInline && !list.empty() &&
            &ScannerList[list.front()]->ClassType() == &TSLWhitespaceScanner::ClassInfo;
    }
    // The standard scanners in the standard order: the common tokens can be
    // taken straight from the stream's window, with the same result.
    static const TClassInfo* const standard[] = {
        &TSLWhitespaceScanner::ClassInfo, &TSLNumberScanner::ClassInfo, &TSLStringScanner::ClassInfo,
        &TSLIdentScanner::ClassInfo, &TSLCompositeScanner::ClassInfo, &TSLBooleanScanner::ClassInfo,
        &TSLPointerScanner::ClassInfo, &TSLCommentScanner::ClassInfo, &TSLConstantScanner::ClassInfo};
    FFastScan = ScannerList.size() == std::size(standard);
    for (std::size_t i = 0; FFastScan && i < ScannerList.size(); ++i)
        FFastScan = &ScannerList[i]->ClassType() == standard[i];
}

void TSLStreamDecoder::RegisterComposite(const TSLCompositeClass& CompClass) {
    const char t = CompClass.CompositeType;
    if (t < 'A' || t > 'Z') throw Exception("Internal error: illegal composite type '" + Letter(t) + "'");
    const TSLCompositeClass*& slot = CompClasses[static_cast<std::size_t>(t - 'A')];
    if (slot) throw Exception("Internal error: composite of type '" + Letter(t) + "' is already registered");
    slot = &CompClass;
    FStandardArray = CompClasses['A' - 'A'] == &TSLArray::CompositeClass();
    FStandardRecord = CompClasses['R' - 'A'] == &TSLRecord::CompositeClass();
    FStandardDictionary = CompClasses['D' - 'A'] == &TSLDictionary::CompositeClass();
}

TSLObject* TSLStreamDecoder::ReadObject(TSLLookaheadStream* Stream, bool Debug) {
    TRef<TSLObject> r = Read(Stream, Debug, TReadMode::Object);
    TSLObject* p = r.Get();
    if (p) p->RetainAndAutoRelease();
    return p;
}

TSLObject* TSLStreamDecoder::ReadSingleObject(TSLLookaheadStream* Stream, bool Debug) {
    TRef<TSLObject> r = Read(Stream, Debug, TReadMode::Single);
    TSLObject* p = r.Get();
    if (p) p->RetainAndAutoRelease();
    return p;
}

TRef<TSLObject> TSLStreamDecoder::ReadObjectRef(TSLLookaheadStream* Stream, bool Debug) {
    return Read(Stream, Debug, TReadMode::Object);
}

TRef<TSLObject> TSLStreamDecoder::ReadSingleObjectRef(TSLLookaheadStream* Stream, bool Debug) {
    return Read(Stream, Debug, TReadMode::Single);
}

void TSLStreamDecoder::EndRead() noexcept {
    if (CurrentStream && CurrentStream->ReadsInPlace()) {
        // A failed read: the stream's bytes are not kept read ahead in place
        // past the read.
        try {
            CurrentStream->GiveBackReadAhead();
        } catch (const Exception&) {
            CurrentStream->SetCharStream(CurrentStream->GetCharStream());
        }
    }
    CompositeStack.clear();
    ElementStack.clear();
    FKeyNames.clear();
    FKeySlots.clear();
    CompList.clear();
    FDropped.clear();
    if (IdentDict) IdentDict->Clear();
    CurrentStream.Reset();
    FMayDropComposites = false;
}

TRef<TSLObject> TSLStreamDecoder::Read(TSLLookaheadStream* Stream, bool Debug, TReadMode Mode) {
    if (!Stream) throw Exception(std::string(ClassName()) + ".ReadObject: no stream");
    EndRead();
    CurrentStream = Stream;
    CompList.emplace_back(nullptr);
    TSLLookaheadStream& s = *Stream;
    TRef<TSLObject> result;
    if (ElementStack.capacity() < 64) ElementStack.reserve(64);
    try {
        // The values read come from arena chunks of their own: they lie in
        // reading order and are freed without reuse of single blocks.
        TSLSmallPool::TArenaScope arena;
        while (!s.IsEndOfStream()) {
            if (FFastScan && ScanFast(Debug)) {
                if (CompositeStack.empty() && ElementStack.size() == 1) break;
                continue;
            }
            if (FBlanksInline && SLSkipBlanks(s) && s.IsEndOfStream()) break;
            ScanOneToken(Debug);
            if (CompositeStack.empty() && ElementStack.size() == 1) break;
        }
        // (A text that ends inside a dictionary leaves its keys as names.)
        if (!FKeySlots.empty()) MakeKeysFrom(0);
        if (!ElementStack.empty()) {
            result = std::move(ElementStack.back());
            ElementStack.pop_back();
        }
        // The text ended inside a composite: elements are left, or the one
        // element is a composite still open.
        if (Mode == TReadMode::Single && (!ElementStack.empty() || !CompositeStack.empty()))
            throw Exception("illegal nesting (check number of opening and closing square brackets)");
    } catch (const Exception& e) {
        if (result) FDropped.push_back(std::move(result));
        Fail(e, true);
    } catch (...) {
        if (result) FDropped.push_back(std::move(result));
        BreakCyclesOfFailedRead();
        EndRead();
        throw;
    }
    // Composites left out of the value (elements a record ignores, what an
    // unfinished text leaves open) die with the read, also when they hold
    // themselves.
    if (FMayDropComposites || !ElementStack.empty()) BreakCyclesUnreachableFrom(result.Get());
    try {
        s.GiveBackReadAhead();
    } catch (const Exception&) {
        // a stream that cannot seek back simply stays where the reader left it
    }
    EndRead();
    return result;
}

void TSLStreamDecoder::Fail(const std::exception& E, bool) {
    const TSLLookaheadStream* s = CurrentStream.Get();
    const std::string message = "[" + StorageFileName(s ? s->GetStorageID() : 0) + ", " +
        std::to_string(s ? s->Line() : 0) + "] Syntax error: " + E.what();
    BreakCyclesOfFailedRead();
    EndRead();
    throw ESLSyntaxError(message);
}

void TSLStreamDecoder::BreakCyclesOfFailedRead() {
    // Nothing of a failed read escapes, so every composite it made can be
    // emptied; that frees the ones that came to hold themselves.
    std::vector<TRef<TSLComposite>> made(CompList.begin(), CompList.end());
    for (auto& c : made) EmptyComposite(c.Get());
}

void TSLStreamDecoder::BreakCyclesUnreachableFrom(TSLObject* Root) {
    std::vector<TSLComposite*> found;
    std::unordered_set<const TSLObject*> seen;
    if (!CollectComposites(Root, found, seen)) return; // cannot tell what the value holds
    std::vector<TRef<TSLComposite>> made(CompList.begin(), CompList.end());
    for (auto& c : made)
        if (c && !seen.count(c.Get())) EmptyComposite(c.Get());
}

void TSLStreamDecoder::ScanOneToken(bool Debug) {
    TSLLookaheadStream& s = *CurrentStream;
    const int first = s.PeekChar();
    const std::span<const uint16_t> candidates = Dispatch(static_cast<uint8_t>(first));
    const int32_t pos = s.Position();
    for (const uint16_t idx : candidates) {
        if (s.IsEndOfStream()) break;
        if (ScannerList[idx]->ScanStream(DecoderInterface, Debug)) return;
        if (s.Position() != pos) {
            // The scanner took bytes and refused them: the scanners after it
            // look at the byte that follows, whatever it is.
            for (std::size_t j = idx + 1u; j < ScannerList.size(); ++j) {
                if (s.IsEndOfStream()) break;
                if (ScannerList[j]->ScanStream(DecoderInterface, Debug)) return;
            }
            break;
        }
    }
    const uint8_t c = s.ReadChar();
    throw Exception("illegal AnsiCharacter '" + std::string(1, static_cast<char>(c)) + "'");
}

// ---------------------------------------------------------------- inline tokens

namespace {
// Byte kinds of the inline path.
enum : uint8_t { bkOther,
                 bkBlank,
                 bkNumber,
                 bkString,
                 bkName,
                 bkOpen,
                 bkClose,
                 bkBoolean,
                 bkPointer };
constexpr std::array<uint8_t, 256> MakeByteKinds() {
    std::array<uint8_t, 256> k{};
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<uint8_t>(c);
        uint8_t kind = bkOther;
        if (sl_bytes::IsBlank(b))
            kind = bkBlank;
        else if (sl_bytes::IsDigit(b) || b == '+' || b == '-')
            kind = bkNumber;
        else if (b == '\'')
            kind = bkString;
        else if (b == '/' || sl_bytes::IsNameStart(b))
            kind = bkName;
        else if (b == '[')
            kind = bkOpen;
        else if (b == ']')
            kind = bkClose;
        else if (b == '#')
            kind = bkBoolean;
        else if (b == '@')
            kind = bkPointer;
        k[static_cast<std::size_t>(c)] = kind;
    }
    return k;
}
constexpr std::array<uint8_t, 256> ByteKinds = MakeByteKinds();

int HexDigitValue(uint8_t c) noexcept {
    if (c <= '9') return c - '0';
    if (c >= 'a') return c - 'a' + 10;
    return c - 'A' + 10;
}

// The bytes of the word W that are B, each marked by its top bit (one of
// eight at a time). Only the lowest mark is sure: a borrow from a byte that
// is B may mark bytes after it.
constexpr uint64_t Bytes(uint8_t B) noexcept { return 0x0101010101010101u * B; }
inline uint64_t BytesOf(uint64_t W, uint8_t B) noexcept {
    const uint64_t v = W ^ Bytes(B);
    return (v - Bytes(1)) & ~v & Bytes(0x80);
}

// The first byte from P on that ends a run of string content: "'", "@" or a
// carriage return (which counts a line); End when none does. Eight bytes are
// looked at at a time, the first of them that ends the run found from the
// marks at once.
const uint8_t* SkipPlainStringBytes(const uint8_t* P, const uint8_t* End) noexcept {
    while (End - P >= 8) {
        uint64_t w;
        std::memcpy(&w, P, sizeof w);
        const uint64_t marks = BytesOf(w, '\'') | BytesOf(w, '@') | BytesOf(w, 13) | BytesOf(w, 10);
        if (marks != 0) return P + std::countr_zero(marks) / 8;
        P += 8;
    }
    while (P != End && *P != '\'' && *P != '@' && *P != 13 && *P != 10) ++P;
    return P;
}

constexpr double ExactPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Digits making an integer of at most 53 bits, scaled by a power of ten of at
// most 22: both are doubles exactly, and their product or quotient, which the
// machine rounds correctly, is the correctly rounded value of the text.
// False for any other (the text is converted in full then).
inline bool ExactReal(uint64_t Digits, int Power, bool Negative, double& Value) noexcept {
    if (Digits > (uint64_t{1} << 53) || Power < -22 || Power > 22) return false;
    double v = static_cast<double>(Digits);
    v = Power < 0 ? v / ExactPowersOfTen[-Power] : v * ExactPowersOfTen[Power];
    Value = Negative ? -v : v;
    return true;
}

// Reals of up to 19 significant digits scaled by a power of ten of at most
// NearPowerMax, as other programs write them (514.38900000000001): the
// digits times 5 to that power in 128 bits, rounded once. 5^Q is held as
// Hi:Lo times 2^-Shift, exact for Q >= 0 and rounded up for Q < 0, so the
// product is at most 2^64 above the exact one: it tells the correctly
// rounded double unless the bits after the 53 kept ones lie that close to
// the half (false then, and the text is converted in full).
constexpr int NearPowerMax = 27;
struct TPowerOfFive {
    uint64_t Hi, Lo;
    int Shift;
};
constexpr std::array<TPowerOfFive, 2 * NearPowerMax + 1> MakePowersOfFive() {
    using u128 = unsigned __int128;
    std::array<TPowerOfFive, 2 * NearPowerMax + 1> t{};
    for (int q = -NearPowerMax; q <= NearPowerMax; ++q) {
        uint64_t p = 1;
        for (int i = 0; i < (q < 0 ? -q : q); ++i) p *= 5;
        const int bits = std::bit_width(p);
        u128 n = 0;
        int shift = 0;
        if (q >= 0) {
            // 5^Q itself, its top bit moved to bit 127.
            shift = 128 - bits;
            n = static_cast<u128>(p) << shift;
        } else {
            // 2^Shift / 5^-Q rounded up, by long division of 64-bit limbs
            // (between 2^127 and 2^128: 5^-Q lies between 2^(bits-1) and 2^bits).
            shift = 127 + bits;
            uint64_t limbs[3] = {0, 0, 0};
            limbs[shift / 64] = uint64_t{1} << (shift % 64);
            u128 rest = 0;
            uint64_t quotient[3] = {0, 0, 0};
            for (int i = 2; i >= 0; --i) {
                const u128 cur = (rest << 64) | limbs[i];
                quotient[i] = static_cast<uint64_t>(cur / p);
                rest = cur % p;
            }
            n = (static_cast<u128>(quotient[1]) << 64 | quotient[0]) + (rest != 0 ? 1 : 0);
        }
        t[static_cast<std::size_t>(q + NearPowerMax)] = {static_cast<uint64_t>(n >> 64), static_cast<uint64_t>(n), shift};
    }
    return t;
}
constexpr std::array<TPowerOfFive, 2 * NearPowerMax + 1> PowersOfFive = MakePowersOfFive();

// Digits (not 0, below 2^64) times 10^Power as the correctly rounded double;
// false when that cannot be told this way.
[[gnu::always_inline]] inline bool NearReal(uint64_t Digits, int Power, bool Negative, double& Value) noexcept {
    using u128 = unsigned __int128;
    if (Digits == 0 || Power < -NearPowerMax || Power > NearPowerMax) return false;
    const TPowerOfFive& f = PowersOfFive[static_cast<std::size_t>(Power + NearPowerMax)];
    const int zeros = std::countl_zero(Digits);
    const uint64_t m = Digits << zeros;
    // The product m * Hi:Lo in three words, P2 the highest (its top bit is
    // bit 63 or 62).
    const u128 low = static_cast<u128>(m) * f.Lo;
    const u128 high = static_cast<u128>(m) * f.Hi;
    const u128 middle = (low >> 64) + static_cast<uint64_t>(high);
    const uint64_t p1 = static_cast<uint64_t>(middle);
    const uint64_t p2 = static_cast<uint64_t>(high >> 64) + static_cast<uint64_t>(middle >> 64);
    const int cut = 10 + static_cast<int>(p2 >> 63); // bits of P2 after the 53 kept
    uint64_t mantissa = p2 >> cut;
    const uint64_t after = p2 & ((uint64_t{1} << cut) - 1);
    const uint64_t half = uint64_t{1} << (cut - 1);
    // (Below the half by P2 alone: below it. At the half in P2 and above
    // it by more than the error: above it. Otherwise too close to tell.)
    if (after == half && p1 == 0) return false;
    int exponent = 128 + cut + Power - zeros - f.Shift;
    // (Rounded up or not without a branch: either is as likely.)
    mantissa += after >= half ? 1u : 0u;
    const int carry = static_cast<int>(mantissa >> 53);
    mantissa >>= carry;
    exponent += carry;
    const int biased = exponent + 52 + 1023;
    if (biased <= 0 || biased >= 2047) return false;
    const uint64_t bits = static_cast<uint64_t>(Negative) << 63 | static_cast<uint64_t>(biased) << 52 |
        (mantissa & ((uint64_t{1} << 52) - 1));
    Value = std::bit_cast<double>(bits);
    return true;
}

// Whether the bytes from Q on are Text (a kept name: 8 bytes may be read
// from its start), told by a word or two; false also when fewer than 17
// bytes are left before End, or for a name beyond 16 bytes.
[[gnu::always_inline]] inline bool SpeltAt(const uint8_t* Q, const uint8_t* End, std::string_view Text) noexcept {
    const std::size_t n = Text.size();
    if (n == 0 || n > 16 || End - Q <= 16) return false;
    uint64_t a, b;
    std::memcpy(&a, Q, sizeof a);
    std::memcpy(&b, Text.data(), sizeof b);
    if (n < 8) return ((a ^ b) & ((uint64_t{1} << (8 * n)) - 1)) == 0;
    if (a != b) return false;
    std::memcpy(&a, Q + n - 8, sizeof a);
    std::memcpy(&b, Text.data() + n - 8, sizeof b);
    return a == b;
}

// The value of the eight decimal digits of W (in text order).
static_assert(std::endian::native == std::endian::little);
inline uint64_t EightDigitsValue(uint64_t W) noexcept {
    W -= 0x3030303030303030u;
    W = W * 10 + (W >> 8);
    return (((W & 0x000000FF000000FFu) * (100 + (uint64_t{1000000} << 32))) +
            (((W >> 16) & 0x000000FF000000FFu) * (1 + (uint64_t{10000} << 32)))) >>
        32;
}
constexpr uint64_t PowersOfTenInt[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
// Takes the digits from P on into Value (times ten per digit, modulo 2^64),
// eight at a time where it can; returns the first byte after them.
[[gnu::always_inline]] inline const uint8_t* TakeDigits(const uint8_t* P, const uint8_t* End,
                                                        uint64_t& Value) noexcept {
    while (End - P >= 8) {
        // The bytes that are no digits, found all at once (a borrow or
        // carry from a byte reaches only the bytes after it); fewer than
        // eight digits are moved to the end of a word of zero digits.
        uint64_t w;
        std::memcpy(&w, P, sizeof w);
        const uint64_t other = ((w + 0x4646464646464646u) | (w - 0x3030303030303030u)) & 0x8080808080808080u;
        if (other == 0) {
            Value = Value * 100000000u + EightDigitsValue(w);
            P += 8;
            continue;
        }
        const int n = std::countr_zero(other) / 8;
        if (n == 0) return P;
        const int shift = 8 * (8 - n);
        Value = Value * PowersOfTenInt[n] + EightDigitsValue((w << shift) | (0x3030303030303030u >> (64 - shift)));
        return P + n;
    }
    for (; P != End && sl_bytes::IsDigit(*P); ++P) Value = Value * 10 + static_cast<unsigned>(*P - '0');
    return P;
}

// A real token converted in full (as the 17 digits other programs write);
// anything from_chars does not take whole (out of range) goes through the
// conversion that gives the error texts.
double LongReal(std::string_view Tok) {
    const char* b = Tok.data();
    const char* e = b + Tok.size();
    if (*b == '+') ++b;
    double v = 0;
    const auto res = std::from_chars(b, e, v);
    if (res.ec != std::errc() || res.ptr != e) [[unlikely]]
        return SLRealToken(Tok);
    return v;
}

const uint8_t* SkipDigits(const uint8_t* P, const uint8_t* End) noexcept {
    while (P != End && sl_bytes::IsDigit(*P)) ++P;
    return P;
}
} // namespace

namespace {
[[gnu::noinline]] void AttachDbgInfo(TSLObject* Obj, const TSLLookaheadStream& S, int32_t Pos, int32_t Length) {
    Obj->SetDbgInfo(std::make_unique<TElmDbgInfo>(Pos, Length, S.Line(), S.GetStorageID()));
}
} // namespace

// (What may fail comes before the value is made or after the element stack
// holds it, so nothing needs to be undone here.)
template <class T, class... A>
[[gnu::always_inline]] inline void TSLStreamDecoder::PushNew(bool Debug, int32_t Pos, int32_t Length, A&&... Args) {
    if (CompositeStack.empty() && !ElementStack.empty())
        throw Exception("Internal error: only one root object is allowed");
    if (ElementStack.size() == ElementStack.capacity()) ElementStack.reserve(2 * ElementStack.size() + 64);
    T* obj = new T(std::forward<A>(Args)...);
    ElementStack.emplace_back(obj);
    if (Debug) AttachDbgInfo(obj, *CurrentStream, Pos, Length);
    if (!CompositeStack.empty()) ++CompositeStack.back();
}

template <class C>
void TSLStreamDecoder::OpenStandard(bool Debug, int32_t Pos) {
    if (static_cast<int32_t>(CompositeStack.size()) >= MaxNesting) throw Exception("composites nested too deeply");
    PushNew<C>(Debug, Pos, 2);
    CompList.push_back(static_cast<TSLComposite*>(ElementStack.back().Get()));
    CompositeStack.push_back(0);
}

[[gnu::always_inline]] inline bool TSLStreamDecoder::IsDictionaryKeyPlace() const noexcept {
    if (CompositeStack.empty() || (CompositeStack.back() & 1) != 0) return false;
    const TSLObject* open = ElementStack[ElementStack.size() - static_cast<std::size_t>(CompositeStack.back()) - 1].Get();
    return open->IsExactly(TSLDictionary::ClassInfo, TSLObject::slExactDictionary);
}

void TSLStreamDecoder::PushKeyPlace(TSLReadKey Key) {
    // (A key place lies inside an open dictionary.)
    if (ElementStack.size() == ElementStack.capacity()) ElementStack.reserve(2 * ElementStack.size() + 64);
    FKeyNames.push_back(Key);
    FKeySlots.push_back(ElementStack.size());
    ElementStack.emplace_back();
    ++CompositeStack.back();
}

[[gnu::always_inline]] inline void TSLStreamDecoder::PushKey(std::string_view Name) {
    // The dictionaries of a text mostly repeat the keys of the one before,
    // in the same order: the key at this place of the last one is tried
    // first.
    const auto order = static_cast<std::size_t>(CompositeStack.back()) / 2;
    if (order < FKeysInOrder.size()) {
        const TKeySlot& last = FKeysInOrder[order];
        if (last.Key.Name != 0 && SLSameSpelling(last.Text, Name)) [[likely]] {
            PushKeyPlace(last.Key);
            return;
        }
    }
    PushKeyLookedUp(Name, order);
}

// Takes blanks and the next token straight from the stream's window when the
// token lies wholly inside it (its end is seen) and is of a common form: the
// scanners would take the same bytes and make the same value. Anything else
// (escapes, separators, hex, named composites, comments, constants, errors,
// a token cut by the window's end) is left to the scanners. True when a
// token was taken, or blanks up to the window's end; false when the next
// token is left to the scanners (the blanks before it, or a dictionary key
// and the space before its value, may have been taken then).
[[gnu::always_inline]] inline bool TSLStreamDecoder::ScanFastToken(bool Debug) {
    using namespace sl_bytes;
    TSLLookaheadStream& s = *CurrentStream;
    const std::string_view w = s.Window();
    const auto* const begin = reinterpret_cast<const uint8_t*>(w.data());
    const uint8_t* const end = begin + w.size();
    const uint8_t* p = begin;
    int32_t lines = 0, feeds = 0;
    if (end - p >= 2 && *p == ' ' && ByteKinds[p[1]] != bkBlank) {
        ++p; // (one space between tokens, the most common)
    } else {
        while (p != end && ByteKinds[*p] == bkBlank) {
            lines += *p == 13;
            feeds += *p == 10;
            ++p;
        }
    }
    if (p != begin) {
        // The blanks are taken, then the token after them (or the scanners
        // take it when it is not a common one).
        s.Advance(static_cast<std::size_t>(p - begin));
        s.AddLines(lines);
        s.AddLineFeeds(feeds);
        lines = 0;
        feeds = 0;
        if (p == end) return true;
    } else if (p == end) {
        return false;
    }
    // (Positions are needed only for debug records: as in the text shown
    // without the CR of each CR LF.)
token:
    const int32_t pos = Debug ? s.Position() - s.CarriageReturns() : 0;
    const uint8_t* q = p;
    switch (ByteKinds[*p]) {
    case bkNumber: {
        const bool negative = *q == '-';
        if (*q == '+' || *q == '-') ++q;
        const uint8_t* digits = q;
        // The digits of the integer and the fraction as one integer
        // (meaningful up to 19 digits), and the power of ten that scales it.
        uint64_t magnitude = 0;
        q = TakeDigits(q, end, magnitude);
        if (q == digits || q == end) return false;
        auto significant = q - digits;
        int power = 0;
        bool real = false, shortExponent = true;
        if (*q == '.') {
            real = true;
            const uint8_t* fraction = ++q;
            q = TakeDigits(q, end, magnitude);
            if (q == end) return false;
            significant += q - fraction;
            power = -static_cast<int>(std::min<std::ptrdiff_t>(q - fraction, 1000));
        }
        if (*q == 'E' || *q == 'e') {
            real = true;
            ++q;
            bool negativeExponent = false;
            if (q != end && (*q == '+' || *q == '-')) negativeExponent = *q++ == '-';
            const uint8_t* exp = q;
            int exponent = 0;
            for (; q != end && IsDigit(*q) && q - exp < 4; ++q) exponent = exponent * 10 + (*q - '0');
            shortExponent = !(q != end && IsDigit(*q));
            q = SkipDigits(q, end);
            if (q == exp || q == end || *q == '+' || *q == '-') return false;
            power += negativeExponent ? -exponent : exponent;
        }
        const std::string_view tok(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
        const auto length = static_cast<int32_t>(tok.size());
        if (real) {
            double v;
            if (!(significant <= 19 && shortExponent &&
                  (ExactReal(magnitude, power, negative, v) || NearReal(magnitude, power, negative, v))))
                v = LongReal(tok);
            s.Advance(tok.size());
            PushNew<TSLDouble>(Debug, pos, length, v);
        } else {
            // Up to 18 digits cannot overflow; longer ones are converted
            // with their range check.
            const int64_t v = q - digits <= 18
                ? (negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude))
                : SLIntegerToken(tok);
            s.Advance(tok.size());
            PushNew<TSLLongint>(Debug, pos, length, v);
        }
        return true;
    }
    case bkString: {
        auto takeRun = [&] {
            const uint8_t* run = q;
            for (;;) {
                q = SkipPlainStringBytes(q, end);
                if (q == end || (*q != 13 && *q != 10)) break;
                lines += *q == 13;
                feeds += *q == 10;
                ++q;
            }
            return std::string_view(reinterpret_cast<const char*>(run), static_cast<std::size_t>(q - run));
        };
        ++q;
        std::string_view content = takeRun();
        if (q == end) return false;
        if (*q == '@') {
            // Escapes: the content is put together in the scratch text.
            FScratch.assign(content);
            while (*q == '@') {
                if (end - q < 2) return false;
                const uint8_t e = q[1];
                if (e == '\'') {
                    FScratch.push_back('\'');
                } else if (e == 'l') {
                    FScratch.push_back('\n');
                } else if (e == 'n') {
                    FScratch.push_back('\r');
                } else if (IsHexDigit(e)) {
                    if (end - q < 3 || !IsHexDigit(q[2])) return false;
                    FScratch.push_back(static_cast<char>(HexDigitValue(e) * 16 + HexDigitValue(q[2])));
                    ++q;
                } else if (e == 0x81) {
                    return false; // (perhaps a kept letter: the scanner's)
                } else {
                    lines += e == 13;
                    feeds += e == 10;
                    FScratch.push_back(static_cast<char>(e));
                }
                q += 2;
                FScratch.append(takeRun());
                if (q == end) return false;
            }
            content = FScratch;
        }
        // The letters of a text in the kept form are the scanner's.
        if (s.KeptText && content.find('\x81') != std::string_view::npos) return false;
        ++q;
        s.Advance(static_cast<std::size_t>(q - p));
        // (The record's line is the string's last: where it ended.)
        s.AddLines(lines);
        s.AddLineFeeds(feeds);
        PushNew<TSLString>(Debug, pos, static_cast<int32_t>(q - p), content);
        return true;
    }
    case bkName: {
        const bool literal = *q == '/';
        if (literal) ++q;
        const bool key = literal && IsDictionaryKeyPlace();
        if (key && !Debug) {
            // The key at this place of the last dictionary, when the text
            // spells it here, ends where it ends: it is taken without
            // looking at its bytes twice.
            const auto order = static_cast<std::size_t>(CompositeStack.back()) / 2;
            if (order < FKeysInOrder.size() && FKeysInOrder[order].Key.Name != 0) {
                const TKeySlot& last = FKeysInOrder[order];
                const std::size_t n = last.Text.size();
                if (SpeltAt(q, end, last.Text) && !IsNameByte(q[n]) && !IsSeparator(q[n])) {
                    q += n;
                    s.Advance(static_cast<std::size_t>(q - p));
                    PushKeyPlace(last.Key);
                    goto keyTaken;
                }
            }
        }
        if (q == end || !IsNameStart(*q)) return false;
        {
            const uint8_t* name = q;
            while (q != end && IsNameByte(*q)) ++q;
            if (q == end || IsSeparator(*q)) return false;
            const std::string_view text(reinterpret_cast<const char*>(name), static_cast<std::size_t>(q - name));
            s.Advance(static_cast<std::size_t>(q - p));
            if (!key) {
                PushNew<TSLIdent>(Debug, pos, static_cast<int32_t>(q - p), text, !literal);
                return true;
            }
            if (Debug) {
                // A key lives only until its dictionary is closed: its block
                // is reused for the next key instead of staying in the arena.
                TSLSmallPool::TArenaPause pause;
                PushNew<TSLIdent>(Debug, pos, static_cast<int32_t>(q - p), text, false);
                return true;
            }
            PushKey(text);
        }
    keyTaken:
        // (Its value mostly follows after one space: it is taken next,
        // without going round.)
        if (end - q >= 2 && *q == ' ' && ByteKinds[q[1]] > bkBlank) {
            s.Advance(1);
            p = q + 1;
            goto token;
        }
        return true;
    }
    case bkOpen: {
        if (end - p < 3 || p[1] < 'A' || p[1] > 'Z' || p[2] == ':') return false;
        const char type = static_cast<char>(p[1]);
        s.Advance(2);
        // What BeginOfComposite does for the storage library's own classes,
        // without asking the class.
        if (type == 'A' && FStandardArray) {
            OpenStandard<TSLArray>(Debug, pos);
            return true;
        }
        if (type == 'R' && FStandardRecord) {
            OpenStandard<TSLRecord>(Debug, pos);
            return true;
        }
        if (type == 'D' && FStandardDictionary) {
            OpenStandard<TSLDictionary>(Debug, pos);
            return true;
        }
        BeginOfComposite(type, {},
                         Debug ? std::make_unique<TElmDbgInfo>(pos, 2, s.Line(), s.GetStorageID()) : nullptr);
        return true;
    }
    case bkClose:
        s.Advance(1);
        EndOfComposite();
        return true;
    case bkBoolean:
        if (end - p < 2 || (p[1] != '0' && p[1] != '1')) return false;
        s.Advance(2);
        PushNew<TSLBoolean>(Debug, pos, 2, p[1] == '1');
        return true;
    case bkPointer: {
        q = SkipDigits(p + 1, end);
        if (q == p + 1 || q == end || q - p > 18) return false;
        int64_t index = 0;
        for (const uint8_t* d = p + 1; d != q; ++d) index = index * 10 + (*d - '0');
        s.Advance(static_cast<std::size_t>(q - p));
        ResolvePointer(index);
        return true;
    }
    default:
        return false;
    }
}

// Takes blanks and tokens straight from the stream's window, one after the
// other, until the value is complete or a token needs the scanners. True when
// anything was taken.
bool TSLStreamDecoder::ScanFast(bool Debug) {
    if (!ScanFastToken(Debug)) return false;
    while (!(CompositeStack.empty() && ElementStack.size() == 1) && ScanFastToken(Debug)) {
    }
    return true;
}

void TSLStreamDecoder::PushKeyLookedUp(std::string_view Name, std::size_t Order) {
    // (The place comes from the first and the last bytes, in words: the
    // spelling is compared in full anyway.)
    const std::size_t n = Name.size();
    const char* t = Name.data();
    uint64_t a = 0, b = 0;
    if (n >= 8) {
        std::memcpy(&a, t, 8);
        std::memcpy(&b, t + n - 8, 8);
    } else if (n >= 4) {
        uint32_t x, y;
        std::memcpy(&x, t, 4);
        std::memcpy(&y, t + n - 4, 4);
        a = x;
        b = y;
    } else if (n > 0) {
        a = static_cast<uint8_t>(t[0]) | static_cast<unsigned>(static_cast<uint8_t>(t[n / 2])) << 8 |
            static_cast<unsigned>(static_cast<uint8_t>(t[n - 1])) << 16;
    }
    const uint64_t h = (a * 0x9E3779B97F4A7C15u) ^ ((b + n) * 0xC2B2AE3D27D4EB4Fu);
    // (Two places for each spelling, so that two names of one text that
    // meet there do not push each other out by turns: the newer one is kept
    // in the first, the one before it in the second.)
    const std::size_t place = static_cast<std::size_t>(h >> (64 - std::bit_width(KeyCacheSize - 1))) & ~std::size_t{1};
    const TKeySlot* slot;
    if (FKeyCache[place].Key.Name != 0 && SLSameSpelling(FKeyCache[place].Text, Name)) {
        slot = &FKeyCache[place];
    } else if (FKeyCache[place + 1].Key.Name != 0 && SLSameSpelling(FKeyCache[place + 1].Text, Name)) {
        slot = &FKeyCache[place + 1];
    } else {
        const uint32_t kept = TSLKeptNames::Keep(Name);
        if (kept == 0) [[unlikely]] {
            // (No more names are kept: the key is a name of its own.)
            PushNew<TSLIdent>(false, 0, 0, Name, false);
            return;
        }
        FKeyCache[place + 1] = FKeyCache[place];
        FKeyCache[place] = {TSLKeptNames::Text(kept), {kept, SLHashName(Name)}};
        slot = &FKeyCache[place];
    }
    if (Order < FKeysInOrder.size()) FKeysInOrder[Order] = *slot;
    PushKeyPlace(slot->Key);
}

void TSLStreamDecoder::MakeKeysFrom(std::size_t Base) {
    std::size_t k = FKeySlots.size();
    while (k > 0 && FKeySlots[k - 1] >= Base) --k;
    for (std::size_t i = k; i < FKeySlots.size(); ++i)
        ElementStack[FKeySlots[i]] = MakeRef<TSLIdent>(TSLKeptNames::Text(FKeyNames[i].Name), false).Get();
    FKeyNames.resize(k);
    FKeySlots.resize(k);
}

// ---------------------------------------------------------------- scanner services

void TSLStreamDecoder::PushElement(TSLObject* Obj, bool ByPointer) {
    if (CompositeStack.empty() && !ElementStack.empty())
        throw Exception("Internal error: only one root object is allowed");
    ElementStack.emplace_back(Obj);
    if (!CompositeStack.empty()) ++CompositeStack.back();
    if (!ByPointer && IsComposite(Obj)) CompList.emplace_back(static_cast<TSLComposite*>(Obj));
}

void TSLStreamDecoder::BeginOfComposite(char CompType, std::string_view Ident, std::unique_ptr<TDbgInfo> DbgInfo) {
    if (CompType < 'A' || CompType > 'Z')
        throw Exception("Internal error: illegal composite type '" + Letter(CompType) + "'");
    const TSLCompositeClass* cls = CompClasses[static_cast<std::size_t>(CompType - 'A')];
    if (!cls) throw Exception("unknown composite type '" + Letter(CompType) + "'");
    if (static_cast<int32_t>(CompositeStack.size()) >= MaxNesting) throw Exception("composites nested too deeply");
    TRef<TSLComposite> c = cls->CreateEmptyComposite();
    c->SetIdent(Ident);
    c->SetDbgInfo(std::move(DbgInfo));
    if (!Ident.empty()) IdentDict->AddObject(Ident, c.Get());
    PushElement(c.Get(), false);
    CompositeStack.push_back(0);
}

void TSLStreamDecoder::EndOfComposite() {
    if (CompositeStack.empty()) throw Exception("composite not opened");
    const int32_t n = CompositeStack.back();
    CompositeStack.pop_back();
    const std::size_t base = ElementStack.size() - static_cast<std::size_t>(n);
    TSLObject* obj = ElementStack[base - 1].Get();
    if (!IsComposite(obj)) throw Exception("Internal error: no composite to close");
    auto* c = static_cast<TSLComposite*>(obj);
    const TClassInfo* cls = &c->ClassType();
    if (cls == &TSLArray::ClassInfo || cls == &TSLBlock::ClassInfo || cls == &TSLProcedure::ClassInfo) {
        // What the array's InitComposite does, without a retain and a
        // release per element: the elements move into it.
        static_cast<TSLArray*>(c)->AdoptElements(ElementStack.data() + base, static_cast<std::size_t>(n));
        ElementStack.resize(base);
        return;
    }
    if (cls == &TSLRecord::ClassInfo && n == 2 &&
        static_cast<TSLRecord*>(c)->AdoptDefinitionAndData(ElementStack[base], ElementStack[base + 1])) {
        // What the record's InitComposite does, the two references moved.
        ElementStack.resize(base);
        return;
    }
    if (cls == &TSLDictionary::ClassInfo) {
        // What its InitComposite does, without asking for each element.
        auto* dict = static_cast<TSLDictionary*>(c);
        // (The key places rise: when the one n/2 from the end is the first
        // place of the dictionary, the last n/2 are all its keys.)
        const std::size_t half = static_cast<std::size_t>(n) / 2;
        std::size_t k = FKeySlots.size();
        if (n % 2 == 0 && half > 0 && k >= half && FKeySlots[k - half] == base) {
            k -= half;
        } else {
            while (k > 0 && FKeySlots[k - 1] >= base) --k;
        }
        if (k != FKeySlots.size()) {
            // Keys taken by PushKey: when they are all the keys, the pairs go
            // in as they are; otherwise the keys become names first.
            const std::size_t keys = FKeySlots.size() - k;
            if (keys * 2 == static_cast<std::size_t>(n)) {
                FKeySlots.resize(k);
                const TSLReadKey* names = FKeyNames.data() + k;
                // (The names stay in their list until the dictionary has them.)
                dict->InitComposite(ElementStack.data() + base, names, n / 2);
                FKeyNames.resize(k);
                ElementStack.resize(base);
                return;
            }
            MakeKeysFrom(base);
        }
        dict->InitComposite(ElementStack.data() + base, n);
        ElementStack.resize(base);
        return;
    }
    CurrentCompData->SetElementCount(n);
    CurrentCompBase = base;
    CurrentCompElement = 0;
    c->InitComposite(CurrentCompData.Get());
    if (!KeepsAllElements(c, n)) {
        // What the composite left out lives until the read ends, so that
        // every composite read stays alive as long as the list of them.
        FMayDropComposites = true;
        for (std::size_t i = base; i < ElementStack.size(); ++i)
            if (ElementStack[i]) FDropped.push_back(std::move(ElementStack[i]));
    }
    ElementStack.resize(base);
}

TSLObject* TSLStreamDecoder::GetFirstCompositeElement() {
    CurrentCompElement = 0;
    return GetNextCompositeElement();
}

TSLObject* TSLStreamDecoder::GetNextCompositeElement() {
    if (CurrentCompElement >= CurrentCompData->ElementCount())
        throw Exception("Internal error: no more objects on stack");
    return ElementStack[CurrentCompBase + static_cast<std::size_t>(CurrentCompElement++)].Get();
}

TSLObject* TSLStreamDecoder::GetCompositeElementAtIndex(int Index) {
    const int32_t n = CurrentCompData->ElementCount();
    if (Index < 0 || Index >= n)
        throw Exception("Internal error: index (" + std::to_string(Index) + ") is out of bounds (" +
                        std::to_string(n) + ")");
    return ElementStack[CurrentCompBase + static_cast<std::size_t>(Index)].Get();
}

void TSLStreamDecoder::ResolvePointer(int64_t Index) {
    if (Index < 0 || static_cast<uint64_t>(Index) >= CompList.size())
        throw Exception("pointer index (" + std::to_string(Index) + ") is out of bounds (" +
                        std::to_string(CompList.size()) + ")");
    PushElement(CompList[static_cast<std::size_t>(Index)], true);
}

void TSLStreamDecoder::ResolvePointer(std::string_view Ident) {
    TSLObject* obj = IdentDict->FindObjWithName(Ident);
    if (!obj) throw Exception("no composite object named '" + std::string(Ident) + "' found");
    PushElement(obj, true);
}

void TSLStreamDecoder::ResolveConstant(std::string_view Ident) {
    const int constIndex = IdentDict->GetIndexOfName("CONST");
    if (constIndex < 0) throw Exception("Constant dictionary doesn't exist");
    auto* dict = SLCast<TSLDictionary>(IdentDict->GetObjAtIndex(constIndex));
    const std::string_view key = Ident.substr(0, Ident.find('\r'));
    const int index = dict->GetIndexOfName(key);
    if (index < 0) throw Exception("Object with name " + std::string(Ident) + " doesn't exist");
    const TSLObject* value = dict->GetObjAtIndex(index);
    if (value && (value->InheritsFrom(TSLLongint::ClassInfo) || value->InheritsFrom(TSLDouble::ClassInfo) || value->InheritsFrom(TSLString::ClassInfo) || value->InheritsFrom(TSLBoolean::ClassInfo))) {
        TRef<TSLObject> copy = value->CopyRef();
        PushElement(copy.Get(), false);
    }
}

// ---------------------------------------------------------------- helpers

TRef<TSLObject> SLDecodeString(std::string_view Text, bool Debug) {
    TRef<TSLStreamDecoder> decoder = TSLStreamDecoder::CreateStandard();
    TRef<TSLStringStream> stream = MakeRef<TSLStringStream>();
    stream->SetBuffer(MyAnsiString(Text));
    TRef<TSLLookaheadStream> look = MakeRef<TSLLookaheadStream>(stream.Get());
    return decoder->ReadSingleObjectRef(look.Get(), Debug);
}

std::vector<TRef<TSLComposite>> SLReachableComposites(TSLObject* Root) {
    std::vector<TSLComposite*> found;
    std::unordered_set<const TSLObject*> seen;
    CollectComposites(Root, found, seen);
    return {found.begin(), found.end()};
}

void SLEmptyComposites(const std::vector<TRef<TSLComposite>>& Held) {
    // Every composite is held while the others are emptied.
    for (const auto& c : Held) EmptyComposite(c.Get());
}

namespace {

// Whether what Root holds is a plain tree: Root held once (by the caller),
// every composite below it held once (by its parent). Such a value has no
// cycle, and nobody but the caller sees its parts. False when in doubt.
bool IsPlainTree(TSLObject* Root) {
    if (!IsComposite(Root) || Root->GetRefCount() != 1) return false;
    std::vector<TSLObject*> todo{Root};
    while (!todo.empty()) {
        TSLObject* obj = todo.back();
        todo.pop_back();
        if (!IsComposite(obj)) continue;
        if (obj != Root && obj->GetRefCount() != 1) return false;
        if (obj->InheritsFrom(TSLRecord::ClassInfo)) {
            auto* rec = static_cast<TSLRecord*>(obj);
            todo.push_back(rec->GetRecDef());
            todo.push_back(rec->GetData());
        } else if (auto* col = dynamic_cast<TSLCollection*>(obj)) {
            const int n = col->GetCount();
            for (int i = 0; i < n; ++i) todo.push_back(col->GetObjAtIndex(i));
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

void SLBreakReferenceCycles(TSLObject* Root) {
    // A tree goes with its last reference; only shared parts can close a cycle.
    if (IsPlainTree(Root)) return;
    SLEmptyComposites(SLReachableComposites(Root));
}

} // namespace vo
