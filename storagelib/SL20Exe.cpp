#include "storagelib/SL20Exe.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "kernel/MxTLib20.h"
#include "platform/Cp1252.h"
#include "storagelib/SL20Cla.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Prc.h"
#include "storagelib/SL20PrcCtl.h"
#include "storagelib/SL20PrcNum.h"
#include "storagelib/SL20PrcStk.h"
#include "storagelib/SL20Pure.h"

namespace vo {

namespace {
[[noreturn]] void Fail(const char* Text) { throw Exception(Text); }

// The end of a time slice. The slice is over once the millisecond tick has
// advanced by its length since the call began, tested after every step.
// Reading a precise clock costs about as much as a cheap token, so a call that
// runs on past its first steps hands the test to the timer thread (whose
// timers expire by the same tick) and each further step reads its mark. Short
// calls, which end by a wait long before their slice, never arm a timer.
class TSliceClock {
public:
    // Without Arm (a single step is asked for) no timer runs. Checks not
    // negative: the slice ends at that many tests of its end instead, and
    // no clock is read.
    // (The timer thread is made, on first use, before the slice begins.)
    TSliceClock(int64_t Slice, bool Arm, int64_t Checks = -1)
        : FStart((static_cast<void>(MxTimerQueue()), MyGetTickCount())), FSlice(Slice), FChecks(Checks),
          FCounted(Checks >= 0), FTimer(&MxTimerQueue()) {
        if (!Arm || FCounted) FSteps = -1;
        FTimer.SetOnExpiration([this] { FOver.store(true, std::memory_order_relaxed); });
    }
    // The timer stops (and waits for an expiration in progress) before the
    // mark goes.
    ~TSliceClock() = default;

    bool Over() {
        if (FArmed) return FOver.load(std::memory_order_relaxed);
        if (FCounted) [[unlikely]]
            return --FChecks < 0;
        const int64_t used = MyGetTickCount() - FStart;
        if (used >= FSlice) return true;
        if (FSteps >= 0 && ++FSteps >= StepsBeforeTimer) {
            FArmed = true;
            FTimer.Initialize(FSlice - used, false, true);
        }
        return false;
    }

private:
    static constexpr int StepsBeforeTimer = 64;
    int64_t FStart;
    int64_t FSlice;
    int64_t FChecks;
    bool FCounted;
    int FSteps = 0;
    bool FArmed = false;
    std::atomic<bool> FOver{false};
    TMxTimer FTimer; // last: stopped first
};
} // namespace

bool SLWorksOnOperandsOnly(const TSLObject* Obj) noexcept {
    if (!Obj) return false;
    // (Exactly these classes: a subclass may do more.)
    const TClassInfo* c = &Obj->ClassType();
    return c == &TSLExchProcedure::ClassInfo || c == &TSLPopProcedure::ClassInfo ||
        SLIntegerOpOf(Obj) != TSLIntegerOp::None;
}

TSLDirectBuiltin SLDirectBuiltinOf(const TSLObject* Obj) noexcept {
    if (!Obj) return TSLDirectBuiltin::None;
    // (Exactly these classes: a subclass may do more.)
    const TClassInfo* c = &Obj->ClassType();
    if (c == &TSLDefProcedure::ClassInfo) return TSLDirectBuiltin::Def;
    if (c == &TSLIfProcedure::ClassInfo) return TSLDirectBuiltin::If;
    if (c == &TSLIfElseProcedure::ClassInfo) return TSLDirectBuiltin::IfElse;
    return TSLDirectBuiltin::None;
}

// ---------------------------------------------------------------- TContextStackInterface

TContextStackInterface::TContextStackInterface(TSLContextStack* AStack, const TClassInfo* AElementClass)
    : Stack(AStack), ElementClass(AElementClass) {}

void TContextStackInterface::Check(const TSLObject* Obj) const {
    if (ElementClass && (!Obj || !Obj->InheritsFrom(*ElementClass))) throw EInvalidCast();
}

void TContextStackInterface::SetObjAtIndex(int Index, TSLObject* AObject) {
    Check(AObject);
    Stack->SetObjAtIndex(Index, AObject);
}

void TContextStackInterface::AddObject(TSLObject* Obj) {
    Check(Obj);
    Stack->AddObject(Obj);
}

void TContextStackInterface::InsertObject(int Index, TSLObject* Obj) {
    Check(Obj);
    Stack->InsObjAtIndex(Index, Obj);
}

void TContextStackInterface::Push(TSLObject* Obj) {
    Check(Obj);
    Stack->Push(Obj);
}

// ---------------------------------------------------------------- TContextInterfaceImplementation

void TContextInterfaceImplementation::SetUserValue(int32_t Value) { FContext->SetUserValue(Value); }

int32_t TContextInterfaceImplementation::GetUserValue() { return FContext->GetUserValue(); }

void TContextInterfaceImplementation::PushLongint(int64_t Value) {
    FContext->OperandStack().Push(MakeRef<TSLLongint>(Value).Get());
}

void TContextInterfaceImplementation::PushDouble(double Value) {
    FContext->OperandStack().Push(MakeRef<TSLDouble>(Value).Get());
}

void TContextInterfaceImplementation::PushString(std::string_view Value) {
    FContext->OperandStack().Push(MakeRef<TSLString>(Value).Get());
}

void TContextInterfaceImplementation::PushKeptString(std::string_view Value) {
    FContext->OperandStack().Push(MakeRef<TSLString>(Value, TSLString::TForm::Text).Get());
}

void TContextInterfaceImplementation::PushIdent(std::string_view Value) {
    FContext->OperandStack().Push(MakeRef<TSLIdent>(Value, true).Get());
}

void TContextInterfaceImplementation::PushBoolean(bool Value) {
    FContext->OperandStack().Push(MakeRef<TSLBoolean>(Value).Get());
}

namespace {
template <class V>
V ToValue(V Value) {
    return Value;
}
MyAnsiString ToValue(std::string_view Text) { return MyAnsiString(Text); }

// Takes the top operand as a T, reads its value and pops it.
template <class T, class Getter>
auto PopValue(TSLContextImplementation* C, Getter Get) {
    TSLStack& ops = C->OperandStack();
    if (ops.GetCount() == 0) SLTooFewOperands(0, 0);
    TSLObject* top = ops.GetObjAtIndex(0);
    if (!top || !top->InheritsFrom(T::ClassInfo)) SLWrongOperand(top, SLKindText(T::ClassInfo), 0);
    // (A value, also a text, is copied before the operand that holds it goes.)
    auto v = ToValue((static_cast<T*>(top)->*Get)());
    ops.Pop(false);
    return v;
}
} // namespace

int64_t TContextInterfaceImplementation::PopLongint() {
    return PopValue<TSLLongint>(FContext, &TSLLongint::GetLongintValue);
}

double TContextInterfaceImplementation::PopDouble() {
    return PopValue<TSLDouble>(FContext, &TSLDouble::GetDoubleValue);
}

MyAnsiString TContextInterfaceImplementation::PopString() {
    return PopValue<TSLString>(FContext, &TSLString::GetCp1252Value);
}

MyAnsiString TContextInterfaceImplementation::PopKeptString() {
    return PopValue<TSLString>(FContext, &TSLString::GetKeptText);
}

bool TContextInterfaceImplementation::PopBoolean() {
    return PopValue<TSLBoolean>(FContext, &TSLBoolean::GetBooleanValue);
}

MyAnsiString TContextInterfaceImplementation::PopIdent() {
    return PopValue<TSLIdent>(FContext, &TSLIdent::GetIdentValue);
}

namespace {
template <class T>
bool TopIs(TSLContextImplementation* C) {
    TSLStack& ops = C->OperandStack();
    return ops.GetCount() > 0 && dynamic_cast<T*>(ops.GetObjAtIndex(0)) != nullptr;
}
} // namespace

bool TContextInterfaceImplementation::CheckLongint() { return TopIs<TSLLongint>(FContext); }
bool TContextInterfaceImplementation::CheckDouble() { return TopIs<TSLDouble>(FContext); }
bool TContextInterfaceImplementation::CheckString() { return TopIs<TSLString>(FContext); }
bool TContextInterfaceImplementation::CheckBoolean() { return TopIs<TSLBoolean>(FContext); }

void TContextInterfaceImplementation::Wait(void* Sender, int32_t Timeout) { FContext->Wait(Sender, Timeout); }

void TContextInterfaceImplementation::Continue(void* Sender) { FContext->Continue(Sender); }

void TContextInterfaceImplementation::ExecuteName(std::string_view AName) {
    TRef<TSLIdent> name = MakeRef<TSLIdent>(AName, true);
    FContext->PushTokenizer(MakeRef<TSLObjectTokenizer>(name.Get()).Get());
}

// ---------------------------------------------------------------- TSLContextImplementation

TSLContextImplementation::TSLContextImplementation()
    : FOperandStack(MakeRef<TSLContextStack>()),
      FExecutionStack(MakeRef<TSLContextStack>()),
      FDictStack(MakeRef<TSLContextStack>()),
      FOperandIntf(FOperandStack.Get(), nullptr),
      FExecutionIntf(FExecutionStack.Get(), &TSLTokenizer::ClassInfo),
      FDictIntf(FDictStack.Get(), &TSLDictionary::ClassInfo),
      FNameSpaceDict(MakeRef<TSLDictionary>()),
      FInterfaceImpl(this),
      FPureCode(std::make_unique<TSLPureCode>(*this)) {
    FDictStack->SetTracksNames(true);
    FSpareBlockFrames.reserve(SpareFramesMax);
    FSpareProcFrames.reserve(SpareFramesMax);
    SetOperandStackInterface(&FOperandIntf);
    SetOperandArray(&FOperandStack->Items());
    SetExecutionStackInterface(&FExecutionIntf);
    SetDictStackInterface(&FDictIntf);
    SetContextInterface(&FInterfaceImpl);
}

TSLContextImplementation::~TSLContextImplementation() {
    // Frames first (they may hold values of the other stacks), then the rest.
    FExecutionStack->Clear();
    FOperandStack->Clear();
    FDictStack->Clear();
}

int32_t TSLContextImplementation::GetUserValue() const {
    const TSLTokenizer* t = TopTokenizer();
    return t ? t->UserValue() : 0;
}

void TSLContextImplementation::SetUserValue(int32_t Value) {
    if (TSLTokenizer* t = TopTokenizer()) t->SetUserValue(Value);
}

TSLObject* TSLContextImplementation::ResolveName(std::string_view AName) {
    TSLDictionary* parent = nullptr;
    TSLObject* obj = Resolve(AName, parent);
    if (!obj) throw Exception("object with name '" + std::string(AName) + "' not found");
    return obj;
}

void TSLContextImplementation::AddDict(TSLDictionary* Dict) {
    if (!Dict) throw EInvalidCast();
    FDictStack->Push(Dict);
}

void TSLContextImplementation::AddNamedDict(const MyAnsiString& Name, TSLDictionary* Dict) {
    if (!Dict) throw EInvalidCast();
    FNameSpaceDict->AddObject(Name, Dict);
    FDictStack->Push(Dict);
}

void TSLContextImplementation::ImportDict(const MyAnsiString& Name, TSLDictionary* Dict) {
    if (!Dict) throw EInvalidCast();
    FNameSpaceDict->AddObject(Name, Dict);
}

TSLDictionary* TSLContextImplementation::FindNamespace(std::string_view Name) const {
    // Only dictionaries are registered as namespaces.
    return static_cast<TSLDictionary*>(FNameSpaceDict->FindObjWithName(Name));
}

void TSLContextImplementation::PushBlock(TSLBlock* Block) {
    if (FState != isIdle && FState != isFinished) Fail("PushBlock is only allowed in finished or idle state");
    if (!Block) throw EInvalidCast();
    TRef<TSLObject> frame = Block->InheritsFrom(TSLProcedure::ClassInfo)
        ? CreateProcedureFrame(static_cast<TSLProcedure*>(Block))
        : CreateBlockFrame(Block);
    FState = isExecuting;
    FExecutionStack->Push(frame.Get());
}

void TSLContextImplementation::Wait(void*, int32_t Timeout) {
    if (FState == isWaiting) Fail("wait called while in wait state");
    SetTimeout(Timeout);
    FState = isWaiting;
}

void TSLContextImplementation::Continue(void*) {
    if (FState != isWaiting) Fail("continue called while not in wait state");
    FState = isContinuing;
    if (OnContinue()) OnContinue()(this);
}

void TSLContextImplementation::Resume(void*) {
    if (FState != isWaiting) Fail("resume called while not in wait state");
    FState = isContinuing;
    if (OnResume()) OnResume()(this);
}

void TSLContextImplementation::ResumeAfterBreakpoint(void*) {
    if (FState != isBreakpoint) Fail("resume called while not in wait state");
    FState = isExecuting;
}

void TSLContextImplementation::Reset() {
    FExceptionMapped = false;
    FExceptToken.Reset();
    FLastShownToken.Reset();
    FPendingExplanation.clear();
    FExplanation.clear();
    FExplained.Reset();
}

TRef<TSLObject> TSLContextImplementation::CreateBlockFrame(TSLBlock* Block) { return TakeBlockFrame(Block); }

TRef<TSLObject> TSLContextImplementation::CreateProcedureFrame(TSLProcedure* Proc) { return TakeProcedureFrame(Proc); }

namespace {

// Whether a finished frame may be kept for reuse: a plain frame that
// nothing else holds.
[[gnu::always_inline]] inline bool IsFreeFrame(const TSLTokenizer& Frame) noexcept {
    return Frame.GetRefCount() == 1 && Frame.Reusable() && !Frame.HasTrait(TSLObject::slHasDbgInfo);
}

// The top frame of Frames (a T that IsFreeFrame) popped and kept in Spares
// for reuse, reset as a new one; false, with nothing done, when Spares
// holds Max. It leaves the stack before what it held is released.
template <class T>
[[gnu::always_inline]] inline bool KeepTopFrame(std::vector<TRef<T>>& Spares, TSLObjectList& Frames, std::size_t Max) {
    if (Spares.size() >= Max) return false;
    auto* frame = static_cast<T*>(Frames.back().Detach());
    Frames.pop_back();
    frame->ResetFrame();
    Spares.push_back(TRef<T>::Adopt(frame));
    return true;
}

// A frame kept from an earlier use, else a new one.
template <class T>
TRef<T> TakeSpare(std::vector<TRef<T>>& Spares) {
    if (Spares.empty()) return MakeRef<T>();
    TRef<T> t = std::move(Spares.back());
    Spares.pop_back();
    return t;
}

} // namespace

TRef<TSLBlockTokenizer> TSLContextImplementation::TakeBlockFrame(TSLArray* Block) {
    TRef<TSLBlockTokenizer> t = TakeSpare(FSpareBlockFrames);
    t->InitWithBlock(Block);
    return t;
}

TSLBlockTokenizer* TSLContextImplementation::PushNewBlockFrame(TSLArray* Block) {
    TRef<TSLBlockTokenizer> t = TakeBlockFrame(Block);
    TSLBlockTokenizer* frame = t.Get();
    FExecutionStack->Items().emplace_back(std::move(t));
    return frame;
}

TRef<TSLProcTokenizer> TSLContextImplementation::TakeProcedureFrame(TSLArray* Proc) {
    TRef<TSLProcTokenizer> t = TakeSpare(FSpareProcFrames);
    t->Init(Proc);
    return t;
}

void TSLContextImplementation::PopFinishedTokenizer() {
    TSLObjectList& frames = FExecutionStack->Items();
    auto* t = static_cast<TSLTokenizer*>(frames.back().Get());
    // Like any frame it leaves the stack before what it held is released.
    if (IsFreeFrame(*t)) {
        if (t->Kind() == TSLTokenizer::tkBlock && KeepTopFrame(FSpareBlockFrames, frames, SpareFramesMax)) return;
        if (t->Kind() == TSLTokenizer::tkProc && KeepTopFrame(FSpareProcFrames, frames, SpareFramesMax)) return;
    }
    frames.pop_back();
}

void TSLContextImplementation::PopFinishedBlockFrame(TSLBlockTokenizer& Frame) noexcept {
    TSLObjectList& frames = FExecutionStack->Items();
    if (IsFreeFrame(Frame) && KeepTopFrame(FSpareBlockFrames, frames, SpareFramesMax)) [[likely]]
        return;
    Frame.ClearToken();
    frames.pop_back();
}

bool TSLContextImplementation::KeepsLocalDict(const TSLDictionary& Dict, int32_t Holders) const noexcept {
    // (Local dictionaries are all made as plain dictionaries; a script may
    // have sorted or named one.)
    return Dict.GetRefCount() == Holders && !Dict.GetSorted() && Dict.IsUnnamed() && !Dict.HasTrait(TSLObject::slHasDbgInfo);
}

void TSLContextImplementation::RecycleLocalDict(TRef<TSLDictionary>& Dict, int Keep) {
    TSLDictionary* d = Dict.Get();
    if (d && KeepsLocalDict(*d)) {
        // (The parameters' names stay for the next call of the same
        // procedure.)
        d->ReleaseValuesUnstacked(*this);
        d->TruncateUnstacked(Keep);
        d->CompositeHandle = 0;
        return;
    }
    Dict.Reset();
}

void TSLContextImplementation::ReleaseLocalDict(TSLDictionary& Dict, int Keep) noexcept {
    Dict.ReleaseValuesLeaving(*this, Keep);
    Dict.CompositeHandle = 0;
}

TSLObject* TSLContextImplementation::ResolvePlain(std::string_view AName, uint32_t Hash) const {
    const int depth = FDictStack->Count();
    for (int i = 0; i < depth; ++i) {
        auto* d = static_cast<TSLDictionary*>(FDictStack->At(i));
        const int k = d->FindHashed(AName, Hash);
        if (k >= 0) return d->ValueAt(k);
    }
    return nullptr;
}

TSLContextImplementation::TResolvedName TSLContextImplementation::ResolveIdentSlow(const TSLIdent& Ident) {
    if (!Ident.IsPlainName()) return {ResolveName(Ident.GetIdentValue()), 0};
    // The result of a plain name depends only on the entries of that name in
    // the dictionaries on the stack, and on which dictionaries are there: each
    // of those changes raises the name's epoch.
    const uint32_t hash = Ident.NameHash();
    const std::atomic<uint64_t>& slot = SLNameEpochOf(hash);
    const uint64_t epoch = slot.load(std::memory_order_relaxed);
    // The stack from the top down, as ResolvePlain asks it.
    const std::string_view name = Ident.GetIdentValue();
    const TSLObjectList& dicts = FDictStack->Items();
    TSLObject* obj = nullptr;
    int32_t top = -1;
    for (std::size_t i = dicts.size(); i-- > 0;) {
        const auto* d = static_cast<const TSLDictionary*>(dicts[i].Get());
        const int k = d->FindHashed(name, hash);
        if (k >= 0) {
            obj = d->ValueAt(k);
            if (i + 1 == dicts.size()) top = k;
            break;
        }
    }
    if (!obj) throw Exception("object with name '" + MyAnsiString(Ident.GetIdentValue()) + "' not found");
    const uint32_t kinds = NameKinds(SLWorksOnOperandsOnly(obj), SLIntegerOpOf(obj), SLDirectBuiltinOf(obj));
    // (A plain name has an entry of its own, never entry 0.)
    FNameCache[Ident.NameCacheSlot()] = TNameCacheEntry{
        &Ident, &slot, epoch, obj, kinds, TSLDictionary::PlaceOf(top), TSLDictionary::KeyOf(name, hash)};
    return {obj, kinds};
}

TSLObject* TSLContextImplementation::Resolve(std::string_view AName, TSLDictionary*& Parent) {
    Parent = nullptr;
    std::string_view name = AName;
    // Most names are plain: one scan tells, and hashes the name on the way, so
    // that every dictionary of the stack is asked with the same hash.
    bool plain = true;
    uint32_t hash = SLHashNameSeed;
    for (const char ch : name) {
        if (ch == ':' || ch == '.') {
            plain = false;
            break;
        }
        hash = SLHashNameStep(hash, ch);
    }
    if (plain) return ResolvePlain(name, hash);
    for (;;) {
        // 1. A namespace prefix.
        if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
            const std::string_view ns = name.substr(0, colon);
            TSLDictionary* nsDict = FindNamespace(ns);
            if (!nsDict) {
                // An alias: a string entry of that name on the dictionary stack.
                const int depth = FDictStack->Count();
                for (int i = 0; i < depth; ++i) {
                    auto* d = static_cast<TSLDictionary*>(FDictStack->At(i));
                    const int k = d->GetIndexOfName(ns);
                    if (k < 0) continue;
                    if (auto* alias = dynamic_cast<TSLString*>(d->GetObjAtIndex(k))) {
                        nsDict = FindNamespace(alias->GetStringValue());
                        break;
                    }
                }
            }
            if (!nsDict) {
                Parent = nullptr;
                return nullptr;
            }
            Parent = nsDict;
            name.remove_prefix(colon + 1);
        }
        // 2. A path: the first component now, the rest later.
        std::string_view part = name, rest;
        bool more = false;
        if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
            part = name.substr(0, dot);
            rest = name.substr(dot + 1);
            more = true;
        }
        // 3. Lookup.
        TSLObject* found = nullptr;
        bool hit = false;
        if (Parent) {
            const int k = Parent->GetIndexOfName(part);
            if (k >= 0) {
                found = Parent->GetObjAtIndex(k);
                hit = true;
            }
        } else {
            const int depth = FDictStack->Count();
            for (int i = 0; i < depth; ++i) {
                auto* d = static_cast<TSLDictionary*>(FDictStack->At(i));
                const int k = d->GetIndexOfName(part);
                if (k >= 0) {
                    found = d->GetObjAtIndex(k);
                    hit = true;
                    break;
                }
            }
        }
        // 4. Not found.
        if (!hit || !found) {
            if (more) Parent = nullptr;
            return nullptr;
        }
        // 5. Found, nothing remains.
        if (!more) return found;
        // 6. Found, something remains: go on inside it when it is a dictionary.
        if (!found->InheritsFrom(TSLDictionary::ClassInfo)) {
            Parent = nullptr;
            return nullptr;
        }
        Parent = static_cast<TSLDictionary*>(found);
        name = rest;
    }
}

