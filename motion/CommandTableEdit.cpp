/*
 * Shows, prints and edits the entries of a motion command table. The list and the printout read
 * the table directly and share the texts for command type and sequenced entry. The editor works on
 * its own copy of one entry: LoadFromSlot fills it, the other methods change it and Apply writes
 * it back, so nothing reaches the table before that. Parameters can depend on each other, because
 * the value of a UPID parameter decides how the parameters scaled by it are read, shown and
 * explained.
 */
#include "motion/CommandTableEdit.h"

#include "kernel/AnsiText.h"
#include "kernel/HexBytes.h"
#include "kernel/prtLib10.h"
#include "kernel/prtPage.h"
#include "motion/CommandTableSrv.h"
#include "parameters/ParSrv.h"
#include "parameters/UniSrv.h"
#include "parameters/varService.h"
#include "platform/Exception.h"


namespace vo {

// Only the levels 1, 3, 7 and 15 select a mask; any other level leaves the current one in force.
std::uint8_t CommandTablePermission(std::int32_t UserPermission, std::uint8_t Current) {
    switch (UserPermission) {
    case 1: return 0x40;
    case 3: return 0x03;
    case 7: return 0x0C;
    case 15: return 0x30;
    default: return Current;
    }
}

// ------------------------------------------------------------- device lookups

TCTUPIDInfoLookup DeviceUPIDInfo(const TCommandTableService& Service) {
    // The services are looked up once here and the returned function keeps plain pointers to them,
    // so it must not be called after they are destroyed.
    TDevice& device = Service.Owner();
    auto* pars = device.FindService<TParameterService>("ParameterService");
    auto* vars = device.FindService<TVariableService>("VariableService");
    return [pars, vars](std::int32_t UPID, std::uint8_t Permission) -> std::optional<TCTUPIDInfo> {
        std::optional<TCTUPIDTarget> t = FindDeviceUPIDTarget(pars, vars, UPID, Permission);
        if (!t) return std::nullopt;
        using K = TCTUPIDTarget::TKind;
        TCTUPIDInfo i;
        i.IsVariable = t->IsVariable;
        i.ParentCaption = std::move(t->ParentCaption);
        i.Caption = std::move(t->Caption);
        i.IsBoolean = t->IsBoolean;
        i.IsInteger = t->Kind == K::Integer;
        i.IsUnsigned = t->IsUnsigned;
        i.DispMode = t->DispMode;
        i.UnitUUID = t->UnitUUID;
        // Whatever is neither an integer nor Other is offered as a choice. Code that treats
        // booleans specially has to test IsBoolean first, as ParRemark does.
        i.IsChoice = t->Kind != K::Other && t->Kind != K::Integer;
        i.Choices = std::move(t->Choices);
        // Radio bits have all their choices listed in the remark, other kinds only the first two.
        i.ListAllChoices = t->Kind == K::RadioBit;
        // Enumerations of 8 and 16 bits are compared by the low 16 bits of the stored value;
        // higher bits are ignored.
        i.MatchLow16 = t->Kind == K::Enum8 || t->Kind == K::Enum16;
        return i;
    };
}

TCTUnitLookup DeviceUnits(const TCommandTableService& Service) {
    auto* units = Service.Owner().FindService<TUnitService>("UnitService");
    // Without a unit service each lookup gives null, which callers handle as "no unit".
    return [units](std::int32_t UUID) -> const TDeviceUnit* { return units ? units->GetUnitWithUUID(UUID) : nullptr; };
}

// ------------------------------------------------------------- list

MyAnsiString CommandTypeText(const TCommandTableEntry& Entry) {
    if (Entry.IsCustom()) {
        // The master ID contributes two hex digits and the sub ID one; the x stands for the open
        // last digit. Master 0x12 with sub 3 reads 123xh.
        return "Unknown Command: " + HexText(static_cast<unsigned>(Entry.FCustomMotionCmdMasterID) & 0xFF, 2) +
            HexText(static_cast<unsigned>(Entry.FCustomMotionCmdSubID) & 0x0F, 1) + "xh";
    }
    return Entry.FMotionCmd ? Entry.FMotionCmd->Caption() : MyAnsiString();
}

TCTListCell SequencedEntryCell(const TCommandTable& Table, std::int32_t Next) {
    // Covers -1, 0 and numbers past the end, and must come first because the table is indexed with
    // Next below. None of these is a warning; only a valid number pointing to an empty slot is.
    if (Next <= 0 || Next > Table.GetMaxNumOfEntries()) return {"None", false};
    const TCommandTableEntry& e = Table.GetCommandTableEntry(Next);
    if (e.FCmdExistingOnPC) return {std::to_string(Next) + " (" + e.FCmdName + ")", false};
    return {std::to_string(Next) + " (Not existing)", true};
}

// Columns are 0 slot, 1 name, 2 command, 3 to 10 the eight parameters and 11 the sequenced entry.
// An empty slot fills only its number, so its row still appears in the list.
TCTListRow CommandTableListRow(const TCommandTable& Table, int Slot, std::uint8_t Permission) {
    TCTListRow row;
    row[0].Text = std::to_string(Slot);
    const TCommandTableEntry& e = Table.GetCommandTableEntry(Slot);
    if (!e.FCmdExistingOnPC) return row;
    row[1].Text = e.FCmdName;
    row[2].Text = CommandTypeText(e);
    for (int k = 0; k < 8; ++k) {
        bool warn = false;
        row[static_cast<std::size_t>(3 + k)].Text = e.GetCmdParDesc(k, true, warn, Permission);
        row[static_cast<std::size_t>(3 + k)].Warning = warn;
    }
    row[11] = SequencedEntryCell(Table, e.FNextSeqCmdID);
    return row;
}

// Row is used only when exactly one row is selected; with none the text is empty.
MyAnsiString SelectionStatusText(int SelectedRows, int Row, int MaxEntries) {
    if (SelectedRows >= 2) return std::to_string(SelectedRows) + " selected";
    if (SelectedRows == 1) return std::to_string(Row) + "/" + std::to_string(MaxEntries);
    return "";
}

// Wording depends on the count: a single entry needs a paste position, several need the beginning
// of a range.
MyAnsiString WaitingSelectionText(const TCommandTable& Table) {
    if (!Table.MultiSelectionValid()) return "";
    const int n = Table.MultiSelectionNoOfEntries();
    const bool cut = Table.MultiSelectionPurpose() == TMultiSelectionPurpose::mspCutSelection;
    return std::to_string(n) + (n < 2 ? " entry ready for " : " entries ready for ") +
        (cut ? "cut/paste" : "copy/paste") +
        (n < 2 ? ". Please select paste position." : ". Please select beginning of paste range.");
}

// ------------------------------------------------------------- print

void BuildCommandTablePrint(TPLDocument& Doc, const TCommandTable& Table, const MyAnsiString& DeviceCaption,
                            std::uint8_t Permission) {
    SetPrintoutPage(Doc);
    const int regular = Doc.CreateFont("Arial", 300, {});
    const int bold = Doc.CreateFont("Arial", 300, {fsBold});
    Doc.CreateFont("Arial", 400, {});
    const int bigBold = Doc.CreateFont("Arial", 400, {fsBold});
    // Creation order counts: the pen of width 0 has to come first to become pen 0.
    Doc.CreatePen(0);
    Doc.CreatePen(25);
    Doc.Header()->SetVisible(true);
    Doc.Header()->SetFontIndex(bigBold);
    Doc.Header()->SetHorzAlign(thaLeft);
    Doc.Header()->AddWord(DeviceCaption + " - " + "Command Table");

    TPLFlowBox& body = Doc.GetBody();
    body.SetFontIndex(regular);
    // The widths add up to 16800 units (168 mm), which fits the 18000 that the borders of 2000 and
    // 1000 leave on a sheet 210 mm wide.
    static constexpr int Widths[] = {800, 3000, 10000, 3000};
    TPLRef<TPLTable> table = TPLTable::Create(body, 4, 3000);
    for (int i = 0; i < 4; ++i) table->SetColWidth(i, Widths[i]);
    table->GetDefaultBorder().SetSpaces(100, 100, 50, 50);
    table->GetDefaultBorder().SetLines(1, 1, 1, 1);
    table->SetFontIndex(bold);
    // NextCell hands out cells one after the other, so the four captions make up the first row.
    // Each printed entry must likewise take exactly four cells, or all later rows shift.
    for (const char* caption : {"ID", "Name", "Command", "Sequenced Entry"}) table->NextCell().AddWord(caption);
    table->SetFontIndex(regular);
    // Slots count from 1 to the maximum inclusive.
    for (int slot = 1; slot <= Table.GetMaxNumOfEntries(); ++slot) {
        const TCommandTableEntry& e = Table.GetCommandTableEntry(slot);
        if (!e.FCmdExistingOnPC) continue;
        const int pars = static_cast<int>(e.FMotionCmdParValueList.size());
        // The short cells get one blank line per parameter line of the
        // command cell, so that every cell of the row is equally high.
        auto padded = [&](const MyAnsiString& Text) {
            TPLTextBox& cell = table->NextCell();
            // An empty text becomes a blank, so that the cell holds at least one word.
            cell.AddWord(Text.empty() ? MyAnsiString(" ") : Text);
            for (int k = 0; k < pars; ++k) {
                cell.AddBreak();
                cell.AddWord(" ");
            }
        };
        padded(std::to_string(slot));
        padded(e.FCmdName);
        TPLTextBox& cmd = table->NextCell();
        cmd.AddWord(CommandTypeText(e).empty() ? MyAnsiString(" ") : CommandTypeText(e));
        // One line per parameter below the command name: with 2 parameters this cell has 3 lines,
        // the same as the padded cells. The warning flag is dropped, since the printout does not
        // mark warnings.
        for (int k = 0; k < pars; ++k) {
            bool warn = false;
            cmd.AddBreak();
            cmd.AddWord("  " + e.GetCmdParDesc(k, false, warn, Permission));
        }
        padded(SequencedEntryCell(Table, e.FNextSeqCmdID).Text);
    }
    table->Finish();
    Doc.Footer()->SetVisible(true);
    Doc.Footer()->SetFontIndex(regular);
    Doc.Footer()->SetHorzAlign(thaCenter);
}

// ------------------------------------------------------------- editor

TCommandTableEditor::TCommandTableEditor(TCommandTable& ATable) : FTable(&ATable) {}

// Takes over the entry of a slot. The index is stored even for an empty or invalid slot, because
// Apply and the proposal for the sequenced entry use it later.
void TCommandTableEditor::LoadFromSlot(int Slot) {
    FEditTableEntryIndex = Slot;
    // The range test has to stand before the table access it guards.
    if (Slot >= 1 && Slot <= FTable->GetMaxNumOfEntries() && FTable->GetCommandTableEntry(Slot).FCmdExistingOnPC) {
        const TCommandTableEntry& e = FTable->GetCommandTableEntry(Slot);
        FCmdExistingOnPC = true;
        FCommandName = e.FCmdName;
        FCustomMotionCmdMasterID = e.FCustomMotionCmdMasterID;
        FCustomMotionCmdSubID = e.FCustomMotionCmdSubID;
        FTable->CopyMotionCommandInfoFromTableEntry(e, FMotionCmd, FMotionCmdParValueList);
        FNextSeqCmdID = e.FNextSeqCmdID;
        return;
    }
    // An empty slot leaves the editor without a command, so Apply does nothing until
    // PrepareNewEntry has run.
    FCmdExistingOnPC = false;
    FCommandName = "Unnamed";
    FMotionCmd = nullptr;
    FMotionCmdParValueList.clear();
    FCustomMotionCmdMasterID = 0;
    FCustomMotionCmdSubID = 0;
    FNextSeqCmdID = -1;
}

// Starts a new entry with the table's default command. It does not touch the slot index, so
// LoadFromSlot has to set that beforehand.
void TCommandTableEditor::PrepareNewEntry() {
    FCmdExistingOnPC = true;
    FCommandName = "Unnamed";
    FTable->InitDefaultMotionCmd(FMotionCmd, FMotionCmdParValueList);
    FCustomMotionCmdMasterID = 0;
    FCustomMotionCmdSubID = 0;
    FNextSeqCmdID = -1;
}

// The parameter list is rebuilt for the new command and the custom IDs are reset; the name and the
// sequenced entry are kept.
void TCommandTableEditor::SelectCommand(const TMotionCmd* ACmd) {
    FMotionCmd = ACmd;
    FCustomMotionCmdMasterID = 0;
    FCustomMotionCmdSubID = 0;
    FTable->InitMotionCmdParListForNewCmd(ACmd, FMotionCmdParValueList);
}

// Compares pointers, not contents. The first test keeps "no command" from counting as custom if
// the table has no custom command either.
bool TCommandTableEditor::IsCustom() const { return FMotionCmd && FMotionCmd == FTable->CustomMotionCmd(); }

const TMotionCmdPar& TCommandTableEditor::Par(int K) const {
    // K counts from 1. For K = 0 the index wraps to a huge number, so at() throws
    // std::out_of_range just as for a K past the end.
    return *FMotionCmdParValueList.at(static_cast<std::size_t>(K - 1)).FMotionCmdPar;
}

std::optional<TCTUPIDInfo> TCommandTableEditor::Lookup(std::int32_t UPID) const {
    // With no lookup installed each UPID counts as unknown.
    return FindUPID ? FindUPID(UPID, FPermission) : std::nullopt;
}

const TDeviceUnit* TCommandTableEditor::Unit(std::int32_t UUID) const { return FindUnit ? FindUnit(UUID) : nullptr; }

// The UPID held by the row that scales parameter K, or 0 when the master row lies outside the
// list. Only the low 32 bits of that row's value are used.
std::int32_t TCommandTableEditor::ScalingUPID(int K) const {
    const int master = Par(K).FUPIDScaleMasterPar;
    if (master < 1 || master > ParCount()) return 0;
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(FMotionCmdParValueList[static_cast<std::size_t>(master - 1)].FActInt64Value));
}

