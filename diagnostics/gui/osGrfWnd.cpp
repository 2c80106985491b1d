/*
 * Plots the recording of a drive's oscilloscope item, with zoom, pan and two time cursors, and
 * starts, imports, exports and prints recordings. Execute binds the item, its services and the
 * channel viewers on show and lets them go on hide. The item's DisplaySettings hold the stored
 * view and the plot axes the working one: UpdateDisplayInfo copies settings to axes,
 * SaveDisplayInfo copies them back, and an axis change not saved is lost at the next update.
 * Dialogs let other tasks run, so the item and drive are compared with StillShows afterwards, and
 * ForgetItem drops the pointers once the service client is disconnected.
 */
#include "diagnostics/gui/osGrfWnd.h"
#include "devices/DriveHandle.h"
#include "kernel/DriveQuestion.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRubberBand>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <fstream>
#include <sstream>

#include "devices/DevMan.h"
#include "devices/StatSrv.h"
#include "diagnostics/gui/osItemWd.h"
#include "diagnostics/gui/osSetDlg.h"
#include "diagnostics/gui/prtVCtx.h"
#include "diagnostics/osDataCh.h"
#include "diagnostics/osOscSrv.h"
#include "diagnostics/osSetRules.h"
#include "kernel/AnsiFormat.h"
#include "kernel/CsServices.h"
#include "kernel/ShellServices.h"
#include "kernel/prtPCtx.h"
#include "platform/FileNames.h"
#include "storagelib/SL20PrcFil.h"
#include "storagelib/SL20Sto.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/PropEdit.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "kernel/ModTree.h"
#include "kernel/prtPage.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/varService.h"
#include "parameters/gui/RowList.h"
#include "platform/ReplaceFile.h"

