// The parameter value list and the UPID list of TParameterTreePrint.
//
// Both are grouped in blocks, one per level-1 directory of the service's
// master-UPID list that gives at least one line; a block's head names the
// firmware module of its first parameter's tree. String values travel in
// pieces of four characters, each with a UPID of its own. Lines are joined
// in the file's buffer, which goes to the file in large blocks.
#include "devices/DevMan.h"
#include "devices/ModulSrv.h"
#include "kernel/AnsiText.h"
#include "kernel/Debug.h"
#include "kernel/functions.h"
#include "parameters/ParPrt.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/PtBool.h"
#include "parameters/PtDir.h"
#include "parameters/PtEnum.h"
#include "parameters/PtGen.h"
#include "parameters/PtRadio.h"
#include "parameters/PtStr.h"
#include "parameters/UniMan.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"

#include <iterator>
#include <optional>
#include <string_view>
#include <typeinfo>

namespace vo {

namespace {

// The drive's state parameter: while its low byte is 16 or 17 the pieces of
// a text start at the text's own UPID.
constexpr std::int32_t StateUPID = 1377;

// Four or eight hexadecimal digits of the low 32 bits; the caller adds "h".
THex32 Hex4(std::int64_t Value) { return {static_cast<std::uint32_t>(Value), 4}; }
THex32 Hex8(std::int64_t Value) { return {static_cast<std::uint32_t>(Value), 8}; }

// Characters 4k-3 .. 4k of Text (shorter or empty at its end).
std::string_view Piece(std::string_view Text, int K) {
    const std::size_t from = static_cast<std::size_t>(4 * (K - 1));
    return from < Text.size() ? Text.substr(from, 4) : std::string_view();
}

// The piece as a little-endian number, the first character lowest.
std::uint32_t PieceValue(std::string_view Piece) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < Piece.size() && i < 4; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(Piece[i])) << (8 * i);
    return v;
}

int PieceCount(std::uint8_t MaxSize) { return (MaxSize + 3) / 4; }

// True when the pieces of texts start at the text's own UPID; raises
// "Parameter not valid" when the state parameter is not valid.
bool ShiftStringlets(const TParameterService& S) {
    const TParameter* state = S.FindParameter(StateUPID);
    if (!state)
        return false;
    // Where the pieces start is not guessed: a list whose texts would land
    // on other UPIDs is not written.
    if (!state->GetValid())
        state->RaiseNotValid();
    const auto low = state->GetIntValue() & 0xFF;
    return low == 16 || low == 17;
}

// The selected child's text of a choice directory, at most 64 characters;
// "" without a selected child.
template <class D>
MyAnsiString SelectedText(const D& Dir) {
    const auto* child = Dir.GetSelectedChild();
    return child ? child->GetChildValueStr(Dir.GetDisplayModeStr()).substr(0, ParTextMax) : MyAnsiString();
}

// The warning for a value the list leaves out; apart from the walk, which
// seldom needs it.
[[gnu::noinline, gnu::cold]] void WarnSkipped(const TParameter& P) {
    if (TDebugManager* debug = DebugManager())
        debug->LogWarning("Parameter value list: " + P.GetPath() + " (" + TNumText::Hex(static_cast<std::uint32_t>(P.UPID()), 4).Str() +
                          "h) is not valid and was skipped");
}

// The kinds of node the lists hold; every other node writes nothing.
enum TListKind : std::uint8_t {
    lkNone,
    lkInteger, // TGenericIntParameter
    lkBoolean, // TBoolParameter
    lkString, // TStringParameter
    lkCapDir, // TCapDirParameter
    lkEnumDir8,
    lkEnumDir16,
    lkEnumDir32,
    lkRadioDir16,
    lkRadioDir32,
    lkRadioDirBit
};

