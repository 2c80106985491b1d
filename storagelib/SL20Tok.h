#pragma once
// Execution frames: the tokenizers on a context's execution stack. Each one
// delivers, one at a time, the tokens of the code it runs (a block, a
// procedure, a loop body, a try or handler block, a single object); the
// interpreter always asks the topmost one and pops it when it has nothing more
// to deliver. Control structures are tokenizers pushed by built-in procedures,
// and exits and exceptions pop tokenizers until one of the right class is
// reached.
#include <cstdint>
#include <utility>

#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

namespace vo {

class TSLContextImplementation;

class TSLTokenizer : public TSLObject {
    VO_REFOBJ_CLASS(TSLTokenizer, TSLObject)
    VO_SL_POOLED
public:
    // The next raw token, nil when the tokenizer is exhausted. The base raises
    // the method-not-implemented error.
    virtual TSLObject* GetNextToken(TSLContextImplementation& Context);

    // Makes the next token current and returns it: while the user value is
    // non-zero, or the context is continuing after a wait, the current token is
    // delivered again. An executable name is resolved here (an undefined one
    // raises "object with name '%s' not found"); a name bound to anything but
    // a block, a procedure or an internal procedure is pushed, not executed.
    TSLObject* GetToken(TSLContextImplementation& Context);
    void ClearToken() noexcept {
        FToken = nullptr;
        FTokenIsExecutable = false;
        FUnresolvedToken.Reset();
        FResolvedKeep.Reset();
    }
    // A plain run's view of a block frame or a procedure body: the array,
    // the position of the next token (Item) and the end; nil when the frame
    // is of another kind or has something else to do first.
    inline const TSLArray* PlainBody(int32_t*& Item, int& End);
    // The state GetToken leaves for the name Token resolved to the
    // executable object Resolved, as a plain run sets it before Resolved
    // runs (the tokens it pushes in between leave no state: nothing could
    // see it).
    void SetCurrentName(TSLObject* Token, TSLObject* Resolved) noexcept {
        if (FUnresolvedToken.Get() != Token) FUnresolvedToken = TRef<TSLObject>(Token);
        FTokenIsExecutable = true;
        FToken = Resolved;
    }
    // What the last name token resolved to stays held while it is current
    // (a loop's names resolve as last time: nothing changes then).
    void KeepResolved(TSLObject* Resolved) {
        if (FResolvedKeep.Get() != Resolved) FResolvedKeep = TRef<TSLObject>(Resolved);
    }
    // No object stays held as the last resolved one.
    void DropResolved() noexcept { FResolvedKeep.Reset(); }
    // The state GetToken leaves when the name Token is not found.
    void SetFailedName(TSLObject* Token) noexcept {
        FUnresolvedToken = TRef<TSLObject>(Token);
        FToken = nullptr;
        FTokenIsExecutable = true;
        FResolvedKeep.Reset();
    }

    // The classes whose next token the interpreter works out without a
    // virtual call (their GetNextToken does the same).
    enum TKind : uint8_t { tkOther,
                           tkBlock,
                           tkProc,
                           tkFor,
                           tkPure };
    TKind Kind() const noexcept { return FKind; }

