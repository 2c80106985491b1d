#pragma once
// The debugger's views of script-language collections without a GUI: the
// one-line description of an element (StringDescription) and the outline of
// a collection into any tree (OutlineCollection); scripting/gui/OutLin puts
// the outline into a tree widget.
#include <cstdint>

#include "platform/AnsiString.h"

namespace vo {

class TSLCollection;
class TSLObject;

// "name: " or "index: " and the value as the script language writes it
// ("5", "'abc'", "/name", "true", "[D /a 1 ]", "-- nil --"); what the
// language cannot write by its kind: a collection with its name and size
// ("Dictionary Global (3 entries)"), anything else as "--Procedure--";
// longer than 255 characters: the first 252 and "...".
MyAnsiString StringDescription(TSLObject* Obj, const MyAnsiString& Name, int32_t Index, bool InCollection);

// A tree to outline into (nodes are the tree's own handles; nil is the top).
class TOutlineTree {
public:
    virtual ~TOutlineTree() = default;
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
    virtual void Clear() = 0;
    virtual void* AddChild(void* Parent, const MyAnsiString& Text) = 0;
};

// Clears the tree and adds one node per element of Collection, depth first,
// each under the node of the collection that holds it (the collection itself
// is not shown).
void OutlineCollection(TSLCollection* Collection, TOutlineTree& Tree);

} // namespace vo
