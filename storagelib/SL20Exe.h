#pragma once
// The stack-machine interpreter and its script contexts.
//
// One run of a script lives in a context: an operand stack of values, a
// dictionary stack for name lookup, an execution stack of tokenizers, a table
// of namespaces, a state and the bookkeeping for failures. The one interpreter
// drives whichever context it is handed, one time slice (10 ms) per call.
// Contexts and the interpreter live on the GUI thread and take no locks.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Stk.h"
#include "storagelib/SL20Sto.h"
#include "storagelib/SL20Tok.h"

namespace vo {

class TSLContextImplementation;
class TSLPureCode;
enum class TSLIntegerOp : uint8_t; // (SL20PrcNum.h)

// The text of a failure for memory that cannot be had.
inline constexpr const char* SLOutOfMemoryText = "Out of memory";
// What a script is told of the native failure in flight (called in a
// handler; Token is the failing token): the failure's message, which the
// script catches, and the explanation beside it for the user (a word's wrong
// operands, an exception's own explanation, with the word's name in front;
// "" when the message says it all). A file system error and any other
// std::exception give their text with the word's name in front. What is no
// std::exception is thrown on.
struct TSLFailure {
    std::string Message;
    std::string Explanation;
};
TSLFailure SLFailure(const TSLObject* Token);

// The built-ins a plain run calls or works out itself when a name resolves
// to exactly one of them ("def", "if", "ifelse").
enum class TSLDirectBuiltin : uint8_t { None,
                                        Def,
                                        If,
                                        IfElse };
// Which of them Obj is exactly (None for any other object, or a subclass).
TSLDirectBuiltin SLDirectBuiltinOf(const TSLObject* Obj) noexcept;

// Whether Obj is one of the built-ins that only work on the operand stack
// (add, sub, mul, lt, le, gt, ge, exch, pop): they neither look at nor change
// frames, dictionaries or the running code (an "add" to an array appends),
// and fail by an exception or by scheduling "raisese". A plain run lets the
// frame's current name wait until something could see it.
bool SLWorksOnOperandsOnly(const TSLObject* Obj) noexcept;

// The stacks of a context: stacks with quick access for the interpreter's own
// use (their class and error texts are those of the stack).
class TSLContextStack final : public TSLStack {
public:
    TSLContextStack() = default;
    int Count() const noexcept { return static_cast<int>(Arr.size()); }
    // The element at stack index Index (0 = top); out of range raises the
    // stack's error.
    TSLObject* At(int Index) const {
        const std::size_t n = Arr.size();
        if (static_cast<std::size_t>(static_cast<unsigned>(Index)) < n)
            return Arr[n - 1 - static_cast<std::size_t>(Index)].Get();
        return GetObjAtIndex(Index);
    }
    TSLObject* TopOrNil() const noexcept { return Arr.empty() ? nullptr : Arr.back().Get(); }
    // Removes the top (the stack's error when empty); it is released after it
    // left the stack.
    void Drop() {
        if (Arr.empty()) {
            Pop(false);
            return;
        }
        if (FTracksNames) NamesMove(Arr.back().Get());
        TRef<TSLObject> old = std::move(Arr.back());
        Arr.pop_back();
    }
    void Push(TSLObject* Obj) {
        if (FTracksNames) NamesMove(Obj);
        TSLStack::Push(Obj);
    }
    TSLObject* Pop(bool ReturnResult) {
        if (FTracksNames && !Arr.empty()) NamesMove(Arr.back().Get());
        return TSLStack::Pop(ReturnResult);
    }
    // Any other change of a dictionary stack may reorder it: every binding
    // epoch is raised.
    void SetObjAtIndex(int Index, TSLObject* AObject) override {
        if (FTracksNames) SLBumpAllNameEpochs();
        TSLStack::SetObjAtIndex(Index, AObject);
    }
    void DelObjAtIndex(int Index) override {
        if (FTracksNames) SLBumpAllNameEpochs();
        TSLStack::DelObjAtIndex(Index);
    }
    void InsObjAtIndex(int Index, TSLObject* Obj) override {
        if (FTracksNames) SLBumpAllNameEpochs();
        TSLStack::InsObjAtIndex(Index, Obj);
    }
    void SetCount(int Value) override {
        if (FTracksNames) SLBumpAllNameEpochs();
        TSLStack::SetCount(Value);
    }
    void Clear() override {
        if (FTracksNames) SLBumpAllNameEpochs();
        TSLStack::Clear();
    }
    // The elements, top last.
    TSLObjectList& Items() noexcept { return Arr; }

