#include "kernel/gui/QtUserPrompt.h"

#include "kernel/Debug.h"
#include "kernel/LanguageMan.h"
#include "kernel/MxTLib20.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <map>
#include <set>
#include <vector>

namespace vo {

namespace {

// A box's own words (title, buttons) in the language of its text: the
// user's language when the text is in it (a text of the language file),
// else English, the language of the program's other messages.
MyAnsiString BoxWord(bool Local, const MyAnsiString& Translated, const MyAnsiString& English) {
    return Local ? Translated : English;
}

// The title of a box without a caption of its own.
MyAnsiString KindCaption(TMsgDlgType Kind, bool Local) {
    switch (Kind) {
    case TMsgDlgType::mtWarning: return BoxWord(Local, LangTextOr("MsgDlg_Warning", PromptKindCaption(Kind)), PromptKindCaption(Kind));
    case TMsgDlgType::mtError: return BoxWord(Local, LangTextOr("MsgDlg_Error", PromptKindCaption(Kind)), PromptKindCaption(Kind));
    case TMsgDlgType::mtInformation: return BoxWord(Local, LangTextOr("MsgDlg_Information", PromptKindCaption(Kind)), PromptKindCaption(Kind));
    case TMsgDlgType::mtConfirmation: return BoxWord(Local, LangTextOr("MsgDlg_Confirm", PromptKindCaption(Kind)), PromptKindCaption(Kind));
    case TMsgDlgType::mtCustom: break;
    }
    return PromptKindCaption(Kind);
}

// The caption of a button.
QString ButtonCaption(TMsgDlgBtn Button, bool Local) {
    switch (Button) {
    case TMsgDlgBtn::mbYes: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_Yes", "&Yes"), "&Yes"));
    case TMsgDlgBtn::mbNo: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_No", "&No"), "&No"));
    case TMsgDlgBtn::mbOK: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_OK", "OK"), "OK"));
    case TMsgDlgBtn::mbCancel: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_Cancel", "Cancel"), "Cancel"));
    case TMsgDlgBtn::mbAbort: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_Abort", "&Abort"), "&Abort"));
    case TMsgDlgBtn::mbRetry: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_Retry", "&Retry"), "&Retry"));
    case TMsgDlgBtn::mbIgnore: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_Ignore", "&Ignore"), "&Ignore"));
    case TMsgDlgBtn::mbAll: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_All", "&All"), "&All"));
    case TMsgDlgBtn::mbNoToAll: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_NoToAll", "N&o to All"), "N&o to All"));
    case TMsgDlgBtn::mbYesToAll: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_YesToAll", "Yes to &All"), "Yes to &All"));
    case TMsgDlgBtn::mbHelp: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_Help", "&Help"), "&Help"));
    case TMsgDlgBtn::mbClose: return ToQt(BoxWord(Local, LangTextOr("MsgDlg_Close", "&Close"), "&Close"));
    }
    return {};
}

// Icon, caption and text of a request.
void SetUpBox(QMessageBox& Box, const TPromptRequest& Request, bool Local) {
    switch (Request.Kind) {
    case TMsgDlgType::mtWarning: Box.setIcon(QMessageBox::Warning); break;
    case TMsgDlgType::mtError: Box.setIcon(QMessageBox::Critical); break;
    case TMsgDlgType::mtInformation: Box.setIcon(QMessageBox::Information); break;
    case TMsgDlgType::mtConfirmation: Box.setIcon(QMessageBox::Question); break;
    case TMsgDlgType::mtCustom: break;
    }
    // A box without a caption of its own is titled by its kind.
    const QString title = !Request.Caption.empty() ? ToQt(Request.Caption) : ToQt(KindCaption(Request.Kind, Local));
    Box.setWindowTitle(title);
    Box.setText(ToQt(Request.Text).replace('\r', '\n'));
    // A short text makes a narrow box whose title bar cuts the title: make
    // room for the title beside the window buttons.
    const int titleWidth = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(title) + 160;
    if (auto* grid = qobject_cast<QGridLayout*>(Box.layout()))
        grid->addItem(new QSpacerItem(titleWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                      grid->columnCount());
}

} // namespace

TModalResult TQtUserPrompt::Prompt(const TPromptRequest& Request) {
    // No Qt parent: the active window may be freed while the box is open
    // (ExecModal keeps the box in front of it all the same).
    QMessageBox box;
    QWidget* const over = QApplication::activeWindow();
    const bool local = TextInUserLanguage(Request.Text);
    SetUpBox(box, Request, local);
    static constexpr TMsgDlgBtn order[] = {
        TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo, TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel,
        TMsgDlgBtn::mbAbort, TMsgDlgBtn::mbRetry, TMsgDlgBtn::mbIgnore, TMsgDlgBtn::mbAll,
        TMsgDlgBtn::mbNoToAll, TMsgDlgBtn::mbYesToAll, TMsgDlgBtn::mbHelp, TMsgDlgBtn::mbClose};
    std::map<QAbstractButton*, TModalResult> results;
    const TMsgDlgButtons buttons = Request.Buttons.Empty() ? TMsgDlgButtons{TMsgDlgBtn::mbOK} : Request.Buttons;
    const TMsgDlgBtn cautious = CautiousButton(buttons);
    for (const TMsgDlgBtn b : order)
        if (buttons.Contains(b)) {
            QPushButton* button = box.addButton(ButtonCaption(b, local), QMessageBox::ActionRole);
            results[button] = ModalResultOf(b);
            if (b == TMsgDlgBtn::mbCancel || b == TMsgDlgBtn::mbNo)
                box.setEscapeButton(button);
            // Return takes the answer that keeps work and state; Qt would
            // take the first button, Yes.
            if (b == cautious)
                box.setDefaultButton(button);
        }
    ExecModal(box, over);
    auto it = results.find(box.clickedButton());
    return it == results.end() ? mrCancel : it->second;
}

void TQtUserPrompt::Notify(const TPromptRequest& Request) {
    // A notice told again while its box is still open (an event that fails
    // each time it comes: a paint, a timer) is not shown again: a box each
    // time would follow the user faster than they close them.
    static std::set<MyAnsiString> open;
    if (!open.insert(Request.Text).second)
        return;
    // Deletes itself when closed; no Qt child of the window it is shown
    // over, which would take it along unread when it goes first.
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QObject::destroyed, [Text = Request.Text] { open.erase(Text); });
    const bool local = TextInUserLanguage(Request.Text);
    SetUpBox(*box, Request, local);
    box->addButton(ButtonCaption(TMsgDlgBtn::mbOK, local), QMessageBox::AcceptRole);
    box->setModal(false);
    KeepInFrontOf(*box, QApplication::activeWindow());
    box->show();
}

namespace {

// For the time of a modal loop the dialog is no Qt child of the widget it
// was made with: freeing that widget (or a window around it) would free the
// dialog too, one on the caller's stack included, while its loop runs.
class TLoopDetach {
public:
    explicit TLoopDetach(QDialog& Dialog) : FDialog(&Dialog), FParent(Dialog.parentWidget()) {
        if (FParent)
            Dialog.setParent(nullptr, Dialog.windowFlags());
    }
    ~TLoopDetach() { Restore(); }
    TLoopDetach(const TLoopDetach&) = delete;
    TLoopDetach& operator=(const TLoopDetach&) = delete;

