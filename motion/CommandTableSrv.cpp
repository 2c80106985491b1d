/*
 * Keeps a table of motion command entries on the PC, converts it to dictionaries, drive images and
 * raw text, and moves it to and from the drive by scripts. Entry values pass through a 32-byte
 * image laid out by the command's parameter offsets, and the functions that change slots raise a
 * modified flag when content differs. The service creates the table at start-up and lends it the
 * unit and UPID lookups. Upload and Download set WorkState and signal the worker task; Execute
 * then starts the script, and ScriptTaskResponse takes in the outcome and returns to ready.
 * WorkState and FTransferRunning together admit one transfer at a time. The data interface at the
 * end saves and loads the same table and can finish a load with a download.
 */
#include "motion/CommandTableSrv.h"

#include "devices/DevMan.h"
#include "devices/DriveHandle.h"
#include "devices/SrvNeeds.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "kernel/AnsiText.h"
#include "kernel/CsServices.h"
#include "kernel/DriveQuestion.h"
#include "kernel/ExeCtrl.h"
#include "kernel/HexBytes.h"
#include "kernel/LanguageMan.h"
#include "kernel/ModTree.h"
#include "kernel/ModView.h"
#include "kernel/MxTLib20.h"
#include "motion/CmdParInput.h"
#include "motion/ControlPanelSrv.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/PtGen.h"
#include "parameters/PtRadio.h"
#include "parameters/varItem.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/varService.h"
#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Sto.h"
#include "kernel/Debug.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Rec.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace vo {

// ------------------------------------------------------------- manager

TCommandTableManager::TCommandTableManager() : FTableEntryRecDef(MakeRef<TSLDictionary>()) {
    // SaveTableToDict writes these field names and LoadTableFromDict reads them back as plain
    // strings. A name changed in one of the three places alone would be read as a field that is
    // not given.
    TSLDictionary& d = *FTableEntryRecDef;
    d.SetIdent(CommandTableEntryRecordType);
    d.SetBoolWithName("EntryDefined", false);
    d.SetIntWithName("EntryVersionID", -1);
    d.SetStrWithName("Name", "");
    d.SetIntWithName("MotionCmdMasterID", -1);
    d.SetIntWithName("MotionCmdSubID", -1);
    d.SetObjWithName("MotionCmdParArray", nullptr);
    d.SetIntWithName("NextSeqCmdID", -1);
}

TCommandTableManager::~TCommandTableManager() = default;

// Records refer to the one definition the manager holds instead of each building their own.
TRef<TSLRecord> TCommandTableManager::CreateEntryRecord() const {
    return MakeRef<TSLRecord>(FTableEntryRecDef.Get());
}

// The manager is built on the first call, so other static objects may use it without depending on
// the order of static initialisation.
TCommandTableManager& CommandTableManager() {
    static TCommandTableManager m;
    return m;
}

// ------------------------------------------------------------- entry

void ReadParValuesFromImage(TMotionCmdParValueList& AList, const MyAnsiString& Image) {
    // A command without parameters has no first element to take the base offset from.
    if (AList.empty()) return;
    // Offsets count from the first parameter, not from the start of the command, because the image
    // holds parameter bytes only. Positions start at 1: with a first offset of 2, a parameter at
    // offset 6 is read from position 6 - 2 + 1 = 5.
    const std::int32_t first = AList.front().FMotionCmdPar->FByteOffset;
    for (TMotionCmdParValue& v : AList) {
        const int pos = v.FMotionCmdPar->FByteOffset - first + 1;
        v.FActInt64Value = TControlPanelManager::RawDataStrToVal(v.FMotionCmdPar->FParType, Image, pos);
    }
}

// The length stays 32 however few parameters the command has. DriveImage and SaveTableToDict both
// count on it, the latter by indexing bytes 0 to 31 directly.
MyAnsiString TCommandTableEntry::ParImage() const {
    return TControlPanelManager::CreateMotionCmdParRawDataStr(FMotionCmdParValueList, 32);
}

// Being custom is a matter of identity: the entry points at the very command the table keeps for
// the IDs -1/-1. An entry without a command or without a table is not custom.
bool TCommandTableEntry::IsCustom() const {
    return FMotionCmd && FCommandTable && FMotionCmd == FCommandTable->CustomMotionCmd();
}

// A custom entry answers with its own stored IDs, since the shared custom command carries only
// -1/-1 and cannot tell what was entered. Without a command the answer is 0.
std::int32_t TCommandTableEntry::MasterID() const {
    if (IsCustom()) return FCustomMotionCmdMasterID;
    return FMotionCmd ? FMotionCmd->MasterID() : 0;
}

std::int32_t TCommandTableEntry::SubID() const {
    if (IsCustom()) return FCustomMotionCmdSubID;
    return FMotionCmd ? FMotionCmd->SubID() : 0;
}

// The drive image, little-endian:
//   0-1   entry version ID A701h
//   2-3   next entry (FFFFh none)
//   4-5   motion command header: master ID * 256 + sub ID * 16
//   6-37  the 32 parameter bytes
//   38-53 the name, NUL-padded, cut after 16 characters
//   54-63 FFh
std::string TCommandTableEntry::DriveImage() const {
    // Filling with FFh first means the reserved bytes 54 to 63 need no write of their own.
    std::string img(CommandTableEntryImageSize, '\xFF');
    auto put16 = [&img](std::size_t At, std::uint32_t V) {
        img[At] = static_cast<char>(V & 0xFF);
        img[At + 1] = static_cast<char>((V >> 8) & 0xFF);
    };
    put16(0, static_cast<std::uint32_t>(CommandTableEntryVersionID));
    // No next entry is held as -1, whose low 16 bits are FFFFh, the mark the drive image uses for
    // none.
    put16(2, static_cast<std::uint32_t>(FNextSeqCmdID) & 0xFFFF);
    // Master ID 4 and sub ID 2 give 4 * 256 + 2 * 16 = 1056, or 0420h. The masks keep the master
    // ID to 8 bits and the sub ID to 4, so neither can spill into the other, and the lowest 4 bits
    // stay 0.
    const std::uint32_t header = (static_cast<std::uint32_t>(MasterID()) & 0xFF) * 256 +
        (static_cast<std::uint32_t>(SubID()) & 0x0F) * 16;
    put16(4, header);
    const MyAnsiString par = ParImage();
    // The copy takes as many bytes as ParImage returns, so the field 6 to 37 is filled exactly
    // only while that length is 32.
    std::copy(par.begin(), par.end(), img.begin() + 6);
    // A name of 16 or more characters fills the field with no closing NUL. "Home" gives 4
    // characters and 12 NULs.
    for (std::size_t i = 0; i < 16; ++i) img[38 + i] = i < FCmdName.size() ? FCmdName[i] : '\0';
    return img;
}

// AParIndex counts from 0, unlike slot numbers and scaling-master numbers, which count from 1. An
// index outside the list gives an empty text, so callers may ask for a fixed number of columns.
MyAnsiString TCommandTableEntry::GetParCaption(int AParIndex) const {
    if (AParIndex < 0 || AParIndex >= static_cast<int>(FMotionCmdParValueList.size())) return "";
    return FMotionCmdParValueList[static_cast<std::size_t>(AParIndex)].FMotionCmdPar->FCaption;
}

// Shows the value in the parameter's own default display mode. A scaled value gets its unit
// through the table's FindUnit; without a table or a lookup the unit passed on is null.
MyAnsiString TCommandTableEntry::GetParValueString(int AParIndex) const {
    if (AParIndex < 0 || AParIndex >= static_cast<int>(FMotionCmdParValueList.size())) return "";
    const TMotionCmdParValue& v = FMotionCmdParValueList[static_cast<std::size_t>(AParIndex)];
    const TMotionCmdPar& p = *v.FMotionCmdPar;
    switch (p.FDefaultDispMode) {
    case TDispMode::HEX: return TControlPanelManager::GetHexString(p.FParType, v.FActInt64Value);
    case TDispMode::SCALED: {
        const TDeviceUnit* unit = FCommandTable && FCommandTable->FindUnit ? FCommandTable->FindUnit(p.FUUID) : nullptr;
        return CmdParValueText(v.FActInt64Value, {TDispMode::SCALED, p.FParType, unit, UnitManager().GetUnitSystem()});
    }
    case TDispMode::DEC: break;
    }
    return std::to_string(v.FActInt64Value);
}

MyAnsiString TCommandTableEntry::GetRawDataValueStr(const MyAnsiString& DispMode, std::int64_t Value) {
    // Raw data is shown in hex as an unsigned 32-bit value; any mode text other than HEX, in upper
    // or lower case, means decimal.
    if (ansi::SameText(DispMode, "HEX")) return TControlPanelManager::GetHexString(TParType::UInt32, Value);
    return std::to_string(Value);
}

