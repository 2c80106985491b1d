/*
 * Builds the curve creation dialog and moves data between its widgets and a flow object that
 * decides what is shown. ShowModal binds the flow and runs the dialog's loop; Refresh writes the
 * flow's state into the widgets and Store takes the user's input back. Next and Back run Store,
 * then the flow's step, then Refresh, so input is handed over before the widgets are overwritten.
 * FFilling marks the time in which Refresh itself changes the combo boxes, so that their signals
 * are not taken for a user's choice.
 */
#include "curves/gui/Wizard.h"

#include "curves/CurveValues.h"
#include "curves/WizardFlow.h"
#include "curves/gui/ocCDtWnd.h"
#include "kernel/ShellServices.h"
#include "kernel/gui/QtText.h"
#include "platform/FileNames.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vo {

// Widgets made here without a parent get one when they are added to a layout or to WizardPgc, so
// Qt deletes them with the dialog.
TWizardForm::TWizardForm(QWidget* Parent) : QDialog(Parent) {
    resize(369, 337);
    auto* Layout = new QVBoxLayout(this);
    WizardPgc = new QStackedWidget(this);
    Layout->addWidget(WizardPgc);

    // Curve type.
    auto* TypePage = new QWidget;
    auto* TypeLayout = new QGridLayout(TypePage);
    TypeLayout->addWidget(new QLabel("Select Curve Type:"), 0, 0, 1, 2);
    CurveTypeCbo = new QComboBox;
    TypeLayout->addWidget(CurveTypeCbo, 1, 0, 1, 2);
    XDimLbl = new QLabel;
    XDimLbl->setAlignment(Qt::AlignRight);
    YDimLbl = new QLabel;
    YDimLbl->setAlignment(Qt::AlignRight);
    TypeLayout->addWidget(XDimLbl, 2, 1);
    TypeLayout->addWidget(YDimLbl, 3, 1);
    // The type's picture: its Y over its X (CurveTypePicture).
    CurveTypeImage = new QLabel;
    CurveTypeImage->setMinimumSize(120, 80);
    CurveTypeImage->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    TypeLayout->addWidget(CurveTypeImage, 2, 0, 2, 1);
    TypeLayout->setRowStretch(4, 1);
    // The order of these addWidget calls gives the page numbers: Refresh casts the flow's page to
    // an int and uses it as the index, so the four pages must keep the flow's order from 0 to 3.
    WizardPgc->addWidget(TypePage);

    // Curve settings.
    auto* SetPage = new QWidget;
    auto* SetLayout = new QGridLayout(SetPage);
    SetLayout->addWidget(new QLabel("Curve Name:"), 0, 0);
    CurveNameEdt = new QLineEdit;
    CurveNameEdt->setMaxLength(TWizardFlow::MaxNameLength);
    SetLayout->addWidget(CurveNameEdt, 0, 1, 1, 2);
    SetLayout->addWidget(new QLabel("Setpoint Calculation Wizard:"), 1, 0);
    WizardTypeCbo = new QComboBox;
    // As wide as the longest generator name.
    WizardTypeCbo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    SetLayout->addWidget(WizardTypeCbo, 1, 1, 1, 2);
    for (int K = 0; K < 7; ++K) {
        ParLbl[K] = new QLabel;
        ParEdt[K] = new QLineEdit;
        ParUnitLbl[K] = new QLabel;
        SetLayout->addWidget(ParLbl[K], 2 + K, 0);
        SetLayout->addWidget(ParEdt[K], 2 + K, 1);
        SetLayout->addWidget(ParUnitLbl[K], 2 + K, 2);
    }
    CurveIDLbl = new QLabel("Curve ID (1..100):");
    CurveIDEdt = new QSpinBox;
    CurveIDEdt->setRange(1, 100);
    SetLayout->addWidget(CurveIDLbl, 9, 0);
    SetLayout->addWidget(CurveIDEdt, 9, 1);
    Label1 = new QLabel("File Name:");
    Edit1 = new QLineEdit;
    Button1 = new QPushButton("Browse...");
    // Buttons in a QDialog are auto-default unless told otherwise and would then be clicked by
    // Enter; keyPressEvent uses that key to move the focus.
    Button1->setAutoDefault(false);
    SetLayout->addWidget(Label1, 10, 0);
    SetLayout->addWidget(Edit1, 10, 1);
    SetLayout->addWidget(Button1, 10, 2);
    WizardPgc->addWidget(SetPage);

    // Calculated curve data.
    auto* InfoPage = new QWidget;
    auto* InfoLayout = new QGridLayout(InfoPage);
    CurveInfoLbl = new QLabel;
    CurveInfoLbl->setWordWrap(true);
    InfoLayout->addWidget(CurveInfoLbl, 0, 0, 1, 3);
    for (int K = 0; K < 7; ++K) {
        InfoLbl[K] = new QLabel;
        InfoEdt[K] = new QLineEdit;
        InfoEdt[K]->setEnabled(false);
        InfoUnitLbl[K] = new QLabel;
        InfoLayout->addWidget(InfoLbl[K], 1 + K, 0);
        InfoLayout->addWidget(InfoEdt[K], 1 + K, 1);
        InfoLayout->addWidget(InfoUnitLbl[K], 1 + K, 2);
    }
    InfoLayout->setRowStretch(8, 1);
    WizardPgc->addWidget(InfoPage);

    // Number of set points.
    auto* PointsPage = new QWidget;
    auto* PointsLayout = new QGridLayout(PointsPage);
    NoOfSetPointsProposalLbl = new QLabel;
    PointsLayout->addWidget(NoOfSetPointsProposalLbl, 0, 0, 1, 2);
    PointsLayout->addWidget(new QLabel("Number of setpoints:"), 1, 0);
    NoOfSetPointsEdt = new QSpinBox;
    NoOfSetPointsEdt->setRange(TWizardFlow::MinSetPoints, TWizardFlow::MaxSetPoints);
    NoOfSetPointsEdt->setValue(TWizardFlow::MinSetPoints);
    PointsLayout->addWidget(NoOfSetPointsEdt, 1, 1);
    PointsLayout->setRowStretch(2, 1);
    WizardPgc->addWidget(PointsPage);

    auto* Buttons = new QHBoxLayout;
    BackBtn = new QPushButton("< Back");
    NextBtn = new QPushButton("Next >");
    CancelBtn = new QPushButton("Cancel");
    for (QPushButton* B : {BackBtn, NextBtn, CancelBtn})
        B->setAutoDefault(false);
    BackBtn->setEnabled(false);
    Buttons->addStretch();
    Buttons->addWidget(BackBtn);
    Buttons->addWidget(NextBtn);
    Buttons->addWidget(CancelBtn);
    Layout->addLayout(Buttons);

    connect(NextBtn, &QPushButton::clicked, this, [this] { NextClick(); });
    connect(BackBtn, &QPushButton::clicked, this, [this] { BackClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button1, &QPushButton::clicked, this, [this] { BrowseClick(); });
    connect(CurveTypeCbo, &QComboBox::currentIndexChanged, this, [this](int I) {
        // Refresh triggers this signal too, and clear() reports index -1; both are passed over. No
        // Store is needed first: the other pages are left only through Next and Back, which have
        // stored their input.
        if (FFilling || !FFlow || I < 0)
            return;
        FFlow->SelectCurveType(I);
        Refresh();
    });
    connect(WizardTypeCbo, &QComboBox::currentIndexChanged, this, [this](int I) {
        if (FFilling || !FFlow || I < 0)
            return;
        // The typed values go into the rows of the generator still selected. SelectWizard and
        // Refresh come after, or Refresh would put the old texts over what the user typed.
        Store();
        FFlow->SelectWizard(I);
        Refresh();
    });
}

void TWizardForm::Bind(TWizardFlow& Flow) {
    FFlow = &Flow;
    Refresh();
}

void TWizardForm::PlaceCentred() {
    adjustSize();
    // Over the window the user works in, else the screen: the same place
    // every time, not wherever the window manager puts a new window.
    QWidget* over = QApplication::activeWindow();
    if (over == this)
        over = nullptr;
    QRect area = over ? over->frameGeometry() : QRect();
    if (!area.isValid() && screen())
        area = screen()->availableGeometry();
    // With an area of 1920 x 1040 at 0,0 the centre is 959,519; a dialog of 369 x 337 goes to
    // 775,351.
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

TModalResult TWizardForm::ShowModal(TWizardFlow& Flow) {
    // The flow's drive may go while the dialog is open (every other task
    // runs inside its loop): the flow tells the user, the dialog closes.
    // However the loop ends, the form forgets the flow, which lives on the
    // caller's stack.
    struct TUnbind {
        TWizardForm& Form;
        TWizardFlow& Flow;
        ~TUnbind() {
            Flow.OnDriveGone = nullptr;
            Form.FFlow = nullptr;
        }
    } unbind{*this, Flow};
    // A drive already lost gives mrCancel before anything is shown; unbind is in place by then, so
    // this return clears the flow's handler too.
    if (Flow.DriveGone())
        return mrCancel;
    Flow.OnDriveGone = [this] {
        if (isVisible())
            reject();
    };
    Bind(Flow);
    PlaceCentred();
    NextBtn->setFocus();
    const int R = ExecModal(*this);
    // The drive can be lost after Finish but before the loop returns, so even an accepted dialog
    // then counts as cancelled.
    return R == QDialog::Accepted && !Flow.DriveGone() ? mrOk : mrCancel;
}

namespace {

// The picture of a curve type: its Y over its X, an S-shaped move between
// two axes captioned with the dimensions.
QPixmap CurveTypePicture(const MyAnsiString& XCaption, const MyAnsiString& YCaption) {
    QPixmap pm(160, 100);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QFont f = p.font();
    f.setPointSizeF(7);
    p.setFont(f);
    const QRect plot(24, 8, 128, 72);
    p.setPen(QPen(Qt::black, 1));
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
    QPainterPath path;
    for (int i = 0; i <= 64; ++i) {
        const double t = i / 64.0;
        // Rises from 0 to 1 and is flat at both ends: t = 0.25 gives 0.15625, t = 0.5 gives 0.5.
        // Scaled by 72 - 8 = 64 pixels, the curve starts at y = 79, passes 47 in the middle and
        // ends at 15, clear of the plot's top edge at 8.
        const double y = t * t * (3 - 2 * t);
        const QPointF pt(plot.left() + t * plot.width(), plot.bottom() - y * (plot.height() - 8));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    p.setPen(QPen(QColor(255, 0, 0), 2));
    p.drawPath(path);
    p.setPen(Qt::black);
    p.drawText(QRect(plot.left(), plot.bottom() + 2, plot.width(), 16), Qt::AlignCenter, ToQt(XCaption));
    p.save();
    // Moves the origin into the left margin and turns it, so the caption reads upwards. In turned
    // coordinates the box runs 72 pixels along the axis, and its height of 16 covers x = 2 to 18.
    p.translate(10, plot.center().y());
    p.rotate(-90);
    p.drawText(QRect(-plot.height() / 2, -8, plot.height(), 16), Qt::AlignCenter, ToQt(YCaption));
    p.restore();
    return pm;
}

} // namespace

void TWizardForm::Refresh() {
    if (!FFlow)
        return;
    const TWizardFlow& F = *FFlow;
    // Must stay set until the last widget is filled: clear(), addItem() and setCurrentIndex() can
    // emit currentIndexChanged, whose handlers would change the flow and call Refresh again from
    // inside itself.
    FFilling = true;
    CurveTypeCbo->clear();
    for (int I = 0; I < F.GetCurveTypeCount(); ++I)
        CurveTypeCbo->addItem(ToQt(F.GetCurveTypeCaption(I)));
    CurveTypeCbo->setCurrentIndex(F.GetCurveTypeIndex());
    XDimLbl->setText(ToQt(F.GetXDimCaption()));
    YDimLbl->setText(ToQt(F.GetYDimCaption()));
    CurveTypeImage->setPixmap(CurveTypePicture(F.GetXDimCaption(), F.GetYDimCaption()));
    CurveNameEdt->setText(ToQt(F.GetCurveName()));
    WizardTypeCbo->clear();
    for (const MyAnsiString& C : F.GetWizardCaptions())
        WizardTypeCbo->addItem(ToQt(C));
    WizardTypeCbo->setCurrentIndex(F.GetWizardIndex());
    WizardTypeCbo->setEnabled(F.GetWizardListEnabled());
    for (int K = 0; K < 7; ++K) {
        // Row K of the flow is row K of the widgets, for the parameters as for the calculated
        // data; the label, edit and unit of a row are shown or hidden together.
        const TWizardRow& P = F.GetParRow(K);
        ParLbl[K]->setText(ToQt(P.Caption));
        ParEdt[K]->setText(ToQt(P.Text));
        ParUnitLbl[K]->setText(ToQt(P.UnitCaption));
        for (QWidget* W : {static_cast<QWidget*>(ParLbl[K]), static_cast<QWidget*>(ParEdt[K]),
                           static_cast<QWidget*>(ParUnitLbl[K])})
            W->setVisible(P.Visible);
        const TWizardRow& I = F.GetInfoRow(K);
        InfoLbl[K]->setText(ToQt(I.Caption));
        InfoEdt[K]->setText(ToQt(I.Text));
        InfoUnitLbl[K]->setText(ToQt(I.UnitCaption));
        for (QWidget* W : {static_cast<QWidget*>(InfoLbl[K]), static_cast<QWidget*>(InfoEdt[K]),
                           static_cast<QWidget*>(InfoUnitLbl[K])})
            W->setVisible(I.Visible);
    }
    CurveIDLbl->setText(ToQt(F.GetCurveIDLabel()));
    // The range comes first, since a spin box clamps its value: with 1..10 still set, an ID of 50
    // would become 10.
    CurveIDEdt->setRange(1, F.GetCurveIDLimit());
    CurveIDEdt->setValue(F.GetCurveID());
    for (QWidget* W : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Button1)})
        W->setVisible(F.GetFileControlsVisible());
    // Shown in display form; Store turns it back with StoredPathFromDisplay, so the two
    // conversions must stay a pair.
    Edit1->setText(ToQt(DisplayPath(F.AFileName)));
    CurveInfoLbl->setText(ToQt(F.GetCurveInfoText()));
    NoOfSetPointsProposalLbl->setText(ToQt(F.GetProposalText()));
    NoOfSetPointsEdt->setValue(F.GetNoOfSetPoints());
    WizardPgc->setCurrentIndex(static_cast<int>(F.GetPage()));
    setWindowTitle(ToQt(F.GetCaption()));
    NextBtn->setText(ToQt(F.GetNextCaption()));
    BackBtn->setEnabled(F.GetBackEnabled());
    FFilling = false;
}

void TWizardForm::Store() {
    if (!FFlow)
        return;
    FFlow->SetCurveName(FromQt(CurveNameEdt->text()));
    // Hidden rows are skipped, so their leftover texts do not reach the flow.
    for (int K = 0; K < 7; ++K)
        if (FFlow->GetParRow(K).Visible)
            FFlow->SetParText(K, FromQt(ParEdt[K]->text()));
    // Takes in a number still being typed before value() is read.
    CurveIDEdt->interpretText();
    FFlow->SetCurveID(CurveIDEdt->value());
    NoOfSetPointsEdt->interpretText();
    FFlow->SetNoOfSetPoints(NoOfSetPointsEdt->value());
    FFlow->AFileName = StoredPathFromDisplay(FileNameFromQt(Edit1->text()));
}

void TWizardForm::NextClick() {
    if (!FFlow)
        return;
    Store();
    // True means the creation is finished. Otherwise the dialog stays open and Refresh shows the
    // page the flow is on now.
    const bool Done = FFlow->Next();
    Refresh();
    NextBtn->setFocus();
    if (Done)
        accept();
}

void TWizardForm::BackClick() {
    if (!FFlow)
        return;
    // Stored before going back, or Refresh would lose what was typed on the page being left.
    Store();
    FFlow->Back();
    Refresh();
    NextBtn->setFocus();
}

void TWizardForm::BrowseClick() {
    TOpenDialogRequest R;
    R.Filter = "Curve Values (*.csv)|*.csv";
    R.Title = "Import Curve Values";
    R.DefaultExt = "csv";
    R.ConfigDir = false;
    R.InitialDir = CurveValuesStartFolder();
    if (!ShellServices().OpenDialog(R))
        return;
    NoteCurveValuesFile(R.FileName);
    // Only the file name is updated. A Refresh here would overwrite the name and parameters typed
    // but not yet stored.
    Edit1->setText(ToQt(DisplayPath(R.FileName)));
    if (FFlow)
        FFlow->AFileName = R.FileName;
}

void TWizardForm::keyPressEvent(QKeyEvent* Event) {
    // Enter is caught before QDialog sees it, which would click the dialog's default button if it
    // has one; Escape cancels as the Cancel button does.
    switch (Event->key()) {
    case Qt::Key_Escape:
        reject();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter moves on to the next control; it closes nothing.
        focusNextChild();
        return;
    default:
        QDialog::keyPressEvent(Event);
    }
}

} // namespace vo