    void SetTracksNames(bool Value) { FTracksNames = Value; }

private:
    static void NamesMove(TSLObject* Obj) noexcept {
        if (Obj && Obj->InheritsFrom(TSLDictionary::ClassInfo))
            static_cast<TSLDictionary*>(Obj)->BumpNameEpochs();
        else if (Obj)
            SLBumpAllNameEpochs();
    }
    // Set for a dictionary stack: dictionaries entering or leaving it raise
    // the binding epochs of their names.
    bool FTracksNames = false;
};

// A stack of a context as native code sees it: forwards to the stack with its
// index rules (0 is the top; InsertObject(0, X) puts X directly below the top).
// A stack that holds only one class (the dictionary stack holds dictionaries,
// the execution stack tokenizers) refuses any other with "Invalid class
// typecast".
class TContextStackInterface final : public TStackInterface {
public:
    TContextStackInterface(TSLContextStack* AStack, const TClassInfo* AElementClass);
    TSLObject* GetObjAtIndex(int Index) override { return Stack->At(Index); }
    void SetObjAtIndex(int Index, TSLObject* AObject) override;
    int GetCount() override { return Stack->Count(); }
    void Clear() override { Stack->Clear(); }
    void AddObject(TSLObject* Obj) override;
    void InsertObject(int Index, TSLObject* Obj) override;
    void RemoveObject(int Index) override { Stack->DelObjAtIndex(Index); }
    void Push(TSLObject* Obj) override;
    TSLObject* Pop(bool ReturnResult) override {
        if (ReturnResult) return Stack->Pop(true);
        Stack->Drop();
        return nullptr;
    }

    TRef<TSLContextStack> Stack;

private:
    void Check(const TSLObject* Obj) const;
    const TClassInfo* ElementClass;
};

// The context interface of one context.
class TContextInterfaceImplementation final : public TContextInterface {
public:
    explicit TContextInterfaceImplementation(TSLContextImplementation* AContext) : FContext(AContext) {}
    void SetUserValue(int32_t Value) override;
    int32_t GetUserValue() override;
    void PushLongint(int64_t Value) override;
    void PushDouble(double Value) override;
    void PushString(std::string_view Value) override;
    void PushKeptString(std::string_view Value) override;
    void PushIdent(std::string_view Value) override;
    void PushBoolean(bool Value) override;
    int64_t PopLongint() override;
    double PopDouble() override;
    MyAnsiString PopString() override;
    bool PopBoolean() override;
    MyAnsiString PopKeptString() override;
    bool CheckLongint() override;
    bool CheckDouble() override;
    bool CheckString() override;
    bool CheckBoolean() override;
    void Wait(void* Sender, int32_t Timeout) override;
    void Continue(void* Sender) override;
    void ExecuteName(std::string_view AName) override;
    MyAnsiString PopIdent() override;

    TSLContextImplementation* Context() const { return FContext; }

private:
    TSLContextImplementation* FContext; // the owner; no counted reference
};

class TSLInterpreter;

class TSLContextImplementation final : public TSLContext {
    VO_REFOBJ_CLASS(TSLContextImplementation, TSLContext)
public:
    TSLContextImplementation();
    ~TSLContextImplementation() override;
    static TSLContextImplementation* Create(bool AutoRelease) { return NewRefObj<TSLContextImplementation>(AutoRelease); }

    // ---- TSLContext
    TContextState GetState() const override { return FState; }
    // The user value of the tokenizer on top of the execution stack (0 and
    // ignored while the stack is empty).
    int32_t GetUserValue() const override;
    void SetUserValue(int32_t Value) override;
    // Resolve; nil fails with "object with name '%s' not found".
    TSLObject* ResolveName(std::string_view AName) override;
    void AddDict(TSLDictionary* Dict) override;
    void AddNamedDict(const MyAnsiString& Name, TSLDictionary* Dict) override;
    void ImportDict(const MyAnsiString& Name, TSLDictionary* Dict) override;
    // Starts a run (only in isIdle or isFinished).
    void PushBlock(TSLBlock* Block) override;
    void Wait(void* Sender, int32_t Timeout) override;
    void Continue(void* Sender) override;
    void Resume(void* Sender) override;
    TRef<TSLObject> CreateBlockFrame(TSLBlock* Block) override;
    TRef<TSLObject> CreateProcedureFrame(TSLProcedure* Proc) override;