// Warnflag is written by some branches only: UPIDs, choices and bad entry IDs set it, while plain,
// boolean and integer values leave it as it came in. The caller therefore has to give it a
// starting value. Each kind of parameter returns from its own branch, so the order of the tests
// decides when more than one flag is set.
MyAnsiString TCommandTableEntry::GetCmdParDesc(int AParIndex, bool Short, bool& Warnflag,
                                               std::uint8_t APermission) const {
    if (AParIndex < 0 || AParIndex >= static_cast<int>(FMotionCmdParValueList.size())) return "";
    const TMotionCmdParValue& v = FMotionCmdParValueList[static_cast<std::size_t>(AParIndex)];
    const TMotionCmdPar& p = *v.FMotionCmdPar;
    // A parameter without a short caption falls back to its full one, so the text does not begin
    // with a bare colon.
    MyAnsiString s = (Short && !p.FShortCaption.empty() ? p.FShortCaption : p.FCaption) + ": ";
    const MyAnsiString upidMode = FCommandTable ? FCommandTable->UPIDDispMode : MyAnsiString("HEX");
    const MyAnsiString rawMode = FCommandTable ? FCommandTable->RawDataDispMode : MyAnsiString("DEC");
    // Gives no target without a table or a lookup, just as for an unknown UPID. A target found
    // therefore also proves that FCommandTable is not null, which the integer branch below relies
    // on.
    auto lookup = [&](std::int32_t Upid) -> std::optional<TCTUPIDTarget> {
        if (!FCommandTable || !FCommandTable->FindUPIDTarget) return std::nullopt;
        return FCommandTable->FindUPIDTarget(Upid, APermission);
    };
    if (p.FIsUPID) {
        // The warning is raised before the checks and withdrawn only after the last one passes, so
        // both early returns leave it set.
        Warnflag = true;
        // The cast through unsigned keeps the low 32 bits as they are, so a UPID with its top bit
        // set becomes the same bit pattern in a signed number.
        const auto upid = static_cast<std::int32_t>(static_cast<std::uint32_t>(v.FActInt64Value));
        s += ansi::SameText(upidMode, "HEX") ? TControlPanelManager::GetHexString(TParType::Uint16, upid)
                                             : MyAnsiString(std::to_string(upid));
        const auto t = lookup(upid);
        if (!t) return s + " Unknown!";
        if (p.FIsRamWriteUPID && !t->RamWritable) return s + " No Write Permission!";
        Warnflag = false;
        return s + " (" + t->Caption + ")";
    }
    if (p.FIsUPIDParScaled) {
        std::int32_t upid = 0;
        // The value's meaning comes from the target of another parameter's UPID. The master's
        // number counts from 1, so master 2 is element 1 of the list; a number outside the list
        // leaves the UPID at 0 for the lookup.
        const int master = p.FUPIDScaleMasterPar;
        if (master >= 1 && master <= static_cast<int>(FMotionCmdParValueList.size()))
            upid = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(FMotionCmdParValueList[static_cast<std::size_t>(master - 1)].FActInt64Value));
        const auto t = lookup(upid);
        const std::int64_t value = v.FActInt64Value;
        // Only the lowest bit decides: a stored 3 shows as 1 and "(True)".
        if (t && t->IsBoolean)
            return s + " " + GetRawDataValueStr(rawMode, value & 1) + ((value & 1) ? " (True)" : " (False)");
        // A choice: the key in the raw-data mode and the caption of the
        // matching choice; the bit group puts it inside two pairs of
        // parentheses.
        auto choice = [&](std::int64_t Key, bool Bits) {
            // The key is shown as masked by the caller, not as stored. The first choice with that
            // value gives the caption; a key without a choice keeps its number and raises the
            // warning.
            const MyAnsiString key = " " + GetRawDataValueStr(rawMode, Key);
            for (const TCTChoice& c : t->Choices)
                if (c.Value == Key) {
                    Warnflag = false;
                    return key + (Bits ? " ( (" + c.Caption + "))" : " (" + c.Caption + ")");
                }
            Warnflag = true;
            return key + (Bits ? MyAnsiString(" ( Unknown selection!)") : MyAnsiString(" Unknown selection!"));
        };
        using K = TCTUPIDTarget::TKind;
        // An unknown target is treated like a kind without a special form: the value appears raw
        // and the warning flag is left alone.
        switch (t ? t->Kind : K::Other) {
        case K::Integer: {
            // For an unsigned target the low 32 bits are read as a positive number, so a stored -1
            // shows as 4294967295. Signed targets keep the value as it is.
            const std::int64_t raw = t->IsUnsigned ? static_cast<std::int64_t>(static_cast<std::uint32_t>(value)) : value;
            if (t->DispMode != TDispMode::SCALED)
                return s + " " + GetRawDataValueStr(t->DispMode == TDispMode::HEX ? "HEX" : "DEC", raw);
            // The unit is the one of the target the UPID names, not of the parameter p, because
            // the number is meant in the target's scale.
            const TDeviceUnit* unit = FCommandTable->FindUnit ? FCommandTable->FindUnit(t->UnitUUID) : nullptr;
            return s + " " +
                CmdParValueText(raw, {TDispMode::SCALED, TParType::SInt32, unit, UnitManager().GetUnitSystem()});
        }
        case K::RadioBit: return s + choice(value & 1, true);
        // The mask must match the width of the target: with 16 bits a stored 10001h selects choice
        // 1, and the upper half is ignored.
        case K::Radio16:
        case K::Enum16: return s + choice(value & 0xFFFF, false);
        case K::Enum8: return s + choice(value & 0xFF, false);
        case K::Radio32: // shown raw, as any other parameter
        case K::Other: break;
        }
        return s + GetRawDataValueStr(rawMode, value);
    }
    // The value names a slot of this table, counted from 1. An empty slot inside the table and a
    // number outside it both warn, but with different texts.
    if (p.FIsEntryID) {
        s += GetParValueString(AParIndex);
        const std::int64_t n = v.FActInt64Value;
        if (FCommandTable && n >= 1 && n <= FCommandTable->GetMaxNumOfEntries()) {
            const TCommandTableEntry& e = FCommandTable->GetCommandTableEntry(static_cast<int>(n));
            if (e.FCmdExistingOnPC) return s + " (" + e.FCmdName + ")";
            Warnflag = true;
            return s + " Not Existing!";
        }
        Warnflag = true;
        return s + " Invalid Value!";
    }
    return s + GetParValueString(AParIndex);
}

// Every value is rendered scaled here, whatever the parameter's own display mode is, which is why
// GetParValueString is not used.
MyAnsiString TCommandTableEntry::GetMotionCmdString() const {
    if (!FMotionCmd) return "";
    MyAnsiString s = FMotionCmd->Caption();
    for (const TMotionCmdParValue& v : FMotionCmdParValueList) {
        const TMotionCmdPar& p = *v.FMotionCmdPar;
        // A unit ID of 0 or below is not looked up; the value is then formatted with a null unit.
        const TDeviceUnit* unit = FCommandTable && FCommandTable->FindUnit && p.FUUID > 0 ? FCommandTable->FindUnit(p.FUUID)
                                                                                          : nullptr;
        s += ", " + p.FShortCaption + ": " +
            CmdParValueText(v.FActInt64Value, {TDispMode::SCALED, p.FParType, unit, UnitManager().GetUnitSystem()});
    }
    return s;
}

namespace {

// The comparison ignores case, and any text other than SCALED or HEX counts as decimal.
TDispMode DispModeOf(const MyAnsiString& Mode) {
    return ansi::SameText(Mode, "SCALED") ? TDispMode::SCALED
        : ansi::SameText(Mode, "HEX")     ? TDispMode::HEX
                                          : TDispMode::DEC;
}

} // namespace

