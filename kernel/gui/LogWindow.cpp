#include "kernel/gui/LogWindow.h"

#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>

namespace vo {

TLogWindow::TLogWindow(TLogWindowEvents& Events) : QWidget(nullptr, Qt::Window), FEvents(Events) {
    setWindowTitle("LogWindow");
    resize(480, 320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    OutMemo = new QPlainTextEdit(this);
    OutMemo->setReadOnly(true);
    OutMemo->setObjectName("OutMemo");
    Panel = new QWidget(this);
    Panel->setObjectName("Panel");
    Panel->setFixedHeight(40);
    BtAbort = new QPushButton("&Abort", Panel);
    BtAbort->setObjectName("BtAbort");
    BtAbort->resize(90, 26);
    layout->addWidget(OutMemo);
    layout->addWidget(Panel);
    connect(BtAbort, &QPushButton::clicked, this, [this] { FEvents.AbortPressed(*FOwnerView); });
}

TLogWindow::~TLogWindow() = default;

MyAnsiString TLogWindow::GetCaption() const {
    return FromQt(windowTitle());
}

void TLogWindow::SetCaption(const MyAnsiString& ACaption) {
    setWindowTitle(ToQt(ACaption));
}

void TLogWindow::AppendLine(const MyAnsiString& Line) {
    OutMemo->appendPlainText(ToQt(Line));
    if (FShowWanted && !isVisible())
        ShowOverOwner();
}

// The work that asks for the window often asks its questions first (which
// items, which file, the password): an empty window would wait behind those
// boxes. It shows with its first line.
void TLogWindow::ShowWindow() {
    FShowWanted = true;
    if (!OutMemo->document()->isEmpty())
        ShowOverOwner();
}

namespace {

// The window a dialog belongs to: its parent's, or the one it is kept in
// front of (a box is no Qt child of the window it was asked over).
QWidget* DialogOwner(const QWidget& Dialog) {
    if (Dialog.parentWidget())
        return Dialog.parentWidget()->window();
    const QWindow* handle = Dialog.windowHandle();
    const QWindow* owner = handle ? handle->transientParent() : nullptr;
    if (owner)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == owner)
                return top;
    return nullptr;
}

// The window the user works in: the active one, or the dialog's owner when a
// box is active (the box goes before the log window does).
QWidget* OwnerWindow(const QWidget* Self) {
    QWidget* w = QApplication::activeWindow();
    while (w && w != Self && qobject_cast<QDialog*>(w) && DialogOwner(*w))
        w = DialogOwner(*w);
    if (w && w != Self && !qobject_cast<QDialog*>(w))
        return w;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top != Self && top->isVisible() && qobject_cast<QMainWindow*>(top))
            return top;
    return nullptr;
}

} // namespace

void TLogWindow::ShowOverOwner() {
    // Over the window it belongs to, in front of it and centred, not at the
    // screen's corner behind it; the work's window keeps the focus.
    PlaceOverOwner(*this, OwnerWindow(this));
    show();
    raise();
}

void TLogWindow::CloseWindow() {
    FClosing = true;
    close();
}

void TLogWindow::closeEvent(QCloseEvent* Event) {
    Event->accept();
    if (!FClosing) {
        // Closed by the user: the manager unlists and frees the window.
        FClosing = true;
        FEvents.ClosedByUser(*FOwnerView);
    }
}

void TLogWindow::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    CenterButton();
}

void TLogWindow::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    CenterButton();
}

void TLogWindow::CenterButton() {
    BtAbort->move(Panel->width() / 2 - BtAbort->width() / 2, (Panel->height() - BtAbort->height()) / 2);
}

namespace {

// The Qt window is owned by the manager's entry; it is deleted later, so that
// a window closed from its own event handler is not freed under it.
class TQtLogWindowHandle : public TLogWindowView {
public:
    explicit TQtLogWindowHandle(TLogWindowEvents& Events) : FWindow(new TLogWindow(Events)) {
        FWindow->SetOwnerView(this);
    }
    ~TQtLogWindowHandle() override {
        if (FWindow)
            FWindow->deleteLater();
    }
    MyAnsiString GetCaption() const override { return FWindow ? FWindow->GetCaption() : FCaption; }
    void SetCaption(const MyAnsiString& ACaption) override {
        FCaption = ACaption;
        if (FWindow)
            FWindow->SetCaption(ACaption);
    }
    void AppendLine(const MyAnsiString& Line) override {
        if (FWindow)
            FWindow->AppendLine(Line);
    }
    void ShowWindow() override {
        if (FWindow)
            FWindow->ShowWindow();
    }
    void CloseWindow() override {
        if (FWindow)
            FWindow->CloseWindow();
    }
    TLogWindow* Window() const { return FWindow; }

private:
    // Null once the window is gone (freed with the program before its entry).
    QPointer<TLogWindow> FWindow;
    MyAnsiString FCaption;
};

} // namespace

TLogWindow* QtLogWindow(TLogWindowView* View) {
    if (auto* h = dynamic_cast<TQtLogWindowHandle*>(View))
        return h->Window();
    return dynamic_cast<TLogWindow*>(View);
}

void InstallQtLogWindows(TLogWindowManager& Manager) {
    Manager.SetWindowFactory([](TLogWindowEvents& Events) -> std::unique_ptr<TLogWindowView> {
        return std::make_unique<TQtLogWindowHandle>(Events);
    });
}

} // namespace vo
