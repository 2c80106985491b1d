/*
 * Keeps a GUI-free tree and a Qt tree widget in step, in both directions. The model observes the
 * tree, turns its notices into Qt signals and reads captions, icons and child counts from the
 * nodes on demand, without a copy of its own. The widget hands the user's expansions, collapses
 * and row changes to the tree and goes back to the tree's state when it refuses. FSyncing and
 * FRestructuring break the feedback loop: while either is raised, a changed current row is not
 * taken for the user's. The tree must outlive the model, whose destructor still reads it.
 */
#include "kernel/gui/TreeViewModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include "kernel/ShellServices.h"
#include "platform/Cp1252.h"

namespace vo {

namespace {

// UTF-8 is the step between code page 1252 and Qt's UTF-16, since fromStdString and toStdString
// both work in it.
QString ToQString(const MyAnsiString& AText) {
    return QString::fromStdString(Cp1252ToUtf8(AText));
}

MyAnsiString FromQString(const QString& AText) {
    return Utf8ToCp1252(AText.toStdString());
}

// Counts nesting so that a re-entrant change keeps the outer one's state.
class TGuard {
public:
    explicit TGuard(int& ACounter) : FCounter(ACounter) { ++FCounter; }
    ~TGuard() { --FCounter; }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

private:
    int& FCounter;
};

// The tree's header is never shown, so its caption takes no room: a column
// sized to its contents measures the rows only. (Qt measures the caption in
// a bold font, whose first use costs a font match and a font file read, and
// it does so at every resize of the column.)
class THiddenHeader : public QHeaderView {
public:
    explicit THiddenHeader(QWidget* AParent) : QHeaderView(Qt::Horizontal, AParent) {}

protected:
    QSize sectionSizeFromContents(int) const override { return {}; }
};

} // namespace

// --- TQtImageList -------------------------------------------------------------

int TQtImageList::Add(const QIcon& AIcon) {
    FIcons.push_back(AIcon);
    return GetCount() - 1;
}

// An index out of range, such as -1 for no picture, gives a null icon, which data() turns into an
// empty value.
QIcon TQtImageList::Icon(int Index) const {
    if (Index < 0 || Index >= GetCount()) return {};
    return FIcons[static_cast<std::size_t>(Index)];
}

// --- TTreeViewModel -----------------------------------------------------------

TTreeViewModel::TTreeViewModel(TTreeView& ATree, QObject* AParent) : QAbstractItemModel(AParent), FTree(&ATree) {
    FTree->SetObserver(this);
}

TTreeViewModel::~TTreeViewModel() {
    // Lets go only while still registered, so an observer set since then keeps its place.
    if (FTree->Observer() == this) FTree->SetObserver(nullptr);
}

TTreeNode* TTreeViewModel::NodeOf(const QModelIndex& AIndex) const {
    // An index of another model carries a pointer that is no TTreeNode, so it is turned away
    // before the cast.
    if (!AIndex.isValid() || AIndex.model() != this) return nullptr;
    return static_cast<TTreeNode*>(AIndex.internalPointer());
}

// The node pointer travels inside the index and NodeOf casts it back, so an index must not be used
// after its node is gone. A null node gives the invalid index, which Qt takes for the root above
// the top-level rows.
QModelIndex TTreeViewModel::IndexOf(const TTreeNode* ANode) const {
    if (!ANode) return {};
    const int row = ANode->Index();
    if (row < 0) return {};
    return createIndex(row, 0, const_cast<TTreeNode*>(ANode));
}

QModelIndex TTreeViewModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) return {};
    if (parent.isValid()) {
        TTreeNode* p = NodeOf(parent);
        if (!p || row >= p->Count()) return {};
        return createIndex(row, 0, p->Item(row));
    }
    if (row >= FTree->Count()) return {};
    return createIndex(row, 0, FTree->Item(row));
}

QModelIndex TTreeViewModel::parent(const QModelIndex& child) const {
    TTreeNode* node = NodeOf(child);
    return node ? IndexOf(node->Parent()) : QModelIndex();
}

int TTreeViewModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0) return 0;
    if (!parent.isValid()) return FTree->Count();
    TTreeNode* node = NodeOf(parent);
    return node ? node->Count() : 0;
}

int TTreeViewModel::columnCount(const QModelIndex&) const {
    return 1;
}

bool TTreeViewModel::hasChildren(const QModelIndex& parent) const {
    if (!parent.isValid()) return FTree->Count() > 0;
    TTreeNode* node = NodeOf(parent);
    // A node can ask for an expand button while it has no children yet: rowCount is then 0, but
    // true here still lets the user open it and so reach UserExpand.
    return node && (node->Count() > 0 || node->HasChildren());
}

