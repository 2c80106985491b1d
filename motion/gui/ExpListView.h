#pragma once
// The control panel's parameter list: a report-style tree view whose header
// reports the user's column resizing as three events: a press on a
// section's right edge begins it, each width change during the drag
// continues it, the release ends it.
#include <QTreeView>

#include <functional>

namespace vo {

class TExpListView : public QTreeView {
public:
    // Column index and width (-1: no width known).
    using TColumnResizeEvent = std::function<void(TExpListView& Sender, int Column, int Width)>;

    explicit TExpListView(QWidget* AParent = nullptr);

    TColumnResizeEvent OnBeginColumnResize;
    TColumnResizeEvent OnColumnResize;
    TColumnResizeEvent OnEndColumnResize;

    // The column whose header caption is Caption; -1 when none.
    int FindColumnIndex(const QString& Caption) const;
    // The column's width; -1 for a column the header lacks.
    int FindColumnWidth(int Column) const;
    // The column being resized; -1 outside a drag.
    int ResizingColumn() const noexcept { return FResizing; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
    void DoBeginColumnResize(int Column, int Width);
    void DoColumnResize(int Column, int Width);
    void DoEndColumnResize(int Column, int Width);

private:
    // The section whose right edge lies under X (viewport coordinates).
    int SectionEdgeAt(int X) const;

    int FResizing = -1;
};

} // namespace vo
