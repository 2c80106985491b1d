#pragma once
// TOutliner: the outline of a script-language collection in a tree widget
// (the debugger's stack and name-space views).
#include <QPointer>
#include <QTreeWidget>

#include "scripting/ScrOutline.h"

namespace vo {

class TOutliner : public TOutlineTree {
public:
    // Fills TreeView with the elements of Collection (nil: empties it).
    void OutlineCollection(TSLCollection* Collection, QTreeWidget* TreeView);

    void BeginUpdate() override;
    void EndUpdate() override;
    void Clear() override;
    void* AddChild(void* Parent, const MyAnsiString& Text) override;

private:
    QPointer<QTreeWidget> TreeView;
};

} // namespace vo