// Decides how parameter K is typed and shown. It is worked out anew on each call, so a changed
// UPID or display mode takes effect at once.
TCmdParInputFormat TCommandTableEditor::ParInputFormat(int K) const {
    const TMotionCmdPar& p = Par(K);
    TCmdParInputFormat f{p.FDefaultDispMode, p.FParType, Unit(p.FUUID), US};
    if (p.FIsUPID) {
        // A UPID is an identifier and is never scaled, so the parameter's own display mode is
        // replaced.
        f.Kind = ansi::SameText(UPIDDispMode, "HEX") ? TDispMode::HEX : TDispMode::DEC;
    } else if (p.FIsUPIDParScaled) {
        const auto t = Lookup(ScalingUPID(K));
        // For an integer target the type, unit and display mode of that target apply: an unsigned
        // one accepts 0 to 4294967295. Otherwise the value is raw data in the parameter's own
        // type.
        if (t && t->IsInteger) {
            f.Type = t->IsUnsigned ? TParType::UInt32 : TParType::SInt32;
            f.Unit = Unit(t->UnitUUID);
            f.Kind = t->DispMode;
        } else {
            f.Kind = ansi::SameText(RawDataDispMode, "HEX") ? TDispMode::HEX : TDispMode::DEC;
        }
    }
    return f;
}

