#include "storagelib/SL20Pure.h"

#include <algorithm>
#include <new>
#include <utility>
#include <vector>

#include "kernel/MxTLib20.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20PrcNum.h"
#include "storagelib/SL20PrcStk.h"

namespace vo {

namespace {

enum class TPureOp : uint8_t {
    Const, // an integer literal of the code (read when run: it may be assigned to)
    Value, // a name's integer value
    Param, // parameter A
    Arith, // add, sub or mul (A: the TSLIntegerOp) of the two on top
    Order, // lt, le, gt or ge (A: the TSLIntegerOp) of the two on top: 1 or 0
    Exch,
    Pop,
    Dup, // a copy of the value on top
    Index, // a copy of the value A places below the top; P: the literal of the depth (Target: its value when made)
    Define, // "/r value def": the value on top becomes the result (the key has no place)
    JumpIfFalse, // pops the condition; on 0 goes on at Target
    Jump,
    Var, // a loop body's variable A (a name it defines), used up by the next instruction
    DefineVar, // "/v value def" in a loop body: the value on top becomes variable A
    DefineVarCounted, // DefineVar, counting when (a body that defines inside its branches)
    // Instructions of two or three in one:
    ConstArith, // Const, Arith (A: the operation)
    ParamConstArith, // Param A, Const, Arith (B: the operation)
    OrderJump, // Order (A: the operation), JumpIfFalse
    ParamConstOrderJump, // Param A, Const, Order (B: the operation), JumpIfFalse
    DupArith, // Dup, Arith (A: the operation)
    DupConstArith, // Dup, ConstArith (A: the operation)
    ExchConstArith, // Exch, ConstArith (A: the operation)
    ConstArithBelow, // Exch, ConstArith (A: the operation), Exch: on the value below the top
    DupConstOrderJump, // Dup, Const, Order (B: the operation), JumpIfFalse: the top compared and kept
    DefineParam, // Param A, Define
    VarArith, // Var A, Arith (B: the operation)
    VarVarArith, // Var A, Var Target, Arith (B: the operation)
    VarArithDefine, // VarArith (A, B), DefineVar Target
    VarVarArithDefine, // VarVarArith (A, B, the low byte of Target), DefineVar (Target >> 8)
    ReturnTop, // Define, Return
    ReturnParam, // Param A, Define, Return
    Call, // P: the callee's code, which takes its parameters and leaves its result
    Return, // a procedure's end: its result replaces its frame
    End, // a loop body's end: its stack is the outcome
    EndDefine, // End, and the next pass's first instruction, DefineVar A, on its loop value
    VarCopy, // Var, the copy kept beside the variable: the two are one object (the value marked)
};

struct TPureIns {
    TPureOp Op;
    uint8_t A = 0;
    uint8_t B = 0;
    int32_t Target = 0;
    const void* P = nullptr;
};

// A name the code resolved outside its local dictionaries, and what it
// resolved to.
struct TNameCheck {
    const TSLIdent* Name;
    TSLObject* Value;
    uint32_t Kinds;
    const TClassInfo* Class;
};

constexpr int MaxParams = 8;
constexpr int MaxInputs = 8;
constexpr int MaxVars = 8;
constexpr std::size_t MaxCodes = 512;
constexpr std::size_t MaxInstructions = 4096;
constexpr int CallsPerClockRead = 1024;
constexpr std::size_t ValuesPerRun = 1 << 15;
constexpr int RebindsMax = 4096;
constexpr int MaxBranchNesting = 16;
constexpr int MaxMaking = 32;
constexpr int64_t MaxIndexDepth = 255;

const TSLArray* PlainArray(const TSLObject* Obj) noexcept {
    return Obj && Obj->HasTrait(TSLObject::slPlainArray) ? static_cast<const TSLArray*>(Obj) : nullptr;
}

bool IsLiteralPlainBlock(const TSLObject* Obj) noexcept {
    return Obj && Obj->HasTrait(TSLObject::slBlock) && Obj->HasTrait(TSLObject::slPlainArray) &&
        !static_cast<const TSLBlock*>(Obj)->TSLBlock::GetExecutable();
}

const TSLIdent* AsIdent(const TSLObject* Obj) noexcept {
    return Obj && Obj->HasTrait(TSLObject::slIdent) ? static_cast<const TSLIdent*>(Obj) : nullptr;
}

} // namespace

// A call under way: where its caller goes on.
struct TPureReturn {
    const TSLPureCode::TCode* Code;
    const TPureIns* Pc;
    TPureValue* Frame;
    TPureValue Result;
};

struct TSLPureCode::TCode {
    enum TState : uint8_t { csMaking,
                            csPure,
                            csNotPure };
    TState State = csMaking;
    bool LoopBody = false;
    int8_t Params = 0; // of a procedure
    int8_t Inputs = 0; // values a loop body takes from below its loop value
    int32_t Frame = 0; // values from the frame's start the code needs at most
    std::vector<TPureIns> Ins;
    std::vector<uint32_t> Locals; // hashes of the parameter and result names
    std::vector<TNameCheck> Names;
    // What this code and all it calls resolve (made at its first run).
    bool ClosureMade = false;
    bool ClosureOk = false;
    std::vector<TNameCheck> AllNames;
    // A loop body of one arithmetic built-in on one value below: its passes
    // need no code.
    bool SingleArith = false;
    // A loop body whose pass was given up (too deep, too long) runs as
    // tokens.
    bool TooDeep = false;
    // The code may stop before its end (it calls, or reads a depth when
    // run).
    bool MayStop = false;
    // A loop body's variables: the names it defines ("/v ... def"), each
    // under the one spelling of its keys, kept as integers of the run and
    // defined in the top dictionary when the passes stop. A variable read
    // before the pass defines it (VarsRead) starts with what its name
    // resolves to.
    struct TVar {
        const TSLIdent* Key;
        uint32_t Hash;
    };
    std::vector<TVar> Vars;
    uint32_t VarsRead = 0;
    // Whether a branch defines a variable: the order of the last
    // definitions is then counted when run (DefineVarCounted); else every
    // pass defines the same ones in the order of VarOrder.
    bool VarsCounted = false;
    std::vector<uint8_t> VarOrder;
};

// One run of pure code.
struct TSLPureCode::TRun {
    TRun(TPureValue* AEnd, TClock AClock) noexcept
        : End(AEnd), MaxCalls(std::min<int32_t>(TSLPureCode::MaxDepth, AClock.FrameRoom)), Clock(AClock),
          Start(MyGetTickCount()) {}
    TPureValue* End;
    TPureReturn* Returns = nullptr; // room for MaxCalls calls under way
    int MaxCalls; // the deepest nesting of calls
    int Budget = CallsPerClockRead;
    TClock Clock;
    int64_t Start; // when the run began

    // A run that cannot go on at the next slice (a pass of a loop) runs
    // this long at least before it is given up.
    int64_t Grace = 0;
    // The loop whose passes the run makes one after the other (the code
    // runs to its end and works on its values in place); nil for one pass
    // or call.
    TSLForTokenizer* Loop = nullptr;
    // A loop body's variables, and when each was last defined (0: not in
    // this run), counted by Seq.
    TPureValue* Vars = nullptr;
    uint64_t* VarSeq = nullptr;
    uint64_t Seq = 0;
    uint64_t Marks = 0; // the marks given (PureMark)