    // The context's user value while this tokenizer is on top.
    int32_t UserValue() const noexcept { return FUserValue; }
    void SetUserValue(int32_t Value) noexcept { FUserValue = Value; }
    // Exactly a block or a procedure frame: a finished one that nothing else
    // holds is kept for reuse.
    bool Reusable() const noexcept { return FReusable; }
    // The current token after name resolution, its executable flag, and the
    // token as delivered.
    TSLObject* Token() const noexcept { return FToken; }
    void SetToken(TSLObject* Value) noexcept { FToken = Value; }
    bool TokenIsExecutable() const noexcept { return FTokenIsExecutable; }
    void SetTokenIsExecutable(bool Value) noexcept { FTokenIsExecutable = Value; }
    TSLObject* UnresolvedToken() const noexcept { return FUnresolvedToken.Get(); }
    void SetUnresolvedToken(TSLObject* Value) {
        if (FUnresolvedToken.Get() != Value) FUnresolvedToken = TRef<TSLObject>(Value);
    }

private:
    TRef<TSLObject> FResolvedKeep; // what the last name token resolved to

protected:
    TSLTokenizer() = default;
    // Back to the state of a new tokenizer (a finished frame kept for reuse);
    // what it held is released as its destruction would.
    void ResetTokenizer() noexcept {
        FUserValue = 0;
        FToken = nullptr;
        FTokenIsExecutable = false;
        FResolvedKeep.Reset();
        FUnresolvedToken.Reset();
    }
    // Element Index (0 <= Index < count) of Tokens as GetObjAtIndex gives it;
    // read directly from the arrays, blocks and procedures themselves.
    static TSLObject* TokenAt(const TSLArray& Tokens, int Index) {
        return PlainTokens(Tokens) ? Tokens.UncheckedAt(Index) : Tokens.GetObjAtIndex(Index);
    }
    // The count of Tokens as GetCount gives it.
    static int TokenCount(const TSLArray& Tokens) {
        return PlainTokens(Tokens) ? Tokens.TSLArray::GetCount() : Tokens.GetCount();
    }

    // Whether Tokens is a plain array, block or procedure (read directly).
    static bool PlainTokens(const TSLArray& Tokens) noexcept { return Tokens.HasTrait(slPlainArray); }

    TKind FKind = tkOther;
    bool FReusable = false;

private:
    int32_t FUserValue = 0;
    // The current token after name resolution, its executable flag, and the
    // token as delivered. The tokenizer keeps them alive while they are
    // current (a script may change the block it runs, or the dictionary that
    // holds a name's object, while a token is current).
    TSLObject* FToken = nullptr;
    bool FTokenIsExecutable = false;
    TRef<TSLObject> FUnresolvedToken;
};

// Delivers one object once: a name scheduled by ExecuteName, the name of an
// "exec", the re-raise after a finally block.
class TSLObjectTokenizer : public TSLTokenizer {
    VO_REFOBJ_CLASS(TSLObjectTokenizer, TSLTokenizer)
public:
    explicit TSLObjectTokenizer(TSLObject* AObj) : Obj(AObj) {}
    TSLObject* GetNextToken(TSLContextImplementation& Context) override;

    TRef<TSLObject> Obj;
    bool Run = true;
    bool CarriesException() const { return FCarriesException; }
    void SetCarriesException(bool Value) { FCarriesException = Value; }

private:
    // It raises again the exception a finally block has let pass.
    bool FCarriesException = false;
};

// Delivers the elements of an array in order.
class TSLBlockTokenizer : public TSLTokenizer {
    VO_REFOBJ_CLASS(TSLBlockTokenizer, TSLTokenizer)
public:
    TSLBlockTokenizer() noexcept {
        FKind = tkBlock;
        FReusable = true;
    }
    void InitWithBlock(TSLArray* Block) {
        TokenArray = TRef<TSLArray>(Block);
        ExecuteItem = 0;
    }
    TSLObject* GetNextToken(TSLContextImplementation& Context) override;
    void ResetFrame() noexcept {
        TokenArray.Reset();
        ExecuteItem = -1;
        ResetTokenizer();
    }
    TSLObject* NextBlockToken() {
        const TSLArray* tokens = TokenArray.Get();
        if (ExecuteItem < 0 || !tokens || ExecuteItem >= TokenCount(*tokens)) return nullptr;
        return TokenAt(*tokens, ExecuteItem++);
    }

