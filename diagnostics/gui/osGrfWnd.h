#pragma once
// The oscilloscope graph window of one oscilloscope item, docked into the
// project tree window: starts, stops and aborts recordings, draws the
// item's channels over a time axis (each channel as a row of values drawn
// per pixel column, so that long recordings stay fast), fits, zooms and
// pans the view with the mouse, places two cursors and shows the channel
// values at them, switches channels on and off, opens the settings and
// display settings dialogs (asking first when the variables the settings
// name have changed on the drive), edits the item's name and comment and
// exports the recording as CSV. The arithmetic lives in osGrfCalc.
#include <QObject>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "diagnostics/osGrfCalc.h"
#include "diagnostics/osItemReq.h"
#include "diagnostics/prtPlot.h"
#include "kernel/ModView.h"
#include "storagelib/SL20Dic.h"
#include "kernel/gui/QtViews.h"

class QAction;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QRubberBand;
class QTimer;
class QToolBar;
class QToolButton;

namespace vo {

namespace test {
struct TFormPeer;
}

class TChanData;
class TDevice;
class TDriveHandle;
class TOsciClient;
class TOsciService;
class TOsciSetView;
class TPLViewControl;
class TServiceClient;
class TSetNameDlg;
class TUnitService;
class TVariableService;

// Feeds one channel's graph: the channel's physical values as a row of
// floats (bit for bit what GetData gives), rebuilt when the data change,
// handed to the graph as its bulk source on the time axis' unit.
class TChanDataViewer {
public:
    void SetGraph(TPLPlotGraph& Graph) noexcept { FGraph = &Graph; }
    TPLPlotGraph* Graph() const noexcept { return FGraph; }
    // nil takes the row away.
    void SetChanData(TChanData* Chan);
    TChanData* ChanData() const noexcept { return FChanData; }
    // Reads the channel's values again.
    void Rebuild();
    // Seconds -> time unit factor of the time axis.
    void SetTimeScale(double Scale);
    const std::vector<float>& Row() const noexcept { return FRow; }

private:
    void Bind();
    TChanData* FChanData = nullptr;
    TPLPlotGraph* FGraph = nullptr;
    double FTimeScale = 1;
    std::vector<float> FRow;
};

class TOsciGraphView : public TQtApplicationView, public QObject {
public:
    static constexpr int Channels = 8;
    explicit TOsciGraphView(TApplicationViewFactory& AOwner);
    ~TOsciGraphView() override;

    void Execute(TAppViewAction Action) override;
    // The shell's print action (tag 15).
    void ActionUpdate(TObject* Action, bool& Handled) override;
    void ActionExecute(TObject* Action, bool& Handled) override;
    // Prints the graph and a settings summary on the current printer.
    void ActionExecuteFilePrint();

    // Axes and buttons from the item's display settings, then a redraw.
    void UpdateDisplayInfo();
    // The view back into the display settings.
    void SaveDisplayInfo();
    void FitView();
    // The time axis narrowed (Factor 2: "Zoom In") or widened (0.5: "Zoom
    // Out") about its middle; a division below 0.01 is refused.
    void ZoomTime(double Factor);
    // The channels read again and drawn (a double click on the view).
    void Refresh();
    void UpdateSettingsBox();
    // Each shown cursor's edit box gives its time; a cursor outside the time
    // axis' range is turned off: its box emptied, its button raised.
    void UpdateCursorPosition();
    void ToggleCursorVisibility(int Cursor);
    // Enter (true) or leaving the box (false) in a cursor's edit box.
    void SetYCursorPos(int Cursor, bool Enter);
    void StartStopActUpdate();
    // The actions' enabling, as the idle time of the window does it.
    void UpdateActions();
    void StartStopActExecute();
    void ExportData();
    // "Save Display" keeps the display set-up in the window; "Recall
    // Display" applies it again.
    void SaveDisplay();
    // Reads a recording file (".vko") into the item; a failure is shown,
    // and the view is refreshed in every case.
    void ImportData();
    void RecallDisplay();
    bool HasSavedDisplay() const noexcept { return static_cast<bool>(DisplayDict); }
    // The settings dialog on its recording set-up pages (OsciSet) or on its
    // display page; OK takes the edited settings over into the item.
    // TellGone: the user is told here when the drive goes while the dialog
    // is open (a start that opened it tells itself).
    bool OpenSettingsDialog(bool OsciSet, bool TellGone = true);
    // The view still shows the item of that name of the drive Drive is
    // bound to, and that drive is there with its service: checked after a
    // modal loop.
    bool StillShows(const MyAnsiString& Item, const TDriveHandle& Drive) const;
    // Lets go of the item, its service and drive without touching them (they
    // may be freed already).
    void ForgetItem();
    // Asks for the service's turn, in which the name dialog edits the item's
    // name and comment.
    void EditPropertiesExecute();
    void Redraw();

    TChanDataViewer& GetChanDataViews(int Index) { return FViewers.at(static_cast<std::size_t>(Index)); }
    TOsciClient* Item() const noexcept { return FOsciClient; }
    TPLPlotBox& Plotbox() const noexcept { return *FPlotbox; }
    TPLTextBox& Settingsbox() const noexcept { return *FSettingsbox; }
    const TPLDocument& Document() const noexcept { return FDocument; }
    TPLPlotAxis& ChannelAxis(int Index) const { return *FAxes.at(static_cast<std::size_t>(Index)); }
    // The readout of a channel after its name in the settings box.
    MyAnsiString GetCursorInfo(int Channel) const;
    // The settings box lines as text ("Channel 1: ..."), for checks.
    std::vector<MyAnsiString> SettingsLines() const { return FSettingsLines; }
    // The grid rectangle in the mouse's logical units.
    TGrfRect GridRect() const;
    // A pixel of the view control in the mouse's logical units.
    TPoint ToLogical(int X, int Y) const;

