/*
 * Carries out script operations that build, read and change arrays, dictionaries and records, and
 * that cut, overwrite, search and convert strings. Operands are read from the context's operand
 * stack by depth, 0 being the top, and are usually popped only once the work has succeeded, so a
 * failed cast leaves them in place. Where an operation accepts several container classes,
 * RegisterProcedures ties each class to a handler, which then casts that operand without a check
 * of its own. Nothing is kept between calls: results live on the stack or in the changed objects.
 * A result taken out of an operand must be held by a reference before the pop, which may free its
 * container.
 */
#include "storagelib/SL20PrcCol.h"

#include "platform/Cp1252.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Rec.h"

namespace vo {

namespace {

// The upper half of a 64-bit operand is dropped without an error, so 4294967297 (2^32 + 1) reads
// as 1. An operand that is no integer fails in the cast.
int32_t LowIntAt(TSLContext* Context, int Depth) {
    return SLLow32(SLOperandAs<TSLLongint>(Context, Depth)->GetLongintValue());
}

// A count operand: its low 32 bits, nothing below 0.
int32_t CountAt(TSLContext* Context, int Depth) { return std::max<int32_t>(0, LowIntAt(Context, Depth)); }

// Fails in the stack access, as reading it would, when the operand stack
// holds nothing at Depth: before room is reserved for a count the stack
// cannot give.
void RequireOperands(TSLContext* Context, int64_t Depth) {
    // Depth 0 is the top, so an operand at Depth exists only when the stack holds more than Depth
    // entries. The parameter is 64 bits wide because a dictionary asks for twice its count:
    // 2147483647 pairs give 4294967294, which is cut to INT32_MAX for the access that is meant to
    // fail.
    if (Depth >= Context->OperandStackInterface()->GetCount())
        (void)SLOperand(Context, static_cast<int>(std::min<int64_t>(Depth, INT32_MAX)));
}

// The operand at Depth as a name; "Invalid class typecast" otherwise.
const TSLIdent* IdentAt(TSLContext* Context, int Depth) {
    const TSLObject* o = SLOperand(Context, Depth);
    // The trait test covers nil and wrong types in one place, after which the static cast is
    // sound.
    if (!o || !o->HasTrait(TSLObject::slIdent)) throw EInvalidCast();
    return static_cast<const TSLIdent*>(o);
}

// R must already own the result: when the popped container held the last other reference, the pop
// would otherwise destroy the object before it is pushed.
void Replace(TSLContext* Context, int N, const TRef<TSLObject>& R) {
    SLPopOperands(Context, N);
    SLPushOperand(Context, R);
}

} // namespace

// ---------------------------------------------------------------- building composites

void TSLCreateDictProcedure::Execute(TSLContext* Context) {
    // With n = 2 the stack is key1 value1 key2 value2 n, at depths 4 3 2 1 0. The loop reads the
    // pairs at 4/3 and then 2/1, and the final pop removes 2 * 2 + 1 = 5 operands.
    const int32_t n = CountAt(Context, 0);
    RequireOperands(Context, 2 * static_cast<int64_t>(n));
    TRef<TSLDictionary> dict = MakeRef<TSLDictionary>();
    dict->SetCapacity(n);
    // The deepest pair first, so the order is the order of pushing.
    for (int32_t k = 0; k < n; ++k) {
        const int keyDepth = 2 * (n - k);
        const auto* key = SLOperandAs<TSLIdent>(Context, keyDepth);
        dict->AddObject(key->GetIdentValue(), SLOperand(Context, keyDepth - 1));
    }
    SLPopOperands(Context, 2 * n + 1);
    SLPushOperand(Context, dict);
}

// The count is at depth 0 and the elements at n down to 1, so walking from the deepest gives x1
// index 0. The check comes before SetCapacity so that a huge count fails without reserving memory.
void TSLCreateArrayProcedure::Execute(TSLContext* Context) {
    const int32_t n = CountAt(Context, 0);
    RequireOperands(Context, n);
    TRef<TSLArray> arr = MakeRef<TSLArray>();
    arr->SetCapacity(n);
    for (int32_t depth = n; depth >= 1; --depth) arr->AddObject(SLOperand(Context, depth));
    SLPopOperands(Context, n + 1);
    SLPushOperand(Context, arr);
}

// The definition and the count take depths 0 and 1, so pair k has its value at 2 + 2k and its key
// at 3 + 2k; the first pass reads 2 and 3. No room is reserved for n here, so a stack that is too
// short shows up when the loop reaches the absent operand. If a name occurs twice, the pair pushed
// first is stored last.
void TSLCreateRecordProcedure::Execute(TSLContext* Context) {
    auto* recdef = SLOperandAs<TSLDictionary>(Context, 0);
    const int32_t n = CountAt(Context, 1);
    TRef<TSLRecord> rec = MakeRef<TSLRecord>(recdef);
    // The topmost pair first.
    for (int32_t k = 0; k < n; ++k) {
        const int keyDepth = 3 + 2 * k;
        const auto* key = SLOperandAs<TSLIdent>(Context, keyDepth);
        rec->SetObjWithName(key->GetIdentValue(), SLOperand(Context, keyDepth - 1));
    }
    SLPopOperands(Context, 2 * n + 2);
    SLPushOperand(Context, rec);
}

void TSLGetCompositeIdentProcedure::Execute(TSLContext* Context) {
    const auto* c = SLOperandAs<TSLComposite>(Context, 0);
    // The flag is false because the name is a value to push; "exec" passes true for a name it is
    // about to run.
    Replace(Context, 1, MakeRef<TSLIdent>(c->GetIdent(), false));
}

// ---------------------------------------------------------------- get, put, puts

void TSLGetProcedure::RegisterProcedures() {
    // The last argument is the depth of the operand whose class selects the handler: 1 here, since
    // the index or key lies above the container. It must agree with the depth the handler casts.
    Register(&TSLGetProcedure::ExecuteArray, TSLArray::ClassInfo, 1);
    Register(&TSLGetProcedure::ExecuteNamedCollection, TSLDictionary::ClassInfo, 1);
    Register(&TSLGetProcedure::ExecuteNamedCollection, TSLRecord::ClassInfo, 1);
}

void TSLGetProcedure::ExecuteArray(TSLContext* Context) {
    const int32_t i = LowIntAt(Context, 0);
    // The reference is taken before Replace pops the array, which may be the element's only other
    // owner.
    TRef<TSLObject> x(static_cast<TSLArray*>(SLOperand(Context, 1))->GetObjAtIndex(i));
    Replace(Context, 2, x);
}

void TSLGetProcedure::ExecuteNamedCollection(TSLContext* Context) {
    const TSLIdent* key = IdentAt(Context, 0);
    auto* coll = static_cast<TSLNamedCollection*>(SLOperand(Context, 1));
    // Only an object of exactly the class TSLDictionary is asked with the name's ready hash;
    // records and descendants go through the general TSLNamedCollection call.
    TRef<TSLObject> x(coll->IsExactly(TSLDictionary::ClassInfo, TSLObject::slExactDictionary)
                          ? static_cast<TSLDictionary*>(coll)->GetObjWithName(key->GetIdentValue(), key->NameHash())
                          : coll->GetObjWithName(key->GetIdentValue()));
    if (TSLObjectList* a = Context->OperandArray(); a && a->size() >= 2) {
        // The value takes the collection's place; the name, then the
        // collection are released after they left the stack.
        TRef<TSLObject> name(std::move(a->back()));
        a->pop_back();
        // After the swap the stack slot holds the value and x holds the collection. The name is
        // released by the Reset, the collection when x goes out of scope at the return, so the
        // stack already has its final shape if either release destroys an object.
        a->back().Swap(x);
        name.Reset();
        return;
    }
    Replace(Context, 2, x);
}

void TSLPutProcedure::RegisterProcedures() {
    Register(&TSLPutProcedure::ExecuteArray, TSLArray::ClassInfo, 2);
    Register(&TSLPutProcedure::ExecuteNamedCollection, TSLDictionary::ClassInfo, 2);
    Register(&TSLPutProcedure::ExecuteNamedCollection, TSLRecord::ClassInfo, 2);
}

void TSLPutProcedure::ExecuteArray(TSLContext* Context) {
    // x is a plain pointer kept alive by its stack slot, so the operands may be popped only after
    // the container has stored it.
    TSLObject* x = SLOperand(Context, 0);
    const int32_t i = LowIntAt(Context, 1);
    static_cast<TSLArray*>(SLOperand(Context, 2))->SetObjAtIndex(i, x);
    SLPopOperands(Context, 3);
}

void TSLPutProcedure::ExecuteNamedCollection(TSLContext* Context) {
    TSLObject* x = SLOperand(Context, 0);
    const TSLIdent* key = IdentAt(Context, 1);
    auto* coll = static_cast<TSLNamedCollection*>(SLOperand(Context, 2));
    // The same split as in "get": the hash goes along only for an exact TSLDictionary.
    if (coll->IsExactly(TSLDictionary::ClassInfo, TSLObject::slExactDictionary))
        static_cast<TSLDictionary*>(coll)->SetObjWithName(key->GetIdentValue(), key->NameHash(), x);
    else
        coll->SetObjWithName(key->GetIdentValue(), x);
    SLPopOperands(Context, 3);
}

void TSLPutsProcedure::Execute(TSLContext* Context) {
    TSLObject* x = SLOperand(Context, 0);
    const auto* key = SLOperandAs<TSLIdent>(Context, 1);
    auto* dict = SLOperandAs<TSLDictionary>(Context, 2);
    // Goes through Define and passes the hash without the exact-class test that "put" makes.
    dict->Define(key->GetIdentValue(), key->NameHash(), x);
    SLPopOperands(Context, 3);
}

// ---------------------------------------------------------------- del, ins, count

void TSLDelProcedure::RegisterProcedures() {
    Register(&TSLDelProcedure::ExecuteArray, TSLArray::ClassInfo, 1);
    Register(&TSLDelProcedure::ExecuteDictionary, TSLDictionary::ClassInfo, 1);
}

void TSLDelProcedure::ExecuteArray(TSLContext* Context) {
    const int32_t i = LowIntAt(Context, 0);
    static_cast<TSLArray*>(SLOperand(Context, 1))->DelObjAtIndex(i);
    SLPopOperands(Context, 2);
}

void TSLDelProcedure::ExecuteDictionary(TSLContext* Context) {
    TSLObject* key = SLOperand(Context, 0);
    MyAnsiString name;
    // Names and strings both end up as one copied text, so a single delete call serves /key and a
    // string key. Other types fail in the cast to TSLString.
    if (key && key->InheritsFrom(TSLIdent::ClassInfo))
        name = static_cast<TSLIdent*>(key)->GetIdentValue();
    else
        name = SLCast<TSLString>(key)->GetStringValue();
    static_cast<TSLDictionary*>(SLOperand(Context, 1))->DelObjWithName(name);
    SLPopOperands(Context, 2);
}

void TSLInsertProcedure::Execute(TSLContext* Context) {
    TSLObject* x = SLOperand(Context, 0);
    const int32_t i = LowIntAt(Context, 1);
    SLOperandAs<TSLArray>(Context, 2)->InsObjAtIndex(i, x);
    SLPopOperands(Context, 3);
}

void TSLCountProcedure::RegisterProcedures() {
    Register(&TSLCountProcedure::ExecuteCollection, TSLArray::ClassInfo, 0);
    Register(&TSLCountProcedure::ExecuteCollection, TSLDictionary::ClassInfo, 0);
}

void TSLCountProcedure::ExecuteCollection(TSLContext* Context) {
    // The count is read before Replace, since popping may free the collection.
    const int n = static_cast<TSLCollection*>(SLOperand(Context, 0))->GetCount();
    Replace(Context, 1, MakeRef<TSLLongint>(n));
}

// ---------------------------------------------------------------- sub-arrays

void TSLGetSubArrProcedure::Execute(TSLContext* Context) {
    const int32_t count = LowIntAt(Context, 0);
    const int32_t start = LowIntAt(Context, 1);
    auto* arr = SLOperandAs<TSLArray>(Context, 2);
    TRef<TSLArray> part = MakeRef<TSLArray>();
    // The reservation is bounded by the array's own size: a count of 2000000000 on an array of 3
    // reserves 3. A count of 0 or less skips the loop too and gives an empty array.
    if (count > 0) part->SetCapacity(count <= arr->GetCount() ? count : arr->GetCount());
    for (int64_t i = 0; i < count; ++i) {
        // Added in 64 bits, as start 2147483647 plus 1 would overflow an int. Unlike in
        // "getsubstr", a negative start is not moved to 0 but passed on as it is.
        const int64_t pos = int64_t{start} + i;
        // A position outside 32 bits is outside every array.
        part->AddObject(arr->GetObjAtIndex(pos > INT32_MAX ? -1 : static_cast<int>(pos)));
    }
    Replace(Context, 3, part);
}

void TSLPutSubArrProcedure::Execute(TSLContext* Context) {
    auto* source = SLOperandAs<TSLArray>(Context, 0);
    const int32_t start = LowIntAt(Context, 1);
    auto* target = SLOperandAs<TSLArray>(Context, 2);
    // The source's elements as they are now: a source that is the target
    // itself is copied once, not chased while it grows.
    TSLObjectList elements;
    // The list owns references, so an element overwritten in the target survives until its turn.
    // With [a b] put into itself at 1, position 1 becomes a, and b, by then held by the list,
    // still goes to position 2.
    elements.reserve(static_cast<std::size_t>(source->GetCount()));
    for (int i = 0; i < source->GetCount(); ++i) elements.emplace_back(source->GetObjAtIndex(i));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const int64_t pos = int64_t{start} + static_cast<int64_t>(i);
        target->SetObjAtIndex(pos > INT32_MAX ? -1 : static_cast<int>(pos), elements[i].Get());
    }
    // Only the source and the start are popped; the target stays as the result.
    SLPopOperands(Context, 2);
}

