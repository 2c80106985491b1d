#include "parameters/gui/RowList.h"

#include <QHeaderView>
#include <QFontMetrics>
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
    for (int width : Widths) List.header()->resizeSection(column++, width);
    List.setContextMenuPolicy(Qt::CustomContextMenu);
}

void FitRowListColumns(QTreeWidget& List) {
    QHeaderView& header = *List.header();
    int last = -1;
    for (int c = 0; c < List.columnCount(); ++c)
        if (!List.isColumnHidden(c)) last = c;
    const QFontMetrics metrics(List.font());
    const int margin = 2 * List.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &List) + 8;
    const int icon = List.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &List) + 4;
    for (int c = 0; c < last; ++c) {
        if (List.isColumnHidden(c)) continue;
        int wanted = header.sectionSizeHint(c);
        for (int r = 0; r < List.topLevelItemCount(); ++r) {
            const QTreeWidgetItem& item = *List.topLevelItem(r);
            const int width = metrics.horizontalAdvance(item.text(c)) + margin + (item.icon(c).isNull() ? 0 : icon);
            wanted = std::max(wanted, width);
        }
        if (wanted > header.sectionSize(c)) header.resizeSection(c, wanted);
    }
}

void ConnectRowListMenu(QTreeWidget& List, QMenu& Menu) {
    QObject::connect(&List, &QWidget::customContextMenuRequested, &Menu,
                     [&List, &Menu](const QPoint& At) { Menu.popup(List.viewport()->mapToGlobal(At)); });
}

} // namespace vo