    // ---- further operations
    void ResumeAfterBreakpoint(void* Sender);
    // Clears the failure bookkeeping of the last run.
    void Reset();
    // Name lookup: namespaces ("ns:name", with string aliases on the
    // dictionary stack), paths through nested dictionaries ("a.b.c"), else the
    // dictionary stack from the top down, first hit wins, names compared
    // without regard to case. Nil when not found; Parent tells the dictionary
    // the last component would go into (see "def").
    TSLObject* Resolve(std::string_view AName, TSLDictionary*& Parent);
    // ResolveName for a name token: the same result, remembered per token
    // while its name's binding epoch stays unchanged. A name last found in the
    // top dictionary (a procedure's parameter) is tried there first after the
    // epoch moved: calls push and pop dictionaries between its uses, but while
    // the top dictionary holds the name, that entry is what any lookup finds.
    TSLObject* ResolveIdent(const TSLIdent& Ident) {
        bool operandsOnly;
        return ResolveIdent(Ident, operandsOnly);
    }
    // The same, telling whether the object is a built-in that only works on
    // the operand stack (see SLWorksOnOperandsOnly).
    TSLObject* ResolveIdent(const TSLIdent& Ident, bool& OperandsOnly) {
        TSLIntegerOp op;
        return ResolveIdent(Ident, OperandsOnly, op);
    }
    // The same, telling also the integer operation of such a built-in (see
    // SLIntegerOpOf).
    TSLObject* ResolveIdent(const TSLIdent& Ident, bool& OperandsOnly, TSLIntegerOp& IntOp) {
        TSLDirectBuiltin direct;
        return ResolveIdent(Ident, OperandsOnly, IntOp, direct);
    }
    // The same, telling also which of the built-ins a plain run calls
    // directly the object is (see SLDirectBuiltinOf).
    TSLObject* ResolveIdent(const TSLIdent& Ident, TSLDirectBuiltin& Direct) {
        bool operandsOnly;
        TSLIntegerOp op;
        return ResolveIdent(Ident, operandsOnly, op, Direct);
    }
    TSLObject* ResolveIdent(const TSLIdent& Ident, bool& OperandsOnly, TSLIntegerOp& IntOp,
                            TSLDirectBuiltin& Direct) {
        const TResolvedName r = ResolveIdentKinds(Ident);
        OperandsOnly = (r.Kinds & 0xFF) != 0;
        IntOp = static_cast<TSLIntegerOp>(r.Kinds >> 8 & 0xFF);
        Direct = static_cast<TSLDirectBuiltin>(r.Kinds >> 16 & 0xFF);
        return r.Value;
    }
    // What ResolveIdent tells of an object besides the object itself, in
    // one word (returned in registers): whether it is a built-in that works
    // on the operands only in the low byte, its integer operation in the
    // next, the built-in a plain run calls directly in the third (all 0 for
    // an object of none of these kinds).
    struct TResolvedName {
        TSLObject* Value;
        uint32_t Kinds;
    };
    static constexpr uint32_t NameKinds(bool OperandsOnly, TSLIntegerOp IntOp, TSLDirectBuiltin Direct) noexcept {
        return static_cast<uint32_t>(OperandsOnly) | static_cast<uint32_t>(IntOp) << 8 |
            static_cast<uint32_t>(Direct) << 16;
    }
    [[gnu::always_inline]] TResolvedName ResolveIdentKinds(const TSLIdent& Ident) {
        // The token's own entry (entry 0, which holds no token, for a name
        // not classified or not plain). An entry is made for a plain name
        // with that name's epoch; renaming or freeing the ident raises it, so
        // a current epoch means the same name under the same bindings.
        const TNameCacheEntry& e = FNameCache[Ident.NameCacheSlot()];
        if (e.Key == &Ident) {
            if (e.Epoch == e.EpochSlot->load(std::memory_order_relaxed)) return {e.Value, e.Kinds};
            // A name found in the top dictionary (a procedure's parameter)
            // is looked for there after its epoch moved: calls push and pop
            // dictionaries of that name between its uses, and while the top
            // dictionary holds it, that entry is what any lookup finds. (An
            // entry is made for a plain name only; a renamed ident of the
            // same hash is told by its spelling.)
            if (TSLObject* v = ResolveAtTop(Ident, e)) return {v, 0};
        }
        return ResolveIdentSlow(Ident);
    }
    // The next token of the topmost tokenizer that still has one (exhausted
    // tokenizers are popped); nil when the execution stack runs empty.
    TSLObject* FetchToken();
    // The top tokenizer's current token, with its executable flag, and as it
    // was delivered; nil without tokenizer.
    TSLObject* GetToken() const;
    TSLObject* GetTokenExec(bool& Executable) const;
    TSLObject* GetUnresolvedToken() const;
    void ClearToken();
    void SetExceptToken(TSLObject* Value) { FExceptToken = TRef<TSLObject>(Value); }
    // Where a failure of the token that Frame delivered stands in the script:
    // Frame's unresolved token, or for a name scheduled by native code (an
    // object frame) the token of the nearest frame below that delivers the
    // script's own tokens.
    TSLObject* LocationToken(TSLTokenizer* Frame) const;
    TSLObject* GetExceptToken() const noexcept { return FExceptToken.Get(); }
    // The explanation of a native failure travels beside its script
    // exception: the scheduled "raisese" gives it to the exception object it
    // makes, and a run that ends with that object uncaught reports it beside
    // the message (a caught one leaves the script's hands with it).
    void ExplainNextRaise(std::string Text) { FPendingExplanation = std::move(Text); }
    void TakeExplanationFor(TSLObject* ExceptObj) {
        FExplained = TRef<TSLObject>(FPendingExplanation.empty() ? nullptr : ExceptObj);
        FExplanation = std::move(FPendingExplanation);
        FPendingExplanation.clear();
    }
    // The explanation of ExceptObj; "" for an exception a script raised.
    std::string ExplanationOf(const TSLObject* ExceptObj) const {
        return ExceptObj && ExceptObj == FExplained.Get() ? FExplanation : std::string();
    }
    // The last token with a place in the script (debug record) that a
    // watched run (one with a display event) executed: after the run, the
    // debugger greys it. Kept only for watched runs.
    TSLObject* GetLastShownToken() const noexcept { return FLastShownToken.Get(); }
    void NoteShownToken() {
        TSLObject* t = GetUnresolvedToken();
        if (t && t->GetDbgInfo()) FLastShownToken = TRef<TSLObject>(t);
    }