namespace vo {

namespace {

// A cursor grabbed within this distance (logical units, 0.5 mm).
constexpr int CursorGrabDistance = 50;

// Cursors are counted from 1 throughout the view; any index but 1 gives the second name.
MyAnsiString CursorName(int Index) { return Index == 1 ? "Cursor 1" : "Cursor 2"; }

} // namespace

// --- TChanDataViewer ---------------------------------------------------------

void TChanDataViewer::SetChanData(TChanData* Chan) {
    // The channel is borrowed, so it must be replaced by nullptr before its item goes; ForgetItem
    // does that. A null channel empties the graph.
    FChanData = Chan;
    Rebuild();
}

void TChanDataViewer::Rebuild() {
    // Cleared first, so that a missing channel or one without values leaves an empty row, which
    // Bind turns into an empty source.
    FRow.clear();
    if (FChanData && FChanData->GetNumberOfValues() > 0) {
        std::vector<double> values(static_cast<std::size_t>(FChanData->GetNumberOfValues()));
        FChanData->GetDataRange(0, values);
        FRow.assign(values.begin(), values.end()); // GetData's values are single precision already
    }
    Bind();
}

void TChanDataViewer::SetTimeScale(double Scale) {
    // A scale of zero or one that is not finite would collapse or break the time axis, so 1 takes
    // its place. The values do not change with the scale, hence Bind without reading the channel
    // again.
    FTimeScale = std::isfinite(Scale) && Scale != 0 ? Scale : 1;
    Bind();
}

void TChanDataViewer::Bind() {
    if (!FGraph) return;
    if (!FChanData || FRow.empty()) {
        FGraph->SetBulkSource({}, 0, 1);
        return;
    }
    // Start and step are kept in seconds and scaled here. With a scale of 1000 for milliseconds, a
    // start of -0.5 and a step of 0.001 give -500 and 1.
    FGraph->SetBulkSource(FRow, FChanData->StartTime() * FTimeScale, FChanData->TimePerIndex() * FTimeScale);
}

// --- TOsciGraphView ----------------------------------------------------------

TOsciGraphView::TOsciGraphView(TApplicationViewFactory& AOwner)
    : TQtApplicationView(AOwner), FNameDlg(std::make_unique<TSetNameDlg>()) {
    // The message box and the dialogs are called through function members, so they can be replaced
    // from outside. The dialog callers take an empty function as a cancelled dialog.
    ShowMessageBox = [](const MyAnsiString& Text) { ShowMessage(Text); };
    RunSettingsDialog = [](TOsciSetView& D) { return ExecModal(D) == QDialog::Accepted; };
    RunNameDialog = [](TSetNameDlg& D) { return ExecModal(D) == QDialog::Accepted; };
    // The shell's save dialog (it asks before overwriting); a real path.
    AskExportFile = [this] {
        TSaveDialogRequest r;
        r.Filter = "Osci data files(*.csv)|*.csv";
        r.DefaultExt = "csv";
        // Named after the item, in the folder of the configurations.
        r.FileName = FileNameFromText(FOsciClient ? FOsciClient->Name() : MyAnsiString(), "Oscilloscope") + ".csv";
        r.ConfigDir = true;
        // An empty name stands for a cancelled dialog, and ExportData then stops quietly.
        if (!ShellServices().SaveDialog(r) || r.FileName.empty()) return MyAnsiString();
        return MyAnsiString(StoredPathToRealPath(r.FileName).string());
    };
    QWidget* panel = PanelWidget();
    QVBoxLayout* layout = NewPanelLayout(*panel);
    ToolBar = new QToolBar("Standard ToolBar", panel);
    KeepToolBarSeparatorsTidy(*ToolBar);
    StartStopAct = new QAction("Start", panel);
    StartStopAct->setObjectName("StartAbortTtb");
    StartStopAct->setToolTip("Start");
    FitViewAct = new QAction("Fit View", panel);
    FitViewAct->setToolTip("Fit View");
    ZoomInAct = new QAction("Zoom In", panel);
    ZoomInAct->setToolTip("Zoom In");
    ZoomOutAct = new QAction("Zoom Out", panel);
    ZoomOutAct->setToolTip("Zoom Out");
    ExportAct = new QAction("Export Data", panel);
    ExportAct->setToolTip("Export Data");
    ImportAct = new QAction("Import Data", panel);
    ImportAct->setToolTip("Import Data");
    // Added ahead of the loop below, which leaves it out, so the import button stands first in the
    // bar.
    ToolBar->addAction(ImportAct);
    SaveDisplayAct = new QAction("Save Display", panel);
    SaveDisplayAct->setToolTip("Save Display");
    RecallDisplaxAct = new QAction("Recall Display", panel);
    RecallDisplaxAct->setToolTip("Recall Display");
    // The letters stay; the tips say which dialog each opens and for what.
    SettingAct = new QAction("S", panel);
    SettingAct->setToolTip("Oscilloscope Settings ");
    DisSetAct = new QAction("D", panel);
    DisSetAct->setToolTip("Display Settings");
    EditPropertiesAct = new QAction("Edit Properties", panel);
    EditPropertiesAct->setToolTip("Edit Properties");
    // Pictures: start/stop/abort and fit view from the shared image list,
    // the file actions from the desktop's theme; "S" and "D" stay letters.
    StartStopAct->setIcon(ProgramImage(StartImage));
    FitViewAct->setIcon(ProgramImage(imgFitView));
    ZoomInAct->setIcon(ThemeIcon("zoom-in"));
    ZoomOutAct->setIcon(ThemeIcon("zoom-out"));
    ExportAct->setIcon(ThemeIcon("document-save-as"));
    ImportAct->setIcon(ThemeIcon("document-open"));
    SaveDisplayAct->setIcon(ThemeIcon("document-save"));
    RecallDisplaxAct->setIcon(ThemeIcon("document-revert"));
    EditPropertiesAct->setIcon(ThemeIcon("document-properties"));
    for (QAction* a : {StartStopAct, FitViewAct, ZoomInAct, ZoomOutAct, ExportAct, SettingAct, DisSetAct, SaveDisplayAct,
                       RecallDisplaxAct, EditPropertiesAct})
        ToolBar->addAction(a);
    ToolBar->addSeparator();
    for (int i = 0; i < Channels; ++i) {
        auto* b = new QToolButton(ToolBar);
        b->setText(QString("Ch%1").arg(i + 1));
        b->setObjectName(QString("Ch%1EnableBtn").arg(i + 1));
        b->setCheckable(true);
        // The visibility of a widget in a tool bar is governed by the action addWidget returns, so
        // that action is kept beside the button for showing and hiding it.
        EnableButtonActions[static_cast<std::size_t>(i)] = ToolBar->addWidget(b);
        EnableButtonActions[static_cast<std::size_t>(i)]->setVisible(false);
        EnableButtonsList[static_cast<std::size_t>(i)] = b;
        // The clicked signal carries the button's new checked state, which becomes the channel's
        // visibility.
        QObject::connect(b, &QToolButton::clicked, panel, [this, i](bool Down) { ChannelButtonClicked(i, Down); });
    }
    ToolBar->addSeparator();
    Cursor1OnOff = new QAction("C1", panel);
    Cursor2OnOff = new QAction("C2", panel);
    SetCursor1Pos = new QLineEdit("0", ToolBar);
    SetCursor2Pos = new QLineEdit("0", ToolBar);
    for (int c = 1; c <= 2; ++c) {
        QAction* b = CursorButton(c);
        b->setCheckable(true);
        b->setToolTip(ToQt("Show " + CursorName(c)));
        ToolBar->addAction(b);
        QLineEdit* e = CursorEdit(c);
        e->setObjectName(QString("SetCursor%1Pos").arg(c));
        e->setMaximumWidth(80);
        ToolBar->addWidget(e);
        QObject::connect(b, &QAction::triggered, panel, [this, c] { ToggleCursorVisibility(c); });
        QObject::connect(e, &QLineEdit::returnPressed, panel, [this, c] { SetYCursorPos(c, true); });
        // editingFinished also comes with the Enter key, while the field still has the focus. That
        // case is left to returnPressed above; this one deals with the field being left.
        QObject::connect(e, &QLineEdit::editingFinished, panel, [this, c, e] {
            if (!e->hasFocus()) SetYCursorPos(c, false);
        });
    }
    layout->addWidget(ToolBar);
    ViewControl = new TPLViewControl(panel);
    ViewControl->setObjectName("ViewControl");
    ViewControl->InitBackground(Qt::white);
    ViewControl->InitPen(Qt::black);
    ViewControl->setMouseTracking(true);
    layout->addWidget(ViewControl, 1);
    // A child of the view control, so its geometry is in that widget's pixels, the same that
    // MouseMove computes for FRect.
    FZoomBand = new QRubberBand(QRubberBand::Rectangle, ViewControl);
    if (QStatusBar* bar = StatusBarWidget()) {
        StatusPanel0 = new QLabel(bar);
        StatusPanel1 = new QLabel(bar);
        StatusPanel0->setMinimumWidth(120);
        bar->addWidget(StatusPanel0);
        bar->addWidget(StatusPanel1, 1);
    } else {
        StatusPanel0 = new QLabel(panel);
        StatusPanel1 = new QLabel(panel);
    }
    QObject::connect(StartStopAct, &QAction::triggered, panel, [this] { StartStopActExecute(); });
    QObject::connect(FitViewAct, &QAction::triggered, panel, [this] { FitView(); });
    // The factor is the magnification: 2 shows half the time range, 0.5 shows twice as much.
    QObject::connect(ZoomInAct, &QAction::triggered, panel, [this] { ZoomTime(2); });
    QObject::connect(ZoomOutAct, &QAction::triggered, panel, [this] { ZoomTime(0.5); });
    QObject::connect(ExportAct, &QAction::triggered, panel, [this] { ExportData(); });
    QObject::connect(ImportAct, &QAction::triggered, panel, [this] { ImportData(); });
    QObject::connect(SaveDisplayAct, &QAction::triggered, panel, [this] { SaveDisplay(); });
    QObject::connect(RecallDisplaxAct, &QAction::triggered, panel, [this] { RecallDisplay(); });
    QObject::connect(SettingAct, &QAction::triggered, panel, [this] { OpenSettingsDialog(true); });
    QObject::connect(DisSetAct, &QAction::triggered, panel, [this] { OpenSettingsDialog(false); });
    QObject::connect(EditPropertiesAct, &QAction::triggered, panel, [this] { EditPropertiesExecute(); });
    ViewControl->OnResize = [this] { ViewCtrlResize(); };
    ViewControl->OnMousePress = [this](QMouseEvent& E) { MousePress(E); };
    ViewControl->OnMouseMove = [this](QMouseEvent& E) { MouseMove(E); };
    ViewControl->OnMouseRelease = [this](QMouseEvent& E) { MouseRelease(E); };
    // Polls the state of the drive and the buttons every 100 ms while the view is shown; vaShow
    // starts it and vaHide stops it.
    FActionTimer = new QTimer(panel);
    FActionTimer->setInterval(100);
    QObject::connect(FActionTimer, &QTimer::timeout, panel, [this] { UpdateActions(); });
    // Comes last because it hands the document to ViewControl, which has to exist by then.
    InitDocument();
}

// Runs from the timer and after most operations. A service client that is no longer connected is
// taken as the sign that the drive has gone, and the item is forgotten before anything below looks
// at it.
void TOsciGraphView::UpdateActions() {
    // The drive may be logged out (its services and this item freed) before
    // the tree takes the view away, also inside a dialog's loop.
    if (FOsciClient && (!FOsciServiceClient || !FOsciServiceClient->GetConnected())) ForgetItem();
    StartStopActUpdate();
    const bool data = FOsciClient && FOsciClient->Connected() && FOsciClient->ValidData();
    FitViewAct->setEnabled(data);
    ZoomInAct->setEnabled(data);
    ZoomOutAct->setEnabled(data);
    ExportAct->setEnabled(data);
    SaveDisplayAct->setEnabled(data);
    // Recalling needs a display saved earlier in this view as well as data to show.
    RecallDisplaxAct->setEnabled(data && DisplayDict);
    const bool connected = FOsciClient && FOsciClient->Connected();
    // The recording settings need a started service; the display settings need only an item and
    // stay available without a connection.
    SettingAct->setEnabled(connected && FOsciService && FOsciService->ServiceStatus() == dsStarted);
    DisSetAct->setEnabled(FOsciClient != nullptr);
    // Disabled while a rename is still waiting for its turn, so that a second one is not queued.
    EditPropertiesAct->setEnabled(connected && !FRequests.Pending());
}

// Tells whether the view still shows the item it showed before a dialog. The item is compared by
// name, since a pointer kept from before could be stale. FDevice is tested for null first, because
// a handle whose drive has gone gives nullptr and would match an empty view.
bool TOsciGraphView::StillShows(const MyAnsiString& Item, const TDriveHandle& Drive) const {
    return FOsciClient && FDevice && FDevice == Drive.Device() && FOsciServiceClient &&
        FOsciServiceClient->GetConnected() && FOsciClient->Name() == Item;
}

// Lets go of the item, the services and the drive without dereferencing those pointers here, as
// they may already be freed. The axes, the cursor times and the saved display stay. Calling it
// twice does no harm: the clients are tested for a connection and the rest is set to null again.
void TOsciGraphView::ForgetItem() {
    if (FOsciServiceClient && FOsciServiceClient->GetConnected()) FOsciServiceClient->Disconnect();
    if (FVarClient && FVarClient->GetConnected()) FVarClient->Disconnect();
    FRequests.Cancel();
    FRequests.SetService(nullptr);
    FVarService = nullptr;
    FUnitService = nullptr;
    // The viewers hold pointers to the item's channels, so they have to be emptied together with
    // FOsciClient.
    for (TChanDataViewer& v : FViewers) v.SetChanData(nullptr);
    FOsciClient = nullptr;
    FOsciService = nullptr;
    FDevice = nullptr;
}

// Returns true only when the dialog was accepted and its values were taken over. TellGone is false
// when the caller reports a lost drive itself, as StartStopActExecute does, so the user is not
// told twice.
bool TOsciGraphView::OpenSettingsDialog(bool OsciSet, bool TellGone) {
    if (!FOsciClient || !FDevice) return false;
    // The dialog's loop runs every other task: the drive (with its
    // oscilloscope items) may be logged out meanwhile, or the view may show
    // another item. The item is looked at again afterwards.
    const MyAnsiString item = FOsciClient->Name();
    const TDriveHandle drive(*FDevice);
    TOsciSetView dialog(PanelWidget());
    dialog.setWindowTitle(OsciSet ? "Oscilloscope Settings" : "Display Settings");
    dialog.SetOsciService(FOsciService);
    dialog.SetVariableService(FVarService);
    dialog.SetUnitService(FUnitService);
    // The dialog gets a copy of the recording settings, so cancelling leaves the item as it was.
    dialog.Settings().SetProperties(FOsciClient->GeneralSettings());
    dialog.SetDisplaySettings(FOsciClient->DisplaySettings());
    dialog.ShowPages(OsciSet, !OsciSet);
    // The dialog holds the drive's services: it closes as soon as the drive
    // goes, and says so.
    const MyAnsiString notDone = MyAnsiString(OsciSet ? "The oscilloscope settings" : "The display settings") +
        " of " + DriveNameAndPlace(*FDevice) + " were not changed";
    // A second handle carries the callback. It is declared after the dialog and so is destroyed
    // before it, which keeps the callback from reaching a dead dialog.
    TDriveHandle asked(*FDevice);
    bool told = false;
    asked.SetOnGone([&] {
        // Remembered because the drive may go just as the dialog is accepted: the result then says
        // yes, but there is nothing left to change.
        told = true;
        if (dialog.isVisible()) dialog.reject();
        if (TellGone) TellLoggedOut(notDone);
    });
    if (!RunSettingsDialog || !RunSettingsDialog(dialog) || told) return false;
    // Catches what the callback does not: the drive is still there, but the view was hidden or
    // shows another item.
    if (!StillShows(item, drive)) {
        if (TellGone) TellLoggedOut(notDone);
        return false;
    }
    // Only the pages that were shown are taken over; the other group of settings is left alone.
    if (OsciSet)
        FOsciClient->GeneralSettings().SetProperties(dialog.Settings());
    else
        FOsciClient->DisplaySettings().SetProperties(dialog.DisplaySettings());
    UpdateDisplayInfo();
    return true;
}

void TOsciGraphView::EditPropertiesExecute() {
    if (!FOsciClient || !FOsciServiceClient || !FOsciServiceClient->GetConnected()) return;
    // The rename is only queued here. Request() asks the service for a turn, and
    // OsciServiceClientExecute then opens the name dialog; UpdateActions in between disables the
    // button.
    FRequests.EditProperties(FOsciClient->Name());
    UpdateActions();
    FOsciServiceClient->Request();
}

void TOsciGraphView::OsciServiceClientExecute(TServiceClient& Client) {
    // The callback fills the name dialog from the request and returns true only when the entered
    // names are to be used; false drops the step.
    FRequests.Execute([this](TOsciNameRequest& R) {
        FNameDlg->Fill(R);
        // The dialog's loop runs every other task: when the drive goes the
        // dialog closes, and the step (of the drive's service) unwinds.
        TDriveHandle asked;
        if (FDevice) asked.Bind(*FDevice);
        const MyAnsiString item = FOsciClient ? FOsciClient->Name() : MyAnsiString();
        const MyAnsiString shown = FDevice ? DriveNameAndPlace(*FDevice) : MyAnsiString();
        // The texts are captured by value, because the item and the device are going away when
        // this runs.
        asked.SetOnGone([this, item, shown] {
            if (FNameDlg->isVisible()) FNameDlg->reject();
            TellLoggedOut("The oscilloscope " + item + " of " + shown + " was not renamed");
        });
        // A dialog accepted while the drive was going counts as cancelled too.
        if (!RunNameDialog || !RunNameDialog(*FNameDlg) || asked.Gone()) return false;
        R = FNameDlg->Entered();
        return true;
    });
    // Gives back the turn asked for in EditPropertiesExecute, whether the dialog was accepted or
    // cancelled.
    Client.Release();
    UpdateActions();
}

void TOsciGraphView::ImportData() {
    if (!FOsciClient || !FDevice) return;
    // The item's name and the drive's text are taken before the dialog, since the message for a
    // lost drive can no longer ask either of them.
    const MyAnsiString item = FOsciClient->Name();
    const TDriveHandle drive(*FDevice);
    const MyAnsiString shown = DriveNameAndPlace(*FDevice);
    TOpenDialogRequest r;
    r.Filter = "Osci data files(*.vko)|*.vko";
    r.DefaultExt = "vko";
    r.ConfigDir = false;
    try {
        if (ShellServices().OpenDialog(r)) {
            // The dialog's loop ran every other task: the drive (with this
            // item and its channels) may be gone.
            if (!StillShows(item, drive)) {
                TellLoggedOut("Nothing was imported into the oscilloscope of " + shown);
                return;
            }
            TStorageManager* storage = StorageManager();
            if (!storage) throw Exception("No storage for \"" + DisplayPath(r.FileName) + "\".");
            TSLStorageObject* file = storage->GetObject("file://" + r.FileName);
            if (!file) throw Exception("Cannot open \"" + DisplayPath(r.FileName) + "\".");
            FOsciClient->ImportDataFromFile(*file);
        }
    } catch (const std::exception& E) {
        // shown rather than dropped: the user learns why nothing came in
        ShowMessageBox(E.what());
    }
    // Reached after a cancel or a shown error as well. The viewers reread the channels before the
    // display is laid out, because the import replaces the values they copied.
    for (TChanDataViewer& v : FViewers) v.Rebuild();
    UpdateDisplayInfo();
    FitFirstRecording();
    UpdateActions();
}

void TOsciGraphView::FitFirstRecording() {
    if (!FOsciClient) return;
    // The display an item brings was made for another recording, or is the
    // default one: the first recording is fitted, later ones keep the view
    // the user has set.
    if (FOsciClient->ValidData() && !FHadValidData) FitView();
    FHadValidData = FOsciClient->ValidData();
}

void TOsciGraphView::SaveDisplay() {
    if (!FOsciClient) return;
    // Brings zoom, offsets and visibility from the axes into the settings first, as only the
    // settings are written to the dictionary.
    SaveDisplayInfo();
    // There is one saved display per view. It is overwritten by the next save and survives a
    // change to another item, so it can be recalled there.
    if (!DisplayDict) DisplayDict = MakeRef<TSLDictionary>();
    FOsciClient->DisplaySettings().SaveDataToDict(*DisplayDict);
    UpdateActions();
}

void TOsciGraphView::RecallDisplay() {
    if (!FOsciClient || !DisplayDict) return;
    const TDisplaySettings saved(DisplayDict.Get());
    TDisplaySettings& d = FOsciClient->DisplaySettings();
    d.FAxisXDisInfo.SetProperties(&saved.FAxisXDisInfo);
    // The saved display may come from an item with a different number of channels; only the axes
    // both have are copied, and the rest keep their settings.
    for (int i = 0; i < std::min(d.YAxisCount(), saved.YAxisCount()); ++i)
        d.GetAxisDisInfoAt(i).SetProperties(&saved.GetAxisDisInfoAt(i));
    UpdateDisplayInfo();
}

TOsciGraphView::~TOsciGraphView() {
    // Stops the callbacks into this view before its members go. Both clients are null if vaDestroy
    // came first.
    if (FOsciServiceClient) FOsciServiceClient->Disconnect();
    if (FVarClient) FVarClient->Disconnect();
    if (FOsciClient) FOsciClient->SetOnNotifyAction(nullptr);
}

void TOsciGraphView::InitDocument() {
    // The order counts: UpdateSettingsBox selects the regular and the bold font by the fixed
    // indices 0 and 1.
    FDocument.CreateFont("Arial", 300, {});
    FDocument.CreateFont("Arial", 300, {fsBold});
    FDocument.CreateFont("Arial", 500, {fsUnderline});
    FDocument.CreateFont("Arial", 500, {fsBold});
    // One font per channel, because UpdateSettingsBox changes the colour and style of the font
    // itself, and a shared one would recolour the other lines too.
    for (int i = 0; i < Channels; ++i)
        SettingsBoxChannelFont[static_cast<std::size_t>(i)] = FDocument.CreateFont("Arial", 300, {});
    for (int w : {0, 10, 15, 20, 30}) FDocument.CreatePen(w);
    FDocument.SetAutoTabSize(400);
    FPlotbox = MakePL<TPLPlotBox>();
    FPlotbox->SetGridBorderPenColor(0);
    FPlotbox->SetGridGridPenColor(0);
    FDocument.GetBody().AddFrame(FPlotbox);
    FSettingsbox = MakePL<TPLTextBox>();
    FDocument.GetBody().AddFrame(FSettingsbox);
    FDocument.GetBody().GetBorder().SetLines(-1, -1, -1, -1);
    for (int i = 0; i < Channels; ++i) {
        TPLPlotGraph& g = FPlotbox->CreateGraph();
        // The first channel takes the plot box's own vertical axis, the others get new ones. All
        // graphs share the one horizontal axis, so time zoom and pan act on them together.
        TPLPlotAxis& a = i == 0 ? FPlotbox->GetDefVertAxis() : FPlotbox->CreateAxis();
        g.SetAxes(FPlotbox->GetDefHorzAxis(), a);
        g.SetWidth(40);
        g.SetMode(pgmNormal);
        // Hidden until UpdateDisplayInfo knows which channels were recorded.
        g.SetVisible(false);
        FAxes[static_cast<std::size_t>(i)] = &a;
        FViewers[static_cast<std::size_t>(i)].SetGraph(g);
    }
    FPlotbox->GetGrid().ShowYCursor(1, false);
    FPlotbox->GetGrid().ShowYCursor(2, false);
    ViewControl->SetDocument(&FDocument);
}

void TOsciGraphView::LayoutDocument() {
    // Lower bounds for a very small window. At the least width of 1000, less the left border of
    // 400, the body is 600 wide and both boxes 550.
    FDocument.SetWidth(std::max(1000, ViewControl->GetLogicalWidth()));
    FDocument.SetHeight(std::max(5000, ViewControl->GetLogicalHeight()));
    FDocument.SetHeaderSpace(0);
    FDocument.SetFooterSpace(0);
    FDocument.SetLeftBorder(400);
    FDocument.SetTopBorder(100);
    FDocument.SetRightBorder(0);
    FDocument.SetBottomBorder(0);
    const int bodyW = FDocument.Width() - FDocument.LeftBorder() - FDocument.RightBorder();
    const int bodyH = FDocument.Height() - FDocument.TopBorder() - FDocument.BottomBorder();
    FSettingsbox->FWidth = bodyW - 50;
    FSettingsbox->FHeight = 4000;
    FPlotbox->FWidth = bodyW - 50;
    // The settings box takes 4000 of the height and the plot the rest. A document 12000 high has a
    // body of 11900 and a plot of 7900; at the least height of 5000 only 900 would remain, so the
    // plot is held at 1000.
    FPlotbox->FHeight = std::max(1000, bodyH - 4000);
}

void TOsciGraphView::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaCreate:
        FOsciServiceClient = std::make_unique<TServiceClient>();
        FOsciServiceClient->SetOnUpdate([this](TServiceClient&) { OsciServiceClientUpdate(); });
        FOsciServiceClient->SetOnExecute([this](TServiceClient& C) { OsciServiceClientExecute(C); });
        FVarClient = std::make_unique<TServiceClient>();
        // Every pass of the variable service may have changed the variables.
        FVarClient->SetOnUpdate([this](TServiceClient&) {
            FVarChanged = true;
            // A new pass of the variable service ends an earlier "Ignore", so the next start
            // compares the variables again.
            FIgnoreChanged = false;
        });
        break;
    case vaShow: {
        // Each pointer is found through the one before it, so tree data of another type leaves all
        // of them null and the view empty.
        FOsciClient = Model() ? dynamic_cast<TOsciClient*>(Model()->Data()) : nullptr;
        FOsciService = FOsciClient ? FOsciClient->OsciService() : nullptr;
        FDevice = FOsciService ? &FOsciService->Owner() : nullptr;
        FVarService = FDevice ? FDevice->FindService<TVariableService>("VariableService") : nullptr;
        FUnitService = FDevice ? FDevice->FindService<TUnitService>("UnitService") : nullptr;
        FRequests.SetService(FOsciService);
        // Taken as changed at each showing, so the first start compares the settings with the
        // drive's variables.
        FVarChanged = true;
        if (FVarService && FVarClient && !FVarClient->GetConnected()) FVarClient->Connect(FVarService->Provider());
        for (int i = 0; i < Channels; ++i) {
            TChanDataViewer& v = FViewers[static_cast<std::size_t>(i)];
            // Viewers beyond the item's channels get nullptr, which also drops what they held from
            // an item shown before.
            v.SetChanData(FOsciClient && i < FOsciClient->GetChanCount() ? &FOsciClient->GetChannel(i) : nullptr);
            v.Graph()->SetVisible(false);
        }
        if (FOsciService && FOsciServiceClient && !FOsciServiceClient->GetConnected())
            FOsciServiceClient->Connect(FOsciService->Provider());
        if (TPropertyInspector* inspector = PropertyInspector(); inspector && FOsciService)
            inspector->EditObjectProperties(FOsciService, &FOsciService->PropList());
        // The resolution divided by 2.54 is pixels per centimetre, matched to 1000 logical units.
        // At 96 dpi that is 37.8, rounded to 38 pixels.
        ViewControl->Setup(1000, static_cast<int>(std::lround(ViewControl->logicalDpiX() / 2.54)));
        ViewControl->SetLogicalOffset(0, 0);
        LayoutDocument();
        if (FOsciClient) FOsciClient->SetOnNotifyAction([](TOsciClient&, int) {});
        // A recording that came without a display of its own (read out at
        // the login) opens fitted, as a fresh one does.
        FHadValidData = FOsciClient && FOsciClient->ValidData() && !FOsciClient->FitOnShow();
        UpdateCursorPosition();
        UpdateDisplayInfo();
        FitFirstRecording();
        UpdateActions();
        // Started last, when the pointers that UpdateActions polls are set.
        FActionTimer->start();
        break;
    }
    case vaHide:
        FActionTimer->stop();
        // An item whose drive was logged out is gone with it.
        if (FOsciClient && FOsciServiceClient && FOsciServiceClient->GetConnected()) {
            FOsciClient->SetOnNotifyAction(nullptr);
            // Keeps the present zoom and offsets in the item for its next showing. It needs the
            // item and its service, so it comes before ForgetItem.
            SaveDisplayInfo();
        }
        ForgetItem();
        break;
    case vaDestroy:
        if (FOsciServiceClient) FOsciServiceClient->Disconnect();
        FOsciServiceClient.reset();
        if (FVarClient) FVarClient->Disconnect();
        FVarClient.reset();
        break;
    default: break;
    }
}

