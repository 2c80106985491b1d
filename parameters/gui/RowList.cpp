/*
 * Sets up flat row lists for several views and keeps their columns wide enough for their texts.
 * SetUpRowList gives the starting widths, and FitRowListColumns then measures the rows and widens
 * columns where needed. The last shown column is handed to a TLastColumnFit object, a child of the
 * list, which remembers the wanted width and applies it again when the viewport is resized.
 * Fitting has to be repeated after texts change, since a resize reuses the stored width.
 */
#include "parameters/gui/RowList.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vo {

QVBoxLayout* NewPanelLayout(QWidget& Panel) {
    auto* layout = new QVBoxLayout(&Panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}

void SetUpRowList(QTreeWidget& List, const QStringList& Captions, std::initializer_list<int> Widths, TRowListDrag Drag) {
    List.setObjectName("ListView");
    List.setRootIsDecorated(false);
    List.setUniformRowHeights(true);
    List.setEditTriggers(QAbstractItemView::NoEditTriggers);
    List.setSelectionMode(QAbstractItemView::SingleSelection);
    List.setSelectionBehavior(QAbstractItemView::SelectRows);
    if (Drag == TRowListDrag::DragOut) {
        List.setDragEnabled(true);
        List.setDragDropMode(QAbstractItemView::DragOnly);
    }
    List.setColumnCount(static_cast<int>(Captions.size()));
    List.setHeaderLabels(Captions);
    List.header()->setStretchLastSection(true);
    int column = 0;
    // Widths apply from the left. A column without an entry keeps the header's default size.
    for (int width : Widths) List.header()->resizeSection(column++, width);
    List.setContextMenuPolicy(Qt::CustomContextMenu);
}

namespace {

// The last shown column fills the list but is never narrower than its
// texts: when they need more room than is left, it takes their width and
// the list scrolls sideways. Kept up when the list is resized.
class TLastColumnFit : public QObject {
public:
    static constexpr const char* Name = "LastColumnFit";

    explicit TLastColumnFit(QTreeWidget& AList) : QObject(&AList), FList(AList) {
        setObjectName(Name);
        FViewport = FList.viewport();
        FViewport->installEventFilter(this);
    }

    void Fit(int ALast, int AWanted) {
        FLast = ALast;
        FWanted = AWanted;
        Apply();
    }

    bool eventFilter(QObject* Watched, QEvent* Event) override {
        // Only the viewport's own events: the list may be going.
        if (Event->type() == QEvent::Resize && Watched == FViewport && FLast >= 0) Apply();
        return false;
    }

private:
    void Apply() {
        QHeaderView& header = *FList.header();
        if (FLast >= header.count() || FList.isColumnHidden(FLast)) return;
        int others = 0;
        for (int c = 0; c < header.count(); ++c)
            if (c != FLast && !header.isSectionHidden(c)) others += header.sectionSize(c);
        // With a viewport of 400 and other columns taking 250, 150 is left: a wanted width of 150
        // stretches, while 180 turns stretching off and makes the row 430 wide, so the list
        // scrolls.
        const bool stretch = FWanted <= FList.viewport()->width() - others;
        // The header is touched only on a real change, so a resize that alters nothing causes no
        // new layout.
        if (header.stretchLastSection() != stretch) header.setStretchLastSection(stretch);
        if (!stretch && header.sectionSize(FLast) != FWanted) header.resizeSection(FLast, FWanted);
    }

    QTreeWidget& FList;
    QObject* FViewport = nullptr;
    int FLast = -1;
    int FWanted = 0;
};

} // namespace

void FitRowListColumns(QTreeWidget& List) {
    QHeaderView& header = *List.header();
    int last = -1;
    for (int c = 0; c < List.columnCount(); ++c)
        if (!List.isColumnHidden(c)) last = c;
    if (last < 0) return;
    const QFontMetrics metrics(List.font());
    const int margin = 2 * List.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &List) + 8;
    const int icon = List.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &List) + 4;
    const auto wanted = [&](int c) {
        // The size hint covers the caption, so a list without rows still shows its headers in
        // full.
        int width = header.sectionSizeHint(c);
        for (int r = 0; r < List.topLevelItemCount(); ++r) {
            const QTreeWidgetItem& item = *List.topLevelItem(r);
            // The icon's room is added per row: a text of 60 with a margin of 12 and an icon of 20
            // asks for 92, without the icon 72.
            width = std::max(width, metrics.horizontalAdvance(item.text(c)) + margin + (item.icon(c).isNull() ? 0 : icon));
        }
        return width;
    };
    for (int c = 0; c < last; ++c) {
        if (List.isColumnHidden(c)) continue;
        const int width = wanted(c);
        if (width > header.sectionSize(c)) header.resizeSection(c, width);
    }
    // The cast is unchecked and relies on the object name, so no other direct child of the list
    // may carry it. Finding the earlier object keeps one event filter per list.
    auto* fit = static_cast<TLastColumnFit*>(List.findChild<QObject*>(TLastColumnFit::Name, Qt::FindDirectChildrenOnly));
    if (!fit) fit = new TLastColumnFit(List);
    fit->Fit(last, wanted(last));
}

void ConnectRowListMenu(QTreeWidget& List, QMenu& Menu) {
    // The signal needs the custom menu policy set in SetUpRowList. For a scroll area its position
    // is in viewport coordinates, hence the mapping from the viewport.
    QObject::connect(&List, &QWidget::customContextMenuRequested, &Menu,
                     [&List, &Menu](const QPoint& At) { Menu.popup(List.viewport()->mapToGlobal(At)); });
}

} // namespace vo