// The kind of P's class, integers (the most) first.
TListKind KindOf(const TParameter& P) {
    if (dynamic_cast<const TGenericIntParameter*>(&P))
        return lkInteger;
    if (dynamic_cast<const TBoolParameter*>(&P))
        return lkBoolean;
    if (dynamic_cast<const TStringParameter*>(&P))
        return lkString;
    if (dynamic_cast<const TCapDirParameter*>(&P))
        return lkCapDir;
    if (dynamic_cast<const TEnumDir8Parameter*>(&P))
        return lkEnumDir8;
    if (dynamic_cast<const TEnumDir16Parameter*>(&P))
        return lkEnumDir16;
    if (dynamic_cast<const TEnumDir32Parameter*>(&P))
        return lkEnumDir32;
    if (dynamic_cast<const TRadioDir16Parameter*>(&P))
        return lkRadioDir16;
    if (dynamic_cast<const TRadioDir32Parameter*>(&P))
        return lkRadioDir32;
    if (dynamic_cast<const TRadioDirBitParameter*>(&P))
        return lkRadioDirBit;
    return lkNone;
}

// Pre-order walk of Top's subtree without Top itself (TParameter::ForEach),
// calling F directly.
template <class F>
void WalkBelow(TParameter& Top, F&& Visit) {
    TParameter* p = Top.Child();
    while (p && p != &Top) {
        Visit(*p);
        if (p->Child()) {
            p = p->Child();
            continue;
        }
        while (p != &Top && !p->Next()) p = p->Parent();
        if (p != &Top)
            p = p->Next();
    }
}

} // namespace

// What a list keeps from line to line: the kinds of the classes met so far
// (a tree has a handful of classes), the path of the last parameter's
// directory, and the value texts, whose strings keep their room.
struct TParameterTreePrint::TListWalk {
    explicit TListWalk(TParameterService& S) : Service(S), Units(UnitManager().GetUnitSystem()) {}

    TListKind Kind(const TParameter& P) {
        const std::type_info* type = &typeid(P);
        if (type == LastType) // mostly a run of one class
            return LastKind;
        LastType = type;
        LastKind = KnownKind(type, P);
        return LastKind;
    }
    TListKind KnownKind(const std::type_info* type, const TParameter& P) {
        for (std::size_t i = 0; i < KnownCount; ++i)
            if (Known[i].Type == type)
                return Known[i].Kind;
        const TListKind kind = KindOf(P);
        if (KnownCount < std::size(Known))
            Known[KnownCount++] = {type, kind};
        return kind;
    }
    // The captions of P's ancestors, each followed by "\" (see
    // TParameter::AppendPath); P's path is this and P's caption.
    const MyAnsiString& PathAbove(const TParameter& P) {
        if (P.Parent() != PrefixOf || !HasPrefix) {
            PrefixOf = P.Parent();
            HasPrefix = true;
            Prefix.clear();
            if (PrefixOf) {
                PrefixOf->AppendPath(Prefix);
                if (!PrefixOf->Caption().empty())
                    Prefix += '\\';
            }
        }
        return Prefix;
    }
    // The drive's module service, looked up at the first block head.
    TModuleService* Modules() {
        if (!ModulesFound) {
            ModuleService = Service.Owner().FindService<TModuleService>("ModuleService");
            ModulesFound = true;
        }
        return ModuleService;
    }
    // Read once a list, at the first text.
    bool Shift() {
        if (!Shifted)
            Shifted = ShiftStringlets(Service);
        return *Shifted;
    }

    TParameterService& Service;
    const TUnitSystem Units;
    struct TKnown {
        const std::type_info* Type;
        TListKind Kind;
    };
    TKnown Known[16]{};
    const std::type_info* LastType = nullptr;
    TListKind LastKind = lkNone;
    std::size_t KnownCount = 0;
    const TParameter* PrefixOf = nullptr;
    bool HasPrefix = false;
    MyAnsiString Prefix;
    std::optional<bool> Shifted;
    bool ModulesFound = false;
    TModuleService* ModuleService = nullptr;
    TValueRec Value;
    MyAnsiString Mode; // room for a display mode the node does not hold
};