// Parameters are searched before variables. A parameter that is hidden or not readable does not
// end the search: the UPID is then tried as a variable, and only when that also fails is there no
// target.
std::optional<TCTUPIDTarget> FindDeviceUPIDTarget(TParameterService* Pars, TVariableService* Vars, std::int32_t UPID,
                                                  std::uint8_t Permission) {
    using K = TCTUPIDTarget::TKind;
    if (TParameter* p = Pars ? Pars->FindParameterWithDeviceUPID(UPID) : nullptr;
        p && p->GetVisible() && p->CanRead(Permission)) {
        TCTUPIDTarget t;
        t.Caption = p->Caption();
        if (p->Parent()) t.ParentCaption = p->Parent()->Caption();
        // Bit 1 of the address usage, value 2, marks a target that can be written in RAM.
        // GetCmdParDesc refuses a RAM-write UPID whose target lacks it.
        t.RamWritable = (p->AddrUsage() & 2) != 0;
        t.IsBoolean = dynamic_cast<TGenericBoolParameter*>(p) != nullptr;
        t.DispMode = DispModeOf(p->DisplayMode());
        // The class of the parameter decides the kind. A class that is neither an integer nor one
        // of the radio groups keeps the kind a new target starts with.
        if (auto* g = dynamic_cast<TGenericIntParameter*>(p)) {
            t.Kind = K::Integer;
            // The sign is read from the start of the class name, so renaming an unsigned parameter
            // class changes how its values are shown.
            t.IsUnsigned = std::string_view(p->ClassName()).starts_with("TUInt");
            t.UnitUUID = g->UUID();
        } else if (dynamic_cast<TRadioDirBitParameter*>(p) || dynamic_cast<TRadioDir16Parameter*>(p) ||
                   dynamic_cast<TRadioDir32Parameter*>(p)) {
            t.Kind = dynamic_cast<TRadioDirBitParameter*>(p) ? K::RadioBit
                : dynamic_cast<TRadioDir16Parameter*>(p)     ? K::Radio16
                                                             : K::Radio32;
            // Choices the user may not see or read are left out, so a value that selects one of
            // them is later described as an unknown selection.
            for (TParameter* c = p->Child(); c; c = c->Next())
                if (c->GetVisible() && c->CanRead(Permission)) t.Choices.push_back({c->GetChildValue(), c->Caption()});
        }
        return t;
    }
    TVarItem* v = Vars ? Vars->FindVarWithDeviceUPID(UPID) : nullptr;
    if (!v) return std::nullopt;
    // A variable may lie under something that is no section; the permission test and the caption
    // then use the variable alone.
    auto* section = dynamic_cast<TDirItem*>(v->Parent());
    // Only bits 01h, 04h and 10h of the permission count for variables: a mask of 03h leaves 01h,
    // 0Ch leaves 04h and 30h leaves 10h. The variable and its section, if it has one, must each
    // share such a bit with the mask.
    if ((v->Permission() & Permission & 0x15) == 0 || (section && (section->Permission() & Permission & 0x15) == 0))
        return std::nullopt;
    const MyAnsiString type = v->VarType();
    TCTUPIDTarget t;
    t.IsVariable = true;
    t.Caption = v->Caption();
    if (section) t.ParentCaption = section->Caption();
    t.RamWritable = (v->AddrUsage() & 2) != 0;
    t.IsBoolean = type == "BOOL";
    t.DispMode = DispModeOf(v->DisplayMode());
    t.UnitUUID = v->UUID();
    // Variables carry their type as text, so width and sign come from the name: "UINT16" is an
    // unsigned integer, "SINT16" a signed one.
    if (type == "SINT8" || type == "UINT8" || type == "SINT16" || type == "UINT16" || type == "SINT32" ||
        type == "UINT32") {
        t.Kind = K::Integer;
        t.IsUnsigned = type.starts_with("UINT");
    } else if (auto* e = dynamic_cast<TEnumDirVarItem*>(v); e && (type == "ENUMDIR16" || type == "ENUMDIR8")) {
        t.Kind = type == "ENUMDIR16" ? K::Enum16 : K::Enum8;
        // Unlike the choices of a radio group, enumeration values are taken over without a
        // permission test of their own.
        for (int c = 0; c < e->GetChildCount(); ++c) t.Choices.push_back({e->GetChild(c).ChildValue(), e->GetChild(c).ChildName()});
    }
    return t;
}

// ------------------------------------------------------------- table

class TCommandTable::TUpdate {
public:
    // Ties the begin and end of an update to a scope, so the early returns and exceptions in the
    // functions below still close what they opened.
    explicit TUpdate(const TCommandTable& T) : Table(T) { Table.BeginUpdate(); }
    ~TUpdate() { Table.EndUpdate(); }
    // A copy would end the same update a second time.
    TUpdate(const TUpdate&) = delete;
    TUpdate& operator=(const TUpdate&) = delete;

private:
    const TCommandTable& Table;
};

TCommandTable::TCommandTable(int AMaxEntries) {
    // A negative count asks for the full table, whereas 0 gives a table without slots.
    if (AMaxEntries < 0) AMaxEntries = MaxCommandTableEntries;
    if (AMaxEntries > MaxCommandTableEntries) {
        LogWarning("Command Table: the module gives " + std::to_string(AMaxEntries) + " entries; only " +
                   std::to_string(MaxCommandTableEntries) + " are used");
        AMaxEntries = MaxCommandTableEntries;
    }
    FMaxNumOfEntries = AMaxEntries;
    // Each entry is allocated by itself and is given this table, through which it reaches the
    // lookups, display modes and custom command.
    for (int i = 0; i < FMaxNumOfEntries; ++i) FCommandTableArray.push_back(std::make_unique<TCommandTableEntry>(this));
}

TCommandTable::~TCommandTable() = default;

// Const so that TUpdate can bracket work through a const reference. Until a listener is set the
// call does nothing, so a table can be used without the service.
void TCommandTable::BeginUpdate() const {
    if (OnBeginUpdate) OnBeginUpdate();
}
void TCommandTable::EndUpdate() const {
    if (OnEndUpdate) OnEndUpdate();
}

void TCommandTable::SetCatalogue(const TMotionCmdCatalogue* ACatalogue) {
    FCatalogue = ACatalogue;
    // Cleared before the search because GetCTMotionCmdWithID falls back to this very pointer.
    // Otherwise a catalogue without a -1/-1 command would leave it pointing into the previous
    // catalogue.
    FCustomMotionCmd = nullptr;
    FCustomMotionCmd = GetCTMotionCmdWithID(-1, -1);
}

bool TCommandTable::GetCmdsExistingOnPC() const {
    return std::any_of(FCommandTableArray.begin(), FCommandTableArray.end(),
                       [](const auto& e) { return e->FCmdExistingOnPC; });
}

// IDs the catalogue does not know yield the custom command, so an entry with a foreign command
// keeps its IDs and raw bytes. Null comes back only when there is no custom command either. The
// first match in category order wins.
const TMotionCmd* TCommandTable::GetCTMotionCmdWithID(std::int32_t MasterID, std::int32_t SubID) const {
    if (FCatalogue)
        for (int c = 0; c < FCatalogue->GetNoOfCTCategories(); ++c)
            if (const auto* list = FCatalogue->GetMotionCmdListOfCTCategory(c))
                for (const TMotionCmd* cmd : *list)
                    if (cmd->MasterID() == MasterID && cmd->SubID() == SubID) return cmd;
    return FCustomMotionCmd;
}

// Rebuilds the list from nothing, one value per parameter in catalogue order. The values point at
// the command's parameters, so a list must not outlive the catalogue it was built from.
void TCommandTable::InitMotionCmdParListForNewCmd(const TMotionCmd* Cmd, TMotionCmdParValueList& List) const {
    List.clear();
    if (!Cmd) return;
    for (int i = 0; i < Cmd->ParCount(); ++i) {
        const TMotionCmdPar& p = Cmd->Par(i);
        std::int64_t v = 0;
        // A parameter with a negative unit ID has its default text ignored and starts at 0.
        if (p.FUUID >= 0) {
            try {
                v = CmdParDefaultValue(p.FDefaultValueStr, p.FUUID, FindUnit);
            } catch (const std::exception&) {
                v = 0; // a default that is no number starts at 0
            }
        }
        List.emplace_back(&p, v);
    }
}

// The default command has the IDs 1/0. In a catalogue without it the lookup falls back to the
// custom command.
void TCommandTable::InitDefaultMotionCmd(const TMotionCmd*& AMotionCmd, TMotionCmdParValueList& List) const {
    AMotionCmd = GetCTMotionCmdWithID(1, 0);
    InitMotionCmdParListForNewCmd(AMotionCmd, List);
}

// Overwrites the slot whatever it held and always marks the table modified, unlike the setters
// below, which compare first.
void TCommandTable::InitTableEntry(int AIndex) {
    if (!ValidSlot(AIndex)) return;
    TUpdate u(*this);
    TCommandTableEntry& e = GetCommandTableEntry(AIndex);
    e.FCmdExistingOnPC = true;
    e.FCmdName = "Unnamed";
    InitDefaultMotionCmd(e.FMotionCmd, e.FMotionCmdParValueList);
    e.FCustomMotionCmdMasterID = 0;
    e.FCustomMotionCmdSubID = 0;
    e.FNextSeqCmdID = -1;
    FModified = true;
}

// Fills a list of the caller's own, so changes made to it do not reach the entry. The list is
// built for the command first and then takes the stored values by position, as far as both lists
// go; parameters without a stored value keep their defaults.
void TCommandTable::CopyMotionCommandInfoFromTableEntry(const TCommandTableEntry& AEntry, const TMotionCmd*& AMotionCmd,
                                                        TMotionCmdParValueList& List) const {
    AMotionCmd = AEntry.FMotionCmd;
    InitMotionCmdParListForNewCmd(AMotionCmd, List);
    for (std::size_t i = 0; i < List.size() && i < AEntry.FMotionCmdParValueList.size(); ++i)
        List[i].FActInt64Value = AEntry.FMotionCmdParValueList[i].FActInt64Value;
}

