#pragma once
// Pure integer code: procedures and "for" loop bodies that compute nothing
// but integers, run by a plain run as compact code of their own instead of
// token by token.
//
// Such code is made of integer literals, a procedure's parameters, names of
// integer values, the built-ins add, sub, mul, lt, le, gt, ge, exch, pop, dup
// and index (of a literal depth), "if" and "ifelse" over literal blocks,
// "/r ... def" or "... /r exch def" of a procedure's one result r (on every
// way through its body), and calls of other such procedures. It changes no dictionary,
// no frame and no value anybody else can see: until its end it works on
// integers of its own, and only its outcome reaches the stacks, exactly as
// the tokens would leave them (a value that passes through unchanged, a
// parameter or a literal, is delivered as that very object). Because
// nothing is seen before the end, a run can be given up at any point
// without a trace: when the time slice is over or a call nests too deep,
// the tokens run as usual from where the pure code began and yield or fail
// where they would. Values of other classes at the start (a real parameter,
// a string below a loop) leave the tokens to run as well.
//
// The code of an array is made once and kept while SLCodeChanges stays as it
// was (every array read is watched); the names it resolved are looked up
// again at the start of each run and must give the same objects, so a name
// bound anew, or a call from a place where a name means something else,
// runs the tokens. A name that is also a parameter or result name somewhere
// in the code reached (the callers' local dictionaries could answer it) is
// not pure.
//
// Every place where a run could leave what its tokens would not, with what
// keeps the two the same and the test of tests/storagelib/SL20Pure_test.cpp
// that shows it:
// - Values: integers wrap and orderings compare as the built-ins do
//   (ScriptsGiveWhatTheirTokensGive); the values left on the stack around
//   a result (StackWordsAroundTheResultGiveWhatTheirTokensGive).
// - Objects: a value passed on unchanged is that object
//   (ValuesPassedThroughAreTheObjectsThemselves); copies (dup, index) and
//   values worked out are new ones (CopiesAreNewObjectsAndTheirDepthIsReadWhenRun);
//   a value that reaches several places (two names, a name and the stack,
//   through a call) is one object in all of them, seen alike by "assign"
//   and objtoint; an object in a stack place is changed in place only when
//   nothing else holds it (AValueUnderSeveralNamesIsOneObjectAsItsTokensLeaveIt),
//   and never one with a debug record (AValueWorkedOutCarriesNoDebugRecord).
// - Dictionaries: a loop body's names are defined in the top dictionary in
//   the order of their last definitions, spelt as its defs spell them, read
//   from lower dictionaries before (LoopsThatDefineNamesLeaveWhatTheirTokensLeave).
// - Names and code changed: names bound anew, literals and index depths
//   changed in place (CodeFollowsChangesOfItsArraysAndNames,
//   CopiesAreNewObjectsAndTheirDepthIsReadWhenRun); names other code reached
//   could answer otherwise (OnlyIntegerCodeWithoutForeignNamesIsPure,
//   LoopBodiesThatDefineNamesArePureUnlessOtherCodeReadsThem).
// - Failures: operands of other classes, stacks too short, a result left
//   undefined: the tokens run and fail as they do, in try blocks too
//   (ScriptsGiveWhatTheirTokensGive, StackWordsAroundTheResultGiveWhatTheirTokensGive).
// - Time: a slice ends between two passes or inside a call, with the names
//   defined so far in the dictionary, and the run goes on as its tokens
//   would (ALongCallYieldsAtTheEndOfItsSlicesAndGoesOn,
//   ALoopOfManyPassesStopsBetweenTwoAtTheEndOfItsSlice,
//   ALoopThatDefinesNamesHasThemDefinedAtTheEndOfEachSlice,
//   ACallGoingOnOverSlicesEndsAsItsTokensWould).
// - Depth: calls deeper than MaxDepth or the frames left run as tokens,
//   under the limits of the stacks (RecursionsDeeperThanPureCodeNestsRunAsTokens).
// - Stepping: a run step by step runs the tokens, a call under way being
//   one step (ACallGoingOnOverSlicesEndsAsItsTokensWould).
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>

#include "storagelib/SL20Tok.h"

namespace vo {

class TSLContextImplementation;
class TSLPureFrame;
struct TPureReturn;
struct TPureState;
struct TPureSuspended;

// An integer of pure code, with the object it came from when it is a
// parameter, a literal or a name's value passed on unchanged (nil for a
// value worked out). A value of the run's own (worked out, or a loop
// value) that a loop body's variable hands on (a copy on the stack while
// the variable keeps it) carries a mark instead, the same for all its
// copies: every place it reaches at the end gets one object, as its tokens
// would leave it (see PureMark).
struct TPureValue {
    int64_t V;
    TSLObject* Obj;
};

// A mark of pure values: an odd number where objects have even addresses.
inline TSLObject* PureMark(uint64_t N) noexcept { return reinterpret_cast<TSLObject*>(static_cast<uintptr_t>(N << 1 | 1)); }
inline bool IsPureMark(const TSLObject* Obj) noexcept { return (reinterpret_cast<uintptr_t>(Obj) & 1) != 0; }
// The object a value carries itself: nil for a mark.
inline TSLObject* PureObject(TSLObject* Obj) noexcept { return IsPureMark(Obj) ? nullptr : Obj; }

class TSLPureCode {
public:
    // The time slice as the pure code asks it (every so many calls or
    // passes): Over(State) is true when the slice is used up. A call stops
    // there and goes on at the next slice; a pass of a loop, which cannot,
    // is given up only once it has run for Slice milliseconds itself as
    // well (then the slice it ends in is at most that much longer, and the
    // loop's passes run as tokens from then on).
    struct TClock {
        bool (*Over)(void* State);
        void* State;
        int64_t Slice;
        // The frames the execution stack may still take: pure calls nest
        // no deeper (nor deeper than MaxDepth).
        int32_t FrameRoom;
    };
    enum TOutcome : uint8_t {
        poNone, // nothing done: the tokens run as usual
        poDone, // the call or every pass of the loop is done
        poLeft, // the loop's passes so far are done, the next one has begun (its loop value is pushed) and runs as tokens
        poTimeUp, // the loop's passes so far are done and the slice is over (between two passes); a call goes on at the next slice
        poSuspended, // the call goes on at the next slice, in its frame now on top of the execution stack (a TSLPureFrame)
    };