MyAnsiString TCommandTableEditor::ParValueText(int K) const {
    const TMotionCmdParValue& v = FMotionCmdParValueList.at(static_cast<std::size_t>(K - 1));
    const TCmdParInputFormat f = ParInputFormat(K);
    if (v.FMotionCmdPar->FIsUPID) {
        // A UPID is a 16-bit number whatever the parameter's width.
        const auto upid = static_cast<std::int64_t>(static_cast<std::uint32_t>(v.FActInt64Value));
        return f.Kind == TDispMode::HEX ? TControlPanelManager::GetHexString(TParType::Uint16, upid)
                                        : MyAnsiString(std::to_string(upid));
    }
    return CmdParValueText(v.FActInt64Value, f);
}

// The explanation next to a value. The kinds are tested in a fixed order (UPID, scaled by a UPID,
// entry ID) and the first match decides; a plain parameter has no remark.
MyAnsiString TCommandTableEditor::ParRemark(int K) const {
    const TMotionCmdParValue& v = FMotionCmdParValueList.at(static_cast<std::size_t>(K - 1));
    const TMotionCmdPar& p = *v.FMotionCmdPar;
    if (p.FIsUPID) {
        const auto t = Lookup(static_cast<std::int32_t>(static_cast<std::uint32_t>(v.FActInt64Value)));
        if (!t) return "=> Unknown UPID!";
        const MyAnsiString path = t->ParentCaption.empty() ? t->Caption : t->ParentCaption + "\\" + t->Caption;
        return (t->IsVariable ? "=> Variable ...\\" : "=> Parameter ...\\") + path;
    }
    if (p.FIsUPIDParScaled) {
        const auto t = Lookup(ScalingUPID(K));
        // Only bit 0 counts, so a stored 2 shows as False.
        if (t && t->IsBoolean)
            return MyAnsiString((v.FActInt64Value & 1) ? "=True" : "=False") +
                (ansi::SameText(RawDataDispMode, "HEX") ? " (00000000h=False, 00000001h=True)" : " (0=False, 1=True)");
        if (t && t->IsChoice) {
            MyAnsiString list;
            // Long selections are shortened: Off, On and Auto with values 0, 1 and 2 in decimal
            // give "0=Off, 1=On, etc.".
            const std::size_t shown = t->ListAllChoices ? t->Choices.size() : std::min<std::size_t>(2, t->Choices.size());
            for (std::size_t c = 0; c < shown; ++c) {
                if (c > 0) list += ", ";
                list += TCommandTableEntry::GetRawDataValueStr(RawDataDispMode, t->Choices[c].Value) + "=" +
                    t->Choices[c].Caption;
            }
            if (!t->ListAllChoices && t->Choices.size() >= 3) list += ", etc.";
            // With MatchLow16 a stored 10002h is compared as 2, so it finds the choice with value
            // 2.
            const std::int64_t value = t->MatchLow16 ? (v.FActInt64Value & 0xFFFF) : v.FActInt64Value;
            // Searches all choices, including those the shortened list leaves out.
            for (const TCTChoice& c : t->Choices)
                if (c.Value == value) return "=" + c.Caption + " (" + list + ")";
            return "=> Unknown selection! (" + list + ")";
        }
        // Integer targets and unknown UPIDs get no remark here; an unknown UPID is reported on its
        // own row.
        return "";
    }
    if (p.FIsEntryID) {
        const std::int64_t n = v.FActInt64Value;
        // Checked in 64 bits before the value is narrowed to int, so a large value cannot wrap
        // into a valid slot number.
        if (n >= 1 && n <= FTable->GetMaxNumOfEntries()) {
            const TCommandTableEntry& e = FTable->GetCommandTableEntry(static_cast<int>(n));
            return e.FCmdExistingOnPC ? " ( => " + e.FCmdName + ")" : MyAnsiString("=> Entry doesn't exists yet!");
        }
        return "=> Invalid ID!";
    }
    return "";
}

