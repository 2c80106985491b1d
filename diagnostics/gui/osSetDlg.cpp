#include "diagnostics/gui/osSetDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <string>

#include "diagnostics/osOscMan.h"
#include "diagnostics/osOscSrv.h"
#include "kernel/CsServices.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "parameters/UniMan.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"

namespace vo {

namespace {

// A control that is off takes the window colour, one that is on the base
// colour.
void ShowOn(QWidget* W, bool On) {
    QPalette p = W->palette();
    const QPalette app = QApplication::palette();
    p.setColor(QPalette::Base, On ? app.color(QPalette::Base) : app.color(QPalette::Window));
    W->setPalette(p);
}

void Enable(QWidget* W, bool On) {
    W->setEnabled(On);
    ShowOn(W, On);
}

QColor ColorOf(std::int32_t C) { return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF); }

void ShowColor(QPushButton* B, std::int32_t C) {
    QPalette p = B->palette();
    p.setColor(QPalette::ButtonText, ColorOf(C));
    B->setPalette(p);
}

// A combo box whose text has 27 or more characters shows it as its hint.
void HintLongText(QComboBox* Box) { Box->setToolTip(Box->currentText().size() >= 27 ? Box->currentText() : QString()); }

// The variables a channel's or trigger's row offers for the section chosen
// in it: the section goes into the row's settings, and the settings'
// variable stays selected when it is offered (else the first one is).
template <class TRowView, class TRowSettings>
void OfferSectionVariables(TRowView& V, TRowSettings& S, const TVariableService* Service, bool Trigger,
                           std::int32_t Version) {
    const int d = V.DirCbx->currentIndex();
    V.VarCbx->clear();
    V.Vars.clear();
    if (d < 0 || d >= static_cast<int>(V.Dirs.size()) || !Service)
        return;
    TDirItem& dir = *V.Dirs[static_cast<std::size_t>(d)];
    S.FDirName = dir.Name();
    S.FDirCaption = dir.Caption();
    V.Vars = OsciOfferedVariables(*Service, dir, Trigger, Version);
    int sel = V.Vars.empty() ? -1 : 0;
    for (std::size_t i = 0; i < V.Vars.size(); ++i) {
        V.VarCbx->addItem(ToQt(V.Vars[i]->Caption()));
        if (V.Vars[i]->GetVarName() == S.FVarName)
            sel = static_cast<int>(i);
    }
    V.VarCbx->setCurrentIndex(sel);
}

// A combo box as wide as its longest entry: sections and variables are
// filled in after the dialog was first shown.
QComboBox* NewCombo(QWidget* Parent, const QString& Name) {
    auto* c = new QComboBox(Parent);
    c->setObjectName(Name);
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return c;
}

} // namespace

