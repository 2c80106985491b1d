/*
 * Sets up a flat, read-only tree view with row selection and turns mouse events on its header into
 * begin, change and end callbacks for a column resize. The event filter keeps the pressed column
 * in FResizing, and sectionResized is passed on for that column alone, so width changes made by
 * code outside a drag raise no callback.
 */
#include "motion/gui/ExpListView.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QMouseEvent>

namespace vo {

namespace {
// How near the edge a press starts a resize (the header's own grip).
constexpr int EdgeGrip = 4;
} // namespace

TExpListView::TExpListView(QWidget* AParent) : QTreeView(AParent) {
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setItemsExpandable(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setStretchLastSection(false);
    header()->viewport()->installEventFilter(this);
    connect(header(), &QHeaderView::sectionResized, this, [this](int Section, int, int NewSize) {
        if (FResizing == Section) DoColumnResize(Section, NewSize);
    });
}

// The comparison is exact, case included, and the first of several equal captions wins.
int TExpListView::FindColumnIndex(const QString& Caption) const {
    const QAbstractItemModel* m = model();
    if (!m) return -1;
    for (int c = 0; c < m->columnCount(); ++c)
        if (m->headerData(c, Qt::Horizontal).toString() == Caption) return c;
    return -1;
}

int TExpListView::FindColumnWidth(int Column) const {
    if (Column < 0 || Column >= header()->count()) return -1;
    return header()->sectionSize(Column);
}

// Walks the sections in visual order but returns the logical index. With unscrolled sections 100
// and 80 wide the edges lie at 100 and 180, so X from 96 to 104 gives the first one.
int TExpListView::SectionEdgeAt(int X) const {
    const QHeaderView* h = header();
    for (int v = 0; v < h->count(); ++v) {
        const int c = h->logicalIndex(v);
        if (h->isSectionHidden(c)) continue;
        const int edge = h->sectionViewportPosition(c) + h->sectionSize(c);
        if (X >= edge - EdgeGrip && X <= edge + EdgeGrip) return c;
    }
    return -1;
}

// Only observes: the event goes on to the base class, and the header performs the drag itself.
bool TExpListView::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == header()->viewport()) {
        if (Event->type() == QEvent::MouseButtonPress) {
            const auto* e = static_cast<QMouseEvent*>(Event);
            const int c = e->button() == Qt::LeftButton ? SectionEdgeAt(e->position().toPoint().x()) : -1;
            if (c >= 0) {
                FResizing = c;
                DoBeginColumnResize(c, FindColumnWidth(c));
            }
        } else if (Event->type() == QEvent::MouseButtonRelease && FResizing >= 0) {
            const int c = FResizing;
            // Cleared before the callback, so a handler that asks ResizingColumn() already gets
            // -1.
            FResizing = -1;
            DoEndColumnResize(c, FindColumnWidth(c));
        }
    }
    return QTreeView::eventFilter(Watched, Event);
}

void TExpListView::DoBeginColumnResize(int Column, int Width) {
    if (OnBeginColumnResize) OnBeginColumnResize(*this, Column, Width);
}

void TExpListView::DoColumnResize(int Column, int Width) {
    if (OnColumnResize) OnColumnResize(*this, Column, Width);
}

void TExpListView::DoEndColumnResize(int Column, int Width) {
    if (OnEndColumnResize) OnEndColumnResize(*this, Column, Width);
}

} // namespace vo
