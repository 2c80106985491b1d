#include "kernel/gui/QtViews.h"

#include <algorithm>

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QMainWindow>
#include <QScreen>
#include <QWindow>
#include <QToolBar>
#include <QVBoxLayout>

namespace vo {

namespace {

QWidget* WidgetOf(TViewControl* AControl) {
    auto* control = dynamic_cast<TQtViewControl*>(AControl);
    return control ? control->Widget() : nullptr;
}

void TidySeparators(QToolBar& Bar) {
    QAction* pending = nullptr; // the separator after the last shown item
    bool shownBefore = false;
    for (QAction* a : Bar.actions()) {
        if (!a->isSeparator()) {
            if (!a->isVisible()) continue;
            if (pending) pending->setVisible(true);
            pending = nullptr;
            shownBefore = true;
            continue;
        }
        if (shownBefore && !pending)
            pending = a; // shown once an item follows
        else
            a->setVisible(false);
    }
    if (pending) pending->setVisible(false);
}

class TSeparatorTidier : public QObject {
public:
    static constexpr const char* Name = "SeparatorTidier";

    explicit TSeparatorTidier(QToolBar& ABar) : QObject(&ABar), FBar(ABar) {
        setObjectName(Name);
        FBar.installEventFilter(this);
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        const QEvent::Type t = Event->type();
        // The bar's action list holds the change already when it hears of it.
        if (Watched == &FBar && (t == QEvent::ActionAdded || t == QEvent::ActionChanged || t == QEvent::ActionRemoved))
            Tidy();
        return false;
    }