TOsciSetView::TOsciSetView(QWidget* Parent)
    : QDialog(Parent), FSettings(std::make_unique<TGeneralSettings>()), FRules(*FSettings, FUnits) {
    setWindowTitle("Oscilloscope Settings");
    setObjectName("OsciSetView");

    auto* main = new QVBoxLayout(this);
    FPages = new QTabWidget(this);
    main->addWidget(FPages);
    BuildGeneralPage();
    BuildTriggerPage();
    BuildDisplayPage();
    BuildAdvancedPage();

    auto* bottom = new QHBoxLayout;
    OkBtn = new QPushButton("Ok", this);
    OkBtn->setObjectName("OkBtn");
    CancelBtn = new QPushButton("Cancel", this);
    CancelBtn->setObjectName("CancelBtn");
    SaveColorBtn = new QPushButton("Save Color Set", this);
    SaveColorBtn->setObjectName("SaveColorBtn");
    for (QPushButton* b : {OkBtn, CancelBtn, SaveColorBtn}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    bottom->addWidget(SaveColorBtn);
    bottom->addStretch();
    bottom->addWidget(OkBtn);
    bottom->addWidget(CancelBtn);
    main->addLayout(bottom);
    connect(OkBtn, &QPushButton::clicked, this, [this] {
        // A check that just failed on the way to OK keeps the dialog open.
        if (std::exchange(FCheckFailed, false)) return;
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(SaveColorBtn, &QPushButton::clicked, this, [this] { SaveColorSet(); });
}

TOsciSetView::~TOsciSetView() = default;

void TOsciSetView::SetVariableService(TVariableService* AService) {
    FVariableService = AService;
    if (!FVariableWatch)
        FVariableWatch = std::make_unique<TServiceClient>();
    FVariableWatch->Disconnect();
    if (AService)
        FVariableWatch->Connect(AService->Provider());
}

TVariableService* TOsciSetView::Variables() const {
    return FVariableWatch && FVariableWatch->GetConnected() ? FVariableService : nullptr;
}

void TOsciSetView::SetOsciService(TOsciService* AService) {
    FOsciService = AService;
    if (AService) FFacts = {AService->GetNumOfChan(), AService->GetNumOfTrigChan(), AService->OsciProtVersion()};
}

void TOsciSetView::SetTimeBaseUnit(const TBaseUnit* AUnit) {
    FTimeBaseUnit = AUnit;
    FTimeBaseGiven = true;
    FUnits = TOsciTimeUnits(AUnit);
}

void TOsciSetView::ShowPages(bool OsciSet, bool DispSet) {
    FPages->setTabVisible(FPages->indexOf(FGeneralPage), OsciSet);
    FPages->setTabVisible(FPages->indexOf(FTriggerPage), OsciSet);
    FPages->setTabVisible(FPages->indexOf(FAdvancedPage), OsciSet);
    FPages->setTabVisible(FPages->indexOf(FDisplayPage), DispSet);
    FPages->setCurrentWidget(OsciSet ? FGeneralPage : FDisplayPage);
    // The dialog takes the size of the pages it shows: a hidden page does
    // not count (the display settings alone need less height than the
    // recording set-up).
    for (QWidget* page : {FGeneralPage, FTriggerPage, FAdvancedPage, FDisplayPage}) {
        const bool shown = page == FDisplayPage ? DispSet : OsciSet;
        const QSizePolicy::Policy policy = shown ? QSizePolicy::Preferred : QSizePolicy::Ignored;
        if (page->sizePolicy().verticalPolicy() != policy) {
            page->setSizePolicy(policy, policy);
            FFitToPages = true;
        }
    }
}

QLineEdit* TOsciSetView::AddCheckedEdit(const char* Name, std::function<TOsciFieldResult(const MyAnsiString&)> Check) {
    auto* e = new QLineEdit(this);
    e->setObjectName(Name);
    e->installEventFilter(this);
    FChecks[e] = std::move(Check);
    return e;
}

// --- pages -------------------------------------------------------------------

void TOsciSetView::BuildGeneralPage() {
    FGeneralPage = new QWidget(this);
    auto* grid = new QGridLayout(FGeneralPage);
    grid->addWidget(new QLabel("Recording Time:", FGeneralPage), 0, 0);
    RecTimeEdt = AddCheckedEdit("RecTimeEdt", [this](const MyAnsiString& T) {
        TOsciFieldResult r = FRules.RecordingTime(T, UnitOf(RecTimeUnitCbx), FFacts.Version);
        SamplePeriodEdt->setText(ToQt(FRules.SamplePeriodText(UnitOf(SamplePeriodUnitCbx))));
        return r;
    });
    grid->addWidget(RecTimeEdt, 0, 1);
    RecTimeUnitCbx = NewCombo(FGeneralPage, "RecTimeUnitCbx");
    grid->addWidget(RecTimeUnitCbx, 0, 2);
    connect(RecTimeUnitCbx, &QComboBox::currentIndexChanged, this, [this] {
        if (FUpdating) return;
        FSettings->SetRecTimeDispUnit(UnitOf(RecTimeUnitCbx));
        RecTimeEdt->setText(ToQt(FRules.RecTimeText(UnitOf(RecTimeUnitCbx))));
    });
    grid->addWidget(new QLabel("Acquisition Mode: ", FGeneralPage), 1, 0);
    AcqModeCbx = NewCombo(FGeneralPage, "AcqModeCbx");
    AcqModeCbx->addItems({"Single Shot", "Continuous"});
    grid->addWidget(AcqModeCbx, 1, 1);
    connect(AcqModeCbx, &QComboBox::currentIndexChanged, this, [this](int i) {
        FSettings->SetAcqMode(i == 1 ? amContinuous : amSingleShot);
        UpdateDependentControls();
    });
    for (int i = 0; i < 8; ++i) {
        TChanSetView& v = FChan[static_cast<std::size_t>(i)];
        const QString n = QString::number(i + 1);
        v.Group = new QGroupBox(FGeneralPage);
        v.Group->setObjectName("ChanGbx" + n);
        auto* row = new QHBoxLayout(v.Group);
        v.Chk = new QCheckBox("Channel " + n, v.Group);
        v.Chk->setObjectName("ChanChk" + n);
        v.Chk->installEventFilter(this);
        row->addWidget(v.Chk);
        row->addWidget(new QLabel("Group", v.Group));
        v.DirCbx = NewCombo(v.Group, "ChanDirCbx" + n);
        row->addWidget(v.DirCbx);
        row->addWidget(new QLabel("Variable", v.Group));
        v.VarCbx = NewCombo(v.Group, "ChanVarCbx" + n);
        row->addWidget(v.VarCbx, 1);
        grid->addWidget(v.Group, 2 + i, 0, 1, 3);
        connect(v.Chk, &QCheckBox::toggled, this, [this, i](bool On) {
            TChanSetView& c = FChan[static_cast<std::size_t>(i)];
            if (!FUpdating) FSettings->GetChannelSettings(i).FChannelOn = On;
            ShowOn(c.DirCbx, On);
            ShowOn(c.VarCbx, On);
        });
        connect(v.DirCbx, &QComboBox::currentIndexChanged, this, [this, i] {
            if (!FUpdating) ChannelSectionChange(i);
        });
        connect(v.VarCbx, &QComboBox::currentIndexChanged, this, [this, i] {
            if (!FUpdating) ChannelVariableChange(i);
        });
    }
    FPages->addTab(FGeneralPage, "General");
}

void TOsciSetView::BuildTriggerPage() {
    FTriggerPage = new QWidget(this);
    auto* box = new QVBoxLayout(FTriggerPage);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Trigger Condition:", FTriggerPage));
    TrigCondCbx = NewCombo(FTriggerPage, "TrigCondCbx");
    top->addWidget(TrigCondCbx);
    box->addLayout(top);
    connect(TrigCondCbx, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!FUpdating) TriggerConditionChange(i, true);
    });
    for (int t = 0; t < 2; ++t) {
        TTrigSetView& v = FTrig[static_cast<std::size_t>(t)];
        const QString n = t == 0 ? "A" : "B";
        v.Group = new QGroupBox("Condition " + n, FTriggerPage);
        v.Group->setObjectName("Tr" + n + "Gbx");
        auto* grid = new QGridLayout(v.Group);
        grid->addWidget(new QLabel("Group", v.Group), 0, 0);
        v.DirCbx = NewCombo(v.Group, "Tr" + n + "DirCbx");
        grid->addWidget(v.DirCbx, 0, 1);
        grid->addWidget(new QLabel("Variable", v.Group), 1, 0);
        v.VarCbx = NewCombo(v.Group, "Tr" + n + "VarCbx");
        grid->addWidget(v.VarCbx, 1, 1);
        grid->addWidget(new QLabel("Event", v.Group), 2, 0);
        v.EventCbx = NewCombo(v.Group, "Tr" + n + "EventCbx");
        grid->addWidget(v.EventCbx, 2, 1);
        v.LevelLbl = new QLabel(v.Group);
        v.LevelLbl->setObjectName("Tr" + n + "LevelLbl");
        grid->addWidget(v.LevelLbl, 3, 0);
        v.LevelEdt = AddCheckedEdit(t == 0 ? "TrALevelEdt" : "TrBLevelEdt", [this, t](const MyAnsiString& T) {
            return FRules.Level(FSettings->GetTriggerSettings(t), T, FFacts.Version);
        });
        v.LevelEdt->setParent(v.Group);
        v.LevelEdt->setText("0");
        grid->addWidget(v.LevelEdt, 3, 1);
        box->addWidget(v.Group);
        connect(v.DirCbx, &QComboBox::currentIndexChanged, this, [this, t] {
            if (!FUpdating) TriggerSectionChange(t);
        });
        connect(v.VarCbx, &QComboBox::currentIndexChanged, this, [this, t] {
            if (!FUpdating) TriggerVariableChange(t);
        });
        connect(v.EventCbx, &QComboBox::currentIndexChanged, this, [this, t] {
            if (!FUpdating) TriggerEventChange(t);
        });
    }
    box->addStretch();
    FPages->addTab(FTriggerPage, "Trigger");
}

void TOsciSetView::BuildDisplayPage() {
    FDisplayPage = new QWidget(this);
    auto* box = new QVBoxLayout(FDisplayPage);
    auto* x = new QGroupBox("X Axis ", FDisplayPage);
    x->setObjectName("XAxisGbx");
    auto* xr = new QHBoxLayout(x);
    xr->addWidget(new QLabel("Offset:", x));
    XOffsetEdt = AddCheckedEdit("XOffsetEdt", [this](const MyAnsiString& T) {
        TAxisDisplayInfo& a = FDisplaySettings.FAxisXDisInfo;
        return OsciAxisValue(a.FOffset, T, FUnits, a.FDispUnit);
    });
    xr->addWidget(XOffsetEdt);
    xr->addWidget(new QLabel("Division width:", x));
    XDivWidthEdt = AddCheckedEdit("XDivWidthEdt", [this](const MyAnsiString& T) {
        TAxisDisplayInfo& a = FDisplaySettings.FAxisXDisInfo;
        return OsciAxisValue(a.FDivWidth, T, FUnits, a.FDispUnit);
    });
    xr->addWidget(XDivWidthEdt);
    XUnitCbx = NewCombo(x, "XUnitCbx");
    xr->addWidget(XUnitCbx);
    connect(XUnitCbx, &QComboBox::currentIndexChanged, this, [this] {
        if (FUpdating) return;
        FDisplaySettings.FAxisXDisInfo.FDispUnit = UnitOf(XUnitCbx);
        UpdateDisInfo();
    });
    XColorBtn = new QPushButton("Color", x);
    XColorBtn->setObjectName("XColorBtn");
    XColorBtn->setToolTip("Change color");
    XColorBtn->setAutoDefault(false);
    xr->addWidget(XColorBtn);
    connect(XColorBtn, &QPushButton::clicked, this,
            [this] { ChooseColor(FDisplaySettings.FAxisXDisInfo, XColorBtn); });
    box->addWidget(x);
    for (int i = 0; i < 8; ++i) {
        TChanSetView& v = FChan[static_cast<std::size_t>(i)];
        const QString n = QString::number(i + 1);
        auto* row = new QHBoxLayout;
        v.AxisChk = new QCheckBox("Y" + n + " Axis", FDisplayPage);
        v.AxisChk->setObjectName("YAxisChk" + n);
        v.AxisChk->installEventFilter(this);
        row->addWidget(v.AxisChk);
        row->addWidget(new QLabel("Offset:", FDisplayPage));
        v.OffsetEdt = AddCheckedEdit(("YOffsetEdt" + std::to_string(i + 1)).c_str(), [this, i](const MyAnsiString& T) {
            return OsciAxisValue(FDisplaySettings.GetAxisDisInfoAt(i).FOffset, T, FUnits, {});
        });
        row->addWidget(v.OffsetEdt);
        row->addWidget(new QLabel("Division width:", FDisplayPage));
        v.DivWidthEdt =
            AddCheckedEdit(("YDivWidthEdt" + std::to_string(i + 1)).c_str(), [this, i](const MyAnsiString& T) {
                return OsciAxisValue(FDisplaySettings.GetAxisDisInfoAt(i).FDivWidth, T, FUnits, {});
            });
        row->addWidget(v.DivWidthEdt);
        v.ColorBtn = new QPushButton("Color", FDisplayPage);
        v.ColorBtn->setObjectName("YColorBtn" + n);
        v.ColorBtn->setToolTip("Change color");
        v.ColorBtn->setAutoDefault(false);
        row->addWidget(v.ColorBtn);
        box->addLayout(row);
        connect(v.AxisChk, &QCheckBox::toggled, this, [this, i](bool On) {
            if (!FUpdating) FDisplaySettings.GetAxisDisInfoAt(i).FVisible = On;
        });
        connect(v.ColorBtn, &QPushButton::clicked, this, [this, i] {
            ChooseColor(FDisplaySettings.GetAxisDisInfoAt(i), FChan[static_cast<std::size_t>(i)].ColorBtn);
        });
    }
    // The dialog is as tall as its longest page: what this page does not
    // need stays below the last row (not inside the "X Axis" group).
    box->addStretch(1);
    FPages->addTab(FDisplayPage, "Display");
}

void TOsciSetView::BuildAdvancedPage() {
    FAdvancedPage = new QWidget(this);
    auto* grid = new QGridLayout(FAdvancedPage);
    PretriggerChk = new QCheckBox("Pretrigger", FAdvancedPage);
    PretriggerChk->setObjectName("PretriggerChk");
    PretriggerChk->installEventFilter(this);
    grid->addWidget(PretriggerChk, 0, 0);
    PretriggerEdt = AddCheckedEdit("PretriggerEdt", [this](const MyAnsiString& T) { return FRules.Pretrigger(T, FFacts.Version); });
    grid->addWidget(PretriggerEdt, 0, 1);
    grid->addWidget(new QLabel("%", FAdvancedPage), 0, 2);
    connect(PretriggerChk, &QCheckBox::toggled, this, [this](bool On) {
        if (FUpdating) return;
        FSettings->SetPretrigger(On);
        Enable(PretriggerEdt, On && PretriggerChk->isEnabled());
    });
    DelayChk = new QCheckBox("Delay", FAdvancedPage);
    DelayChk->setObjectName("DelayChk");
    DelayChk->installEventFilter(this);
    grid->addWidget(DelayChk, 1, 0);
    DelayEdt = AddCheckedEdit("DelayEdt", [this](const MyAnsiString& T) {
        return FRules.Delay(T, UnitOf(DelayUnitCbx), FFacts.Version);
    });
    grid->addWidget(DelayEdt, 1, 1);
    DelayUnitCbx = NewCombo(FAdvancedPage, "DelayUnitCbx");
    grid->addWidget(DelayUnitCbx, 1, 2);
    connect(DelayChk, &QCheckBox::toggled, this, [this](bool On) {
        if (FUpdating) return;
        FSettings->SetDelay(On);
        Enable(DelayEdt, On);
        Enable(DelayUnitCbx, On);
    });
    connect(DelayUnitCbx, &QComboBox::currentIndexChanged, this, [this] {
        if (FUpdating) return;
        FSettings->SetDelTimeDispUnit(UnitOf(DelayUnitCbx));
        DelayEdt->setText(ToQt(FRules.DelayText(UnitOf(DelayUnitCbx))));
    });
    ShowResultChk = new QCheckBox("Show always result in countinuous mode", FAdvancedPage);
    ShowResultChk->setObjectName("ShowResultChk");
    ShowResultChk->installEventFilter(this);
    grid->addWidget(ShowResultChk, 2, 0, 1, 3);
    connect(ShowResultChk, &QCheckBox::toggled, this, [this](bool On) {
        if (!FUpdating) FSettings->SetShowResult(On);
    });
    auto* rec = new QGroupBox("Set Recording Time  ", FAdvancedPage);
    rec->setObjectName("SetRecTimeGbx");
    auto* rg = new QGridLayout(rec);
    rg->addWidget(new QLabel("Sample Period:", rec), 0, 0);
    SamplePeriodEdt = AddCheckedEdit("SamplePeriodEdt", [this](const MyAnsiString& T) {
        TOsciFieldResult r = FRules.SamplePeriod(T, UnitOf(SamplePeriodUnitCbx), FFacts.Version);
        ShowRecTime();
        return r;
    });
    rg->addWidget(SamplePeriodEdt, 0, 1);
    SamplePeriodUnitCbx = NewCombo(rec, "SamplePeriodUnitCbx");
    rg->addWidget(SamplePeriodUnitCbx, 0, 2);
    connect(SamplePeriodUnitCbx, &QComboBox::currentIndexChanged, this, [this] {
        if (FUpdating) return;
        FSettings->SetAdvRecTimeUnit(UnitOf(SamplePeriodUnitCbx));
        SamplePeriodEdt->setText(ToQt(FRules.SamplePeriodText(UnitOf(SamplePeriodUnitCbx))));
    });
    rg->addWidget(new QLabel("Number of Samples:", rec), 1, 0);
    NrOfSamplesEdt = AddCheckedEdit("NrOfSamplesEdt", [this](const MyAnsiString& T) {
        TOsciFieldResult r = FRules.NrOfSamples(T);
        ShowRecTime();
        return r;
    });
    rg->addWidget(NrOfSamplesEdt, 1, 1);
    grid->addWidget(rec, 3, 0, 1, 3);
    grid->setRowStretch(4, 1);
    FPages->addTab(FAdvancedPage, "Advanced");
}

// --- showing -----------------------------------------------------------------

MyAnsiString TOsciSetView::UnitOf(QComboBox* Box) const { return FromQt(Box->currentText()); }

void TOsciSetView::FillUnitBox(QComboBox* Box, const MyAnsiString& Unit) {
    Box->clear();
    Box->addItems(ToQt(FUnits.Names()));
    const int i = Box->findText(ToQt(Unit), Qt::MatchFixedString);
    if (i >= 0)
        Box->setCurrentIndex(i);
    else if (!Unit.empty()) {
        // A unit the catalogue lacks stays selectable (it counts as seconds).
        Box->addItem(ToQt(Unit));
        Box->setCurrentIndex(Box->count() - 1);
    }
}

void TOsciSetView::ShowRecTime() {
    const bool was = std::exchange(FUpdating, true);
    RecTimeEdt->setText(ToQt(FRules.RecTimeText(UnitOf(RecTimeUnitCbx))));
    SamplePeriodEdt->setText(ToQt(FRules.SamplePeriodText(UnitOf(SamplePeriodUnitCbx))));
    NrOfSamplesEdt->setText(QString::number(FSettings->NrOfSamples()));
    FUpdating = was;
}

void TOsciSetView::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    FormShow();
    // The rows were filled just now: once their layouts have taken the new
    // entries, wide enough for the longest of them.
    // Once the pages shown change, the dialog is sized to them anew.
    QTimer::singleShot(0, this, [this] {
        resize(FFitToPages ? sizeHint() : size().expandedTo(sizeHint()));
        FFitToPages = false;
    });
}

