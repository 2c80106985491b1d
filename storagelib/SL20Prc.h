#pragma once
// Native procedures: the polymorphic procedure that picks a handler by the
// class of an operand at a fixed stack depth, the base of the ordering
// procedures, the filling of the shared "System" dictionary, and the operand
// helpers every built-in uses.
//
// Common rules of the built-ins: operands are read by depth (0 = top) and
// tested for their class before anything is popped ("Invalid class typecast"
// leaves the stack unchanged); operands are popped after they have been read
// and results pushed last, as new objects owned by the stack. A failure inside
// Execute becomes a script exception carrying its message (the interpreter
// maps it); a procedure that reports an error of its own calls
// RaiseStandardException and returns.
#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "storagelib/SL20Bas.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

// Declares a built-in procedure class without fields of its own.
#define VO_SL_PROCEDURE(Self) \
    class Self : public ::vo::TSLInternalProcedure { \
        VO_REFOBJ_CLASS(Self, ::vo::TSLInternalProcedure) \
    public: \
        Self() = default; \
        void Execute(::vo::TSLContext* Context) override; \
    }

class TSLPolymorphProcedure : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TSLPolymorphProcedure, TSLInternalProcedure)
public:
    using TPolyProcRef = void (TSLPolymorphProcedure::*)(TSLContext* Context);
    struct TProcEntry {
        const TClassInfo* AClass = nullptr;
        int32_t AIndex = 0;
        TPolyProcRef AProcedure = nullptr;
    };
    static constexpr int MaxEntries = 7;

    // Runs the handler of the first entry whose class the operand at its depth
    // is (or derives from); "Procedure '%s' doesn't work on object with class
    // %s" when none matches. The table is filled by RegisterProcedures on the
    // first call.
    void Execute(TSLContext* Context) override;
    // Appends an entry; "Procedure array has only 7 entries" beyond that.
    void RegisterProcedureForClassName(TPolyProcRef AProcedure, const TClassInfo& AClass, int32_t AIndex);
    template <class D>
    void Register(void (D::*AProcedure)(TSLContext*), const TClassInfo& AClass, int32_t AIndex) {
        RegisterProcedureForClassName(static_cast<TPolyProcRef>(AProcedure), AClass, AIndex);
    }

    int32_t GetProcedureCount() const noexcept { return ProcedureCount; }
    const TProcEntry& GetEntry(int Index) const { return ProcedureArray.at(static_cast<std::size_t>(Index)); }

protected:
    TSLPolymorphProcedure() = default;
    // Each subclass registers its handlers here. The base raises
    // "<class>.RegisterProcedures not overwritten".
    virtual void RegisterProcedures();
    void EnsureRegistered();

private:
    std::array<TProcEntry, MaxEntries> ProcedureArray{};
    int32_t ProcedureCount = 0;
    bool FRegistered = false;
    // When every entry examines the same depth, the handler is a function of
    // the operand's class alone: the last class seen and its handler are
    // remembered (FLastClass nil: nothing remembered).
    int32_t FOneDepth = -1;
    const TClassInfo* FLastClass = nullptr;
    TPolyProcRef FLastProcedure = nullptr;
};

class TSLNumber;
class TSLString;

// The base of the ordering procedures (lt, le, gt, ge).
class TSLCompare : public TSLInternalProcedure {
    VO_REFOBJ_CLASS(TSLCompare, TSLInternalProcedure)
public:
    // a b -> bool: numbers as doubles, else both strings (ASCII letters
    // compared without regard to case).
    void Execute(TSLContext* Context) override;
    virtual bool CompareNumbers(const TSLNumber* Op1, const TSLNumber* Op2) = 0;
    virtual bool CompareStrings(const TSLString* Op1, const TSLString* Op2) = 0;

    // The common orderings, worked out on numbers without a virtual call
    // (Other: CompareNumbers decides).
    enum class TOrder : uint8_t { Other,
                                  Lt,
                                  Le,
                                  Gt,
                                  Ge };

protected:
    TSLCompare() = default;
    TOrder FOrder = TOrder::Other;
    // Execute for a procedure of that ordering (not Other).
    template <TOrder Order>
    void ExecuteOrdered(TSLContext* Context);

private:
    // ExecuteOrdered for two non-nil top operands, not both integers.
    template <TOrder Order>
    [[gnu::noinline]] void ExecuteNumbers(TSLContext* Context, TSLObjectList& Ops);
    // Execute apart from its common case.
    [[gnu::noinline]] void ExecuteGeneral(TSLContext* Context);
};

// ---------------------------------------------------------------- operand errors

// A word met operands it does not take. The message is the error's fixed
// text ("Invalid class typecast", the dispatch failure "Procedure '%s'
// doesn't work on object with class %s", the operand stack's
// "TSLStack.ObjectAtIndex: no object to fetch at index %d"), which scripts
// catch; the explanation tells it in the script's own terms ("the top
// operand is an integer, where a string is needed"), and the interpreter
// puts the name of the word in front of it.
class ESLOperandError : public EInvalidCast {
public:
    ESLOperandError(const std::string& Message, const std::string& Explanation)
        : EInvalidCast(Message, Explanation) {}
};