// ---------------------------------------------------------------- procedure frames

namespace {
// Obj as an array (SLCast), the plain array told without walking classes.
[[gnu::always_inline]] inline TSLArray* AsArray(TSLObject* Obj) {
    if (Obj && Obj->HasTrait(TSLObject::slPlainArray)) return static_cast<TSLArray*>(Obj);
    return SLCast<TSLArray>(Obj);
}
// Count and elements of a parameter or result list as GetCount and
// GetObjAtIndex give them, read directly from a plain array.
[[gnu::always_inline]] inline int ListCount(const TSLArray& List, bool Plain) {
    return Plain ? List.TSLArray::GetCount() : List.GetCount();
}
[[gnu::always_inline]] inline TSLObject* ListAt(const TSLArray& List, bool Plain, int Index) {
    if (Plain && Index >= 0 && Index < List.TSLArray::GetCount()) return List.UncheckedAt(Index);
    return List.GetObjAtIndex(Index);
}
// An element of a parameter or result list as a name.
[[gnu::always_inline]] inline const TSLIdent* ListName(TSLObject* Obj) {
    if (Obj && Obj->HasTrait(TSLObject::slIdent)) return static_cast<const TSLIdent*>(Obj);
    return SLCast<TSLIdent>(Obj);
}
// Whether the first Count entries of a reused local dictionary are the
// parameters of a plain list (Count of them), in the order a call adds them
// (the last parameter first), spelt the same.
[[gnu::always_inline]] inline bool StartsWithParameterNames(const TSLDictionary& Dict, const TSLArray& Params, int Count) {
    const auto isParameter = [&](int k) __attribute__((always_inline)) {
        const TSLObject* o = Params.UncheckedAt(Count - 1 - k);
        return o && o->HasTrait(TSLObject::slIdent) &&
            Dict.IsSpeltAt(k, static_cast<const TSLIdent*>(o)->GetIdentValue());
    };
    // (One parameter, the commonest, without a loop.)
    if (Count == 1) return isParameter(0);
    for (int k = 0; k < Count; ++k)
        if (!isParameter(k)) return false;
    return true;
}
// Whether a reused local dictionary holds exactly the parameters of a plain
// list, spelt the same (see StartsWithParameterNames), once cut to them
// (its values are all nil); it is cut to them then.
bool KeepsParameterNames(TSLDictionary& Dict, const TSLArray& Params, bool Plain, int Count) {
    if (!Plain || Count <= 0 || Dict.TSLDictionary::GetCount() < Count) return false;
    if (!StartsWithParameterNames(Dict, Params, Count)) return false;
    return Dict.TruncateUnstacked(Count);
}
[[noreturn, gnu::cold, gnu::noinline]] void InvalidProcedure(const TSLProcTokenizer& Frame, const char* Which) {
    throw Exception(std::string(Frame.ClassName()) + ".Init: Invalid Procedure(" + Which +
                    " object is not of type TSLArray)");
}
[[noreturn, gnu::cold, gnu::noinline]] void NotInitialized(const TSLProcTokenizer& Frame) {
    throw Exception(std::string(Frame.ClassName()) + ".GetNextToken: ProcTokenizer not initialized");
}
} // namespace