void TParameterTreePrint::OpenFile(bool Append) {
    CloseFile();
    FTextFile.Open(FFileName, Append, fsPublic, FShownName); // "File not found: " when appending to no file
}

void TParameterTreePrint::OpenListFile(TFileSecrecy Secrecy) {
    if (FListFileType.empty()) {
        OpenFile(true);
        return;
    }
    const MyAnsiString type = FListFileType;
    CloseFile();
    FListFileType = type; // (CloseFile cleared it)
    FTextFile.Open(FFileName, false, Secrecy, FShownName);
    FTextFile.Line("@FileType,", type);
    FTextFile.Line("@FormatVersion,1");
}

void TParameterTreePrint::CreateListFile(const std::filesystem::path& FileName, const MyAnsiString& FileType,
                                         TFileSecrecy Secrecy) {
    TLineFile f(256);
    f.Open(FileName, false, Secrecy);
    f.Line("@FileType,", FileType);
    f.Line("@FormatVersion,1");
    f.Close();
}

void TParameterTreePrint::AppendListHead(const std::filesystem::path& FileName, const MyAnsiString& FileType,
                                         const MyAnsiString& ShownName) {
    TLineFile f(256);
    f.Open(FileName, true, fsPublic, ShownName);
    f.Line("@FileType,", FileType);
    f.Line("@FormatVersion,1");
    f.Close();
}

void TParameterTreePrint::SaveParametersOf(TParameterService& AService, std::uint8_t SaveAttribute) {
    FSaveAttribute = SaveAttribute;
    struct TEnd {
        TParameterTreePrint& W;
        ~TEnd() {
            W.FState = TTreePrintState::stReady;
            W.CloseFile();
        }
    } end{*this};
    OpenListFile(fsOwnerOnly);
    WriteBlocks(AService, false);
    FTextFile.Close();
}

void TParameterTreePrint::SaveParameters(std::uint8_t SaveAttribute) {
    if (!FParameterService)
        throw Exception("No parameter service");
    SaveParametersOf(*FParameterService, SaveAttribute);
}

void TParameterTreePrint::AppendValueList(TParameterService& AService, std::uint8_t SaveAttribute,
                                          const std::filesystem::path& FileName, const MyAnsiString& ShownName) {
    TParameterTreePrint writer;
    writer.FFileName = FileName;
    writer.FShownName = ShownName;
    writer.SaveParametersOf(AService, SaveAttribute);
}

void TParameterTreePrint::CreateUPIDList(TParameterService& AService) {
    struct TEnd {
        TParameterTreePrint& W;
        ~TEnd() {
            W.FState = TTreePrintState::stReady;
            W.CloseFile();
        }
    } end{*this};
    OpenListFile(fsPublic);
    WriteBlocks(AService, true);
    TDevice& device = AService.Owner();
    if (auto* variables = device.FindService<TVariableService>("VariableService")) {
        FTextFile.Line("");
        FTextFile.Line("@StartObject,Variable");
        FTextFile.Line("@StartData");
        FTextFile.Line("@Col1:UPID,@Col2:MasterUPID,@Col3:Path");
        for (int d = 0; d < variables->DirCount(); ++d) {
            const TDirItem& dir = variables->GetDirItem(d);
            for (int i = 0; i < dir.GetCount(); ++i) {
                const TVarItem& v = dir.GetVarItem(i);
                if (v.SourceType() != vstSystem)
                    continue;
                FTextFile.Line(Hex4(v.DeviceUPID()), "h,", Hex4(v.MasterUPID()), "h,", dir.Caption(), "\\", v.Caption());
            }
        }
        FTextFile.Line("@EndData");
        FTextFile.Line("@EndObject");
        FTextFile.Line("");
    }
    FTextFile.Close();
}