    // The stacks themselves.
    TSLContextStack& OperandStack() const noexcept { return *FOperandStack; }
    TSLContextStack& ExecutionStack() const noexcept { return *FExecutionStack; }
    TSLContextStack& DictStack() const noexcept { return *FDictStack; }
    TSLDictionary& NameSpaceDict() const noexcept { return *FNameSpaceDict; }
    // The tokenizer on top of the execution stack; nil when it is empty.
    // (Only tokenizers reach the execution stack: its interface checks them.)
    TSLTokenizer* TopTokenizer() const noexcept { return static_cast<TSLTokenizer*>(FExecutionStack->TopOrNil()); }
    // Pushes a tokenizer on the execution stack.
    void PushTokenizer(TSLTokenizer* Tokenizer) { FExecutionStack->Push(Tokenizer); }
    // Pushes the frame CreateBlockFrame or CreateProcedureFrame would make;
    // returns it.
    TSLBlockTokenizer* PushBlockFrame(TSLArray* Block) {
        if (TSLBlockTokenizer* t = PushSpareBlockFrame()) [[likely]] {
            t->InitWithBlock(Block);
            return t;
        }
        return PushNewBlockFrame(Block);
    }
    // PushBlockFrame for the block (or procedure) that Slot holds, when a
    // kept frame can take it without allocating: the frame takes Slot's
    // reference over (Slot is nil after). False, with nothing done,
    // otherwise.
    [[gnu::always_inline]] bool TryPushBlockFrameTaking(TRef<TSLObject>& Slot) noexcept {
        TSLBlockTokenizer* t = PushSpareBlockFrame();
        if (!t) return false;
        // (A kept frame holds no block.)
        t->TokenArray = TRef<TSLArray>::Adopt(static_cast<TSLArray*>(Slot.Detach()));
        t->ExecuteItem = 0;
        return true;
    }
    void PushProcedureFrame(TSLArray* Proc) { FExecutionStack->Items().emplace_back(TakeProcedureFrame(Proc)); }
    // Pops the top tokenizer, which has nothing more to deliver.
    void PopFinishedTokenizer();
    // The same for the block frame Frame, the top one, after clearing its
    // token: a frame nothing else holds is kept, and forgets its block and
    // token once off the stack.
    [[gnu::always_inline]] inline void PopFinishedBlockFrame(TSLBlockTokenizer& Frame) noexcept;
    // For a plain run: the call of the plain procedure Proc in one go, as
    // pushing its frame and fetching the body's first token leave it, when
    // all it needs is at hand: its parameter and result lists are plain
    // arrays, the operand stack holds the parameters, and a spare frame keeps
    // the dictionary of an earlier call with exactly the parameters' names.
    // Returns the frame, now on top; nil, with nothing changed, otherwise.
    TSLProcTokenizer* EnterPlainProcedure(TSLArray* Proc);
    // For a plain run: the whole call of the plain procedure Proc in one
    // step, when its body only defines its one result:
    //   /r value def
    //   name int cmp [B /r value def] [B ...] ifelse   (or ... if)
    // where name is a parameter holding an integer, cmp an integer
    // comparison whose result chooses the definition, value a parameter or
    // a name of a value, and no other name of the body is a parameter's.
    // The parameters are taken and dropped and the result pushed as the
    // call leaves them; its frame and dictionary are not made (nothing
    // could see them). False, with nothing changed, otherwise.
    bool CallInOneStep(const TSLArray& Proc);
    // The end of the call of Frame, the top frame, whose body is done, in one
    // go: as ending the call, clearing the frame's token and popping it leave
    // them, when the call ends the common way (EndPlainCall). False, with
    // nothing changed, otherwise.
    bool LeavePlainProcedure(TSLProcTokenizer& Frame);
    // The pure integer code of this context's procedures and loop bodies.
    TSLPureCode& PureCode() const noexcept { return *FPureCode; }
    // "/key value def" as the last action of a plain call, whose one result
    // is named exactly key (a plain name) and is new to its local dictionary:
    // the call ends at once, as the def, the end of Top and the end of the
    // call leave it, with the value as its result and no entry made (nothing
    // could see the entry before the dictionary is emptied). Top is the top
    // frame, standing at its end after the def: the procedure frame or a
    // block frame directly above it whose body is done. Key and its value
    // (not nil) are def's operands on top of the operand stack when Value is
    // nil; otherwise Value is the value (held elsewhere) and the operand
    // stack holds none of them. False, with nothing changed, when the call
    // does not end so.
    bool EndCallDefining(TSLTokenizer& Top, const TSLIdent& Key, TSLObject* Value);
    // Pops the top tokenizer.
    void PopTokenizer() { FExecutionStack->Drop(); }
    // The namespace of that name, nil when none.
    TSLDictionary* FindNamespace(std::string_view Name) const;
    void SetState(TContextState Value) noexcept { FState = Value; }

