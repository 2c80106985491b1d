// The parameter value list and the UPID list of TParameterTreePrint.
//
// Both are grouped in blocks, one per level-1 directory of the service's
// master-UPID list that gives at least one line; a block's head names the
// firmware module of its first parameter's tree. String values travel in
// pieces of four characters, each with a UPID of its own.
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

#include <cstdio>

namespace vo {

namespace {

// The drive's state parameter: while its low byte is 16 or 17 the pieces of
// a text start at the text's own UPID.
constexpr std::int32_t StateUPID = 1377;

MyAnsiString Hex(std::uint64_t Value, int Digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", Digits, static_cast<unsigned long long>(Value));
    return buf;
}
MyAnsiString Hex4(std::int64_t Value) { return Hex(static_cast<std::uint64_t>(Value) & 0xFFFFFFFFu, 4) + "h"; }
MyAnsiString Hex8(std::int64_t Value) { return Hex(static_cast<std::uint64_t>(Value) & 0xFFFFFFFFu, 8) + "h"; }

const TParameterText* TextOf(const TParameter& P) {
    if (const auto* s = dynamic_cast<const TStringParameter*>(&P))
        return &s->Text();
    if (const auto* c = dynamic_cast<const TCapDirParameter*>(&P))
        return &c->Text();
    return nullptr;
}

// Characters 4k-3 .. 4k of Text (shorter or empty at its end).
MyAnsiString Piece(const MyAnsiString& Text, int K) {
    const std::size_t from = static_cast<std::size_t>(4 * (K - 1));
    return from < Text.size() ? Text.substr(from, 4) : MyAnsiString();
}

// The piece as a little-endian number, the first character lowest.
std::uint32_t PieceValue(const MyAnsiString& Piece) {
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

void TParameterTreePrint::WriteLn(const MyAnsiString& Line) {
    FTextFile.write(Line.data(), static_cast<std::streamsize>(Line.size()));
    FTextFile.write("\r\n", 2);
    if (!FTextFile)
        throw Exception("Cannot write file " + RealPathToStored(FFileName));
}

void TParameterTreePrint::OpenFile(bool Append) {
    CloseFile();
    if (Append && !std::filesystem::exists(FFileName))
        throw Exception("File not found: " + RealPathToStored(FFileName));
    FTextFile.clear();
    FTextFile.open(FFileName, std::ios::binary | (Append ? std::ios::app : std::ios::trunc));
    if (!FTextFile.is_open())
        throw Exception("Cannot open file " + RealPathToStored(FFileName));
}

void TParameterTreePrint::CloseFile() {
    if (FTextFile.is_open())
        FTextFile.close();
    FTextFile.clear();
}

void TParameterTreePrint::CreateListFile(const std::filesystem::path& FileName, const MyAnsiString& FileType) {
    std::ofstream f(FileName, std::ios::binary | std::ios::trunc);
    if (!f.is_open())
        throw Exception("Cannot open file " + RealPathToStored(FileName));
    const MyAnsiString head = "@FileType," + FileType + "\r\n@FormatVersion,1\r\n";
    f.write(head.data(), static_cast<std::streamsize>(head.size()));
    f.close();
    if (!f)
        throw Exception("Cannot write file " + RealPathToStored(FileName));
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
    auto* variables = device.FindService<TVariableService>("VariableService");
    if (!variables)
        return;
    WriteLn("");
    WriteLn("@StartObject,Variable");
    WriteLn("@StartData");
    WriteLn("@Col1:UPID,@Col2:MasterUPID,@Col3:Path");
    for (int d = 0; d < variables->DirCount(); ++d) {
        const TDirItem& dir = variables->GetDirItem(d);
        for (int i = 0; i < dir.GetCount(); ++i) {
            const TVarItem& v = dir.GetVarItem(i);
            if (v.SourceType() != vstSystem)
                continue;
            WriteLn(Hex4(v.DeviceUPID()) + "," + Hex4(v.MasterUPID()) + "," + dir.Caption() + "\\" + v.Caption());
        }
    }
    WriteLn("@EndData");
    WriteLn("@EndObject");
    WriteLn("");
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
            WriteLn("@EndData");
            WriteLn("@EndObject");
            WriteLn("");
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
        WriteLn("");
        WriteLn("@StartObject,Parameter");
        WriteLn("@TreeFileName," + module->FName);
        WriteLn("@TreeLayer," + std::to_string(module->FTreeLevel));
        WriteLn("@TreeID," + std::to_string(module->FTreeID));
        WriteLn("@MainVersion," + std::to_string(module->FVersion));
        WriteLn("@SubVersion," + std::to_string(module->FSubVersion));
        WriteLn("@Revision," + module->FBetaInfo);
    }
    WriteLn("@StartData");
    WriteLn(UPIDList ? "@Col1:UPID,@Col2:MasterUPID,@Col3:Path"
                     : "@Col1:UPID,@Col2:Value,@Col3:Access Code,@Col4:Caption,@Col5:ScaledValue Unit");
}

void TParameterTreePrint::SaveParametersCallback(TParameter& P) {
    if ((P.AddrUsage() & 0x0008) == 0)
        return;
    const bool all = FSaveAttribute == 2;
    const TParameterText* text = TextOf(P);
    const bool typed = text || dynamic_cast<const TGenericIntParameter*>(&P) || dynamic_cast<const TBoolParameter*>(&P) ||
        IsChoiceDir(P);
    if (!typed)
        return;
    // A value that was never read (its read skipped at login) has nothing to
    // save: the rest of the list is still written.
    if (!P.GetValid()) {
        if (TDebugManager* debug = DebugManager())
            debug->LogWarning("Parameter value list: " + P.GetPath() + " (" + Hex4(P.UPID()) + ") is not valid and was skipped");
        return;
    }
    const MyAnsiString tail = "," + Hex4(P.AddrUsage()) + "," + P.GetPath() + ",";
    auto line = [&](std::int32_t Upid, std::int64_t Value, const MyAnsiString& Shown) {
        if (!ChangedParFound)
            BlockHead(*FListService, P, false);
        WriteLn(Hex4(Upid) + "," + Hex8(Value) + tail + Shown);
    };
    // A choice directory: its value at the width the list gives it (Width's
    // type) and the selected child's text.
    auto choice = [&](const auto& C, auto Width) {
        const decltype(Width) value = C.GetValue();
        if (all || value != C.DefaultValue())
            line(P.UPID(), value, SelectedText(C));
    };

    if (const auto* p = dynamic_cast<const TGenericIntParameter*>(&P)) {
        const std::int64_t value = p->GetIntValue();
        if (!all && value == p->GetDefaultValue())
            return;
        TValueRec v;
        p->GetScaledValue(v, UnitManager().GetUnitSystem(), p->GetDisplayModeStr());
        line(P.UPID(), value, v.ValueStr + " " + v.UnitStr);
    } else if (const auto* p = dynamic_cast<const TBoolParameter*>(&P)) {
        const bool value = p->GetBoolValue();
        if (!all && value == p->DefaultValue())
            return;
        TValueRec v;
        p->GetScaledValue(v, UnitManager().GetUnitSystem(), p->GetDisplayModeStr());
        line(P.UPID(), value ? 1 : 0, v.ValueStr);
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
        line(P.UPID(), value, SelectedText(*p) + " ");
    } else if (text) {
        const MyAnsiString value = P.GetStrValue().substr(0, ParTextMax);
        if (!all && value == text->FDefaultValue)
            return;
        const bool shift = ShiftStringlets(*FListService);
        for (int k = 1; k <= PieceCount(text->FMaxSize); ++k) {
            const MyAnsiString piece = Piece(value, k);
            if (!all && piece == Piece(text->FDefaultValue, k))
                continue;
            const std::int32_t upid = P.UPID() + k - (shift ? 1 : 0);
            if (!ChangedParFound)
                BlockHead(*FListService, P, false);
            WriteLn(Hex4(upid) + "," + Hex8(PieceValue(piece)) + "," + Hex4(P.AddrUsage()) + "," + P.GetPath() + "_" +
                    std::to_string(k) + "," + piece);
        }
    }
}

void TParameterTreePrint::UPIDListCallback(TParameter& P) {
    auto line = [&](std::int32_t Upid, std::int32_t Master) {
        if (!ChangedParFound)
            BlockHead(*FListService, P, true);
        WriteLn(Hex4(Upid) + "," + Hex4(Master) + "," + P.GetPath());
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