// Marks the table modified only where something really differs, so applying an unchanged entry
// does not make the PC table look different from the drive. The custom command's IDs are not
// handled here; SetCustomCmdTableEntryData does that.
void TCommandTable::SetTableEntryData(int AIndex, const MyAnsiString& AName, const TMotionCmd* ACmd,
                                      const TMotionCmdParValueList& AParValueList, std::int32_t ANextSeqCmdID) {
    if (!ValidSlot(AIndex)) return;
    TUpdate u(*this);
    TCommandTableEntry& e = GetCommandTableEntry(AIndex);
    if (!e.FCmdExistingOnPC) {
        e.FCmdExistingOnPC = true;
        FModified = true;
    }
    if (e.FCmdName != AName) FModified = true;
    e.FCmdName = AName;
    if (e.FNextSeqCmdID != ANextSeqCmdID) FModified = true;
    e.FNextSeqCmdID = ANextSeqCmdID;
    // Compared before the assignment, since afterwards the old command is gone and a change could
    // no longer be told.
    const bool changed = e.FMotionCmd != ACmd;
    e.FMotionCmd = ACmd;
    if (changed) {
        FModified = true;
        // The old list describes the parameters of the old command, so it has to be rebuilt before
        // values are put in by position.
        InitMotionCmdParListForNewCmd(ACmd, e.FMotionCmdParValueList);
    }
    // Values beyond the shorter list are ignored, and parameters the caller gave no value for keep
    // what the list holds.
    for (std::size_t i = 0; i < AParValueList.size() && i < e.FMotionCmdParValueList.size(); ++i) {
        if (!changed && e.FMotionCmdParValueList[i].FActInt64Value != AParValueList[i].FActInt64Value) FModified = true;
        e.FMotionCmdParValueList[i].FActInt64Value = AParValueList[i].FActInt64Value;
    }
    // A copied or cut selection consists only of flags on slots, so it is withdrawn once a slot's
    // content changes.
    FMultiSelectionValid = false;
}

void TCommandTable::SetCustomCmdTableEntryData(int AIndex, const MyAnsiString& AName, std::int32_t AMasterID,
                                               std::int32_t ASubID, const TMotionCmdParValueList& AParValueList,
                                               std::int32_t ANextSeqCmdID) {
    if (!ValidSlot(AIndex)) return;
    TUpdate u(*this);
    TCommandTableEntry& e = GetCommandTableEntry(AIndex);
    if (!e.FCmdExistingOnPC) {
        e.FCmdExistingOnPC = true;
        FModified = true;
    }
    if (e.FCmdName != AName) FModified = true;
    e.FCmdName = AName;
    if (e.FNextSeqCmdID != ANextSeqCmdID) FModified = true;
    e.FNextSeqCmdID = ANextSeqCmdID;
    // The IDs decide what the entry becomes. If the catalogue knows them the entry takes that
    // command, even though the caller entered them as custom; only unknown IDs leave it custom and
    // keep the numbers.
    const TMotionCmd* cmd = GetCTMotionCmdWithID(AMasterID, ASubID);
    if (cmd && cmd == FCustomMotionCmd) {
        // Differing IDs matter only if the entry was custom before. A switch to custom from
        // another command is marked by the comparison of commands further down.
        if (e.FMotionCmd == cmd && (e.FCustomMotionCmdMasterID != AMasterID || e.FCustomMotionCmdSubID != ASubID))
            FModified = true;
        e.FCustomMotionCmdMasterID = AMasterID;
        e.FCustomMotionCmdSubID = ASubID;
    }
    if (e.FMotionCmd != cmd) {
        FModified = true;
        e.FMotionCmd = cmd;
        InitMotionCmdParListForNewCmd(cmd, e.FMotionCmdParValueList);
    }
    // The values go through the raw image, so the custom command's raw
    // parameter bytes become the values of whatever command the IDs name.
    const MyAnsiString image = TControlPanelManager::CreateMotionCmdParRawDataStr(AParValueList, 32);
    // The bytes are read into a copy so that old and new values can be compared one by one before
    // they are replaced.
    TMotionCmdParValueList read = e.FMotionCmdParValueList;
    ReadParValuesFromImage(read, image);
    for (std::size_t i = 0; i < read.size(); ++i) {
        if (read[i].FActInt64Value != e.FMotionCmdParValueList[i].FActInt64Value) FModified = true;
        e.FMotionCmdParValueList[i].FActInt64Value = read[i].FActInt64Value;
    }
    FMultiSelectionValid = false;
}

// An empty slot is left alone, so deleting nothing does not mark the table modified. The value
// list stays behind; it is rebuilt or replaced once the slot gets a command again.
void TCommandTable::DeleteEntry(TCommandTableEntry& E) {
    if (!E.FCmdExistingOnPC) return;
    E.FCmdExistingOnPC = false;
    E.FCmdName.clear();
    E.FMotionCmd = nullptr;
    E.FNextSeqCmdID = -1;
    FModified = true;
}

// The waiting selection is withdrawn even when the index names no slot.
void TCommandTable::DeleteTableEntry(int AIndex) {
    TUpdate u(*this);
    if (ValidSlot(AIndex)) DeleteEntry(GetCommandTableEntry(AIndex));
    FMultiSelectionValid = false;
}

void TCommandTable::DeleteAll() {
    TUpdate u(*this);
    for (auto& e : FCommandTableArray) DeleteEntry(*e);
    FMultiSelectionValid = false;
}

// Opens an update that stays open until one of the three End functions closes it, so each call
// needs exactly one of them. Old flags are cleared first, otherwise slots from an earlier
// selection would be taken along.
void TCommandTable::BeginMultiSelection() {
    BeginUpdate();
    FMultiSelectionValid = false;
    for (auto& e : FCommandTableArray) e->FSelected = false;
}

void TCommandTable::AddToMultiSelection(int AIndex) {
    if (ValidSlot(AIndex)) GetCommandTableEntry(AIndex).FSelected = true;
}

void TCommandTable::EndMultiSelectionForDeletion() {
    for (auto& e : FCommandTableArray)
        if (e->FSelected) DeleteEntry(*e);
    FMultiSelectionValid = false;
    EndUpdate();
}

// Nothing is copied at this point: the entries are only flagged and counted, and
// PasteMultiSelection reads the slots when it runs.
void TCommandTable::EndMultiSelectionForCopy() {
    FMultiSelectionValid = true;
    FMultiSelectionNoOfEntries = static_cast<int>(
        std::count_if(FCommandTableArray.begin(), FCommandTableArray.end(), [](const auto& e) { return e->FSelected; }));
    FMultiSelectionPurpose = TMultiSelectionPurpose::mspCopySelection;
    EndUpdate();
}

void TCommandTable::EndMultiSelectionForCut() {
    EndMultiSelectionForCopy();
    // Set after the copy version has run, because that one sets the purpose to copying.
    FMultiSelectionPurpose = TMultiSelectionPurpose::mspCutSelection;
}

void TCommandTable::ClearMultiSelection() {
    TUpdate u(*this);
    FMultiSelectionValid = false;
}

// The selection flag is not among the copied fields, so a target slot does not become part of the
// selection.
void TCommandTable::CopyTableEntry(const TCommandTableEntry& From, TCommandTableEntry& To) {
    To.FCmdExistingOnPC = From.FCmdExistingOnPC;
    To.FCmdName = From.FCmdName;
    To.FMotionCmd = From.FMotionCmd;
    To.FMotionCmdParValueList = From.FMotionCmdParValueList;
    To.FCustomMotionCmdMasterID = From.FCustomMotionCmdMasterID;
    To.FCustomMotionCmdSubID = From.FCustomMotionCmdSubID;
    To.FNextSeqCmdID = From.FNextSeqCmdID;
}

// Moves or copies the flagged slots so that the first lands on AIndex and the gaps between them
// are kept. With 3, 4 and 6 flagged and AIndex 5 the offset is 2, and they land on 5, 6 and 8.
void TCommandTable::PasteMultiSelection(int AIndex) {
    TUpdate u(*this);
    int first = 0;
    int last = 0;
    for (int i = 1; i <= FMaxNumOfEntries; ++i)
        if (GetCommandTableEntry(i).FSelected) {
            if (first == 0) first = i;
            last = i;
        }
    if (first == 0) return;
    const int offset = AIndex - first;
    // Pasting onto the own place changes nothing; for a cut, going on would empty the slot just
    // written.
    if (offset == 0) return;
    // A target outside the table in either direction is refused as a whole.
    if (last + offset > FMaxNumOfEntries || first + offset < 1) {
        ShowErrorMessage("The information cannot be pasted! (table size limit)");
        return;
    }
    // The selection flags of the source slots, taken before any copy, since
    // a copy onto a flagged slot must not make it look like a source.
    std::vector<bool> flagged(static_cast<std::size_t>(FMaxNumOfEntries) + 1, false);
    for (int i = first; i <= last; ++i) flagged[static_cast<std::size_t>(i)] = GetCommandTableEntry(i).FSelected;
    const bool cut = FMultiSelectionPurpose == TMultiSelectionPurpose::mspCutSelection;
    auto move = [&](int s) {
        if (!flagged[static_cast<std::size_t>(s)]) return;
        TCommandTableEntry& src = GetCommandTableEntry(s);
        TCommandTableEntry& dst = GetCommandTableEntry(s + offset);
        CopyTableEntry(src, dst);
        const int next = src.FNextSeqCmdID;
        // A sequence link inside the selection moves along: if 3 leads to 4 and both shift by 2,
        // then 5 leads to 6. A link to a slot outside the selection keeps its number.
        if (ValidSlot(next) && flagged[static_cast<std::size_t>(next)]) dst.FNextSeqCmdID = next + offset;
        // A cut empties the source at once; in an overlapping move the
        // processing order refills it from its neighbour afterwards.
        if (cut) DeleteEntry(src);
    };
    // The order keeps a source from being overwritten before it is read. For 4 and 6 shifted by 2,
    // slot 6 must go to 8 before 4 is written onto 6, so a move upwards starts at the end and a
    // move downwards at the beginning.
    if (offset > 0)
        for (int s = last; s >= first; --s) move(s);
    else
        for (int s = first; s <= last; ++s) move(s);
    FModified = true;
    FMultiSelectionValid = false;
}

