/*
 * Evaluates named visibility flags, some of them calculated from others by postfix equations.
 * LoadFlags creates the flags, has SetEquation turn each equation into a byte string, and then
 * sorts the flags into calculation steps so that operands come before the flags that use them. For
 * a calculation, PrepareCalculation sets every flag to false, the plain flags then need their
 * values, and ExecuteCalculation works through the steps in order. Taking a snapshot beforehand
 * lets CompareSnapshot tell afterwards whether the values still match.
 */
#include "parameters/VisCtrl.h"

#include "kernel/Debug.h"

#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"

#include <algorithm>

namespace vo {

// ------------------------------------------------------------------ bit stack

void TBitStack::Push(std::uint8_t B) {
    if (StackPtr >= static_cast<std::int32_t>(Stack.size()) - 1)
        throw Exception(MyAnsiString(ClassName()) + ".Push: stack overflow");
    Stack[static_cast<std::size_t>(StackPtr++)] = B;
}

std::uint8_t TBitStack::Pop() {
    if (StackPtr == 0)
        throw Exception(MyAnsiString(ClassName()) + ".Pop: stack underflow");
    // StackPtr names the next free slot, so it is decreased before reading.
    return Stack[static_cast<std::size_t>(--StackPtr)];
}

// ------------------------------------------------------------------ flags

void TVisibilityFlag::SetEquation(const TSLArray& EquArr) {
    // The bytes are collected in a local string and moved to FEquation only at the end, so an
    // equation that raises midway never replaces the stored one.
    MyAnsiString equation;
    for (int i = 0; i < EquArr.GetCount(); ++i) {
        const MyAnsiString element = EquArr.GetStrAtIndex(i);
        // A single character is taken as an operator, never as a flag name, so a flag with a
        // one-character name cannot be an operand.
        if (element.size() == 1) {
            switch (element[0]) {
            case '!': equation += static_cast<char>(TokenNot); break;
            case '#': equation += static_cast<char>(TokenOr); break;
            case '&': equation += static_cast<char>(TokenAnd); break;
            default: throw Exception("undefined command token: " + element);
            }
            continue;
        }
        TVisibilityFlag* operand = &FOwner->GetFlag(element);
        // An operand used twice shares one index. The elements "A1", "B1", "&", "A1", "!", "#"
        // become 0, 1, TokenAnd, 0, TokenNot, TokenOr.
        auto it = std::find(FFlagList.begin(), FFlagList.end(), operand);
        if (it == FFlagList.end()) {
            // Indexes and operator tokens share one byte, and Calculate takes any byte below the
            // list size as an operand. The list must therefore stay too short to reach a token
            // value.
            if (FFlagList.size() >= OperandLimit)
                throw Exception(MyAnsiString(ClassName()) + ".SetEquation: too many operands");
            FFlagList.push_back(operand);
            it = FFlagList.end() - 1;
        }
        equation += static_cast<char>(it - FFlagList.begin());
    }
    FEquation = std::move(equation);
}

// Runs the postfix equation on a stack shared between flags, hence the Clear at the start. For (A1
// and B1) or not A1, with A1 true and B1 false, "&" leaves 0, "!" turns the second A1 into 0, and
// "#" gives 0, so the flag becomes false.
void TVisibilityFlag::Calculate(TBitStack& BitStack) {
    BitStack.Clear();
    for (const char c : FEquation) {
        // A plain char may be signed; without the cast, a byte above 127 would turn negative and
        // match neither an index nor a token as intended.
        const auto token = static_cast<std::uint8_t>(c);
        if (token < FFlagList.size()) {
            BitStack.Push(FFlagList[token]->FValue ? 1 : 0);
        } else if (token == TokenNot) {
            BitStack.Push(BitStack.Pop() ? 0 : 1);
        } else if (token == TokenOr) {
            // Both operands are popped before they are combined, because || would skip the second
            // Pop when the first is true and leave a stray value on the stack.
            const std::uint8_t a = BitStack.Pop();
            const std::uint8_t b = BitStack.Pop();
            BitStack.Push((a || b) ? 1 : 0);
        } else if (token == TokenAnd) {
            const std::uint8_t a = BitStack.Pop();
            const std::uint8_t b = BitStack.Pop();
            BitStack.Push((a && b) ? 1 : 0);
        } else {
            throw Exception(MyAnsiString(ClassName()) + ".Calculate: command token error");
        }
    }
    // A flag without an equation ends here and keeps the value it was given from outside.
    if (BitStack.Count() == 0)
        return;
    if (BitStack.Count() > 1)
        throw Exception(MyAnsiString(ClassName()) + ".Calculate: error in equation");
    FValue = BitStack.Pop() != 0;
}

// Tries to place the flag in step ACalcStep and returns whether it has a step by now. Step 0 first
// discards the result of an earlier ordering. An operand must lie in a strictly lower step, so one
// placed during this same pass does not count yet, and at step 0 only flags without operands
// succeed.
bool TVisibilityFlag::SetupCalcOrder(std::uint8_t ACalcStep) {
    if (ACalcStep == 0)
        FCalcStep = Unassigned;
    if (FCalcStep == Unassigned) {
        for (const TVisibilityFlag* operand : FFlagList)
            if (operand->FCalcStep >= ACalcStep)
                return false;
        FCalcStep = ACalcStep;
    }
    return FCalcStep != Unassigned;
}

// ------------------------------------------------------------------ controller

bool TVisibilityController::TNameLess::operator()(const MyAnsiString& A, const MyAnsiString& B) const {
    return SLCompareNames(A, B) < 0;
}

TVisibilityController::TVisibilityController() = default;
TVisibilityController::~TVisibilityController() = default;

// Works in two passes: the first creates all flags of the module, the second compiles the
// equations, so an equation may name a flag that is listed after it. Flags of modules loaded
// earlier remain and can be operands too.
void TVisibilityController::LoadFlags(const TSLDictionary& InitDict) {
    if (!InitDict.NameExists("VisibilityFlags"))
        return;
    auto* flags = dynamic_cast<TSLArray*>(InitDict.GetObjWithName("VisibilityFlags"));
    if (!flags)
        throw EInvalidCast();
    auto entry = [&](int i) -> TSLDictionary& {
        auto* d = dynamic_cast<TSLDictionary*>(flags->GetObjAtIndex(i));
        if (!d)
            throw EInvalidCast();
        return *d;
    };
    for (int i = 0; i < flags->GetCount(); ++i) {
        const TSLDictionary& d = entry(i);
        const MyAnsiString type = d.GetStrWithName("Type");
        const MyAnsiString name = d.GetStrWithName("Name");
        // Only the first character of the type counts; an empty type becomes '\0' and ends in the
        // error branch.
        const char kind = type.empty() ? '\0' : type[0];
        if (kind == 'B' || kind == 'C') {
            if (FlagList.contains(name))
                throw Exception(MyAnsiString(ClassName()) + ".LoadFlags: visibility flag with name '" + name + "' already exists");
            FlagList.emplace(name, std::make_unique<TVisibilityFlag>(*this));
        } else if (kind == 'I') {
            // Imported from a module loaded before: one that is missing
            // makes the flags that use it fail, not the whole module.
            if (!FindFlag(name))
                LogWarning(MyAnsiString(ClassName()) + ".LoadFlags: visibility flag with name '" + name + "' not found");
        } else {
            throw Exception("unknow visibility flag type '" + type + "' for '" + name + "'");
        }
    }
    for (int i = 0; i < flags->GetCount(); ++i) {
        const TSLDictionary& d = entry(i);
        const MyAnsiString type = d.GetStrWithName("Type");
        if (type.empty() || type[0] != 'C')
            continue;
        auto* equation = dynamic_cast<TSLArray*>(d.GetObjWithName("Equation"));
        if (!equation)
            throw EInvalidCast();
        GetFlag(d.GetStrWithName("Name")).SetEquation(*equation);
    }
    // Orders all flags again, including those of earlier modules.
    SetupCalcOrder();
}

TVisibilityFlag* TVisibilityController::FindFlag(const MyAnsiString& AName) const {
    auto it = FlagList.find(AName);
    return it == FlagList.end() ? nullptr : it->second.get();
}

// Raises instead of returning null, which is how an equation naming an unknown flag fails in
// SetEquation.
TVisibilityFlag& TVisibilityController::GetFlag(const MyAnsiString& AName) const {
    if (TVisibilityFlag* f = FindFlag(AName))
        return *f;
    throw Exception("visibility flag with name '" + AName + "' not found");
}

// Searches by address, one flag after another; a pointer that is not in the list gives an empty
// name.
MyAnsiString TVisibilityController::GetNameOfFlag(const TVisibilityFlag* AFlag) const {
    for (const auto& [name, flag] : FlagList)
        if (flag.get() == AFlag)
            return name;
    return {};
}

void TVisibilityController::PrepareCalculation() {
    for (auto& [name, flag] : FlagList) flag->SetValue(false);
}

void TVisibilityController::CreateSnapshot() {
    for (auto& [name, flag] : FlagList) flag->CreateSnapshot();
}

// Stops at the first flag that differs; with no flags at all the result is true.
bool TVisibilityController::CompareSnapshot() const {
    return std::all_of(FlagList.begin(), FlagList.end(), [](const auto& e) { return e.second->CompareSnapshot(); });
}

// Flags within one step never use each other, so their order inside the step does not matter.
void TVisibilityController::ExecuteCalculation() {
    for (unsigned step = 0; step <= FLastCalcStep; ++step)
        for (auto& [name, flag] : FlagList)
            if (flag->CalcStep() == step)
                flag->Calculate(BitStack);
}

// Raises the step until every flag has one. If C1 is not B1, and C2 is C1 and B1, then B1 gets
// step 0, C1 step 1 and C2 step 2, and FLastCalcStep ends at 2.
void TVisibilityController::SetupCalcOrder() {
    FLastCalcStep = 0;
    for (;;) {
        bool all = true;
        // The loop goes on after a failure, since every flag must be reset at step 0 and tried at
        // each step.
        for (auto& [name, flag] : FlagList)
            if (!flag->SetupCalcOrder(FLastCalcStep))
                all = false;
        if (all || FLastCalcStep == TVisibilityFlag::Unassigned)
            break;
        ++FLastCalcStep;
    }
    // Flags in a circle wait for each other and never get a step, and neither does a flag that
    // depends on them.
    for (const auto& [name, flag] : FlagList)
        if (flag->CalcStep() == TVisibilityFlag::Unassigned)
            throw Exception(MyAnsiString(ClassName()) + ".SetupCalcOrder: circular references");
}

} // namespace vo