    void Tidy() {
        if (FBusy) return; // our own changes
        FBusy = true;
        TidySeparators(FBar);
        FBusy = false;
    }

private:
    QToolBar& FBar;
    bool FBusy = false;
};

} // namespace

void KeepToolBarSeparatorsTidy(QToolBar& Bar) {
    if (Bar.findChild<QObject*>(TSeparatorTidier::Name, Qt::FindDirectChildrenOnly)) return;
    (new TSeparatorTidier(Bar))->Tidy();
}

TQtViewControl::TQtViewControl(QWidget* AWidget, TQtViewControl* AHome)
    : FWidget(AWidget), FParent(AHome), FHome(AHome) {}

TQtViewControl::~TQtViewControl() = default;

void TQtViewControl::SetParent(TViewControl* AParent) {
    FParent = AParent;
    if (!FWidget) return;
    const bool visible = FWidget->isVisibleTo(FWidget->parentWidget());
    QWidget* parent = WidgetOf(AParent);
    // The widget takes the colours the place where it docks sets (the
    // project window's white right-hand side) as its own and keeps them at
    // home. Otherwise every move between the place and home would give the
    // widget and each of its children a palette of new identity, and the
    // style, whose cached pixmaps (header sections, scroll bars ...) are
    // named after that identity, would paint and cache them all anew on
    // every switch of the view; the cache keeps those names. Only the roles
    // the place sets itself become the widget's own (a palette that a widget
    // was given carries them as its resolve mask); every other colour it
    // still inherits, so it follows a change of the desktop's palette
    // wherever it is.
    if (parent && AParent != FHome) FWidget->setPalette(parent->palette());
    FWidget->setParent(parent); // leaves the old parent's layout on its own
    FWidget->setVisible(visible && FWidget->parentWidget());
}

void TQtViewControl::SetVisible(bool Value) {
    if (FWidget) FWidget->setVisible(Value);
}

bool TQtViewControl::GetVisible() const {
    return FWidget && !FWidget->isHidden();
}

void TQtViewControl::AlignClient() {
    if (!FWidget) return;
    QWidget* parent = FWidget->parentWidget();
    if (!parent) return;
    QLayout* layout = parent->layout();
    if (!layout) {
        layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    if (layout->indexOf(FWidget) < 0) layout->addWidget(FWidget);
}

TQtApplicationView::TQtApplicationView(TApplicationViewFactory& AOwner)
    : TApplicationView(AOwner), FForm(std::make_unique<QWidget>()), FPanelWidget(new QWidget(FForm.get())),
      FStatusBarWidget(new QStatusBar(FForm.get())), FFormControl(FForm.get()),
      FPanelControl(FPanelWidget, &FFormControl), FStatusBarControl(FStatusBarWidget, &FFormControl) {
    FForm->hide();
    SetPanel(&FPanelControl);
    SetStatusBar(&FStatusBarControl);
}

TQtApplicationView::~TQtApplicationView() {
    // A view freed while docked (its factory went first) takes its widgets
    // home without notifications: the concrete view is gone already.
    if (FPanelWidget && FPanelWidget->parentWidget() != FForm.get()) FPanelWidget->setParent(FForm.get());
    if (FStatusBarWidget && FStatusBarWidget->parentWidget() != FForm.get()) FStatusBarWidget->setParent(FForm.get());
}

QWidget* OwnerMainWindow(QWidget* Hint) {
    if (QWidget* w = Hint ? Hint->window() : nullptr; w && w->isVisible())
        return w;
    if (auto* active = qobject_cast<QMainWindow*>(QApplication::activeWindow()))
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible())
            return w;
    return nullptr;
}

namespace {
constexpr const char* PlacedProperty = "voPlacedOverOwner";

// Whether some screen shows the window's title bar region.
bool OnSomeScreen(const QWidget& Window) {
    const QRect top(Window.pos(), QSize(std::max(Window.width(), 1), 20));
    for (QScreen* s : QGuiApplication::screens())
        if (s->availableGeometry().intersects(top))
            return true;
    return false;
}
} // namespace

namespace {
// QWidget::create() is protected; through a pointer to the member named in a
// derived class it can be called on any widget.
struct TWindowHandleMaker : QWidget {
    static void Make(QWidget& W) { (W.*(&TWindowHandleMaker::create))(0, true, true); }
};
} // namespace

void KeepInFrontOf(QWidget& Window, QWidget* Owner) {
    QWidget* owner = Owner ? Owner->window() : nullptr;
    if (!owner || owner == &Window)
        return;
    // Window handles on both sides, so that the stacking order can be told.
    // Qt holds the transient parent weakly: it may go first. create(), not
    // winId(): winId() marks the window native, and a native window makes
    // every sibling under its parent native too. A page view among them would
    // then keep its own window handle while it moves between the project
    // windows, and two backing stores would paint into that one handle.
    TWindowHandleMaker::Make(*owner);
    TWindowHandleMaker::Make(Window);
    if (QWindow* handle = Window.windowHandle(); handle && handle->transientParent() != owner->windowHandle())
        handle->setTransientParent(owner->windowHandle());
}

void PlaceOverOwner(QWidget& Window, QWidget* Owner) {
    QWidget* owner = Owner ? Owner->window() : nullptr;
    if (owner == &Window)
        owner = nullptr;
    if (owner) {
        // A window manager keeps only a dialog-like window over its owner: a
        // plain window not yet shown becomes one, keeping its buttons.
        if (Window.windowType() == Qt::Window && !Window.isVisible())
            Window.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                  Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
        KeepInFrontOf(Window, owner);
    }
    const bool onScreen = OnSomeScreen(Window);
    if (owner && (!Window.property(PlacedProperty).toBool() || !onScreen)) {
        const QRect r = owner->geometry();
        // A window never shown nor sized has Qt's first size, not its own:
        // it is centred by the size it will take.
        const QSize size = Window.isVisible() || Window.testAttribute(Qt::WA_Resized)
            ? Window.size()
            : Window.sizeHint().expandedTo(Window.minimumSize());
        Window.move(r.x() + (r.width() - size.width()) / 2, r.y() + (r.height() - size.height()) / 2);
        Window.setProperty(PlacedProperty, true);
    } else if (!owner && !onScreen) {
        if (QScreen* s = QGuiApplication::primaryScreen())
            Window.move(s->availableGeometry().center() - QPoint(Window.width() / 2, Window.height() / 2));
    }
}

void ShowOverOwner(QWidget& Window, QWidget* Owner) {
    PlaceOverOwner(Window, Owner);
    Window.show();
    Window.raise();
    Window.activateWindow();
}

int TitleBarWidth(const QWidget& Window) {
    QFont bold = Window.font();
    bold.setBold(true);
    // Icon, minimise, maximise and close buttons and the bar's margins.
    constexpr int Decoration = 150;
    return QFontMetrics(bold).horizontalAdvance(Window.windowTitle()) + Decoration;
}

void KeepTitleWhole(QWidget& Window) {
    Window.setMinimumWidth(std::max(Window.minimumWidth(), TitleBarWidth(Window)));
}

} // namespace vo