    // Whether a call under way is to stop for the time.
    bool OutOfTime() {
        Budget = CallsPerClockRead;
        return (Grace == 0 || MyGetTickCount() - Start >= Grace) && Clock.Over(Clock.State);
    }
    // Whether the slice is over between two passes of a loop.
    bool SliceOver() {
        Budget = CallsPerClockRead;
        return Clock.Over(Clock.State);
    }
};

// Where a run stands: its code and next instruction, its frame, the end of
// its stack, the result so far, and the calls under way below it.
struct TPureState {
    const TSLPureCode::TCode* Code;
    const TPureIns* Pc;
    TPureValue* Frame;
    TPureValue* Sp;
    TPureValue Result;
    TPureReturn* Rsp;
};

// A procedure's call that stopped at the end of a slice, to go on at the
// next: where it stood, and the values and calls under way it had in the
// thread's buffers (which other runs use meanwhile).
struct TPureSuspended {
    uint64_t Serial = 0;
    const TSLPureCode::TCode* Root = nullptr; // the procedure called
    TPureState State{};
    std::size_t Params = 0;
    std::vector<TPureValue> Values;
    std::vector<TPureReturn> Calls;
};

namespace {

enum class TStop : uint8_t {
    Done, // the code has run: a procedure's result in its frame's first value, S.Sp after it
    Late, // stopped before a call at the end of the slice: S tells where
    Deep, // given up: calls nest too deep
    Changed, // given up: a literal the code was made for changed in place
};

// Runs the code from S on.
TStop Execute(TPureState& S, TSLPureCode::TRun& R);

// The value of the literal an instruction reads.
[[gnu::always_inline]] inline int64_t Literal(const TPureIns& In) noexcept {
    return static_cast<const TSLLongint*>(In.P)->TSLLongint::GetLongintValue();
}

[[gnu::hot]] TStop Execute(TPureState& S, TSLPureCode::TRun& R) {
    // Threaded: each instruction goes on to the next one's label itself.
    // (In the order of TPureOp.)
    static constexpr void* Labels[] = {
        &&Const,
        &&Const,
        &&Param,
        &&Arith,
        &&Order,
        &&Exch,
        &&Pop,
        &&Dup,
        &&Index,
        &&Define,
        &&JumpIfFalse,
        &&Jump,
        &&Var,
        &&DefineVar,
        &&DefineVarCounted,
        &&ConstArith,
        &&ParamConstArith,
        &&OrderJump,
        &&ParamConstOrderJump,
        &&DupArith,
        &&DupConstArith,
        &&ExchConstArith,
        &&ConstArithBelow,
        &&DupConstOrderJump,
        &&DefineParam,
        &&VarArith,
        &&VarVarArith,
        &&VarArithDefine,
        &&VarVarArithDefine,
        &&ReturnTop,
        &&ReturnParam,
        &&Call,
        &&Return,
        &&End,
        &&EndDefine,
        &&VarCopy,
    };
    static_assert(std::size(Labels) == static_cast<std::size_t>(TPureOp::VarCopy) + 1);
    const TSLPureCode::TCode* code = S.Code;
    const TPureIns* base = code->Ins.data();
    const TPureIns* pc = S.Pc;
    const TPureIns* in;
    TPureValue* Frame = S.Frame;
    TPureValue* Sp = S.Sp;
    TPureValue result = S.Result;
    TPureReturn* const returns = R.Returns;
    TPureReturn* rsp = S.Rsp;
#define VO_PURE_NEXT goto* Labels[static_cast<uint8_t>((in = pc++)->Op)]
    VO_PURE_NEXT;
Const : {
    auto* v = static_cast<TSLLongint*>(const_cast<void*>(in->P));
    *Sp++ = {v->TSLLongint::GetLongintValue(), v};
    VO_PURE_NEXT;
}
Param:
    *Sp++ = Frame[in->A];
    VO_PURE_NEXT;
Arith:
    Sp[-2] = {SLIntegerResult(static_cast<TSLIntegerOp>(in->A), Sp[-2].V, Sp[-1].V), nullptr};
    --Sp;
    VO_PURE_NEXT;
Order:
    Sp[-2] = {SLOrderedReals(static_cast<TSLIntegerOp>(in->A), static_cast<double>(Sp[-2].V),
                             static_cast<double>(Sp[-1].V))
                  ? 1
                  : 0,
              nullptr};
    --Sp;
    VO_PURE_NEXT;
Exch : {
    // (Field by field: a value just stored is read back as it was
    // written, without waiting for the store.)
    const int64_t v = Sp[-1].V;
    TSLObject* const o = Sp[-1].Obj;
    Sp[-1].V = Sp[-2].V;
    Sp[-1].Obj = Sp[-2].Obj;
    Sp[-2].V = v;
    Sp[-2].Obj = o;
    VO_PURE_NEXT;
}
Pop:
    --Sp;
    VO_PURE_NEXT;
Dup:
    // (The copy is a new object, as the built-in's.)
    *Sp = {Sp[-1].V, nullptr};
    ++Sp;
    VO_PURE_NEXT;
Index:
    // The depth is a literal of the code, read when run: one changed in
    // place since the code was made leaves the tokens to run.
    if (Literal(*in) != in->Target) [[unlikely]]
        return TStop::Changed;
    *Sp = {Sp[-1 - in->A].V, nullptr};
    ++Sp;
    VO_PURE_NEXT;
Define:
    result = *--Sp;
    VO_PURE_NEXT;
JumpIfFalse:
    --Sp;
    if (Sp->V == 0) pc = base + in->Target;
    VO_PURE_NEXT;
Jump:
    pc = base + in->Target;
    VO_PURE_NEXT;
Var:
    *Sp++ = R.Vars[in->A];
    VO_PURE_NEXT;
DefineVar:
    R.Vars[in->A] = *--Sp;
    VO_PURE_NEXT;
DefineVarCounted:
    R.Vars[in->A] = *--Sp;
    R.VarSeq[in->A] = ++R.Seq;
    VO_PURE_NEXT;
VarArith:
    Sp[-1] = {SLIntegerResult(static_cast<TSLIntegerOp>(in->B), Sp[-1].V, R.Vars[in->A].V), nullptr};
    VO_PURE_NEXT;
VarVarArith:
    *Sp++ = {SLIntegerResult(static_cast<TSLIntegerOp>(in->B), R.Vars[in->A].V, R.Vars[in->Target].V), nullptr};
    VO_PURE_NEXT;
VarArithDefine:
    --Sp;
    R.Vars[in->Target] = {SLIntegerResult(static_cast<TSLIntegerOp>(in->B), Sp->V, R.Vars[in->A].V), nullptr};
    VO_PURE_NEXT;
VarVarArithDefine:
    R.Vars[in->Target >> 8] = {
        SLIntegerResult(static_cast<TSLIntegerOp>(in->B), R.Vars[in->A].V, R.Vars[in->Target & 0xFF].V), nullptr};
    VO_PURE_NEXT;
ConstArith:
    Sp[-1] = {SLIntegerResult(static_cast<TSLIntegerOp>(in->A), Sp[-1].V, Literal(*in)), nullptr};
    VO_PURE_NEXT;
ParamConstArith:
    *Sp++ = {SLIntegerResult(static_cast<TSLIntegerOp>(in->B), Frame[in->A].V, Literal(*in)), nullptr};
    VO_PURE_NEXT;
OrderJump:
    Sp -= 2;
    if (!SLOrderedReals(static_cast<TSLIntegerOp>(in->A), static_cast<double>(Sp[0].V), static_cast<double>(Sp[1].V)))
        pc = base + in->Target;
    VO_PURE_NEXT;
ParamConstOrderJump:
    if (!SLOrderedReals(static_cast<TSLIntegerOp>(in->B), static_cast<double>(Frame[in->A].V),
                        static_cast<double>(Literal(*in))))
        pc = base + in->Target;
    VO_PURE_NEXT;
DupArith:
    Sp[-1] = {SLIntegerResult(static_cast<TSLIntegerOp>(in->A), Sp[-1].V, Sp[-1].V), nullptr};
    VO_PURE_NEXT;
DupConstArith:
    *Sp = {SLIntegerResult(static_cast<TSLIntegerOp>(in->A), Sp[-1].V, Literal(*in)), nullptr};
    ++Sp;
    VO_PURE_NEXT;
ExchConstArith : {
    const int64_t v = Sp[-1].V;
    TSLObject* const o = Sp[-1].Obj;
    Sp[-1] = {SLIntegerResult(static_cast<TSLIntegerOp>(in->A), Sp[-2].V, Literal(*in)), nullptr};
    Sp[-2].V = v;
    Sp[-2].Obj = o;
    VO_PURE_NEXT;
}
DupConstOrderJump:
    if (!SLOrderedReals(static_cast<TSLIntegerOp>(in->B), static_cast<double>(Sp[-1].V),
                        static_cast<double>(Literal(*in))))
        pc = base + in->Target;
    VO_PURE_NEXT;
ConstArithBelow:
    Sp[-2] = {SLIntegerResult(static_cast<TSLIntegerOp>(in->A), Sp[-2].V, Literal(*in)), nullptr};
    VO_PURE_NEXT;
DefineParam:
    result = Frame[in->A];
    VO_PURE_NEXT;
ReturnTop:
    result = Sp[-1];
    goto Return;
ReturnParam:
    result = Frame[in->A];
    goto Return;
Call : {
    const auto& callee = *static_cast<const TSLPureCode::TCode*>(in->P);
    TPureValue* args = Sp - callee.Params;
    if (rsp - returns >= R.MaxCalls || R.End - args < callee.Frame) [[unlikely]]
        return TStop::Deep;
    if (--R.Budget < 0 && R.OutOfTime()) [[unlikely]] {
        S = {code, in, Frame, Sp, result, rsp};
        return TStop::Late;
    }
    *rsp++ = {code, pc, Frame, result};
    code = &callee;
    base = pc = callee.Ins.data();
    Frame = args;
    Sp = args + callee.Params;
    VO_PURE_NEXT;
}
Return:
    // (Every way through a procedure defines its result.)
    Frame[0] = result;
    Sp = Frame + 1;
    if (rsp == returns) {
        S.Sp = Sp;
        return TStop::Done;
    }
    --rsp;
    code = rsp->Code;
    base = code->Ins.data();
    pc = rsp->Pc;
    Frame = rsp->Frame;
    result = rsp->Result;
    VO_PURE_NEXT;
End:
    if (TSLForTokenizer* const loop = R.Loop) {
        // The pass is done: the next one begins here while the loop and
        // the slice go on.
        loop->CompletePass();
        if (!loop->CheckTerminate()) {
            if (--R.Budget < 0 && R.SliceOver()) [[unlikely]] {
                S.Sp = Sp;
                return TStop::Late;
            }
            *Sp++ = {loop->IntActual, nullptr};
            pc = base;
            VO_PURE_NEXT;
        }
    }
    S.Sp = Sp;
    return TStop::Done;
EndDefine:
    // (Only passes run one after the other in one run have it: R.Loop is
    // set.)
    {
        TSLForTokenizer* const loop = R.Loop;
        loop->CompletePass();
        if (!loop->CheckTerminate()) {
            if (--R.Budget < 0 && R.SliceOver()) [[unlikely]] {
                S.Sp = Sp;
                return TStop::Late;
            }
            R.Vars[in->A] = {loop->IntActual, nullptr};
            pc = base + 1;
            VO_PURE_NEXT;
        }
    }
    S.Sp = Sp;
    return TStop::Done;
VarCopy : {
    // A copy of the variable's value while the variable keeps it: its
    // tokens push the object itself, so the two are one object wherever
    // they end up.
    TPureValue& v = R.Vars[in->A];
    if (!v.Obj) v.Obj = PureMark(++R.Marks);
    *Sp++ = v;
    VO_PURE_NEXT;
}
#undef VO_PURE_NEXT
}

// Makes the code of one array: a procedure's body or a loop body, read
// token by token while the kinds of the values it would have on the stack
// are followed.
class TCompiler {
public:
    // (kVarKey + v: the key of a loop body's variable v.)
    enum TKind : uint8_t { kInt,
                           kBool,
                           kKey,
                           kVarKey };