int TOsciGraphView::ChanCount() const {
    // Zero without an item, which also keeps the loops over ChanCount() from touching a null
    // FOsciClient.
    if (!FOsciClient) return 0;
    const int n = FOsciService ? FOsciService->GetNumOfChan() : FOsciClient->GetChanCount();
    // The smallest of the drive's channels, the view's limit and the item's channels: an item with
    // two channels on a drive with four gives 2.
    return std::min({n, Channels, FOsciClient->GetChanCount()});
}

bool TOsciGraphView::Recorded(int Channel) const {
    // Uses the settings in force for the recording, not those being edited for the next one.
    // FOsciClient is not tested, so a caller must have an item; a loop below ChanCount() ensures
    // that.
    const TGeneralSettings& act = FOsciClient->ActGeneralSettings();
    return Channel < act.GetChanSetCount() && act.GetChannelSettings(Channel).FChannelOn;
}

namespace {

// A unit the time axis can be shown in.
bool IsTimeUnit(const MyAnsiString& Unit) {
    if (Unit.empty()) return false;
    if (const TBaseUnit* base = UnitManager().GetBaseUnitWithName("Time"); base && base->GetUnitWithName(Unit))
        return true;
    // The usual symbols still count when the unit system has no entry for them. The byte \xB5 is
    // the micro sign in Latin-1, so that both spellings of microseconds are known.
    return Unit == "s" || Unit == "ms" || Unit == "us" || Unit == "\xB5s" || Unit == "ns";
}

} // namespace