void TSLProcTokenizer::Init(TSLArray* Proc) {
    const bool plain = PlainTokens(*Proc);
    const int n = plain ? Proc->TSLArray::GetCount() : Proc->GetCount();
    const auto isArray = [](const TSLObject* o) {
        return o && (o->HasTrait(slPlainArray) || o->InheritsFrom(TSLArray::ClassInfo));
    };
    if (n < 1 || !isArray(plain ? Proc->UncheckedAt(0) : Proc->GetObjAtIndex(0))) InvalidProcedure(*this, "first");
    if (!isArray(plain ? Proc->UncheckedAt(n - 1) : Proc->GetObjAtIndex(n - 1))) InvalidProcedure(*this, "last");
    TokenArray = TRef<TSLArray>(Proc);
    ExecuteItem = 0;
}

TSLObject* TSLProcTokenizer::GetNextToken(TSLContextImplementation& Context) {
    if (ExecuteItem < 0 || !TokenArray) NotInitialized(*this);
    if (FFinished) return nullptr;
    TSLArray& proc = *TokenArray;
    const int n = TokenCount(proc);
    if (ExecuteItem == 0) BeginCall(Context, proc, n);
    if (ExecuteItem >= n - 1) {
        EndCall(Context, proc, n);
        return nullptr;
    }
    return TokenAt(proc, ExecuteItem++);
}

void TSLProcTokenizer::BeginCall(TSLContextImplementation& Context, TSLArray& Proc, int Count) {
    TSLArray& proc = Proc;
    const int n = Count;
    // The procedure may have been changed since Init; its parameter list
    // must still be an array.
    auto* params = AsArray(n > 0 ? TokenAt(proc, 0) : proc.GetObjAtIndex(0));
    const bool plain = PlainTokens(*params);
    TSLContextStack& dicts = Context.DictStack();
    FDictStackCount = dicts.Count();
    // (A reused frame keeps the emptied dictionary of its last call.)
    if (!FLocalDict) FLocalDict = MakeRef<TSLDictionary>();
    FInCall = true;
    // Room for the parameters and a result or two without growing.
    const int p = ListCount(*params, plain);
    FParamCount = p;
    if (FLocalDict->GetCapacity() < p + 2) FLocalDict->SetCapacity(p + 2);
    TSLContextStack& ops = Context.OperandStack();
    if (ops.Count() >= p && KeepsParameterNames(*FLocalDict, *params, plain, p)) {
        // The dictionary of an earlier call of this procedure: its entries
        // are the parameters, in the order they would be added. Nothing
        // can fail on the way, and nothing runs before all are set.
        dicts.Items().emplace_back(FLocalDict.Get());
        // (Each value's reference moves from its slot to the entry; the
        // operand stack tracks no names.)
        TSLObjectList& values = ops.Items();
        for (int k = 0; k < p; ++k) {
            FLocalDict->TakeValueAt(k, values.back());
            values.pop_back();
        }
    } else {
        // Every parameter needs a value: told in the script's terms before
        // any is taken.
        if (ops.Count() < p) {
            // (The failure stands at the call: the name of the frame below.)
            TSLContextStack& exec = Context.ExecutionStack();
            for (int i = 0, k = exec.Count(); i < k; ++i)
                if (auto* t = static_cast<TSLTokenizer*>(exec.At(i)); t != this && t->UnresolvedToken()) {
                    Context.SetExceptToken(t->UnresolvedToken());
                    break;
                }
            // (The operand stack's own error for the pop that finds it empty.)
            throw Exception("TSLStack.ObjectAtIndex: no object to fetch at index -1",
                            "too few operands for the procedure: its " + std::to_string(p) + " parameter" +
                                (p == 1 ? "" : "s") + " need" + (p == 1 ? "s" : "") + " " + std::to_string(p) +
                                (p == 1 ? " value" : " values") + ", the operand stack holds " +
                                std::to_string(ops.Count()));
        }
        if (FLocalDict->TSLDictionary::GetCount() != 0) FLocalDict->ClearUnstacked();
        // (An empty dictionary entering the stack changes no name's binding.)
        dicts.Items().emplace_back(FLocalDict.Get());
        for (int i = p - 1; i >= 0; --i) {
            const TSLIdent* name = ListName(ListAt(*params, plain, i));
            TSLObject* value = ops.At(0);
            FLocalDict->AddObject(name->GetIdentValue(), name->NameHash(), value);
            ops.Drop();
        }
    }
    FOpStackCount = ops.Count();
    ExecuteItem = 1;
}

bool TSLContextImplementation::ReuseLocalDict(TSLDictionary& Dict, const TSLArray& Params, int Count) {
    if (Count == 0)
        Dict.ClearUnstacked();
    else if (!KeepsParameterNames(Dict, Params, true, Count))
        return false;
    // Room for the parameters and a result or two without growing.
    if (Dict.GetCapacity() < Count + 2) Dict.SetCapacity(Count + 2);
    return true;
}

TSLProcTokenizer* TSLContextImplementation::EnterPlainProcedure(TSLArray* Proc) {
    if (FSpareProcFrames.empty()) return nullptr;
    const int n = Proc->TSLArray::GetCount();
    if (n < 2) return nullptr;
    const TSLObject* first = Proc->UncheckedAt(0);
    const TSLObject* last = Proc->UncheckedAt(n - 1);
    if (!first || !first->HasTrait(TSLObject::slPlainArray) || !last || !last->HasTrait(TSLObject::slPlainArray))
        return nullptr;
    const auto& params = *static_cast<const TSLArray*>(first);
    const int p = params.TSLArray::GetCount();
    TSLObjectList& values = FOperandStack->Items();
    if (values.size() < static_cast<std::size_t>(p)) return nullptr;
    TSLProcTokenizer& frame = *FSpareProcFrames.back();
    TSLDictionary* dict = frame.LocalDict().Get();
    if (!dict) return nullptr;
    // (The end of the last call left the dictionary cut to its parameters,
    // with the room a call of them was given.)
    if (dict->TSLDictionary::GetCount() != p || !StartsWithParameterNames(*dict, params, p)) [[unlikely]]
        if (!ReuseLocalDict(*dict, params, p)) return nullptr;
    // From here on nothing can fail. The frame's state is that of Init and
    // BeginCall: the dictionary enters the stack with the parameters'
    // values, each taking its reference from its slot (the operand stack
    // tracks no names; the dictionary stack is told of no new name: the
    // parameters' epochs are raised as they are set).
    frame.SetParamCount(p);
    frame.SetOpStackCount(static_cast<int32_t>(values.size() - static_cast<std::size_t>(p)));
    // (One parameter, the commonest, without a loop.)
    if (p == 1) [[likely]] {
        dict->TakeValueAt(0, values.back());
        values.pop_back();
    } else {
        for (int k = 0; k < p; ++k) {
            dict->TakeValueAt(k, values.back());
            values.pop_back();
        }
    }
    // (The frame's reference moves from the spares to the stack.)
    FSpareProcFrames.back().Detach();
    FSpareProcFrames.pop_back();
    FExecutionStack->Items().emplace_back(TRef<TSLObject>::Adopt(&frame));
    TSLObjectList& dicts = FDictStack->Items();
    frame.SetDictStackCount(static_cast<int32_t>(dicts.size()));
    dicts.emplace_back(dict);
    frame.TokenArray = TRef<TSLArray>(Proc);
    frame.SetInCall(true);
    frame.ExecuteItem = 1;
    return &frame;
}

[[gnu::always_inline]] inline TSLObjectList& TSLProcTokenizer::LeaveBody(TSLContextImplementation& Context,
                                                                         TSLObjectList& Dicts) noexcept {
    TSLObjectList& ops = Context.OperandStack().Items();
    const std::size_t base = static_cast<std::size_t>(FOpStackCount);
    while (ops.size() > base) ops.pop_back();
    Dicts.pop_back();
    FInCall = false;
    return ops;
}

[[gnu::always_inline]] inline bool TSLProcTokenizer::EndPlainCall(TSLContextImplementation& Context, TSLArray& Proc,
                                                                  int Count) {
    if (!FInCall || Count <= 0 || !PlainTokens(Proc)) return false;
    TSLObject* last = Proc.UncheckedAt(Count - 1);
    if (!last || !last->HasTrait(slPlainArray)) return false;
    const auto& results = *static_cast<const TSLArray*>(last);
    TSLDictionary& dict = *FLocalDict;
    TSLObjectList& dicts = Context.DictStack().Items();
    if (dicts.size() != static_cast<std::size_t>(FDictStackCount) + 1 || dicts.back().Get() != &dict) return false;
    constexpr int MaxResults = 8;
    const int r = results.TSLArray::GetCount();
    if (r > MaxResults) return false;
    TSLObject* values[MaxResults];
    int places[MaxResults];
    for (int i = 0; i < r; ++i) {
        const TSLObject* o = results.UncheckedAt(i);
        if (!o || !o->HasTrait(slIdent)) return false;
        const auto* name = static_cast<const TSLIdent*>(o);
        const std::string_view text = name->GetIdentValue();
        // (Where the last end found it, mostly; FindHashed gives the same.)
        int k = i < ResultPlaces ? FResultAt[i] : -1;
        if (!dict.IsSpeltAtIfAny(k, text)) [[unlikely]] {
            k = dict.FindHashed(text, name->NameHash());
            if (k < 0) return false;
            if (i < ResultPlaces && k <= UINT8_MAX) FResultAt[i] = static_cast<uint8_t>(k);
        }
        places[i] = k;
        values[i] = dict.ValueAt(k);
    }
    // The results come (the dictionary holds them meanwhile; the operand
    // stack tracks no names); the epochs of the dictionary's names are
    // raised.
    TSLObjectList& ops = LeaveBody(Context, dicts);
    if (Context.KeepsLocalDict(dict)) [[likely]] {
        // It stays for the next call, cut to the parameters, its values
        // released: each result's reference moves from its entry instead
        // (a result named twice is held twice).
        for (int i = 0; i < r; ++i) {
            if (TSLObject* v = dict.DetachValueAt(places[i]))
                ops.emplace_back(TRef<TSLObject>::Adopt(v));
            else
                ops.emplace_back(values[i]);
        }
        Context.ReleaseLocalDict(dict, FParamCount);
    } else {
        for (int i = 0; i < r; ++i) ops.emplace_back(values[i]);
        dict.BumpNameEpochs();
        FLocalDict.Reset();
    }
    FFinished = true;
    return true;
}

bool TSLContextImplementation::LeavePlainProcedure(TSLProcTokenizer& Frame) {
    TSLObjectList& frames = FExecutionStack->Items();
    if (frames.empty() || frames.back().Get() != &Frame) return false;
    TSLArray& proc = *Frame.TokenArray;
    if (!Frame.EndPlainCall(*this, proc, proc.TSLArray::GetCount())) return false;
    PopEndedProcedureFrame(Frame);
    return true;
}

void TSLContextImplementation::PopEndedProcedureFrame(TSLProcTokenizer& Frame) {
    // Popped as the fetch pops it, and kept for reuse when nothing else
    // holds it (it forgets its current token either way).
    if (IsFreeFrame(Frame) && KeepTopFrame(FSpareProcFrames, FExecutionStack->Items(), SpareFramesMax)) [[likely]]
        return;
    PopHeldProcedureFrame(Frame);
}

void TSLContextImplementation::PopHeldProcedureFrame(TSLProcTokenizer& Frame) {
    Frame.ClearToken();
    PopFinishedTokenizer();
}

