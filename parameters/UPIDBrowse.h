#pragma once
// Naming a parameter or variable by its UPID, without widgets: the UPID
// browser's private model of one drive (a copy of the drive's parameter
// directories and variable sections, its own tree and entry manager), the
// rows of the chosen node with their UPID, type and access texts, the typed
// UPID, and the search dialog's UPID entry.
//
// The forms (parameters/gui/UPIDBrFrm.h, parameters/gui/SearchPar.h) show
// what the model holds and pass the user's input on. GUI thread only; the
// browser's model refreshes on the main scheduler.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "devices/DriveHandle.h"
#include "platform/AnsiString.h"

namespace vo {

class TDevice;
class TEntryItem;
class TEntryManager;
class TImageList;
class TModelItem;
class TModelManager;
class TObject;
class TParameterService;
class TTreeView;
class TVariableService;

// The user mask of the browser from a device's user permission: 1 guest
// (0x40), 3 user (0x03), 7 service (0x0C), 15 developer (0x30); any other
// value keeps Previous.
std::uint8_t BrowserPermission(std::int32_t UserPermission, std::uint8_t Previous);

// A UPID as the lists show it: empty for 0 or less and above 0xFFFF, else the
// program-wide UPID display mode's text ("0100h" or "256").
MyAnsiString IntToUPIDStr(std::int32_t UPID);

// The access text of an address-usage word: "ROM " with "R" (0x0004) and "W"
// (0x0008), ", RAM " with "R" (0x0001) and "W" (0x0002), " (Live)" for 0x0100;
// empty for 0 or less.
MyAnsiString IntToAccessStr(std::int32_t AddrUsage);

// A typed UPID: the value, or the text that says why it was refused.
struct TUPIDEntry {
    bool Accepted = false;
    std::int32_t Value = -1;
    MyAnsiString Message;
};
// The browser's field: blanks and tabs around it dropped; in hex an optional
// trailing "h"/"H" and leading "$". Refusals: "Invalid Hexadecimal Value!",
// "Invalid Decimal Value!", "Value out of range! UPID must be between 0 and
// FFFFh!" (two blanks before FFFFh). Whether the UPID exists is the model's.
TUPIDEntry ParseBrowserUPID(const MyAnsiString& Text, bool Hex);
// The search dialog's field: as the browser's in hex; in decimal the text as
// it stands, out of range "Value out of range! UPID must be between 0 and
// 65535!".
TUPIDEntry ParseSearchUPID(const MyAnsiString& Text, bool Hex);
// The search dialog's field text of a UPID: "%4.4X" + "h" in hex, else decimal.
MyAnsiString SearchUPIDText(std::int32_t UPID, bool Hex);

// One row of the browser's list.
struct TUPIDBrowserRow {
    MyAnsiString Caption;
    int Image = -1;
    MyAnsiString UPIDText;
    MyAnsiString TypeText;
    MyAnsiString AccessText;
    TObject* Data = nullptr; // the parameter, variable, section or node data
    std::int32_t DeviceUPID = -1; // -1: none
    bool IsDirectory = false; // a parameter directory (opens on double click)
};

// What the rows belong to.
enum class TUPIDListKind : std::uint8_t { lkOther,
                                          lkParameters,
                                          lkVariables };

class TUPIDBrowserModel {
public:
    // Builds the private model of ADevice's parameter and variable nodes
    // (the device's own model is only read), binds it to a tree and starts
    // at the item of device UPID AInitValue once the tree shows the model.
    // Images: the tree's image list (the program's, or none). No reference
    // to ADevice is kept: the model watches its parameter and variable
    // services, whose rows it shows, through clients of their providers.
    TUPIDBrowserModel(TDevice& ADevice, std::int32_t AInitValue, std::unique_ptr<TImageList> Images = nullptr);
    ~TUPIDBrowserModel();
    TUPIDBrowserModel(const TUPIDBrowserModel&) = delete;
    TUPIDBrowserModel& operator=(const TUPIDBrowserModel&) = delete;