// ------------------------------------------------------------- dictionary

void TCommandTable::SaveTableToDict(TSLDictionary& Dict) const {
    // The array is entered in the dictionary before it is filled; both refer to the same object,
    // so records added later are in it.
    TRef<TSLArray> arr = MakeRef<TSLArray>();
    Dict.SetObjWithName("CommandTableArray", arr.Get());
    // Empty slots get a record too. The position in the array is the only thing that tells the
    // slot number, and a skipped slot would shift all that follow.
    for (const auto& ep : FCommandTableArray) {
        const TCommandTableEntry& e = *ep;
        TRef<TSLRecord> rec = CommandTableManager().CreateEntryRecord();
        rec->SetBoolWithName("EntryDefined", e.FCmdExistingOnPC);
        rec->SetIntWithName("EntryVersionID", CommandTableEntryVersionID);
        if (e.FCmdExistingOnPC) {
            rec->SetStrWithName("Name", e.FCmdName);
            // A custom entry saves the IDs that were entered. On loading they go through the
            // catalogue again, so they become a known command if the catalogue then has one.
            rec->SetIntWithName("MotionCmdMasterID", e.MasterID());
            rec->SetIntWithName("MotionCmdSubID", e.SubID());
            const MyAnsiString img = e.ParImage();
            TRef<TSLArray> words = MakeRef<TSLArray>();
            for (std::size_t k = 0; k < 16; ++k) {
                // The cast to unsigned char matters where char is signed: a byte FFh would
                // otherwise count as -1. Bytes 34h and 12h give 34h + 256 * 12h = 1234h, the low
                // byte first.
                const int lo = static_cast<unsigned char>(img[2 * k]);
                const int hi = static_cast<unsigned char>(img[2 * k + 1]);
                words->AddObject(MakeRef<TSLLongint>(lo + 256 * hi).Get());
            }
            rec->SetObjWithName("MotionCmdParArray", words.Get());
            rec->SetIntWithName("NextSeqCmdID", e.FNextSeqCmdID);
        }
        arr->AddObject(rec.Get());
    }
}

namespace {
// An entry is a record (of the program's definition or another tool's) or,
// in configuration files written before entries became records, a
// dictionary; both are read by field name, and a field that is missing or
// of another kind counts as not given.
const TSLObject* FieldOf(const TSLNamedCollection& E, const char* Name) {
    if (!E.GetNameExists(Name)) return nullptr;
    try {
        return E.GetObjWithName(Name);
    } catch (const std::exception&) {
        return nullptr; // a record whose data ends before its definition
    }
}
std::int64_t IntOf(const TSLNamedCollection& E, const char* Name, std::int64_t Default) {
    // A cast of null gives null, so a missing field and one of another type both end in the
    // default.
    auto* n = dynamic_cast<const TSLNumber*>(FieldOf(E, Name));
    return n ? n->GetLongintValue() : Default;
}
bool BoolOf(const TSLNamedCollection& E, const char* Name) {
    // A missing flag counts as false, so a record without EntryDefined is loaded as an empty slot.
    auto* b = dynamic_cast<const TSLBoolean*>(FieldOf(E, Name));
    return b && b->GetBooleanValue();
}
MyAnsiString StrOf(const TSLNamedCollection& E, const char* Name) {
    auto* t = dynamic_cast<const TSLString*>(FieldOf(E, Name));
    return t ? MyAnsiString(t->GetStringValue()) : MyAnsiString();
}
} // namespace

// Replaces slots from the start of the table by the array's records. Whether the table then counts
// as modified is left to the caller: deleting old entries may raise the flag, and
// ApplyUploadResult clears it afterwards while the data interface sets it.
void TCommandTable::LoadTableFromDict(const TSLDictionary& Dict) {
    auto* arr = dynamic_cast<const TSLCollection*>(Dict.FindObjWithName("CommandTableArray"));
    // Without the array nothing is touched, and the present table stays.
    if (!arr) return;
    TUpdate u(*this);
    // Records beyond the table's size are dropped, and slots beyond the array's end keep what they
    // hold.
    const int n = std::min(arr->GetCount(), FMaxNumOfEntries);
    for (int i = 0; i < n; ++i) {
        TCommandTableEntry& e = GetCommandTableEntry(i + 1);
        // Emptied before the record is looked at, so a record that is refused leaves an empty slot
        // and not the previous entry.
        DeleteEntry(e);
        auto* rec = dynamic_cast<const TSLNamedCollection*>(arr->GetObjAtIndex(i));
        if (!rec) continue;
        if (!BoolOf(*rec, "EntryDefined")) continue;
        const MyAnsiString id = std::to_string(i + 1);
        // A missing version reads as -1 and is refused like a wrong one. The remaining records are
        // still loaded.
        if (IntOf(*rec, "EntryVersionID", -1) != CommandTableEntryVersionID) {
            ShowErrorMessage("Entry with ID " + id + " could not be imported! Unknown Entry Version ID!");
            continue;
        }
        const auto master = static_cast<std::int32_t>(IntOf(*rec, "MotionCmdMasterID", -1));
        const auto sub = static_cast<std::int32_t>(IntOf(*rec, "MotionCmdSubID", -1));
        const TMotionCmd* cmd = GetCTMotionCmdWithID(master, sub);
        // Unknown IDs normally end in the custom command, so this is reached only when the
        // catalogue offers none.
        if (!cmd) {
            ShowErrorMessage("Entry with ID " + id + " could not be imported! Unknown Motion Command!");
            continue;
        }
        e.FCmdExistingOnPC = true;
        e.FCmdName = StrOf(*rec, "Name");
        e.FMotionCmd = cmd;
        const bool custom = cmd == FCustomMotionCmd;
        e.FCustomMotionCmdMasterID = custom ? master : 0;
        e.FCustomMotionCmdSubID = custom ? sub : 0;
        InitMotionCmdParListForNewCmd(cmd, e.FMotionCmdParValueList);
        // Zeros stand in for words that are missing or are no numbers, so a short array gives 0
        // for the remaining parameters.
        MyAnsiString img(32, '\0');
        if (auto* words = dynamic_cast<const TSLCollection*>(FieldOf(*rec, "MotionCmdParArray")))
            for (int k = 0; k < words->GetCount() && k < 16; ++k) {
                auto* w = dynamic_cast<const TSLNumber*>(words->GetObjAtIndex(k));
                const std::int64_t v = w ? w->GetLongintValue() : 0;
                // Undoes the packing of SaveTableToDict: 1234h becomes the bytes 34h and 12h.
                // Anything above 16 bits is dropped.
                img[static_cast<std::size_t>(2 * k)] = static_cast<char>(v & 0xFF);
                img[static_cast<std::size_t>(2 * k + 1)] = static_cast<char>((v >> 8) & 0xFF);
            }
        ReadParValuesFromImage(e.FMotionCmdParValueList, img);
        e.FNextSeqCmdID = static_cast<std::int32_t>(IntOf(*rec, "NextSeqCmdID", -1));
    }
}

// ------------------------------------------------------------- raw export