// ---------------------------------------------------------------- strings

MyAnsiString SLSubString(std::string_view Text, int64_t Start, int64_t Count) {
    // For "hello", start -2 and count 3 give "hel", start 3 and count 10 give "lo", and start 5
    // gives the empty text.
    const int64_t len = static_cast<int64_t>(Text.size());
    const int64_t p = std::max<int64_t>(Start, 0);
    if (p >= len || Count < 0) return {};
    // Comparing with the rest of the text avoids the sum p + Count, which could overflow for a
    // large Count.
    const int64_t n = std::min(Count, len - p);
    return MyAnsiString(Text.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(n)));
}

// Strings with kept letters (TSLString::HasKeptLetters) are worked on as
// characters: a kept letter is one character, as it is one byte ("?") for a
// drive or in a file's text; positions and counts are characters; a letter is
// never cut. Where such a string meets bytes, the bytes take the kept form,
// so that each of them stays the character it is.

namespace {
// A string of Text, in the kept form when Kept (its letters kept where it
// has any).
TRef<TSLString> StringOf(std::string_view Text, bool Kept) {
    return Kept ? MakeRef<TSLString>(Text, TSLString::TForm::Text) : MakeRef<TSLString>(Text);
}
} // namespace

void TSLLengthProcedure::Execute(TSLContext* Context) {
    const auto* s = SLOperandAs<TSLString>(Context, 0);
    Replace(Context, 1, MakeRef<TSLLongint>(s->CharacterCount()));
}