    // The local dictionary of a finished call (off the dictionary stack):
    // when nothing else holds it, its values are released and it stays with
    // the frame, with its names, for the frame's next call (which cannot tell
    // it from a new one); otherwise Dict is nil after.
    // Only the first Keep entries stay (all of them for -1).
    void RecycleLocalDict(TRef<TSLDictionary>& Dict, int Keep);
    // Whether a local dictionary whose call has ended may stay with its
    // frame (see RecycleLocalDict): its frame holds the only reference.
    // (Holders: the references the dictionary has while that is so, 2 while
    // it is still on the dictionary stack.)
    [[gnu::always_inline]] inline bool KeepsLocalDict(const TSLDictionary& Dict, int32_t Holders = 1) const noexcept;
    // The recycling of a local dictionary that KeepsLocalDict and has just
    // left the dictionary stack: the epochs of its names are raised (as its
    // leaving raises them) and its values released, in one pass.
    [[gnu::always_inline]] inline void ReleaseLocalDict(TSLDictionary& Dict, int Keep) noexcept;

    int32_t ProcCount() const { return FProcCount; }
    void SetProcCount(int32_t Value) { FProcCount = Value; }
    bool Debug() const { return FDebug; }
    void SetDebug(bool Value) { FDebug = Value; }
    const TSLInterpreter* PlainRunBy() const { return FPlainRunBy; }
    void SetPlainRunBy(const TSLInterpreter* Value) { FPlainRunBy = Value; }
    TScriptTaskInterface* ScriptTask() const { return FScriptTask; }
    void SetScriptTask(TScriptTaskInterface* Value) { FScriptTask = Value; }
    bool ExceptionMapped() const { return FExceptionMapped; }
    void SetExceptionMapped(bool Value) { FExceptionMapped = Value; }
    bool TokensUnwatched() const noexcept;

private:
    TSLObject* ResolvePlain(std::string_view AName, uint32_t Hash) const;
    // A new block or procedure frame: a finished one of an earlier call when
    // there is one (nobody can tell it from a new one).
    TRef<TSLBlockTokenizer> TakeBlockFrame(TSLArray* Block);
    [[gnu::noinline]] TSLBlockTokenizer* PushNewBlockFrame(TSLArray* Block);
    // The last kept block frame, moved to the top of the execution stack,
    // its block to be set; nil (nothing done) when there is none or the
    // stack would have to grow.
    [[gnu::always_inline]] TSLBlockTokenizer* PushSpareBlockFrame() noexcept {
        TSLObjectList& frames = FExecutionStack->Items();
        if (FSpareBlockFrames.empty() || frames.size() == frames.capacity()) return nullptr;
        TSLBlockTokenizer* t = FSpareBlockFrames.back().Detach();
        FSpareBlockFrames.pop_back();
        frames.emplace_back(TRef<TSLObject>::Adopt(t));
        return t;
    }
    TRef<TSLProcTokenizer> TakeProcedureFrame(TSLArray* Proc);
    // For EnterPlainProcedure: the spare frame's dictionary Dict made ready
    // for a call with Count parameters (Params, a plain list) when it is not
    // so already (cut to them when they are its first entries, emptied for
    // none); false, with nothing changed, when it cannot be.
    [[gnu::noinline, gnu::cold]] bool ReuseLocalDict(TSLDictionary& Dict, const TSLArray& Params, int Count);
    // For LeavePlainProcedure: the finished top frame Frame, which something
    // else holds, popped as PopFinishedTokenizer pops it.
    [[gnu::noinline, gnu::cold]] void PopHeldProcedureFrame(TSLProcTokenizer& Frame);
    // The top frame Frame, whose call has ended, popped as the fetch pops it.
    [[gnu::always_inline]] inline void PopEndedProcedureFrame(TSLProcTokenizer& Frame);
    [[gnu::noinline]] TResolvedName ResolveIdentSlow(const TSLIdent& Ident);