// The common way for typed values and picked UPIDs to reach the list, so that dependent parameters
// are reset in both cases.
void TCommandTableEditor::StoreValue(int K, std::int64_t Value) {
    TMotionCmdParValue& v = FMotionCmdParValueList.at(static_cast<std::size_t>(K - 1));
    const bool changed = v.FActInt64Value != Value;
    v.FActInt64Value = Value;
    // Storing the same UPID again keeps the values that depend on it.
    if (!changed || !v.FMotionCmdPar->FIsUPID) return;
    // Values scaled by a UPID mean nothing under another one.
    for (TMotionCmdParValue& d : FMotionCmdParValueList)
        if (d.FMotionCmdPar->FIsUPIDParScaled && d.FMotionCmdPar->FUPIDScaleMasterPar == K) d.FActInt64Value = 0;
}

void TCommandTableEditor::CheckParameter(int K, const MyAnsiString& Text) {
    // The text is read completely before anything is stored; on an error the exception leaves the
    // old value in place.
    StoreValue(K, ReadCmdParInput(Text, ParInputFormat(K)));
}

// Bypasses text reading and the range check, but still clears the values scaled by the old UPID.
void TCommandTableEditor::SetUPID(int K, std::int32_t UPID) { StoreValue(K, UPID); }

int TCommandTableEditor::FirstUPIDRow() const {
    for (int k = 1; k <= ParCount(); ++k)
        if (Par(k).FIsUPID) return k;
    // Rows count from 1, so 0 can stand for "none".
    return 0;
}

