/*
 * Presents the data to be exported as a tree of check boxes and radio buttons whose states live in
 * FTree, not in the widgets. InitExportRawData calls Rebuild, which fills FTree from the services
 * and makes one item for each node; after that ItemPressed passes a press to FTree and Refresh
 * copies the states back. FNodes links items to nodes by plain pointers, so tree, items and map
 * have to be renewed together.
 */
#include "shell/gui/RawDataChkFrm.h"

#include "devices/DataIntf.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/ProgramImages.h"
#include "kernel/gui/QtText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPixmap>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

namespace vo {

namespace {

// The state is kept as a number beside the icon, because ItemState could not read it back from a
// picture.
constexpr int StateRole = Qt::UserRole + 1;

// The state pictures: 1 checked box, 2 unchecked box, 3 selected and 4
// unselected radio button (0 none), from the shared image list.
QIcon StateIcon(int State) {
    switch (State) {
    case 1: return ProgramImage(imgBoolSet);
    case 2: return ProgramImage(imgBoolClear);
    case 3: return ProgramImage(imgRadioSet);
    case 4: return ProgramImage(imgRadioClear);
    default: return {};
    }
}

} // namespace

TRawDataCheckForm::TRawDataCheckForm(QWidget* Parent) : QDialog(Parent) {
    setObjectName("RawDataCheckForm");
    auto* layout = new QVBoxLayout(this);
    TreeView = new QTreeWidget(this);
    TreeView->setObjectName("TreeView");
    TreeView->setHeaderHidden(true);
    TreeView->setColumnCount(1);
    TreeView->setItemsExpandable(false); // collapsing is refused
    TreeView->setRootIsDecorated(false);
    layout->addWidget(TreeView);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = new QPushButton("Ok", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton("Cancel", this);
    Button2->setObjectName("Button2");
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    layout->addLayout(buttons);
    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(TreeView, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* I, int) { ItemPressed(I); });
    // setItemsExpandable only stops the user; an item collapsed by other means is opened again
    // here.
    connect(TreeView, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* I) { TreeView->expandItem(I); });
    resize(320, 300);
}

void TRawDataCheckForm::InitExportRawData(TParameterService* AParameterService, TCurveDownloadState* ACurveService,
                                          TCommandTableSaveCheck* ACommandTableService) {
    setWindowTitle("Select the data to be exported.");
    Rebuild(AParameterService, ACurveService, ACommandTableService);
}

// Each service may be null: its part is then passed on as absent, as empty lists or as false.
void TRawDataCheckForm::Rebuild(TParameterService* ParameterService, TCurveDownloadState* CurveService,
                                TCommandTableSaveCheck* CommandTableService) {
    std::vector<MyAnsiString> help, download;
    if (CurveService) {
        // The first argument chooses the list, true for help curves and false for download curves.
        // A curve named X with ID 20 is listed as "X (ID 20)".
        for (int i = 0; i < CurveService->GetNumberOfHelpCurves(); ++i)
            help.push_back(CurveService->GetCurveName(true, i) + " (ID " + std::to_string(CurveService->GetID(true, i)) + ")");
        for (int i = 0; i < CurveService->GetNumberOfDownloadCurves(); ++i)
            download.push_back(CurveService->GetCurveName(false, i) + " (ID " + std::to_string(CurveService->GetID(false, i)) +
                               ")");
    }
    const bool commands = CommandTableService && CommandTableService->GetEnabled() && CommandTableService->GetCmdsExistingOnPC();
    FTree.Init(ParameterService != nullptr, help, download, commands);

    TreeView->clear();
    // clear() has just deleted the items that serve as keys, so the map must be emptied before
    // anyone looks into it.
    FNodes.clear();
    // A std::function, because a lambda cannot call itself by name. Each parent item exists before
    // its children, which are attached to it in node order.
    std::function<void(TRawDataNode&, QTreeWidgetItem*)> add = [&](TRawDataNode& N, QTreeWidgetItem* Parent) {
        auto* item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(TreeView);
        item->setText(0, ToQt(N.Text));
        FNodes[item] = &N;
        for (auto& c : N.Children) add(*c, item);
    };
    add(*FTree.Root(), nullptr);
    // The items have no icon or state until this call.
    Refresh();
    TreeView->expandAll();
    TreeView->setCurrentItem(TreeView->topLevelItem(0));
    TreeView->scrollToTop();
}

void TRawDataCheckForm::Refresh() {
    // Every node is copied, not just the pressed one, so it does not matter which nodes Press
    // changed.
    for (auto& [item, node] : FNodes) {
        item->setIcon(0, StateIcon(node->State));
        item->setData(0, StateRole, node->State);
    }
}

void TRawDataCheckForm::ItemPressed(QTreeWidgetItem* Item) {
    const auto at = FNodes.find(Item);
    if (at == FNodes.end())
        return;
    const MyAnsiString message = FTree.Press(*at->second);
    // Comes before the message, so that the tree already shows the outcome while the user reads
    // it.
    Refresh();
    if (!message.empty())
        ShowMessage(message);
}

QTreeWidgetItem* TRawDataCheckForm::Item(const MyAnsiString& Text) const {
    const TRawDataNode* node = FTree.Find(Text);
    // The map runs from item to node, so the way back is a search. A null node matches no entry
    // and gives nullptr.
    for (const auto& [item, n] : FNodes)
        if (n == node)
            return item;
    return nullptr;
}

// An item without a stored state yields 0, the value for no picture.
int TRawDataCheckForm::ItemState(const QTreeWidgetItem& Item) { return Item.data(0, StateRole).toInt(); }

} // namespace vo