inline bool TSLProcTokenizer::CanReturnDefined(TSLContextImplementation& Context, const TSLIdent& Key) const {
    const TSLArray* proc = TokenArray.Get();
    if (!FInCall || FFinished || !proc || !PlainTokens(*proc)) return false;
    const int n = proc->TSLArray::GetCount();
    if (n <= 0) return false;
    const TSLObject* last = proc->UncheckedAt(n - 1);
    if (!last || !last->HasTrait(slPlainArray)) return false;
    const auto& results = *static_cast<const TSLArray*>(last);
    if (results.TSLArray::GetCount() != 1) return false;
    const TSLObject* result = results.UncheckedAt(0);
    if (!result || !result->HasTrait(slIdent) ||
        static_cast<const TSLIdent*>(result)->GetIdentValue() != Key.GetIdentValue())
        return false;
    const TSLDictionary* dict = FLocalDict.Get();
    const TSLObjectList& dicts = Context.DictStack().Items();
    return dict && dicts.size() == static_cast<std::size_t>(FDictStackCount) + 1 && dicts.back().Get() == dict &&
        Context.KeepsLocalDict(*dict, 2) && dict->DefinesInLine() && dict->LacksHashOf(Key.NameHash());
}

inline void TSLProcTokenizer::ReturnDefined(TSLContextImplementation& Context, TSLObject* Value) {
    // As EndPlainCall ends a call whose dictionary stays (see there), the
    // result taken from Value instead of an entry.
    LeaveBody(Context, Context.DictStack().Items()).emplace_back(TRef<TSLObject>::Adopt(Value));
    Context.ReleaseLocalDict(*FLocalDict, FParamCount);
    FFinished = true;
}

bool TSLContextImplementation::EndCallDefining(TSLTokenizer& Top, const TSLIdent& Key, TSLObject* Value) {
    TSLObjectList& frames = FExecutionStack->Items();
    const std::size_t n = frames.size();
    if (n == 0 || frames.back().Get() != &Top) return false;
    TSLProcTokenizer* proc;
    if (Top.Kind() == TSLTokenizer::tkProc) {
        proc = static_cast<TSLProcTokenizer*>(&Top);
    } else {
        // A block frame ends into its procedure's end when that is next.
        if (Top.Kind() != TSLTokenizer::tkBlock || n < 2) return false;
        auto* below = static_cast<TSLTokenizer*>(frames[n - 2].Get());
        if (below->Kind() != TSLTokenizer::tkProc) return false;
        proc = static_cast<TSLProcTokenizer*>(below);
        int32_t* item;
        int end;
        if (!proc->PlainBody(item, end) || *item < end) return false;
    }
    TSLObjectList& ops = FOperandStack->Items();
    if (!Value && (ops.size() < 2 || ops.end()[-2].Get() != &Key || !ops.back())) return false;
    if (!Key.IsPlainName() || !proc->CanReturnDefined(*this, Key)) return false;
    // From here on nothing can fail.
    if (Value) {
        Value->Retain();
    } else {
        // The value's reference becomes the result's; the name goes.
        Value = ops.back().Detach();
        ops.pop_back();
        TSLObject* key = ops.back().Detach();
        ops.pop_back();
        SLDropHeld(this, key);
    }
    if (proc != &Top) PopFinishedBlockFrame(static_cast<TSLBlockTokenizer&>(Top));
    proc->ReturnDefined(*this, Value);
    PopEndedProcedureFrame(*proc);
    return true;
}

void TSLProcTokenizer::EndCall(TSLContextImplementation& Context, TSLArray& Proc, int Count) {
    if (EndPlainCall(Context, Proc, Count)) return;
    try {
        EndCallGeneral(Context, Proc, Count);
    } catch (...) {
        // The failure stands at the last token the frame fetched: the
        // body's last one when the body was run to its end. (A plain run
        // notes the literals and names of values it pushes nowhere.)
        if (ExecuteItem == Count - 1 && Count > 2 && !FExited && PlainTokens(Proc))
            SetUnresolvedToken(Proc.UncheckedAt(Count - 2));
        throw;
    }
}

void TSLProcTokenizer::EndCallGeneral(TSLContextImplementation& Context, TSLArray& Proc, int Count) {
    TSLArray& proc = Proc;
    const int n = Count;
    // The body is done (or exitproc): discard what it left, push the
    // results, drop the local dictionary and whatever the body opened.
    TSLContextStack& ops = Context.OperandStack();
    if (!FInCall) {
        // Left before it began: no parameters were taken.
        FLocalDict = MakeRef<TSLDictionary>();
        FParamCount = 0;
        FDictStackCount = Context.DictStack().GetCount();
        FOpStackCount = ops.Count();
    }
    while (ops.Count() > FOpStackCount) ops.Drop();
    auto* results = AsArray(n > 0 ? TokenAt(proc, n - 1) : proc.GetObjAtIndex(n - 1));
    const bool plain = PlainTokens(*results);
    const int r = ListCount(*results, plain);
    for (int i = 0; i < r; ++i) {
        const TSLIdent* name = ListName(ListAt(*results, plain, i));
        const int k = FLocalDict->FindHashed(name->GetIdentValue(), name->NameHash());
        // (The operand stack tracks no names.)
        ops.Items().emplace_back(k >= 0 ? FLocalDict->ValueAt(k) : FLocalDict->GetObjWithName(name->GetIdentValue()));
    }
    TSLContextStack& dicts = Context.DictStack();
    if (dicts.Count() == FDictStackCount + 1 && dicts.Items().back().Get() == FLocalDict.Get()) {
        // The common end: only the local dictionary is left to go (this
        // frame still holds it, so it is not released here).
        FLocalDict->BumpNameEpochs();
        dicts.Items().pop_back();
    }
    while (dicts.Count() > FDictStackCount) dicts.Drop();
    FInCall = false;
    Context.RecycleLocalDict(FLocalDict, FParamCount);
    FFinished = true;
}

// ---------------------------------------------------------------- for loops

TSLObject* TSLForTokenizer::StartPass(TSLContextImplementation& Context) {
    if (CheckTerminate()) return nullptr;
    TSLObject* value = NextValue();
    // (A number is never executable: the interpreter would push it. Nothing
    // runs before the body's first token, so the pass begins as it would.)
    if (!Context.TokensUnwatched() || TokenCount(*TokenArray) == 0) return value;
    Context.OperandStack().Items().emplace_back(value);
    return BodyToken();
}

// (Here rather than with the tokenizers: the interpreter's loop inlines it.)
[[gnu::always_inline]] inline TSLObject* TSLTokenizer::GetToken(TSLContextImplementation& Context) {
    if (FUserValue != 0 || Context.GetState() == isContinuing) return FToken;
    TSLObject* p = nullptr;
    switch (FKind) {
    case tkBlock: p = static_cast<TSLBlockTokenizer*>(this)->NextBlockToken(); break;
    case tkFor: p = static_cast<TSLForTokenizer*>(this)->NextForToken(Context); break;
    case tkProc: {
        auto* proc = static_cast<TSLProcTokenizer*>(this);
        p = proc->NextBodyToken();
        if (!p) p = proc->TSLProcTokenizer::GetNextToken(Context);
        break;
    }
    default: p = GetNextToken(Context); break;
    }
    if (!p) {
        ClearToken();
        return nullptr;
    }
    // (Numbers are never executable; a name tells without a call.)
    if (p->HasTrait(slIdent))
        FTokenIsExecutable = static_cast<TSLIdent*>(p)->TSLIdent::GetExecutable();
    else
        FTokenIsExecutable = !p->HasTrait(slLongint | slDouble) && p->GetExecutable();
    FUnresolvedToken = TRef<TSLObject>(p);
    FToken = p;
    if (FTokenIsExecutable && p->HasTrait(slIdent)) {
        // Nothing stale stays current when the lookup fails.
        FToken = nullptr;
        try {
            p = Context.ResolveIdent(*static_cast<TSLIdent*>(p));
        } catch (...) {
            FResolvedKeep.Reset();
            throw;
        }
        if (!SLIsExecutableClass(p)) FTokenIsExecutable = false;
        // A name that resolves as last time (a loop's names) keeps its hold.
        if (FResolvedKeep.Get() != p) FResolvedKeep = TRef<TSLObject>(p);
        FToken = p;
    }
    // Other tokens leave the last name's object held: the next name replaces
    // it before anything runs that could tell.
    return p;
}

[[gnu::always_inline]] inline TSLObject* TSLContextImplementation::FetchToken() {
    for (;;) {
        TSLTokenizer* t = TopTokenizer();
        if (!t) return nullptr;
        if (TSLObject* token = t->GetToken(*this)) return token;
        if (TopTokenizer() == t) PopFinishedTokenizer();
    }
}

TSLObject* TSLContextImplementation::GetToken() const {
    const TSLTokenizer* t = TopTokenizer();
    return t ? t->Token() : nullptr;
}

TSLObject* TSLContextImplementation::GetTokenExec(bool& Executable) const {
    const TSLTokenizer* t = TopTokenizer();
    Executable = t && t->TokenIsExecutable();
    return t ? t->Token() : nullptr;
}

TSLObject* TSLContextImplementation::GetUnresolvedToken() const {
    const TSLTokenizer* t = TopTokenizer();
    return t ? t->UnresolvedToken() : nullptr;
}

void TSLContextImplementation::ClearToken() {
    if (TSLTokenizer* t = TopTokenizer()) t->ClearToken();
}

TSLObject* TSLContextImplementation::LocationToken(TSLTokenizer* Frame) const {
    if (!Frame) return nullptr;
    if (!Frame->InheritsFrom(TSLObjectTokenizer::ClassInfo)) return Frame->UnresolvedToken();
    TSLContextStack& exec = *FExecutionStack;
    for (int i = 0, n = exec.Count(); i < n; ++i) {
        auto* t = static_cast<TSLTokenizer*>(exec.At(i));
        if (!t->InheritsFrom(TSLObjectTokenizer::ClassInfo) && t->UnresolvedToken()) return t->UnresolvedToken();
    }
    return Frame->UnresolvedToken();
}

TSLContextImplementation& SLContextImplSlow(TSLContext* Context) {
    if (Context && Context->ClassType().InheritsFrom(TSLContextImplementation::ClassInfo))
        return *static_cast<TSLContextImplementation*>(Context);
    throw EInvalidCast();
}

// ---------------------------------------------------------------- TSLInterpreter

[[gnu::noinline]] void TSLInterpreter::Exec(TSLContextImplementation& C) {
    TSLTokenizer* t = C.TopTokenizer();
    if (!t) return;
    TSLObject* token = t->Token();
    if (!token) return;
    if (!t->TokenIsExecutable()) {
        C.OperandStack().Items().emplace_back(token); // (the operand stack tracks no names)
        return;
    }
    ExecToken(C, t, token);
}

namespace {
// The word a failure met, as the script names it; "" when the failing token
// is no name.
std::string FailingWord(const TSLObject* Token) {
    if (Token && Token->HasTrait(TSLObject::slIdent)) return std::string(static_cast<const TSLIdent*>(Token)->GetIdentValue());
    return {};
}

std::string WithWord(const std::string& Word, const std::string& Text) {
    return Word.empty() ? Text : Word + ": " + Text;
}
} // namespace

// Every failure a native raises reaches the script the same way: this is
// the one place that tells what it was. (Called in a handler.)
TSLFailure SLFailure(const TSLObject* Token) {
    try {
        throw;
    } catch (const EInvalidCast& e) {
        // (Also a word's wrong operands, ESLOperandError.)
        std::string why = e.Explanation();
        if (why.empty() && e.what() == std::string_view(EInvalidCast().what()))
            why = "a value is not of the kind the word takes";
        return {e.what(), why.empty() ? why : WithWord(FailingWord(Token), why)};
    } catch (const Exception& e) {
        // (Without an explanation: what an internal class the message names is.)
        const std::string why = e.Explanation().empty() ? SLInternalClassText(e.what()) : e.Explanation();
        return {e.what(), why.empty() ? why : WithWord(FailingWord(Token), why)};
    } catch (const std::bad_alloc&) {
        return {SLOutOfMemoryText, {}};
    } catch (const std::length_error&) {
        return {SLOutOfMemoryText, {}};
    } catch (const std::filesystem::filesystem_error& e) {
        std::string text = e.code().message();
        // (The paths as the disk has them, in code page 1252 with their letters kept.)
        if (!e.path1().empty()) text = "'" + Utf8ToCp1252Kept(e.path1().string()) + "': " + text;
        if (!e.path2().empty()) text += " ('" + Utf8ToCp1252Kept(e.path2().string()) + "')";
        return {WithWord(FailingWord(Token), text), {}};
    } catch (const std::exception& e) {
        return {WithWord(FailingWord(Token), e.what()), {}};
    }
}