    TCompiler(TSLContextImplementation& C, TSLPureCode::TCode& Code,
              TSLPureCode::TCode* (*CodeOf)(void*, const TSLArray&), void* Owner)
        : C(C), Code(Code), CodeOfProc(CodeOf), Owner(Owner) {}

    // The parameter and result names of a procedure.
    const TSLIdent* ParamNames[MaxParams] = {};
    uint32_t ParamHashes[MaxParams] = {};
    int ParamCount = 0;
    const TSLIdent* Result = nullptr;

    bool Tokens(const TSLArray& T, int From, int To) {
        for (int i = From; i < To; ++i) {
            if (Code.Ins.size() > MaxInstructions) return false;
            const TSLObject* p = T.UncheckedAt(i);
            if (!p) return false;
            if (p->HasTrait(TSLObject::slLongint)) {
                Emit({TPureOp::Const, 0, 0, 0, p});
                Push(kInt);
                continue;
            }
            if (IsLiteralPlainBlock(p)) {
                const int used = Branch(T, i, To);
                if (used == 0) return false;
                i += used - 1;
                continue;
            }
            const TSLIdent* name = AsIdent(p);
            if (!name || !name->IsPlainName()) return false;
            if (!name->TSLIdent::GetExecutable() && Code.LoopBody) {
                // A variable's key (the key has no place on the run's stack
                // either).
                const int v = VarOf(*name);
                if (v < 0) return false;
                Push(static_cast<TKind>(kVarKey + v));
                continue;
            }
            if (!name->TSLIdent::GetExecutable()) {
                // Only the result's key.
                // (The key has no place on the run's stack: nothing but def
                // reaches it.)
                if (!Result || LocalOf(*name) != ParamCount) return false;
                Push(kKey);
                continue;
            }
            if (const int v = Code.LoopBody ? VarOf(*name) : -1; v >= 0) {
                // Before the pass defines it, what it was before the pass.
                if ((Assigned & 1u << v) == 0) Code.VarsRead |= 1u << v;
                Emit({TPureOp::Var, static_cast<uint8_t>(v)});
                Push(kInt);
                continue;
            }
            const int local = LocalOf(*name);
            if (local == -2 || local == ParamCount) return false;
            if (local >= 0) {
                Emit({TPureOp::Param, static_cast<uint8_t>(local)});
                Push(kInt);
                continue;
            }
            if (!Name(*name)) return false;
        }
        return true;
    }

    // The code's end: what the kinds on the stack allow.
    bool Finish() {
        if (Code.LoopBody) {
            // A pass leaves as many integers as it took.
            if (static_cast<int>(Stack.size()) != Drawn) return false;
            for (const TKind k : Stack)
                if (k != kInt) return false;
            Code.Inputs = static_cast<int8_t>(Drawn);
            Emit({TPureOp::End});
        } else {
            // Every way through the body defines the result.
            if (!Defined) return false;
            Emit({TPureOp::Return});
            FoldReturns();
        }
        Code.Frame = Deepest + ParamCount + 1;
        for (const TPureIns& i : Code.Ins)
            if (i.Op == TPureOp::Call || i.Op == TPureOp::Index) Code.MayStop = true;
        // A pass that begins by defining its loop value: the end of a pass
        // does it for the next, where the passes run one after the other
        // in one run (code that may stop runs each pass on its own).
        if (Code.LoopBody && !Code.MayStop && Code.Ins.size() > 1 && Code.Ins[0].Op == TPureOp::DefineVar) {
            Code.Ins.back().Op = TPureOp::EndDefine;
            Code.Ins.back().A = Code.Ins[0].A;
        }
        // A copy of a variable that the next instruction does not use up
        // may end up beside the variable.
        for (std::size_t i = 0; i + 1 < Code.Ins.size(); ++i)
            if (Code.Ins[i].Op == TPureOp::Var && !UsesUpTop(Code.Ins[i + 1].Op)) Code.Ins[i].Op = TPureOp::VarCopy;
        return true;
    }