    explicit TSLPureCode(TSLContextImplementation& Context);
    ~TSLPureCode();
    TSLPureCode(const TSLPureCode&) = delete;
    TSLPureCode& operator=(const TSLPureCode&) = delete;

    // The call of the plain procedure Proc with its parameters on top of
    // the operand stack: poDone when it ran (the parameters gone, the result
    // pushed), poSuspended when the slice ended first, poNone with nothing
    // changed otherwise.
    TOutcome Call(const TSLArray& Proc, TClock Clock);
    // The call of Frame (on top of the execution stack) goes on: poDone when
    // it has ended (as Call ends it), poTimeUp when the slice ended first;
    // poNone when it cannot go on as pure code (what it reads changed
    // meanwhile): its procedure's frame, beginning the call, is then below
    // Frame. Frame is done with unless poTimeUp.
    TOutcome Resume(TSLPureFrame& Frame, TClock Clock);
    // Whether Call could run Proc: false when it is known not to be pure
    // (a test without a call, for the calls of procedures that are not).
    bool MayCall(const TSLArray& Proc) const noexcept {
        const auto key = reinterpret_cast<uintptr_t>(&Proc);
        const TRecent& r = FRecent[RecentOf(key)];
        return r.Key != key || !r.Impure || FChanges != SLCodeChanges.load(std::memory_order_relaxed);
    }
    // The passes of the integer "for" loop F, on top of the execution stack
    // at the start of a pass, whose body is pure: poNone with nothing
    // changed when it is not, else poDone, poLeft or poTimeUp.
    TOutcome RunLoop(TSLForTokenizer& F, TClock Clock);

    // Whether the code of Proc (a procedure) or of a loop body is pure as
    // names resolve now (for tests).
    bool IsPure(const TSLArray& Code, bool LoopBody);

    // The deepest nesting of calls pure code runs; deeper ones run as tokens.
    static constexpr int MaxDepth = 2000;

    struct TCode;
    struct TRun;

private:
    TCode* CodeOf(const TSLArray& Array, bool LoopBody);
    bool Compile(const TSLArray& Array, TCode& Code);
    // Whether the code and all it calls is pure and its names resolve as
    // when it was made.
    bool Ready(TCode& Code);
    bool NamesHold(const TCode& Code);
    void Forget();
    void Suspend(const TPureState& State);
    // The end of a call whose result is in the first value of the thread's
    // buffer: its Params parameters dropped, the result pushed.
    void Finish(std::size_t Params);

    TSLContextImplementation& C;
    uint64_t FChanges = 0;
    // The codes by array (the lowest bit set for a loop body), and the
    // last ones looked up, by their key's bits.
    std::unordered_map<uintptr_t, std::unique_ptr<TCode>> FCodes;
    struct TRecent {
        uintptr_t Key = 0;
        TCode* Code = nullptr;
        bool Impure = false; // the code or what it calls is not pure
    };
    std::array<TRecent, 64> FRecent{};
    static std::size_t RecentOf(uintptr_t Key) noexcept { return (Key >> 4) % 64; }
    // Calls from an execution stack deeper than this run as tokens (-1:
    // none): a call given up for its depth is not tried again inside itself.
    int FDeepFrames = -1;
    // Bindings that changed under the code: past a few thousand, the
    // context keeps to its tokens.
    int FRebinds = 0;
    int FMaking = 0; // codes being made, one inside the other
    // The call that goes on at the next slice (in its frame on top), told
    // by its serial number.
    std::unique_ptr<TPureSuspended> FSuspended;
    uint64_t FSerial = 0;
};

// The frame of a pure call that goes on over several slices: while it is
// on top, each slice of a plain run lets the call go on; a run step by step
// lets it run to its end as one token.
class TSLPureFrame final : public TSLTokenizer {
    VO_REFOBJ_CLASS(TSLPureFrame, TSLTokenizer)
public:
    TSLPureFrame(TSLArray* Proc, uint64_t Serial) noexcept : FProc(Proc), FSerial(Serial) { FKind = tkPure; }
    TSLObject* GetNextToken(TSLContextImplementation& Context) override;

    const TRef<TSLArray>& Proc() const { return FProc; }
    uint64_t Serial() const { return FSerial; }

private:
    TRef<TSLArray> FProc; // the procedure called
    uint64_t FSerial;
};

} // namespace vo