namespace {
// A native failure becomes a script exception carrying its message; the
// scheduled "raisese" finds the nearest try block. The explanation waits
// beside it for the report, should no try block take it. (Called in a
// handler.) Memory that cannot be had (a size beyond what the platform can
// give) fails the same way, with "Out of memory"; anything else than an
// exception of the language's library is no failure of a native and ends
// the run.
[[gnu::noinline]] void MapFailure(TSLContextImplementation& C, TSLTokenizer* Frame) {
    if (C.ExceptionMapped()) throw;
    TSLObject* where = C.LocationToken(Frame);
    TSLFailure failure = SLFailure(where);
    C.SetExceptionMapped(true);
    C.SetExceptToken(where);
    C.ExplainNextRaise(std::move(failure.Explanation));
    C.ContextInterface()->RaiseStandardException(failure.Message);
}
} // namespace

namespace {
// The time slice as pure code reads it.
template <class TClock>
TSLPureCode::TClock PureClock(TClock& Clock, int64_t Slice, int32_t MaxFrames,
                              const TSLContextImplementation& C) noexcept {
    return {[](void* State) { return static_cast<TClock*>(State)->Over(); }, &Clock, Slice,
            std::max(0, MaxFrames - C.ExecutionStack().Count())};
}

// The call of the plain procedure Proc as pure code (see TSLPureCode::Call).
// (Out of the run loop's way.)
template <class TClock>
[[gnu::noinline]] TSLPureCode::TOutcome CallPure(TSLContextImplementation& C, const TSLArray& Proc, TClock& Clock,
                                                 int64_t Slice, int32_t MaxFrames) {
    return C.PureCode().Call(Proc, PureClock(Clock, Slice, MaxFrames, C));
}
} // namespace

// Runs the executable current token of the top frame T. FrameHeld: the
// caller holds T while the token runs.
[[gnu::always_inline]] inline void TSLInterpreter::ExecToken(TSLContextImplementation& C, TSLTokenizer* t,
                                                             TSLObject* token, bool FrameHeld) {
    if (!SLIsExecutableClass(token)) return; // any other executable token is dropped
    // Blocks and procedures push their frames as their Execute would (T
    // stays on the stack below).
    // (A plain block or procedure is exactly of its class.)
    if (token->HasTrait(TSLObject::slBlock) && token->HasTrait(TSLObject::slPlainArray)) {
        try {
            if (token->HasTrait(TSLObject::slProcedure))
                C.PushProcedureFrame(static_cast<TSLProcedure*>(token));
            else
                C.PushBlockFrame(static_cast<TSLBlock*>(token));
        } catch (const std::exception&) {
            MapFailure(C, t);
        }
        return;
    }
    // The frame keeps the token alive even when the token pops the frame.
    TRef<TSLTokenizer> frame(FrameHeld ? nullptr : t);
    try {
        token->Execute(&C);
    } catch (const std::exception&) {
        MapFailure(C, t);
    }
}

namespace {
// The current name of a frame after a built-in that works on operands only
// (SLWorksOnOperandsOnly): it is set on the frame once something could see
// it. Nothing can before the frame's next name replaces it, except a
// failure, the frame's end and leaving the plain run.
// The same holds for the object the frame keeps as the last one a name
// resolved to, while only literals are pushed after it.
struct TPendingName {
    TSLObject* Name = nullptr;
    TSLObject* Value = nullptr;
    TSLObject* Keep = nullptr; // the last object a name resolved to, not yet kept by the frame

    void Apply(TSLTokenizer& Frame) {
        if (Name) {
            Frame.SetCurrentName(Name, Value);
            Name = nullptr;
        }
        if (Keep) {
            Frame.KeepResolved(Keep);
            Keep = nullptr;
        }
    }
};

// Runs such a built-in V for the name P of the top frame T, which stays
// held by the execution stack (V leaves the frames alone). False when V
// failed or scheduled something (a raise): T's current name is set then, as
// running it as a token sets it.
// IntOp is V's integer operation (SLIntegerOpOf): add, sub and mul of two
// integers are worked out here as the built-in works them out.
[[gnu::always_inline]] inline bool RunOnOperands(TSLContextImplementation& C, TSLTokenizer& T, TSLObject* P,
                                                 TSLObject* V, TSLIntegerOp IntOp, TPendingName& Pending) {
    // (The object held as the last resolved one goes when it would.)
    T.DropResolved();
    T.SetToken(V);
    T.SetTokenIsExecutable(true);
    Pending = TPendingName{P, V, V};
    if (IntOp != TSLIntegerOp::None && !SLIntegerOpCompares(IntOp) &&
        SLIntegerArithOnTop(&C, C.OperandStack().Items(), IntOp))
        return true;
    try {
        V->Execute(&C);
    } catch (const std::exception&) {
        Pending.Apply(T);
        MapFailure(C, &T);
        return false;
    } catch (...) {
        Pending.Apply(T);
        throw;
    }
    if (C.TopTokenizer() == &T) return true;
    Pending.Apply(T);
    return false;
}
} // namespace

// Whether Obj is a name token that a body resolves (an executable name).
[[gnu::always_inline]] inline bool IsExecutableName(const TSLObject* Obj) noexcept {
    return Obj && Obj->HasTrait(TSLObject::slIdent) && static_cast<const TSLIdent*>(Obj)->TSLIdent::GetExecutable();
}

// The key of "/key name def" at Tokens[I] as far as the tokens tell: a
// literal plain name followed by two executable names; nil otherwise.
[[gnu::always_inline]] inline const TSLIdent* DefinitionKey(const TSLArray& Tokens, int I) noexcept {
    const TSLObject* key = Tokens.UncheckedAt(I);
    if (!key || !key->HasTrait(TSLObject::slIdent) || IsExecutableName(key) ||
        !IsExecutableName(Tokens.UncheckedAt(I + 1)) || !IsExecutableName(Tokens.UncheckedAt(I + 2)) ||
        !static_cast<const TSLIdent*>(key)->IsPlainName())
        return nullptr;
    return static_cast<const TSLIdent*>(key);
}

// A definition in line, "/key name def" at Tokens[I], where key is a plain
// name, name names a value and def is exactly the built-in: the entry is
// defined in the top dictionary as the built-in defines it in its common
// case, without the key and the value going on the stack and off again, and
// the value it replaces is dropped as the built-in drops it.
// First whether the tokens are one: Key, the Value and Def (the built-in)
// are set then. False when the tokens are others or a name cannot be
// resolved (the tokens then run one by one, and the name fails in its
// place).
[[gnu::always_inline]] inline bool ResolveDefinition(TSLContextImplementation& C, const TSLArray& Tokens, int I,
                                                     const TSLIdent*& Key, TSLObject*& Value, TSLObject*& Def) {
    Key = DefinitionKey(Tokens, I);
    if (!Key) return false;
    TSLObject* name = Tokens.UncheckedAt(I + 1);
    TSLObject* defName = Tokens.UncheckedAt(I + 2);
    try {
        bool operandsOnly;
        Value = C.ResolveIdent(*static_cast<const TSLIdent*>(name), operandsOnly);
        if (operandsOnly || SLIsExecutableClass(Value)) return false;
        TSLDirectBuiltin direct;
        Def = C.ResolveIdent(*static_cast<const TSLIdent*>(defName), direct);
        if (direct != TSLDirectBuiltin::Def) return false;
    } catch (...) {
        return false;
    }
    return true;
}

// Then the definition of Key as Value; false, with nothing done, when the
// entry is not one the built-in defines in line.
[[gnu::always_inline]] inline bool DefineResolved(TSLContextImplementation& C, const TSLIdent& Key, TSLObject* Value) {
    const TSLObjectList& dicts = C.DictStack().Items();
    if (dicts.empty()) return false;
    auto* dict = static_cast<TSLDictionary*>(dicts.back().Get());
    TRef<TSLObject> slot(Value);
    if (!dict->DefinesInLine() || !dict->TryDefineFrom(Key.GetIdentValue(), Key.NameHash(), slot)) return false;
    if (TSLObject* replaced = slot.Detach()) C.DropValue(replaced);
    return true;
}

// A definition in line in a body, the frame then standing after def's name, as it
// stands once the built-in has run. When that is the end of a plain call
// (see EndCallDefining), the call ends: Ended tells so, and T is gone then.
[[gnu::always_inline]] inline bool RunDefine(TSLContextImplementation& C, TSLTokenizer& T, const TSLArray& Tokens,
                                             int I, int End, int32_t& Item, TPendingName& Pending, bool& Ended) {
    const TSLIdent* key;
    TSLObject *value, *def;
    if (!ResolveDefinition(C, Tokens, I, key, value, def)) return false;
    if (I + 3 == End) {
        const int32_t was = Item;
        Item = End;
        if (C.EndCallDefining(T, *key, value)) {
            Ended = true;
            return true;
        }
        Item = was;
    }
    if (!DefineResolved(C, *key, value)) return false;
    T.KeepResolved(def);
    Pending = TPendingName{};
    T.SetCurrentName(Tokens.UncheckedAt(I + 2), def);
    Item = I + 3;
    return true;
}

// Whether Obj is a block token that a body pushes as a literal (a plain
// block is exactly a block or a procedure).
[[gnu::always_inline]] inline bool IsLiteralPlainBlock(const TSLObject* Obj) noexcept {
    return Obj && Obj->HasTrait(TSLObject::slBlock) && Obj->HasTrait(TSLObject::slPlainArray) &&
        !static_cast<const TSLBlock*>(Obj)->TSLBlock::GetExecutable();
}

// "yes no ifelse" or "yes if" in a body at Tokens[I], the literal block yes
// first, with the condition Cond (the boolean the built-in would pop): the
// chosen block's frame is pushed as the tokens would push it, without the
// blocks going on the stack and off again. The frame stands after the
// built-in's name, as it stands while the built-in runs. False, with
// nothing done, when the tokens are others or the name is not exactly "if"
// or "ifelse" (or cannot be resolved: the tokens then run one by one).
// With Ended, a branch that ends a plain call (see EndCallDefining) ends it
// here: *Ended tells so, and T is gone then.
[[gnu::always_inline]] inline bool RunBranchOn(TSLContextImplementation& C, TSLTokenizer& T, const TSLArray& Tokens,
                                               int I, int End, int32_t& Item, TPendingName& Pending,
                                               TSLBlockTokenizer*& Pushed, bool Cond, bool* Ended) {
    if (I + 1 >= End) return false;
    TSLObject* yes = Tokens.UncheckedAt(I);
    TSLObject* no = Tokens.UncheckedAt(I + 1);
    int at = I + 1; // the built-in's name
    if (IsLiteralPlainBlock(no)) {
        if (++at >= End) return false;
    } else {
        no = nullptr;
    }
    TSLObject* name = Tokens.UncheckedAt(at);
    if (!IsExecutableName(name)) return false;
    TSLObject* w;
    try {
        TSLDirectBuiltin direct;
        w = C.ResolveIdent(*static_cast<const TSLIdent*>(name), direct);
        if (direct != (no ? TSLDirectBuiltin::IfElse : TSLDirectBuiltin::If)) return false;
    } catch (...) {
        return false;
    }
    // The frame's state is that of the built-in running; the operands it
    // would pop are the condition alone, released after the frame is up.
    Item = at + 1;
    // A chosen block of just "/key name def" runs in line: nothing in it
    // could tell it had no frame of its own, and leaving the slice after it
    // is leaving after its frame ended. Without a new frame the built-in's
    // name waits to be set, as after a built-in that works on operands only.
    T.DropResolved();
    TSLObject* chosen = Cond ? yes : no;
    bool inLine = !chosen;
    if (chosen) {
        const auto& block = *static_cast<TSLArray*>(chosen);
        const TSLIdent* key;
        TSLObject *value, *def;
        inLine = chosen->HasTrait(TSLObject::slPlainArray) && block.TSLArray::GetCount() == 3 &&
            ResolveDefinition(C, block, 0, key, value, def);
        if (inLine) {
            // The definition of the call's one result as its last action
            // ends the call here (T goes, with its token).
            if (Ended && Item == End && C.EndCallDefining(T, *key, value)) {
                *Ended = true;
                return true;
            }
            inLine = DefineResolved(C, *key, value);
        }
    }
    if (inLine) {
        T.SetToken(w);
        T.SetTokenIsExecutable(true);
        Pending = TPendingName{name, w, w};
    } else {
        T.KeepResolved(w);
        Pending = TPendingName{};
        T.SetCurrentName(name, w);
        Pushed = C.PushBlockFrame(static_cast<TSLArray*>(chosen));
    }
    return true;
}