    // Message boxes and the export file name (tests answer them).
    std::function<void(const MyAnsiString&)> ShowMessageBox;
    std::function<MyAnsiString()> AskExportFile;
    // Run the settings and the name dialog modally (tests answer them
    // without a window); true for OK.
    std::function<bool(TOsciSetView&)> RunSettingsDialog;
    std::function<bool(TSetNameDlg&)> RunNameDialog;

    QToolBar* ToolBar;
    QAction* StartStopAct;
    QAction* FitViewAct;
    QAction* ZoomInAct;
    QAction* ZoomOutAct;
    QAction* ExportAct;
    QAction* ImportAct;
    QAction* SaveDisplayAct;
    QAction* RecallDisplaxAct;
    QAction* SettingAct;
    QAction* DisSetAct;
    QAction* EditPropertiesAct;
    QAction* Cursor1OnOff;
    QAction* Cursor2OnOff;
    QLineEdit* SetCursor1Pos;
    QLineEdit* SetCursor2Pos;
    std::array<QToolButton*, Channels> EnableButtonsList{};
    std::array<QAction*, Channels> EnableButtonActions{}; // their places in the toolbar
    TPLViewControl* ViewControl;
    QLabel* StatusPanel0;
    QLabel* StatusPanel1;
    int StartImage = 66;

private:
    friend struct test::TFormPeer; // tests reach the document to render it
    void InitDocument();
    // Readouts: each channel's cursor readout, taken before the print.
    void AddSettingsInfo(TPLDocument& Doc, TPLTextBox& Frame, int Small, int SmallBold,
                         const std::vector<MyAnsiString>& Readouts);
    void LayoutDocument();
    void ChannelButtonClicked(int Index, bool Down);
    void CheckSettings();
    void OsciServiceClientUpdate();
    void OsciServiceClientExecute(TServiceClient& Client);
    void MousePress(QMouseEvent& E);
    void MouseMove(QMouseEvent& E);
    void MouseRelease(QMouseEvent& E);
    void ViewCtrlResize();
    // Fits the view when the item holds a recording and held none before.
    void FitFirstRecording();
    // Each shown cursor to the logical x of its time.
    void PlaceCursors();
    // The time of a shown cursor in the time axis' unit; false for a hidden one.
    bool CursorTime(int Cursor, double& T) const;
    // A cursor shown at time T (time axis' unit), its edit box showing it.
    void SetCursorTime(int Cursor, double T);
    const TPLYCursor& Cursor(int Index) const;
    QLineEdit* CursorEdit(int Index) const { return Index == 1 ? SetCursor1Pos : SetCursor2Pos; }
    QAction* CursorButton(int Index) const { return Index == 1 ? Cursor1OnOff : Cursor2OnOff; }
    void SetCursorButton(int Index, bool Down);
    double TimeScale() const;
    // The X axis' display unit, else the recording time's, else "s": a time
    // axis always names its unit.
    MyAnsiString TimeUnit() const;
    // The caption of a channel's Y axis: the unit of its values, or "Ch<n>"
    // for values without unit.
    MyAnsiString ChannelAxisCaption(int Channel) const;
    std::vector<TPLPlotAxis*> VisibleChannelAxes() const;
    int ChanCount() const;
    bool Recorded(int Channel) const;

    TDevice* FDevice = nullptr;
    TOsciService* FOsciService = nullptr;
    TOsciClient* FOsciClient = nullptr;
    std::unique_ptr<TServiceClient> FOsciServiceClient;
    TVariableService* FVarService = nullptr;
    TUnitService* FUnitService = nullptr;
    // Every update pass of the variable service may have changed the
    // variables the settings name; the user may have chosen to ignore that.
    std::unique_ptr<TServiceClient> FVarClient;
    bool FVarChanged = true, FIgnoreChanged = false;
    TOsciItemsRequests FRequests; // the name and comment edit in the service's turn
    std::unique_ptr<TSetNameDlg> FNameDlg;
    TPLDocument FDocument;
    TPLRef<TPLPlotBox> FPlotbox;
    TPLRef<TPLTextBox> FSettingsbox;
    std::array<int, Channels> SettingsBoxChannelFont{};
    std::array<TPLPlotAxis*, Channels> FAxes{};
    std::array<TChanDataViewer, Channels> FViewers;
    std::vector<MyAnsiString> FSettingsLines;
    TRef<TSLDictionary> DisplayDict; // memory only, per window
    QRubberBand* FZoomBand = nullptr;
    QTimer* FActionTimer = nullptr; // the actions' update while shown
    QPoint FRectStart;
    QRect FRect;
    TPoint FPanStart;
    // The cursors' times in seconds: what the edit boxes show and the
    // readouts use; the logical positions follow them (not the reverse), so
    // that a layout, a zoom or a print never moves a cursor.
    // Not a number: never placed yet.
    std::array<double, 2> FCursorSeconds{std::nan(""), std::nan("")};
    // The item held no recording when last drawn: the first one that comes
    // in is fitted into the view.
    bool FHadValidData = false;
    bool ZoomPermited = false, ShiftPermited = false, ValidZoomArea = false;
    bool MoveCursor1 = false, MoveCursor2 = false;
};

class TOsciGraphViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override;
};

} // namespace vo