void TOsciSetView::FormShow() {
    FCheckFailed = false;
    // The catalogue's time units, looked up when shown: the dialog may be
    // made before the catalogue is read.
    if (!FTimeBaseGiven) {
        FTimeBaseUnit = UnitManager().GetBaseUnitWithName("Time");
        FUnits = TOsciTimeUnits(FTimeBaseUnit);
    }
    TGeneralSettings& s = *FSettings;
    FUpdating = true;
    FillUnitBox(RecTimeUnitCbx, s.RecTimeDispUnit());
    FillUnitBox(SamplePeriodUnitCbx, s.AdvRecTimeUnit());
    FillUnitBox(DelayUnitCbx, s.DelTimeDispUnit());
    FillUnitBox(XUnitCbx, FDisplaySettings.FAxisXDisInfo.FDispUnit);
    AcqModeCbx->setCurrentIndex(s.AcqMode() == amContinuous ? 1 : 0);
    PretriggerEdt->setText(QString::number(s.PretValue()));
    DelayEdt->setText(ToQt(FRules.DelayText(UnitOf(DelayUnitCbx))));
    ShowResultChk->setChecked(s.ShowResult());
    FUpdating = false;
    ShowRecTime();
    // The stored recording time is checked as if the user had left the field.
    LeaveField(RecTimeEdt);

    // Trigger page.
    FUpdating = true;
    TrigCondCbx->clear();
    TrigCondCbx->addItems(ToQt(OsciTriggerConditions(FFacts.TrigChanCount)));
    FUpdating = false;
    for (int t = 0; t < 2; ++t) {
        TTrigSetView& v = FTrig[static_cast<std::size_t>(t)];
        const TTriggerSettings& ts = s.GetTriggerSettings(t);
        v.LevelEdt->setText(ToQt(OsciNumberText(ts.FVarValue)));
        FUpdating = true;
        v.DirCbx->clear();
        v.Dirs = Variables() ? OsciOfferedSections(*Variables(), true, FFacts.Version)
                             : std::vector<TDirItem*>{};
        int sel = v.Dirs.empty() ? -1 : 0;
        for (std::size_t i = 0; i < v.Dirs.size(); ++i) {
            v.DirCbx->addItem(ToQt(v.Dirs[i]->Caption()));
            if (v.Dirs[i]->Name() == ts.FDirName) sel = static_cast<int>(i);
        }
        v.DirCbx->setCurrentIndex(sel);
        FUpdating = false;
        TriggerSectionChange(t);
    }
    const int cond = s.TrigCond() >= 1 && s.TrigCond() <= 4 && s.TrigCond() < TrigCondCbx->count() ? s.TrigCond() : 0;
    FUpdating = true;
    TrigCondCbx->setCurrentIndex(cond);
    FUpdating = false;
    TriggerConditionChange(cond, false);

    // Channels.
    for (int i = 0; i < 8; ++i) {
        TChanSetView& v = FChan[static_cast<std::size_t>(i)];
        TChannelSettings& cs = s.GetChannelSettings(i);
        FUpdating = true;
        v.DirCbx->clear();
        v.VarCbx->clear();
        v.Dirs.clear();
        v.Vars.clear();
        if (i < FFacts.ChanCount) {
            v.Group->setEnabled(true);
            v.Chk->setChecked(cs.FChannelOn);
            v.Chk->setEnabled(cs.FEnabled);
            v.DirCbx->setEnabled(true);
            v.VarCbx->setEnabled(true);
            if (Variables()) v.Dirs = OsciOfferedSections(*Variables(), false, FFacts.Version);
            int sel = v.Dirs.empty() ? -1 : 0;
            for (std::size_t d = 0; d < v.Dirs.size(); ++d) {
                v.DirCbx->addItem(ToQt(v.Dirs[d]->Caption()));
                if (v.Dirs[d]->Name() == cs.FDirName) sel = static_cast<int>(d);
            }
            v.DirCbx->setCurrentIndex(sel);
            FUpdating = false;
            ShowOn(v.DirCbx, cs.FChannelOn);
            ShowOn(v.VarCbx, cs.FChannelOn);
            ChannelSectionChange(i);
        } else {
            v.Chk->setChecked(false);
            v.Chk->setEnabled(false);
            Enable(v.DirCbx, false);
            Enable(v.VarCbx, false);
            v.Group->setEnabled(false);
            FUpdating = false;
        }
    }
    UpdateDisInfo();
    UpdateDependentControls();
}