// RunBranchOn for the boolean on top of the operand stack, which is popped
// once the chosen block's frame is up (false, with nothing done, when the
// top is no boolean).
[[gnu::always_inline]] inline bool RunBranch(TSLContextImplementation& C, TSLTokenizer& T, TSLObjectList& Ops,
                                             const TSLArray& Tokens, int I, int End, int32_t& Item,
                                             TPendingName& Pending, TSLBlockTokenizer*& Pushed) {
    if (Ops.empty()) return false;
    TSLObject* c = Ops.back().Get();
    if (!c || !SLIsBoolean(c) ||
        !RunBranchOn(C, T, Tokens, I, End, Item, Pending, Pushed,
                     static_cast<const TSLBoolean*>(c)->GetBooleanValue(), nullptr))
        return false;
    Ops.back().Detach();
    Ops.pop_back();
    SLDropBoolean(&C, c);
    return true;
}

namespace {
// The parameters of a procedure as NoteOneStepShape reads them.
struct TOneStepParams {
    static constexpr int Max = 4;
    const TSLIdent* Names[Max];
    uint32_t Hashes[Max];
    int Count;
    // Takes the names of List, Count of them; false when they are not
    // plain, distinct names.
    bool Take(const TSLArray& List) noexcept {
        for (int k = 0; k < Count; ++k) {
            const TSLObject* o = List.UncheckedAt(k);
            if (!o || !o->HasTrait(TSLObject::slIdent)) return false;
            Names[k] = static_cast<const TSLIdent*>(o);
            if (!Names[k]->IsPlainName()) return false;
            Hashes[k] = Names[k]->NameHash();
            for (int j = 0; j < k; ++j)
                if (Hashes[j] == Hashes[k]) return false;
        }
        return true;
    }
    // The parameter spelt exactly as Name: its index; -1 when no parameter
    // could be Name, -2 when one could under another spelling. (Names
    // spelt alike have the same hash.)
    int Of(const TSLIdent& Name) const noexcept {
        const uint32_t hash = Name.NameHash();
        for (int k = 0; k < Count; ++k)
            if (Hashes[k] == hash) return SLSameSpelling(Names[k]->GetIdentValue(), Name.GetIdentValue()) ? k : -2;
        return -1;
    }
    // Whether Obj is an executable name no parameter could be.
    bool IsOtherName(const TSLObject* Obj) const noexcept {
        return IsExecutableName(Obj) && Of(*static_cast<const TSLIdent*>(Obj)) == -1;
    }
};

// Obj as an array when it is a plain one, else nil.
const TSLArray* PlainArray(const TSLObject* Obj) noexcept {
    return Obj && Obj->HasTrait(TSLObject::slPlainArray) ? static_cast<const TSLArray*>(Obj) : nullptr;
}
} // namespace

void TSLContextImplementation::NoteOneStepShape(const TSLArray& Proc, TOneStepShape& Shape) {
    Shape.Kind = TOneStepShape::None;
    Shape.Yes = Shape.No = {};
    // Every array read here is watched: a change of any of them can change
    // what is found.
    Proc.Watch();
    const int n = Proc.TSLArray::GetCount();
    if (n != 5 && n != 7 && n != 8) return;
    const TSLArray* params = PlainArray(Proc.UncheckedAt(0));
    const TSLArray* results = PlainArray(Proc.UncheckedAt(n - 1));
    if (!params || !results) return;
    params->Watch();
    results->Watch();
    TOneStepParams ps;
    ps.Count = params->TSLArray::GetCount();
    if (ps.Count > TOneStepParams::Max || !ps.Take(*params) || results->TSLArray::GetCount() != 1) return;
    const TSLObject* result = results->UncheckedAt(0);
    if (!result || !result->HasTrait(TSLObject::slIdent) || ps.Of(*static_cast<const TSLIdent*>(result)) != -1)
        return;
    const auto& resultName = *static_cast<const TSLIdent*>(result);
    Shape.Count = static_cast<int8_t>(ps.Count);
    // "/r value def" at Tokens[Pos].
    const auto definition = [&](const TSLArray& Tokens, int Pos) {
        TOneStepShape::TDefinition d;
        const TSLIdent* key = DefinitionKey(Tokens, Pos);
        const TSLObject* name = Tokens.UncheckedAt(Pos + 1);
        const TSLObject* def = Tokens.UncheckedAt(Pos + 2);
        if (!key || !SLSameSpelling(key->GetIdentValue(), resultName.GetIdentValue()) || !ps.IsOtherName(def))
            return d;
        const int k = ps.Of(*static_cast<const TSLIdent*>(name));
        if (k == -2) return d;
        d.Name = static_cast<const TSLIdent*>(name);
        d.Def = static_cast<const TSLIdent*>(def);
        d.Param = static_cast<int8_t>(k);
        return d;
    };
    // A block of the guard that is such a definition.
    const auto block = [&](const TSLObject* Obj) {
        const TSLArray* b = PlainArray(Obj);
        if (!b) return TOneStepShape::TDefinition{};
        b->Watch();
        return b->TSLArray::GetCount() == 3 ? definition(*b, 0) : TOneStepShape::TDefinition{};
    };
    if (n == 5) {
        Shape.Yes = definition(Proc, 1);
        if (Shape.Yes.Name) Shape.Kind = TOneStepShape::Definition;
        return;
    }
    // The guard: a parameter's integer, an integer literal, a comparison,
    // the literal blocks and the branch.
    const TSLObject* a = Proc.UncheckedAt(1);
    const TSLObject* b = Proc.UncheckedAt(2);
    const TSLObject* cmp = Proc.UncheckedAt(3);
    const TSLObject* yes = Proc.UncheckedAt(4);
    const TSLObject* no = n == 8 ? Proc.UncheckedAt(5) : nullptr;
    const TSLObject* branch = Proc.UncheckedAt(n - 2);
    Shape.Yes = block(yes);
    Shape.No = block(no);
    if (!IsExecutableName(a) || !b || !b->HasTrait(TSLObject::slLongint) || !ps.IsOtherName(cmp) ||
        !IsLiteralPlainBlock(yes) || (no && !IsLiteralPlainBlock(no)) || !ps.IsOtherName(branch) ||
        (!Shape.Yes.Name && !Shape.No.Name))
        return;
    const int k = ps.Of(*static_cast<const TSLIdent*>(a));
    if (k < 0) return;
    Shape.Guarded = static_cast<int8_t>(k);
    Shape.Literal = static_cast<const TSLLongint*>(b);
    Shape.Compare = static_cast<const TSLIdent*>(cmp);
    Shape.Branch = static_cast<const TSLIdent*>(branch);
    Shape.Kind = no ? TOneStepShape::GuardIfElse : TOneStepShape::GuardIf;
}

bool TSLContextImplementation::CallInOneStep(const TSLArray& Proc) {
    TOneStepShape& shape = FOneStepShapes[(reinterpret_cast<std::uintptr_t>(&Proc) >> 6) % FOneStepShapes.size()];
    const uint64_t changes = SLCodeChanges.load(std::memory_order_relaxed);
    if (shape.Proc != &Proc || shape.Changes != changes) [[unlikely]] {
        NoteOneStepShape(Proc, shape);
        shape.Proc = &Proc;
        shape.Changes = changes;
    }
    if (shape.Kind == TOneStepShape::None) return false;
    TSLObjectList& ops = FOperandStack->Items();
    const auto count = static_cast<std::size_t>(shape.Count);
    if (ops.size() < count) return false;
    // (The last parameter takes the top of the stack.)
    TRef<TSLObject>* const values = ops.data() + (ops.size() - count);
    for (std::size_t k = 0; k < count; ++k)
        if (!values[k]) return false;
    try {
        const TOneStepShape::TDefinition* d = &shape.Yes;
        if (shape.Kind != TOneStepShape::Definition) {
            const TSLObject* a = values[shape.Guarded].Get();
            if (!a->HasTrait(TSLObject::slLongint)) return false;
            bool operandsOnly;
            TSLIntegerOp op;
            ResolveIdent(*shape.Compare, operandsOnly, op);
            if (!SLIntegerOpCompares(op)) return false;
            const bool cond = SLOrderedReals(op,
                                             static_cast<double>(static_cast<const TSLLongint*>(a)->TSLLongint::GetLongintValue()),
                                             static_cast<double>(shape.Literal->TSLLongint::GetLongintValue()));
            d = cond ? &shape.Yes : shape.Kind == TOneStepShape::GuardIfElse ? &shape.No
                                                                             : nullptr;
            if (!d || !d->Name) return false;
            TSLDirectBuiltin direct;
            ResolveIdent(*shape.Branch, direct);
            if (direct != (shape.Kind == TOneStepShape::GuardIfElse ? TSLDirectBuiltin::IfElse : TSLDirectBuiltin::If))
                return false;
            // (The comparison's result would be a spare boolean, handed
            // back by the branch.)
            if (TSLObject* spare = TakeSpareBoolean())
                AddSpareBoolean(spare);
            else
                return false;
        }
        TSLDirectBuiltin direct;
        ResolveIdent(*d->Def, direct);
        if (direct != TSLDirectBuiltin::Def) return false;
        TSLObject* value;
        if (d->Param >= 0) {
            value = values[d->Param].Get();
        } else {
            bool operandsOnly;
            value = ResolveIdent(*d->Name, operandsOnly);
            if (operandsOnly || SLIsExecutableClass(value)) return false;
        }
        // From here on nothing can fail: the result is held, the
        // parameters' values dropped as the call's end drops them (the last
        // parameter's first), and the result pushed.
        value->Retain();
        for (std::size_t k = 0; k < count; ++k) {
            TSLObject* v = ops.back().Detach();
            ops.pop_back();
            DropValue(v);
        }
        ops.emplace_back(TRef<TSLObject>::Adopt(value));
        return true;
    } catch (...) {
        // (A name that cannot be resolved fails in its place on the way the
        // tokens run.)
        return false;
    }
}

// "a b op" in a body, where a is the value A of a name, b the integer
// literal B and op the name Op of one of the integer built-ins (SLIntegerOpOf):
// the result is pushed as the three tokens would push it, without A and B
// going on the stack and off again. Nothing else can tell: A is held by its
// dictionary and B by the body, so the built-in would take a spare for its
// result and the operands would only lose the references the stack took.
// False, with nothing done, when Op is not such a built-in, the context has
// no spare for the result, or the name cannot be resolved (the tokens then
// run one by one, and the name fails in its place).
// A comparison followed by a branch (RunBranchOn at Tokens[Next]) hands
// the branch its result without it going on the stack: the spare the
// built-in would take goes back to where the branch would return it.
// Branched tells that the branch ran, Ended that it ended the call (see
// RunBranchOn).
[[gnu::always_inline]] inline bool RunIntegerOp(TSLContextImplementation& C, TSLTokenizer& T, TSLObjectList& Ops,
                                                const TSLLongint* A, const TSLLongint* B, TSLObject* Op,
                                                TPendingName& Pending, const TSLArray& Tokens, int Next, int End,
                                                int32_t& Item, TSLBlockTokenizer*& Pushed, bool& Branched,
                                                bool& Ended) {
    TSLObject* v;
    bool operandsOnly;
    TSLIntegerOp op;
    try {
        v = C.ResolveIdent(*static_cast<const TSLIdent*>(Op), operandsOnly, op);
    } catch (...) {
        return false;
    }
    if (op == TSLIntegerOp::None) return false;
    const int64_t a = A->TSLLongint::GetLongintValue(), b = B->TSLLongint::GetLongintValue();
    const bool compares = SLIntegerOpCompares(op);
    TSLObject* result = compares ? C.TakeSpareBoolean() : C.TakeSpareLongint();
    if (!result) return false;
    // The frame's state is that of the built-in having run.
    T.DropResolved();
    T.SetToken(v);
    T.SetTokenIsExecutable(true);
    Pending = TPendingName{Op, v, v};
    if (compares) {
        const bool cond = SLOrderedReals(op, static_cast<double>(a), static_cast<double>(b));
        if (Next < End && IsLiteralPlainBlock(Tokens.UncheckedAt(Next)) &&
            RunBranchOn(C, T, Tokens, Next, End, Item, Pending, Pushed, cond, &Ended)) {
            C.AddSpareBoolean(result);
            Branched = true;
            return true;
        }
        static_cast<TSLBoolean*>(result)->SetBooleanValue(cond);
    } else {
        static_cast<TSLLongint*>(result)->TSLLongint::SetLongintValue(SLIntegerResult(op, a, b));
    }
    Ops.push_back(TRef<TSLObject>::Adopt(result));
    return true;
}