    // (The loop value is what a pass starts with.)
    void StartLoopBody() { Push(kInt); }

    // The variables of a loop body T: the literal names in it and in the
    // blocks in it (a name not defined is a variable that keeps what it
    // was). False when there are too many, or keys of one variable are
    // spelt in more than one way (each def would spell the entry anew).
    bool FindVars(const TSLArray& T, int Nesting = 0) {
        if (Nesting > MaxBranchNesting) return false;
        for (int i = 0, n = T.TSLArray::GetCount(); i < n; ++i) {
            const TSLObject* p = T.UncheckedAt(i);
            if (IsLiteralPlainBlock(p)) {
                if (!FindVars(*static_cast<const TSLArray*>(p), Nesting + 1)) return false;
                continue;
            }
            const TSLIdent* name = AsIdent(p);
            if (!name || name->TSLIdent::GetExecutable() || !name->IsPlainName()) continue;
            // (A branch may define it: the order of definitions is counted
            // when run.)
            if (Nesting > 0) Code.VarsCounted = true;
            const int v = VarOf(*name);
            if (v >= 0) {
                if (!SLSameSpelling(Code.Vars[static_cast<std::size_t>(v)].Key->GetIdentValue(), name->GetIdentValue()))
                    return false;
                continue;
            }
            if (Code.Vars.size() >= static_cast<std::size_t>(MaxVars)) return false;
            Code.Vars.push_back({name, name->NameHash()});
        }
        return true;
    }

private:
    // Whether an instruction takes the value on top and leaves no copy of it.
    static bool UsesUpTop(TPureOp Op) noexcept {
        switch (Op) {
        case TPureOp::Arith:
        case TPureOp::Order:
        case TPureOp::OrderJump:
        case TPureOp::Pop:
        case TPureOp::ConstArith:
        case TPureOp::DupArith:
        case TPureOp::VarArith:
        case TPureOp::VarArithDefine: return true;
        default: return false;
        }
    }
    // Appends I, or folds it into the instructions before it (none of them
    // a jump's target): returns the place of the instruction that does it.
    std::size_t Emit(const TPureIns& I) {
        std::vector<TPureIns>& ins = Code.Ins;
        const auto last = [&](std::size_t K) { return ins.size() >= Barrier + K ? &ins[ins.size() - K] : nullptr; };
        TPureIns* a = last(1);
        TPureIns* b = last(2);
        TPureIns* c = last(3);
        switch (I.Op) {
        case TPureOp::Arith:
            if (a && a->Op == TPureOp::Var) {
                if (b && b->Op == TPureOp::Var) {
                    b->Op = TPureOp::VarVarArith;
                    b->B = I.A;
                    b->Target = a->A;
                    ins.pop_back();
                } else {
                    a->Op = TPureOp::VarArith;
                    a->B = I.A;
                }
                return ins.size() - 1;
            }
            if (a && a->Op == TPureOp::Const) {
                if (b && b->Op == TPureOp::Param) {
                    b->Op = TPureOp::ParamConstArith;
                    b->B = I.A;
                    b->P = a->P;
                    ins.pop_back();
                } else if (b && (b->Op == TPureOp::Dup || b->Op == TPureOp::Exch)) {
                    b->Op = b->Op == TPureOp::Dup ? TPureOp::DupConstArith : TPureOp::ExchConstArith;
                    b->A = I.A;
                    b->P = a->P;
                    ins.pop_back();
                } else {
                    a->Op = TPureOp::ConstArith;
                    a->A = I.A;
                }
                return ins.size() - 1;
            }
            if (a && a->Op == TPureOp::Dup) {
                a->Op = TPureOp::DupArith;
                a->A = I.A;
                return ins.size() - 1;
            }
            break;
        case TPureOp::Exch:
            if (a && a->Op == TPureOp::ExchConstArith) {
                a->Op = TPureOp::ConstArithBelow;
                return ins.size() - 1;
            }
            break;
        case TPureOp::JumpIfFalse:
            if (a && a->Op == TPureOp::Order) {
                if (b && c && b->Op == TPureOp::Const && (c->Op == TPureOp::Param || c->Op == TPureOp::Dup)) {
                    c->Op = c->Op == TPureOp::Param ? TPureOp::ParamConstOrderJump : TPureOp::DupConstOrderJump;
                    c->B = a->A;
                    c->P = b->P;
                    ins.resize(ins.size() - 2);
                } else {
                    a->Op = TPureOp::OrderJump;
                }
                return ins.size() - 1;
            }
            break;
        case TPureOp::DefineVar:
            if (a && a->Op == TPureOp::VarArith) {
                a->Op = TPureOp::VarArithDefine;
                a->Target = I.A;
                return ins.size() - 1;
            }
            if (a && a->Op == TPureOp::VarVarArith) {
                a->Op = TPureOp::VarVarArithDefine;
                a->Target |= I.A << 8;
                return ins.size() - 1;
            }
            break;
        case TPureOp::Define:
            if (a && a->Op == TPureOp::Param) {
                a->Op = TPureOp::DefineParam;
                return ins.size() - 1;
            }
            break;
        default: break;
        }
        ins.push_back(I);
        return ins.size() - 1;
    }
    // A jump to a return returns; a definition before a return returns it.
    void FoldReturns() {
        std::vector<TPureIns>& ins = Code.Ins;
        for (TPureIns& i : ins)
            if (i.Op == TPureOp::Jump && ins[static_cast<std::size_t>(i.Target)].Op == TPureOp::Return)
                i.Op = TPureOp::Return;
        for (std::size_t i = 0; i + 1 < ins.size(); ++i) {
            if (ins[i + 1].Op != TPureOp::Return) continue;
            if (ins[i].Op == TPureOp::Define) ins[i].Op = TPureOp::ReturnTop;
            if (ins[i].Op == TPureOp::DefineParam) ins[i].Op = TPureOp::ReturnParam;
        }
    }
    // The next instruction is a jump's target.
    void Target(std::size_t Jump) {
        Code.Ins[Jump].Target = static_cast<int32_t>(Code.Ins.size());
        Barrier = Code.Ins.size();
    }
    void Push(TKind K) {
        Stack.push_back(K);
        Deepest = std::max(Deepest, static_cast<int>(Stack.size()));
    }
    // Takes N values of the kinds the stack has (a loop body draws integers
    // from below its start, outside branches).
    bool Need(std::size_t N) {
        while (Stack.size() < N) {
            if (!Code.LoopBody || InBranch > 0 || Drawn >= MaxInputs) return false;
            Stack.insert(Stack.begin(), kInt);
            ++Drawn;
            Deepest = std::max(Deepest, static_cast<int>(Stack.size()));
        }
        return true;
    }
    bool TopIs(TKind K, std::size_t Depth = 0) const { return Stack[Stack.size() - 1 - Depth] == K; }
    // Whether the value at Depth is a key (the result's or a variable's).
    bool KeyAt(std::size_t Depth = 0) const { return Stack[Stack.size() - 1 - Depth] >= kKey; }
    // The loop body's variable Name is (whatever the spelling), -1 when none.
    int VarOf(const TSLIdent& Name) const noexcept {
        const uint32_t hash = Name.NameHash();
        for (std::size_t v = 0; v < Code.Vars.size(); ++v)
            if (Code.Vars[v].Hash == hash && SLSameName(Code.Vars[v].Key->GetIdentValue(), Name.GetIdentValue()))
                return static_cast<int>(v);
        return -1;
    }

