/*
 * Builds a fixed set of widgets once and then refills, shows or hides them for each selected
 * object. EditObjectProperties takes the rows from InspectorRows and puts them into the editors;
 * an edit travels back through Write to InspectorWrite, whose answer is what the editor then
 * shows. FPropertyList gates this: while it is null, nothing is written and the rows are not laid
 * out. FFilling marks the time when the code itself changes the editors, so that their signals are
 * not taken for user input.
 */
#include "kernel/gui/PropEdit.h"

#include "kernel/InspRows.h"
#include "kernel/LanguageMan.h"
#include "kernel/PropList.h"
#include "kernel/ShellServices.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QCoreApplication>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

namespace vo {

namespace {
// Set by the constructor and reset by the destructor, so it is null before the first inspector and
// after its end. It is what the end-of-application routine deletes, which does nothing when the
// inspector has already gone.
TPropertyInspector* GInspector = nullptr;

// The language text of Key (Fallback when the language file has none).
QString LangQt(const char* Key, const char* Fallback) {
    return ToQt(LangTextOr(Key, Fallback));
}
// Descriptions keep their line breaks as single carriage returns.
QString Description(const MyAnsiString& S) {
    QString q = ToQt(S);
    q.replace('\r', '\n');
    return q;
}
} // namespace

TPropertyInspector* PropertyInspector() noexcept {
    return GInspector;
}

TPropertyInspector& ShowPropertyInspector(QWidget* Owner) {
    TPropertyInspector* inspector = GInspector;
    if (!inspector) {
        inspector = new TPropertyInspector;
        // Goes with the application object (its fonts and styles go then).
        qAddPostRoutine([] { delete GInspector; });
    }
    // A tool window of the project window: it stays in front of it when a
    // click in the tree activates that window. It takes no focus from there.
    PlaceOverOwner(*inspector, OwnerMainWindow(Owner));
    inspector->show();
    inspector->raise();
    return *inspector;
}

TPropertyInspector::TPropertyInspector(QWidget* Parent) : QWidget(Parent, Qt::Tool) {
    setWindowTitle("Object Inspector");
    resize(420, 480);
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget;
    HelpTab = new QWidget;
    InfoTab = new QWidget;
    PageControl1->addTab(HelpTab, "&Object description");
    PageControl1->addTab(InfoTab, "&What is the Object Inspector?");
    layout->addWidget(PageControl1, 1);
    InfoRichEdit = new QTextEdit;
    InfoRichEdit->setReadOnly(true);
    (new QVBoxLayout(InfoTab))->addWidget(InfoRichEdit);

    Panel2 = new QWidget;
    Panel2->setFixedHeight(34);
    ShowCheckBox = new QCheckBox("Show Object Inspector after Login", Panel2);
    ShowCheckBox->move(5, 8);
    Button1 = new QPushButton("Close", Panel2);
    layout->addWidget(Panel2);
    // The button closes the window without deleting it, as no delete-on-close attribute is set
    // here: the next ShowPropertyInspector shows the same object again.
    connect(Button1, &QPushButton::clicked, this, &QWidget::close);
    // Bound to clicked, which only the user's click raises. The setChecked in UpdateInfoText
    // therefore does not store the option again.
    connect(ShowCheckBox, &QCheckBox::clicked, this, [](bool Checked) {
        if (ShowInspectorOption().Set)
            ShowInspectorOption().Set(Checked);
    });
    // Connected after the tabs were added and InfoRichEdit was made: adding the first tab already
    // changes the current tab, and the handler needs the text field.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] {
        if (PageControl1->currentWidget() == InfoTab)
            InfoRichEdit->setPlainText(LangQt("ObjectInspectorHelpText", ""));
    });

    // The edit field and the drop-down list lie on the same spot; EditObjectProperties shows the
    // one the row needs. The explicit hide keeps all three from appearing with their tab before a
    // list is set.
    auto makeRow = [this](TEditBox& Row, const QString& Caption, int Top) {
        Row.InfoLabel = new QLabel(Caption, HelpTab);
        Row.InfoLabel->setGeometry(5, Top + 5, 180, 16);
        Row.Edit = new QLineEdit(HelpTab);
        Row.Edit->setGeometry(100, Top, 280, 21);
        Row.Combo = new QComboBox(HelpTab);
        Row.Combo->setGeometry(100, Top, 280, 21);
        Row.InfoLabel->hide();
        Row.Edit->hide();
        Row.Combo->hide();
    };
    makeRow(ObjTypeEditBox, "Object Type", 10);
    // The type is for display only: this field gets neither the event filter nor a connection to
    // Write.
    ObjTypeEditBox.Edit->setEnabled(false);
    for (int k = 1; k <= 10; ++k) {
        TEditBox& row = EditBoxList[static_cast<size_t>(k - 1)];
        // Rows are 25 pixels apart below the type row at 10: row 1 starts at 35, row 10 at 260.
        makeRow(row, "Caption" + QString::number(k), 25 * k + 10);
        row.Edit->installEventFilter(this);
        row.Combo->installEventFilter(this);
        connect(row.Edit, &QLineEdit::returnPressed, this, [this, k] { Write(k - 1); });
        // Fires for changes made by code as well as by the user, hence the check of FFilling.
        connect(row.Combo, &QComboBox::currentIndexChanged, this, [this, k] {
            if (!FFilling)
                Write(k - 1);
        });
    }
    InfoInfoLabel = new QLabel("Description", HelpTab);
    InfoInfoLabel->setGeometry(5, 0, 180, 16);
    InfoInfoLabel->hide();
    InfoBox = new QTextEdit(HelpTab);
    InfoBox->setReadOnly(true);
    InfoBox->setGeometry(100, 0, 280, 100);
    InfoBox->hide();
    GInspector = this;
}

