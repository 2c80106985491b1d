#pragma once
// Built-in stack, dictionary and name procedures of the "System" dictionary.
// Stack effects: operands -> results, the rightmost item on top.
#include "storagelib/SL20Prc.h"

namespace vo {

VO_SL_PROCEDURE(TSLPopProcedure); // "pop"          x ->
VO_SL_PROCEDURE(TSLDupProcedure); // "dup"          x -> x x' (a copy with its contents)
VO_SL_PROCEDURE(TSLExchProcedure); // "exch"         a b -> b a
VO_SL_PROCEDURE(TSLIndexProcedure); // "index"        xn ... x0 n -> xn ... x0 xn'
VO_SL_PROCEDURE(TSLAssignProcedure); // "assign"       target source -> target
VO_SL_PROCEDURE(TSLCurrentdictProcedure); // "currentdict"  -> dict
VO_SL_PROCEDURE(TSLBeginProcedure); // "begin"        dict ->
VO_SL_PROCEDURE(TSLEndProcedure); // "end"          ->
VO_SL_PROCEDURE(TSLDefProcedure); // "def"          /name value ->
VO_SL_PROCEDURE(TSLUndefProcedure); // "undef"        dict key ->
VO_SL_PROCEDURE(TSLKnownProcedure); // "known"        dict /name -> bool
VO_SL_PROCEDURE(TSLGKnownProcedure); // "gknown"       /name -> bool
VO_SL_PROCEDURE(TSLNKnownProcedure); // "nknown"       string -> bool
VO_SL_PROCEDURE(TSLDictProcedure); // "dict"         n -> dict
VO_SL_PROCEDURE(TSLCreateNamespaceProcedure); // "cnamespace" string ->
VO_SL_PROCEDURE(TSLImportProcedure); // "import"       string ->

// The end of "def", once the entry is set: the name and the value slot
// (holding nil, the value or the value replaced) popped, the value's
// first; each is released after it left the stack.
[[gnu::always_inline]] inline void SLPopDefined(TSLContext* Context, TSLObjectList& Ops) noexcept {
    TRef<TSLObject>* const top = Ops.data() + Ops.size();
    TSLObject* const value = top[-1].Detach();
    TSLObject* const key = top[-2].Detach();
    Ops.pop_back();
    Ops.pop_back();
    if (!value) [[likely]] {
        if (!SLQuickDrop(Context, key)) [[unlikely]]
            SLDropValues(Context, key, nullptr);
        return;
    }
    SLDropTwo(Context, value, key);
}
// "def" in its common case, for a context whose operand stack is Ops and
// whose dictionary stack is Dicts (both read directly): a plain name and a
// value on top, the entry defined in line in the top dictionary (see
// TSLDictionary::TryDefineFrom), both operands popped and dropped. False,
// with nothing changed, for anything else (the built-in then does it).
[[gnu::always_inline]] inline bool SLDefineInLine(TSLContext* Context, TSLObjectList& Ops,
                                                  const TSLObjectList& Dicts) noexcept {
    if (Ops.size() < 2 || Dicts.empty()) [[unlikely]]
        return false;
    TSLObject* const key = Ops.end()[-2].Get();
    if (!key || !key->HasTrait(TSLObject::slIdent) || !static_cast<const TSLIdent*>(key)->IsPlainName()) [[unlikely]]
        return false;
    auto* const dict = static_cast<TSLDictionary*>(Dicts.back().Get());
    const auto* ident = static_cast<const TSLIdent*>(key);
    if (!dict->DefinesInLine() || !dict->TryDefineFrom(ident->GetIdentValue(), ident->NameHash(), Ops.back()))
        [[unlikely]]
        return false;
    SLPopDefined(Context, Ops);
    return true;
}

} // namespace vo