void TOsciSetView::UpdateDependentControls() {
    const TGeneralSettings& s = *FSettings;
    const bool was = std::exchange(FUpdating, true);
    const bool trig = s.TrigCond() != tcNone;
    PretriggerChk->setEnabled(trig);
    if (!trig) FSettings->SetPretrigger(false);
    PretriggerChk->setChecked(s.Pretrigger());
    Enable(PretriggerEdt, trig && s.Pretrigger());
    DelayChk->setEnabled(true);
    DelayChk->setChecked(s.Delay());
    Enable(DelayEdt, s.Delay());
    Enable(DelayUnitCbx, s.Delay());
    ShowResultChk->setEnabled(s.AcqMode() == amContinuous);
    FUpdating = was;
}

void TOsciSetView::UpdateDisInfo() {
    const bool was = std::exchange(FUpdating, true);
    for (int i = 0; i < 8 && i < FDisplaySettings.YAxisCount(); ++i) {
        const TAxisDisplayInfo& a = FDisplaySettings.GetAxisDisInfoAt(i);
        TChanSetView& v = FChan[static_cast<std::size_t>(i)];
        ShowColor(v.ColorBtn, a.FColor);
        v.AxisChk->setChecked(a.FVisible);
        v.OffsetEdt->setText(ToQt(OsciNumberText(a.FOffset)));
        v.DivWidthEdt->setText(ToQt(OsciNumberText(a.FDivWidth)));
    }
    const TAxisDisplayInfo& x = FDisplaySettings.FAxisXDisInfo;
    ShowColor(XColorBtn, x.FColor);
    XOffsetEdt->setText(ToQt(OsciNumberText(FUnits.FromSeconds(x.FOffset, x.FDispUnit))));
    XDivWidthEdt->setText(ToQt(OsciNumberText(FUnits.FromSeconds(x.FDivWidth, x.FDispUnit))));
    FUpdating = was;
}