    TRef<TSLArray> TokenArray;
    int32_t ExecuteItem = -1;
};

// The try block of "tryexcept" and "tryfinally"; remembers the stack depths
// at which the try began, for the cleanup of an exception.
class TSLTryTokenizer : public TSLBlockTokenizer {
    VO_REFOBJ_CLASS(TSLTryTokenizer, TSLBlockTokenizer)
public:
    TSLTryTokenizer() noexcept { FReusable = false; }
    // Pops the operand and dictionary stacks down to the recorded depths.
    void CleanupStacks(TSLContextImplementation& Context);

    void SetOpStackCount(int32_t Value) { FOpStackCount = Value; }
    void SetDictStackCount(int32_t Value) { FDictStackCount = Value; }

private:
    int32_t FOpStackCount = 0;
    int32_t FDictStackCount = 0;
};

// The handler of "tryexcept": delivers its block only once armed by an
// exception, so it is popped at once when the try block ends normally.
class TSLExceptTokenizer : public TSLBlockTokenizer {
    VO_REFOBJ_CLASS(TSLExceptTokenizer, TSLBlockTokenizer)
public:
    TSLExceptTokenizer() noexcept {
        FKind = tkOther;
        FReusable = false;
    }
    void Arm() noexcept { FArmed = true; }
    TSLObject* GetNextToken(TSLContextImplementation& Context) override;


private:
    bool FArmed = false;
};

enum TFinallyState : uint8_t {
    ftExecute, // the try block ended normally (or has not ended yet)
    ftExecuteArmed, // an exception is in flight: raised again after the block
    ftFinished,
    ftExecuteExit, // an exit leaves the try block: the exit goes on after the block
};

// The handler of "tryfinally": runs its block after the try block, however
// that ends.
class TSLFinallyTokenizer : public TSLBlockTokenizer {
    VO_REFOBJ_CLASS(TSLFinallyTokenizer, TSLBlockTokenizer)
public:
    TSLFinallyTokenizer() noexcept {
        FKind = tkOther;
        FReusable = false;
    }
    void Arm(TSLObject* ExceptObj);
    // An exit (ExitProc, a built-in exit procedure) unwinds through the try
    // block: the finally block runs first, then ExitProc is executed again to
    // finish the unwinding.
    void ArmForExit(TSLObject* ExitProc);
    // Whether the finally block has not begun yet (the try block is still
    // running above it).
    bool Pending() const noexcept { return FState == ftExecute && !FStarted; }
    TSLObject* GetNextToken(TSLContextImplementation& Context) override;


private:
    TFinallyState FState = ftExecute;
    TRef<TSLObject> FExceptObj;
    bool FStarted = false;
};

// A procedure: element 0 names the parameters, the last element the results,
// the elements between are the body. The first call opens the local
// dictionary and fills the parameters from the operand stack; the end trims
// the stacks and pushes the results.
class TSLProcTokenizer : public TSLTokenizer {
    VO_REFOBJ_CLASS(TSLProcTokenizer, TSLTokenizer)
public:
    TSLProcTokenizer() noexcept {
        FKind = tkProc;
        FReusable = true;
    }
    // "%s.Init: Invalid Procedure(first object is not of type TSLArray)" and
    // "(last object ...)" for a malformed procedure.
    void Init(TSLArray* Proc);
    // The next call finishes the procedure and delivers its results.
    void Exit();
    TSLObject* GetNextToken(TSLContextImplementation& Context) override;
    // The start of a call (its parameters are taken) and its end (the
    // results are delivered), as GetNextToken makes them; Count is the
    // count of Proc, the procedure run.
    void BeginCall(TSLContextImplementation& Context, TSLArray& Proc, int Count);
    void EndCall(TSLContextImplementation& Context, TSLArray& Proc, int Count);
    // EndCall for an end that EndPlainCall does not make.
    [[gnu::noinline]] void EndCallGeneral(TSLContextImplementation& Context, TSLArray& Proc, int Count);
    // The common end of a call in one go: plain result names, all found in
    // the local dictionary, which is the top of the dictionary stack. False,
    // with nothing changed, otherwise.
    inline bool EndPlainCall(TSLContextImplementation& Context, TSLArray& Proc, int Count);
    // Whether the call can end as EndPlainCall ends it with one result, named
    // exactly Key (a plain name), that "def" would add to the local
    // dictionary (the top of the dictionary stack, held by nothing else) as a
    // new entry.
    inline bool CanReturnDefined(TSLContextImplementation& Context, const TSLIdent& Key) const;
    // That end with Value as the result (its reference taken over) and no
    // entry made for it.
    inline void ReturnDefined(TSLContextImplementation& Context, TSLObject* Value);
    // The common start of both: what the body left goes, and the local
    // dictionary leaves the dictionary stack (this frame still holds it),
    // whose elements are Dicts. Returns the operand stack's elements.
    inline TSLObjectList& LeaveBody(TSLContextImplementation& Context, TSLObjectList& Dicts) noexcept;
    // For a plain run: the start of the call of a plain procedure when the
    // next fetch would start it.
    void BeginPlainCall(TSLContextImplementation& Context) {
        TSLArray* proc = TokenArray.Get();
        if (ExecuteItem == 0 && UserValue() == 0 && !FFinished && proc && PlainTokens(*proc))
            BeginCall(Context, *proc, proc->TSLArray::GetCount());
    }
    // (The emptied dictionary of the last call stays for the next one.)
    void ResetFrame() noexcept {
        FInCall = false;
        TokenArray.Reset();
        ExecuteItem = -1;
        FOpStackCount = 0;
        FDictStackCount = 0;
        FFinished = false;
        FExited = false;
        ResetTokenizer();
    }
    // GetNextToken for a token of the body that is neither its first nor
    // past its last; nil where GetNextToken has more to do.
    TSLObject* NextBodyToken() {
        const TSLArray* proc = TokenArray.Get();
        if (ExecuteItem <= 0 || FFinished || !proc || !PlainTokens(*proc) || ExecuteItem >= proc->TSLArray::GetCount() - 1)
            return nullptr;
        TSLObject* p = proc->UncheckedAt(ExecuteItem);
        if (p) ++ExecuteItem;
        return p;
    }

