#pragma once
// TOutliner: the outline of a script-language collection in a tree widget
// (the debugger's stack and name-space views).
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>

#include <set>

#include "scripting/ScrOutline.h"

namespace vo {

class TOutliner : public TOutlineTree {
public:
    // Fills TreeView with the elements of Collection (nil: empties it). The
    // nodes that were open stay open when the same names or indexes lead to
    // them again, so that a step does not close what the user opened.
    void OutlineCollection(TSLCollection* Collection, QTreeWidget* TreeView);

    void BeginUpdate() override;
    void EndUpdate() override;
    void Clear() override;
    void* AddChild(void* Parent, const MyAnsiString& Text) override;

private:
    QPointer<QTreeWidget> TreeView;
    std::set<QStringList> FOpen; // the paths of the nodes to open again
};

} // namespace vo
