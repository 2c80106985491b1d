/*
 * Draws one curve in a chart and keeps the drawing in step with the curve's service. SetCurve is
 * the entry for both ways of showing: the tree's show step takes the curve from the node's model,
 * the list window hands it in directly. The curve then goes into FSource, which the graph object
 * reads through two callbacks, and FitViewExecute derives divisions, offsets and captions from it.
 * Service updates lead back into UpdateView; the loss of the drive leads into DriveGone, which
 * empties the plot. The functions at the end hold the one program-wide graph window.
 */
#include "curves/gui/ocCurWnd.h"

#include "curves/Curve.h"
#include "curves/ocCCrMan.h"
#include "curves/ocCurSrv.h"
#include "devices/DevMan.h"
#include "kernel/CsServices.h"
#include "kernel/DriveQuestion.h"
#include "kernel/ModTree.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"
#include "parameters/UniMan.h"

#include <QAction>
#include <QFrame>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cctype>
#include <string>
#include <utility>

namespace vo {

namespace {

// Null for a missing curve and also for one whose service is of another type, so callers need a
// single test.
TCurveService* ServiceOf(const TCurve* C) {
    return C ? dynamic_cast<TCurveService*>(C->CurveSrv()) : nullptr;
}

} // namespace

TCurveViewForm::TCurveViewForm(TApplicationViewFactory& AOwner) : TQtApplicationView(AOwner) {
    QWidget* Panel = PanelWidget();
    auto* Layout = new QVBoxLayout(Panel);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);
    StandardTlb = new QToolBar(Panel);
    KeepToolBarSeparatorsTidy(*StandardTlb);
    EditCurveValues = new QAction("EditCurveValues", Panel);
    EditCurveValues->setToolTip("Edit Curve Values");
    FitView = new QAction("FitView", Panel);
    FitView->setToolTip("Fit View");
    BackToListView = new QAction("Back to Listview", Panel);
    BackToListView->setToolTip("Back to Listview");
    EditCurveValues->setIcon(ProgramImage(imgCurveModified));
    FitView->setIcon(ProgramImage(imgFitView));
    BackToListView->setIcon(ProgramImage(imgCurves));
    StandardTlb->addAction(BackToListView);
    StandardTlb->addAction(EditCurveValues);
    StandardTlb->addAction(FitView);
    // A bar has a button for an action only once the action was added, so the lookup has to follow
    // the addAction calls.
    BackTlb = qobject_cast<QToolButton*>(StandardTlb->widgetForAction(BackToListView));
    EditTlb = qobject_cast<QToolButton*>(StandardTlb->widgetForAction(EditCurveValues));
    FitViewTlb = qobject_cast<QToolButton*>(StandardTlb->widgetForAction(FitView));
    // The back and edit actions stay hidden, buttons and all: the list
    // window edits the values, and the graph shows in a window of its own
    // where there is no list to go back to.
    BackToListView->setVisible(false);
    EditCurveValues->setVisible(false);
    Layout->addWidget(StandardTlb);

    auto* Frame = new QFrame(Panel);
    Frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Frame->setAutoFillBackground(true);
    QPalette Pal = Frame->palette();
    Pal.setColor(QPalette::Window, Qt::white);
    Frame->setPalette(Pal);
    Panel1 = Frame;
    auto* ChartLayout = new QVBoxLayout(Panel1);
    ChartLayout->setContentsMargins(1, 1, 1, 1);
    GraphControl = new TGraphControl(Panel1);
    ChartLayout->addWidget(GraphControl);
    Layout->addWidget(Panel1, 1);

    // Starting scale for a chart without a curve. FitViewExecute overwrites it, except for the X
    // division when the fit yields none.
    GraphControl->SetDivValX(6);
    GraphControl->SetDivValY1(4);
    GraphControl->SetDivValY2(4);
    GraphControl->SetOfsValX(0);
    GraphControl->SetOfsValY1(0);
    GraphControl->SetOfsValY2(0);
    GraphControl->SetCaptionX("Time [ms]");
    // The graph object pulls its points from FSource through these two callbacks, so another curve
    // needs only a new source and a repaint.
    FGraphObject.SetOnSetFirst([this](double X) { FSource.SetFirst(X); });
    FGraphObject.SetOnGetValue([this](double& X, double& Y, bool& Valid) { FSource.GetValue(X, Y, Valid); });
    FGraphObject.Color = 255;
    FGraphObject.SecondY = false;
    GraphControl->SetGraph(1, &FGraphObject);

    QObject::connect(FitView, &QAction::triggered, [this] { FitViewExecute(); });
    QObject::connect(EditCurveValues, &QAction::triggered, [this] { EditCurveValuesExecute(); });
    QObject::connect(BackToListView, &QAction::triggered, [this] { BackToListViewExecute(); });
    // Both wait for UpdateView to enable them with the first curve.
    FitView->setEnabled(false);
    BackToListView->setEnabled(false);
}