    TRef<TSLArray> TokenArray;
    int32_t ExecuteItem = -1;
    void SetOpStackCount(int32_t Value) { FOpStackCount = Value; }
    int32_t DictStackCount() const { return FDictStackCount; }
    void SetDictStackCount(int32_t Value) { FDictStackCount = Value; }
    void SetParamCount(int32_t Value) { FParamCount = Value; }
    const TRef<TSLDictionary>& LocalDict() const { return FLocalDict; }
    bool InCall() const { return FInCall; }
    void SetInCall(bool Value) { FInCall = Value; }
    bool Finished() const { return FFinished; }

private:
    int32_t FOpStackCount = 0;
    int32_t FDictStackCount = 0;
    // The count of parameters the call took: the entries its dictionary
    // starts with, which it keeps for the next call.
    int32_t FParamCount = 0;
    // The local dictionary: the call's own while it runs (FInCall), the
    // emptied one of the last call after it.
    TRef<TSLDictionary> FLocalDict;
    bool FInCall = false;
    bool FFinished = false;
    // Exit has moved the frame to its end (the body's last token was not
    // the last one fetched).
    bool FExited = false;
    // Where the first results were found in the local dictionary at the end
    // of a call, tried first at the next end (the dictionary stays, and so
    // mostly its order). Only a guess: an entry is taken for a result when
    // it holds that name.
    static constexpr int ResultPlaces = 4;
    uint8_t FResultAt[ResultPlaces] = {};
};

// The class "exitloop" looks for.
class TSLLoopTokenizer : public TSLTokenizer {
    VO_REFOBJ_CLASS(TSLLoopTokenizer, TSLTokenizer)
protected:
    TSLLoopTokenizer() = default;
};

// "loop" (count -1, without end) and "repeat" (count n).
class TSLRepeatTokenizer : public TSLLoopTokenizer {
    VO_REFOBJ_CLASS(TSLRepeatTokenizer, TSLLoopTokenizer)
public:
    TSLRepeatTokenizer() = default;
    void InitWithBlock(TSLArray* Block);
    TSLObject* GetNextToken(TSLContextImplementation& Context) override;

