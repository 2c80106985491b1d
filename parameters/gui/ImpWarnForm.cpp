#include "parameters/gui/ImpWarnForm.h"

#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/QtViews.h"

#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vo {

namespace {

constexpr int ImageRole = Qt::UserRole + 1;

TImpWarnForm*& TheForm() {
    static TImpWarnForm* form = nullptr;
    return form;
}

// Pictures of the entry kinds (Info 116, Warning 115, Change 117) and of
// saving (7), from the shared image list.
QIcon Icon(int Index) {
    return ProgramImage(Index);
}

} // namespace

TImpWarnForm::TImpWarnForm(QWidget* Parent) : QWidget(Parent) {
    setWindowTitle("Parameter Import Log");
    resize(812, 693);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar1 = new QToolBar(this);
    KeepToolBarSeparatorsTidy(*ToolBar1);
    ToolBar1->setFixedHeight(29);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolButton1 = ToolBar1->addAction(Icon(7), "Save Warnings");
    ToolButton1->setToolTip("Save Import Warnings");
    QObject::connect(ToolButton1, &QAction::triggered, this, [this] { SaveWarningsExecute(); });
    layout->addWidget(ToolBar1);

    ListView1 = new QTreeWidget(this);
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setHeaderLabels({"Parameter UPID", "Parameter Path", "Warning"});
    ListView1->setColumnWidth(0, 100);
    ListView1->setColumnWidth(1, 200);
    ListView1->setColumnWidth(2, 500);
    // Grid lines between the cells.
    ListView1->setStyleSheet("QTreeView::item { border: 1px solid #d0d0d0; }");
    layout->addWidget(ListView1, 1);

    Panel1 = new QWidget(this);
    Panel1->setFixedHeight(38);
    Button1 = new QPushButton("Close", Panel1);
    Button1->resize(75, 25);
    Button1->move(0, 6);
    QObject::connect(Button1, &QPushButton::clicked, this, [this] { close(); });
    layout->addWidget(Panel1);
}

TImpWarnForm::~TImpWarnForm() {
    if (TheForm() == this)
        TheForm() = nullptr;
}

void TImpWarnForm::UpdateAll() {
    FShown = Selected();
    ListView1->clear();
    for (const TImpWarnItem& e : FImpWarnList) {
        auto* row = new QTreeWidgetItem(ListView1);
        row->setText(0, ToQt(ImpWarnUPIDText(e.UPID)));
        row->setText(1, ToQt(e.Path));
        row->setText(2, ToQt(e.Msg));
        const int image = ImpWarnImage(e.MsgType);
        row->setData(0, ImageRole, image);
        if (image >= 0)
            row->setIcon(0, Icon(image));
        row->setToolTip(1, ToQt(e.Path));
        row->setToolTip(2, ToQt(e.Msg));
    }
    // Paths and messages whole: the columns grow to their longest text (the
    // list scrolls sideways), never below their first widths.
    for (const auto& [column, least] : {std::pair{1, 200}, std::pair{2, 500}}) {
        ListView1->resizeColumnToContents(column);
        if (ListView1->columnWidth(column) < least)
            ListView1->setColumnWidth(column, least);
    }
}

int TImpWarnForm::RowImage(const QTreeWidget& List, int Row) {
    const QTreeWidgetItem* item = List.topLevelItem(Row);
    return item ? item->data(0, ImageRole).toInt() : -1;
}

void TImpWarnForm::ShowWindow() {
    // The whole window on the screen, centred there, when it opens.
    if (!isVisible()) {
        QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        if (s) {
            const QRect avail = s->availableGeometry();
            // Room for the title bar and the frame, which the size excludes.
            const QSize room(std::max(200, avail.width() - 16), std::max(150, avail.height() - 48));
            resize(size().boundedTo(room));
            move(avail.x() + (avail.width() - width()) / 2, avail.y() + std::max(0, (avail.height() - height() - 32) / 2));
        }
    }
    show();
    raise();
    activateWindow();
}

void TImpWarnForm::SaveWarningsExecute() {
    // The entries the list shows, whichever import used the log since.
    Select(FShown);
    SaveWarnings(true);
}

void TImpWarnForm::PlaceButton() { Button1->move(Panel1->x() + Panel1->width() / 2, Button1->y()); }

void TImpWarnForm::showEvent(QShowEvent* Event) {
    QWidget::showEvent(Event);
    PlaceButton();
}

void TImpWarnForm::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    PlaceButton();
}

TImpWarnForm* ImpWarnForm() { return TheForm(); }

void InstallImpWarnForm() {
    if (TheForm()) {
        SetImportWarnings(TheForm());
        return;
    }
    // Made when an import first asks for the log; kept until the process
    // ends, like the program's other windows.
    SetImportWarningsMaker([]() -> TImportWarnings* {
        if (!TheForm())
            TheForm() = new TImpWarnForm;
        return TheForm();
    });
}

} // namespace vo