MyAnsiString TOsciGraphView::TimeUnit() const {
    if (!FOsciClient) return "s";
    // The display's own unit comes first, then the one the recording time is entered in, then
    // seconds. Names that are not time units are passed over.
    if (const MyAnsiString& x = FOsciClient->DisplaySettings().FAxisXDisInfo.FDispUnit; IsTimeUnit(x)) return x;
    if (const MyAnsiString& r = FOsciClient->GeneralSettings().RecTimeDispUnit(); IsTimeUnit(r)) return r;
    return "s";
}

MyAnsiString TOsciGraphView::ChannelAxisCaption(int Channel) const {
    // the unit of the values drawn (the one the readouts use), else the one
    // the settings name
    MyAnsiString unit;
    if (FOsciClient) {
        const TGeneralSettings& act = FOsciClient->ActGeneralSettings();
        if (Channel < FOsciClient->GetChanCount()) unit = FOsciClient->GetChannel(Channel).VarUnit().Str();
        if (unit.empty() && Channel < act.GetChanSetCount()) unit = act.GetChannelSettings(Channel).FVarUnit.Str();
    }
    // With no unit from either source the axis is named after its channel, for example "Ch3" for
    // index 2.
    return unit.empty() ? "Ch" + std::to_string(Channel + 1) : unit;
}

// Gives the number of axis units in one second. The settings, the channels and the cursor memory
// are in seconds and are multiplied by it on the way to the axis and divided by it on the way
// back: with "ms" it is 1000, so 0.2 s stands at 200.
double TOsciGraphView::TimeScale() const {
    const MyAnsiString unit = TimeUnit();
    const TBaseUnit* base = UnitManager().GetBaseUnitWithName("Time");
    if (base && base->GetUnitWithName(unit)) {
        const double f = TOsciTimeUnits(base).FromSeconds(1.0, unit);
        // An unusable factor falls through to the fixed ones, since SaveDisplayInfo and
        // SetCursorTime divide by the result.
        if (std::isfinite(f) && f != 0) return f;
    }
    // without a unit system: the decimal parts of the second
    if (unit == "ms") return 1e3;
    if (unit == "us" || unit == "\xB5s") return 1e6;
    if (unit == "ns") return 1e9;
    return 1.0;
}

std::vector<TPLPlotAxis*> TOsciGraphView::VisibleChannelAxes() const {
    std::vector<TPLPlotAxis*> r;
    for (TPLPlotAxis* a : FAxes)
        if (a->Visible()) r.push_back(a);
    return r;
}

void TOsciGraphView::UpdateDisplayInfo() {
    // Zero when no item is shown; then every channel takes the hiding branch below, which does not
    // touch the item.
    const int n = ChanCount();
    for (int i = 0; i < Channels; ++i) {
        QToolButton* b = EnableButtonsList[static_cast<std::size_t>(i)];
        TPLPlotAxis& axis = *FAxes[static_cast<std::size_t>(i)];
        TPLPlotGraph& graph = *FViewers[static_cast<std::size_t>(i)].Graph();
        if (i >= n) {
            b->setChecked(false);
            EnableButtonActions[static_cast<std::size_t>(i)]->setVisible(false);
            axis.SetVisible(false);
            graph.SetVisible(false);
            continue;
        }
        const TAxisDisplayInfo& info = FOsciClient->DisplaySettings().GetAxisDisInfoAt(i);
        const TGeneralSettings& act = FOsciClient->ActGeneralSettings();
        const bool exists = i < act.GetChanSetCount();
        EnableButtonActions[static_cast<std::size_t>(i)]->setVisible(exists && Recorded(i));
        b->setEnabled(exists && Recorded(i));
        // The button follows the setting even for a channel that was not recorded; the axis and
        // the graph need both.
        b->setChecked(info.FVisible);
        b->setToolTip(info.FVisible ? "Hide" : "Show");
        FViewers[static_cast<std::size_t>(i)].SetTimeScale(TimeScale());
        graph.SetColor(static_cast<std::uint32_t>(info.FColor));
        axis.SetColor(static_cast<std::uint32_t>(info.FColor));
        const bool visible = Recorded(i) && info.FVisible;
        axis.SetVisible(visible);
        graph.SetVisible(visible);
        axis.SetCaption(ChannelAxisCaption(i));
        axis.SetDivWidth(info.FDivWidth);
        // A division of 2 gives a span of 20, and with an offset of 5 the axis runs from -5 to 15.
        axis.SetSpaceValue(10 * info.FDivWidth);
        // ten divisions centred on the offset
        axis.SetStartValue(info.FOffset - axis.SpaceValue() / 2);
        axis.SetDivOrigin(axis.StartValue());
    }
    // Must follow the loop, as it arranges only the axes made visible there.
    AdjustAxisPosition(VisibleChannelAxes());
    TPLPlotAxis& t = FPlotbox->GetDefHorzAxis();
    if (FOsciClient) {
        TAxisDisplayInfo& x = FOsciClient->DisplaySettings().FAxisXDisInfo;
        // the unit the axis is shown in is the one the settings name
        if (!IsTimeUnit(x.FDispUnit)) x.FDispUnit = TimeUnit();
        const double s = TimeScale();
        t.SetColor(static_cast<std::uint32_t>(x.FColor));
        // Stored in seconds: 0.01 per division becomes 10 in milliseconds, and the ten divisions
        // span 100. Unlike on the channel axes, the offset here is the left end of the axis and
        // not its middle.
        t.SetDivWidth(x.FDivWidth * s);
        t.SetSpaceValue(10 * t.DivWidth());
        t.SetStartValue(x.FOffset * s);
        t.SetDivOrigin(t.StartValue());
        t.SetCaption(TimeUnit());
    }
    ViewControl->Render(); // the axes laid out anew before the cursors follow them
    // The order matters: the cursors are moved to their times on the new axis, then those out of
    // view are turned off, and only then do the readouts in the settings box reflect which cursors
    // are left.
    PlaceCursors();
    UpdateCursorPosition();
    UpdateSettingsBox();
    Redraw();
}

