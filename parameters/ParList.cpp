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

#include <string_view>

namespace vo {

namespace {

// The drive's state parameter: while its low byte is 16 or 17 the pieces of
// a text start at the text's own UPID.
constexpr std::int32_t StateUPID = 1377;

// Four or eight hexadecimal digits of the low 32 bits; the caller adds "h".
TNumText Hex4(std::int64_t Value) { return TNumText::Hex(static_cast<std::uint64_t>(Value) & 0xFFFFFFFFu, 4); }
TNumText Hex8(std::int64_t Value) { return TNumText::Hex(static_cast<std::uint64_t>(Value) & 0xFFFFFFFFu, 8); }

const TParameterText* TextOf(const TParameter& P) {
    if (const auto* s = dynamic_cast<const TStringParameter*>(&P))
        return &s->Text();
    if (const auto* c = dynamic_cast<const TCapDirParameter*>(&P))
        return &c->Text();
    return nullptr;
}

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

bool IsChoiceDir(const TParameter& P) {
    return dynamic_cast<const TEnumDir8Parameter*>(&P) || dynamic_cast<const TEnumDir16Parameter*>(&P) ||
        dynamic_cast<const TEnumDir32Parameter*>(&P) || dynamic_cast<const TRadioDir16Parameter*>(&P) ||
        dynamic_cast<const TRadioDir32Parameter*>(&P) || dynamic_cast<const TRadioDirBitParameter*>(&P);
}

} // namespace

void TParameterTreePrint::OpenFile(bool Append) {
    CloseFile();
    if (Append && !std::filesystem::exists(FFileName))
        throw Exception("File not found: " + RealPathToStored(FFileName));
    FTextFile.Open(FFileName, Append);
}

void TParameterTreePrint::CreateListFile(const std::filesystem::path& FileName, const MyAnsiString& FileType) {
    TLineFile f;
    f.Open(FileName, false);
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
    OpenFile(true);
    WriteBlocks(AService, false);
    FTextFile.Close();
}

void TParameterTreePrint::SaveParameters(std::uint8_t SaveAttribute) {
    if (!FParameterService)
        throw Exception("No parameter service");
    SaveParametersOf(*FParameterService, SaveAttribute);
}

void TParameterTreePrint::CreateUPIDList(TParameterService& AService) {
    struct TEnd {
        TParameterTreePrint& W;
        ~TEnd() {
            W.FState = TTreePrintState::stReady;
            W.CloseFile();
        }
    } end{*this};
    OpenFile(true);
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
    FListService = &AService;
    for (int i = 0; i < AService.GetParameterCount(); ++i) {
        TParameter* dir = AService.GetParameterEntry(i).Node;
        if (!dir || dir->Level() != 1 || !dynamic_cast<TDirectoryParameter*>(dir))
            continue;
        ChangedParFound = false;
        dir->ForEach(
            [&](TParameter& P, bool&) {
                if (UPIDList)
                    UPIDListCallback(P);
                else
                    SaveParametersCallback(P);
            },
            false);
        if (ChangedParFound) {
            FTextFile.Line("@EndData");
            FTextFile.Line("@EndObject");
            FTextFile.Line("");
        }
    }
}

void TParameterTreePrint::BlockHead(TParameterService& AService, const TParameter& First, bool UPIDList) {
    ChangedParFound = true;
    const TModuleItem* module = nullptr;
    if (auto* modules = AService.Owner().FindService<TModuleService>("ModuleService")) {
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

void TParameterTreePrint::SaveParametersCallback(TParameter& P) {
    if ((P.AddrUsage() & AddrRomWrite) == 0)
        return;
    const bool all = FSaveAttribute == 2;
    // The kinds the list holds, integers (the most) first.
    const auto* integer = dynamic_cast<const TGenericIntParameter*>(&P);
    const auto* boolean = integer ? nullptr : dynamic_cast<const TBoolParameter*>(&P);
    const TParameterText* text = integer || boolean ? nullptr : TextOf(P);
    if (!integer && !boolean && !text && !IsChoiceDir(P))
        return;
    // A value that was never read (its read skipped at login) has nothing to
    // save: the rest of the list is still written.
    if (!P.GetValid()) {
        if (TDebugManager* debug = DebugManager())
            debug->LogWarning("Parameter value list: " + P.GetPath() + " (" + Hex4(P.UPID()).Str() +
                              "h) is not valid and was skipped");
        return;
    }
    // The line up to its last field: UPID, value, address usage, path.
    auto head = [&](std::int32_t Upid, std::int64_t Value) {
        if (!ChangedParFound)
            BlockHead(*FListService, P, false);
        FFullPath.clear();
        P.AppendPath(FFullPath);
        FTextFile.Add(Hex4(Upid), "h,", Hex8(Value), "h,", Hex4(P.AddrUsage()), "h,", FFullPath);
    };
    auto line = [&](std::int32_t Upid, std::int64_t Value, std::string_view Shown) {
        head(Upid, Value);
        FTextFile.Line(",", Shown);
    };
    // A choice directory: its value at the width the list gives it (Width's
    // type) and the selected child's text.
    auto choice = [&](const auto& C, auto Width) {
        const decltype(Width) value = C.GetValue();
        if (all || value != C.DefaultValue())
            line(P.UPID(), value, SelectedText(C));
    };

    if (integer) {
        const std::int64_t value = integer->GetIntValue();
        if (!all && value == integer->GetDefaultValue())
            return;
        TValueRec v;
        integer->GetScaledValue(v, UnitManager().GetUnitSystem(), integer->GetDisplayModeStr());
        head(P.UPID(), value);
        FTextFile.Line(",", v.ValueStr, " ", v.UnitStr);
    } else if (boolean) {
        const bool value = boolean->GetBoolValue();
        if (!all && value == boolean->DefaultValue())
            return;
        TValueRec v;
        boolean->GetScaledValue(v, UnitManager().GetUnitSystem(), boolean->GetDisplayModeStr());
        line(P.UPID(), value ? 1 : 0, v.ValueStr);
    } else if (text) {
        const MyAnsiString value = P.GetStrValue().substr(0, ParTextMax);
        if (!all && value == text->FDefaultValue)
            return;
        const bool shift = ShiftStringlets(*FListService);
        for (int k = 1; k <= PieceCount(text->FMaxSize); ++k) {
            const std::string_view piece = Piece(value, k);
            if (!all && piece == Piece(text->FDefaultValue, k))
                continue;
            head(P.UPID() + k - (shift ? 1 : 0), PieceValue(piece));
            FTextFile.Line("_", TNumText::Dec(k), ",", piece);
        }
    } else if (const auto* p = dynamic_cast<const TEnumDir8Parameter*>(&P)) {
        choice(*p, std::uint8_t{});
    } else if (const auto* p = dynamic_cast<const TEnumDir16Parameter*>(&P)) {
        choice(*p, std::uint16_t{});
    } else if (const auto* p = dynamic_cast<const TEnumDir32Parameter*>(&P)) {
        choice(*p, std::uint16_t{});
    } else if (const auto* p = dynamic_cast<const TRadioDir16Parameter*>(&P)) {
        choice(*p, std::uint16_t{});
    } else if (const auto* p = dynamic_cast<const TRadioDir32Parameter*>(&P)) {
        choice(*p, std::int32_t{});
    } else if (const auto* p = dynamic_cast<const TRadioDirBitParameter*>(&P)) {
        const std::int64_t value = p->GetIntValue();
        if (!all && value == static_cast<std::int64_t>(p->DefaultValue()))
            return;
        const MyAnsiString shown = SelectedText(*p);
        head(P.UPID(), value);
        FTextFile.Line(",", shown, " ");
    }
}

void TParameterTreePrint::UPIDListCallback(TParameter& P) {
    auto line = [&](std::int32_t Upid, std::int32_t Master) {
        if (!ChangedParFound)
            BlockHead(*FListService, P, true);
        FFullPath.clear();
        P.AppendPath(FFullPath);
        FTextFile.Line(Hex4(Upid), "h,", Hex4(Master), "h,", FFullPath);
    };
    if (dynamic_cast<const TGenericIntParameter*>(&P) || dynamic_cast<const TBoolParameter*>(&P) || IsChoiceDir(P)) {
        line(P.UPID(), P.MasterUPID());
    } else if (const TParameterText* text = TextOf(P)) {
        const bool shift = ShiftStringlets(*FListService);
        for (int k = 1; k <= PieceCount(text->FMaxSize); ++k)
            line(P.UPID() + k - (shift ? 1 : 0), P.MasterUPID() + k);
    }
}

} // namespace vo
