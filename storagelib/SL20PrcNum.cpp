/*
 * Runs the arithmetic, bit, logic and comparison operations of the script's operand stack. A
 * two-operand procedure finds its second operand on top at depth 0 and its first one below at
 * depth 1. It checks types and calculates while both are still there, since popping may free them,
 * and only then changes the stack. Add, sub, mul and the four orderings first try an inlined case
 * for two integers on a plain stack, and otherwise go on to ExecuteGeneral. Integer results wrap
 * at 64 bits, while the real checks at the top turn invalid or overflowing results into
 * exceptions.
 */
#include "storagelib/SL20PrcNum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "platform/Cp1252.h"
#include "storagelib/SL20Arr.h"

namespace vo {

// ---------------------------------------------------------------- floating-point checks

double SLCheckReal(double R, double A, double B) {
    // Only a NaN that the operation itself produced is an error, such as infinity minus infinity.
    // One that came in with an operand passes through as the result.
    if (std::isnan(R) && !std::isnan(A) && !std::isnan(B)) throw Exception(SLFloatInvalidText);
    // Overflow likewise means that finite operands gave an infinity, as 1e308 * 10 does. An
    // infinite operand may give an infinite result.
    if (std::isinf(R) && std::isfinite(A) && std::isfinite(B)) throw Exception(SLFloatOverflowText);
    return R;
}

// A zero divisor is sorted out before dividing: 0/0 is invalid, 5/0 is a division by zero.
// Infinity/0 falls through to the division and stays infinite, and a NaN dividend stays NaN.
double SLCheckedDivide(double A, double B) {
    if (B == 0.0 && !std::isnan(A)) {
        if (A == 0.0) throw Exception(SLFloatInvalidText);
        if (std::isfinite(A)) throw Exception(SLFloatDivByZeroText);
    }
    return SLCheckReal(A / B, A, B);
}

// Zero is reported as a division by zero and a negative value as invalid. NaN fails both
// comparisons and comes back as NaN.
double SLCheckedLn(double X) {
    if (X < 0.0) throw Exception(SLFloatInvalidText);
    if (X == 0.0) throw Exception(SLFloatDivByZeroText);
    return std::log(X);
}

int64_t SLRealToInt64(double X) {
    // [-2^63, 2^63): both bounds are exact doubles.
    constexpr double lo = -9223372036854775808.0;
    constexpr double hi = 9223372036854775808.0;
    // Written as a negated "in range" test so that NaN, which fails every comparison, is rejected
    // too. The cast below is undefined for anything outside the range.
    if (!(X >= lo && X < hi)) throw Exception(SLFloatInvalidText);
    return static_cast<int64_t>(X);
}

namespace {

// Callers calculate in uint64_t, where overflow is defined, and come back through here. The
// largest integer plus 1 thus becomes the smallest instead of undefined signed overflow.
int64_t Wrap(uint64_t V) noexcept { return static_cast<int64_t>(V); }

// A real operand that must be exactly a TSLDouble.
double RealAt(TSLContext* Context, int Depth) { return SLOperandAs<TSLDouble>(Context, Depth)->GetDoubleValue(); }
// An integer operand that must be exactly a TSLLongint.
int64_t IntAt(TSLContext* Context, int Depth) { return SLOperandAs<TSLLongint>(Context, Depth)->GetLongintValue(); }

// Replaces the top N operands by R.
void Replace(TSLContext* Context, int N, const TRef<TSLObject>& R) {
    // R must hold its own reference and not be one of the slots being popped, or the result would
    // be gone before the push.
    SLPopOperands(Context, N);
    SLPushOperand(Context, R);
}
// The same with a new number (a spare of the context when it has one, which
// the operands popped first may have just become).
void ReplaceReal(TSLContext* Context, int N, double R) {
    // R comes by value because the operand it was read from may be freed or reused by this pop.
    // The push takes over the new object's reference, so no TRef is needed here.
    SLPopOperands(Context, N);
    SLPushOwnedOperand(Context, SLNewDouble(Context, R));
}
void ReplaceInt(TSLContext* Context, int N, int64_t R) {
    SLPopOperands(Context, N);
    SLPushOwnedOperand(Context, SLNewLongint(Context, R));
}
void ReplaceBool(TSLContext* Context, int N, bool R) {
    SLPopOperands(Context, N);
    SLPushOwnedOperand(Context, SLNewBoolean(Context, R));
}

// The operand at Depth when it is exactly a T that only the operand stack
// holds (count 1, no debug record): a result may be written into it instead of
// into a new object, and nobody can tell the difference.
template <class T>
T* Reusable(TSLContext* Context, int Depth) {
    TSLObject* o = SLOperand(Context, Depth);
    // (The value classes are final: their trait names the class exactly.)
    static_assert(std::is_final_v<T>);
    constexpr uint8_t trait = std::is_same_v<T, TSLLongint> ? TSLObject::slLongint : TSLObject::slDouble;
    // A count of 1 also rules out that both operands are the same object: the stack alone would
    // then hold it twice. Writing into a shared object would change the value seen by its other
    // holders.
    if (o && o->HasTrait(trait) && o->GetRefCount() == 1 && !o->GetDbgInfo()) return static_cast<T*>(o);
    return nullptr;
}
// Replaces the two top operands by the integer R.
void ReplaceInt2(TSLContext* Context, int64_t R) {
    // The first operand's object is overwritten and only the top popped, which leaves the result
    // on top without a new object. R was worked out by the caller, so overwriting the operand
    // cannot disturb it.
    if (auto* a = Reusable<TSLLongint>(Context, 1)) {
        a->TSLLongint::SetLongintValue(R);
        SLPopOperands(Context, 1);
        return;
    }
    ReplaceInt(Context, 2, R);
}
// Replaces the two top operands by the real R.
void ReplaceReal2(TSLContext* Context, double R) {
    // Works only when the first operand is itself a real, since the object keeps its class. An
    // integer first operand with a real result needs ReplaceReal.
    if (auto* a = Reusable<TSLDouble>(Context, 1)) {
        a->TSLDouble::SetDoubleValue(R);
        SLPopOperands(Context, 1);
        return;
    }
    ReplaceReal(Context, 2, R);
}

// The plain operand stack with its two top operands A (below) and B, both
// not nil, read directly; nil when the stack is not plain or they are not
// there.
[[gnu::always_inline]] inline TSLObjectList* TopTwoOperands(TSLContext* Context, TSLObject*& A, TSLObject*& B) noexcept {
    // A and B are borrowed from the stack slots: they are meaningful only when the result is not
    // nil, and only until the stack changes.
    TSLObjectList* ops = Context->OperandArray();
    if (!ops || ops->size() < 2) [[unlikely]]
        return nullptr;
    A = ops->end()[-2].Get();
    B = ops->end()[-1].Get();
    return A && B ? ops : nullptr;
}

} // namespace

// ---------------------------------------------------------------- arithmetic

void TSLArithProcedure::RegisterProcedures() {
    // The 1 is the depth of the operand whose class selects the method. That operand is cast
    // without a check in the methods, so class and method must be registered in matching pairs.
    Register(&TSLArithProcedure::ExecuteLongint, TSLLongint::ClassInfo, 1);
    Register(&TSLArithProcedure::ExecuteDouble, TSLDouble::ClassInfo, 1);
}

// The class-qualified calls bind directly to the derived Execute without a virtual call. A new TOp
// value needs its case here, in ExecuteOp's mapping and in ExecuteLongint.
void TSLArithProcedure::Execute(TSLContext* Context) {
    // (Only the procedures of those operations set them; each has the
    // common case compiled in its own Execute.)
    switch (FOp) {
    case TOp::Add: static_cast<TSLAddProcedure*>(this)->TSLAddProcedure::Execute(Context); return;
    case TOp::Sub: static_cast<TSLSubProcedure*>(this)->TSLSubProcedure::Execute(Context); return;
    case TOp::Mul: static_cast<TSLMulProcedure*>(this)->TSLMulProcedure::Execute(Context); return;
    case TOp::Other: break;
    }
    ExecuteGeneral(Context);
}

// When the inlined case declines, both operands must still be in place, because ExecuteGeneral
// reads them again. The fallback has to be ExecuteGeneral and not Execute, which would switch on
// FOp and come straight back here.
template <TSLArithProcedure::TOp Op>
[[gnu::always_inline]] inline void TSLArithProcedure::ExecuteOp(TSLContext* Context) {
    // Two integers on a plain operand stack, the loops' case, worked out here
    // without a call.
    constexpr TSLIntegerOp op = Op == TOp::Add ? TSLIntegerOp::Add : Op == TOp::Sub ? TSLIntegerOp::Sub
                                                                                    : TSLIntegerOp::Mul;
    TSLObjectList* const ops = Context->OperandArray();
    if (!ops || !SLIntegerArithOnTop(Context, *ops, op)) [[unlikely]]
        ExecuteGeneral(Context);
}

void TSLAddProcedure::Execute(TSLContext* Context) { ExecuteOp<TOp::Add>(Context); }
void TSLSubProcedure::Execute(TSLContext* Context) { ExecuteOp<TOp::Sub>(Context); }
void TSLMulProcedure::Execute(TSLContext* Context) { ExecuteOp<TOp::Mul>(Context); }

// Needs at least two entries in Ops, with R already calculated. The top is detached before
// pop_back so that its reference goes to DropValue and is not released by the slot. The new value
// is swapped in before the old first operand is dropped, so the remaining slot is never left
// empty.
void SLReplaceTopTwoIntegers(TSLContext* Context, TSLObjectList& Ops, int64_t R) {
    TSLObject* top = Ops.back().Detach();
    Ops.pop_back();
    Context->DropValue(top);
    // (The first operand is held elsewhere: the result takes its slot.)
    TRef<TSLObject> old = TRef<TSLObject>::Adopt(SLNewLongint(Context, R));
    Ops.back().Swap(old);
    if (TSLObject* a = old.Detach()) Context->DropValue(a);
}

// An integer first operand skips the class lookup, provided procedures are registered. Everything
// else, a nil first operand included, goes through the polymorphic dispatch.
void TSLArithProcedure::ExecuteGeneral(TSLContext* Context) {
    const TSLObject* a = SLOperand(Context, 1);
    if (a && a->HasTrait(slLongint) && GetProcedureCount() > 0) {
        ExecuteLongint(Context);
        return;
    }
    TSLPolymorphProcedure::Execute(Context);
}

// Both ways in guarantee an integer first operand, hence the unchecked cast. Add, sub and mul are
// worked out here without the virtual IntOp and must give the same result as it does. For the
// other operations IntegerResult decides between IntOp and RealOp.
void TSLArithProcedure::ExecuteLongint(TSLContext* Context) {
    const int64_t a = static_cast<TSLLongint*>(SLOperand(Context, 1))->GetLongintValue();
    TSLObject* b = SLOperand(Context, 0);
    if (b && b->HasTrait(slLongint)) {
        const int64_t bi = static_cast<TSLLongint*>(b)->GetLongintValue();
        const auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(bi);
        switch (FOp) {
        case TOp::Add: ReplaceInt2(Context, Wrap(ua + ub)); return;
        case TOp::Sub: ReplaceInt2(Context, Wrap(ua - ub)); return;
        case TOp::Mul: ReplaceInt2(Context, Wrap(ua * ub)); return;
        case TOp::Other: break;
        }
        if (IntegerResult())
            ReplaceInt2(Context, IntOp(a, bi));
        else
            ReplaceReal(Context, 2, RealOp(static_cast<double>(a), static_cast<double>(bi)));
    } else {
        // SLWrongOperand has to end the call by raising, as b is cast right after it. Nothing has
        // been popped at that point.
        if (!b || !b->HasTrait(slDouble)) SLWrongOperand(b, "an integer or a real", 0);
        const double bd = static_cast<TSLDouble*>(b)->GetDoubleValue();
        // The integer is widened to a double, which is exact only up to 2^53: 9007199254740993
        // takes part as 9007199254740992.
        ReplaceReal(Context, 2, RealOp(static_cast<double>(a), bd));
    }
}

// A real first operand makes the result real whatever number follows: 1.5 with the integer 2
// becomes RealOp(1.5, 2.0). The first operand's object can then often take the result, so
// ReplaceReal2 is used.
void TSLArithProcedure::ExecuteDouble(TSLContext* Context) {
    const double a = static_cast<TSLDouble*>(SLOperand(Context, 1))->GetDoubleValue();
    TSLObject* b = SLOperand(Context, 0);
    double bd = 0;
    if (b && b->HasTrait(slDouble))
        bd = static_cast<TSLDouble*>(b)->GetDoubleValue();
    else if (b && b->HasTrait(slLongint))
        bd = static_cast<double>(static_cast<TSLLongint*>(b)->GetLongintValue());
    else
        SLWrongOperand(b, "an integer or a real", 0);
    ReplaceReal2(Context, RealOp(a, bd));
}

// Keeps the number methods of the base and adds two kinds of first operand. Leaving out the base
// call would drop real addition and leave ExecuteGeneral without its integer method.
void TSLAddProcedure::RegisterProcedures() {
    TSLArithProcedure::RegisterProcedures();
    Register(&TSLAddProcedure::ExecuteString, TSLString::ClassInfo, 1);
    Register(&TSLAddProcedure::ExecuteArray, TSLArray::ClassInfo, 1);
}

// Goes through unsigned arithmetic for the wrapping, as sub and mul below do.
int64_t TSLAddProcedure::IntOp(int64_t A, int64_t B) const {
    return Wrap(static_cast<uint64_t>(A) + static_cast<uint64_t>(B));
}

int64_t TSLSubProcedure::IntOp(int64_t A, int64_t B) const {
    return Wrap(static_cast<uint64_t>(A) - static_cast<uint64_t>(B));
}

int64_t TSLMulProcedure::IntOp(int64_t A, int64_t B) const {
    return Wrap(static_cast<uint64_t>(A) * static_cast<uint64_t>(B));
}

// Only the first operand is known to be a string by dispatch; the second is checked here, so a
// string followed by a number raises and is not converted. The joined text is complete before
// Replace pops the operands it was copied from.
void TSLAddProcedure::ExecuteString(TSLContext* Context) {
    const auto* b = SLOperandAs<TSLString>(Context, 0);
    const auto* a = static_cast<TSLString*>(SLOperand(Context, 1));
    if (a->HasKeptLetters() || b->HasKeptLetters()) [[unlikely]] {
        // (Bytes joined to kept letters take the kept form: each stays the
        // character it is.)
        Replace(Context, 2, MakeRef<TSLString>(a->GetKeptText() + b->GetKeptText(), TSLString::TForm::Text));
        return;
    }
    MyAnsiString text;
    text.reserve(a->GetStringValue().size() + b->GetStringValue().size());
    text.append(a->GetStringValue()).append(b->GetStringValue());
    Replace(Context, 2, MakeRef<TSLString>(std::move(text)));
}

// Appends to the array object itself, so whoever else holds that array sees the new element. Both
// operands are popped and nothing is pushed. The two references keep array and element alive until
// the method ends.
void TSLAddProcedure::ExecuteArray(TSLContext* Context) {
    TRef<TSLObject> b(SLOperand(Context, 0));
    TRef<TSLArray> a(static_cast<TSLArray*>(SLOperand(Context, 1)));
    a->AddObject(b.Get());
    SLPopOperands(Context, 2);
}

// ---------------------------------------------------------------- one-operand numbers

void TSLUnaryNumberProcedure::RegisterProcedures() {
    Register(&TSLUnaryNumberProcedure::ExecuteLongint, TSLLongint::ClassInfo, 0);
    Register(&TSLUnaryNumberProcedure::ExecuteDouble, TSLDouble::ClassInfo, 0);
}

// OfLongint or OfDouble runs as the argument of Replace, before the pop. If it raises, as sqrt
// does for a negative value, the operand is still on the stack.
void TSLUnaryNumberProcedure::ExecuteLongint(TSLContext* Context) {
    Replace(Context, 1, OfLongint(static_cast<TSLLongint*>(SLOperand(Context, 0))->GetLongintValue()));
}

void TSLUnaryNumberProcedure::ExecuteDouble(TSLContext* Context) {
    Replace(Context, 1, OfDouble(static_cast<TSLDouble*>(SLOperand(Context, 0))->GetDoubleValue()));
}

// Negating as unsigned avoids signed overflow: the smallest integer, -2^63, gives itself.
TRef<TSLObject> TSLNegProcedure::OfLongint(int64_t X) const {
    return MakeRef<TSLLongint>(Wrap(0u - static_cast<uint64_t>(X)));
}
TRef<TSLObject> TSLNegProcedure::OfDouble(double X) const { return MakeRef<TSLDouble>(-X); }

// The smallest integer has no positive counterpart in 64 bits and comes back unchanged, still
// negative.
TRef<TSLObject> TSLAbsProcedure::OfLongint(int64_t X) const {
    return MakeRef<TSLLongint>(X < 0 ? Wrap(0u - static_cast<uint64_t>(X)) : X);
}
TRef<TSLObject> TSLAbsProcedure::OfDouble(double X) const { return MakeRef<TSLDouble>(std::fabs(X)); }

// The result is a real even for a perfect square: the integer 16 gives 4.0.
TRef<TSLObject> TSLSqrtProcedure::OfLongint(int64_t X) const { return OfDouble(static_cast<double>(X)); }
// Negative zero and NaN pass the test and go through std::sqrt unchanged.
TRef<TSLObject> TSLSqrtProcedure::OfDouble(double X) const {
    if (X < 0.0) throw Exception(SLFloatInvalidText);
    return MakeRef<TSLDouble>(std::sqrt(X));
}

// An integer is its own ceiling, floor, rounding and truncation (all 64 bits).
TRef<TSLObject> TSLCeilProcedure::OfLongint(int64_t X) const { return MakeRef<TSLLongint>(X); }
// Gives an integer, not a real: 2.1 becomes 3 and -2.1 becomes -2. NaN, infinities and values
// beyond 64 bits raise in SLRealToInt64, as they do for floor, round and trunc.
TRef<TSLObject> TSLCeilProcedure::OfDouble(double X) const {
    return MakeRef<TSLLongint>(SLRealToInt64(std::ceil(X)));
}

TRef<TSLObject> TSLFloorProcedure::OfLongint(int64_t X) const { return MakeRef<TSLLongint>(X); }
// Rounds toward minus infinity, so -2.1 becomes -3, where trunc gives -2.
TRef<TSLObject> TSLFloorProcedure::OfDouble(double X) const {
    return MakeRef<TSLLongint>(SLRealToInt64(std::floor(X)));
}

TRef<TSLObject> TSLRoundProcedure::OfLongint(int64_t X) const { return MakeRef<TSLLongint>(X); }
TRef<TSLObject> TSLRoundProcedure::OfDouble(double X) const {
    // Halves to the even neighbour, independent of the rounding mode.
    double r = std::round(X);
    // std::round takes halves away from zero, so an exact half is redone through X / 2. For 2.5,
    // 1.25 rounds to 1 and doubles to 2; for 3.5, 1.75 rounds to 2 and doubles to 4.
    if (std::fabs(X - std::trunc(X)) == 0.5) r = 2.0 * std::round(X / 2.0);
    return MakeRef<TSLLongint>(SLRealToInt64(r));
}

TRef<TSLObject> TSLTruncProcedure::OfLongint(int64_t X) const { return MakeRef<TSLLongint>(X); }
TRef<TSLObject> TSLTruncProcedure::OfDouble(double X) const {
    return MakeRef<TSLLongint>(SLRealToInt64(std::trunc(X)));
}

// ---------------------------------------------------------------- integers

void TSLIDivProcedure::Execute(TSLContext* Context) {
    // The second operand is read first, so when both have the wrong class the error names that
    // one. The quotient is cut toward zero: -7 by 2 gives -3.
    const int64_t b = IntAt(Context, 0);
    const int64_t a = IntAt(Context, 1);
    if (b == 0) throw Exception("Division by zero");
    // The smallest integer divided by -1 wraps to itself.
    const int64_t q = (b == -1) ? Wrap(0u - static_cast<uint64_t>(a)) : a / b;
    ReplaceInt(Context, 2, q);
}

// The remainder takes the sign of the first operand: -7 by 2 gives -1. A divisor of -1 is answered
// with 0 directly, because the smallest integer % -1 overflows in C++.
void TSLModProcedure::Execute(TSLContext* Context) {
    const int64_t b = IntAt(Context, 0);
    const int64_t a = IntAt(Context, 1);
    if (b == 0) throw Exception("Division by zero");
    ReplaceInt(Context, 2, b == -1 ? 0 : a % b);
}

// A zero or negative exponent skips the loop and gives 1. For 3 to the 5th, bits 101: result 3,
// base 9; then base 81; then result 3 * 81 = 243.
int64_t SLIntPower(int64_t Base, int64_t Exponent) noexcept {
    // Squaring gives the same wrapped product as repeated multiplication.
    uint64_t result = 1;
    uint64_t base = static_cast<uint64_t>(Base);
    for (uint64_t e = Exponent > 0 ? static_cast<uint64_t>(Exponent) : 0; e != 0; e >>= 1) {
        if (e & 1u) result *= base;
        base *= base;
    }
    return Wrap(result);
}

void TSLPowerProcedure::Execute(TSLContext* Context) {
    const int64_t b = IntAt(Context, 0);
    const int64_t a = IntAt(Context, 1);
    ReplaceInt(Context, 2, SLIntPower(a, b));
}

// Raises the first operand to the second. Zero to a negative power is caught ahead of the call,
// since std::pow gives an infinity there that SLCheckReal would report as an overflow. A negative
// base with a fractional exponent gives NaN and is reported as invalid.
void TSLExpProcedure::Execute(TSLContext* Context) {
    const double b = RealAt(Context, 0);
    const double a = RealAt(Context, 1);
    if (a == 0.0 && b < 0.0) throw Exception(SLFloatDivByZeroText);
    ReplaceReal(Context, 2, SLCheckReal(std::pow(a, b), a, b));
}

void TSLLnProcedure::Execute(TSLContext* Context) {
    const double x = RealAt(Context, 0);
    ReplaceReal(Context, 1, SLCheckedLn(x));
}

// SLCheckedLn is called only for its errors on zero and negative input; the value itself comes
// from std::log2. The decimal logarithm below works the same way.
void TSLLog2Procedure::Execute(TSLContext* Context) {
    const double x = RealAt(Context, 0);
    (void)SLCheckedLn(x);
    ReplaceReal(Context, 1, std::log2(x));
}

void TSLLog10Procedure::Execute(TSLContext* Context) {
    const double x = RealAt(Context, 0);
    (void)SLCheckedLn(x);
    ReplaceReal(Context, 1, std::log10(x));
}

// The base lies below x: base 2 and x 8 give ln 8 / ln 2, about 3, always as a real. Base 1 has
// logarithm 0, so the checked division raises: invalid for x = 1, division by zero for any larger
// x.
void TSLLogXProcedure::Execute(TSLContext* Context) {
    // Both integers taken whole (64 bits).
    const double x = static_cast<double>(IntAt(Context, 0));
    const double base = static_cast<double>(IntAt(Context, 1));
    const double lx = SLCheckedLn(x);
    const double lb = SLCheckedLn(base);
    ReplaceReal(Context, 2, SLCheckedDivide(lx, lb));
}

// An infinite angle gives NaN and raises as invalid, here and in the cosine.
void TSLSinProcedure::Execute(TSLContext* Context) {
    const double x = RealAt(Context, 0);
    ReplaceReal(Context, 1, SLCheckReal(std::sin(x), x));
}

void TSLCosProcedure::Execute(TSLContext* Context) {
    const double x = RealAt(Context, 0);
    ReplaceReal(Context, 1, SLCheckReal(std::cos(x), x));
}

void TSLAtanProcedure::Execute(TSLContext* Context) {
    const double x = RealAt(Context, 0);
    const double y = RealAt(Context, 1);
    ReplaceReal(Context, 2, SLCheckReal(std::atan2(y, x), y, x));
}

// Only the low six bits of the count are used, because C++ leaves shifts of 64 or more undefined.
// A count of 64 shifts by 0, and -1 shifts by 63.
void TSLShlProcedure::Execute(TSLContext* Context) {
    const int64_t n = IntAt(Context, 0);
    const int64_t a = IntAt(Context, 1);
    ReplaceInt(Context, 2, Wrap(static_cast<uint64_t>(a) << (static_cast<uint64_t>(n) & 63u)));
}

// The shift is done unsigned, so zeros come in from the left: -1 shifted by 1 gives
// 9223372036854775807, not -1.
void TSLShrProcedure::Execute(TSLContext* Context) {
    const int64_t n = IntAt(Context, 0);
    const int64_t a = IntAt(Context, 1);
    ReplaceInt(Context, 2, Wrap(static_cast<uint64_t>(a) >> (static_cast<uint64_t>(n) & 63u)));
}

// ---------------------------------------------------------------- logic

void TSLLogicProcedure::RegisterProcedures() {
    Register(&TSLLogicProcedure::ExecuteLongint, TSLLongint::ClassInfo, 1);
    Register(&TSLLogicProcedure::ExecuteBoolean, TSLBoolean::ClassInfo, 1);
}

// Works on all 64 bits: 6 and 3 give 2 for "and", 7 for "or", 5 for "xor". The second operand must
// be an integer too; integers and booleans do not mix.
void TSLLogicProcedure::ExecuteLongint(TSLContext* Context) {
    const int64_t b = IntAt(Context, 0);
    const int64_t a = static_cast<TSLLongint*>(SLOperand(Context, 1))->GetLongintValue();
    ReplaceInt(Context, 2, Wrap(Op(static_cast<uint64_t>(a), static_cast<uint64_t>(b))));
}

// Uses the same Op on 0 and 1 and takes any nonzero result as true. Both operands are already
// values on the stack, so there is no short-circuit.
void TSLLogicProcedure::ExecuteBoolean(TSLContext* Context) {
    const bool b = SLOperandAs<TSLBoolean>(Context, 0)->GetBooleanValue();
    const bool a = static_cast<TSLBoolean*>(SLOperand(Context, 1))->GetBooleanValue();
    ReplaceBool(Context, 2, Op(a ? 1u : 0u, b ? 1u : 0u) != 0);
}

uint64_t TSLAndProcedure::Op(uint64_t A, uint64_t B) const { return A & B; }
uint64_t TSLOrProcedure::Op(uint64_t A, uint64_t B) const { return A | B; }
uint64_t TSLXorProcedure::Op(uint64_t A, uint64_t B) const { return A ^ B; }

void TSLNotProcedure::RegisterProcedures() {
    Register(&TSLNotProcedure::ExecuteLongint, TSLLongint::ClassInfo, 0);
    Register(&TSLNotProcedure::ExecuteBoolean, TSLBoolean::ClassInfo, 0);
}

// Flips all the bits, so 0 gives -1 and 5 gives -6; only the boolean variant is a logical not.
void TSLNotProcedure::ExecuteLongint(TSLContext* Context) {
    const int64_t x = static_cast<TSLLongint*>(SLOperand(Context, 0))->GetLongintValue();
    ReplaceInt(Context, 1, ~x);
}

void TSLNotProcedure::ExecuteBoolean(TSLContext* Context) {
    const bool x = static_cast<TSLBoolean*>(SLOperand(Context, 0))->GetBooleanValue();
    ReplaceBool(Context, 1, !x);
}

// ---------------------------------------------------------------- comparison

int SLCompareTextASCII(std::string_view A, std::string_view B) noexcept {
    const std::size_t n = std::min(A.size(), B.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Compares code points, not bytes: the euro sign, byte 0x80, is U+20AC and sorts after
        // every Latin-1 letter.
        char32_t a = Cp1252ToUnicode(static_cast<unsigned char>(A[i]));
        char32_t b = Cp1252ToUnicode(static_cast<unsigned char>(B[i]));
        // Only the unaccented letters are folded, so accented ones stay case-sensitive. Folding is
        // to upper case, which puts "_" after the letters.
        if (a >= U'a' && a <= U'z') a -= 32;
        if (b >= U'a' && b <= U'z') b -= 32;
        if (a != b) return a < b ? -1 : 1;
    }
    // With equal beginnings the shorter text comes first: "ab" sorts before "ABC".
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

// As in TSLArithProcedure::Execute, a new ordering needs its case here, or it takes the general
// path each time.
void TSLCompare::Execute(TSLContext* Context) {
    // (Only the procedures of those orderings set them; each has the
    // common case compiled in its own Execute.)
    switch (FOrder) {
    case TOrder::Lt: static_cast<TSLLtProcedure*>(this)->TSLLtProcedure::Execute(Context); return;
    case TOrder::Le: static_cast<TSLLeProcedure*>(this)->TSLLeProcedure::Execute(Context); return;
    case TOrder::Gt: static_cast<TSLGtProcedure*>(this)->TSLGtProcedure::Execute(Context); return;
    case TOrder::Ge: static_cast<TSLGeProcedure*>(this)->TSLGeProcedure::Execute(Context); return;
    case TOrder::Other: break;
    }
    ExecuteGeneral(Context);
}

namespace {
// The ordering of x and y.
template <TSLCompare::TOrder Order>
[[gnu::always_inline]] inline bool Ordered(double x, double y) noexcept {
    // SLOrderedReals has to agree with the CompareNumbers methods, NaN included. Otherwise the
    // answer would depend on whether a spare boolean happened to be at hand.
    constexpr TSLIntegerOp op = Order == TSLCompare::TOrder::Lt ? TSLIntegerOp::Lt
        : Order == TSLCompare::TOrder::Le                       ? TSLIntegerOp::Le
        : Order == TSLCompare::TOrder::Gt                       ? TSLIntegerOp::Gt
                                                                : TSLIntegerOp::Ge;
    return SLOrderedReals(op, x, y);
}
} // namespace

// Each way out to a slower path is taken before the stack changes, so the operands can be read
// again there. Since the values are compared as doubles, 9007199254740992 and 9007199254740993
// count as equal: lt is false and le true.
template <TSLCompare::TOrder Order>
[[gnu::always_inline]] inline void TSLCompare::ExecuteOrdered(TSLContext* Context) {
    // Two integers on a plain operand stack and a spare boolean for the
    // result, the common case, worked out without a call.
    TSLObject *ao, *bo;
    TSLObjectList* ops = TopTwoOperands(Context, ao, bo);
    if (!ops) [[unlikely]]
        return ExecuteGeneral(Context);
    // (The number classes are final: the trait names the class.)
    if (!ao->HasTrait(slLongint) || !bo->HasTrait(slLongint)) [[unlikely]]
        return ExecuteNumbers<Order>(Context, *ops);
    // (Compared as doubles, as CompareNumbers compares them.)
    const bool r = Ordered<Order>(
        static_cast<double>(static_cast<const TSLLongint*>(ao)->TSLLongint::GetLongintValue()),
        static_cast<double>(static_cast<const TSLLongint*>(bo)->TSLLongint::GetLongintValue()));
    // Taken last, once both operands are known to fit: from here on the spare has to end up on the
    // stack as the result.
    TSLObject* spare = Context->TakeSpareBoolean();
    if (!spare) [[unlikely]]
        return ExecuteGeneral(Context);
    static_cast<TSLBoolean*>(spare)->SetBooleanValue(r);
    SLReplaceTopTwoBy(Context, *ops, bo, spare);
}

template <TSLCompare::TOrder Order>
void TSLCompare::ExecuteNumbers(TSLContext* Context, TSLObjectList& Ops) {
    // Two numbers, at least one a real, the two top operands (not nil).
    TRef<TSLObject>* top = Ops.data() + Ops.size();
    TSLObject* ao = top[-2].Get();
    TSLObject* bo = top[-1].Get();
    constexpr uint8_t number = slLongint | slDouble;
    // The caller has ruled out only nil and two integers, so strings and other objects still
    // arrive here. After this check asDouble can take whatever is not an integer as a real.
    if (!ao->HasTrait(number) || !bo->HasTrait(number)) return ExecuteGeneral(Context);
    TSLObject* spare = Context->TakeSpareBoolean();
    if (!spare) return ExecuteGeneral(Context);
    const auto asDouble = [](const TSLObject* o) {
        return o->HasTrait(slLongint)
            ? static_cast<double>(static_cast<const TSLLongint*>(o)->TSLLongint::GetLongintValue())
            : static_cast<const TSLDouble*>(o)->TSLDouble::GetDoubleValue();
    };
    static_cast<TSLBoolean*>(spare)->SetBooleanValue(Ordered<Order>(asDouble(ao), asDouble(bo)));
    SLReplaceTopTwoBy(Context, Ops, bo, spare);
}

// The second operand decides the kind of comparison: a number demands a number below it, anything
// else must be a string with a string below it. A mixed pair raises with both operands still on
// the stack.
void TSLCompare::ExecuteGeneral(TSLContext* Context) {
    TSLObject* b = SLOperand(Context, 0);
    TSLObject* a = SLOperand(Context, 1);
    bool r = false;
    // Numbers with numbers, strings with strings.
    if (b && b->InheritsFrom(TSLNumber::ClassInfo)) {
        if (!a || !a->InheritsFrom(TSLNumber::ClassInfo)) SLWrongOperand(a, "an integer or a real", 1);
        r = CompareNumbers(static_cast<TSLNumber*>(a), static_cast<TSLNumber*>(b));
    } else {
        if (!b || !b->InheritsFrom(TSLString::ClassInfo))
            SLWrongOperand(b, "an integer, a real or a string", 0);
        if (!a || !a->InheritsFrom(TSLString::ClassInfo)) SLWrongOperand(a, "a string", 1);
        r = CompareStrings(static_cast<TSLString*>(a), static_cast<TSLString*>(b));
    }
    SLPopOperands(Context, 2);
    SLPushOwnedOperand(Context, SLNewBoolean(Context, r));
}

void TSLLtProcedure::Execute(TSLContext* Context) { ExecuteOrdered<TOrder::Lt>(Context); }
void TSLLeProcedure::Execute(TSLContext* Context) { ExecuteOrdered<TOrder::Le>(Context); }
void TSLGtProcedure::Execute(TSLContext* Context) { ExecuteOrdered<TOrder::Gt>(Context); }
void TSLGeProcedure::Execute(TSLContext* Context) { ExecuteOrdered<TOrder::Ge>(Context); }

namespace {
// Strings with kept letters compare by their kept forms (a kept letter
// after the characters code page 1252 has, in the order of its code point).
int CompareText(const TSLString* A, const TSLString* B) {
    if (A->HasKeptLetters() || B->HasKeptLetters()) [[unlikely]]
        return SLCompareTextASCII(A->GetKeptText(), B->GetKeptText());
    return SLCompareTextASCII(A->GetStringValue(), B->GetStringValue());
}
} // namespace

bool TSLLtProcedure::CompareNumbers(const TSLNumber* Op1, const TSLNumber* Op2) {
    return Op1->GetDoubleValue() < Op2->GetDoubleValue();
}
bool TSLLtProcedure::CompareStrings(const TSLString* Op1, const TSLString* Op2) {
    return CompareText(Op1, Op2) < 0;
}
bool TSLLeProcedure::CompareNumbers(const TSLNumber* Op1, const TSLNumber* Op2) {
    return Op1->GetDoubleValue() <= Op2->GetDoubleValue();
}
bool TSLLeProcedure::CompareStrings(const TSLString* Op1, const TSLString* Op2) {
    return CompareText(Op1, Op2) <= 0;
}
// gt and ge are the negations of ge and gt with the operands exchanged, so
// they hold when either value is not a number.
bool TSLGtProcedure::CompareNumbers(const TSLNumber* Op1, const TSLNumber* Op2) {
    // For NaN and 1, "1 >= NaN" is false and its negation true, where a plain ">" would give
    // false.
    return !(Op2->GetDoubleValue() >= Op1->GetDoubleValue());
}
bool TSLGtProcedure::CompareStrings(const TSLString* Op1, const TSLString* Op2) {
    return CompareText(Op1, Op2) > 0;
}
bool TSLGeProcedure::CompareNumbers(const TSLNumber* Op1, const TSLNumber* Op2) {
    return !(Op2->GetDoubleValue() > Op1->GetDoubleValue());
}
bool TSLGeProcedure::CompareStrings(const TSLString* Op1, const TSLString* Op2) {
    return CompareText(Op1, Op2) >= 0;
}

// No class is demanded here: the second operand's IsEqual decides, and it is handed the first one
// even when that is nil. Two nils are equal. The answer is taken before the pop, which may free
// both.
void TSLEqProcedure::Execute(TSLContext* Context) {
    TSLObject* b = SLOperand(Context, 0);
    TSLObject* a = SLOperand(Context, 1);
    const bool r = b ? b->IsEqual(a) : a == nullptr;
    SLPopOperands(Context, 2);
    SLPushOwnedOperand(Context, SLNewBoolean(Context, r));
}

void TSLNeProcedure::Execute(TSLContext* Context) {
    TSLObject* b = SLOperand(Context, 0);
    TSLObject* a = SLOperand(Context, 1);
    // Kept as the exact negation of the test in TSLEqProcedure; a change to one has to be made in
    // the other.
    const bool r = !(b ? b->IsEqual(a) : a == nullptr);
    SLPopOperands(Context, 2);
    SLPushOwnedOperand(Context, SLNewBoolean(Context, r));
}

// Tells which inlined integer operation an object stands for. Class identity is tested by the
// address of its ClassInfo, so a derived class gives None and keeps its own Execute.
TSLIntegerOp SLIntegerOpOf(const TSLObject* Obj) noexcept {
    if (!Obj) return TSLIntegerOp::None;
    // (Exactly these classes: a subclass may do more.)
    const TClassInfo* c = &Obj->ClassType();
    if (c == &TSLAddProcedure::ClassInfo) return TSLIntegerOp::Add;
    if (c == &TSLSubProcedure::ClassInfo) return TSLIntegerOp::Sub;
    if (c == &TSLMulProcedure::ClassInfo) return TSLIntegerOp::Mul;
    if (c == &TSLLtProcedure::ClassInfo) return TSLIntegerOp::Lt;
    if (c == &TSLLeProcedure::ClassInfo) return TSLIntegerOp::Le;
    if (c == &TSLGtProcedure::ClassInfo) return TSLIntegerOp::Gt;
    if (c == &TSLGeProcedure::ClassInfo) return TSLIntegerOp::Ge;
    return TSLIntegerOp::None;
}

} // namespace vo