    TRef<TSLArray> TokenArray;
    int32_t ExecuteItem = -1;
    void SetRepeatCount(int64_t Value) { FRepeatCount = Value; }

private:
    int64_t FRepeatCount = 1;
};

enum TForMode : uint8_t { feLongint,
                          feDouble };

// "for": before each pass the loop value is delivered as a literal, then the
// body; the limit is inclusive, an increment of 0 never ends.
class TSLForTokenizer : public TSLLoopTokenizer {
    VO_REFOBJ_CLASS(TSLForTokenizer, TSLLoopTokenizer)
public:
    TSLForTokenizer() noexcept { FKind = tkFor; }
    void InitLongint(int64_t Initial, int64_t Increment, int64_t Limit, TSLArray* AArray);
    void InitDouble(double Initial, double Increment, double Limit, TSLArray* AArray);
    bool CheckTerminate() const noexcept {
        if (FPastRange) return true;
        if (Mode == feLongint)
            return (IntIncrement > 0 && IntActual > IntLimit) || (IntIncrement < 0 && IntActual < IntLimit);
        return (RealIncrement > 0 && RealActual > RealLimit) || (RealIncrement < 0 && RealActual < RealLimit);
    }
    [[gnu::noinline]] TSLObject* PushValue();
    TSLObject* GetNextToken(TSLContextImplementation& Context) override;
    TSLObject* NextForToken(TSLContextImplementation& Context) {
        const TSLArray* tokens = TokenArray.Get();
        if (ExecuteItem < 0 || !tokens) return nullptr;
        // Each pass begins with the loop value. (Once it is out, the test
        // that let it out still holds: only this frame moves the loop on.)
        if (ExecuteItem == 0 && !PushDone) return StartPass(Context);
        return BodyToken();
    }
    // The loop value; when no hook sees single tokens it is pushed here, as
    // the interpreter would push it, and the body's first token follows.
    TSLObject* StartPass(TSLContextImplementation& Context);
    // The next token of the body; its last one completes the pass.
    TSLObject* BodyToken() {
        const TSLArray* tokens = TokenArray.Get();
        const int n = TokenCount(*tokens);
        TSLObject* element = nullptr;
        const bool have = ExecuteItem < n;
        if (have) {
            element = TokenAt(*tokens, ExecuteItem++);
            if (ExecuteItem < n) return element;
        }
        CompletePass();
        if (have) return element;
        if (CheckTerminate()) return nullptr;
        return NextValue();
    }
    // A plain run's view of the loop: the body when it is a plain array with
    // tokens and nothing else is to be done first; nil otherwise.
    const TSLArray* PlainLoopBody() {
        const TSLArray* tokens = TokenArray.Get();
        if (UserValue() != 0 || ExecuteItem < 0 || !tokens || !PlainTokens(*tokens) || tokens->TSLArray::GetCount() == 0)
            return nullptr;
        return tokens;
    }
    // The body's token at ExecuteItem (of Count) is taken, as BodyToken
    // takes it: the last one completes the pass.
    void TakeBodyToken(int Count) noexcept {
        if (++ExecuteItem >= Count) CompletePass();
    }
    // The pass is complete: the loop value moves on.
    void CompletePass() noexcept {
        ExecuteItem = 0;
        PushDone = false;
        if (Mode == feLongint) {
            // A value beyond the 64-bit range has passed any limit: the loop
            // ends instead of wrapping around and starting again.
            if (__builtin_add_overflow(IntActual, IntIncrement, &IntActual)) FPastRange = true;
        } else {
            RealActual += RealIncrement;
        }
    }
    // PushValue, with the integer that only this loop still holds (the body
    // consumed it) set in place.
    TSLObject* NextValue() {
        TSLObject* last = FValue.Get();
        if (Mode == feLongint && last && last->GetRefCount() == 1 && last->HasTrait(slLongint) && !last->GetDbgInfo()) {
            static_cast<TSLLongint*>(last)->TSLLongint::SetLongintValue(IntActual);
            PushDone = true;
            return last;
        }
        return PushValue();
    }

