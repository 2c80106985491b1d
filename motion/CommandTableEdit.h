#pragma once
// The command table window without widgets: the rows of the table list and
// its status texts, the editor's copy of one entry (TCommandTableEditor:
// the value texts and remarks of the parameter rows, the checks of entered
// values, the sequenced-entry rules, applying the copy to the table), the
// permission mask parameters are read with, and the printout of the table.
#include "motion/CmdParInput.h"
#include "motion/CommandTableSrv.h"
#include "motion/ControlPanelMan.h"
#include "parameters/DatTypes.h"
#include "platform/AnsiString.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <utility>

namespace vo {

class TCommandTable;
struct TCommandTableEntry;
class TCommandTableService;
class TDeviceUnit;
class TPLDocument;

// The mask the window reads parameters and variables with, from the user's
// permission: 1 -> 40h, 3 -> 03h, 7 -> 0Ch, 15 -> 30h; any other value
// leaves Current.
std::uint8_t CommandTablePermission(std::int32_t UserPermission, std::uint8_t Current);

// What a device UPID names, as far as the editor needs it.
struct TCTUPIDInfo {
    bool IsVariable = false;
    MyAnsiString ParentCaption; // directory or section; empty: none
    MyAnsiString Caption;
    bool IsBoolean = false;
    bool IsInteger = false; // an integer parameter or a 8/16/32-bit variable
    bool IsUnsigned = false;
    TDispMode DispMode = TDispMode::DEC;
    std::int32_t UnitUUID = 0;
    // A radio group parameter or an enumeration variable: its choices (the
    // visible, readable ones of a group).
    bool IsChoice = false;
    std::vector<TCTChoice> Choices;
    bool ListAllChoices = false; // bit radio groups; others list two and "etc."
    bool MatchLow16 = false; // enumeration variables: the value's low 16 bits
};
// None: the UPID names nothing readable with the permission.
using TCTUPIDInfoLookup = std::function<std::optional<TCTUPIDInfo>(std::int32_t UPID, std::uint8_t Permission)>;
using TCTUnitLookup = std::function<const TDeviceUnit*(std::int32_t UUID)>;

// The lookups of a device's parameters, variables and units.
TCTUPIDInfoLookup DeviceUPIDInfo(const TCommandTableService& Service);
TCTUnitLookup DeviceUnits(const TCommandTableService& Service);

// One cell of the table list; Warning: the cell carries the warning image.
struct TCTListCell {
    MyAnsiString Text;
    bool Warning = false;
};
inline constexpr int CTListColumns = 12; // ID, Name, Type, Par 1..8, Sequenced Entry
inline constexpr int CTWarningImage = 115;
using TCTListRow = std::array<TCTListCell, CTListColumns>;

// The list row of a slot (1-based).
TCTListRow CommandTableListRow(const TCommandTable& Table, int Slot, std::uint8_t Permission);
// "None", "n (name)" or "n (Not existing)" (with the warning).
TCTListCell SequencedEntryCell(const TCommandTable& Table, std::int32_t Next);
// The command's caption or "Unknown Command: " + the IDs + "xh".
MyAnsiString CommandTypeText(const TCommandTableEntry& Entry);

// Status bar: "<n> selected" for two or more rows, "<row>/<slots>" for one.
MyAnsiString SelectionStatusText(int SelectedRows, int Row, int MaxEntries);
// What the service holds for pasting; empty without a valid selection.
MyAnsiString WaitingSelectionText(const TCommandTable& Table);
// Shown while online and the table differs from the drive.
inline constexpr const char* TableModifiedText = "Command Table modified. Please download to drive.";

// The table on a print document laid out by the caller (fonts 300 regular,
// 300 bold, 400 regular, 400 bold; pens 0 and 25 are made here).
void BuildCommandTablePrint(TPLDocument& Doc, const TCommandTable& Table, const MyAnsiString& DeviceCaption,
                            std::uint8_t Permission);

class TCommandTableEditor {
public:
    explicit TCommandTableEditor(TCommandTable& ATable);

    TCommandTable& Table() const { return *FTable; }