QVariant TTreeViewModel::data(const QModelIndex& index, int role) const {
    TTreeNode* node = NodeOf(index);
    if (!node) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    case Qt::ToolTipRole:
        return ToQString(node->Text());
    case Qt::DecorationRole: {
        // A tree without a list of its own shows the program's shared one.
        const TImageList* list = FTree->Images() ? FTree->Images() : ShellServices().ImageList();
        const auto* images = dynamic_cast<const TQtImageList*>(list);
        if (!images) return {};
        // With ImageIndex 3 and SelectedIndex 5 the node shows 5 while selected and 3 otherwise; a
        // SelectedIndex of -1 leaves it at 3 in both states.
        const int image = node->Selected() && node->SelectedIndex() >= 0 ? node->SelectedIndex() : node->ImageIndex();
        const QIcon icon = images->Icon(image);
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    default:
        return {};
    }
}

bool TTreeViewModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    TTreeNode* node = NodeOf(index);
    if (!node || role != Qt::EditRole) return false;
    // The text goes to the tree, not straight into the node. The true below says that the edit was
    // handed over, not that the tree took it.
    FTree->UserEdited(*node, FromQString(value.toString()));
    return true;
}

Qt::ItemFlags TTreeViewModel::flags(const QModelIndex& index) const {
    TTreeNode* node = NodeOf(index);
    if (!node) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FTree->CanEdit(*node)) f |= Qt::ItemIsEditable;
    return f;
}

void TTreeViewModel::NodesInserting(TTreeNode* AParent, int AFirst, int ALast) {
    // Raised before the begin call and lowered after the end call, because Qt may move the current
    // row within either. The tree must pair the two notices around its change; AFirst and ALast
    // are both included, so 0 and 1 announce two rows.
    ++FRestructuring;
    beginInsertRows(IndexOf(AParent), AFirst, ALast);
}

void TTreeViewModel::NodesInserted() {
    endInsertRows();
    --FRestructuring;
}

void TTreeViewModel::NodesRemoving(TTreeNode* AParent, int AFirst, int ALast) {
    // When the current row is about to go, Qt picks a neighbour during the next call. Without the
    // raised counter UserCurrentChanged would pass that on as the user's choice.
    ++FRestructuring;
    beginRemoveRows(IndexOf(AParent), AFirst, ALast);
}

void TTreeViewModel::NodesRemoved() {
    endRemoveRows();
    --FRestructuring;
}

void TTreeViewModel::NodeChanged(TTreeNode& ANode) {
    const QModelIndex index = IndexOf(&ANode);
    emit dataChanged(index, index);
    // dataChanged refreshes the row's text and icon; the second signal makes the widget lay out
    // its items again, as hasChildren() may now answer differently.
    emit buttonChanged(index);
}

void TTreeViewModel::NodeExpandedChanged(TTreeNode& ANode) {
    emit nodeExpandedChanged(IndexOf(&ANode), ANode.Expanded());
}

void TTreeViewModel::SelectionChanged(TTreeNode* ANode) {
    emit selectedChanged(IndexOf(ANode));
}

// --- TTreeViewWidget ----------------------------------------------------------

TTreeViewWidget::TTreeViewWidget(TTreeView& ATree, QWidget* AParent)
    : QTreeView(AParent), FModel(new TTreeViewModel(ATree, this)) {
    setHeader(new THiddenHeader(this));
    setHeaderHidden(true);
    // Must precede the lines below: section 0 exists only once the model supplies its column, and
    // setModel installs the selection model that is connected further down.
    setModel(FModel);
    // Long captions are not cut: the column is as wide as its widest row and
    // a narrow pane scrolls.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    connect(this, &QTreeView::expanded, this, &TTreeViewWidget::UserExpanded);
    connect(this, &QTreeView::collapsed, this, &TTreeViewWidget::UserCollapsed);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current, const QModelIndex&) { UserCurrentChanged(current); });
    connect(FModel, &TTreeViewModel::nodeExpandedChanged, this, &TTreeViewWidget::TreeExpandedChanged);
    connect(FModel, &TTreeViewModel::selectedChanged, this, &TTreeViewWidget::TreeSelectedChanged);
    // The delayed layout merges a burst of node changes into one pass.
    connect(FModel, &TTreeViewModel::buttonChanged, this, [this](const QModelIndex&) { scheduleDelayedItemsLayout(); });
    // Rows the tree inserts under an expanded node take its expanded children along.
    connect(FModel, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                for (int r = first; r <= last; ++r) SyncExpansion(FModel->index(r, 0, parent));
            });
    // Signals report later changes only, so the expansion and selection the tree already has are
    // copied once here.
    SyncExpansion({});
    TreeSelectedChanged(FModel->IndexOf(ATree.Selected()));
}