    TRef<TSLArray> TokenArray;
    int32_t ExecuteItem = -1;
    TForMode Mode = feLongint;
    bool PushDone = false;
    int64_t IntActual = 0, IntIncrement = 0, IntLimit = 0;
    double RealActual = 0, RealIncrement = 0, RealLimit = 0;

private:
    TRef<TSLObject> FValue; // the loop value being delivered
    bool FPastRange = false; // the integer value left the 64-bit range
};

// "forall": one pass per element of a collection, delivering before each pass
// the element, or for a dictionary or record the entry's name as a literal.
class TSLForallTokenizer : public TSLLoopTokenizer {
    VO_REFOBJ_CLASS(TSLForallTokenizer, TSLLoopTokenizer)
public:
    TSLForallTokenizer() = default;
    void Init(TSLCollection* Coll, TSLArray* Proc);
    bool CheckTerminate() const;
    TSLObject* PushValue();
    TSLObject* GetNextToken(TSLContextImplementation& Context) override;

    TRef<TSLArray> TokenArray;
    int32_t ExecuteItem = -1;
    TRef<TSLCollection> Collection;
    int32_t Index = 0;
    bool PushDone = false;

private:
    // The next token of the body (ExecuteItem < Count), ending the pass with
    // the body's last token.
    TSLObject* BodyToken(int Count);
    // The start of a pass, and what is unusual.
    TSLObject* NextPass(TSLContextImplementation& Context);
    // The count and the element at Index as the collection gives them.
    int CollectionCount() const {
        return FPlain ? static_cast<const TSLArray*>(Collection.Get())->TSLArray::GetCount() : Collection->GetCount();
    }

    TRef<TSLObject> FValue;
    bool FNamed = false; // the collection delivers names (a dictionary or record)
    // The collection is a plain array or a plain dictionary: its elements and
    // names are read directly.
    bool FPlain = false;
    bool FPlainDict = false;
    const TSLArray* FPlainBody = nullptr; // the body when it is a plain array, block or procedure
};

inline const TSLArray* TSLTokenizer::PlainBody(int32_t*& Item, int& End) {
    if (FUserValue != 0) return nullptr;
    if (FKind == tkBlock) {
        auto* b = static_cast<TSLBlockTokenizer*>(this);
        const TSLArray* tokens = b->TokenArray.Get();
        if (!tokens || b->ExecuteItem < 0 || !PlainTokens(*tokens)) return nullptr;
        Item = &b->ExecuteItem;
        End = tokens->TSLArray::GetCount();
        return tokens;
    }
    if (FKind == tkProc) {
        auto* proc = static_cast<TSLProcTokenizer*>(this);
        const TSLArray* tokens = proc->TokenArray.Get();
        if (!tokens || proc->ExecuteItem <= 0 || proc->Finished() || !PlainTokens(*tokens)) return nullptr;
        Item = &proc->ExecuteItem;
        End = tokens->TSLArray::GetCount() - 1;
        return tokens;
    }
    return nullptr;
}

// Whether Obj is run by the interpreter when it is an executable token: a
// block, a procedure or an internal procedure (or a subclass).
inline bool SLIsExecutableClass(const TSLObject* Obj) noexcept {
    return Obj && Obj->HasTrait(TSLObject::slExecutableClass);
}

} // namespace vo
