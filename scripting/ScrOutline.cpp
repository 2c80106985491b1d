#include "scripting/ScrOutline.h"

#include <string>
#include <vector>

#include "storagelib/SL20Col.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Enc.h"
#include "storagelib/SL20Rec.h"

namespace vo {

namespace {

// A value in the script language's text notation, without the blank the
// writer ends it with; a value the notation cannot hold (a real that is not
// finite) by its string value.
MyAnsiString Notation(TSLObject& Obj) {
    try {
        MyAnsiString text = SLEncodeToString(&Obj);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty()) return text;
    } catch (const std::exception&) {
    }
    if (auto* n = dynamic_cast<TSLNumber*>(&Obj)) return n->GetStringValue();
    if (auto* t = dynamic_cast<TSLString*>(&Obj)) return "'" + MyAnsiString(t->GetStringValue()) + "'";
    return {};
}

} // namespace

MyAnsiString StringDescription(TSLObject* Obj, const MyAnsiString& Name, int32_t Index, bool InCollection) {
    MyAnsiString s;
    if (!Name.empty())
        s = Name + ": ";
    else if (InCollection)
        s = std::to_string(Index) + ": ";
    if (!Obj) {
        s += "-- nil --";
    } else if (dynamic_cast<TSLDouble*>(Obj) || dynamic_cast<TSLString*>(Obj)) {
        // As the script language writes them: a real keeps its point (1.0,
        // not the integer 1) and a string its escapes (a line break as @l),
        // as they also stand inside the collections shown above them.
        s += Notation(*Obj);
    } else if (auto* n = dynamic_cast<TSLNumber*>(Obj)) {
        s += n->GetStringValue();
    } else if (auto* i = dynamic_cast<TSLIdent*>(Obj)) {
        s += (i->GetExecutable() ? "" : "/") + MyAnsiString(i->GetIdentValue());
    } else if (auto* b = dynamic_cast<TSLBoolean*>(Obj)) {
        s += b->GetStringValue();
    } else {
        // Dictionaries, arrays, blocks and records as the script language
        // writes them (their elements follow as nodes of their own); what it
        // cannot write by its kind: a collection (a dictionary holding
        // procedures or script objects) with its name and its size, anything
        // else (procedures, native objects) as "--Procedure--".
        MyAnsiString text = Notation(*Obj);
        if (text.empty()) {
            MyAnsiString kind = Obj->ClassName();
            if (kind.size() > 3 && kind.substr(0, 3) == "TSL") kind = kind.substr(3);
            if (auto* c = dynamic_cast<TSLCollection*>(Obj)) {
                const int n = c->GetCount();
                const bool named = dynamic_cast<TSLNamedCollection*>(Obj) != nullptr;
                text = kind + (c->GetIdent().empty() ? "" : " " + c->GetIdent()) + " (" + std::to_string(n) +
                    (named ? (n == 1 ? " entry)" : " entries)") : (n == 1 ? " element)" : " elements)"));
            } else {
                text = "--" + kind + "--";
            }
        }
        s += text;
    }
    if (s.size() > 255) s = s.substr(0, 252) + "...";
    return s;
}

void OutlineCollection(TSLCollection* Collection, TOutlineTree& Tree) {
    Tree.BeginUpdate();
    struct TEnd {
        TOutlineTree& T;
        ~TEnd() { T.EndUpdate(); }
    } end{Tree};
    Tree.Clear();
    if (!Collection) return;
    std::vector<void*> nodes{nullptr, nullptr};
    int32_t lastLevel = 0;
    Collection->ForEach(
        [&](const TForEachInfo& Info, bool&) {
            if (lastLevel >= Info.Level) {
                const std::size_t drop = static_cast<std::size_t>(lastLevel - Info.Level + 1);
                nodes.resize(nodes.size() > drop ? nodes.size() - drop : 1);
            }
            void* node = Tree.AddChild(nodes.back(),
                                       StringDescription(Info.Obj, Info.Name, Info.Index, Info.Parent != nullptr));
            nodes.push_back(node);
            lastLevel = Info.Level;
        },
        false);
}

} // namespace vo