    // What a name token (Key, a plain name) resolved to, while the binding
    // epoch of its name (*EpochSlot) is Epoch.
    struct TNameCacheEntry {
        const TSLIdent* Key = nullptr;
        const std::atomic<uint64_t>* EpochSlot = nullptr;
        uint64_t Epoch = 0;
        TSLObject* Value = nullptr;
        uint32_t Kinds = 0; // what Value is (see TResolvedName)
        // Where Value was found when that was the top dictionary (else
        // NoPlace), and the name as the dictionary tells it there.
        uint32_t TopPlace = TSLDictionary::NoPlace;
        TSLDictionary::TNameKey TopKey;
    };
    static_assert(sizeof(TNameCacheEntry) == 64);
    // The value of the top dictionary's entry at E.TopPlace when that entry
    // is the name Ident (a plain name, E its cache entry); nil otherwise.
    // (The stack is searched from the top and a dictionary holds a name at
    // most once: an entry of that name in the top dictionary is the result.)
    [[gnu::always_inline]] TSLObject* ResolveAtTop(const TSLIdent& Ident, const TNameCacheEntry& E) const {
        const TSLObjectList& dicts = FDictStack->Items();
        if (dicts.empty()) return nullptr;
        return static_cast<const TSLDictionary*>(dicts.back().Get())
            ->ValueIfNamedAt(E.TopPlace, E.TopKey, Ident.GetIdentValue());
    }
    std::array<TNameCacheEntry, TSLIdent::NameCacheSlots> FNameCache{};
    // What CallInOneStep found in a procedure, by the procedure's address,
    // while SLCodeChanges stays as it was then.
    struct TOneStepShape {
        // "/r value def" in the body or a block: nil names where it is not.
        struct TDefinition {
            const TSLIdent* Name = nullptr; // the value's name
            const TSLIdent* Def = nullptr;
            int8_t Param = -1; // the parameter the name is, or -1
        };
        enum TKind : uint8_t { None,
                               Definition,
                               GuardIfElse,
                               GuardIf };
        const TSLArray* Proc = nullptr;
        uint64_t Changes = 0;
        TKind Kind = None;
        int8_t Count = 0; // of the parameters
        int8_t Guarded = 0; // the parameter the guard compares
        const TSLLongint* Literal = nullptr; // what it is compared with
        const TSLIdent* Compare = nullptr;
        const TSLIdent* Branch = nullptr;
        TDefinition Yes, No; // (Yes alone for a body that is a definition)
    };
    static void NoteOneStepShape(const TSLArray& Proc, TOneStepShape& Shape);
    std::array<TOneStepShape, 32> FOneStepShapes{};
    // (Room for SpareFramesMax is reserved: keeping a frame never fails.)
    static constexpr std::size_t SpareFramesMax = 16;
    std::vector<TRef<TSLBlockTokenizer>> FSpareBlockFrames;
    std::vector<TRef<TSLProcTokenizer>> FSpareProcFrames;

