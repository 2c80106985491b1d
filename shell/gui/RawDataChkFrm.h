#pragma once
// "Select the data to be exported.": the raw data export's choices as a
// tree of check boxes and radio buttons (shell/RawDataTree.h holds the
// rules). The tree is fully expanded and cannot be collapsed; a press on an
// entry changes it and its relatives.
#include "shell/RawDataTree.h"

#include <QDialog>

#include <map>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vo {

class TCommandTableSaveCheck;
class TCurveDownloadState;
class TParameterService;

class TRawDataCheckForm : public QDialog {
public:
    explicit TRawDataCheckForm(QWidget* Parent = nullptr);

    // Builds the tree anew from the services (each may be missing; none is
    // kept).
    void InitExportRawData(TParameterService* AParameterService, TCurveDownloadState* ACurveService,
                           TCommandTableSaveCheck* ACommandTableService);

    bool GetExportRawData() const { return FTree.GetExportRawData(); }
    bool GetExportParameters() const { return FTree.GetExportParameters(); }
    bool GetExportParametersAll() const { return FTree.GetExportParametersAll(); }
    bool GetExportCurves() const { return FTree.GetExportCurves(); }
    bool GetExportCommandTable() const { return FTree.GetExportCommandTable(); }
    bool GetExportHelpCurveWithIndex(int Index) const { return FTree.GetExportHelpCurveWithIndex(Index); }
    bool GetExportDownloadCurveWithIndex(int Index) const { return FTree.GetExportDownloadCurveWithIndex(Index); }

    const TRawDataTree& Tree() const { return FTree; }
    // The item of the first entry with that text; nullptr.
    QTreeWidgetItem* Item(const MyAnsiString& Text) const;
    // The state an item shows (its picture), rsNone for none.
    static int ItemState(const QTreeWidgetItem& Item);

    QTreeWidget* TreeView;
    QPushButton* Button1; // "Ok"
    QPushButton* Button2; // "Cancel"

private:
    void Rebuild(TParameterService* AParameterService, TCurveDownloadState* ACurveService,
                 TCommandTableSaveCheck* ACommandTableService);
    void Refresh();
    void ItemPressed(QTreeWidgetItem* Item);

    TRawDataTree FTree;
    std::map<QTreeWidgetItem*, TRawDataNode*> FNodes;
};

} // namespace vo
