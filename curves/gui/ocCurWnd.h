#pragma once
// The curve graph window: the view of one curve in the project tree window.
// It plots the set points in the current unit system with the chart
// control, fits the axes to the curve, opens the curve values window and
// steps back to the curve list.
#include "curves/CurvePlot.h"
#include "curves/gui/Graph10.h"
#include "devices/DriveHandle.h"
#include "kernel/ModView.h"
#include "kernel/gui/QtViews.h"

#include <memory>

class QAction;
class QToolBar;
class QToolButton;

namespace vo {

class TCurve;
class TServiceClient;

class TCurveViewForm : public TQtApplicationView {
public:
    explicit TCurveViewForm(TApplicationViewFactory& AOwner);
    ~TCurveViewForm() override;

    void Execute(TAppViewAction Action) override;

    // The shown curve (null: none); the list window sets it and fits. The
    // window follows the curve's drive: when it is logged out the window
    // lets go of the curve, and a window of its own closes and says so.
    void SetCurve(TCurve* ACurve);
    TCurve* GetCurve() const noexcept { return FCurve; }

    // Shows the view in a window of its own (the curve list window's way of
    // showing a curve): the panel fills the form, which opens at a size the
    // chart can be read at, titled with the curve, in front of Owner's
    // window (null: the active project window) and centred over it the
    // first time. Does nothing while the panel is docked into the project
    // window.
    void ShowAsWindow(QWidget* Owner = nullptr);

    void UpdateView();
    void FitViewExecute();
    void EditCurveValuesExecute();
    void BackToListViewExecute();
    const TCurvePlotSource& Source() const noexcept { return FSource; }

    QToolBar* StandardTlb;
    QAction* EditCurveValues;
    QAction* FitView;
    QAction* BackToListView;
    QToolButton* BackTlb;
    QToolButton* EditTlb;
    QToolButton* FitViewTlb;
    QWidget* Panel1;
    TGraphControl* GraphControl;

private:
    void ServiceClientUpdate();
    void DriveGone();

    std::unique_ptr<TServiceClient> FServiceClient;
    TDriveHandle FDrive; // the shown curve's drive
    MyAnsiString FDriveShown; // the drive as the project window shows it
    TCurve* FCurve = nullptr; // nil once FDrive went
    bool FWindowSized = false;
    TGraphObject FGraphObject;
    TCurvePlotSource FSource;
};

// The graph window's title for a curve: its name, with "Curve " in front
// unless the name says so already ("Curve B", "Curve Lift").
MyAnsiString CurveWindowTitle(const MyAnsiString& CurveName);

class TCurveViewFactory : public TApplicationViewFactory {
protected:
    std::unique_ptr<TApplicationView> CreateApplicationView() override;
};

// The program-wide graph window the curve list window shows curves in
// (null until set). A window installed through SetCurveViewFormMaker is made
// when it is first asked for.
TCurveViewForm* CurveViewForm();
void SetCurveViewForm(TCurveViewForm* Form) noexcept;
using TCurveViewFormMaker = TCurveViewForm* (*)();
void SetCurveViewFormMaker(TCurveViewFormMaker Maker) noexcept;

} // namespace vo