void TSLGetSubStrProcedure::Execute(TSLContext* Context) {
    const int32_t count = LowIntAt(Context, 0);
    const int32_t start = LowIntAt(Context, 1);
    const auto* s = SLOperandAs<TSLString>(Context, 2);
    // Without kept letters a byte is a character, so byte positions can be used directly.
    if (!s->HasKeptLetters()) {
        Replace(Context, 3, MakeRef<TSLString>(SLSubString(s->GetStringValue(), start, count)));
        return;
    }
    const std::string_view text = s->GetStringValue();
    const int64_t length = s->CharacterCount();
    const int64_t p = std::max<int64_t>(start, 0);
    if (p >= length || count < 0) {
        Replace(Context, 3, MakeRef<TSLString>());
        return;
    }
    // Turns character positions into byte offsets. The second offset is counted from the first,
    // hence the added from. For an "a", a kept letter and a "b", start 1 and count 1 give from = 1
    // and to = 1 plus the letter's whole byte length.
    const std::size_t from = KeptCharacterOffset(text, static_cast<std::size_t>(p));
    const std::size_t to =
        from + KeptCharacterOffset(text.substr(from), static_cast<std::size_t>(std::min<int64_t>(count, length - p)));
    Replace(Context, 3, StringOf(text.substr(from, to - from), true));
}