void TParameterTreePrint::WriteBlocks(TParameterService& AService, bool UPIDList) {
    TListWalk walk(AService);
    for (int i = 0; i < AService.GetParameterCount(); ++i) {
        TParameter* dir = AService.GetParameterEntry(i).Node;
        if (!dir || dir->Level() != 1 || !dynamic_cast<TDirectoryParameter*>(dir))
            continue;
        ChangedParFound = false;
        if (UPIDList)
            WalkBelow(*dir, [&](TParameter& P) { UPIDListCallback(walk, P); });
        else
            WalkBelow(*dir, [&](TParameter& P) { SaveParametersCallback(walk, P); });
        if (ChangedParFound) {
            FTextFile.Line("@EndData");
            FTextFile.Line("@EndObject");
            FTextFile.Line("");
        }
    }
}

void TParameterTreePrint::BlockHead(TListWalk& W, const TParameter& First, bool UPIDList) {
    ChangedParFound = true;
    const TModuleItem* module = nullptr;
    if (TModuleService* modules = W.Modules()) {
        const MyAnsiString tree = First.GetTree();
        for (int m = 0; m < modules->GetModuleCount() && !module; ++m)
            if (ansi::SameText(modules->GetModule(m).FName, tree))
                module = &modules->GetModule(m);
    }
    if (module) {
        FTextFile.Line("");
        FTextFile.Line("@StartObject,Parameter");
        FTextFile.Line("@TreeFileName,", module->FName);
        FTextFile.Line("@TreeLayer,", TNumText::Dec(module->FTreeLevel));
        FTextFile.Line("@TreeID,", TNumText::Dec(module->FTreeID));
        FTextFile.Line("@MainVersion,", TNumText::Dec(module->FVersion));
        FTextFile.Line("@SubVersion,", TNumText::Dec(module->FSubVersion));
        FTextFile.Line("@Revision,", module->FBetaInfo);
    }
    FTextFile.Line("@StartData");
    FTextFile.Line(UPIDList ? "@Col1:UPID,@Col2:MasterUPID,@Col3:Path"
                            : "@Col1:UPID,@Col2:Value,@Col3:Access Code,@Col4:Caption,@Col5:ScaledValue Unit");
}