    TRef<TSLContextStack> FOperandStack, FExecutionStack, FDictStack;
    TContextStackInterface FOperandIntf, FExecutionIntf, FDictIntf;
    TRef<TSLDictionary> FNameSpaceDict;
    TContextState FState = isIdle;
    TRef<TSLObject> FExceptToken;
    TRef<TSLObject> FLastShownToken;
    std::string FPendingExplanation, FExplanation;
    TRef<TSLObject> FExplained;
    TContextInterfaceImplementation FInterfaceImpl;
    std::unique_ptr<TSLPureCode> FPureCode;
    int32_t FProcCount = 0;
    bool FDebug = false;
    // The interpreter running this context in its loop for plain runs (no
    // stepping), nil otherwise. While it is set and its debugger hooks stay
    // unset, no hook sees single tokens, so a frame may push a loop's literal
    // value itself instead of delivering it as a token.
    const TSLInterpreter* FPlainRunBy = nullptr;
    TScriptTaskInterface* FScriptTask = nullptr;
    // A native failure has been turned into a script exception and is on its
    // way to a handler (cleared when a try block takes it).
    bool FExceptionMapped = false;
};

// The one interpreter (owned by the storage manager as its script engine).
// Run, StepOver and StepInto each run one time slice of a context and return
// true when its script has finished.
class TSLInterpreter final : public TScriptEngineInterface {
    VO_REFOBJ_CLASS(TSLInterpreter, TScriptEngineInterface)
public:
    enum class TRunMode : uint8_t { Run,
                                    StepOver,
                                    StepInto };
    using TDbgDisplayEvent = std::function<void(TSLObject* Obj)>;

    TSLInterpreter() = default;
    static TSLInterpreter* Create(bool AutoRelease) { return NewRefObj<TSLInterpreter>(AutoRelease); }

    bool Run(TSLContext* Context) { return DoRun(Context, TRunMode::Run); }
    bool StepOver(TSLContext* Context) { return DoRun(Context, TRunMode::StepOver); }
    bool StepInto(TSLContext* Context) { return DoRun(Context, TRunMode::StepInto); }

    // ---- the storage manager's script engine
    TSLContext* CreateContextImplementation(bool AutoRelease) override;
    TRef<TSLObject> CreateScriptClassFactory(const MyAnsiString& Name, TScriptClass* Class,
                                             int32_t Version) override;
    bool GetContextDebug(TSLContext* Context) override;
    void AddScriptToDebugger(TSLContext* Context, const MyAnsiString& FileName, uint16_t ID) override;