void TSLPutSubStrProcedure::Execute(TSLContext* Context) {
    const auto* source = SLOperandAs<TSLString>(Context, 0);
    const int32_t start = LowIntAt(Context, 1);
    auto* target = SLOperandAs<TSLString>(Context, 2);
    const bool kept = source->HasKeptLetters() || target->HasKeptLetters();
    // Both texts are copied, so the source stays intact while the target changes, even when they
    // are the same string object.
    const MyAnsiString src = kept ? source->GetKeptText() : MyAnsiString(source->GetStringValue());
    const MyAnsiString dst = kept ? target->GetKeptText() : MyAnsiString(target->GetStringValue());
    const int64_t srcLength = kept ? static_cast<int64_t>(KeptCharacterCount(src)) : static_cast<int64_t>(src.size());
    const int64_t dstLength = kept ? static_cast<int64_t>(KeptCharacterCount(dst)) : static_cast<int64_t>(dst.size());
    // The source must lie inside the target; nothing is written outside it.
    if (start < 0 || int64_t{start} + srcLength > dstLength)
        throw Exception(std::string(ClassName()) + ".Execute: " + std::to_string(srcLength) +
                        " characters at position " + std::to_string(start) + " do not fit into a string of length " +
                        std::to_string(dstLength));
    MyAnsiString text(dst);
    if (kept) {
        const std::size_t from = KeptCharacterOffset(dst, static_cast<std::size_t>(start));
        const std::size_t to = from + KeptCharacterOffset(std::string_view(dst).substr(from), static_cast<std::size_t>(srcLength));
        // As many characters go as come, so the character count stays the same, but the byte
        // length may change when kept letters are replaced or brought in.
        text.replace(from, to - from, src);
        target->SetKeptText(text);
    } else {
        text.replace(static_cast<std::size_t>(start), src.size(), src);
        target->SetStringValue(text);
    }
    SLPopOperands(Context, 2);
}