// The reverse of UpdateDisplayInfo: takes colours, divisions, offsets and visibility from the plot
// into the item's settings. To be called after a change of the axes and before the next
// UpdateDisplayInfo, which would otherwise bring the old view back.
void TOsciGraphView::SaveDisplayInfo() {
    if (!FOsciClient) return;
    TDisplaySettings& d = FOsciClient->DisplaySettings();
    // Only the channels the drive has are shown; the settings of the others
    // stay as the item brought them.
    for (int i = 0; i < std::min({Channels, ChanCount(), d.YAxisCount()}); ++i) {
        TAxisDisplayInfo& info = d.GetAxisDisInfoAt(i);
        const TPLPlotAxis& a = *FAxes[static_cast<std::size_t>(i)];
        const TPLPlotGraph& g = *FViewers[static_cast<std::size_t>(i)].Graph();
        // A channel that was not recorded is hidden whatever its setting says, so its wish to be
        // visible is kept rather than overwritten by the hidden graph.
        if (i < ChanCount()) info.FVisible = g.Visible() || (info.FVisible && !Recorded(i));
        info.FColor = static_cast<std::int32_t>(g.GetColor());
        info.FDivWidth = a.DivWidth();
        // Undoes the centring: a start of -5 with a span of 20 gives back the offset 5.
        info.FOffset = a.StartValue() + a.SpaceValue() / 2;
    }
    const TPLPlotAxis& t = FPlotbox->GetDefHorzAxis();
    const double s = TimeScale();
    d.FAxisXDisInfo.FColor = static_cast<std::int32_t>(t.Color());
    // Divided by the scale UpdateDisplayInfo multiplied with, so the settings stay in seconds
    // whatever unit is shown.
    d.FAxisXDisInfo.FDivWidth = t.DivWidth() / s;
    d.FAxisXDisInfo.FOffset = t.StartValue() / s;
    // Rendering lays out the changed axes. FitView, ZoomTime and MouseRelease count on this when
    // they place the cursors right afterwards.
    Redraw();
}

void TOsciGraphView::FitView() {
    if (!FOsciClient) return;
    const double s = TimeScale();
    // The time axis covers the recording from its start over its full recording time, both turned
    // from seconds into the axis unit.
    FitTimeAxis(FPlotbox->GetDefHorzAxis(), FOsciClient->StartTime() * s,
                FOsciClient->ActGeneralSettings().RecordingTime() * s);
    for (int i = 0; i < ChanCount(); ++i) {
        // A channel without a recording has no values to fit, so its axis keeps its scale.
        if (!Recorded(i)) continue;
        double mx = 0, mn = 0;
        FOsciClient->GetChannel(i).GetMaxMin(mx, mn);
        SetupYAxis(*FAxes[static_cast<std::size_t>(i)], 10, mx, mn);
    }
    // The wish to be fitted is met; the next showing keeps the view the user leaves.
    FOsciClient->SetFitOnShow(false);
    SaveDisplayInfo();
    PlaceCursors();
    UpdateCursorPosition();
    UpdateSettingsBox();
    Redraw();
}

void TOsciGraphView::Redraw() {
    ViewControl->Render();
    ViewControl->update();
}

void TOsciGraphView::ViewCtrlResize() {
    // A resize before an item is shown needs no layout, as vaShow does it.
    if (!FOsciClient) return;
    LayoutDocument();
    // Rendered before the cursors are placed, because their positions follow from the axis in its
    // new width.
    ViewControl->Render();
    PlaceCursors();
    UpdateCursorPosition();
    ViewControl->update();
}

void TOsciGraphView::ChannelButtonClicked(int Index, bool Down) {
    if (!FOsciClient || Index >= FOsciClient->DisplaySettings().YAxisCount()) return;
    // The present axes are saved first, because UpdateDisplayInfo reloads them from the settings.
    // The new visibility has to be set after this call, which would overwrite it with the state of
    // the graph.
    SaveDisplayInfo();
    FOsciClient->DisplaySettings().GetAxisDisInfoAt(Index).FVisible = Down;
    UpdateDisplayInfo();
}

// --- cursors -----------------------------------------------------------------

const TPLYCursor& TOsciGraphView::Cursor(int Index) const {
    return FPlotbox->GetGrid().YCursor(Index);
}

void TOsciGraphView::SetCursorButton(int Index, bool Down) {
    // setChecked does not emit triggered, so this does not call ToggleCursorVisibility again.
    CursorButton(Index)->setChecked(Down);
    CursorButton(Index)->setToolTip(ToQt((Down ? "Hide " : "Show ") + CursorName(Index)));
}

bool TOsciGraphView::CursorTime(int Index, double& T) const {
    // For a hidden cursor T is left as the caller set it, so the return value has to be looked at
    // first.
    if (!Cursor(Index).FVisible) return false;
    T = FCursorSeconds[static_cast<std::size_t>(Index - 1)] * TimeScale();
    return true;
}

void TOsciGraphView::SetCursorTime(int Index, double T) {
    TPLPlotGrid& g = FPlotbox->GetGrid();
    const TPLPlotAxis& t = FPlotbox->GetDefHorzAxis();
    // Kept in seconds so that the cursor stays at its instant when the unit changes: 250 entered
    // in ms is stored as 0.25 and reads as 250000 in us.
    FCursorSeconds[static_cast<std::size_t>(Index - 1)] = T / TimeScale();
    g.MoveYCursor(Index, t.PcToLcX(T));
    g.ShowYCursor(Index, true);
    CursorEdit(Index)->setText(ToQt(CursorTimeText(T, t.SpaceValue())));
    SetCursorButton(Index, true);
}

// Moves the visible cursors to their stored times after the axis has changed. It does not judge
// whether they are still in view; UpdateCursorPosition does that from the position set here, so it
// has to run afterwards.
void TOsciGraphView::PlaceCursors() {
    const TPLPlotAxis& t = FPlotbox->GetDefHorzAxis();
    for (int c = 1; c <= 2; ++c)
        if (double time = 0; CursorTime(c, time)) FPlotbox->GetGrid().MoveYCursor(c, t.PcToLcX(time));
}

void TOsciGraphView::UpdateCursorPosition() {
    TPLPlotGrid& g = FPlotbox->GetGrid();
    const TPLPlotAxis& t = FPlotbox->GetDefHorzAxis();
    for (int c = 1; c <= 2; ++c) {
        const TPLYCursor& cur = Cursor(c);
        if (!cur.FVisible) continue;
        // In view, the text is written again, as its form depends on the span of the axis and its
        // number on the unit.
        if (g.CursorVisible(cur)) {
            double time = 0;
            CursorTime(c, time);
            CursorEdit(c)->setText(ToQt(CursorTimeText(time, t.SpaceValue())));
        } else {
            // The view has left it: off, until the user shows it again.
            g.ShowYCursor(c, false);
            CursorEdit(c)->clear();
            SetCursorButton(c, false);
        }
    }
}

void TOsciGraphView::ToggleCursorVisibility(int Index) {
    TPLPlotGrid& g = FPlotbox->GetGrid();
    // A reference into the grid, so it shows the effect of the moves and shows made below.
    const TPLYCursor& cur = Cursor(Index);
    if (cur.FVisible) {
        g.ShowYCursor(Index, false);
        CursorEdit(Index)->clear();
        SetCursorButton(Index, false);
    } else {
        // Back where it was when that is in view, else two (cursor 1) or six
        // (cursor 2) divisions into the axis.
        const TPLPlotAxis& t = FPlotbox->GetDefHorzAxis();
        double time = FCursorSeconds[static_cast<std::size_t>(Index - 1)] * TimeScale();
        // Moved and shown on trial, because CursorVisible judges the cursor by its present
        // position.
        g.MoveYCursor(Index, t.PcToLcX(time));
        g.ShowYCursor(Index, true);
        if (!std::isfinite(time) || !g.CursorVisible(cur))
            time = t.DivOrigin() + (Index == 1 ? 2 : 6) * t.DivWidth();
        // Stores the time finally chosen and sets field and button. With the axis origin at 0 and
        // 10 ms per division, the fallback puts cursor 1 at 20 and cursor 2 at 60.
        SetCursorTime(Index, time);
    }
    UpdateSettingsBox();
    Redraw();
}

void TOsciGraphView::SetYCursorPos(int Index, bool Enter) {
    QLineEdit* e = CursorEdit(Index);
    bool ok = false;
    const double t = e->text().trimmed().toDouble(&ok);
    if (ok && std::isfinite(t)) {
        // Shown at the time typed, also one outside the view (not drawn
        // there; the next fit, zoom or pan turns it off).
        SetCursorTime(Index, t);
    } else if (Enter) {
        // After Enter the wrong text stays selected for correction. When the field is merely left,
        // the branch below turns the cursor off without a message, which also makes an emptied
        // field a way to hide it.
        ShowMessageBox("'" + FromQt(e->text()) + "' is not a valid floating point value");
        e->setFocus();
        e->selectAll();
    } else {
        FPlotbox->GetGrid().ShowYCursor(Index, false);
        SetCursorButton(Index, false);
        e->clear();
    }
    UpdateSettingsBox();
    Redraw();
}

MyAnsiString TOsciGraphView::GetCursorInfo(int Channel) const {
    // No valid data or no such channel gives an empty text, so the callers can append the result
    // as it is.
    if (!FOsciClient || !FOsciClient->ValidData() || Channel >= FOsciClient->GetChanCount()) return {};
    const TChanData& ch = FOsciClient->GetChannel(Channel);
    const double s = TimeScale();
    TCursorTimes times;
    times.C1Visible = CursorTime(1, times.T1);
    times.C2Visible = CursorTime(2, times.T2);
    // The channel's start and step are scaled like the cursor times; with different units the
    // readout would pick the wrong sample.
    return CursorReadout(ch, ch.StartTime() * s, ch.TimePerIndex() * s, times, ch.VarUnit().Str(), TimeUnit());
}