    // The parameter (0 to ParamCount - 1) or the result (ParamCount) spelt
    // exactly as Name; -1 when no local could be Name, -2 when one could
    // under another spelling (the dictionary would find it).
    int LocalOf(const TSLIdent& Name) const noexcept {
        const uint32_t hash = Name.NameHash();
        for (int k = 0; k < ParamCount; ++k)
            if (ParamHashes[k] == hash)
                return SLSameSpelling(ParamNames[k]->GetIdentValue(), Name.GetIdentValue()) ? k : -2;
        if (Result && Result->NameHash() == hash)
            return SLSameSpelling(Result->GetIdentValue(), Name.GetIdentValue()) ? ParamCount : -2;
        return -1;
    }

    // A name resolved outside the local dictionaries.
    bool Name(const TSLIdent& Ident) {
        TSLContextImplementation::TResolvedName r;
        try {
            r = C.ResolveIdentKinds(Ident);
        } catch (...) {
            return false;
        }
        TSLObject* v = r.Value;
        if (!v) return false;
        Code.Names.push_back({&Ident, v, r.Kinds, &v->ClassType()});
        const bool operandsOnly = (r.Kinds & 0xFF) != 0;
        const auto op = static_cast<TSLIntegerOp>(r.Kinds >> 8 & 0xFF);
        const auto direct = static_cast<TSLDirectBuiltin>(r.Kinds >> 16 & 0xFF);
        if (op != TSLIntegerOp::None) {
            if (!Need(2) || !TopIs(kInt) || !TopIs(kInt, 1)) return false;
            const bool orders = SLIntegerOpCompares(op);
            Emit({orders ? TPureOp::Order : TPureOp::Arith, static_cast<uint8_t>(op)});
            Stack.pop_back();
            Stack.back() = orders ? kBool : kInt;
            return true;
        }
        if (operandsOnly) {
            if (&v->ClassType() == &TSLExchProcedure::ClassInfo) {
                if (!Need(2)) return false;
                // (A key has no place on the run's stack: "/r exch def"
                // moves nothing there.)
                if (!KeyAt() && !KeyAt(1)) Emit({TPureOp::Exch});
                std::swap(Stack.end()[-1], Stack.end()[-2]);
                return true;
            }
            if (&v->ClassType() == &TSLPopProcedure::ClassInfo) {
                if (!Need(1)) return false;
                if (!KeyAt()) Emit({TPureOp::Pop});
                Stack.pop_back();
                return true;
            }
            return false;
        }
        if (direct == TSLDirectBuiltin::Def) {
            if (Stack.size() < 2 || !TopIs(kInt) || !KeyAt(1)) return false;
            if (const TKind key = Stack[Stack.size() - 2]; key >= kVarKey) {
                const int v = key - kVarKey;
                if (Code.VarsCounted) {
                    Emit({TPureOp::DefineVarCounted, static_cast<uint8_t>(v)});
                } else {
                    // (Nothing defines in a branch: each pass defines the
                    // variables in the order compiled.)
                    Emit({TPureOp::DefineVar, static_cast<uint8_t>(v)});
                    std::erase(Code.VarOrder, static_cast<uint8_t>(v));
                    Code.VarOrder.push_back(static_cast<uint8_t>(v));
                }
                Assigned |= 1u << v;
            } else {
                Emit({TPureOp::Define});
                Defined = true;
            }
            Stack.resize(Stack.size() - 2);
            return true;
        }
        if (direct != TSLDirectBuiltin::None) return false; // if and ifelse only after their blocks
        if (&v->ClassType() == &TSLDupProcedure::ClassInfo) {
            if (!Need(1) || KeyAt()) return false;
            const TKind k = Stack.back();
            Emit({TPureOp::Dup});
            Push(k);
            return true;
        }
        if (&v->ClassType() == &TSLIndexProcedure::ClassInfo) return Index();
        if (v->HasTrait(TSLObject::slLongint)) {
            Emit({TPureOp::Value, 0, 0, 0, v});
            Push(kInt);
            return true;
        }
        if (v->HasTrait(TSLObject::slProcedure) && v->HasTrait(TSLObject::slPlainArray)) {
            TSLPureCode::TCode* callee = CodeOfProc(Owner, *static_cast<const TSLArray*>(v));
            if (!callee || callee->State == TSLPureCode::TCode::csNotPure) return false;
            const auto n = static_cast<std::size_t>(callee->Params);
            if (!Need(n)) return false;
            for (std::size_t k = 0; k < n; ++k)
                if (!TopIs(kInt, k)) return false;
            Emit({TPureOp::Call, 0, 0, 0, callee});
            Stack.resize(Stack.size() - n);
            Push(kInt);
            return true;
        }
        return false;
    }

    // "n index" with n an integer literal of the code: the literal's
    // instruction becomes the copy.
    bool Index() {
        std::vector<TPureIns>& ins = Code.Ins;
        if (ins.size() <= Barrier || ins.back().Op != TPureOp::Const || Stack.empty() || !TopIs(kInt)) return false;
        const int64_t n = Literal(ins.back());
        if (n < 0 || n > MaxIndexDepth) return false;
        Stack.pop_back();
        const auto depth = static_cast<std::size_t>(n);
        if (!Need(depth + 1) || KeyAt(depth)) return false;
        // Its place on the run's stack, where keys have none.
        int place = 0;
        for (std::size_t j = 0; j < depth; ++j)
            if (!KeyAt(j)) ++place;
        TPureIns& in = ins.back();
        in.Op = TPureOp::Index;
        in.A = static_cast<uint8_t>(place);
        in.Target = static_cast<int32_t>(n);
        const TKind k = Stack[Stack.size() - 1 - depth];
        Push(k);
        return true;
    }

    // "yes no ifelse" or "yes if" at T[I] over the condition on top: the
    // count of tokens taken, 0 when they are not such a branch.
    int Branch(const TSLArray& T, int I, int To) {
        const TSLArray* yes = static_cast<const TSLArray*>(T.UncheckedAt(I));
        const TSLArray* no = nullptr;
        int at = I + 1;
        if (at < To && IsLiteralPlainBlock(T.UncheckedAt(at))) no = static_cast<const TSLArray*>(T.UncheckedAt(at++));
        if (at >= To) return 0;
        const TSLIdent* name = AsIdent(T.UncheckedAt(at));
        if (!name || !name->IsPlainName() || !name->TSLIdent::GetExecutable() || LocalOf(*name) != -1) return 0;
        TSLContextImplementation::TResolvedName r;
        try {
            r = C.ResolveIdentKinds(*name);
        } catch (...) {
            return 0;
        }
        const auto direct = static_cast<TSLDirectBuiltin>(r.Kinds >> 16 & 0xFF);
        if (direct != (no ? TSLDirectBuiltin::IfElse : TSLDirectBuiltin::If)) return 0;
        Code.Names.push_back({name, r.Value, r.Kinds, &r.Value->ClassType()});
        if (Stack.empty() || !TopIs(kBool) || InBranch >= MaxBranchNesting) return 0;
        Stack.pop_back();
        yes->Watch();
        if (no) no->Watch();
        ++InBranch;
        const std::size_t jumpToNo = Emit({TPureOp::JumpIfFalse});
        const std::vector<TKind> before = Stack;
        const bool definedBefore = Defined;
        const uint32_t assignedBefore = Assigned;
        if (!Tokens(*yes, 0, yes->TSLArray::GetCount())) return 0;
        if (no) {
            const std::vector<TKind> afterYes = Stack;
            const bool definedYes = Defined;
            const uint32_t assignedYes = Assigned;
            const std::size_t jumpToEnd = Emit({TPureOp::Jump});
            Target(jumpToNo);
            Stack = before;
            Defined = definedBefore;
            Assigned = assignedBefore;
            if (!Tokens(*no, 0, no->TSLArray::GetCount())) return 0;
            if (Stack != afterYes) return 0;
            Defined = Defined && definedYes;
            Assigned &= assignedYes;
            Target(jumpToEnd);
        } else {
            if (Stack != before) return 0;
            Defined = definedBefore;
            Assigned = assignedBefore;
            Target(jumpToNo);
        }
        --InBranch;
        return at - I + 1;
    }