void TSLSearchProcedure::Execute(TSLContext* Context) {
    const auto* patternString = SLOperandAs<TSLString>(Context, 0);
    const auto* textString = SLOperandAs<TSLString>(Context, 1);
    const bool kept = patternString->HasKeptLetters() || textString->HasKeptLetters();
    const MyAnsiString pattern = kept ? patternString->GetKeptText() : MyAnsiString(patternString->GetStringValue());
    const MyAnsiString text = kept ? textString->GetKeptText() : MyAnsiString(textString->GetStringValue());
    SLPopOperands(Context, 2);
    // An empty pattern counts as not found. Both texts were copied above because the operands are
    // already off the stack here.
    std::size_t p = pattern.empty() ? MyAnsiString::npos : text.find(pattern);
    if (kept) {
        // Only a match that starts at a character: the bytes of a kept
        // letter are no characters of their own.
        std::size_t at = 0;
        // The variable at steps from character to character and is not reset between candidates,
        // so the text is walked once. If a 3-byte letter starts at byte 1, a match at 2 is
        // refused: at goes 0, 1, 4 and passes it, and the search resumes at 3.
        while (p != MyAnsiString::npos) {
            while (at < p) {
                const std::size_t letter = KeptCharacterLength(text, at);
                at += letter ? letter : 1;
            }
            if (at == p) break;
            p = text.find(pattern, p + 1);
        }
    }
    if (p == MyAnsiString::npos) {
        SLPushOperand(Context, MakeRef<TSLBoolean>(false));
        return;
    }
    // The leftmost match splits the text: "abcbc" with "bc" gives p = 1 and pushes "a", "bc",
    // "bc", then true. The boolean ends on top in both outcomes, so a script can test it before
    // touching the parts; after false there are none.
    SLPushOperand(Context, StringOf(std::string_view(text).substr(0, p), kept));
    SLPushOperand(Context, StringOf(pattern, kept));
    SLPushOperand(Context, StringOf(std::string_view(text).substr(p + pattern.size()), kept));
    SLPushOperand(Context, MakeRef<TSLBoolean>(true));
}

void TSLUppercaseProcedure::Execute(TSLContext* Context) {
    const auto* s = SLOperandAs<TSLString>(Context, 0);
    // Works on a copy, so other holders of the operand keep their text. Accented letters stay as
    // they are.
    MyAnsiString text(s->GetStringValue());
    // (The bytes of a kept letter are no letters a to z.)
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    Replace(Context, 1, StringOf(text, s->HasKeptLetters()));
}

void TSLChrProcedure::Execute(TSLContext* Context) {
    const int64_t n = SLOperandAs<TSLLongint>(Context, 0)->GetLongintValue();
    // Only the low 8 bits count: 321 gives the character 65 ("A"), and -1 gives 255.
    Replace(Context, 1, MakeRef<TSLString>(MyAnsiString(1, static_cast<char>(static_cast<uint8_t>(n & 0xFF)))));
}

void TSLOrdProcedure::Execute(TSLContext* Context) {
    // (A kept letter is the byte code page 1252 gives of it.)
    const MyAnsiString text(SLOperandAs<TSLString>(Context, 0)->GetCp1252Value());
    SLPopOperands(Context, 1);
    // The operand is already popped when the length is tested. The return keeps a result from
    // being pushed after the error has been raised.
    if (text.size() != 1) {
        Context->ContextInterface()->RaiseStandardException("operand must be of type AnsiChar (string with length 1)");
        return;
    }
    // The cast through uint8_t keeps bytes above 127 positive where char is signed: 0xE4 gives
    // 228, not -28.
    SLPushOperand(Context, MakeRef<TSLLongint>(static_cast<uint8_t>(text[0])));
}

} // namespace vo