// A view that went through vaDestroy has no client left; in any other case the client leaves the
// provider here before it is freed.
TCurveViewForm::~TCurveViewForm() {
    if (FServiceClient)
        FServiceClient->Disconnect();
}

void TCurveViewForm::Execute(TAppViewAction Action) {
    TApplicationView::Execute(Action);
    switch (Action) {
    case vaCreate:
        FServiceClient = std::make_unique<TServiceClient>();
        FServiceClient->SetOnUpdate([this](TServiceClient&) { ServiceClientUpdate(); });
        break;
    case vaShow: {
        // A node without a model, or with data that is no curve, gives an empty chart.
        SetCurve(Model() ? dynamic_cast<TCurve*>(Model()->Data()) : nullptr);
        // SetCurve has normally connected the client already; the GetConnected test keeps that
        // from happening twice.
        if (TCurveService* S = ServiceOf(FCurve); S && FServiceClient && !FServiceClient->GetConnected())
            FServiceClient->Connect(S->Provider());
        BackTlb->setEnabled(true);
        break;
    }
    // Hiding stops the updates but keeps FCurve; the next show step sets the curve anew.
    case vaHide:
        if (FServiceClient && FServiceClient->GetConnected())
            FServiceClient->Disconnect();
        break;
    case vaDestroy:
        if (FServiceClient)
            FServiceClient->Disconnect();
        FServiceClient.reset();
        break;
    default:
        break;
    }
}

// For a null curve the drive handle is cleared while an existing connection stays; updates that
// still arrive do nothing, because ServiceClientUpdate tests FCurve first.
void TCurveViewForm::SetCurve(TCurve* ACurve) {
    FCurve = ACurve;
    if (TCurveService* S = ServiceOf(FCurve)) {
        FDrive.Bind(S->Owner());
        // Kept as text because DriveGone names the drive in its message at a time when the drive
        // can no longer be asked.
        FDriveShown = DriveNameAndPlace(S->Owner());
        FDrive.SetOnGone([this] { DriveGone(); });
    } else {
        FDrive.Clear();
    }
    // The list window shows curves here without the tree's show step: the
    // view follows the curve's service all the same, so that values changed
    // in the values window are drawn at once.
    if (TCurveService* S = ServiceOf(FCurve)) {
        if (!FServiceClient) {
            FServiceClient = std::make_unique<TServiceClient>();
            FServiceClient->SetOnUpdate([this](TServiceClient&) { ServiceClientUpdate(); });
        }
        // A curve of another service comes with another provider, and the client has to leave the
        // old one first. With the same provider the connection is kept.
        if (FServiceClient->GetConnected() && FServiceClient->ServiceProvider() != &S->Provider())
            FServiceClient->Disconnect();
        if (!FServiceClient->GetConnected())
            FServiceClient->Connect(S->Provider());
    }
    UpdateView();
}

MyAnsiString CurveWindowTitle(const MyAnsiString& CurveName) {
    // "Curve B" stays as it is; "Lift" reads "Curve Lift".
    if (CurveName.empty())
        return "Curve";
    // Only this copy is changed, so the test ignores case while the title keeps the name as it was
    // typed: "S-curve 2" is found as "S-CURVE 2" and returned unchanged.
    std::string upper = CurveName;
    // The inner cast keeps characters above 127 from reaching toupper as negative numbers, for
    // which its result is undefined.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("CURVE") != std::string::npos ? CurveName : "Curve " + CurveName;
}

void TCurveViewForm::ShowAsWindow(QWidget* Owner) {
    QWidget* form = Form();
    if (!form || PanelWidget()->parentWidget() != form)
        return;
    // The form holds the panel only while the view is not docked; as a
    // window of its own the panel fills it and the status bar stays hidden.
    Panel()->AlignClient();
    StatusBarWidget()->hide();
    form->setWindowTitle(ToQt(CurveWindowTitle(FCurve ? FCurve->GetName() : MyAnsiString())));
    form->setMinimumSize(320, 200);
    // Sized at the first opening only; later ones leave the form at the size it has.
    if (!FWindowSized) {
        FWindowSized = true;
        form->resize(760, 480);
    }
    PanelWidget()->show();
    // In front of the window it was opened from, centred over it the first
    // time (a maximised project window would hide it otherwise).
    ShowOverOwner(*form, OwnerMainWindow(Owner));
    // The chart lays out its divisions from its size: fit once it has one.
    FitViewExecute();
}