void TOsciGraphView::UpdateSettingsBox() {
    FSettingsbox->Clear();
    // Holds the same lines as plain text beside those in the box, so both are cleared and filled
    // together.
    FSettingsLines.clear();
    if (!FOsciClient) return;
    const TGeneralSettings& act = FOsciClient->ActGeneralSettings();
    for (int i = 0; i < std::min(Channels, act.GetChanSetCount()); ++i) {
        const TChannelSettings& c = act.GetChannelSettings(i);
        // A recorded channel's line in its axis colour; an idle channel's
        // font only turns grey and italic.
        TPLFont& font = FDocument.GetFont(SettingsBoxChannelFont[static_cast<std::size_t>(i)]);
        // An idle channel gets no line. Its font is set all the same, so that nothing remains of
        // the style from an earlier recording.
        if (!c.FChannelOn) {
            font.FColor = 0x808080;
            font.FFont.Styles = {fsItalic};
            continue;
        }
        font.FColor = FAxes[static_cast<std::size_t>(i)]->Color();
        font.FFont.Styles = {};
        FSettingsbox->SetFontIndex(SettingsBoxChannelFont[static_cast<std::size_t>(i)]);
        const MyAnsiString line = "Channel " + std::to_string(i + 1) + ": " + OsciVariableTitle(c) + GetCursorInfo(i);
        FSettingsLines.push_back(line);
        FSettingsbox->AddWord(line);
        FSettingsbox->AddBreak();
    }
    // Index 1 is the bold font and index 0 the regular one, as InitDocument creates them.
    FSettingsbox->SetFontIndex(1);
    FSettingsbox->AddWord(" ");
    FSettingsbox->AddBreak();
    FSettingsbox->AddWord("Comment: ");
    FSettingsbox->SetFontIndex(0);
    const MyAnsiString comment = FlattenComment(FOsciClient->Comment());
    FSettingsbox->AddWord(comment);
    FSettingsLines.push_back("Comment: " + comment);
}

// --- start, stop, abort ------------------------------------------------------

void TOsciGraphView::StartStopActUpdate() {
    // Remembered so that the icon is replaced only when the picture really changes; the timer
    // brings this method round every 100 ms.
    const int shown = StartImage;
    // The drive answers now (an offline configuration never does).
    const auto* status = FDevice ? FDevice->FindService<TStatusService>("StatusService") : nullptr;
    // Starting needs a connected item and a drive that is online according to its status service;
    // without that service the button stays disabled.
    const bool enabled = FOsciClient && FOsciClient->Connected() && status && status->GetOnline();
    StartStopAct->setEnabled(enabled);
    if (enabled) {
        TStartButton b{"Start", 66};
        // False means there is no button for the present state, and the text, the tip and the
        // picture stay as they were.
        if (StartButtonFor(FOsciClient->ClientState(), FOsciClient->ActGeneralSettings().AcqMode(), b)) {
            StartStopAct->setText(b.Hint);
            // More than a hint: StartStopActExecute reads this tip to decide between start, abort
            // and stop, so the wording must match there.
            StartStopAct->setToolTip(b.Hint);
            StartImage = b.Image;
        }
        StatusPanel1->setText(ToQt(FOsciClient->StatusInfo()));
    } else {
        StartImage = 66;
    }
    if (StartImage != shown) StartStopAct->setIcon(ProgramImage(StartImage));
}

// Called before a start. Throws when no channel within the drive's range is switched on; the
// caller shows the text. It may also open a question and the settings dialog, so the item must be
// looked at again afterwards.
void TOsciGraphView::CheckSettings() {
    const TGeneralSettings& g = FOsciClient->GeneralSettings();
    const int n = std::min(g.GetChanSetCount(), FOsciService ? FOsciService->GetNumOfChan() : g.GetChanSetCount());
    bool any = false;
    for (int i = 0; i < n && !any; ++i) any = g.GetChannelSettings(i).FChannelOn;
    if (!any) throw Exception("No channel selected!");
    if (!FVarChanged || FIgnoreChanged || !FVarService || !FOsciService) return;
    // Cleared before the comparison, so the question comes once per change and not at each start.
    FVarChanged = false;
    if (!OsciVariablesChanged(g, *FVarService, n, FOsciService->GetNumOfTrigChan())) return;
    const TModalResult answer = MessageDlg("Variables in the oscilloscope settings are changed.\r\nDo you want to change "
                                           "settings?",
                                           TMsgDlgType::mtInformation, {TMsgDlgBtn::mbYes, TMsgDlgBtn::mbIgnore});
    // The dialog's result is not used: the caller goes on with the settings the item then has.
    // TellGone is false because the caller reports a lost drive itself.
    if (answer == mrYes)
        OpenSettingsDialog(true, false);
    else
        FIgnoreChanged = true;
}

void TOsciGraphView::StartStopActExecute() {
    if (!FOsciClient) return;
    try {
        // The tip set by StartStopActUpdate is the state at the time the button was last updated,
        // which is what the user saw when clicking.
        const QString hint = StartStopAct->toolTip();
        if (hint == "Start") {
            const MyAnsiString item = FOsciClient->Name();
            TDriveHandle drive;
            if (FDevice) drive.Bind(*FDevice);
            const MyAnsiString shown = FDevice ? DriveNameAndPlace(*FDevice) : MyAnsiString();
            CheckSettings(); // may ask, and open the settings
            // CheckSettings may have run dialogs, so the item is used again only after this test.
            if (!StillShows(item, drive)) {
                TellLoggedOut("The oscilloscope of " + shown +
                              " was not started");
                return;
            }
            FOsciClient->Start();
            const TGeneralSettings& act = FOsciClient->ActGeneralSettings();
            for (int i = 0; i < Channels; ++i) {
                QToolButton* b = EnableButtonsList[static_cast<std::size_t>(i)];
                const bool exists = i < act.GetChanSetCount() && i < ChanCount();
                const bool on = exists && act.GetChannelSettings(i).FChannelOn;
                // A button still disabled belongs to a channel that was not in the last recording:
                // it is switched on so that the new curve is seen. A channel already enabled and
                // hidden by the user stays hidden.
                if (on && !b->isEnabled()) {
                    b->setChecked(true);
                    FOsciClient->DisplaySettings().GetAxisDisInfoAt(i).FVisible = true;
                }
                EnableButtonActions[static_cast<std::size_t>(i)]->setVisible(on);
                b->setEnabled(on);
            }
        } else if (hint == "Abort") {
            FOsciClient->Abort();
        } else if (hint == "Stop") {
            FOsciClient->Stop();
        }
    } catch (const std::exception& E) {
        ShowMessageBox(E.what());
    }
    // Brings the button to its new state at once instead of at the next timer tick, and also after
    // an error.
    StartStopActUpdate();
}

void TOsciGraphView::OsciServiceClientUpdate() {
    if (!FOsciClient) return;
    // New data needs the values copied anew, the axes laid out and perhaps a first fit. A mere
    // change of the item only rewrites the texts under the plot.
    if (FOsciClient->DataChanged()) {
        for (TChanDataViewer& v : FViewers) v.Rebuild();
        UpdateDisplayInfo();
        FitFirstRecording();
    } else if (FOsciService && (FOsciService->ChangeInfo() & osiChanged) != 0) {
        UpdateSettingsBox();
        Redraw();
    }
    UpdateActions();
}

void TOsciGraphView::ExportData() {
    if (!FOsciClient || !FDevice) return;
    try {
        const MyAnsiString item = FOsciClient->Name();
        const TDriveHandle drive(*FDevice);
        const MyAnsiString shown = DriveNameAndPlace(*FDevice);
        const MyAnsiString file = AskExportFile ? AskExportFile() : MyAnsiString();
        if (file.empty()) return;
        if (!StillShows(item, drive)) {
            TellLoggedOut("The recording of the oscilloscope of " + shown + " was not exported");
            return;
        }
        std::ostringstream out;
        // The whole text is made in memory first: if the export throws, the chosen file has not
        // been touched yet.
        FOsciClient->ExportDataToCSVFile(out);
        if (const int error = ReplaceFileContent(std::string(file), out.str()))
            throw Exception("Cannot write file \"" + file + "\": " + FileErrorText(error));
    } catch (const std::exception& E) {
        ShowMessageBox(E.what());
    }
}

// --- printing ----------------------------------------------------------------

namespace {
constexpr int FilePrintTag = 15;
} // namespace

void TOsciGraphView::ActionUpdate(TObject* Action, bool& Handled) {
    if (auto* a = dynamic_cast<TAppViewActionInfo*>(Action); a && a->Tag == FilePrintTag) {
        // The print command needs an item, not a connection. Other tags leave Handled as it is.
        a->Enabled = FOsciClient != nullptr;
        Handled = true;
    }
}

void TOsciGraphView::ActionExecute(TObject* Action, bool& Handled) {
    if (auto* a = dynamic_cast<TAppViewActionInfo*>(Action); a && a->Tag == FilePrintTag) {
        Handled = true;
        ActionExecuteFilePrint();
    }
}

