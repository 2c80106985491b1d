#pragma once
// The Qt side of the application views: widgets as dockable view controls,
// and the base of every concrete Qt view (a hidden form that holds the view's
// panel and status bar while the view is not docked into the project window).
#include <QPointer>
#include <QStatusBar>
#include <QWidget>

class QToolBar;

#include <memory>

#include "kernel/ModView.h"

namespace vo {

// A widget as a view control: a view's panel or status bar, or a place of the
// project window where they are docked. Docking puts the widget into the
// parent's layout (a zero-margin vertical layout is made when the parent has
// none), so that it fills the parent, and gives it the colours the parent
// sets itself, which it keeps while it waits at home; its other colours
// follow the desktop's palette.
class TQtViewControl : public TViewControl {
public:
    // AHome: the control the widget belongs to now (its form), or null.
    explicit TQtViewControl(QWidget* AWidget, TQtViewControl* AHome = nullptr);
    ~TQtViewControl() override;

    QWidget* Widget() const noexcept { return FWidget; }

    TViewControl* GetParent() const override { return FParent; }
    void SetParent(TViewControl* AParent) override;
    void SetVisible(bool Value) override;
    bool GetVisible() const override;
    void AlignClient() override;

private:
    QPointer<QWidget> FWidget;
    TViewControl* FParent;
    TViewControl* FHome; // where the widget waits while not docked
};

// The window a separate window belongs to: Hint's window when that is shown,
// else the active main window, else the first main window shown; null when
// there is none.
QWidget* OwnerMainWindow(QWidget* Hint = nullptr);

// Makes Window a transient child of Owner's window: a window manager keeps
// it in front of that window, and a dialog centres itself over it. Window
// does not become Owner's Qt child, so Owner may be freed first without
// taking Window along. Nothing without an Owner.
void KeepInFrontOf(QWidget& Window, QWidget* Owner);

// Makes the separate window Window belong to Owner's window, so that a window
// manager keeps it in front of that window (it becomes the owner's transient
// child; a plain window not shown yet becomes a dialog-like window with its
// minimise, maximise and close buttons, the kind a window manager keeps over
// its owner). The first time, it is placed centred over the owner, as it is
// whenever it lies off every screen. Without an owner it is only placed
// where a screen shows it.
void PlaceOverOwner(QWidget& Window, QWidget* Owner);
// PlaceOverOwner, then shown, raised and activated.
void ShowOverOwner(QWidget& Window, QWidget* Owner);

// Base of the Qt views. The form (a hidden top-level widget) owns the panel
// and the status bar; concrete views put their controls on Panel().
class TQtApplicationView : public TApplicationView {
public:
    explicit TQtApplicationView(TApplicationViewFactory& AOwner);
    // Widgets still docked elsewhere come home and go with the form.
    ~TQtApplicationView() override;

    QWidget* Form() const noexcept { return FForm.get(); }
    QWidget* PanelWidget() const noexcept { return FPanelWidget; }
    QStatusBar* StatusBarWidget() const noexcept { return FStatusBarWidget; }

private:
    std::unique_ptr<QWidget> FForm;
    QPointer<QWidget> FPanelWidget; // child of the form while not docked
    QPointer<QStatusBar> FStatusBarWidget; // likewise
    TQtViewControl FFormControl;
    TQtViewControl FPanelControl;
    TQtViewControl FStatusBarControl;
};

// Keeps a tool bar's separators tidy whenever its actions come, go or change:
// a separator shows only between two shown buttons or widgets, so hidden
// buttons never leave two separators side by side, nor one at either end.
void KeepToolBarSeparatorsTidy(QToolBar& Bar);

// The width a window needs for its whole title in the title bar: the text
// (bold, as title bars draw it) and the bar's icon and buttons.
int TitleBarWidth(const QWidget& Window);
// Keeps a small dialog at least as wide as its title needs, so that the
// window manager does not cut the title ("Default Para... er Procedure").
void KeepTitleWhole(QWidget& Window);

} // namespace vo