void TCurveViewForm::DriveGone() {
    // Read before FCurve is cleared, since the message below needs the name.
    const MyAnsiString name = FCurve ? FCurve->GetName() : MyAnsiString();
    FCurve = nullptr;
    // The source lets go of the curve before the repaint, so that the diagram does not ask for
    // points of a curve that goes with its drive.
    FSource.SetCurve(nullptr, UnitManager().GetUnitSystem());
    FitView->setEnabled(false);
    GraphControl->Diagram->update();
    // A window of its own closes; docked, the view goes with the curve's
    // node.
    QWidget* form = Form();
    if (form && PanelWidget()->parentWidget() == form && form->isVisible()) {
        form->hide();
        TellLoggedOut("The graph window of the curve \"" + name + "\" of " + FDriveShown + " closes", "it");
    }
}

// The provider serves the whole service, so an update may concern something else; the chart is
// fitted and drawn again only when the shown curve reports a change.
void TCurveViewForm::ServiceClientUpdate() {
    if (FCurve && FCurve->GetModified())
        UpdateView();
}

// Without a curve this empties the plot, while the axes keep their last scale. With one, every
// call fits the axes again.
void TCurveViewForm::UpdateView() {
    FSource.SetCurve(FCurve, UnitManager().GetUnitSystem());
    GraphControl->Diagram->update();
    if (FCurve) {
        FitViewExecute();
        FitView->setEnabled(true);
        BackToListView->setEnabled(true);
    }
}

void TCurveViewForm::FitViewExecute() {
    if (!FCurve)
        return;
    const TUnitSystem US = UnitManager().GetUnitSystem();
    // The units are looked up again: the list window may have set the curve.
    FSource.SetCurve(FCurve, US);
    const TCurveFit F = FitCurve(*FCurve, US, GraphControl->GetDivCountX(), GraphControl->GetDivCountY());
    if (GraphControl->GetDivCountY() == 0)
        return;
    // Both Y axes get the same scale, format and caption, although the graph itself is drawn on
    // the first (SecondY is false).
    GraphControl->SetDivValY1(F.Y.DivVal);
    GraphControl->SetOfsValY1(F.Y.OfsVal);
    GraphControl->SetOfsValX(0);
    GraphControl->SetOfsValY2(F.Y.OfsVal);
    GraphControl->SetDivValY2(F.Y.DivVal);
    GraphControl->SetLabFormatY1(F.FormatY);
    GraphControl->SetLabFormatY2(F.FormatY);
    // If the fit has no X division, the axis keeps its earlier division and label format, and only
    // its caption changes.
    if (F.HasDivValX) {
        GraphControl->SetDivValX(F.DivValX);
        GraphControl->SetLabFormatX(F.FormatX);
    }
    GraphControl->SetCaptionX(F.CaptionX);
    GraphControl->SetCaptionY1(F.CaptionY);
    GraphControl->SetCaptionY2(F.CaptionY);
}

void TCurveViewForm::EditCurveValuesExecute() {
    if (!FCurve || !CurveManager())
        return;
    // The window needs its curve before ShowModal starts the loop. V must not be touched
    // afterwards: a values window closed by its drive's going is freed once that loop ends.
    if (TCurveDataView* V = CurveManager()->GetCurveDataView(FCurve)) {
        V->SetEditCurve(FCurve);
        V->ShowModal();
    }
}

void TCurveViewForm::BackToListViewExecute() {
    // Stays disabled until the next vaShow, so a second click cannot step back twice.
    BackTlb->setEnabled(false);
    if (Entry())
        Entry()->Owner().GoBackSelect();
}

namespace {
// At most one of the two is set: each setter clears the other, and the maker is used up when it
// runs.
TCurveViewForm* GCurveViewForm = nullptr;
TCurveViewFormMaker GCurveViewFormMaker = nullptr;
} // namespace

TCurveViewForm* CurveViewForm() {
    // The maker is cleared before it runs, so a nested call gets null instead of a second window.
    // A maker that returns null is not asked again.
    if (!GCurveViewForm && GCurveViewFormMaker)
        GCurveViewForm = std::exchange(GCurveViewFormMaker, nullptr)();
    return GCurveViewForm;
}

// Replaces the plain pointer without freeing an earlier window; its owner does that.
void SetCurveViewForm(TCurveViewForm* Form) noexcept {
    GCurveViewForm = Form;
    GCurveViewFormMaker = nullptr;
}

void SetCurveViewFormMaker(TCurveViewFormMaker Maker) noexcept {
    GCurveViewForm = nullptr;
    GCurveViewFormMaker = Maker;
}

std::unique_ptr<TApplicationView> TCurveViewFactory::CreateApplicationView() {
    return std::make_unique<TCurveViewForm>(*this);
}

} // namespace vo