    // The editor's copy of slot Slot: its entry, or for an empty slot
    // "Unnamed", no command and no sequenced entry.
    void LoadFromSlot(int Slot);
    // A new entry for the edited slot: "Unnamed", the default command with
    // its default values, custom IDs 0, no sequenced entry.
    void PrepareNewEntry();
    // Makes ACmd the edited command with custom IDs 0 and default values.
    void SelectCommand(const TMotionCmd* ACmd);
    bool IsCustom() const;
    int ParCount() const { return static_cast<int>(FMotionCmdParValueList.size()); }
    const TMotionCmdPar& Par(int K) const; // K from 1

    // Row K (1..8): the value text and its remark.
    MyAnsiString ParValueText(int K) const;
    MyAnsiString ParRemark(int K) const;
    // How row K's value is entered.
    TCmdParInputFormat ParInputFormat(int K) const;
    // Reads Text into row K; errors raise and change nothing. A changed
    // UPID zeroes the values scaled by it.
    void CheckParameter(int K, const MyAnsiString& Text);
    // Sets the UPID of row K (from the UPID browser), like CheckParameter.
    void SetUPID(int K, std::int32_t UPID);
    // The first UPID parameter's row (0: none).
    int FirstUPIDRow() const;

    // Sequenced entry.
    bool SeqEntryForbidden() const;
    // The number shows (and the box is ticked) when it names a slot.
    bool SeqEntryShown() const;
    // "( => name)" or "Entry doesn't exist yet!".
    MyAnsiString SeqEntryNameText() const;
    // Reads the sequenced-entry edit; "Value out of range!" raises.
    void SetSeqEntryText(const MyAnsiString& Text);
    void SeqCheckBoxClicked(bool Checked);

    // Writes the copy into the table's slot.
    void Apply();

    // Context of the remarks and checks.
    TCTUPIDInfoLookup FindUPID;
    TCTUnitLookup FindUnit;
    TUnitSystem US = TUnitSystem::usSI;
    MyAnsiString UPIDDispMode = "HEX";
    MyAnsiString RawDataDispMode = "DEC";
    std::uint8_t Permission() const { return FPermission; }
    void SetPermission(std::uint8_t Value) { FPermission = Value; }
    int EditTableEntryIndex() const { return FEditTableEntryIndex; }
    void SetEditTableEntryIndex(int Value) { FEditTableEntryIndex = Value; }
    bool CmdExistingOnPC() const { return FCmdExistingOnPC; }
    void SetCmdExistingOnPC(bool Value) { FCmdExistingOnPC = Value; }
    const MyAnsiString& CommandName() const { return FCommandName; }
    void SetCommandName(MyAnsiString Value) { FCommandName = std::move(Value); }
    const TMotionCmd* MotionCmd() const { return FMotionCmd; }
    void SetMotionCmd(const TMotionCmd* Value) { FMotionCmd = Value; }
    std::int32_t CustomMotionCmdMasterID() const { return FCustomMotionCmdMasterID; }
    void SetCustomMotionCmdMasterID(std::int32_t Value) { FCustomMotionCmdMasterID = Value; }
    std::int32_t CustomMotionCmdSubID() const { return FCustomMotionCmdSubID; }
    void SetCustomMotionCmdSubID(std::int32_t Value) { FCustomMotionCmdSubID = Value; }
    const TMotionCmdParValueList& MotionCmdParValueList() const { return FMotionCmdParValueList; }
    void SetMotionCmdParValueList(TMotionCmdParValueList Value) { FMotionCmdParValueList = std::move(Value); }
    std::int32_t NextSeqCmdID() const { return FNextSeqCmdID; }
    void SetNextSeqCmdID(std::int32_t Value) { FNextSeqCmdID = Value; }


private:
    std::uint8_t FPermission = 0x03;
    int FEditTableEntryIndex = 1;
    bool FCmdExistingOnPC = false;
    MyAnsiString FCommandName;
    const TMotionCmd* FMotionCmd = nullptr;
    std::int32_t FCustomMotionCmdMasterID = 0;
    std::int32_t FCustomMotionCmdSubID = 0;
    TMotionCmdParValueList FMotionCmdParValueList;
    std::int32_t FNextSeqCmdID = -1;
    std::optional<TCTUPIDInfo> Lookup(std::int32_t UPID) const;
    const TDeviceUnit* Unit(std::int32_t UUID) const;
    std::int32_t ScalingUPID(int K) const;
    void StoreValue(int K, std::int64_t Value);

    TCommandTable* FTable;
};

} // namespace vo
