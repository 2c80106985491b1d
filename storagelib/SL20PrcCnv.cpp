#include "storagelib/SL20PrcCnv.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <limits>

#include "platform/Cp1252.h"
#include "storagelib/SL20PrcNum.h"
#include "storagelib/SL20Str.h"

namespace vo {

namespace {

void Replace(TSLContext* Context, int N, const TRef<TSLObject>& R) {
    SLPopOperands(Context, N);
    SLPushOperand(Context, R);
}

// A copy: the operand may be popped while the text is in use.
MyAnsiString StringAt(TSLContext* Context, int Depth) {
    return MyAnsiString(SLOperandAs<TSLString>(Context, Depth)->GetStringValue());
}

int64_t IntAt(TSLContext* Context, int Depth) { return SLOperandAs<TSLLongint>(Context, Depth)->GetLongintValue(); }

// The width of "pad" and "padr": the whole number (one beyond the longest
// string is refused, not cut to its low 32 bits; one below 0 adds nothing).
int32_t WidthAt(TSLContext* Context, int Depth, const char* Procedure) {
    const int64_t width = IntAt(Context, Depth);
    if (width > SLSizeLimits().MaxStringLength)
        throw Exception(std::string(Procedure) + ": width (" + std::to_string(width) + ") out of bounds");
    return static_cast<int32_t>(std::max<int64_t>(width, 0));
}

} // namespace

bool SLTryStrToInt64(std::string_view Text, int64_t& Value) {
    try {
        Value = SLStrToInt64(Text);
        return true;
    } catch (const EConvertError&) {
        return false;
    }
}

// ---------------------------------------------------------------- cvi, cvr, cvs

void TSLCviProcedure::RegisterProcedures() {
    Register(&TSLCviProcedure::ExecuteDouble, TSLDouble::ClassInfo, 0);
    Register(&TSLCviProcedure::ExecuteLongint, TSLLongint::ClassInfo, 0);
    Register(&TSLCviProcedure::ExecuteString, TSLString::ClassInfo, 0);
}

void TSLCviProcedure::ExecuteDouble(TSLContext* Context) {
    const double x = static_cast<TSLDouble*>(SLOperand(Context, 0))->GetDoubleValue();
    Replace(Context, 1, MakeRef<TSLLongint>(SLRealToInt64(std::trunc(x))));
}

void TSLCviProcedure::ExecuteLongint(TSLContext*) {}

void TSLCviProcedure::ExecuteString(TSLContext* Context) {
    const MyAnsiString text(static_cast<TSLString*>(SLOperand(Context, 0))->GetStringValue());
    int64_t value = 0;
    if (!SLTryStrToInt64(text, value)) throw EConvertError("''" + text + "'' is not a valid integer value");
    Replace(Context, 1, MakeRef<TSLLongint>(value));
}

void TSLCvrProcedure::RegisterProcedures() {
    Register(&TSLCvrProcedure::ExecuteDouble, TSLDouble::ClassInfo, 0);
    Register(&TSLCvrProcedure::ExecuteLongint, TSLLongint::ClassInfo, 0);
    Register(&TSLCvrProcedure::ExecuteString, TSLString::ClassInfo, 0);
}

void TSLCvrProcedure::ExecuteDouble(TSLContext*) {}

void TSLCvrProcedure::ExecuteLongint(TSLContext* Context) {
    // The whole 64-bit value (not only its low 32 bits).
    const int64_t x = static_cast<TSLLongint*>(SLOperand(Context, 0))->GetLongintValue();
    Replace(Context, 1, MakeRef<TSLDouble>(static_cast<double>(x)));
}

void TSLCvrProcedure::ExecuteString(TSLContext* Context) {
    const double x = SLStrToFloat(static_cast<TSLString*>(SLOperand(Context, 0))->GetStringValue());
    Replace(Context, 1, MakeRef<TSLDouble>(x));
}

void TSLCvsProcedure::RegisterProcedures() {
    Register(&TSLCvsProcedure::ExecuteNumber, TSLLongint::ClassInfo, 0);
    Register(&TSLCvsProcedure::ExecuteNumber, TSLDouble::ClassInfo, 0);
    Register(&TSLCvsProcedure::ExecuteIdent, TSLIdent::ClassInfo, 0);
}

void TSLCvsProcedure::ExecuteNumber(TSLContext* Context) {
    const MyAnsiString text = static_cast<TSLNumber*>(SLOperand(Context, 0))->GetStringValue();
    Replace(Context, 1, MakeRef<TSLString>(text));
}

void TSLCvsProcedure::ExecuteIdent(TSLContext* Context) {
    // (A name made of a string with kept letters gives them back.)
    const MyAnsiString text(static_cast<TSLIdent*>(SLOperand(Context, 0))->GetIdentValue());
    Replace(Context, 1, MakeRef<TSLString>(text, TSLString::TForm::Text));
}

void TSLCvnProcedure::Execute(TSLContext* Context) {
    const MyAnsiString text = StringAt(Context, 0);
    Replace(Context, 1, MakeRef<TSLIdent>(text, false));
}

void TSLChkiProcedure::Execute(TSLContext* Context) {
    int64_t value = 0;
    const bool ok = SLTryStrToInt64(StringAt(Context, 0), value);
    Replace(Context, 1, MakeRef<TSLBoolean>(ok));
}

void TSLChkrProcedure::Execute(TSLContext* Context) {
    bool ok = true;
    try {
        (void)SLStrToFloat(StringAt(Context, 0));
    } catch (const EConvertError&) {
        ok = false;
    }
    Replace(Context, 1, MakeRef<TSLBoolean>(ok));
}

// ---------------------------------------------------------------- radix texts

void TSLCvriProcedure::Execute(TSLContext* Context) {
    const int32_t base = SLLow32(IntAt(Context, 0));
    const int64_t value = StrBaseXToInt(StringAt(Context, 1), base);
    Replace(Context, 2, MakeRef<TSLLongint>(value));
}

void TSLCvrsProcedure::Execute(TSLContext* Context) {
    const int32_t base = SLLow32(IntAt(Context, 0));
    MyAnsiString text = IntToStrBaseX(base, IntAt(Context, 1));
    Replace(Context, 2, MakeRef<TSLString>(std::move(text)));
}

void TSLCvrliProcedure::Execute(TSLContext* Context) {
    const int64_t value = StrChArrToInt(StringAt(Context, 0), SLCharArray35);
    Replace(Context, 1, MakeRef<TSLLongint>(value));
}

void TSLCvrlsProcedure::Execute(TSLContext* Context) {
    MyAnsiString text = IntToStrChArr(SLCharArray35, IntAt(Context, 0));
    Replace(Context, 1, MakeRef<TSLString>(std::move(text)));
}

namespace {
// Pads a string to Width characters with the first character of Fill, in
// front or behind. Characters are counted as the string words count them: a
// kept letter (of the string or of the fill) is one character, and the fill
// repeats the whole letter.
void Pad(TSLContext* Context, const char* Name, bool Leading) {
    const auto* fill = SLOperandAs<TSLString>(Context, 0);
    const std::string_view fillText = fill->GetStringValue();
    if (fillText.empty()) throw Exception(std::string(Name) + ": fill text is empty");
    const int32_t width = WidthAt(Context, 1, Name);
    const auto* s = SLOperandAs<TSLString>(Context, 2);
    if (!s->HasKeptLetters() && !fill->HasKeptLetters()) {
        const std::string_view text = s->GetStringValue();
        const char c = fillText.front();
        Replace(Context, 3,
                MakeRef<TSLString>(Leading ? AddLeadingChars(text, width, c) : AddTrailingChars(text, width, c)));
        return;
    }
    // Both in the kept form: the fill's first character whole (a byte 0x81
    // of a fill without kept letters is the kept U+0081, so that it joins
    // the text as the byte it is).
    const MyAnsiString unit = fill->HasKeptLetters()
        ? MyAnsiString(fillText.substr(0, std::max<std::size_t>(KeptCharacterLength(fillText, 0), 1)))
        : KeptFormOfBytes(fillText.substr(0, 1));
    const MyAnsiString text = s->GetKeptText();
    const int64_t missing = std::max<int64_t>(int64_t{width} - s->CharacterCount(), 0);
    // (The width counts characters; the bytes of a kept letter are more.)
    if (missing * static_cast<int64_t>(unit.size()) + static_cast<int64_t>(text.size()) > SLSizeLimits().MaxStringLength)
        throw Exception(std::string(Name) + ": width (" + std::to_string(width) + ") out of bounds");
    MyAnsiString out;
    out.reserve(static_cast<std::size_t>(missing) * unit.size() + text.size());
    if (!Leading) out += text;
    for (int64_t i = 0; i < missing; ++i) out += unit;
    if (Leading) out += text;
    Replace(Context, 3, MakeRef<TSLString>(out, TSLString::TForm::Text));
}
} // namespace

void TSLPadProcedure::Execute(TSLContext* Context) { Pad(Context, "pad", true); }

void TSLPadrProcedure::Execute(TSLContext* Context) { Pad(Context, "padr", false); }

// ---------------------------------------------------------------- object handles

void TSLObjToIntProcedure::Execute(TSLContext* Context) {
    const int32_t handle = SLObjectHandles().Add(SLOperand(Context, 0));
    Replace(Context, 1, MakeRef<TSLLongint>(handle));
}

void TSLIntToObjProcedure::Execute(TSLContext* Context) {
    const int32_t handle = SLLow32(IntAt(Context, 0));
    TRef<TSLObject> obj(SLObjectHandles().Find(handle));
    SLPopOperands(Context, 1);
    SLPushOperand(Context, obj.Get());
}

int32_t TSLObjectHandles::Add(TSLObject* Obj) {
    if (!Obj) return 0;
    if (const auto it = FByObject.find(Obj); it != FByObject.end()) {
        ++FEntries.at(it->second).Refs;
        return it->second;
    }
    for (;;) {
        const int32_t handle = FNext;
        FNext = FNext == std::numeric_limits<int32_t>::max() ? 1 : FNext + 1;
        if (FEntries.count(handle)) continue;
        FEntries.emplace(handle, TEntry{TRef<TSLObject>(Obj), 1});
        FByObject.emplace(Obj, handle);
        return handle;
    }
}

TSLObject* TSLObjectHandles::Find(int32_t Handle) const {
    if (Handle == 0) return nullptr;
    const auto it = FEntries.find(Handle);
    if (it == FEntries.end())
        throw Exception(std::string(ClassName()) + ".Find: unknown object handle " + std::to_string(Handle));
    return it->second.Obj.Get();
}

void TSLObjectHandles::Release(int32_t Handle) noexcept {
    const auto it = FEntries.find(Handle);
    if (it == FEntries.end() || --it->second.Refs > 0) return;
    // Out of the table first, released after: the object's destructor may
    // reach the table again.
    TRef<TSLObject> obj = std::move(it->second.Obj);
    FByObject.erase(obj.Get());
    FEntries.erase(it);
}

void TSLObjectHandles::Clear() noexcept {
    std::unordered_map<int32_t, TEntry> entries;
    entries.swap(FEntries);
    FByObject.clear();
}

TSLObjectHandles& SLObjectHandles() {
    static auto* table = new TSLObjectHandles();
    return *table;
}

} // namespace vo