void TCommandTable::WriteRawData(std::ostream& Out) const {
    // Empty slots are skipped, so each block carries its slot number in @EntryID.
    for (int slot = 1; slot <= FMaxNumOfEntries; ++slot) {
        const TCommandTableEntry& e = GetCommandTableEntry(slot);
        if (!e.FCmdExistingOnPC) continue;
        const std::string img = e.DriveImage();
        auto word = [&img](int k) {
            std::uint32_t w = 0;
            // Starts at the highest byte so that the lowest address ends up lowest. The first four
            // bytes 01h, A7h, FFh, FFh, an entry with no successor, give FFFFA701h.
            for (int b = 3; b >= 0; --b) w = w * 256 + static_cast<unsigned char>(img[static_cast<std::size_t>(4 * k + b)]);
            return w;
        };
        // A name read from a configuration or a script may hold line breaks;
        // written as they are they would end the name line early and the
        // file's blocks could no longer be read line by line.
        MyAnsiString name = e.FCmdName;
        for (char& c : name)
            if (c == '\r' || c == '\n') c = ' ';
        Out << "\r\n@StartObject,CommandTableEntry\r\n@EntryName," << name << "\r\n@EntryID," << slot
            << "\r\n@StartData\r\n@Value, @Description\r\n";
        Out << HexText(word(0), 8) << "h, LowWord = Entry Version ID (fix A701h)/ HighWord = Sequenced Entry ID"
            << (e.FNextSeqCmdID <= 0 ? "(None)" : "") << "\r\n";
        const std::uint32_t w1 = word(1);
        // Drops the lowest 4 bits of the header, which are always 0. A header of 0420h is written
        // as 042, where the first two digits are the master ID and the last is the sub ID.
        const MyAnsiString header = HexText((w1 & 0xFFFF) >> 4, 3);
        Out << HexText(w1, 8) << "h, LowWord: Motion Cmd Header(" << header << "xh="
            << (e.IsCustom() ? MyAnsiString(" Unknown Command") : (e.FMotionCmd ? e.FMotionCmd->Caption() : ""))
            << ")/ HighWord: Motion Cmd Par Byte 0..1\r\n";
        for (int k = 2; k <= 8; ++k) {
            // Words and parameter bytes are shifted by two because the first two parameter bytes
            // share word 1 with the header. Word 2 holds bytes 2 to 5 and word 8 holds bytes 26 to
            // 29.
            const int b = 2 + 4 * (k - 2);
            Out << HexText(word(k), 8) << "h, Motion Cmd Par Byte " << b << ".." << b + 3 << "\r\n";
        }
        Out << HexText(word(9), 8) << "h, LowWord: Motion Cmd Par Byte 30..31/ HighWord: Entry Name AnsiCharacter 0..1\r\n";
        for (int k = 10; k <= 12; ++k) {
            // The name starts in the upper half of word 9, at image byte 38, so word 10 holds
            // characters 2 to 5 and word 12 characters 10 to 13.
            const int c = 2 + 4 * (k - 10);
            Out << HexText(word(k), 8) << "h, Entry Name AnsiCharacter " << c << ".." << c + 3 << "\r\n";
        }
        Out << HexText(word(13), 8) << "h, LowWord: Entry Name AnsiCharacter 14..15/ HighWord: Reserved for future use\r\n";
        Out << HexText(word(14), 8) << "h, Reserved for future use\r\n";
        Out << HexText(word(15), 8) << "h, Reserved for future use\r\n";
        Out << "@EndData\r\n@EndObject\r\n";
    }
}

// ShownName replaces the real path in error messages when the caller writes to a place the user
// does not know by that name.
void TCommandTable::WriteRawDataToFile(const MyAnsiString& FileName, const MyAnsiString& ShownName) const {
    const MyAnsiString& shown = ShownName.empty() ? FileName : ShownName;
    // Opened for appending, so earlier content of the file stays and the blocks follow it. Binary
    // mode keeps the written line ends as they are.
    std::ofstream f(StoredPathToRealPath(FileName), std::ios::binary | std::ios::app);
    if (!f) throw Exception("Cannot open file \"" + shown + "\" for writing.");
    WriteRawData(f);
    // Output still in the buffer can fail only when it is written out, so the stream is flushed
    // before its state is tested.
    f.flush();
    if (!f) throw Exception("Cannot write file \"" + shown + "\".");
}

} // namespace vo

// ------------------------------------------------------------- service