// The kind of a value as the manual names it: "an integer", "a real", "a
// string", "a boolean", "a name", "an array", "a block", "a procedure", "a
// dictionary", "a record", "a script object" ...; "nothing" for nil.
std::string SLKindText(const TSLObject* Obj);
std::string SLKindText(const TClassInfo& Class);
// What an internal class a message begins with ("TSLDictionary.SetCapacity:
// ...") is in the manual's terms: "TSLDictionary is the program's name for a
// dictionary"; "" when the message begins with no class the manual knows by
// another name.
std::string SLInternalClassText(std::string_view Message);
// An error as the report of a script run tells it: the message, and beside
// it the explanation (ExplainedText) or, without one, what an internal class
// the message names is.
std::string SLReportText(const std::exception& E);

// The operand at Depth is Found, where Expected (kinds, "an integer or a
// real") is needed: "Invalid class typecast", or Message.
[[noreturn]] void SLWrongOperand(const TSLObject* Found, const std::string& Expected, int Depth);
[[noreturn]] void SLWrongOperand(const TSLObject* Found, const std::string& Expected, int Depth,
                                 const std::string& Message);
// The operand stack holds Count values, too few to reach Depth: the stack's
// "TSLStack.ObjectAtIndex: no object to fetch at index %d".
[[noreturn]] void SLTooFewOperands(int Depth, int Count);

// ---------------------------------------------------------------- operand helpers