TPropertyInspector::~TPropertyInspector() {
    // Only the registered inspector clears the pointer; the end of another instance leaves it
    // alone.
    if (GInspector == this)
        GInspector = nullptr;
}

void TPropertyInspector::EditObjectProperties(TObject* AObj, const TPropertyList* APropertyList) {
    PageControl1->setCurrentWidget(HelpTab);
    FPropertyList = APropertyList;
    FEditObject = AObj;
    // Set before any editor is touched. Clearing and filling a drop-down list changes its index,
    // and hiding a focused editor takes its focus; either would otherwise write the previous
    // object's text into the new one.
    FFilling = true;
    ObjTypeEditBox.Edit->setText(APropertyList ? ToQt(APropertyList->ObjType()) : QString());
    ObjTypeEditBox.InfoLabel->setText(LangQt("Object_Type", "Object Type"));
    ObjTypeEditBox.InfoLabel->show();
    ObjTypeEditBox.Edit->show();
    const std::vector<TInspectorRow> rows =
        APropertyList ? InspectorRows(*APropertyList, AObj) : std::vector<TInspectorRow>{};
    FRows = static_cast<int>(rows.size());
    // The lowest label shown so far; the description goes 25 pixels below it. With three rows the
    // last label is at 25 * 3 + 10 + 5 = 90, so the description starts at 115; with none it starts
    // at 40.
    QWidget* last = ObjTypeEditBox.InfoLabel;
    for (size_t i = 0; i < EditBoxList.size(); ++i) {
        TEditBox& box = EditBoxList[i];
        if (i >= rows.size()) {
            box.InfoLabel->hide();
            box.Edit->hide();
            box.Combo->hide();
            continue;
        }
        const TInspectorRow& r = rows[i];
        box.InfoLabel->setText(ToQt(r.Caption));
        box.InfoLabel->show();
        last = box.InfoLabel;
        if (r.Viewer == TInspectorViewer::ivEdit) {
            box.Edit->setEnabled(r.Enabled);
            box.Edit->setText(ToQt(r.Value));
            box.Edit->show();
            box.Combo->hide();
        } else if (r.Viewer == TInspectorViewer::ivCombo) {
            box.Combo->clear();
            for (const MyAnsiString& c : r.Choices)
                box.Combo->addItem(ToQt(c));
            box.Combo->setEnabled(r.Enabled);
            box.Combo->setCurrentIndex(r.Selected);
            box.Combo->show();
            box.Edit->hide();
        }
    }
    FFilling = false;
    ShowDescription();
    InfoInfoLabel->setText(LangQt("Description", "Description"));
    InfoInfoLabel->move(5, last->y() + 25);
    InfoBox->move(InfoBox->x(), last->y() + 25);
    InfoInfoLabel->show();
    InfoBox->show();
    // Comes last, since it measures the captions set above and takes the height of the description
    // from its new position.
    Layout();
}

void TPropertyInspector::ShowDescription() {
    InfoBox->clear();
    if (FPropertyList)
        InfoBox->setPlainText(
            Description(InspectorDescription(*FPropertyList, FEditObject, ShellServices().InfoSysLang())));
}

void TPropertyInspector::Clear() {
    // Reset before the rows are hidden: hiding the focused editor makes it lose the focus, and
    // Write then returns without writing.
    FPropertyList = nullptr;
    ObjTypeEditBox.InfoLabel->hide();
    ObjTypeEditBox.Edit->hide();
    for (TEditBox& box : EditBoxList) {
        box.InfoLabel->hide();
        box.Edit->hide();
        box.Combo->hide();
    }
    InfoInfoLabel->hide();
    InfoBox->clear();
    InfoBox->hide();
    FRows = 0;
}