void TOsciGraphView::AddSettingsInfo(TPLDocument& Doc, TPLTextBox& Frame, int Small, int SmallBold,
                                     const std::vector<MyAnsiString>& Readouts) {
    const TGeneralSettings& g = FOsciClient->ActGeneralSettings();
    // Two columns of half the frame each, without lines: the date and the
    // drive above, the recording and its channels left, the trigger and the
    // comment right.
    TPLRef<TPLTable> table = TPLTable::Create(Frame, 2, Frame.FWidth / 2);
    TPLTextBox* cell = nullptr;
    // Captures the cell pointer by reference, so after each NextCell() assignment it writes into
    // the new cell.
    const auto line = [&cell](const MyAnsiString& Text) {
        cell->AddWord(Text);
        cell->AddBreak();
    };
    cell = &table->NextCell();
    cell->SetFontIndex(SmallBold);
    line(" ");
    const TSLDateTime now = SLNow();
    line("Date: " + SLDateTimeText(now));
    line(" ");
    cell->AddWord("Device Name: " + (FDevice ? FDevice->Caption() : MyAnsiString()));
    line(" ");
    line(" ");
    // The cell beside the date stays empty; taking it moves the table on to its second row, where
    // recording and trigger stand side by side.
    table->NextCell();

    cell = &table->NextCell();
    cell->SetFontIndex(SmallBold);
    line("General Settings:");
    line(" ");
    cell->SetFontIndex(Small);
    const TOsciTimeUnits units(UnitManager().GetBaseUnitWithName("Time"));
    cell->AddTabs(1);
    // The settings hold seconds; the text uses the unit they name.
    line("Recording time: " + FloatToStrGeneral(units.FromSeconds(g.RecordingTime(), g.RecTimeDispUnit())) + " " +
         g.RecTimeDispUnit());
    if (g.Pretrigger()) {
        cell->AddTabs(1);
        line("Pretrigger: " + std::to_string(g.PretValue()) + "%");
    }
    if (g.Delay()) {
        cell->AddTabs(1);
        line("Delay time: " + FloatToStrGeneral(units.FromSeconds(g.DelValue(), g.DelTimeDispUnit())) + " " +
             g.DelTimeDispUnit());
    }
    cell->SetFontIndex(SmallBold);
    line(" ");
    line("Channels settings:");
    line(" ");
    for (int i = 0; i < std::min(Channels, g.GetChanSetCount()); ++i) {
        const TChannelSettings& c = g.GetChannelSettings(i);
        if (!c.FChannelOn) continue;
        cell->AddTabs(1);
        // The channel's name in its axis colour, the rest as the other lines.
        const int font = Doc.CreateFont("Arial", 300, {});
        Doc.GetFont(font).FColor = FAxes[static_cast<std::size_t>(i)]->Color();
        cell->SetFontIndex(font);
        cell->AddWord("Channel " + std::to_string(i + 1) + ": ");
        cell->SetFontIndex(Small);
        // word by word, so that a long readout wraps inside its column
        cell->AddPlainText(OsciVariableTitle(c) + Readouts[static_cast<std::size_t>(i)]);
        cell->AddBreak();
    }
    line(" ");

    cell = &table->NextCell();
    cell->SetFontIndex(SmallBold);
    line("Trigger settings:");
    line(" ");
    cell->SetFontIndex(Small);
    cell->AddTabs(1);
    line(MyAnsiString("Trigger condition: ") + TriggerConditionText(g.TrigCond()));
    for (int i = 0; i < g.GetTrigSetCount(); ++i) {
        const TTriggerSettings& t = g.GetTriggerSettings(i);
        if (!t.FTriggerOn) continue;
        // Only the first two triggers have a letter; a further one is printed without a heading.
        MyAnsiString text = i == 0 ? "Trigger A: " : i == 1 ? "Trigger B: "
                                                            : MyAnsiString();
        text += OsciVariableTitle(t) + " " + t.GetTrigEventStr();
        // A Bool16 variable triggers on one of its bits, so the bit number is printed. A Bool has
        // no level to name; the other types print theirs with the unit.
        if (t.FVarType == osvt::Bool16)
            text += " on bit number: " + std::to_string(t.FBitValue);
        else if (t.FVarType != osvt::Bool)
            text += " on level: " + FloatToStrGeneral(t.FVarValue) + t.FVarUnit.Str();
        line(text);
    }
    line(" ");
    cell->SetFontIndex(SmallBold);
    line("Comment:");
    line(" ");
    cell->SetFontIndex(Small);
    cell->AddPlainText(FOsciClient->Comment());
    cell->AddBreak();
    table->Finish();
}

void TOsciGraphView::ActionExecuteFilePrint() {
    if (!FOsciClient || !FDevice) return;
    const MyAnsiString item = FOsciClient->Name();
    const TDriveHandle drive(*FDevice);
    const MyAnsiString shown = DriveNameAndPlace(*FDevice);
    TPLPrinter& printer = Printer();
    // The dialog's loop runs every other task: the item may be gone after it.
    if (!printer.PrintDialog(FDevice->Caption() + "/Oscilloscopes: " + FOsciClient->Name())) return;
    if (!StillShows(item, drive)) {
        TellLoggedOut("The oscilloscope of " + shown +
                      " was not printed");
        return;
    }
    TPLPlotGrid& grid = FPlotbox->GetGrid();
    // The cursor lines and their readouts go on paper.
    std::vector<MyAnsiString> readouts;
    // Taken before anything is moved for the paper, because the readouts depend on the cursors
    // being visible as on the screen.
    for (int i = 0; i < Channels; ++i) readouts.push_back(GetCursorInfo(i));
    const bool c1 = grid.YCursor1().FVisible, c2 = grid.YCursor2().FVisible;
    double cursorTimes[2] = {0, 0};
    // The times rather than the positions go to the paper, as the printed axis has another width.
    // A hidden cursor has no time and is not printed.
    const bool atTime[2] = {c1 && CursorTime(1, cursorTimes[0]), c2 && CursorTime(2, cursorTimes[1])};
    const int x1 = grid.YCursor1().FXPosition, x2 = grid.YCursor2().FXPosition;
    const int oldW = FPlotbox->FWidth, oldH = FPlotbox->FHeight;
    // The cursors, the box's place and size come back whatever happens.
    struct Restore {
        TOsciGraphView& W;
        bool C1, C2;
        int X1, X2;
        int Width, Height;
        ~Restore() {
            TPLPlotGrid& g = W.FPlotbox->GetGrid();
            g.ShowYCursor(1, C1);
            g.ShowYCursor(2, C2);
            g.MoveYCursor(1, X1);
            g.MoveYCursor(2, X2);
            W.FPlotbox->FWidth = Width;
            W.FPlotbox->FHeight = Height;
            W.FPlotbox->FLeft = W.FPlotbox->FTop = 0;
            // Lays out the screen document again and works out the cursor positions for the
            // screen's axis.
            W.ViewCtrlResize();
            W.Redraw();
        }
    } restore{*this, c1, c2, x1, x2, oldW, oldH};
    {
        // The inner block ends before the restoring object is destroyed, so the print document and
        // its context are gone when the screen is laid out again.
        TPLRef<TPLDocument> doc = MakePL<TPLDocument>(); // outlives the context
        TPLPrintContext ctx(printer);
        ctx.Setup(100);
        doc->SetWidth(ctx.PageSize().X);
        doc->SetHeight(ctx.PageSize().Y);
        SetPrintoutPage(*doc);
        const int small = doc->CreateFont("Arial", 300, {});
        const int smallBold = doc->CreateFont("Arial", 300, {fsBold});
        doc->CreateFont("Arial", 400, {});
        const int bigBold = doc->CreateFont("Arial", 400, {fsBold});
        doc->CreatePen(0);
        doc->CreatePen(25);
        ctx.SetDocument(doc.get());
        ctx.BeginPrint();
        doc->Header()->SetVisible(true);
        doc->Header()->GetBorder().SetLines(0, 0, 0, 1);
        doc->Header()->SetFontIndex(bigBold);
        doc->Header()->AddWord("Oscilloscope: " + FOsciClient->Name());
        const int bodyW = doc->Width() - doc->LeftBorder() - doc->RightBorder();
        // The body between the header and the footer, as the layout makes it.
        const int bodyH = doc->Height() - doc->TopBorder() - doc->HeaderHeight() - doc->HeaderSpace() -
            doc->FooterSpace() - doc->FooterHeight() - doc->BottomBorder();
        FPlotbox->FWidth = bodyW;
        // Keeps the proportions of the screen: a box of 20000 by 8000 on a body 17000 wide becomes
        // 6800 high. The product is formed in long long, as it could exceed an int; a box without
        // width gets half the body's width as its height.
        FPlotbox->FHeight = oldW > 0 ? static_cast<int>(static_cast<long long>(bodyW) * oldH / oldW) : bodyW / 2;
        // A cursor stands at its time on the printed axis; one without a
        // time is left out.
        grid.ShowYCursor(1, atTime[0]);
        grid.ShowYCursor(2, atTime[1]);
        const auto placeCursors = [this, &grid, &cursorTimes] {
            const TPLPlotAxis& t = FPlotbox->GetDefHorzAxis();
            grid.MoveYCursor(1, t.PcToLcX(cursorTimes[0]));
            grid.MoveYCursor(2, t.PcToLcX(cursorTimes[1]));
        };
        doc->GetBody().AddFrame(FPlotbox);
        TPLRef<TPLTextBox> frame = TPLTextBox::CreateWithValues(0, 0, bodyW, static_cast<int>(0.4 * bodyH));
        AddSettingsInfo(*doc, *frame, small, smallBold, readouts);
        doc->GetBody().AddFrame(frame);
        doc->Footer()->SetVisible(true);
        doc->Footer()->GetBorder().SetLines(0, 0, 1, 0);
        doc->Footer()->SetFontIndex(small);
        doc->Footer()->SetHorzAlign(thaCenter);
        // Each page says which it is, of the pages the layout gives.
        // The axes are laid out for the paper before each page: the cursors
        // follow them there.
        ctx.SetOnPage([&doc, &placeCursors](int Page, int Pages) {
            // Cleared for each page, or the page texts would pile up in the footer. Pages are
            // counted from 0, so page 0 of 3 prints "Page 1/3".
            doc->Footer()->Clear();
            doc->Footer()->AddWord("Page " + std::to_string(Page + 1) + "/" + std::to_string(Pages));
            placeCursors();
        });
        // Called once by hand with page 0 of 1, so that the footer has its text and the cursors a
        // place before FinishPrint lays out the pages.
        ctx.OnPage()(0, 1);
        ctx.FinishPrint();
        ctx.SetDocument(nullptr);
    }
}