// The operand at Depth (0 = top); the stack's error when it is not that deep.
inline TSLObject* SLOperand(TSLContext* Context, int Depth) {
    if (const TSLObjectList* a = Context->OperandArray()) {
        const std::size_t n = a->size();
        if (static_cast<std::size_t>(static_cast<unsigned>(Depth)) < n)
            return (*a)[n - 1 - static_cast<std::size_t>(Depth)].Get();
        SLTooFewOperands(Depth, static_cast<int>(n));
    }
    return Context->OperandStackInterface()->GetObjAtIndex(Depth);
}
// The operand at Depth as a T; an ESLOperandError (an invalid type-cast)
// naming what it is and what is needed otherwise.
template <class T>
T* SLOperandAs(TSLContext* Context, int Depth) {
    TSLObject* o = SLOperand(Context, Depth);
    if constexpr (SLHasOwnClassInfo<T>) {
        if (o && o->InheritsFrom(T::ClassInfo)) return static_cast<T*>(o);
    } else {
        if (T* p = dynamic_cast<T*>(o)) return p;
    }
    SLWrongOperand(o, SLKindText(T::ClassInfo), Depth);
}
// Whether the operand at Depth is a T (or derives from it).
template <class T>
bool SLOperandIs(TSLContext* Context, int Depth) {
    const TSLObject* o = SLOperand(Context, Depth);
    return o && o->InheritsFrom(T::ClassInfo);
}
// Pops N operands.
void SLPopOperandsSlow(TSLContext* Context, int N);
inline void SLPopOperands(TSLContext* Context, int N) {
    if (TSLObjectList* a = Context->OperandArray(); a && N >= 0 && static_cast<std::size_t>(N) <= a->size()) {
        // Each is released after it left the stack.
        for (int i = 0; i < N; ++i) {
            TSLObject* top = a->back().Detach();
            a->pop_back();
            if (top) Context->DropValue(top);
        }
        return;
    }
    SLPopOperandsSlow(Context, N);
}
// Pushes Obj (the stack takes its own reference).
inline void SLPushOperand(TSLContext* Context, TSLObject* Obj) {
    if (TSLObjectList* a = Context->OperandArray())
        a->emplace_back(Obj);
    else
        Context->OperandStackInterface()->Push(Obj);
}
// Pushes Obj (not nil), handing the caller's reference to the stack.
inline void SLPushOwnedOperand(TSLContext* Context, TSLObject* Obj) {
    if (TSLObjectList* a = Context->OperandArray()) {
        a->push_back(TRef<TSLObject>::Adopt(Obj));
        return;
    }
    TRef<TSLObject> owned = TRef<TSLObject>::Adopt(Obj);
    Context->OperandStackInterface()->Push(Obj);
}
// Drops the reference a popped stack slot held to Obj (not nil) where that
// needs no call: a value held elsewhere as well only loses the reference, an
// integer or real that nobody else holds becomes a spare (DropValue's rule).
// False when nothing was done: the caller hands Obj to SLDropValues.
[[gnu::always_inline]] inline bool SLQuickDrop(TSLContext* Context, TSLObject* Obj) noexcept {
    const int32_t n = Obj->GetRefCount();
    if (n > 1) [[likely]] {
        Obj->Release(); // (not the last reference: nothing is destroyed)
        return true;
    }
    if (n == 1 && !Obj->HasTrait(TSLObject::slHasDbgInfo)) {
        if (Obj->HasTrait(TSLObject::slLongint)) return Context->AddSpareLongint(Obj);
        if (Obj->HasTrait(TSLObject::slDouble)) return Context->AddSpareDouble(Obj);
    }
    return false;
}
// DropValue for First, then for Second; either may be nil.
[[gnu::noinline]] void SLDropValues(TSLContext* Context, TSLObject* First, TSLObject* Second) noexcept;
// Drops First, then Second (both not nil), without a call where it can.
[[gnu::always_inline]] inline void SLDropTwo(TSLContext* Context, TSLObject* First, TSLObject* Second) noexcept {
    const bool first = SLQuickDrop(Context, First);
    const bool second = SLQuickDrop(Context, Second);
    if (!first || !second) [[unlikely]]
        SLDropValues(Context, first ? nullptr : First, second ? nullptr : Second);
}
// DropValue for Obj (not nil) where it is likely held elsewhere as well (a
// name's value, a literal of the code): only that case without a call.
[[gnu::always_inline]] inline void SLDropHeld(TSLContext* Context, TSLObject* Obj) noexcept {
    if (Obj->GetRefCount() > 1) [[likely]]
        Obj->Release(); // (not the last reference: nothing is destroyed)
    else
        SLDropValues(Context, Obj, nullptr);
}
// The same for First, then Second (both not nil; they may be one object).
[[gnu::always_inline]] inline void SLDropHeldTwo(TSLContext* Context, TSLObject* First, TSLObject* Second) noexcept {
    if (First->GetRefCount() > 1) [[likely]] {
        First->Release();
        SLDropHeld(Context, Second);
        return;
    }
    SLDropValues(Context, First, Second);
}
// Whether Obj (not nil) is exactly a boolean, without asking its class
// again once known.
[[gnu::always_inline]] inline bool SLIsBoolean(const TSLObject* Obj) noexcept {
    return Obj->IsExactly(TSLBoolean::ClassInfo, TSLObject::slExactBoolean);
}
// DropValue for a popped boolean (a branch's condition), without a call:
// kept as a spare when nobody else holds it.
[[gnu::always_inline]] inline void SLDropBoolean(TSLContext* Context, TSLObject* Cond) noexcept {
    if (Cond->GetRefCount() > 1 || Cond->HasTrait(TSLObject::slHasDbgInfo) || !Context->AddSpareBoolean(Cond))
        Cond->Release();
}
// New result values (count 1, the caller's reference): a spare of the
// context when it has one.
inline TSLLongint* SLNewLongint(TSLContext* Context, int64_t Value) {
    if (TSLObject* p = Context->TakeSpareLongint()) {
        auto* r = static_cast<TSLLongint*>(p);
        r->TSLLongint::SetLongintValue(Value);
        return r;
    }
    return MakeRef<TSLLongint>(Value).Detach();
}
inline TSLDouble* SLNewDouble(TSLContext* Context, double Value) {
    if (TSLObject* p = Context->TakeSpareDouble()) {
        auto* r = static_cast<TSLDouble*>(p);
        r->TSLDouble::SetDoubleValue(Value);
        return r;
    }
    return MakeRef<TSLDouble>(Value).Detach();
}
inline TSLBoolean* SLNewBoolean(TSLContext* Context, bool Value) {
    if (TSLObject* p = Context->TakeSpareBoolean()) {
        auto* r = static_cast<TSLBoolean*>(p);
        r->SetBooleanValue(Value);
        return r;
    }
    TSLBoolean* r = MakeRef<TSLBoolean>(Value).Detach();
    SLIsBoolean(r); // (marked as what it is, for the tests of its users)
    return r;
}
// A copy of Obj (not nil), as its CopyRef makes it (count 1, the caller's
// reference): an integer, real or boolean copy is a spare of the context when
// it has one.
// (SLCopyOtherValue: the same for a value that is no integer.)
[[gnu::noinline]] TSLObject* SLCopyOtherValue(TSLContext* Context, const TSLObject* Obj);
[[gnu::always_inline]] inline TSLObject* SLCopyValue(TSLContext* Context, const TSLObject* Obj) {
    // (The number classes are final: the trait names the class.)
    if (Obj->HasTrait(TSLObject::slLongint)) [[likely]]
        return SLNewLongint(Context, static_cast<const TSLLongint*>(Obj)->TSLLongint::GetLongintValue());
    return SLCopyOtherValue(Context, Obj);
}
template <class T>
void SLPushOperand(TSLContext* Context, const TRef<T>& Obj) {
    SLPushOperand(Context, static_cast<TSLObject*>(Obj.Get()));
}
// The low 32 bits of an integer operand, as the built-ins read counts and sizes.
inline int32_t SLLow32(int64_t Value) noexcept { return static_cast<int32_t>(static_cast<uint32_t>(Value)); }

// ---------------------------------------------------------------- the System dictionary

// The built-in procedure names in the order of the System dictionary (128).
const std::array<std::string_view, 128>& SLSystemProcedureNames();
// A new built-in procedure object for Name; nil for a name that is no
// built-in procedure.
TRef<TSLInternalProcedure> SLCreateSystemProcedure(std::string_view Name);
// Adds one new procedure object per name, in the order above, to Dict.
void CreateSystemProcedures(TSLDictionary* Dict);
// Adds "true" and "false".
void CreateSystemValues(TSLDictionary* Dict);

} // namespace vo
