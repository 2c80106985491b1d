/*
 * Runs a dialog that outlives its model: Open builds a model for one drive together with the tree
 * widget showing it, and CloseModel takes both down, so the same form serves the next call. Double
 * clicks, row changes and the typed UPID go into the model, and what the dialog then displays
 * comes back through OnChanged, which runs ModelChanged. FFilling marks that refill so that it is
 * not taken for a choice by the user. The drive can be logged out while the modal loop runs, so
 * the handlers here ask ClosedForLostDrive before they use the model.
 */
#include "parameters/gui/UPIDBrFrm.h"

#include "kernel/UserPrompt.h"
#include "kernel/gui/QtText.h"
#include "kernel/gui/TreeViewModel.h"
#include "parameters/UPIDBrowse.h"
#include "parameters/gui/RowList.h"
#include "kernel/gui/QtUserPrompt.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vo {

TUPIDBrowserForm::TUPIDBrowserForm(QWidget* AParent) : QDialog(AParent) {
    setObjectName("UPIDBrowserForm");
    setWindowTitle("UPID Browser");
    resize(760, 460);
    auto* layout = new QVBoxLayout(this);

    MainPanel = new QWidget(this);
    MainPanel->setObjectName("MainPanel");
    auto* mainLayout = new QHBoxLayout(MainPanel);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    auto* splitter = new QSplitter(MainPanel);
    LeftPanel = new QWidget(splitter);
    LeftPanel->setObjectName("LeftPanel");
    LeftPanel->setMinimumWidth(212);
    FLeftLayout = new QHBoxLayout(LeftPanel);
    FLeftLayout->setContentsMargins(0, 0, 0, 0);
    ListView = new QTreeWidget(splitter);
    SetUpRowList(*ListView, {"Name", "UPID", "Type", "Access"}, {256, 120, 80}, TRowListDrag::None);
    ListView->setContextMenuPolicy(Qt::NoContextMenu);
    splitter->addWidget(LeftPanel);
    splitter->addWidget(ListView);
    splitter->setStretchFactor(1, 1);
    mainLayout->addWidget(splitter);
    layout->addWidget(MainPanel, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel("UPID:", this));
    UPIDEdt = new QLineEdit(this);
    UPIDEdt->setObjectName("UPIDEdt");
    UPIDEdt->setFixedWidth(100);
    bottom->addWidget(UPIDEdt);
    PathLbl = new QLabel(this);
    PathLbl->setObjectName("PathLbl");
    PathLbl->setWordWrap(true);
    bottom->addWidget(PathLbl, 1);
    OkBtn = new QPushButton("Ok", this);
    Button2 = new QPushButton("Cancel", this);
    // Enter in the field goes to the typed UPID, not to Ok.
    OkBtn->setAutoDefault(false);
    Button2->setAutoDefault(false);
    bottom->addWidget(OkBtn);
    bottom->addWidget(Button2);
    layout->addLayout(bottom);

    connect(OkBtn, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(ListView, &QTreeWidget::currentItemChanged, this, [this] { ListViewChange(); });
    // The list is flat, so the item's top-level index is the row number the model works with.
    connect(ListView, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* Item) {
        if (FModel && Item && !ClosedForLostDrive())
            FModel->ListViewDblClick(ListView->indexOfTopLevelItem(Item));
    });
    UPIDEdt->installEventFilter(this);
}

TUPIDBrowserForm::~TUPIDBrowserForm() {
    // Must run before the base class deletes the child widgets: the tree widget was built on the
    // model's tree, and the FModel member would otherwise be destroyed first.
    CloseModel();
}

std::int32_t TUPIDBrowserForm::GetUPID(TDevice& ADevice, std::int32_t AInitValue) {
    Open(ADevice, AInitValue);
    const int code = ExecModal(*this);
    // Read before CloseModel, because Result gives -1 once the model is gone.
    const std::int32_t r = Result(code);
    CloseModel();
    return r;
}

void TUPIDBrowserForm::Open(TDevice& ADevice, std::int32_t AInitValue) {
    // A model still open from an earlier Open goes first; otherwise its tree widget would stay in
    // the layout beside the new one.
    CloseModel();
    FModel = std::make_unique<TUPIDBrowserModel>(ADevice, AInitValue);
    setWindowTitle(ToQt(FModel->Caption()));
    MainTreeView = new TTreeViewWidget(FModel->Tree(), LeftPanel);
    MainTreeView->setObjectName("MainTreeView");
    MainTreeView->setRootIsDecorated(false);
    FLeftLayout->addWidget(MainTreeView);
    // Means that no rows are shown yet, so a new model whose generation number equals the last
    // one's still gets its rows listed.
    FShownGeneration = -1;
    ListView->clear();
    UPIDEdt->clear();
    PathLbl->clear();
    OkBtn->setEnabled(false);
    MainPanel->hide();
    // Connected after the fields were emptied, so a refresh is not wiped out by the clearing
    // above.
    FModel->OnChanged = [this] { ModelChanged(); };
}

std::int32_t TUPIDBrowserForm::Result(int Code) const {
    return Code == QDialog::Accepted && FModel ? FModel->UPID() : -1;
}

