/*
 * Turns the variables of a section into list rows and carries out the list's commands: copying a
 * user variable, creating variables by UPID, CSV export and stepping through rows for cyclic
 * reading. ListedVars filters a section by read mask, and TVarListRows::Refresh takes that list,
 * asks VarRowTexts for the cells and keeps the last texts so that it can report just the
 * differences. The context passed in carries display modes, write mask and the two services that
 * resolve UPID scaling. Rows hold plain pointers to variables owned by their sections, so the list
 * has to be refreshed after variables are erased.
 */
#include "parameters/varRows.h"

#include <fstream>

#include "kernel/AnsiFormat.h"
#include "kernel/HexBytes.h"
#include "parameters/ParSrv.h"
#include "parameters/PtGen.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/varService.h"
#include "platform/Cp1252.h"
#include "platform/ReplaceFile.h"
#include "platform/Exception.h"
#include "storagelib/SL20Rec.h"

namespace vo {

namespace {

// At most eight digits are accepted, so the value stays within 32 bits and adding a step to it in
// 64 bits cannot overflow. "7D0" runs 7, 125, 2000. An empty text raises instead of counting as 0.
std::uint64_t ParseHex(const MyAnsiString& S) {
    if (S.empty() || S.size() > 8)
        throw EConvertError("'" + S + "' is not a valid hexadecimal address");
    std::uint64_t v = 0;
    for (char c : S) {
        const int d = HexDigitValue(c);
        if (d < 0)
            throw EConvertError("'" + S + "' is not a valid hexadecimal address");
        v = v * 16 + static_cast<std::uint64_t>(d);
    }
    return v;
}

// Decided by the object's class, not by its type name. The scale and offset cells and the scaled
// suffix depend on it.
bool IsNumberVar(const TVarItem& V) { return dynamic_cast<const TIntVarItem*>(&V) != nullptr; }

MyAnsiString WithUnit(double Value, const TVarItem& V) { return FloatToStrGeneral(Value) + " " + V.GetUnitStr(); }

// Value and caption are formatted with the same unit system, so number and unit belong together.
// Without a caption the blank before it is left out too.
MyAnsiString ScaledSuffix(const TDeviceUnit& Unit, std::int64_t Raw) {
    const TUnitSystem us = UnitManager().GetUnitSystem();
    MyAnsiString s = " (= " + Unit.IntToValStr(us, Raw);
    const MyAnsiString caption = Unit.GetUnitCaption(us);
    if (!caption.empty())
        s += " " + caption;
    return s + ")";
}

} // namespace

// The read masks grow from level to level, and each write mask is its read mask shifted left by
// one bit: 0x15 gives 0x2A, 0x05 gives 0x0A. An unknown name keeps read bit 0x01 but can write
// nothing.
TVarViewMasks VarViewMasks(const MyAnsiString& UserName) {
    const MyAnsiString u = Cp1252UpperCase(UserName);
    if (u == "DEVELOPER")
        return {0x15, 0x2A};
    if (u == "SERVICE")
        return {0x05, 0x0A};
    if (u == "USER")
        return {0x01, 0x02};
    return {0x01, 0x00};
}

// A deleted variable stays in its section until TDirItem::UpdateDone erases it, so the flag has to
// be tested here.
bool VarListed(const TVarItem& V, std::uint8_t ReadMask) {
    return (V.Permission() & ReadMask) != 0 && V.CheckFlag(vfVisible) && !V.CheckFlag(vfDeleted);
}

bool VarWritable(const TVarItem& V, std::uint8_t WriteMask) { return (V.Permission() & WriteMask) != 0; }

// Filtering makes row numbers differ from section indices: with the first variable hidden, row 0
// is section index 1. An index for CopyUserVar counts in the section, not in this list.
std::vector<TVarItem*> ListedVars(const TDirItem& Dir, std::uint8_t ReadMask) {
    std::vector<TVarItem*> out;
    for (int i = 0; i < Dir.GetCount(); ++i) {
        TVarItem& v = Dir.GetVarItem(i);
        if (VarListed(v, ReadMask))
            out.push_back(&v);
    }
    return out;
}

MyAnsiString VarUPIDText(std::int32_t DeviceUPID, std::int32_t MasterUPID, bool Hex, bool Developer) {
    auto text = [Hex](std::int32_t U) {
        return Hex ? HexText(static_cast<std::uint32_t>(U), 4) + "h" : std::to_string(U);
    };
    MyAnsiString s = text(DeviceUPID);
    if (Developer && DeviceUPID != MasterUPID)
        s += " (" + text(MasterUPID) + ")";
    return s;
}

// Goes through two look-ups: the current value of the scaling parameter is itself a device UPID,
// and that UPID names the parameter or variable whose unit formats this variable's raw value.
// Variables are searched only when no integer parameter has the UPID.
MyAnsiString VarUPIDScaledSuffix(const TVarItem& V, const TVarRowContext& Ctx) {
    if (!V.IsUPIDScaled() || !V.CheckFlag(vfValid) || !Ctx.Parameters)
        return {};
    const auto* ref = dynamic_cast<const TGenericIntParameter*>(Ctx.Parameters->FindParameter(V.UPIDScaleUPID()));
    // Without the UPID the parameter names now, no suffix.
    const std::optional<std::int64_t> named = ref && ref->IsUPID() ? KnownIntValue(ref) : std::nullopt;
    if (!named)
        return {};
    const auto u = static_cast<std::int32_t>(*named);
    std::int64_t raw = 0;
    // std::stoll throws for text that does not start with a number or is out of range; the row
    // then goes without a suffix instead of failing as a whole.
    try {
        raw = std::stoll(V.GetRawDataStr("DEC"));
    } catch (const std::exception&) {
        return {};
    }
    if (const auto* p = dynamic_cast<const TGenericIntParameter*>(Ctx.Parameters->FindParameterWithDeviceUPID(u))) {
        if (p->GetDisplayModeStr() == "SCALED" && p->DeviceUnit())
            return ScaledSuffix(*p->DeviceUnit(), raw);
        // The UPID belongs to this parameter, so the search ends here even though it has no scaled
        // display or no unit.
        return {};
    }
    if (!Ctx.Variables)
        return {};
    const TVarItem* w = Ctx.Variables->FindVarWithDeviceUPID(u);
    if (w && IsNumberVar(*w) && w->DisplayMode() == "SCALED")
        if (const TDeviceUnit* unit = w->GetDevUnit())
            return ScaledSuffix(*unit, raw);
    return {};
}

TVarRowTexts VarRowTexts(const TVarItem& V, const TVarRowContext& Ctx) {
    TVarRowTexts c;
    c[vcName] = V.Caption();
    // The raw and scaled texts are asked for only while vfValid is set; otherwise both cells show
    // dashes, so an outdated value is not taken for a current one.
    if (V.CheckFlag(vfValid)) {
        c[vcValue] = V.GetValueStr() + VarUPIDScaledSuffix(V, Ctx);
        c[vcRawData] = V.GetRawDataStr(Ctx.RawDataDispMode);
    } else {
        c[vcValue] = "---";
        c[vcRawData] = "---";
    }
    if (V.SourceType() == vstUserDefined)
        c[vcUPID] = V.GetAddrStr() + "h (Address)";
    else
        c[vcUPID] = VarUPIDText(V.DeviceUPID(), V.MasterUPID(), Ctx.UPIDDispMode == "HEX", Ctx.Developer);
    // Going to the code and back gives one spelling: "SINT16" becomes 1 and then "SInt16", and an
    // unknown name becomes 0 and then "NotDef".
    c[vcType] = TVariableManager::VarTypeToStr(TVariableManager::StrToVarType(V.VarType()));
    if (IsNumberVar(V)) {
        c[vcScale] = WithUnit(V.GetScale(), V);
        c[vcOffset] = WithUnit(V.GetOffset(), V);
    }
    c[vcAttr] = VarWritable(V, Ctx.WriteMask) ? "RW" : "R";
    return c;
}

// Rows are compared by position, not by variable. When the first of three rows goes, the other two
// move up, so rows 0 and 1 report their differing cells and one row counts as removed. The results
// describe the latest call only.
void TVarListRows::Refresh(const std::vector<TVarItem*>& Listed, const TVarRowContext& Ctx) {
    FChanged.clear();
    FAdded = 0;
    FBracket = false;
    // Taken before the resize, which would lose it. With 5 old rows and 3 listed, 2 are removed;
    // with 3 old and 5 listed, rows 3 and 4 are added.
    const std::size_t old = FVars.size();
    FRemoved = old > Listed.size() ? static_cast<int>(old - Listed.size()) : 0;
    FVars.resize(Listed.size());
    FTexts.resize(Listed.size());
    for (std::size_t k = 0; k < Listed.size(); ++k) {
        // Set even when no text differs, since another variable with equal texts may now stand in
        // this row.
        FVars[k] = Listed[k];
        const TVarRowTexts t = VarRowTexts(*Listed[k], Ctx);
        const bool added = k >= old;
        if (added) {
            ++FAdded;
            FBracket = true;
        }
        for (int c = 0; c < VarViewColumnCount; ++c) {
            auto& cell = FTexts[k][static_cast<std::size_t>(c)];
            // A new row reports its eight cells, empty ones included; comparing alone would skip
            // an empty text because the fresh cell is empty as well.
            if (!added && cell == t[static_cast<std::size_t>(c)])
                continue;
            cell = t[static_cast<std::size_t>(c)];
            FChanged.push_back({static_cast<int>(k), c});
            // Changes in the value and raw data columns alone need no bracket, which keeps plain
            // value updates light.
            if (c == vcName || c >= vcUPID)
                FBracket = true;
        }
    }
    if (FRemoved > 0)
        FBracket = true;
}

// Compares addresses without looking into V; -1 when it is not listed.
int TVarListRows::RowOf(const TVarItem* V) const {
    for (std::size_t k = 0; k < FVars.size(); ++k)
        if (FVars[k] == V)
            return static_cast<int>(k);
    return -1;
}

// Row 2 of 5 gives 1. Row 0 of 3 gives 1 as well, which becomes row 0 once the removal is done.
// Row 0 of 1 gives -1.
int RowToSelectAfterRemove(int Row, int Count) {
    if (Row < 0 || Row >= Count)
        return -1;
    if (Row > 0)
        return Row - 1;
    return Count > 1 ? 1 : -1;
}

// ------------------------------------------------------------------ Copy Var

MyAnsiString CopyVarCaption(const MyAnsiString& Source, const std::function<bool(const MyAnsiString&)>& Taken) {
    // Cutting at the first "(" keeps numbers from piling up: a copy of "Speed(1)" becomes
    // "Speed(2)" and not "Speed(1)(1)". Without a "(" the whole caption is the base.
    const MyAnsiString base = Source.substr(0, Source.find('('));
    MyAnsiString candidate = Source;
    for (int n = 1; Taken(candidate); ++n) candidate = base + "(" + std::to_string(n) + ")";
    return candidate;
}

// A bit address moves on by one bit up to bit 15 and then to bit 0 of the next address; other
// addresses move by the data size. The segment is kept as written: "1:20FF" with size 1 gives
// "1:2100". A negative size counts as 0.
MyAnsiString CopyVarAddress(const MyAnsiString& Address, int DataSize) {
    MyAnsiString segment = "0000";
    MyAnsiString offset = Address;
    if (const auto colon = Address.find(':'); colon != MyAnsiString::npos) {
        segment = Address.substr(0, colon);
        offset = Address.substr(colon + 1);
    }
    const auto step = static_cast<std::uint64_t>(DataSize < 0 ? 0 : DataSize);
    if (const auto dot = offset.find('.'); dot != MyAnsiString::npos) {
        // A lower-case digit counts as its upper-case one, so "a" goes to "B".
        const int bit = dot + 1 < offset.size() ? HexDigitValue(offset[dot + 1]) : 0;
        if (bit < 0)
            throw EConvertError("'" + Address + "' is not a valid bit address");
        offset.resize(dot);
        if (bit < 15)
            return segment + ":" + offset + "." + HexText(static_cast<std::uint64_t>(bit + 1), 1);
        return segment + ":" + HexText(ParseHex(offset) + step, 4) + ".0";
    }
    return segment + ":" + HexText(ParseHex(offset) + step, 4);
}

TVarItem& CopyUserVar(TDirItem& Dir, const TVarItem& Source, int Index) {
    if (Source.SourceType() != vstUserDefined)
        throw Exception("CopyUserVar: only user-defined variables are copied");
    // Names count as well as captions. Deleted variables do not, so their captions are free again
    // before they are erased.
    const MyAnsiString caption = CopyVarCaption(Source.Caption(), [&Dir](const MyAnsiString& C) {
        for (int i = 0; i < Dir.GetCount(); ++i) {
            const TVarItem& v = Dir.GetVarItem(i);
            if (!v.CheckFlag(vfDeleted) && (v.GetVarName() == C || v.Caption() == C))
                return true;
        }
        return false;
    });
    TRef<TSLRecord> conf = Source.GetConfig();
    const MyAnsiString address = CopyVarAddress(conf->GetStrWithName("Address"), Source.GetDataSize());
    conf->SetStrWithName("Caption", caption);
    conf->SetStrWithName("Address", address);
    // Created only after the address is worked out, so an address that cannot be parsed raises
    // while the section is still unchanged.
    TVarItem& v = Dir.CreateVar("", "", Source.VarType(), Index, vstUserDefined);
    v.SetConfig(*conf);
    // Nothing has been read from the new address yet.
    v.ClearFlag(vfValid);
    return v;
}

// ------------------------------------------------------------------ CSV

MyAnsiString VarCsvField(const MyAnsiString& S) {
    if (S.find_first_of(";\"\r\n") == MyAnsiString::npos)
        return S;
    // For example a"b;c becomes "a""b;c". Line breaks stay inside the quotes as they are.
    MyAnsiString r = "\"";
    for (char c : S) {
        if (c == '"')
            r += '"';
        r += c;
    }
    return r + "\"";
}

// Unlike VarRowTexts this neither looks at vfValid nor adds the scaled suffix; the values go out
// as the variables return them.
MyAnsiString VarCsvText(const std::vector<const TVarItem*>& Rows, const MyAnsiString& RawDataDispMode) {
    MyAnsiString s = "Caption;UPID;Value;RAWData\r\n";
    for (const TVarItem* v : Rows) {
        const std::int32_t upid = v->SourceType() == vstUserDefined ? -1 : v->DeviceUPID();
        s += VarCsvField(v->Caption()) + ";" + std::to_string(upid) + ";" + VarCsvField(v->GetValueStr()) + ";" +
            VarCsvField(v->GetRawDataStr(RawDataDispMode)) + "\r\n";
    }
    return s;
}

void SaveVarCsv(const std::string& FileName, const std::vector<const TVarItem*>& Rows,
                const MyAnsiString& RawDataDispMode) {
    // The whole text is built before the file is touched, so an exception while formatting leaves
    // an existing file as it was.
    const MyAnsiString text = VarCsvText(Rows, RawDataDispMode);
    if (const int error = ReplaceFileContent(FileName, text))
        throw Exception("Cannot write file " + FileName + ": " + FileErrorText(error));
}

// ------------------------------------------------------------------ new with UPID

std::uint8_t VarUPIDUserMask(const MyAnsiString& UserLevel) {
    // The levels do not include each other here, unlike in VarViewMasks: USER has 0x03, SERVICE
    // has 0x0C and shares no bit with it.
    const MyAnsiString u = Cp1252UpperCase(UserLevel);
    if (u == "GUEST")
        return 0x40;
    if (u == "USER")
        return 0x03;
    if (u == "SERVICE")
        return 0x0C;
    if (u == "DEVELOPER")
        return 0x30;
    return 0;
}

// Parameter and variable are tried one after the other, so one UPID can give two new variables.
// Found is set before permissions are checked: a UPID that exists but may not be read gives an
// empty Created and no message.
TNewWithUPID NewVarsWithUPID(TDirItem& Dir, const TParameterService* Parameters, const TVariableService& Variables,
                             std::int32_t AUPID, std::uint8_t UserMask, bool Hex) {
    TNewWithUPID r;
    if (Parameters)
        if (const TParameter* p = Parameters->FindParameterWithDeviceUPID(AUPID)) {
            r.Found = true;
            // CreateVarFromPar returns null for parameter classes it has no variable type for.
            if (p->CanRead(UserMask))
                if (TVarItem* v = Dir.CreateVarFromPar(*p, vstSystem)) {
                    v->ClearFlag(vfValid);
                    r.Created.push_back(v);
                }
        }
    if (const TVarItem* src = Variables.FindVarWithDeviceUPID(AUPID)) {
        r.Found = true;
        // Keeps the read bits: SERVICE 0x0C becomes 0x04, DEVELOPER 0x30 becomes 0x10.
        const std::uint8_t read = UserMask & 0x55;
        const auto* section = dynamic_cast<const TDirItem*>(src->Parent());
        if ((src->Permission() & read) != 0 && section && (section->Permission() & read) != 0) {
            TVarItem& v = Dir.CreateVarCopy(*src);
            v.ClearFlag(vfValid);
            r.Created.push_back(&v);
        }
    }
    if (!r.Found)
        r.Message = Hex ? "UPID: " + HexText(static_cast<std::uint32_t>(AUPID), 4) + "h not found!"
                        : "UPID: " + std::to_string(AUPID) + " not found!";
    return r;
}

// ------------------------------------------------------------------ section view

std::vector<TVarDirRow> VarDirRows(const TVariableService& Service) {
    // Deleted sections remain in the service until its update is done, so they are skipped here.
    // Row numbers can therefore differ from section indices, which is why a row carries its
    // section.
    std::vector<TVarDirRow> rows;
    const std::uint8_t read = Service.GetPermissionRead();
    for (int i = 0; i < Service.DirCount(); ++i) {
        TDirItem& d = Service.GetDirItem(i);
        if ((d.Permission() & read) == 0 || d.CheckFlag(dfDeleted))
            continue;
        MyAnsiString attr = d.UserDefined() ? "User Defined" : "System";
        if (d.CheckFlag(dfParTree))
            attr += "P";
        rows.push_back({&d, d.Caption(), attr});
    }
    return rows;
}

bool CanDeleteSection(const TDirItem* Dir) { return Dir && Dir->UserDefined(); }

MyAnsiString SectionNameError(const MyAnsiString& Name) {
    // The search finds nothing in an empty name as well as in one of blanks, so one test covers
    // both.
    if (Name.find_first_not_of(" \t\r\n") == MyAnsiString::npos)
        return "Please enter a section name!";
    return {};
}

// The last part is the caption, because TDirItem gives its tree node the caption and not the name.
MyAnsiString SectionPath(const MyAnsiString& ServicePath, const TDirItem& Dir) { return ServicePath + "\\" + Dir.Caption(); }

// ------------------------------------------------------------------ cyclic reading

int TCyclicIndex::Next(int RowCount) {
    if (RowCount <= 0) {
        FIndex = 0;
        return -1;
    }
    // The row count may have shrunk since the last call.
    if (FIndex >= RowCount || FIndex < 0)
        FIndex = 0;
    const int row = FIndex;
    // With 3 rows the calls return 0, 1, 2, 0, and the pause is set together with the 2. With a
    // single row each call sets it.
    if (row == RowCount - 1) {
        FIndex = 0;
        FPause = true;
    } else {
        ++FIndex;
    }
    return row;
}

} // namespace vo