    TSLContextImplementation& C;
    TSLPureCode::TCode& Code;
    TSLPureCode::TCode* (*CodeOfProc)(void*, const TSLArray&);
    void* Owner;
    std::vector<TKind> Stack; // above the frame's parameters
    int Drawn = 0; // values a loop body took from below its start
    int Deepest = 0;
    int InBranch = 0;
    std::size_t Barrier = 0; // the first instruction a fold may take
    bool Defined = false; // the result, on the way compiled so far
    uint32_t Assigned = 0; // the loop body's variables, on the way compiled so far
};

} // namespace

TSLPureCode::TSLPureCode(TSLContextImplementation& Context) : C(Context) {}

TSLPureCode::~TSLPureCode() = default;

void TSLPureCode::Forget() {
    FSuspended.reset();
    FCodes.clear();
    FRecent.fill({});
    FChanges = SLCodeChanges.load(std::memory_order_relaxed);
}

TSLPureCode::TCode* TSLPureCode::CodeOf(const TSLArray& Array, bool LoopBody) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(&Array) | (LoopBody ? 1 : 0);
    TRecent& recent = FRecent[RecentOf(key)];
    if (recent.Key == key) return recent.Code;
    const auto it = FCodes.find(key);
    if (it != FCodes.end()) {
        recent = {key, it->second.get(), false};
        return recent.Code;
    }
    if (FCodes.size() >= MaxCodes || FMaking >= MaxMaking) return nullptr;
    auto code = std::make_unique<TCode>();
    TCode* c = code.get();
    c->LoopBody = LoopBody;
    FCodes.emplace(key, std::move(code));
    bool pure = false;
    ++FMaking;
    try {
        pure = Compile(Array, *c);
    } catch (const std::exception&) {
        pure = false;
    }
    --FMaking;
    c->State = pure ? TCode::csPure : TCode::csNotPure;
    // (Looked up anew: making it may have made others in its place.)
    FRecent[RecentOf(key)] = {key, c, false};
    return c;
}

bool TSLPureCode::Compile(const TSLArray& Array, TCode& Code) {
    Array.Watch();
    TCompiler cc(
        C, Code,
        [](void* Owner, const TSLArray& Proc) { return static_cast<TSLPureCode*>(Owner)->CodeOf(Proc, false); },
        this);
    const int n = Array.TSLArray::GetCount();
    if (Code.LoopBody) {
        if (n == 0 || !cc.FindVars(Array)) return false;
        cc.StartLoopBody();
        return cc.Tokens(Array, 0, n) && cc.Finish();
    }
    if (n < 2) return false;
    const TSLArray* params = PlainArray(Array.UncheckedAt(0));
    const TSLArray* results = PlainArray(Array.UncheckedAt(n - 1));
    if (!params || !results) return false;
    params->Watch();
    results->Watch();
    const int np = params->TSLArray::GetCount();
    if (np > MaxParams || results->TSLArray::GetCount() != 1) return false;
    for (int k = 0; k < np; ++k) {
        const TSLIdent* p = AsIdent(params->UncheckedAt(k));
        if (!p || !p->IsPlainName()) return false;
        for (int j = 0; j < k; ++j)
            if (cc.ParamHashes[j] == p->NameHash()) return false;
        cc.ParamNames[k] = p;
        cc.ParamHashes[k] = p->NameHash();
        Code.Locals.push_back(p->NameHash());
    }
    cc.ParamCount = np;
    Code.Params = static_cast<int8_t>(np);
    const TSLIdent* result = AsIdent(results->UncheckedAt(0));
    if (!result || !result->IsPlainName()) return false;
    for (int k = 0; k < np; ++k)
        if (cc.ParamHashes[k] == result->NameHash()) return false;
    cc.Result = result;
    Code.Locals.push_back(result->NameHash());
    return cc.Tokens(Array, 1, n - 1) && cc.Finish();
}

bool TSLPureCode::Ready(TCode& Code) {
    if (Code.State != TCode::csPure) return false;
    if (!Code.ClosureMade) {
        // Everything the code reaches: pure, and no name it resolves outside
        // is a local name of any of it.
        Code.ClosureMade = true;
        std::vector<const TCode*> seen{&Code};
        std::vector<uint32_t> locals;
        bool ok = true;
        for (std::size_t i = 0; i < seen.size() && ok; ++i) {
            const TCode& c = *seen[i];
            if (c.State != TCode::csPure) ok = false;
            locals.insert(locals.end(), c.Locals.begin(), c.Locals.end());
            Code.AllNames.insert(Code.AllNames.end(), c.Names.begin(), c.Names.end());
            for (const TPureIns& in : c.Ins)
                if (in.Op == TPureOp::Call && std::find(seen.begin(), seen.end(), in.P) == seen.end())
                    seen.push_back(static_cast<const TCode*>(in.P));
        }
        for (const TNameCheck& n : Code.AllNames)
            if (std::find(locals.begin(), locals.end(), n.Name->NameHash()) != locals.end()) ok = false;
        // A name that a loop body defines means its variable everywhere: no
        // code reached may have resolved it once and for all (a built-in
        // bound anew, a callee reading it).
        for (const TNameCheck& n : Code.AllNames)
            for (const TCode::TVar& v : Code.Vars)
                if (v.Hash == n.Name->NameHash()) ok = false;
        // (Each name once.)
        std::sort(Code.AllNames.begin(), Code.AllNames.end(),
                  [](const TNameCheck& A, const TNameCheck& B) { return A.Name < B.Name; });
        Code.AllNames.erase(std::unique(Code.AllNames.begin(), Code.AllNames.end(),
                                        [](const TNameCheck& A, const TNameCheck& B) { return A.Name == B.Name; }),
                            Code.AllNames.end());
        Code.ClosureOk = ok;
        if (ok && Code.LoopBody && Code.Inputs == 1 && Code.Ins.size() == 2 && Code.Ins[0].Op == TPureOp::Arith &&
            Code.Ins[1].Op == TPureOp::End)
            Code.SingleArith = true;
    }
    return Code.ClosureOk;
}

bool TSLPureCode::NamesHold(const TCode& Code) {
    for (const TNameCheck& n : Code.AllNames) {
        TSLContextImplementation::TResolvedName r;
        try {
            r = C.ResolveIdentKinds(*n.Name);
        } catch (...) {
            return false;
        }
        if (r.Value != n.Value || r.Kinds != n.Kinds || &r.Value->ClassType() != n.Class) return false;
    }
    return true;
}

bool TSLPureCode::IsPure(const TSLArray& Code, bool LoopBody) {
    if (FChanges != SLCodeChanges.load(std::memory_order_relaxed)) Forget();
    TCode* c = CodeOf(Code, LoopBody);
    return c && Ready(*c) && NamesHold(*c);
}

