/*
 * Picks the handler of a built-in word by the class of its operands, words the errors about
 * operands, and fills the System dictionary. A word lists its handlers on its first run; Execute
 * then tries them in that order and remembers the last choice where one operand alone decides it.
 * When no handler fits, the kinds the handlers take are turned into plain words and thrown
 * together with the program's own message. SLReportText later joins such a message with its
 * explanation, or derives one from a class name at the start of the message. The System words come
 * from one constant table, which the compiler checks for its size and for double names.
 */
#include "storagelib/SL20Prc.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "storagelib/SL20PrcCnv.h"
#include "storagelib/SL20PrcCol.h"
#include "storagelib/SL20PrcCtl.h"
#include "storagelib/SL20PrcFil.h"
#include "storagelib/SL20PrcNum.h"
#include "storagelib/SL20PrcStk.h"
#include "storagelib/SL20Cla.h"
#include "storagelib/SL20Rec.h"
#include "storagelib/SL20Stk.h"

namespace vo {

// ---------------------------------------------------------------- TSLPolymorphProcedure

namespace {
// Obj->InheritsFrom(Class), quick for the classes most handlers are for.
bool IsOfClass(const TSLObject& Obj, const TClassInfo& Class) noexcept {
    // The trait tests stand in for InheritsFrom, so they have to give the same answer; otherwise
    // the entry chosen in Execute would change.
    if (&Class == &TSLLongint::ClassInfo) return Obj.HasTrait(TSLObject::slLongint);
    if (&Class == &TSLDouble::ClassInfo) return Obj.HasTrait(TSLObject::slDouble);
    return Obj.InheritsFrom(Class);
}
} // namespace

// The base version just throws. EnsureRegistered then never reaches the line that sets
// FRegistered, so a word without its own list fails in this way on every run, not only on the
// first.
void TSLPolymorphProcedure::RegisterProcedures() {
    throw Exception(std::string(ClassName()) + ".RegisterProcedures not overwritten");
}

// FRegistered is set last and the count starts at zero, so a registration that threw halfway is
// begun again from an empty list at the next run, without double entries.
void TSLPolymorphProcedure::EnsureRegistered() {
    if (FRegistered) return;
    ProcedureCount = 0;
    RegisterProcedures();
    FRegistered = true;
}

// Entries are tried in the order they are registered and the first match wins, so a handler for a
// subclass has to be registered before one for its base.
void TSLPolymorphProcedure::RegisterProcedureForClassName(TPolyProcRef AProcedure, const TClassInfo& AClass,
                                                          int32_t AIndex) {
    // Checked before anything is changed, so a list that is full stays as it was when this throws.
    if (ProcedureCount >= MaxEntries)
        throw Exception("Procedure array has only " + std::to_string(MaxEntries) + " entries");
    ProcedureArray[static_cast<std::size_t>(ProcedureCount++)] = TProcEntry{&AClass, AIndex, AProcedure};
    // FOneDepth is the operand depth all entries share, or -1 once they differ. The count is
    // already raised here, so 1 means the first entry. Depths 0, 0 give 0; depths 0, 1 give -1,
    // and a further 0 leaves it at -1 because -1 does not equal 0.
    FOneDepth = ProcedureCount == 1 || FOneDepth == AIndex ? AIndex : -1;
    // A new entry may change which handler fits, so the remembered choice is dropped.
    FLastClass = nullptr;
}

// A remembered class leads straight to its handler; otherwise the entries are walked, each looking
// at the operand of its own depth. If none matches, the rest of the method builds the error, and
// SLWrongOperand leaves by throwing.
void TSLPolymorphProcedure::Execute(TSLContext* Context) {
    // FLastClass is set only after registration and only with a shared depth, so this path needs
    // no EnsureRegistered and FOneDepth is not -1 here.
    if (FLastClass) {
        // (The same operand the first entry examines, so a stack too shallow
        // fails here just as it would below.)
        const TSLObject* o = SLOperand(Context, FOneDepth);
        // The class must be exactly the remembered one. A subclass might match an earlier entry,
        // so it goes through the full walk.
        if (o && &o->ClassType() == FLastClass) {
            (this->*FLastProcedure)(Context);
            return;
        }
    }
    EnsureRegistered();
    const TSLObject* examined = nullptr;
    for (int i = 0; i < ProcedureCount; ++i) {
        const TProcEntry& e = ProcedureArray[static_cast<std::size_t>(i)];
        examined = SLOperand(Context, e.AIndex);
        if (examined && IsOfClass(*examined, *e.AClass)) {
            // With differing depths the class of one operand does not settle the choice: an entry
            // for another operand could match first next time. Only a shared depth allows the
            // choice to be kept.
            if (FOneDepth >= 0) {
                FLastClass = &examined->ClassType();
                FLastProcedure = e.AProcedure;
            }
            (this->*e.AProcedure)(Context);
            return;
        }
    }
    // The kinds the entries of the operand examined last take.
    const int32_t depth = ProcedureArray[static_cast<std::size_t>(ProcedureCount - 1)].AIndex;
    // Entries for other depths are left out, since the message speaks of one operand. Classes that
    // share a text, such as TSLCollection and TSLComposite, are named once.
    std::vector<std::string> kinds;
    for (int i = 0; i < ProcedureCount; ++i) {
        const TProcEntry& e = ProcedureArray[static_cast<std::size_t>(i)];
        std::string kind = SLKindText(*e.AClass);
        if (e.AIndex == depth && std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            kinds.push_back(std::move(kind));
    }
    // The last two kinds are joined by "or", those before by commas: two give "an integer or a
    // real", three give "an integer, a real or a string".
    std::string expected;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        expected += (i == 0 ? "" : i + 1 == kinds.size() ? " or "
                                                         : ", ") +
            kinds[i];
    SLWrongOperand(examined, expected, depth,
                   "Procedure '" + std::string(ClassName()) + "' doesn't work on object with class " +
                       (examined ? examined->ClassName() : "nil"));
}

// ---------------------------------------------------------------- operand errors

std::string SLKindText(const TClassInfo& Class) {
    struct TKind {
        const TClassInfo* Class;
        const char* Text;
    };
    // Subclasses before their bases.
    static const TKind kinds[] = {
        {&TSLLongint::ClassInfo, "an integer"},
        {&TSLDouble::ClassInfo, "a real"},
        {&TSLNumber::ClassInfo, "a number"},
        {&TSLString::ClassInfo, "a string"},
        {&TSLBoolean::ClassInfo, "a boolean"},
        {&TSLIdent::ClassInfo, "a name"},
        {&TSLProcedure::ClassInfo, "a procedure"},
        {&TSLBlock::ClassInfo, "a block"},
        {&TSLStack::ClassInfo, "a stack"},
        {&TSLArray::ClassInfo, "an array"},
        {&TSLRecord::ClassInfo, "a record"},
        {&TSLClass::ClassInfo, "a script object"},
        {&TSLDictionary::ClassInfo, "a dictionary"},
        {&TSLCollection::ClassInfo, "an array, a dictionary or a record"},
        {&TSLComposite::ClassInfo, "an array, a dictionary or a record"},
        {&TSLInternalProcedure::ClassInfo, "a built-in word"},
    };
    // The first match wins, which is why the order of the table counts: with TSLNumber ahead of
    // TSLLongint, an integer would be reported as "a number".
    for (const TKind& k : kinds)
        if (Class.InheritsFrom(*k.Class)) return k.Text;
    // A class outside the table is still named, by its internal name, so the result is never
    // empty.
    return std::string("a value of class ") + Class.Name;
}

// A missing operand is allowed here and reads as "nothing", so callers can pass on a null pointer
// they found.
std::string SLKindText(const TSLObject* Obj) { return Obj ? SLKindText(Obj->ClassType()) : "nothing"; }

namespace {
// Depth counts from 0 at the top while the text counts from 1, so depth 3 becomes "operand 4 from
// the top".
std::string OperandPlace(int Depth) {
    switch (Depth) {
    case 0: return "the top operand";
    case 1: return "the second operand";
    case 2: return "the third operand";
    default: return "operand " + std::to_string(Depth + 1) + " from the top";
    }
}
} // namespace

// Always throws. The error carries two texts: Message as given, and an explanation for the
// script's author such as "the top operand is a string, where an integer is needed".
void SLWrongOperand(const TSLObject* Found, const std::string& Expected, int Depth, const std::string& Message) {
    throw ESLOperandError(Message,
                          OperandPlace(Depth) + " is " + SLKindText(Found) + ", where " + Expected + " is needed");
}

// Explains the class name a message begins with, or returns an empty text when it begins with none
// that is known. For "TSLStack.ObjectAtIndex: ..." the scan stops at the dot with n = 8, and the
// name is "TSLStack".
std::string SLInternalClassText(std::string_view Message) {
    std::size_t n = 0;
    while (n < Message.size() && (std::isalnum(static_cast<unsigned char>(Message[n])) || Message[n] == '_')) ++n;
    // The test n < 2 comes first because it guards the reads of Message[0] and Message[1]. The
    // capital after the T keeps ordinary words out: "The file" fails at the "h". A message that is
    // nothing but a name is not explained either.
    if (n < 2 || Message[0] != 'T' || !std::isupper(static_cast<unsigned char>(Message[1])) || n == Message.size() ||
        (Message[n] != '.' && Message[n] != ':' && Message[n] != ' '))
        return {};
    const std::string_view name = Message.substr(0, n);
    struct TTerm {
        std::string_view Class;
        const char* Term;
    };
    // Names are compared whole, so the order of these entries does not matter and a longer name
    // such as "TSLStackX" does not match "TSLStack".
    static const TTerm terms[] = {
        {"TSLStack", "a stack (the operand stack, when a word takes its operands)"},
        {"TSLContextStack", "a stack of the script run"},
        {"TSLArray", "an array"},
        {"TSLDictionary", "a dictionary"},
        {"TSLRecord", "a record"},
        {"TSLBlock", "a block"},
        {"TSLProcedure", "a procedure"},
        {"TSLProcTokenizer", "the call of a procedure"},
        {"TSLBlockTokenizer", "the run of a block"},
        {"TSLCharFile", "a file"},
        {"TSLCryptFile", "a scrambled file"},
        {"TSLArchive", "an archive"},
        {"TSLArchiveManager", "the archives"},
        {"TStorageManager", "the storage of named objects"},
        {"TSLFileStorageObject", "a stored file"},
        {"TSLArchiveStorageObject", "an archive entry"},
        {"TSLClipboardStorageObject", "the clipboard"},
        {"TSLClass", "a script object"},
        {"TSLContextImplementation", "the script run"},
        {"TSLInterpreter", "the interpreter"},
    };
    for (const TTerm& t : terms)
        if (t.Class == name) return std::string(name) + " is the program's name for " + t.Term;
    // A native script class: the script knows it by its name without "T"
    // and "ScriptClass".
    constexpr std::string_view suffix = "ScriptClass";
    // At least one letter must remain between the T and the suffix of 11 letters.
    // "TFooScriptClass" has 15, so 15 - 1 - 11 = 3 letters are taken, "Foo"; "TScriptClass" has 12
    // and is turned away.
    if (name.size() > suffix.size() + 1 && name.substr(name.size() - suffix.size()) == suffix)
        return std::string(name) + " is the program's name for the script class " +
            std::string(name.substr(1, name.size() - 1 - suffix.size()));
    return {};
}

// An explanation the exception brings along goes first. Other exceptions, including an Exception
// whose explanation is empty, get one worked out from the start of their message, which may be
// empty too.
std::string SLReportText(const std::exception& E) {
    if (const auto* e = dynamic_cast<const Exception*>(&E); e && !e->Explanation().empty())
        return ExplainedText(*e);
    return ExplainedText(E.what(), SLInternalClassText(E.what()));
}

// For callers without a message of their own: the standard text of EInvalidCast is used, but the
// error thrown is still an ESLOperandError.
void SLWrongOperand(const TSLObject* Found, const std::string& Expected, int Depth) {
    SLWrongOperand(Found, Expected, Depth, EInvalidCast().what());
}

// Always throws. Depth is the operand asked for, counted from 0, and Count is what the stack
// holds. Depth 1 with Count 1 gives "at least 2 are needed, the operand stack holds 1" and the
// index 1 - 1 - 1 = -1. The sums are made in 64 bits so that a huge Depth cannot overflow.
void SLTooFewOperands(int Depth, int Count) {
    const std::string needed =
        Depth == 0 ? "an operand is needed" : "at least " + std::to_string(int64_t{Depth} + 1) + " are needed";
    const std::string held = Count == 0 ? "the operand stack is empty"
        : Count == 1                    ? "the operand stack holds 1"
                                        : "the operand stack holds " + std::to_string(Count);
    // The operand stack's own error: the array position it was asked for.
    throw ESLOperandError("TSLStack.ObjectAtIndex: no object to fetch at index " +
                              std::to_string(int64_t{Count} - 1 - Depth),
                          "too few operands: " + needed + ", " + held);
}

// ---------------------------------------------------------------- helpers

void SLDropValues(TSLContext* Context, TSLObject* First, TSLObject* Second) noexcept {
    // Either value may be null and is then skipped, so a caller can clean up after having made
    // only one of the two, or none.
    if (First) Context->DropValue(First);
    if (Second) Context->DropValue(Second);
}

// The stack interface is fetched once for the whole loop. An N of zero or less pops nothing.
void SLPopOperandsSlow(TSLContext* Context, int N) {
    TStackInterface& ops = *Context->OperandStackInterface();
    for (int i = 0; i < N; ++i) ops.Pop(false);
}

// ---------------------------------------------------------------- the System dictionary

namespace {

// A reference, not a pointer: an entry without a creator does not compile.
using TCreator = TRef<TSLInternalProcedure> (&)();

// Each class gets its own instance of this function, all with the same signature, so that the
// constant table can refer to them and no procedure object exists until its entry is called.
template <class T>
TRef<TSLInternalProcedure> Make() {
    return TRef<TSLInternalProcedure>(MakeRef<T>());
}

struct TSystemEntry {
    std::string_view Name;
    TCreator Create;
};

// The order of the System dictionary: every name once, each with its creator.
constexpr TSystemEntry SystemTable[] = {
    {"abort", Make<TSLAbortProcedure>},
    {"abs", Make<TSLAbsProcedure>},
    {"add", Make<TSLAddProcedure>},
    {"and", Make<TSLAndProcedure>},
    {"assign", Make<TSLAssignProcedure>},
    {"atan", Make<TSLAtanProcedure>},
    {"begin", Make<TSLBeginProcedure>},
    {"beep", Make<TSLBeepProcedure>},
    {"carr", Make<TSLCreateArrayProcedure>},
    {"case", Make<TSLCaseProcedure>},
    {"ceil", Make<TSLCeilProcedure>},
    {"cdict", Make<TSLCreateDictProcedure>},
    {"chdir", Make<TSLChDirProcedure>},
    {"chfileext", Make<TSLChFileExtProcedure>},
    {"chki", Make<TSLChkiProcedure>},
    {"chkr", Make<TSLChkrProcedure>},
    {"cnamespace", Make<TSLCreateNamespaceProcedure>},
    {"chr", Make<TSLChrProcedure>},
    {"cos", Make<TSLCosProcedure>},
    {"count", Make<TSLCountProcedure>},
    {"createdir", Make<TSLCreateDirProcedure>},
    {"crec", Make<TSLCreateRecordProcedure>},
    {"currentdict", Make<TSLCurrentdictProcedure>},
    {"cvi", Make<TSLCviProcedure>},
    {"cvn", Make<TSLCvnProcedure>},
    {"cvr", Make<TSLCvrProcedure>},
    {"cvri", Make<TSLCvriProcedure>},
    {"cvrli", Make<TSLCvrliProcedure>},
    {"cvrls", Make<TSLCvrlsProcedure>},
    {"cvrs", Make<TSLCvrsProcedure>},
    {"cvs", Make<TSLCvsProcedure>},
    {"date", Make<TSLDateProcedure>},
    {"datetime", Make<TSLDateTimeProcedure>},
    {"def", Make<TSLDefProcedure>},
    {"del", Make<TSLDelProcedure>},
    {"deletefile", Make<TSLDeleteFileProcedure>},
    {"dict", Make<TSLDictProcedure>},
    {"directoryexists", Make<TSLDirectoryExistsProcedure>},
    {"div", Make<TSLDivProcedure>},
    {"dup", Make<TSLDupProcedure>},
    {"end", Make<TSLEndProcedure>},
    {"eq", Make<TSLEqProcedure>},
    {"exch", Make<TSLExchProcedure>},
    {"exec", Make<TSLExecProcedure>},
    {"exitblock", Make<TSLExitBlockProcedure>},
    {"exitloop", Make<TSLExitLoopProcedure>},
    {"exitproc", Make<TSLExitProcProcedure>},
    {"exp", Make<TSLExpProcedure>},
    {"extfileext", Make<TSLExtFileExtProcedure>},
    {"extfilename", Make<TSLExtFileNameProcedure>},
    {"extfilepath", Make<TSLExtFilePathProcedure>},
    {"fileexist", Make<TSLFileExistProcedure>},
    {"filegetattr", Make<TSLFileGetAttrProcedure>},
    {"filesearch", Make<TSLFileSearchProcedure>},
    {"floor", Make<TSLFloorProcedure>},
    {"for", Make<TSLForProcedure>},
    {"forall", Make<TSLForallProcedure>},
    {"forcedirectories", Make<TSLForceDirectoriesProcedure>},
    {"ge", Make<TSLGeProcedure>},
    {"get", Make<TSLGetProcedure>},
    {"getcurrentdir", Make<TSLGetCurrentDirProcedure>},
    {"getdir", Make<TSLGetDirProcedure>},
    {"getdircontents", Make<TSLGetDirContentsProcedure>},
    {"getident", Make<TSLGetCompositeIdentProcedure>},
    {"getrectype", Make<TSLGetRecordTypeProcedure>},
    {"getsubarr", Make<TSLGetSubArrProcedure>},
    {"getsubstr", Make<TSLGetSubStrProcedure>},
    {"gknown", Make<TSLGKnownProcedure>},
    {"gt", Make<TSLGtProcedure>},
    {"idiv", Make<TSLIDivProcedure>},
    {"if", Make<TSLIfProcedure>},
    {"ifelse", Make<TSLIfElseProcedure>},
    {"import", Make<TSLImportProcedure>},
    {"index", Make<TSLIndexProcedure>},
    {"ins", Make<TSLInsertProcedure>},
    {"inttoobj", Make<TSLIntToObjProcedure>},
    {"known", Make<TSLKnownProcedure>},
    {"loadobj", Make<TSLLoadObjProcedure>},
    {"loadstoobj", Make<TSLLoadStoObjProcedure>},
    {"le", Make<TSLLeProcedure>},
    {"length", Make<TSLLengthProcedure>},
    {"ln", Make<TSLLnProcedure>},
    {"log2", Make<TSLLog2Procedure>},
    {"log10", Make<TSLLog10Procedure>},
    {"logx", Make<TSLLogXProcedure>},
    {"loop", Make<TSLLoopProcedure>},
    {"lt", Make<TSLLtProcedure>},
    {"mod", Make<TSLModProcedure>},
    {"msgdlg", Make<TSLMsgDlgProcedure>},
    {"mul", Make<TSLMulProcedure>},
    {"ne", Make<TSLNeProcedure>},
    {"neg", Make<TSLNegProcedure>},
    {"nknown", Make<TSLNKnownProcedure>},
    {"not", Make<TSLNotProcedure>},
    {"objtoint", Make<TSLObjToIntProcedure>},
    {"or", Make<TSLOrProcedure>},
    {"ord", Make<TSLOrdProcedure>},
    {"pad", Make<TSLPadProcedure>},
    {"padr", Make<TSLPadrProcedure>},
    {"pop", Make<TSLPopProcedure>},
    {"power", Make<TSLPowerProcedure>},
    {"put", Make<TSLPutProcedure>},
    {"puts", Make<TSLPutsProcedure>},
    {"putsubarr", Make<TSLPutSubArrProcedure>},
    {"putsubstr", Make<TSLPutSubStrProcedure>},
    {"raise", Make<TSLRaiseProcedure>},
    {"raisese", Make<TSLRaiseSEProcedure>},
    {"removedir", Make<TSLRemoveDirProcedure>},
    {"renamefile", Make<TSLRenameFileProcedure>},
    {"repeat", Make<TSLRepeatProcedure>},
    {"round", Make<TSLRoundProcedure>},
    {"saveobj", Make<TSLSaveObjProcedure>},
    {"search", Make<TSLSearchProcedure>},
    {"setcurrentdir", Make<TSLSetCurrentDirProcedure>},
    {"shl", Make<TSLShlProcedure>},
    {"shr", Make<TSLShrProcedure>},
    {"sin", Make<TSLSinProcedure>},
    {"sqrt", Make<TSLSqrtProcedure>},
    {"sub", Make<TSLSubProcedure>},
    {"test", Make<TSLTestProcedure>},
    {"time", Make<TSLTimeProcedure>},
    {"trunc", Make<TSLTruncProcedure>},
    {"tryexcept", Make<TSLTryExceptProcedure>},
    {"tryfinally", Make<TSLTryFinallyProcedure>},
    {"undef", Make<TSLUndefProcedure>},
    {"uppercase", Make<TSLUppercaseProcedure>},
    {"wait", Make<TSLWaitProcedure>},
    {"xor", Make<TSLXorProcedure>},
};
// SLSystemProcedureNames returns an array of the same fixed size, so adding or removing a word
// means changing the number there as well as here.
static_assert(std::size(SystemTable) == 128, "the System dictionary holds 128 procedures");

// Checked when the table is compiled: every entry has a name, and no name is
// given twice (every entry has a creator by its type).
consteval bool SystemTableIsComplete() {
    for (std::size_t i = 0; i < std::size(SystemTable); ++i) {
        if (SystemTable[i].Name.empty())
            return false;
        // Comparing only with earlier entries covers each pair once; for 128 names that is 8128
        // comparisons, all made by the compiler.
        for (std::size_t j = 0; j < i; ++j)
            if (SystemTable[j].Name == SystemTable[i].Name)
                return false;
    }
    return true;
}
static_assert(SystemTableIsComplete(), "every System procedure has a name of its own");

} // namespace

// The array is filled once, on the first call, and later calls return the same one in table order,
// from "abort" to "xor". Its views point at string literals, so they stay valid throughout the
// run.
const std::array<std::string_view, 128>& SLSystemProcedureNames() {
    static const std::array<std::string_view, 128> names = [] {
        std::array<std::string_view, 128> n{};
        for (std::size_t i = 0; i < n.size(); ++i) n[i] = SystemTable[i].Name;
        return n;
    }();
    return names;
}

// Makes a new object on each call. The name must match exactly, case included; an unknown one
// gives a null reference, as do "true" and "false", which are values and not in the table.
TRef<TSLInternalProcedure> SLCreateSystemProcedure(std::string_view Name) {
    for (const TSystemEntry& e : SystemTable)
        if (e.Name == Name) return e.Create();
    return nullptr;
}

void CreateSystemProcedures(TSLDictionary* Dict) {
    // The 2 extra places are for "true" and "false" from CreateSystemValues; an empty dictionary
    // is given room for 0 + 128 + 2 = 130 entries.
    Dict->SetCapacity(Dict->GetCount() + static_cast<int>(std::size(SystemTable)) + 2);
    // The reference returned by Create ends with the statement, so the object lives on only
    // through the reference the dictionary takes.
    for (const TSystemEntry& e : SystemTable)
        Dict->AddObject(e.Name, e.Create().Get());
}

void CreateSystemValues(TSLDictionary* Dict) {
    Dict->AddObject("true", MakeRef<TSLBoolean>(true).Get());
    Dict->AddObject("false", MakeRef<TSLBoolean>(false).Get());
}

// Obj must not be null. Reals and booleans become values of their own, made from the number or
// truth value they hold. Anything else goes through CopyRef, and Detach lets that result outlive
// the temporary reference, leaving it to the caller.
TSLObject* SLCopyOtherValue(TSLContext* Context, const TSLObject* Obj) {
    if (Obj->HasTrait(TSLObject::slDouble))
        return SLNewDouble(Context, static_cast<const TSLDouble*>(Obj)->TSLDouble::GetDoubleValue());
    if (SLIsBoolean(Obj)) return SLNewBoolean(Context, static_cast<const TSLBoolean*>(Obj)->GetBooleanValue());
    return Obj->CopyRef().Detach();
}

} // namespace vo