    QWidget* Parent() const { return FParent; }
    // The dialog is its widget's child again, when both still live.
    void Restore() {
        if (FDialog && FParent && !FDialog->parentWidget())
            FDialog->setParent(FParent, FDialog->windowFlags());
        FParent = nullptr;
    }

private:
    QPointer<QDialog> FDialog;
    QPointer<QWidget> FParent;
};

} // namespace

namespace {

// The modal loops running now, innermost last, each with the window it was
// opened over and, for one the user's action opened (no task step asked),
// the modal dialog whose loop it was opened in.
struct TOpenLoop {
    QPointer<QDialog> Dialog;
    QPointer<QWidget> Over;
    QPointer<QWidget> Inside;
};
std::vector<TOpenLoop>& OpenLoops() {
    static std::vector<TOpenLoop> loops;
    return loops;
}

// Closes a loop's dialog as a Cancel would, once the current call has
// returned (never inside the caller's own handler).
void RejectLater(QPointer<QDialog> Dialog) {
    QMetaObject::invokeMethod(
        QApplication::instance(),
        [Dialog] {
            if (Dialog && Dialog->isVisible())
                Dialog->reject();
        },
        Qt::QueuedConnection);
}

} // namespace

int ExecModal(QDialog& Dialog, QWidget* Owner) {
    TLoopDetach detach(Dialog);
    QWidget* over = Owner ? Owner : detach.Parent();
    KeepInFrontOf(Dialog, over);
    if (!over)
        over = QApplication::activeWindow();
    if (!over)
        over = QApplication::activeModalWidget();
    TMxModalWait wait;
    // A step's question whose task went (with its drive) waits for an answer
    // nobody takes: it closes at once.
    wait.SetOnAbandoned([d = QPointer<QDialog>(&Dialog)] { RejectLater(d); });
    QWidget* inside = wait.Task() ? nullptr : QApplication::activeModalWidget();
    OpenLoops().push_back({&Dialog, over ? over->window() : nullptr, inside ? inside->window() : nullptr});
    struct TPop {
        QDialog* D;
        ~TPop() {
            auto& loops = OpenLoops();
            for (auto it = loops.end(); it != loops.begin();)
                if ((--it)->Dialog == D || !it->Dialog) {
                    loops.erase(it);
                    break;
                }
        }
    } pop{&Dialog};
    // A dialog that ends while dialogs opened over it or inside its loop are
    // still open (closed by the program: what it showed went) takes them
    // along; the user cannot end it while one of them is open.
    const QMetaObject::Connection ends = QObject::connect(&Dialog, &QDialog::finished, [d = QPointer<QDialog>(&Dialog)] {
        if (d)
            CloseDialogsOver(*d);
    });
    const int result = Dialog.exec();
    QObject::disconnect(ends);
    detach.Restore();
    wait.End();
    return result;
}

int CloseDialogsOver(const QWidget& Window) {
    std::set<const QWidget*> closing{Window.window()};
    std::vector<QPointer<QDialog>> dialogs;
    for (const TOpenLoop& l : OpenLoops()) {
        if (!l.Dialog || !(closing.count(l.Over.data()) || closing.count(l.Inside.data())))
            continue;
        closing.insert(l.Dialog.data());
        dialogs.push_back(l.Dialog);
    }
    // The innermost first: a dialog that ends takes along what is over it
    // (ExecModal), which is closed by then.
    int closed = 0;
    for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
        if (*it && (*it)->isVisible()) {
            ++closed;
            (*it)->reject();
        }
    return closed;
}

namespace {

TModalLoopReport GModalLoopReport;
QMetaObject::Connection GModalLoopWatch;

void ReportModalLoop(const MyAnsiString& Text) {
    if (GModalLoopReport) {
        GModalLoopReport(Text);
        return;
    }
#ifndef NDEBUG
    qFatal("%s", Text.c_str());
#else
    static std::set<MyAnsiString> told;
    if (told.insert(Text).second)
        LogError(Text);
#endif
}

} // namespace

void InstallModalLoopCheck(TModalLoopReport Report) {
    if (Report)
        GModalLoopReport = std::move(Report);
    QAbstractEventDispatcher* events = QAbstractEventDispatcher::instance(QCoreApplication::instance()->thread());
    if (!events || GModalLoopWatch)
        return;
    // The GUI thread sleeps for events only between steps; inside a step only
    // a loop of its own sleeps, and one that parked its task (ExecModal,
    // TMxModalWait) leaves no step running.
    GModalLoopWatch = QObject::connect(events, &QAbstractEventDispatcher::aboutToBlock, [] {
        static uint64_t told = 0; // the step told: once, not at every sleep of its loop
        TMxScheduler* s = MxScheduler();
        MyAnsiString caption;
        uint64_t step = 0;
        if (!s || s->IsThreaded() || !s->StepRunsHere(&caption, &step) || step == told)
            return;
        told = step;
        ReportModalLoop("A modal loop runs inside a step of the task \"" + caption +
                        "\" without ExecModal: no other task runs until it ends.");
    });
}

} // namespace vo