namespace {
// The values of the runs (parameters, stacks) for every nesting level. Runs
// never nest (pure code calls nothing outside), and contexts live on one
// thread, so the thread's one buffer serves them all.
std::vector<TPureValue>& Values() {
    thread_local std::vector<TPureValue> values(ValuesPerRun);
    return values;
}

// The calls under way of a run (as Values).
TPureReturn* Returns() {
    thread_local std::vector<TPureReturn> returns(TSLPureCode::MaxDepth);
    return returns.data();
}

// Whether the operand stack's N top values are integers.
bool TopIntegers(const TSLObjectList& Ops, std::size_t N) noexcept {
    if (Ops.size() < N) return false;
    for (std::size_t k = Ops.size() - N; k < Ops.size(); ++k) {
        const TSLObject* o = Ops[k].Get();
        if (!o || !o->HasTrait(TSLObject::slLongint)) return false;
    }
    return true;
}

// The object that carries V for the stack: its own object when it has
// one, else a spare or a new integer. (The caller's reference.)
TSLObject* ObjectOf(TSLContextImplementation& C, const TPureValue& V) {
    if (TSLObject* own = PureObject(V.Obj)) {
        own->Retain();
        return own;
    }
    if (TSLObject* spare = C.TakeSpareLongint()) {
        static_cast<TSLLongint*>(spare)->TSLLongint::SetLongintValue(V.V);
        return spare;
    }
    return MakeRef<TSLLongint>(V.V).Detach();
}
} // namespace

TSLPureCode::TOutcome TSLPureCode::Call(const TSLArray& Proc, TClock Clock) {
    if (FRebinds > RebindsMax) return poNone;
    if (FDeepFrames >= 0) {
        if (C.ExecutionStack().Count() > FDeepFrames) return poNone;
        FDeepFrames = -1;
    }
    if (FChanges != SLCodeChanges.load(std::memory_order_relaxed)) Forget();
    TCode* code = CodeOf(Proc, false);
    if (!code) return poNone;
    if (!Ready(*code)) {
        FRecent[RecentOf(reinterpret_cast<uintptr_t>(&Proc))].Impure = true;
        return poNone;
    }
    if (!NamesHold(*code)) {
        // Made under other bindings: made again under these.
        ++FRebinds;
        Forget();
        code = CodeOf(Proc, false);
        if (!code || !Ready(*code) || !NamesHold(*code)) return poNone;
    }
    TSLObjectList& ops = C.OperandStack().Items();
    const auto np = static_cast<std::size_t>(code->Params);
    if (!TopIntegers(ops, np)) return poNone;
    std::vector<TPureValue>& values = Values();
    TPureValue* frame = values.data();
    for (std::size_t k = 0; k < np; ++k) {
        TSLObject* o = ops[ops.size() - np + k].Get();
        frame[k] = {static_cast<TSLLongint*>(o)->TSLLongint::GetLongintValue(), o};
    }
    TRun run(values.data() + values.size(), Clock);
    run.Returns = Returns();
    if (run.End - frame < code->Frame) return poNone;
    TPureState state{code, code->Ins.data(), frame, frame + np, {0, nullptr}, run.Returns};
    switch (Execute(state, run)) {
    case TStop::Done: Finish(np); return poDone;
    case TStop::Deep: FDeepFrames = C.ExecutionStack().Count(); return poNone;
    case TStop::Changed: return poNone;
    case TStop::Late: break;
    }
    // On at the next slice, in a frame of its own on top.
    if (!FSuspended) FSuspended = std::make_unique<TPureSuspended>();
    FSuspended->Serial = ++FSerial;
    FSuspended->Root = code;
    FSuspended->Params = np;
    Suspend(state);
    C.PushTokenizer(MakeRef<TSLPureFrame>(const_cast<TSLArray*>(&Proc), FSerial).Get());
    return poSuspended;
}

void TSLPureCode::Suspend(const TPureState& State) {
    TPureSuspended& s = *FSuspended;
    s.State = State;
    s.Values.assign(Values().data(), State.Sp);
    s.Calls.assign(Returns(), State.Rsp);
}

void TSLPureCode::Finish(std::size_t Params) {
    // The result is taken before the parameters go (it may be one of
    // them); they go as the call's end drops them, the last one first.
    TSLObjectList& ops = C.OperandStack().Items();
    TSLObject* result = ObjectOf(C, Values()[0]);
    for (std::size_t k = 0; k < Params; ++k) {
        TSLObject* v = ops.back().Detach();
        ops.pop_back();
        C.DropValue(v);
    }
    ops.emplace_back(TRef<TSLObject>::Adopt(result));
}

TSLPureCode::TOutcome TSLPureCode::Resume(TSLPureFrame& Frame, TClock Clock) {
    const auto tokens = [&] {
        // (Nothing of the call is seen yet: it runs as its tokens from the
        // start, in its procedure's frame under this one.)
        FSuspended.reset();
        C.ExecutionStack().InsObjAtIndex(0, C.CreateProcedureFrame(static_cast<TSLProcedure*>(Frame.Proc().Get())).Get());
        return poNone;
    };
    if (!FSuspended || FSuspended->Serial != Frame.Serial()) return tokens();
    TPureSuspended& s = *FSuspended;
    // What the code reads must be as it was: its arrays, its names, and
    // the parameters still on the operand stack.
    if (FChanges != SLCodeChanges.load(std::memory_order_relaxed) || !NamesHold(*s.Root)) return tokens();
    TSLObjectList& ops = C.OperandStack().Items();
    if (ops.size() < s.Params) return tokens();
    for (std::size_t k = 0; k < s.Params; ++k)
        if (ops[ops.size() - s.Params + k].Get() != s.Values[k].Obj) return tokens();
    std::copy(s.Values.begin(), s.Values.end(), Values().data());
    std::copy(s.Calls.begin(), s.Calls.end(), Returns());
    std::vector<TPureValue>& values = Values();
    TRun run(values.data() + values.size(), Clock);
    run.Returns = Returns();
    TPureState state = s.State;
    switch (Execute(state, run)) {
    case TStop::Done: {
        const std::size_t np = s.Params;
        FSuspended.reset();
        Finish(np);
        return poDone;
    }
    case TStop::Deep:
    case TStop::Changed: return tokens();
    case TStop::Late: break;
    }
    Suspend(state);
    return poTimeUp;
}

TSLObject* TSLPureFrame::GetNextToken(TSLContextImplementation& Context) {
    // A run step by step sees the call as one token: it goes on to its end.
    Context.PureCode().Resume(*this, {[](void*) { return false; }, nullptr, 0, TSLPureCode::MaxDepth});
    return nullptr;
}