namespace vo {

namespace {
const char* const StartFail = "couldn't start Command Table service: ";
} // namespace

TCommandTableService::TCommandTableService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TDeviceService(AOwner, AProfDict), WorkSignal(std::make_unique<TMxSignal>()),
      FAlive(std::make_shared<bool>(true)) {
    FMinReadPermission = 3;
    FMinWritePermission = 3;
    CreateServiceModel(ModelImageIndex, dynamic_cast<TApplicationViewFactory*>(CommandTableManager().ModelView()));
    FServiceProvider = std::make_unique<TServiceProvider>(this, "Command Table Service");
    // An empty handler, so the end of an update has something to call even if no one else has set
    // one.
    FServiceProvider->SetOnUpdateDone([](TObject*) {});
    WorkTask = std::make_unique<TMxTask>("CommandTableSrv");
    WorkTask->SetOnExecute([this](TMxTask&) { Execute(); });
    // From here on the task may enter Execute, so the signal it waits on and the service provider
    // it uses have to exist already.
    WorkTask->Start();
    DataInterface = std::make_unique<TCTDataInterface>(*this);
    DataInterface->SetCaption("Command Table");
    DataInterface->SetImageIndex(ModelImageIndex);
}

TCommandTableService::~TCommandTableService() {
    *FAlive = false;
    if (ScriptTask) {
        // The callback is removed before the abort, so an answer caused by the abort cannot reach
        // the service while it is being destroyed.
        ScriptTask->OnResponse = nullptr;
        if (ScriptTask->GetRunning()) ScriptTask->Abort();
    }
    // The task runs Execute on this object, so it has to be gone before the remaining members are
    // taken down.
    WorkTask.reset();
    if (FModel) {
        // Taken out of the tree before the reference is released, so the parent does not keep a
        // child that may be freed.
        if (FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
        FModel->Release();
    }
}

TDataInterface* TCommandTableService::GetDataInterface() { return DataInterface.get(); }

bool TCommandTableService::Online() const { return Owner().DeviceType() == dtOnline; }

std::vector<MyAnsiString> TCommandTableService::UnsavedWork() const {
    // An offline table counts as changed once a configuration is loaded:
    // only a drive's table has a copy to differ from.
    const TDeviceType t = Owner().DeviceType();
    if ((t == dtOnline || t == dtConnectionLost) && FModified())
        return {"the command table, changed and not downloaded"};
    return {};
}

void TCommandTableService::Signal() { WorkSignal->SetReady(true); }

// A table made by an earlier start is kept together with its entries, and its size stays the one
// from the first start.
void TCommandTableService::CreateTable() {
    if (FTable) return;
    FTable = std::make_unique<TCommandTable>(FModuleService->NumOfCmdTabEntries());
    FTable->OnBeginUpdate = [this] { FServiceProvider->BeginUpdate(); };
    FTable->OnEndUpdate = [this] { FServiceProvider->EndOfUpdate(); };
}

// Works in steps over several calls. A stopped service resolves the services it needs and goes to
// starting; later calls return without a change of status until those services are up, and then
// build the table.
void TCommandTableService::StartUp(bool& Wait) {
    if (FServiceStatus == dsStopped) {
        TDevice& d = Owner();
        if (FModel && !FModel->Parent()) d.Model().AddChild(*FModel);
        struct TNeed {
            const char* Name;
            const char* Text;
        };
        FModuleService = d.FindService<TModuleService>("ModuleService");
        FUnitService = d.FindService<TUnitService>("UnitService");
        FStatusService = d.FindService<TStatusService>("StatusService");
        FParameterService = d.FindService<TParameterService>("ParameterService");
        FVariableService = d.FindService<TVariableService>("VariableService");
        FControlPanelService = d.FindService<TControlPanelService>("ControlPanelService");
        const std::pair<bool, const char*> needs[] = {
            {FModuleService != nullptr, "module service does not exist"},
            {FUnitService != nullptr, "unit service does not exist"},
            {FStatusService != nullptr, "status service does not exist"},
            {FParameterService != nullptr, "parameter service does not exist"},
            {FVariableService != nullptr, "variable service does not exist"},
            {FControlPanelService != nullptr, "Control Panel Service does not exist"},
        };
        // Only the first missing service is reported, in the order of the list.
        for (const auto& [found, text] : needs)
            if (!found) {
                LogError(MyAnsiString(StartFail) + text);
                SetServiceStatus(dsError);
                return;
            }
        SetServiceStatus(dsStarting);
        return;
    }
    if (FServiceStatus != dsStarting) return;
    // The module service decides next whether this service is active at all, so its answer is
    // worth asking for only once it has started.
    if (FModuleService->ServiceStatus() != dsStarted) return;
    // Without a command table in the module, or online without status instance 0, the service ends
    // up disabled. This is not an error, so no message is shown.
    if (!FModuleService->IsServiceActive(Name(), true) || (Online() && !FStatusService->GetInstancePresent(0))) {
        WorkState = TCTWorkState::ssReady;
        SetServiceStatus(dsDisabled);
        if (FModel) FModel->Hide();
        return;
    }
    // Hidden for lack of permission, the service still starts, so other parts can go on using its
    // table.
    if (!GetHasReadPermission() && !GetHasWritePermission() && FModel) FModel->Hide();
    // Tested before the general wait for services so that the user gets the catalogue's own list
    // of errors.
    if (FControlPanelService->ServiceStatus() == dsError && !FControlPanelService->CatalogueErrors().empty()) {
        // The table's commands come from the control panel's catalogue, which
        // is broken: the user learns why there is no table.
        MyAnsiString text =
            "The command table cannot start: the control panel did not start, its motion-command catalogue is broken:";
        for (const MyAnsiString& e : FControlPanelService->CatalogueErrors()) text += "\r" + e;
        LogError(MyAnsiString(StartFail) + text);
        ShowErrorMessage(text);
        SetServiceStatus(dsError);
        return;
    }
    if (!NeededServicesStarted(*this, {FUnitService, FStatusService, FVariableService, FControlPanelService, FParameterService}))
        return;
    CreateTable();
    // Set at each start and not only with a new table, because the table may come from an earlier
    // start and the catalogue may have changed.
    FTable->SetCatalogue(&FControlPanelService->Catalogue());
    FTable->FindUnit = [this](std::int32_t UUID) { return FUnitService->GetUnitWithUUID(UUID); };
    FTable->FindUPIDTarget = [this](std::int32_t Upid, std::uint8_t Perm) -> std::optional<TCTUPIDTarget> {
        return FindDeviceUPIDTarget(FParameterService, FVariableService, Upid, Perm);
    };
    WorkState = TCTWorkState::ssReady;
    // Online the drive's table is read before the service counts as started; Wait tells the caller
    // so, and the status moves on when the upload's answer arrives. Offline there is nothing to
    // read, and the service is started at once.
    if (Online() && Owner().ProfileName() != "VelkorInstallAndConfigure") {
        Wait = true;
        if (!FTransferRunning) {
            WorkState = TCTWorkState::ssUpload;
            Signal();
        }
    } else {
        SetServiceStatus(dsStarted);
    }
}

void TCommandTableService::ShutDown(bool& Wait) {
    // A transfer's script is running: the stop waits for its end (the drive
    // is leaving, so its calls fail and it ends soon), which stops the
    // service (EndOfWork). Not waited for, the device would be freed under
    // the script, and its caller never answered.
    if (FTransferRunning) {
        Wait = true;
        FShutDownRequest = true;
        return;
    }
    DropTransferAtLogout();
    Wait = false;
    FShutDownRequest = false;
    if (FModel && FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
    SetServiceStatus(dsStopped);
}

void TCommandTableService::DropTransferAtLogout() {
    // A transfer asked for and not begun never begins: nothing but the
    // logout goes to a drive that is leaving.
    const TCTWorkState was = WorkState;
    WorkState = TCTWorkState::ssReady;
    // An upload not begun can be dropped silently, but a download has a caller waiting and
    // possibly an import that depends on it.
    if (was != TCTWorkState::ssDownload) return;
    if (FModuleService) FModuleService->AbortImport();
    // Set before CallResp, because the response asks LastDownloadOk to learn the outcome.
    FLastDownloadOk = false;
    ShowErrorNotice("The command table of " + DriveInMessage(Owner(), Owner().DisplayName()) +
                    " was not downloaded: the drive was logged out while the download was under way. Nothing was "
                    "written to the drive.");
    CallResp();
}

// Called after each script answer. It finishes the stop only if one was asked for and neither a
// running transfer nor a newly requested one stands in the way.
void TCommandTableService::EndOfWork() {
    // A stop that waited for the transfer ends with it.
    if (!FShutDownRequest || FTransferRunning || WorkState != TCTWorkState::ssReady) return;
    FShutDownRequest = false;
    if (FModel && FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
    SetServiceStatus(dsStopped);
}

void TCommandTableService::Kill() { SetServiceStatus(dsStopped); }

// A request is ignored without notice while another one is pending or running, or before there is
// a table.
void TCommandTableService::Upload(bool Debug) {
    if (WorkState != TCTWorkState::ssReady || FTransferRunning || !FTable) return;
    DebugMode = Debug;
    WorkState = TCTWorkState::ssUpload;
    Signal();
}

void TCommandTableService::Download(bool Debug, std::function<void()> Resp) {
    // A refused request returns without calling Resp, so a caller that waits for the answer has to
    // check for readiness first, as the data interface does with GetReady.
    if (WorkState != TCTWorkState::ssReady || FTransferRunning || !FTable) return;
    DebugMode = Debug;
    // The response and the debug mode are in place before the signal, since Execute may act on
    // them as soon as it wakes.
    FResp = std::move(Resp);
    WorkState = TCTWorkState::ssDownload;
    Signal();
}

void TCommandTableService::DeleteTable() {
    if (WorkState != TCTWorkState::ssReady || !FTable) return;
    // The PC table is emptied before the question. Answering no leaves the drive's table as it was
    // and the PC table empty; answering yes downloads the emptied table.
    FTable->DeleteAll();
    if (!Online())
        return;
    // Asked from the window, outside any step of this service: the question's
    // loop runs every other task, and the drive may be logged out meanwhile
    // (this service goes with it): nothing of it is touched then, and the
    // user hears that the drive's table was not deleted.
    const TDriveHandle drive(Owner());
    if (AskForDrive(LangText("DeleteTableOnZezQuery"), TMsgDlgType::mtConfirmation,
                    {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo},
                    "The command table of " + DriveNameAndPlace(Owner()) + " was not deleted in the drive",
                    [&drive] { return drive.Gone(); }) == mrYes)
        Download(false);
}

bool TCommandTableService::SaveAbortCheck() {
    // True means the caller may go on. Offline or with an unmodified table there is nothing to
    // ask, and no download is started here in any case.
    if (!Online() || !FModified()) return true;
    return MessageDlg(LangText("DownloadModifiedTableBeforeExport"), TMsgDlgType::mtWarning,
                      {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbAbort}) == mrYes;
}

void TCommandTableService::WriteRawDataToFile(const MyAnsiString& FileName, const MyAnsiString& ShownName) const {
    if (FTable) FTable->WriteRawDataToFile(FileName, ShownName);
}

// Wraps the table in a type and version part and a data part. ApplyUploadResult tests the same
// names and values when such a dictionary comes back, so the two have to change together.
TRef<TSLDictionary> TCommandTableService::CreateTransferDict() const {
    TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
    TRef<TSLDictionary> info = MakeRef<TSLDictionary>();
    info->SetStrWithName("Type", "Command Table");
    info->SetIntWithName("Version", 1);
    TRef<TSLDictionary> data = MakeRef<TSLDictionary>();
    if (FTable) FTable->SaveTableToDict(*data);
    d->SetObjWithName("InfoDict", info.Get());
    d->SetObjWithName("DataDict", data.Get());
    return d;
}

void TCommandTableService::PrepareScriptTask(const char* Name) {
    TStorageManager* storage = StorageManager();
    if (!storage) throw Exception(MyAnsiString(ClassName()) + ".PrepareScriptTask: no storage manager");
    // One task object serves all transfers, so it is cleared before a new script is loaded.
    if (!ScriptTask) ScriptTask = storage->CreateScriptTask();
    ScriptTask->Clear();
    ScriptTask->SetDebug(DebugMode);
    ScriptTask->LoadScript(Name);
    // The answer may arrive after the service is gone. The callback holds only a weak reference to
    // the flag, which then either cannot be locked or reads false, and the service is not touched.
    std::weak_ptr<bool> alive = FAlive;
    ScriptTask->OnResponse = [this, alive](TScriptTaskInterface& T) {
        if (auto a = alive.lock(); a && *a) {
            ScriptTaskResponse(T);
            // Comes after the answer has been dealt with, because only then are the transfer flag
            // and WorkState back in the state that lets a waiting stop finish.
            EndOfWork();
        }
    };
}

// One pass of the worker task: waits for a signal, then starts the script that WorkState asks for.
// The pass does not wait for the script; its result comes through ScriptTaskResponse.
void TCommandTableService::Execute() {
    WorkSignal->SetReady(false);
    WorkTask->WaitFor(*WorkSignal, MxInfinite);
    if (FTransferRunning) return;
    if (WorkState != TCTWorkState::ssReady && Owner().Leaving()) {
        DropTransferAtLogout();
        return;
    }
    // Without a module service -1 is passed for both the number of entries and the start address.
    const std::int64_t count = FModuleService ? FModuleService->NumOfCmdTabEntries() : -1;
    const std::int64_t start = FModuleService ? FModuleService->StartAddrOfCmdTabEntries() : -1;
    try {
        switch (WorkState) {
        case TCTWorkState::ssUpload:
            // Stays open for the whole upload and is closed by ScriptTaskResponse, or by the catch
            // branch if the script does not start.
            FServiceProvider->BeginUpdate();
            PrepareScriptTask(ReaderScript);
            // The order of the pushed parameters is part of the agreement with the script and
            // differs between reader and writer.
            ScriptTask->PushParameter(MakeRef<TSLLongint>(count).Get());
            ScriptTask->PushParameter(MakeRef<TSLLongint>(start).Get());
            ScriptTask->PushParameter(MakeRef<TSLString>(Owner().Name()).Get());
            ScriptTask->PushParameter(MakeRef<TSLString>("Command Table").Get());
            ScriptTask->PushParameter(MakeRef<TSLLongint>(1).Get());
            // Set before Start because ScriptTaskResponse clears it. If the answer came during
            // Start, setting it afterwards would leave the service busy for good.
            FTransferRunning = true;
            ScriptTask->Start();
            break;
        case TCTWorkState::ssDownload: {
            // The script gets a dictionary built now, so edits made while it runs do not reach
            // what is written.
            TRef<TSLDictionary> d = CreateTransferDict();
            PrepareScriptTask(WriterScript);
            ScriptTask->PushParameter(MakeRef<TSLLongint>(FModuleService ? FModuleService->CmdTabEraseFlash() : 3).Get());
            ScriptTask->PushParameter(MakeRef<TSLLongint>(count).Get());
            ScriptTask->PushParameter(MakeRef<TSLLongint>(start).Get());
            ScriptTask->PushParameter(MakeRef<TSLString>(Owner().Name()).Get());
            ScriptTask->PushParameter(d.Get());
            FTransferRunning = true;
            ScriptTask->Start();
            // Opened only after Start has succeeded. If the start fails, the catch branch has no
            // download update to close, in contrast to the upload, which opens its own first.
            FServiceProvider->BeginUpdate();
            break;
        }
        default: break;
        }
    } catch (const std::exception& e) {
        // A script that could not be started ends the transfer as failed.
        LogError(MyAnsiString(ClassName()) + ".Execute: " + e.what());
        FTransferRunning = false;
        if (WorkState == TCTWorkState::ssUpload) {
            // Only an upload that belongs to the start-up makes the service fail; a later one
            // leaves its status unchanged.
            if (FServiceStatus == dsStarting) SetServiceStatus(dsError);
            FServiceProvider->EndOfUpdate();
        } else if (WorkState == TCTWorkState::ssDownload) {
            if (FModuleService) FModuleService->AbortImport();
            FLastDownloadOk = false;
            // Ready is set before the caller is told, so the response may ask for a new transfer,
            // and the failed outcome is stored by then.
            WorkState = TCTWorkState::ssReady;
            CallResp();
        }
        WorkState = TCTWorkState::ssReady;
    }
}

void TCommandTableService::CallResp() {
    if (!FResp) return;
    // A copy is called because the response may start another download, which replaces FResp while
    // the function is still running. FResp itself stays set until the next Download.
    std::function<void()> r = FResp;
    r();
}

// Anything that is not a dictionary marked as a command table, including null, leaves both the
// table and its modified flag unchanged.
void TCommandTableService::ApplyUploadResult(TSLObject* Result) {
    auto* d = dynamic_cast<TSLDictionary*>(Result);
    auto* info = d ? dynamic_cast<TSLDictionary*>(d->FindObjWithName("InfoDict")) : nullptr;
    auto* type = info ? dynamic_cast<TSLString*>(info->FindObjWithName("Type")) : nullptr;
    if (type && type->GetStringValue() == "Command Table" && FTable) {
        auto* ver = dynamic_cast<TSLNumber*>(info->FindObjWithName("Version"));
        // A missing version reads as -1 and is reported as not compatible.
        const std::int64_t v = ver ? ver->GetLongintValue() : -1;
        if (v == 1) {
            if (auto* data = dynamic_cast<TSLDictionary*>(d->FindObjWithName("DataDict")))
                FTable->LoadTableFromDict(*data);
            // Cleared after loading, since deleting the old entries may have raised it although
            // the table now equals the drive's.
            FTable->SetModified(false);
        } else {
            FTable->SetModified(false);
            ShowErrorMessage("There is a Command Table Object on the Drive. But Object Version is not compatible!\r\r"
                             "Version on the drive: " +
                             std::to_string(v) + "\rExpected Version : 1 (or older)");
        }
    }
}

void TCommandTableService::ScriptTaskResponse(TScriptTaskInterface& Task) {
    FTransferRunning = false;
    // Remembered before WorkState is reset, because the rest of the function has to know which
    // transfer ended.
    const TCTWorkState was = WorkState;
    if (Task.Result != 0) {
        if (was == TCTWorkState::ssDownload && FModuleService) FModuleService->AbortImport();
        FLastDownloadOk = false;
        // Reset before CallResp, so that a response asking for a new transfer is not refused.
        WorkState = TCTWorkState::ssReady;
        if (was == TCTWorkState::ssDownload) CallResp();
        ShowMessage(Task.GetErrorMsg() + " Script aborted!");
        FServiceProvider->EndOfUpdate();
        if (FServiceStatus == dsStarting) SetServiceStatus(dsError);
        return;
    }
    WorkState = TCTWorkState::ssReady;
    Signal();
    if (was == TCTWorkState::ssUpload) {
        // If no result can be taken from the script it stays null, and ApplyUploadResult then
        // changes nothing.
        TRef<TSLObject> result;
        try {
            result = Task.PopResult();
        } catch (const std::exception& e) {
            LogError(MyAnsiString(ClassName()) + ": " + e.what());
        }
        ApplyUploadResult(result.Get());
        if (FServiceStatus == dsStarting) SetServiceStatus(dsStarted);
        // The slots now hold other entries, so flags set before the upload no longer mean what the
        // user selected.
        if (FTable) FTable->SetMultiSelectionValid(false);
        FServiceProvider->EndOfUpdate();
    } else if (was == TCTWorkState::ssDownload) {
        // Stored before CallResp, because the data interface reads it from inside the response.
        FLastDownloadOk = true;
        CallResp();
        if (FTable) FTable->SetModified(false);
        FServiceProvider->EndOfUpdate();
    }
}

// ------------------------------------------------------------- data interface

void TCTDataInterface::GetDataInfo(int, TDataItem& ADataItem) {
    ADataItem.SetTypeName("Command Table");
    ADataItem.SetVersion(1);
    ADataItem.SetDataName("Command Table");
    ADataItem.SetDataPath("Command Table");
}

// Command 2 puts the table into the item's dictionary and 3 reads it from there. Command 4 forgets
// an earlier find and opens an update, which 7 closes, after a download if a table was read in
// between. An interface without a table or dictionary simply reports status 0.
void TCTDataInterface::Execute(TExecuteControl& ExecCtrl) {
    FOwner.CurrentExecCtrl = &ExecCtrl;
    auto* item = dynamic_cast<TDataItem*>(ExecCtrl.Data());
    TCommandTable* table = FOwner.Table();
    switch (ExecCtrl.Command()) {
    case 2:
        if (item && item->DataDict() && table) {
            TRef<TSLDictionary> d = MakeRef<TSLDictionary>();
            table->SaveTableToDict(*d);
            item->DataDict()->SetObjWithName("Data", d.Get());
        }
        ExecCtrl.SetStatus(0);
        return;
    case 3:
        if (item && item->DataDict() && table)
            if (auto* d = dynamic_cast<TSLDictionary*>(item->DataDict()->FindObjWithName("Data"))) {
                table->LoadTableFromDict(*d);
                // Remembered for command 7, which downloads only if this import really brought a
                // table.
                TableToDownloadFound = true;
                // Set after loading: the table now comes from the imported data and not from the
                // drive, even if the contents happen to agree.
                table->SetModified(true);
                table->SetSelectedTableEntry(1);
            }
        ExecCtrl.SetStatus(0);
        return;
    case 4:
        TableToDownloadFound = false;
        FOwner.Provider().BeginUpdate();
        return;
    case 7:
        if (ExecCtrl.Status() == 0) {
            // (Nothing goes to a drive being logged out.)
            if (FOwner.Online() && !FOwner.Owner().Leaving() && TableToDownloadFound && FOwner.GetReady()) {
                // Command 7 then runs in two passes. This one suspends the control with status 1
                // and asks for the download; the answer continues it, and the second pass enters
                // the branch for status 1 below.
                ExecCtrl.Wait(this);
                ExecCtrl.SetStatus(1);
                // The response keeps a plain pointer, so the control has to stay alive until the
                // download has answered, whether it succeeded or not.
                TExecuteControl* ctrl = &ExecCtrl;
                FOwner.Download(false, [this, ctrl] { ctrl->Continue(this); });
                return;
            }
            // Closes the update of command 4 when no download is needed; with a download, the
            // second pass closes it instead.
            FOwner.Provider().EndOfUpdate();
        } else if (ExecCtrl.Status() == 1) {
            ExecCtrl.SetStatus(0);
            // Named if a later part of the import fails: the table stays
            // in the drive.
            if (FOwner.LastDownloadOk() && FOwner.ModuleService())
                FOwner.ModuleService()->AddImportWrittenPart("the command table (saved in the drive's flash)");
            FOwner.Provider().EndOfUpdate();
        }
        return;
    default: return;
    }
}

} // namespace vo