// --- mouse -------------------------------------------------------------------

TPoint TOsciGraphView::ToLogical(int X, int Y) const {
    // The cast is needed because GetBody() is not const; the body is only read here.
    TPLFlowBox& body = const_cast<TPLDocument&>(FDocument).GetBody();
    // From widget pixels to units of the plot box: the scroll offset is added and the places of
    // body and box are taken off. GridRect uses the same coordinates, so the two can be compared
    // directly.
    return {ViewControl->GetPxToLogX(X) + ViewControl->GetLogicalLeft() - body.FLeft - FPlotbox->FLeft,
            ViewControl->GetPxToLogY(Y) + ViewControl->GetLogicalTop() - body.FTop - FPlotbox->FTop};
}

TGrfRect TOsciGraphView::GridRect() const {
    const TPLPlotGrid& g = FPlotbox->GetGrid();
    return {g.Left(), g.Top(), g.Left() + g.Width(), g.Top() + g.Height()};
}

void TOsciGraphView::MousePress(QMouseEvent& E) {
    if (E.button() != Qt::LeftButton) return;
    // A press begins at most one action: pan, cursor move or zoom. Clearing all flags first keeps
    // one left over from mixing with the new one.
    ZoomPermited = ShiftPermited = ValidZoomArea = false;
    MoveCursor1 = MoveCursor2 = false;
    // A double click arrives here as well and is told apart by its type; it rereads the data and
    // the settings.
    if (E.type() == QEvent::MouseButtonDblClick) {
        Refresh();
        return;
    }
    const QPoint p = E.position().toPoint();
    const TPoint l = ToLogical(p.x(), p.y());
    if (E.modifiers() & Qt::ShiftModifier) {
        // Tested before the grid's bounds, so a pan may begin beside the grid, on an axis for
        // example, while cursors and zoom need a press inside it.
        ShiftPermited = true;
        FPanStart = l;
        return;
    }
    const TGrfRect g = GridRect();
    if (l.X < g.Left || l.X > g.Right || l.Y < g.Top || l.Y > g.Bottom) return;
    const TPLPlotGrid& grid = FPlotbox->GetGrid();
    // When both cursors lie within reach, the first one is taken.
    if (grid.CursorVisible(grid.YCursor1()) && std::abs(l.X - grid.YCursor1().FXPosition) <= CursorGrabDistance)
        MoveCursor1 = true;
    else if (grid.CursorVisible(grid.YCursor2()) && std::abs(l.X - grid.YCursor2().FXPosition) <= CursorGrabDistance)
        MoveCursor2 = true;
    else {
        ZoomPermited = true;
        // The zoom box is kept in widget pixels, whereas the pan start above is in logical units.
        FRectStart = p;
        FRect = QRect(p, p);
        // Keeps the moves coming while the mouse is outside the control. MouseRelease gives the
        // mouse back.
        ViewControl->grabMouse();
    }
}

void TOsciGraphView::MouseMove(QMouseEvent& E) {
    const QPoint p = E.position().toPoint();
    const TPoint l = ToLogical(p.x(), p.y());
    const TPLPlotGrid& grid = FPlotbox->GetGrid();
    const bool nearCursor =
        (grid.CursorVisible(grid.YCursor1()) && std::abs(l.X - grid.YCursor1().FXPosition) <= CursorGrabDistance) ||
        (grid.CursorVisible(grid.YCursor2()) && std::abs(l.X - grid.YCursor2().FXPosition) <= CursorGrabDistance);
    // Mouse tracking is on, so this also runs with no button pressed and shows where a cursor can
    // be grabbed.
    ViewControl->setCursor(nearCursor ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (!(E.buttons() & Qt::LeftButton)) return;
    const TGrfRect g = GridRect();
    if (ShiftPermited || (E.modifiers() & Qt::ShiftModifier)) {
        ViewControl->releaseMouse();
        // Pressing Shift in the middle of a zoom or a cursor drag only suspends it; panning needs
        // Shift at the press, where FPanStart is set.
        if (!ShiftPermited) return;
        PanAxes(FPlotbox->GetDefHorzAxis(), VisibleChannelAxes(), g, l.X - FPanStart.X, l.Y - FPanStart.Y);
        // The start follows the mouse, so each move shifts the axes by the step since the last
        // one. With the old start the whole distance would be added again each time.
        FPanStart = l;
        UpdateCursorPosition();
        SaveDisplayInfo();
        return;
    }
    if (ZoomPermited) {
        // the box keeps to the grid's right and bottom edges
        const TPLPlotBox& box = *FPlotbox;
        TPLFlowBox& body = FDocument.GetBody();
        // The reverse of ToLogical: body and box are added and the scroll offset taken off to get
        // the grid's edges in pixels.
        const int right = ViewControl->GetLogToPxX(g.Right + body.FLeft + box.FLeft - ViewControl->GetLogicalLeft());
        const int bottom = ViewControl->GetLogToPxY(g.Bottom + body.FTop + box.FTop - ViewControl->GetLogicalTop());
        FRect = QRect(FRectStart, QPoint(std::min(p.x(), right), std::min(p.y(), bottom))).normalized();
        const QPoint end(std::min(p.x(), right), std::min(p.y(), bottom));
        // Both sides must be more than 2 pixels, so a plain click or a slight slip does not zoom:
        // a drag of 3 by 50 counts, one of 2 by 50 does not.
        ValidZoomArea = std::abs(end.x() - FRectStart.x()) > 2 && std::abs(end.y() - FRectStart.y()) > 2;
        FZoomBand->setGeometry(FRect);
        FZoomBand->setVisible(true);
        return;
    }
    if ((MoveCursor1 || MoveCursor2) && l.X >= g.Left && l.X <= g.Right && l.Y >= g.Top && l.Y <= g.Bottom) {
        // Reads the time under the mouse from the axis; SetCursorTime then moves the line and
        // stores the time in seconds.
        SetCursorTime(MoveCursor1 ? 1 : 2, FPlotbox->GetDefHorzAxis().LcToPcX(l.X));
        UpdateCursorPosition();
        UpdateSettingsBox();
        Redraw();
    }
}

void TOsciGraphView::MouseRelease(QMouseEvent& E) {
    if (E.button() != Qt::LeftButton) return;
    const QPoint p = E.position().toPoint();
    const TPoint l = ToLogical(p.x(), p.y());
    const TGrfRect g = GridRect();
    if (ZoomPermited) {
        if (ValidZoomArea) {
            const TPoint a = ToLogical(FRect.left(), FRect.top());
            // QRect's right() and bottom() name the last pixel inside the box, so one is added to
            // reach its outer edge.
            const TPoint b = ToLogical(FRect.right() + 1, FRect.bottom() + 1);
            ExecuteZoom(FPlotbox->GetDefHorzAxis(), VisibleChannelAxes(), g, {a.X, a.Y, b.X, b.Y});
            // Saved first, because the rendering in there lays out the zoomed axes that
            // PlaceCursors needs for the new positions.
            SaveDisplayInfo();
            PlaceCursors();
            UpdateCursorPosition();
            UpdateSettingsBox();
            Redraw();
        }
        // The band and the mouse grab end even when the box was too small to zoom.
        FZoomBand->setVisible(false);
        ViewControl->releaseMouse();
    } else if (MoveCursor1 || MoveCursor2) {
        // Released to the left or right of the grid, the cursor keeps the last time it had inside.
        // The height does not matter here.
        if (l.X >= g.Left && l.X <= g.Right) SetCursorTime(MoveCursor1 ? 1 : 2, FPlotbox->GetDefHorzAxis().LcToPcX(l.X));
        UpdateCursorPosition();
        UpdateSettingsBox();
        Redraw();
    }
    ZoomPermited = ShiftPermited = ValidZoomArea = MoveCursor1 = MoveCursor2 = false;
}

void TOsciGraphView::Refresh() {
    for (TChanDataViewer& v : FViewers) v.Rebuild();
    UpdateDisplayInfo();
}

void TOsciGraphView::ZoomTime(double Factor) {
    if (!FOsciClient || Factor <= 0) return;
    // A box of the grid's height and 1 / Factor of its width, centred.
    const TGrfRect g = GridRect();
    // With Factor 2, a grid from 200 to 1200 gives a box 500 wide from 450 to 950, which is
    // stretched to the full width. Factor 0.5 gives one 2000 wide from -300 to 1700, beyond the
    // grid on both sides, so twice the time is shown.
    const int width = static_cast<int>(std::lround(g.Width() / Factor));
    const int left = g.Left + (g.Width() - width) / 2;
    // The empty axis list leaves the channel axes as they are; only time is zoomed. A factor so
    // large that the width rounds to 0 is refused.
    if (width <= 0 || !ExecuteZoom(FPlotbox->GetDefHorzAxis(), {}, g, {left, g.Top, left + width, g.Bottom})) return;
    SaveDisplayInfo();
    PlaceCursors();
    UpdateCursorPosition();
    UpdateSettingsBox();
    Redraw();
}

std::unique_ptr<TApplicationView> TOsciGraphViewFactory::CreateApplicationView() {
    return std::make_unique<TOsciGraphView>(*this);
}

} // namespace vo