// RunBodies for a "for" loop on top: its passes while its body's tokens
// are ordinary. False when the loop is left to the general fetch (or the
// state changed or a debugger hook was set), true after a token that ran
// something (the top frame is to be looked at again).
template <class TClock>
[[gnu::noinline, gnu::flatten]] bool TSLInterpreter::RunLoopBody(TSLContextImplementation& C, TSLForTokenizer& F,
                                                                 TSLObjectList& Ops, TClock& Clock) {
    const TSLArray* body = F.PlainLoopBody();
    if (!body) return false;
    const int n = body->TSLArray::GetCount();
    // The loop is held from pass to pass, as each token run would hold it.
    const TRef<TSLTokenizer> held(&F);
    // The last name looked up, held here from pass to pass under the rule of
    // the context's cache: valid while its name's binding epoch stays.
    const TSLIdent* lastName = nullptr;
    const std::atomic<uint64_t>* lastSlot = nullptr;
    uint64_t lastEpoch = 0;
    TSLObject* lastValue = nullptr;
    bool lastOperandsOnly = false;
    TSLIntegerOp lastIntOp = TSLIntegerOp::None;
    TPendingName pending;
    bool tryPure = true;
    const auto leave = [&](bool Result) {
        pending.Apply(F);
        return Result;
    };
    for (;;) {
        const int i = F.ExecuteItem;
        if (i == 0 && !F.PushDone) {
            // A pass begins with the loop value (no hook sees single tokens).
            if (F.CheckTerminate()) return leave(false);
            // A pure body runs its passes as code of its own (asked once
            // per entry: a body that runs as tokens is asked again at the
            // next slice).
            switch (tryPure ? C.PureCode().RunLoop(F, PureClock(Clock, TimeSlice, MaxFrames, C)) : TSLPureCode::poNone) {
            case TSLPureCode::poNone:
                tryPure = false;
                Ops.emplace_back(F.NextValue());
                break;
            case TSLPureCode::poDone: continue; // (the loop ends at its test)
            case TSLPureCode::poLeft: continue; // (the pass goes on as tokens)
            case TSLPureCode::poTimeUp:
            case TSLPureCode::poSuspended: return leave(false);
            }
        }
        TSLObject* p = body->UncheckedAt(i);
        if (!p || Clock.Over()) return leave(false);
        if (p->HasTrait(TSLObject::slIdent)) {
            if (!static_cast<TSLIdent*>(p)->TSLIdent::GetExecutable()) {
                F.TakeBodyToken(n);
                Ops.emplace_back(p);
                continue;
            }
        } else {
            if (!p->HasTrait(TSLObject::slLongint | TSLObject::slDouble) && p->GetExecutable()) return leave(false);
            F.TakeBodyToken(n);
            Ops.emplace_back(p);
            continue;
        }
        F.TakeBodyToken(n);
        TSLObject* v;
        bool operandsOnly;
        TSLIntegerOp intOp;
        if (p == lastName && lastSlot->load(std::memory_order_relaxed) == lastEpoch) {
            v = lastValue;
            operandsOnly = lastOperandsOnly;
            intOp = lastIntOp;
        } else {
            const auto* name = static_cast<const TSLIdent*>(p);
            try {
                v = C.ResolveIdent(*name, operandsOnly, intOp);
            } catch (...) {
                pending = TPendingName{};
                F.SetFailedName(p);
                throw;
            }
            if (name->IsPlainName()) {
                lastName = name;
                lastSlot = &SLNameEpochOf(name->NameHash());
                lastEpoch = lastSlot->load(std::memory_order_relaxed);
                lastValue = v;
                lastOperandsOnly = operandsOnly;
                lastIntOp = intOp;
            }
        }
        if (operandsOnly) {
            if (RunOnOperands(C, F, p, v, intOp, pending)) {
                // (An "add" to the body itself ends the plain passes.)
                if (body->TSLArray::GetCount() != n) return leave(true);
                continue;
            }
        } else {
            F.KeepResolved(v);
            pending.Keep = nullptr;
            if (!SLIsExecutableClass(v)) {
                Ops.emplace_back(v);
                continue;
            }
            pending.Name = nullptr;
            F.SetCurrentName(p, v);
            ExecToken(C, &F, v, true);
        }
        if (C.GetState() != isExecuting || FDbgDisplayEvent) return false;
        // The next pass when the loop is still on top, as it was.
        if (C.TopTokenizer() != &F || F.UserValue() != 0 || F.ExecuteItem < 0 || F.TokenArray.Get() != body ||
            body->TSLArray::GetCount() != n)
            return true;
    }
}

// The tokens of block frames and procedure bodies on top of the execution
// stack, each fetched and run in one go (a plain run, executing): literals
// are pushed straight from the body, and only a token that runs something
// leaves the frame's state as fetching it would. Returns before a token it
// leaves to the general fetch (an unusual token, a frame of another kind or
// at its end, the end of the time slice), and after a token that changed
// the state or set a debugger hook.
template <class TClock>
[[gnu::always_inline]] inline void TSLInterpreter::RunBodies(TSLContextImplementation& C, TClock& Clock) {
    TSLObjectList& ops = C.OperandStack().Items(); // (the operand stack tracks no names)
    // The clock is read before every few tokens of a body (pushes, names of
    // values and the built-ins that work on the operands take next to no
    // time), and after anything else has run.
    constexpr int ClockStride = 8;
    // The frame whose body runs: its body, the place of its next token, the
    // end of its tokens, and its current name while it waits to be set.
    TSLTokenizer* t = nullptr;
    const TSLArray* body = nullptr;
    int32_t* item = nullptr;
    int end = 0;
    TPendingName pending;
    // The top frame becomes the running one when it is a block frame or a
    // procedure frame whose call has begun (the common cases after a frame
    // was pushed or popped); false when it is to be looked at in full.
    const auto takeTop = [&]() __attribute__((always_inline)) {
        TSLTokenizer* top = C.TopTokenizer();
        if (!top || (top->Kind() != TSLTokenizer::tkBlock && top->Kind() != TSLTokenizer::tkProc)) return false;
        const TSLArray* b = top->PlainBody(item, end);
        if (!b) return false;
        t = top;
        body = b;
        pending = TPendingName{};
        return true;
    };
    // After a branch: the place before the token to go on at, in the chosen
    // block's frame Pushed (a plain block, on top at its first token) when
    // one was pushed, else in the body as it is.
    const auto goOnAfterBranch = [&](TSLBlockTokenizer * Pushed) __attribute__((always_inline)) {
        if (!Pushed) return *item - 1;
        t = Pushed;
        body = Pushed->TokenArray.Get();
        item = &Pushed->ExecuteItem;
        end = body->TSLArray::GetCount();
        pending = TPendingName{};
        return -1;
    };
    for (;;) {
        t = C.TopTokenizer();
        if (!t || t->Kind() == TSLTokenizer::tkOther) return;
        if (t->Kind() == TSLTokenizer::tkFor) {
            if (!RunLoopBody(C, *static_cast<TSLForTokenizer*>(t), ops, Clock)) return;
            continue;
        }
        // A call begins as the fetch of its body's first token would begin it.
        if (t->Kind() == TSLTokenizer::tkProc) static_cast<TSLProcTokenizer*>(t)->BeginPlainCall(C);
        body = t->PlainBody(item, end);
        if (!body) return;
        pending = TPendingName{};
        for (int i = *item;; ++i) {
            if (i >= end) {
                // The body is done: the frame ends as the general fetch ends it.
                *item = i;
                if (t->Kind() == TSLTokenizer::tkProc) {
                    auto* proc = static_cast<TSLProcTokenizer*>(t);
                    try {
                        if (C.LeavePlainProcedure(*proc)) {
                            // (The caller goes on at a token the clock may
                            // not be read at.)
                            if (Clock.Over()) return;
                            if (!takeTop()) break;
                            i = *item - 1;
                            continue;
                        }
                        // (The frame's current name is set before the end
                        // can fail.)
                        pending.Apply(*t);
                        proc->EndCall(C, *proc->TokenArray, proc->TokenArray->TSLArray::GetCount());
                    } catch (...) {
                        pending.Apply(*t);
                        throw;
                    }
                }
                if (t->Kind() == TSLTokenizer::tkBlock && C.TopTokenizer() == t) {
                    C.PopFinishedBlockFrame(*static_cast<TSLBlockTokenizer*>(t));
                } else {
                    t->ClearToken();
                    if (C.TopTokenizer() == t) C.PopFinishedTokenizer();
                }
                if (!takeTop()) break;
                i = *item - 1;
                continue;
            }
            TSLObject* p = body->UncheckedAt(i);
            if (!p || (i % ClockStride == 0 && Clock.Over())) {
                *item = i;
                pending.Apply(*t);
                return;
            }
            if (p->HasTrait(TSLObject::slIdent)) {
                if (!static_cast<TSLIdent*>(p)->TSLIdent::GetExecutable()) {
                    bool ended = false;
                    if (i + 2 < end && RunDefine(C, *t, *body, i, end, *item, pending, ended)) {
                        // (As after any built-in.)
                        if (Clock.Over()) return;
                        if (ended) {
                            if (!takeTop()) break;
                            i = *item - 1;
                            continue;
                        }
                        i += 2;
                        continue;
                    }
                    ops.emplace_back(p);
                    continue;
                }
            } else {
                // (A plain block is exactly a block or a procedure.)
                const bool literal = p->HasTrait(TSLObject::slLongint | TSLObject::slDouble) ||
                    (p->HasTrait(TSLObject::slBlock) && p->HasTrait(TSLObject::slPlainArray)
                         ? !static_cast<const TSLBlock*>(p)->TSLBlock::GetExecutable()
                         : !p->GetExecutable());
                if (literal) {
                    TSLBlockTokenizer* pushed = nullptr;
                    if (p->HasTrait(TSLObject::slBlock) &&
                        RunBranch(C, *t, ops, *body, i, end, *item, pending, pushed)) {
                        // (As after any built-in.)
                        if (Clock.Over()) {
                            pending.Apply(*t);
                            return;
                        }
                        i = goOnAfterBranch(pushed);
                        continue;
                    }
                    ops.emplace_back(p);
                    continue;
                }
                *item = i; // an executable token of another kind
                pending.Apply(*t);
                return;
            }
            TSLObject* v;
            bool operandsOnly;
            TSLIntegerOp intOp;
            TSLDirectBuiltin direct;
            try {
                v = C.ResolveIdent(*static_cast<TSLIdent*>(p), operandsOnly, intOp, direct);
            } catch (...) {
                *item = i + 1;
                pending = TPendingName{};
                t->SetFailedName(p);
                throw;
            }
            // (The frame stands after the name once anything could tell.)
            if (!operandsOnly && !SLIsExecutableClass(v)) {
                if (v->HasTrait(TSLObject::slLongint) && i + 2 < end) {
                    TSLObject* b = body->UncheckedAt(i + 1);
                    TSLObject* op = body->UncheckedAt(i + 2);
                    TSLBlockTokenizer* pushed = nullptr;
                    bool branched = false, ended = false;
                    if (b && b->HasTrait(TSLObject::slLongint) && IsExecutableName(op) &&
                        RunIntegerOp(C, *t, ops, static_cast<TSLLongint*>(v), static_cast<TSLLongint*>(b), op,
                                     pending, *body, i + 3, end, *item, pushed, branched, ended)) {
                        if (!branched) {
                            i += 2;
                            continue;
                        }
                        if (ended) {
                            // (As after the end of a call.)
                            if (Clock.Over()) return;
                            if (!takeTop()) break;
                            i = *item - 1;
                            continue;
                        }
                        // (As after any built-in.)
                        if (Clock.Over()) {
                            pending.Apply(*t);
                            return;
                        }
                        i = goOnAfterBranch(pushed);
                        continue;
                    }
                }
                // (Held by the frame once something could tell.)
                pending.Keep = v;
                ops.emplace_back(v);
                continue;
            }
            *item = i + 1;
            if (operandsOnly) {
                if (RunOnOperands(C, *t, p, v, intOp, pending)) {
                    // (An "add" to the body itself may have lengthened it.)
                    end = body->TSLArray::GetCount() - (t->Kind() == TSLTokenizer::tkProc ? 1 : 0);
                    continue;
                }
            } else if (direct == TSLDirectBuiltin::Def) {
                // def, the commonest built-in, called directly: it neither
                // looks at nor pops frames and changes no body, so the frame
                // needs no hold, its name waits to be set as after a
                // built-in that works on operands only, and its body goes
                // on as it is unless def raised.
                t->DropResolved();
                t->SetToken(v);
                t->SetTokenIsExecutable(true);
                pending = TPendingName{p, v, v};
                // The definition of the call's one result as its last
                // action ends the call here.
                if (i + 1 == end && ops.size() >= 2) {
                    const TSLObject* key = ops.end()[-2].Get();
                    if (key && key->HasTrait(TSLObject::slIdent) &&
                        C.EndCallDefining(*t, *static_cast<const TSLIdent*>(key), nullptr)) {
                        // (As after the end of a call.)
                        if (Clock.Over()) return;
                        if (!takeTop()) break;
                        i = *item - 1;
                        continue;
                    }
                }
                try {
                    if (!SLDefineInLine(&C, ops, C.DictStack().Items()))
                        static_cast<TSLDefProcedure*>(v)->TSLDefProcedure::Execute(&C);
                } catch (const std::exception&) {
                    pending.Apply(*t);
                    MapFailure(C, t);
                } catch (...) {
                    pending.Apply(*t);
                    throw;
                }
                if (Clock.Over() || C.GetState() != isExecuting || FDbgDisplayEvent) {
                    pending.Apply(*t);
                    return;
                }
                if (C.TopTokenizer() != t) {
                    pending.Apply(*t);
                    if (!takeTop()) break;
                }
                i = *item - 1;
                continue;
            } else {
                t->KeepResolved(v);
                pending.Name = nullptr;
                pending.Keep = nullptr;
                t->SetCurrentName(p, v);
                // A plain procedure's call begins here as the frame it pushes
                // would begin it, and its body runs on in this loop.
                if (v->HasTrait(TSLObject::slProcedure) && v->HasTrait(TSLObject::slPlainArray)) {
                    const TSLPureCode::TOutcome pure = C.PureCode().MayCall(*static_cast<TSLArray*>(v))
                        ? CallPure(C, *static_cast<TSLArray*>(v), Clock, TimeSlice, MaxFrames)
                        : TSLPureCode::poNone;
                    // (The call goes on at the next slice in a frame of its own.)
                    if (pure == TSLPureCode::poSuspended) return;
                    if (pure == TSLPureCode::poDone) {
                        // (As after the end of a call.)
                        if (Clock.Over()) return;
                        continue;
                    }
                    if (C.CallInOneStep(*static_cast<TSLArray*>(v))) {
                        // (As after the end of a call.)
                        if (Clock.Over()) return;
                        continue;
                    }
                    if (TSLProcTokenizer* f = C.EnterPlainProcedure(static_cast<TSLArray*>(v))) {
                        // (A call's first token may not be one the clock is
                        // read at: endless recursion ends its slices too.)
                        if (Clock.Over()) return;
                        t = f;
                        body = f->TokenArray.Get();
                        item = &f->ExecuteItem;
                        end = body->TSLArray::GetCount() - 1;
                        i = 0;
                        continue;
                    }
                }
                ExecToken(C, t, v);
                // (Leaving here is leaving before the next token.)
                if (Clock.Over()) return;
            }
            if (C.GetState() != isExecuting || FDbgDisplayEvent) return;
            // A built-in that left the frame on top: its body goes on where
            // the frame now stands (read again: the token may have moved it).
            if (!takeTop()) break;
            i = *item - 1;
        }
    }
}

