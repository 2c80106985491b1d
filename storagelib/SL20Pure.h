#pragma once
// Pure integer code: procedures and "for" loop bodies that compute nothing
// but integers, run by a plain run as compact code of their own instead of
// token by token.
//
// Such code is made of integer literals, a procedure's parameters, names of
// integer values, the built-ins add, sub, mul, lt, le, gt, ge, exch and pop,
// "if" and "ifelse" over literal blocks, "/r ... def" of a procedure's one
// result r, and calls of other such procedures. It changes no dictionary,
// no frame and no value anybody else can see: until its end it works on
// integers of its own, and only its outcome reaches the stacks, exactly as
// the tokens would leave them (a value that passes through unchanged, a
// parameter or a literal, is delivered as that very object). Because
// nothing is seen before the end, a run can be given up at any point
// without a trace: when the time slice is over, a call nests too deep, a
// result is missing or anything else is not as expected, the tokens run as
// usual from where the pure code began and fail or yield where they would.
//
// The code of an array is made once and kept while SLCodeChanges stays as it
// was (every array read is watched); the names it resolved are looked up
// again at the start of each run and must give the same objects, so a name
// bound anew, or a call from a place where a name means something else,
// runs the tokens. A name that is also a parameter or result name somewhere
// in the code reached (the callers' local dictionaries could answer it) is
// not pure.
#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

namespace vo {

class TSLArray;
class TSLObject;
class TSLForTokenizer;
class TSLContextImplementation;

// An integer of pure code, with the object it came from when it is a
// parameter, a literal or a name's value passed on unchanged (nil for a
// value worked out).
struct TPureValue {
    int64_t V;
    TSLObject* Obj;
};

class TSLPureCode {
public:
    // The time slice as the pure code asks it (every so many calls or
    // passes): Over(State) is true when the slice is used up. A call under
    // way is given up only once it has run for Slice milliseconds itself as
    // well: what takes less than a slice is never given up and done again
    // as tokens, and the slice it ends in is at most that much longer.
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
        poTimeUp, // the loop's passes so far are done and the slice is over (between two passes)
    };

    explicit TSLPureCode(TSLContextImplementation& Context);
    ~TSLPureCode();
    TSLPureCode(const TSLPureCode&) = delete;
    TSLPureCode& operator=(const TSLPureCode&) = delete;

    // The call of the plain procedure Proc with its parameters on top of
    // the operand stack: poDone when it ran (the parameters gone, the result
    // pushed), poNone with nothing changed otherwise.
    TOutcome Call(const TSLArray& Proc, TClock Clock);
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

    TSLContextImplementation& C;
    uint64_t FChanges = 0;
    // The codes by array (the lowest bit set for a loop body), and the
    // last ones looked up, by their key's bits.
    std::unordered_map<uintptr_t, std::unique_ptr<TCode>> FCodes;
    struct TRecent {
        uintptr_t Key = 0;
        TCode* Code = nullptr;
    };
    std::array<TRecent, 64> FRecent{};
    // Calls from an execution stack deeper than this run as tokens (-1:
    // none): a call given up for its depth is not tried again inside itself.
    int FDeepFrames = -1;
    // Bindings that changed under the code: past a few thousand, the
    // context keeps to its tokens.
    int FRebinds = 0;
    int FMaking = 0; // codes being made, one inside the other
};

} // namespace vo