// --- channels and triggers ---------------------------------------------------

void TOsciSetView::ChannelSectionChange(int Index) {
    TChanSetView& v = FChan[static_cast<std::size_t>(Index)];
    TChannelSettings& cs = FSettings->GetChannelSettings(Index);
    const bool was = std::exchange(FUpdating, true);
    OfferSectionVariables(v, cs, Variables(), false, FFacts.Version);
    HintLongText(v.DirCbx);
    FUpdating = was;
    ChannelVariableChange(Index);
}

void TOsciSetView::ChannelVariableChange(int Index) {
    TChanSetView& v = FChan[static_cast<std::size_t>(Index)];
    const int d = v.DirCbx->currentIndex();
    const int i = v.VarCbx->currentIndex();
    HintLongText(v.VarCbx);
    if (d < 0 || i < 0 || i >= static_cast<int>(v.Vars.size())) return;
    OsciTakeVariable(FSettings->GetChannelSettings(Index), *v.Dirs[static_cast<std::size_t>(d)],
                     *v.Vars[static_cast<std::size_t>(i)]);
}

void TOsciSetView::SetTriggerGroupOn(int Index, bool On) {
    TTrigSetView& v = FTrig[static_cast<std::size_t>(Index)];
    for (QWidget* w : {static_cast<QWidget*>(v.DirCbx), static_cast<QWidget*>(v.VarCbx),
                       static_cast<QWidget*>(v.EventCbx), static_cast<QWidget*>(v.LevelEdt)})
        Enable(w, On);
    v.Group->setEnabled(On);
}