void TSLInterpreter::ReExec(TSLContextImplementation& C) {
    TSLTokenizer* t = C.TopTokenizer();
    if (!t) return;
    TSLObject* token = t->Token();
    if (!token) return;
    if (!t->TokenIsExecutable()) {
        C.OperandStack().Push(token);
        return;
    }
    if (!SLIsExecutableClass(token)) return;
    TRef<TSLTokenizer> frame(t);
    try {
        token->Execute(&C);
    } catch (const std::exception&) {
        if (C.GetState() != isContinuing) throw;
        MapFailure(C, frame.Get());
    }
}

[[gnu::noinline]] void TSLInterpreter::Fetch(TSLContextImplementation& C) {
    if (C.GetState() != isExecuting) return;
    if (!C.FetchToken()) C.SetState(isFinished);
}

void TSLInterpreter::Display(TSLContextImplementation& C) {
    if (!FDbgDisplayEvent) return;
    TSLObject* token = C.GetUnresolvedToken();
    if (!token) return;
    if (token->InheritsFrom(TSLIdent::ClassInfo) || token->InheritsFrom(TSLString::ClassInfo) ||
        token->InheritsFrom(TSLNumber::ClassInfo))
        FDbgDisplayEvent(token);
    else
        FDbgDisplayEvent(nullptr);
}

bool TSLInterpreter::CheckBreak(TSLContextImplementation& C) {
    if (!FDbgDisplayEvent) return false;
    TSLObject* token = C.GetUnresolvedToken();
    if (!token || !token->InheritsFrom(TSLIdent::ClassInfo)) return false;
    const TDbgInfo* info = token->GetDbgInfo();
    if (!info || !info->GetBreakpoint()) return false;
    FDbgDisplayEvent(token);
    return true;
}

bool TSLInterpreter::DoRun(TSLContext* Context, TRunMode Mode) {
    // Memory that cannot be had outside a built-in (a stack or a frame that
    // cannot grow) ends the run with the same text.
    try {
        return RunSlice(Context, Mode);
    } catch (const std::bad_alloc&) {
        throw Exception(SLOutOfMemoryText);
    } catch (const std::length_error&) {
        throw Exception(SLOutOfMemoryText);
    }
}

void TSLInterpreter::StackOverflow(const TSLContextImplementation& C) const {
    if (C.ExecutionStack().Count() > MaxFrames)
        throw Exception("execution stack overflow: more than " + std::to_string(MaxFrames) + " frames");
    if (C.OperandStack().Count() > MaxOperands)
        throw Exception("operand stack overflow: more than " + std::to_string(MaxOperands) + " values");
    throw Exception("dictionary stack overflow: more than " + std::to_string(MaxDicts) + " dictionaries");
}

[[gnu::flatten]] bool TSLInterpreter::RunSlice(TSLContext* Context, TRunMode Mode) {
    TSLContextImplementation& C = SLContextImpl(Context);
    TRef<TSLContextImplementation> keep(&C); // a native may drop the last outside reference
    switch (C.GetState()) {
    case isIdle: Fail("interpreter called in idle state");
    case isFinished: Fail("interpreter called in finished state");
    default: break;
    }
    C.SetTimeout(2147483647);
    if (Mode == TRunMode::StepOver && C.GetState() == isExecuting) C.SetProcCount(C.ExecutionStack().GetCount());
    if (C.GetState() == isWaitZero) C.SetState(isExecuting);
    // (Checked once per call and once per slice: stacks grow by at most one
    // slice's work beyond their limits, and no step pays for it.)
    CheckStacks(C);
    TSliceClock clock(TimeSlice, Mode != TRunMode::StepInto, SliceChecks);
    for (;;) {
        switch (C.GetState()) {
        case isExecuting:
            if (Mode == TRunMode::Run && !FDbgDisplayEvent) {
                // The common case in a loop of its own: the same steps as
                // below, taken while nothing but tokens happens.
                const struct TPlainRunMark {
                    TSLContextImplementation& C;
                    const TSLInterpreter* Before;
                    ~TPlainRunMark() { C.SetPlainRunBy(Before); }
                } mark{C, C.PlainRunBy()};
                C.SetPlainRunBy(this);
                // (The top frame is read again only after something ran.)
                TSLTokenizer* t = C.TopTokenizer();
                TSLObjectList& ops = C.OperandStack().Items();
                for (;;) {
                    if (TSLObject* token = t ? t->Token() : nullptr) {
                        if (!t->TokenIsExecutable()) {
                            ops.emplace_back(token);
                        } else {
                            ExecToken(C, t, token);
                            t = C.TopTokenizer();
                        }
                    }
                    if (C.GetState() != isExecuting) break;
                    if (t && t->Kind() != TSLTokenizer::tkOther) {
                        RunBodies(C, clock);
                        if (C.GetState() != isExecuting) break;
                        t = C.TopTokenizer();
                    }
                    for (;;) {
                        if (!t) {
                            C.SetState(isFinished);
                            return true;
                        }
                        if (t->Kind() == TSLTokenizer::tkPure) {
                            // A pure call that goes on over slices.
                            if (clock.Over() ||
                                C.PureCode().Resume(*static_cast<TSLPureFrame*>(t),
                                                    PureClock(clock, TimeSlice, MaxFrames, C)) == TSLPureCode::poTimeUp) {
                                CheckStacks(C);
                                C.SetState(isWaitZero);
                                return false;
                            }
                            if (C.TopTokenizer() == t) C.PopFinishedTokenizer();
                            t = C.TopTokenizer();
                            continue;
                        }
                        if (t->GetToken(C)) break;
                        if (C.TopTokenizer() == t) C.PopFinishedTokenizer();
                        t = C.TopTokenizer();
                    }
                    if (FDbgDisplayEvent) {
                        if (CheckBreak(C)) {
                            C.SetState(isBreakpoint);
                            return false;
                        }
                        break;
                    }
                    if (clock.Over()) {
                        CheckStacks(C);
                        C.SetState(isWaitZero);
                        return false;
                    }
                }
                if (C.GetState() == isFinished) return true;
                break;
            }
            if (FDbgDisplayEvent) C.NoteShownToken();
            Exec(C);
            Fetch(C);
            if (Mode != TRunMode::StepInto) {
                if (C.GetState() == isFinished) return true;
                if (FDbgDisplayEvent && C.GetState() == isExecuting && CheckBreak(C)) {
                    C.SetState(isBreakpoint);
                    return false;
                }
            } else {
                Display(C);
            }
            break;
        case isWaiting:
            Fail("interpreter called in wait state");
        case isContinuing:
            if (C.GetUserValue() != 0) {
                ReExec(C);
                if (C.GetState() == isContinuing) {
                    C.SetState(isExecuting);
                    C.ClearToken();
                }
            } else {
                C.SetState(isExecuting);
                C.ClearToken();
            }
            break;
        case isBreakpoint:
            // Held until ResumeAfterBreakpoint.
            return false;
        default:
            break;
        }
        switch (Mode) {
        case TRunMode::Run:
            if (C.GetState() == isWaiting) return false;
            break;
        case TRunMode::StepOver: {
            const int depth = C.ExecutionStack().GetCount();
            if (depth <= C.ProcCount() || C.GetState() == isWaiting) {
                if (depth <= C.ProcCount()) Display(C);
                return C.GetState() == isFinished;
            }
            break;
        }
        case TRunMode::StepInto:
            return C.GetState() == isFinished;
        }
        if (clock.Over()) {
            CheckStacks(C);
            C.SetState(isWaitZero);
            return false;
        }
    }
}

// ---------------------------------------------------------------- script engine

TSLContext* TSLInterpreter::CreateContextImplementation(bool AutoRelease) {
    return TSLContextImplementation::Create(AutoRelease);
}

TRef<TSLObject> TSLInterpreter::CreateScriptClassFactory(const MyAnsiString& Name, TScriptClass* Class,
                                                         int32_t Version) {
    return MakeRef<TSLScriptClassFactory>(Class, Version, Name);
}

bool TSLInterpreter::GetContextDebug(TSLContext* Context) {
    auto* c = dynamic_cast<TSLContextImplementation*>(Context);
    return c && c->Debug();
}

void TSLInterpreter::AddScriptToDebugger(TSLContext* Context, const MyAnsiString& FileName, uint16_t ID) {
    auto* c = dynamic_cast<TSLContextImplementation*>(Context);
    if (!c || !c->ScriptTask()) return;
    if (TScriptDebuggerInterface* dbg = c->ScriptTask()->GetScriptDebugger()) dbg->AddScript(FileName, ID);
}

TSLInterpreter* SLInstallScriptEngine(TStorageManager& Manager) {
    TRef<TSLInterpreter> interpreter = MakeRef<TSLInterpreter>();
    CreateSystemProcedures(Manager.GetSystemDict());
    CreateSystemValues(Manager.GetSystemDict());
    Manager.AnnounceScriptEngine(interpreter.Get());
    return interpreter.Get();
}

TSLInterpreter& SLInterpreter(TStorageManager& Manager) {
    auto* interpreter = dynamic_cast<TSLInterpreter*>(Manager.GetInterpreter());
    if (!interpreter) throw Exception("TStorageManager: no interpreter installed");
    return *interpreter;
}

} // namespace vo