void TPropertyInspector::UpdateInfoText() {
    setWindowTitle(LangQt("Object_Inspector", "Object Inspector"));
    if (FPropertyList) {
        ObjTypeEditBox.InfoLabel->setText(LangQt("Object_Type", "Object Type"));
        InfoInfoLabel->setText(LangQt("Description", "Description"));
        ShowDescription();
    }
    InfoRichEdit->setPlainText(LangQt("ObjectInspectorHelpText", ""));
    PageControl1->setTabText(0, LangQt("ObjectDescription", "&Object description"));
    PageControl1->setTabText(1, LangQt("WhatIsObjectInspector", "&What is the Object Inspector?"));
    ShowCheckBox->setText(LangQt("ShowObjectInspector", "Show Object Inspector after Login"));
    ShowCheckBox->adjustSize();
    Button1->setText(LangQt("CloseObjectInspector", "Close"));
    // Without a getter the box is shown unchecked.
    ShowCheckBox->setChecked(ShowInspectorOption().Get && ShowInspectorOption().Get());
}

void TPropertyInspector::showEvent(QShowEvent* Event) {
    PageControl1->setCurrentWidget(HelpTab);
    // Before Layout, because the captions' widths depend on the language texts read here.
    UpdateInfoText();
    QWidget::showEvent(Event);
    Layout();
}

void TPropertyInspector::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    Layout();
}

void TPropertyInspector::Layout() {
    if (FPropertyList) {
        // The captions' column is as wide as its longest caption ("Bit in
        // Warn Word" is not cut by the field beside it), at least the
        // design's 95 pixels; the fields take the rest.
        int captions = 95;
        for (QLabel* l : {ObjTypeEditBox.InfoLabel, InfoInfoLabel})
            captions = std::max(captions, l->fontMetrics().horizontalAdvance(l->text()) + 2);
        // isHidden tells whether the row itself was hidden, so its caption counts even while the
        // window is closed or the other tab is in front.
        for (TEditBox& box : EditBoxList)
            if (!box.InfoLabel->isHidden())
                captions = std::max(captions, box.InfoLabel->fontMetrics().horizontalAdvance(box.InfoLabel->text()) + 2);
        // With captions of 95 pixels the fields start at 105 and, in a window 420 wide, are 420 -
        // 105 - 30 = 285 wide. They never get narrower than 50.
        const int x = 5 + captions + 5;
        const int w = std::max(50, width() - x - 30);
        ObjTypeEditBox.InfoLabel->resize(captions, ObjTypeEditBox.InfoLabel->height());
        for (TEditBox& box : EditBoxList) {
            box.InfoLabel->resize(captions, box.InfoLabel->height());
            box.Edit->setGeometry(x, box.Edit->y(), w, box.Edit->height());
            box.Combo->setGeometry(x, box.Combo->y(), w, box.Combo->height());
        }
        ObjTypeEditBox.Edit->setGeometry(x, ObjTypeEditBox.Edit->y(), w, ObjTypeEditBox.Edit->height());
        InfoInfoLabel->resize(captions, InfoInfoLabel->height());
        InfoBox->setGeometry(x, InfoBox->y(), w, std::max(40, height() - InfoBox->y() - Panel2->height() - 75));
    }
    Button1->adjustSize();
    Button1->move(Panel2->width() - Button1->width() - 3, 4);
}

// The index in EditBoxList of the row that owns the control, or -1 for another one.
int TPropertyInspector::RowOf(QObject* Control) const {
    for (size_t i = 0; i < EditBoxList.size(); ++i)
        if (EditBoxList[i].Edit == Control || EditBoxList[i].Combo == Control)
            return static_cast<int>(i);
    return -1;
}

// Reached by Return in an edit field, by a new choice in a drop-down list and by the loss of
// focus. Rows from FRows on are unused and are refused.
void TPropertyInspector::Write(int Row) {
    if (!FPropertyList || Row < 0 || Row >= FRows)
        return;
    TEditBox& box = EditBoxList[static_cast<size_t>(Row)];
    // The editor not hidden is the one in use. isVisible would not do: it is false for both once
    // the window is closed.
    const bool combo = !box.Combo->isHidden();
    const QString text = combo ? box.Combo->currentText() : box.Edit->text();
    const MyAnsiString shown = InspectorWrite(*FPropertyList, Row, FEditObject, FromQt(text));
    FFilling = true;
    // The search ignores case. A returned text that is not among the choices gives -1, which
    // leaves the list without a selection.
    if (combo)
        box.Combo->setCurrentIndex(box.Combo->findText(ToQt(shown), Qt::MatchFixedString));
    else
        box.Edit->setText(ToQt(shown));
    FFilling = false;
}

bool TPropertyInspector::eventFilter(QObject* Watched, QEvent* Event) {
    if (Event->type() == QEvent::FocusOut) {
        const int row = RowOf(Watched);
        if (row >= 0 && !FFilling)
            Write(row);
    }
    // The event is only observed: the base class returns false, so the editor still handles its
    // own loss of focus.
    return QWidget::eventFilter(Watched, Event);
}

} // namespace vo