    const TDbgDisplayEvent& DbgDisplayEvent() const { return FDbgDisplayEvent; }
    void SetDbgDisplayEvent(TDbgDisplayEvent Value) { FDbgDisplayEvent = std::move(Value); }

    // The length of a time slice in milliseconds (10; tests may shorten it).
    static constexpr int64_t TimeSliceDefault = 10;
    int64_t TimeSlice = TimeSliceDefault;
    // Not negative: a slice ends at that many tests of its end (one after
    // each step, fewer inside pure code) instead of by the clock, the same
    // on any machine however busy (-1; tests set it).
    int64_t SliceChecks = -1;

    // The most frames, values and dictionaries the stacks of a context may
    // hold: a run beyond them (an endless recursion, a loop that only
    // pushes) ends with "execution stack overflow: more than %d frames",
    // "operand stack overflow: more than %d values" or "dictionary stack
    // overflow: more than %d dictionaries", before its memory runs out. The
    // stacks are checked at each call and after each time slice, so they may
    // pass their limits by what one slice does. (Tests may lower them.)
    // (Each call of a procedure pushes a frame and a dictionary: an endless
    // recursion passes the frames' limit first.)
    static constexpr int32_t MaxFramesDefault = 100000;
    static constexpr int32_t MaxOperandsDefault = 10000000;
    static constexpr int32_t MaxDictsDefault = 2 * MaxFramesDefault;
    int32_t MaxFrames = MaxFramesDefault;
    int32_t MaxOperands = MaxOperandsDefault;
    int32_t MaxDicts = MaxDictsDefault;

private:
    bool DoRun(TSLContext* Context, TRunMode Mode);
    bool RunSlice(TSLContext* Context, TRunMode Mode);
    void CheckStacks(const TSLContextImplementation& C) const {
        if (C.ExecutionStack().Count() > MaxFrames || C.OperandStack().Count() > MaxOperands ||
            C.DictStack().Count() > MaxDicts) [[unlikely]]
            StackOverflow(C);
    }
    [[noreturn, gnu::cold, gnu::noinline]] void StackOverflow(const TSLContextImplementation& C) const;
    void Exec(TSLContextImplementation& C);
    void ExecToken(TSLContextImplementation& C, TSLTokenizer* T, TSLObject* Token, bool FrameHeld = false);
    template <class TClock>
    void RunBodies(TSLContextImplementation& C, TClock& Clock);
    template <class TClock>
    bool RunLoopBody(TSLContextImplementation& C, TSLForTokenizer& F, TSLObjectList& Ops, TClock& Clock);
    void ReExec(TSLContextImplementation& C);
    void Fetch(TSLContextImplementation& C);
    void Display(TSLContextImplementation& C);
    bool CheckBreak(TSLContextImplementation& C);
    // The debugger's display hook; the debugger hooks are inactive without it.
    TDbgDisplayEvent FDbgDisplayEvent;
};

inline bool TSLContextImplementation::TokensUnwatched() const noexcept {
    return FPlainRunBy && !FPlainRunBy->DbgDisplayEvent();
}

// The context of a native procedure as the interpreter's context; a context of
// another kind raises "Invalid class typecast".
TSLContextImplementation& SLContextImplSlow(TSLContext* Context);
inline TSLContextImplementation& SLContextImpl(TSLContext* Context) {
    // (The class is final: its class record names it exactly.)
    if (Context && &Context->ClassType() == &TSLContextImplementation::ClassInfo)
        return *static_cast<TSLContextImplementation*>(Context);
    return SLContextImplSlow(Context);
}

// Sets the script engine up in a new storage manager: fills its "System"
// dictionary with the built-in procedures and the values true and false, and
// announces a new interpreter as its script engine. The shell calls it right
// after creating the manager, before announcing procedures of its own (such as
// "loadclass"), so that those follow the built-ins. Returns the interpreter.
TSLInterpreter* SLInstallScriptEngine(TStorageManager& Manager);

// The storage manager's interpreter (raises when none is installed).
TSLInterpreter& SLInterpreter(TStorageManager& Manager);

} // namespace vo