TTreeViewWidget::~TTreeViewWidget() {
    // The model goes with the widget; it lets go of the tree itself.
    disconnect(FModel, nullptr, this, nullptr);
}

// An invalid index stands for the whole tree. The walk also enters collapsed nodes, so that their
// inner expansion is right when they are opened later. The guard keeps the resulting expanded and
// collapsed signals from coming back as the user's.
void TTreeViewWidget::SyncExpansion(const QModelIndex& AParent) {
    TGuard guard(FSyncing);
    const auto apply = [&](const QModelIndex& index, auto& self) -> void {
        TTreeNode* node = FModel->NodeOf(index);
        if (!node) return;
        setExpanded(index, node->Expanded());
        for (int r = 0; r < node->Count(); ++r) self(FModel->index(r, 0, index), self);
    };
    if (AParent.isValid()) {
        apply(AParent, apply);
    } else {
        for (int r = 0; r < FModel->rowCount(); ++r) apply(FModel->index(r, 0), apply);
    }
}

void TTreeViewWidget::UserExpanded(const QModelIndex& AIndex) {
    if (FSyncing) return;
    TTreeNode* node = FModel->NodeOf(AIndex);
    // A node the tree already holds expanded needs no request.
    if (!node || node->Expanded()) return;
    if (!Tree().UserExpand(*node)) {
        TGuard guard(FSyncing);
        // The index is computed anew, since AIndex would be stale if the tree had moved rows
        // during UserExpand. The guard makes UserCollapsed ignore this collapse.
        collapse(FModel->IndexOf(node));
    }
}

void TTreeViewWidget::UserCollapsed(const QModelIndex& AIndex) {
    if (FSyncing) return;
    TTreeNode* node = FModel->NodeOf(AIndex);
    if (!node || !node->Expanded()) return;
    if (!Tree().UserCollapse(*node)) {
        TGuard guard(FSyncing);
        expand(FModel->IndexOf(node));
    }
}

void TTreeViewWidget::UserCurrentChanged(const QModelIndex& ACurrent) {
    if (FSyncing || FModel->Restructuring()) return;
    TTreeNode* node = FModel->NodeOf(ACurrent);
    if (node == Tree().Selected()) return;
    // If A is selected and the tree refuses B, A becomes the current row again. A null node,
    // meaning no current row, is passed to the tree as well.
    if (!Tree().UserSelect(node)) TreeSelectedChanged(FModel->IndexOf(Tree().Selected()));
}

void TTreeViewWidget::TreeExpandedChanged(const QModelIndex& AIndex, bool AExpanded) {
    TGuard guard(FSyncing);
    if (AIndex.isValid()) setExpanded(AIndex, AExpanded);
}

void TTreeViewWidget::TreeSelectedChanged(const QModelIndex& AIndex) {
    TGuard guard(FSyncing);
    if (AIndex.isValid()) {
        selectionModel()->setCurrentIndex(AIndex, QItemSelectionModel::ClearAndSelect);
        ScrollToShown(AIndex);
    } else {
        // With nothing selected, a scroll still waiting for the widget to be shown is dropped.
        // Selection and current index are separate states in Qt, so both are cleared.
        FScrollOnShow = false;
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::Clear);
    }
}

void TTreeViewWidget::ScrollToShown(const QModelIndex& AIndex) {
    if (!isVisible()) {
        FScrollOnShow = true;
        return;
    }
    FScrollOnShow = false;
    const TTreeNode* node = FModel->NodeOf(AIndex);
    if (!node) return;
    // Scrolling would expand collapsed ancestors behind the tree's back.
    bool shown = true;
    // Stops at the first collapsed ancestor; the node's own state does not count. If one is found
    // the scroll is given up, not postponed.
    for (const TTreeNode* p = node->Parent(); p && shown; p = p->Parent())
        shown = p->Expanded();
    if (shown) scrollTo(AIndex);
}

void TTreeViewWidget::showEvent(QShowEvent* Event) {
    QTreeView::showEvent(Event);
    // Takes the current row of this moment instead of a stored index, so rows moved while the
    // widget was hidden do no harm. isVisible() is already true inside a show event.
    if (FScrollOnShow) ScrollToShown(currentIndex());
}

} // namespace vo