void TUPIDBrowserForm::CloseModel() {
    if (!FModel)
        return;
    // The order matters: first no more callbacks, then the widget that uses the tree, then the
    // model that owns it.
    FModel->OnChanged = nullptr;
    delete MainTreeView;
    MainTreeView = nullptr;
    FModel.reset();
}

bool TUPIDBrowserForm::ClosedForLostDrive() {
    if (!FModel || !FModel->DriveGone())
        return false;
    // The notice appears once: reject hides the dialog, and later calls then only return true.
    if (isVisible()) {
        const MyAnsiString drive = FModel->DriveName();
        reject();
        ShowErrorNotice("The UPID browser of " + drive +
                        " closes: its drive was logged out while it was open, so no UPID can be chosen from it.");
    }
    return true;
}

void TUPIDBrowserForm::OkClick() {
    if (!ClosedForLostDrive())
        accept();
}

void TUPIDBrowserForm::ModelChanged() {
    if (ClosedForLostDrive())
        return;
    const TUPIDBrowserModel& m = *FModel;
    FFilling = true;
    // Rows are rebuilt only for a new generation. A mere change of selection or UPID text keeps
    // the items and the column widths the user may have set.
    if (m.RowsGeneration() != FShownGeneration) {
        FShownGeneration = m.RowsGeneration();
        ListView->clear();
        QList<QTreeWidgetItem*> items;
        for (const TUPIDBrowserRow& r : m.Rows()) {
            auto* item = new QTreeWidgetItem;
            item->setText(0, ToQt(r.Caption));
            item->setText(1, ToQt(r.UPIDText));
            item->setText(2, ToQt(r.TypeText));
            item->setText(3, ToQt(r.AccessText));
            items.append(item);
        }
        ListView->addTopLevelItems(items);
        QHeaderView& header = *ListView->header();
        header.resizeSections(QHeaderView::ResizeToContents);
        if (header.sectionSize(0) < 256)
            header.resizeSection(0, 256);
        FitRowListColumns(*ListView);
        // The list is at least as wide as its columns (so the window grows to
        // show Type and Access whole), as far as the screen allows.
        int columns = 0;
        // The last column counts with what its header or contents need, since its present size may
        // be stretched to fill the list. The cast is there because QTreeView makes
        // sizeHintForColumn protected while the base class has it public.
        for (int c = 0; c < header.count(); ++c)
            columns += c + 1 < header.count() ? header.sectionSize(c)
                                              : std::max(header.sectionSizeHint(c), static_cast<QAbstractItemView*>(ListView)->sizeHintForColumn(c));
        const int wanted = columns + 2 * ListView->frameWidth() + ListView->verticalScrollBar()->sizeHint().width();
        const QScreen* screen = this->screen();
        // On a screen 1280 wide with the left panel's minimum of 212, most is 1280 - 212 - 60 =
        // 1008, so a wanted width of 1100 is cut to 1008. A very narrow screen makes it negative,
        // which the max with 0 below catches.
        const int most = screen ? screen->availableGeometry().width() - LeftPanel->minimumWidth() - 60 : wanted;
        ListView->setMinimumWidth(std::max(0, std::min(wanted, most)));
    }
    QTreeWidgetItem* current = m.SelectedRow() >= 0 ? ListView->topLevelItem(m.SelectedRow()) : nullptr;
    if (ListView->currentItem() != current) {
        ListView->setCurrentItem(current);
        if (current)
            ListView->scrollToItem(current);
    }
    if (!current)
        ListView->clearSelection();
    UPIDEdt->setText(ToQt(m.UPIDField()));
    PathLbl->setText(ToQt(m.PathLabel()));
    OkBtn->setEnabled(m.OkEnabled());
    if (m.Ready())
        MainPanel->show();
    FFilling = false;
}

void TUPIDBrowserForm::ListViewChange() {
    // Clearing and refilling the list also changes the current item; FFilling keeps those changes
    // from going back to the model.
    if (FFilling || !FModel || ClosedForLostDrive())
        return;
    FModel->ListViewChange(ListView->indexOfTopLevelItem(ListView->currentItem()));
}

void TUPIDBrowserForm::Button1Click() {
    if (!FModel || ClosedForLostDrive())
        return;
    // A refused entry leaves the dialog open with the text selected, ready to be typed over.
    const TUPIDEntry r = FModel->GoToUPID(FromQt(UPIDEdt->text()));
    if (r.Accepted)
        return;
    ShowErrorMessage(r.Message);
    UPIDEdt->setFocus();
    UPIDEdt->selectAll();
}

bool TUPIDBrowserForm::eventFilter(QObject* Watched, QEvent* Event) {
    // Returning true ends the key here, so neither the field nor the dialog's own Enter handling
    // sees it.
    if (Watched == UPIDEdt && Event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(Event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Button1Click();
            return true;
        }
    }
    return QDialog::eventFilter(Watched, Event);
}

TUPIDBrowserForm& UPIDBrowserForm() {
    // Never deleted here, so no widget destructor runs during static destruction, when
    // QApplication may be gone.
    static TUPIDBrowserForm* form = new TUPIDBrowserForm;
    return *form;
}

} // namespace vo