void TParameterTreePrint::SaveParametersCallback(TListWalk& W, TParameter& P) {
    if ((P.AddrUsage() & AddrRomWrite) == 0)
        return;
    const TListKind kind = W.Kind(P);
    if (kind == lkNone)
        return;
    const bool all = FSaveAttribute == 2;
    // A value that was never read (its read skipped at login) has nothing to
    // save: the rest of the list is still written.
    if (!P.GetValid()) {
        WarnSkipped(P);
        return;
    }
    // One whole line: UPID, value, address usage and path, then the pieces
    // of its end (from the "," or "_" after the path on), joined in the
    // file's buffer in one go.
    auto line = [&](std::int32_t Upid, std::int64_t Value, const auto&... End) {
        if (!ChangedParFound)
            BlockHead(W, P, false);
        FTextFile.Line(Hex4(Upid), "h,", Hex8(Value), "h,", Hex4(P.AddrUsage()), "h,", W.PathAbove(P), P.Caption(), End...);
    };
    // A choice directory: its value at the width the list gives it (Width's
    // type) and the selected child's text.
    auto choice = [&](const auto& C, auto Width) {
        const decltype(Width) value = C.GetValue();
        if (all || value != C.DefaultValue())
            line(P.UPID(), value, ",", SelectedText(C));
    };
    // The value texts as the parameter gives them; a mode it does not know
    // leaves them empty.
    auto shown = [&](const TParameter& S) -> const TValueRec& {
        W.Value.ValueStr.clear();
        W.Value.UnitStr.clear();
        S.GetScaledValue(W.Value, W.Units, S.GetDisplayMode(W.Mode));
        return W.Value;
    };

    switch (kind) {
    case lkInteger: {
        const auto& integer = static_cast<const TGenericIntParameter&>(P);
        const std::int64_t value = integer.GetIntValue();
        if (!all && value == integer.GetDefaultValue())
            return;
        const TValueRec& v = shown(integer);
        if (integer.GetDisplayMode(W.Mode) == "ASCII") {
            // Characters packed into the value: the screen and paper show a
            // byte without a picture as "[00h]"; the file holds the text
            // itself, whose padding NUL bytes are no characters (an empty
            // text is an empty field). Other control bytes keep their
            // picture: raw, they would break the line.
            MyAnsiString text = BytesFromPrintable(v.ValueStr);
            std::erase(text, '\0');
            line(P.UPID(), value, ",", PrintableBytes(text));
            break;
        }
        line(P.UPID(), value, ",", v.ValueStr, " ", v.UnitStr);
        break;
    }
    case lkBoolean: {
        const auto& boolean = static_cast<const TBoolParameter&>(P);
        const bool value = boolean.GetBoolValue();
        if (!all && value == boolean.DefaultValue())
            return;
        line(P.UPID(), value ? 1 : 0, ",", shown(boolean).ValueStr);
        break;
    }
    case lkString:
    case lkCapDir: {
        const TParameterText& text = kind == lkString ? static_cast<const TStringParameter&>(P).Text()
                                                      : static_cast<const TCapDirParameter&>(P).Text();
        MyAnsiString value = P.GetStrValue().substr(0, ParTextMax);
        // A text read from the drive may come padded with NUL bytes: it ends
        // at the first one (the file is text).
        if (const std::size_t end = value.find('\0'); end != MyAnsiString::npos)
            value.resize(end);
        if (!all && value == text.FDefaultValue)
            return;
        const bool shift = W.Shift();
        for (int k = 1; k <= PieceCount(text.FMaxSize); ++k) {
            const std::string_view piece = Piece(value, k);
            if (!all && piece == Piece(text.FDefaultValue, k))
                continue;
            line(P.UPID() + k - (shift ? 1 : 0), PieceValue(piece), "_", TNumText::Dec(k), ",", piece);
        }
        break;
    }
    case lkEnumDir8:
        choice(static_cast<const TEnumDir8Parameter&>(P), std::uint8_t{});
        break;
    case lkEnumDir16:
        choice(static_cast<const TEnumDir16Parameter&>(P), std::uint16_t{});
        break;
    case lkEnumDir32:
        choice(static_cast<const TEnumDir32Parameter&>(P), std::uint16_t{});
        break;
    case lkRadioDir16:
        choice(static_cast<const TRadioDir16Parameter&>(P), std::uint16_t{});
        break;
    case lkRadioDir32:
        choice(static_cast<const TRadioDir32Parameter&>(P), std::int32_t{});
        break;
    case lkRadioDirBit: {
        const auto& radio = static_cast<const TRadioDirBitParameter&>(P);
        const std::int64_t value = radio.GetIntValue();
        if (!all && value == static_cast<std::int64_t>(radio.DefaultValue()))
            return;
        line(P.UPID(), value, ",", SelectedText(radio), " ");
        break;
    }
    case lkNone:
        break;
    }
}

void TParameterTreePrint::UPIDListCallback(TListWalk& W, TParameter& P) {
    auto line = [&](std::int32_t Upid, std::int32_t Master) {
        if (!ChangedParFound)
            BlockHead(W, P, true);
        FTextFile.Line(Hex4(Upid), "h,", Hex4(Master), "h,", W.PathAbove(P), P.Caption());
    };
    switch (const TListKind kind = W.Kind(P)) {
    case lkNone:
        break;
    case lkString:
    case lkCapDir: {
        const TParameterText& text = kind == lkString ? static_cast<const TStringParameter&>(P).Text()
                                                      : static_cast<const TCapDirParameter&>(P).Text();
        const bool shift = W.Shift();
        for (int k = 1; k <= PieceCount(text.FMaxSize); ++k)
            line(P.UPID() + k - (shift ? 1 : 0), P.MasterUPID() + k);
        break;
    }
    default:
        line(P.UPID(), P.MasterUPID());
        break;
    }
}

} // namespace vo
