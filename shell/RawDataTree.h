#pragma once
// The choices of the raw data export as a tree of check boxes and radio
// buttons, without any GUI library: the root "Export Raw Data", its
// "Parameters" with the radio pair "All Parameters" / "Changed Parameters
// Only", "Curves" with "Help Curves" and "Download Curves" and one entry per
// curve, and "Command Table Entries". A press on an entry follows the rules
// of the export dialog (RawDataChkFrm), which shows the tree.
#include "platform/AnsiString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vo {

class TCommandTableSaveCheck;
class TCurveDownloadState;
class TParameterService;

// The node states, also the dialog's state pictures.
enum TRawDataState : std::uint8_t {
    rsNone = 0,
    rsChecked = 1,
    rsUnchecked = 2,
    rsSelected = 3, // radio button on
    rsUnselected = 4 // radio button off
};

struct TRawDataNode {
    MyAnsiString Text;
    std::uint8_t State = rsNone;
    TRawDataNode* Parent = nullptr;
    std::vector<std::unique_ptr<TRawDataNode>> Children;
};

class TRawDataTree {
public:
    // Builds the tree: the root (checked); "Parameters" checked when there
    // are parameters, else without a box, with "All Parameters" selected and
    // "Changed Parameters Only" not; "Curves" when there are curves, checked
    // only with download curves: "Help Curves" and its curves unchecked,
    // "Download Curves" and its curves checked (each curve captioned
    // name + " (ID " + id + ")"); "Command Table Entries" checked when the
    // command table has entries on the PC.
    void Init(bool Parameters, const std::vector<MyAnsiString>& HelpCurves,
              const std::vector<MyAnsiString>& DownloadCurves, bool CommandTable);

    // A press on Node; "" or the message "Unknown state index!" for a node
    // without box or radio button (nothing changes then).
    MyAnsiString Press(TRawDataNode& Node);

    TRawDataNode* Root() const { return FRoot.get(); }
    // The first node (pre-order from the root) with that text; nullptr.
    TRawDataNode* Find(const MyAnsiString& Text) const;

    bool GetExportRawData() const { return Is("Export Raw Data", rsChecked); }
    bool GetExportParameters() const { return Is("Parameters", rsChecked); }
    bool GetExportParametersAll() const { return Is("All Parameters", rsSelected); }
    bool GetExportCurves() const { return Is("Curves", rsChecked); }
    bool GetExportCommandTable() const { return Is("Command Table Entries", rsChecked); }
    bool GetExportHelpCurveWithIndex(int Index) const { return ChildIs("Help Curves", Index); }
    bool GetExportDownloadCurveWithIndex(int Index) const { return ChildIs("Download Curves", Index); }

private:
    bool Is(const MyAnsiString& Text, std::uint8_t State) const;
    bool ChildIs(const MyAnsiString& Text, int Index) const;

    std::unique_ptr<TRawDataNode> FRoot;
};

// Writes the raw data file FileName (a stored name; created or emptied):
// "@FileType,PVL", "@FormatVersion,1", then, as Choices say, the parameter
// blocks (all or the changed values), the chosen help curves and download
// curves in their lists' order and the command table's entries; each part
// appends to the file. An error reaches the caller; what was written stays.
void WriteRawDataFile(const MyAnsiString& FileName, const TRawDataTree& Choices, TParameterService* Parameters,
                      TCurveDownloadState* Curves, TCommandTableSaveCheck* Commands);

} // namespace vo