TSLPureCode::TOutcome TSLPureCode::RunLoop(TSLForTokenizer& F, TClock Clock) {
    if (FRebinds > RebindsMax || F.Mode != feLongint || F.UserValue() != 0 || F.ExecuteItem != 0 || F.PushDone)
        return poNone;
    const TSLArray* body = F.PlainLoopBody();
    if (!body) return poNone;
    if (FChanges != SLCodeChanges.load(std::memory_order_relaxed)) Forget();
    TCode* code = CodeOf(*body, true);
    if (!code || code->TooDeep || !Ready(*code)) return poNone;
    if (!NamesHold(*code)) {
        ++FRebinds;
        Forget();
        code = CodeOf(*body, true);
        if (!code || !Ready(*code) || !NamesHold(*code)) return poNone;
    }
    TSLObjectList& ops = C.OperandStack().Items();
    const auto k = static_cast<std::size_t>(code->Inputs);
    if (!TopIntegers(ops, k)) return poNone;
    // The variables: defined in the top dictionary (where every lookup of
    // their names finds them once defined), and those read before a pass
    // defines them starting with the integers their names resolve to.
    const std::size_t nv = code->Vars.size();
    TPureValue vars[MaxVars];
    uint64_t varSeq[MaxVars] = {};
    TSLDictionary* dict = nullptr;
    if (nv > 0) {
        const TSLObjectList& dicts = C.DictStack().Items();
        TSLObject* top = dicts.empty() ? nullptr : dicts.back().Get();
        if (!top || !top->IsExactly(TSLDictionary::ClassInfo, TSLObject::slExactDictionary)) return poNone;
        dict = static_cast<TSLDictionary*>(top);
        for (std::size_t v = 0; v < nv; ++v) {
            vars[v] = {0, nullptr};
            if ((code->VarsRead & 1u << v) == 0) continue;
            TSLObject* o;
            try {
                o = C.ResolveIdentKinds(*code->Vars[v].Key).Value;
            } catch (...) {
                return poNone;
            }
            if (!o || !o->HasTrait(TSLObject::slLongint)) return poNone;
            vars[v] = {static_cast<TSLLongint*>(o)->TSLLongint::GetLongintValue(), o};
        }
    }
    std::vector<TPureValue>& buffer = Values();
    // The values a pass takes and leaves, kept apart from the values of the
    // pass under way (given up, it leaves them as they were).
    TPureValue state[MaxInputs];
    for (std::size_t j = 0; j < k; ++j) {
        TSLObject* o = ops[ops.size() - k + j].Get();
        state[j] = {static_cast<TSLLongint*>(o)->TSLLongint::GetLongintValue(), o};
    }
    TRun run(buffer.data() + buffer.size(), Clock);
    run.Returns = Returns();
    run.Grace = Clock.Slice;
    run.Vars = vars;
    run.VarSeq = varSeq;
    TOutcome outcome = poDone;
    bool passed = false; // a pass has been made
    if (code->SingleArith) {
        // One built-in on the value below and the loop value.
        const auto op = static_cast<TSLIntegerOp>(code->Ins[0].A);
        int64_t acc = state[0].V;
        while (!F.CheckTerminate()) {
            if (--run.Budget < 0 && run.SliceOver()) {
                outcome = poTimeUp;
                break;
            }
            acc = SLIntegerResult(op, acc, F.IntActual);
            passed = true;
            F.CompletePass();
        }
        if (passed) state[0] = {acc, nullptr};
    } else {
        TPureValue* values = buffer.data();
        if (!code->MayStop) {
            // Code that runs to its end every time makes all the passes in
            // one run, on the values in place.
            std::copy(state, state + k, values);
            if (F.CheckTerminate()) {
                // (No pass.)
            } else if (--run.Budget < 0 && run.SliceOver()) {
                outcome = poTimeUp;
            } else if (run.End - values < code->Frame) {
                code->TooDeep = true;
                outcome = poLeft;
            } else {
                values[k] = {F.IntActual, nullptr};
                run.Loop = &F;
                TPureState passes{code, code->Ins.data(), values, values + k + 1, {0, nullptr}, run.Returns};
                // (It stops at the end of a pass only.)
                if (Execute(passes, run) == TStop::Late) outcome = poTimeUp;
                passed = true;
            }
            std::copy(values, values + k, state);
        }
        // Other code on a copy of the values and the variables, which it
        // leaves when it stops.
        TPureValue passVars[MaxVars];
        uint64_t passSeq[MaxVars];
        while (code->MayStop) {
            if (F.CheckTerminate()) break;
            if (--run.Budget < 0 && run.SliceOver()) {
                outcome = poTimeUp;
                break;
            }
            for (std::size_t j = 0; j < k; ++j)
                values[j] = state[j];
            values[k] = {F.IntActual, nullptr};
            std::copy(vars, vars + nv, passVars);
            std::copy(varSeq, varSeq + nv, passSeq);
            run.Vars = passVars;
            run.VarSeq = passSeq;
            TPureState pass{code, code->Ins.data(), values, values + k + 1, {0, nullptr}, run.Returns};
            if (run.End - values < code->Frame || Execute(pass, run) != TStop::Done) {
                // (A pass that runs too deep or too long runs as tokens, and
                // so do the later ones.)
                code->TooDeep = true;
                outcome = poLeft;
                break;
            }
            for (std::size_t j = 0; j < k; ++j)
                state[j] = values[j];
            std::copy(passVars, passVars + nv, vars);
            std::copy(passSeq, passSeq + nv, varSeq);
            passed = true;
            F.CompletePass();
        }
    }
    // The objects of the values left: a value's own object, one object for
    // all the places of a mark, else a spare or a new one.
    struct TMarked {
        TSLObject* Mark;
        TRef<TSLObject> Obj;
    };
    TMarked marked[MaxInputs + MaxVars];
    std::size_t markCount = 0;
    const auto objectOf = [&](const TPureValue& V) {
        if (!IsPureMark(V.Obj)) return TRef<TSLObject>::Adopt(ObjectOf(C, V));
        for (std::size_t m = 0; m < markCount; ++m)
            if (marked[m].Mark == V.Obj) return marked[m].Obj;
        marked[markCount] = {V.Obj, TRef<TSLObject>::Adopt(ObjectOf(C, {V.V, nullptr}))};
        return marked[markCount++].Obj;
    };
    // The values the passes leave take the places of those they took: each
    // value's object where it has one (all held before any place changes),
    // else the object in the place when only that place holds it, else a
    // spare or a new one.
    TRef<TSLObject> own[MaxInputs];
    for (std::size_t j = 0; j < k; ++j)
        if (state[j].Obj) own[j] = objectOf(state[j]);
    // The variables defined are defined in the dictionary first, in the
    // order of their last definitions (each def moves its entry to the
    // end), every object held until all are in.
    if (nv > 0 && passed) {
        TRef<TSLObject> defined[MaxVars];
        std::size_t order[MaxVars];
        std::size_t count = 0;
        if (code->VarsCounted) {
            for (std::size_t v = 0; v < nv; ++v)
                if (varSeq[v] != 0) order[count++] = v;
            for (std::size_t i = 1; i < count; ++i)
                for (std::size_t j = i; j > 0 && varSeq[order[j - 1]] > varSeq[order[j]]; --j)
                    std::swap(order[j - 1], order[j]);
        } else {
            for (const uint8_t v : code->VarOrder) order[count++] = v;
        }
        for (std::size_t i = 0; i < count; ++i)
            defined[order[i]] = objectOf(vars[order[i]]);
        for (std::size_t i = 0; i < count; ++i) {
            const TCode::TVar& v = code->Vars[order[i]];
            TRef<TSLObject> value = defined[order[i]];
            dict->DefineFrom(v.Key->GetIdentValue(), v.Hash, value);
        }
    }
    for (std::size_t j = 0; j < k; ++j) {
        TRef<TSLObject>& place = ops[ops.size() - k + j];
        if (state[j].Obj) {
            if (place.Get() != own[j].Get()) {
                TSLObject* old = place.Detach();
                place = std::move(own[j]);
                C.DropValue(old);
            }
            continue;
        }
        TSLObject* old = place.Get();
        if (old->GetRefCount() == 1 && old->HasTrait(TSLObject::slLongint) && !old->HasTrait(TSLObject::slHasDbgInfo)) {
            static_cast<TSLLongint*>(old)->TSLLongint::SetLongintValue(state[j].V);
            continue;
        }
        TSLObject* value = ObjectOf(C, state[j]);
        place.Detach();
        place = TRef<TSLObject>::Adopt(value);
        C.DropValue(old);
    }
    if (outcome == poLeft) ops.emplace_back(F.NextValue()); // the pass begins as tokens
    return outcome;
}

} // namespace vo