    // "UPID Browser, Device: " + the device's caption.
    MyAnsiString Caption() const;
    // The drive was logged out since the model was made: the rows pointed
    // into its services. From then on every call does nothing, UPID() is -1,
    // and OnChanged is called once to say so, when the drive goes.
    bool DriveGone() const;
    // The drive as the project window shows it (kept after it went).
    const MyAnsiString& DriveName() const { return FDeviceCaption.empty() ? FDrive.DriveName() : FDeviceCaption; }
    // The initial item was looked for (the form shows its main panel).
    bool Ready() const noexcept { return FReady; }

    // The list: its rows and the selected one (-1: none).
    const std::vector<TUPIDBrowserRow>& Rows() const noexcept { return FRows; }
    int SelectedRow() const noexcept { return FSelectedRow; }
    TUPIDListKind ListKind() const noexcept { return FListKind; }
    // Counts the fills of the list (a new entry shown).
    int RowsGeneration() const noexcept { return FRowsGeneration; }
    // A row was selected (-1: none): the chosen UPID follows it.
    void ListViewChange(int Row);
    // A double click on a row: a directory, section or node opens.
    void ListViewDblClick(int Row);
    // The typed UPID (Enter or the button): the tree and list go to it.
    TUPIDEntry GoToUPID(const MyAnsiString& Text);

    // The chosen UPID (1..0xFFFF), else -1; the field, path label and Ok.
    std::int32_t UPID() const { return DriveGone() ? -1 : FUPID; }
    const MyAnsiString& UPIDField() const noexcept { return FUPIDField; }
    const MyAnsiString& PathLabel() const noexcept { return FPathLabel; }
    bool OkEnabled() const noexcept { return FOkEnabled; }
    std::uint8_t Permission() const noexcept { return FPermission; }
    bool InitUPIDExists() const noexcept { return FInitUPIDExist; }

    TTreeView& Tree() const noexcept { return *FTree; }
    TEntryManager& Entries() const noexcept { return *FEntryManager; }
    TModelManager& Models() const noexcept { return *FModelManager; }
    TEntryItem* CurrentEntry() const noexcept { return FCurrentEntry; }

    // The rows, the selection or the fields changed.
    std::function<void()> OnChanged;

private:
    // The tree path of the item of device UPID AUPID (the parameters when
    // there is none); Exists: a parameter or variable has that UPID.
    MyAnsiString InitPath(std::int32_t AUPID, bool& Exists) const;
    void SetInitPath();
    void EntryManagerUpdate();
    void ShowEntry(TEntryItem& Entry);
    void AddListItemsOfGenericDirPar(TObject& Dir);
    void AddListItemsOfVarDirItem(TObject& Section);
    void SetUPID(std::int32_t AUPID, const MyAnsiString& Path);
    void Changed() const;
    // DriveGone, told once through OnChanged.
    bool StopWhenDriveGone();

    MyAnsiString FDeviceCaption;
    // The drive whose parameters and variables the rows point into: they
    // are valid while it is there; its services are found anew at each use.
    TDriveHandle FDrive;
    TParameterService* ParameterService() const;
    TVariableService* VariableService() const;
    bool FGoneTold = false;
    std::uint8_t FPermission = 0x40;
    std::unique_ptr<TTreeView> FTree;
    std::unique_ptr<TModelManager> FModelManager;
    std::unique_ptr<TEntryManager> FEntryManager;
    TEntryItem* FCurrentEntry = nullptr;
    TModelItem* FParModel = nullptr;
    TModelItem* FVarModel = nullptr;
    std::int32_t FUPID = -1;
    std::int32_t FInitUPID = -1;
    bool FInitRequest = false;
    bool FInitUPIDExist = false;
    bool FReady = false;
    std::vector<TUPIDBrowserRow> FRows;
    int FSelectedRow = -1;
    int FRowsGeneration = 0;
    TUPIDListKind FListKind = TUPIDListKind::lkOther;
    MyAnsiString FUPIDField;
    MyAnsiString FPathLabel;
    bool FOkEnabled = false;
};

} // namespace vo