void TOsciSetView::TriggerConditionChange(int Index, bool ByUser) {
    TGeneralSettings& s = *FSettings;
    for (int t = 0; t < 2; ++t) {
        SetTriggerGroupOn(t, false);
        s.GetTriggerSettings(t).FTriggerOn = false;
    }
    s.SetTrigCond(tcNone);
    auto on = [&](int t) {
        SetTriggerGroupOn(t, true);
        s.GetTriggerSettings(t).FTriggerOn = true;
    };
    switch (Index) {
    case 1:
        on(0);
        s.SetTrigCond(tcTrigA);
        TriggerSectionChange(0);
        break;
    case 2:
        on(1);
        s.SetTrigCond(tcTrigB);
        TriggerSectionChange(1);
        break;
    case 3:
    case 4:
        on(0);
        on(1);
        s.SetTrigCond(Index == 3 ? tcTrigAAndB : tcTrigAOrB);
        TriggerSectionChange(0);
        TriggerSectionChange(1);
        break;
    default: break;
    }
    if (ByUser) UpdateDependentControls();
}

void TOsciSetView::TriggerSectionChange(int Index) {
    TTrigSetView& v = FTrig[static_cast<std::size_t>(Index)];
    TTriggerSettings& ts = FSettings->GetTriggerSettings(Index);
    const bool was = std::exchange(FUpdating, true);
    OfferSectionVariables(v, ts, Variables(), true, FFacts.Version);
    HintLongText(v.DirCbx);
    FUpdating = was;
    TriggerVariableChange(Index);
}