bool TCommandTableEditor::SeqEntryForbidden() const { return FMotionCmd && FMotionCmd->DisableSeqEntry(); }

// A remembered number does not show while the command forbids a sequenced entry.
bool TCommandTableEditor::SeqEntryShown() const {
    return !SeqEntryForbidden() && FNextSeqCmdID >= 1 && FNextSeqCmdID <= FTable->GetMaxNumOfEntries();
}

MyAnsiString TCommandTableEditor::SeqEntryNameText() const {
    if (FNextSeqCmdID >= 1 && FNextSeqCmdID <= FTable->GetMaxNumOfEntries()) {
        const TCommandTableEntry& e = FTable->GetCommandTableEntry(FNextSeqCmdID);
        if (e.FCmdExistingOnPC) return "( => " + e.FCmdName + ")";
    }
    return "Entry doesn't exist yet!";
}

void TCommandTableEditor::SetSeqEntryText(const MyAnsiString& Text) {
    MyAnsiString s = Text;
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    std::int64_t n = 0;
    try {
        std::size_t used = 0;
        // The conversion stops at the first foreign character: for "12x" it uses 2 of 3
        // characters, which the next line rejects.
        n = std::stoll(s, &used, 10);
        if (used != s.size()) throw EConvertError("'" + Text + "' is not a valid integer value");
    } catch (const std::logic_error&) {
        throw EConvertError("'" + Text + "' is not a valid integer value");
    }
    // Tested before the narrowing to 32 bits; -1 stands for no sequenced entry.
    if (n < -1 || n > FTable->GetMaxNumOfEntries())
        throw Exception("Value out of range! Allowed range: -1 .. " + std::to_string(FTable->GetMaxNumOfEntries()) +
                        ".");
    FNextSeqCmdID = static_cast<std::int32_t>(n);
}