void TOsciSetView::TriggerVariableChange(int Index) {
    TTrigSetView& v = FTrig[static_cast<std::size_t>(Index)];
    TTriggerSettings& ts = FSettings->GetTriggerSettings(Index);
    const int d = v.DirCbx->currentIndex();
    const int i = v.VarCbx->currentIndex();
    HintLongText(v.VarCbx);
    if (d >= 0 && i >= 0 && i < static_cast<int>(v.Vars.size()))
        OsciTakeVariable(ts, *v.Dirs[static_cast<std::size_t>(d)], *v.Vars[static_cast<std::size_t>(i)]);
    const TOsciEventKind kind =
        i >= 0 ? OsciEventKind(ts.FVarType, FFacts.Version) : TOsciEventKind::None;
    switch (kind) {
    case TOsciEventKind::Value:
        Enable(v.LevelEdt, ts.FTriggerOn);
        v.LevelLbl->setText(ToQt(OsciLevelCaption(ts.FVarUnit.Str())));
        break;
    case TOsciEventKind::Bit:
        Enable(v.LevelEdt, false);
        v.LevelLbl->setText(QString());
        break;
    case TOsciEventKind::None: break;
    }
    const bool was = std::exchange(FUpdating, true);
    v.EventCbx->clear();
    v.Events = OsciEvents(kind);
    int sel = v.Events.empty() ? -1 : 0;
    for (std::size_t e = 0; e < v.Events.size(); ++e) {
        v.EventCbx->addItem(v.Events[e].Caption);
        if (v.Events[e].Value == ts.FTrigEvent) sel = static_cast<int>(e);
    }
    v.EventCbx->setCurrentIndex(sel);
    FUpdating = was;
    TriggerEventChange(Index);
}