void TCommandTableEditor::SeqCheckBoxClicked(bool Checked) {
    if (SeqEntryForbidden()) return;
    if (Checked) {
        // A valid number already chosen is kept. Otherwise the following slot is proposed: slot 5
        // gives 6, and the last slot wraps round to 1.
        if (!SeqEntryShown())
            FNextSeqCmdID = FEditTableEntryIndex + 1 > FTable->GetMaxNumOfEntries() ? 1 : FEditTableEntryIndex + 1;
    } else {
        FNextSeqCmdID = -1;
    }
}

void TCommandTableEditor::Apply() {
    // Nothing is written for an empty slot or without a command.
    if (!FCmdExistingOnPC || !FMotionCmd) return;
    // A forbidden sequenced entry is written as -1, while the editor keeps its own number, so
    // choosing another command brings it back.
    const std::int32_t next = SeqEntryForbidden() ? -1 : FNextSeqCmdID;
    // A custom command is stored by its master and sub ID, any other by its command pointer.
    if (IsCustom())
        FTable->SetCustomCmdTableEntryData(FEditTableEntryIndex, FCommandName, FCustomMotionCmdMasterID,
                                           FCustomMotionCmdSubID, FMotionCmdParValueList, next);
    else
        FTable->SetTableEntryData(FEditTableEntryIndex, FCommandName, FMotionCmd, FMotionCmdParValueList, next);
}

} // namespace vo