void TOsciSetView::TriggerEventChange(int Index) {
    TTrigSetView& v = FTrig[static_cast<std::size_t>(Index)];
    const int e = v.EventCbx->currentIndex();
    if (e >= 0 && e < static_cast<int>(v.Events.size()))
        FSettings->GetTriggerSettings(Index).FTrigEvent = v.Events[static_cast<std::size_t>(e)].Value;
}

// --- colours -----------------------------------------------------------------

void TOsciSetView::ChooseColor(TAxisDisplayInfo& Axis, QPushButton* Button) {
    TColorDialogRequest request{static_cast<std::uint32_t>(Axis.FColor)};
    if (!ShellServices().ColorDialog(request)) return;
    Axis.FColor = static_cast<std::int32_t>(request.Color & 0xFFFFFF);
    ShowColor(Button, Axis.FColor);
}

void TOsciSetView::SaveColorSet() {
    OsciSaveColorSet(OsciManager().ActiveSettings(), FDisplaySettings);
    OsciManager().MarkDefaultsModifiedByUser();
}

// --- fields and keys ---------------------------------------------------------

void TOsciSetView::LeaveField(QLineEdit* Edit) {
    auto it = FChecks.find(Edit);
    if (it == FChecks.end()) return;
    const TOsciFieldResult r = it->second(FromQt(Edit->text()));
    Edit->setText(ToQt(r.Text));
    FCheckFailed = !r.Ok;
    if (r.Ok) return;
    MessageDlg(r.Message, TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK});
    Edit->selectAll();
    // The focus goes back once the focus change under way is over.
    QTimer::singleShot(0, Edit, [Edit] {
        Edit->setFocus(Qt::OtherFocusReason);
        Edit->selectAll();
    });
}

bool TOsciSetView::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::FocusOut) {
        auto* edit = qobject_cast<QLineEdit*>(Watched);
        const auto reason = static_cast<QFocusEvent*>(Event)->reason();
        // Leaving towards "Cancel" (or to another window) checks nothing.
        if (edit && edit->isEnabled() && reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason &&
            QApplication::focusWidget() != CancelBtn)
            LeaveField(edit);
    } else if (Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (auto* check = qobject_cast<QCheckBox*>(Watched)) {
                check->toggle();
                return true;
            }
            if (qobject_cast<QLineEdit*>(Watched)) {
                focusNextChild();
                return true;
            }
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

} // namespace vo
