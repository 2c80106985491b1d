/*
 * Builds display rows from a property list and an object, and writes edited text back through the
 * same list. InspectorRows copies everything a row shows, so a later change of the property needs
 * a new call, while InspectorWrite returns the fresh value for its one row.
 */
#include "kernel/InspRows.h"

#include "kernel/AnsiText.h"
#include "kernel/UserPrompt.h"

#include <algorithm>

namespace vo {

int InspectorChoice(const std::vector<MyAnsiString>& Choices, const MyAnsiString& Value) {
    for (size_t i = 0; i < Choices.size(); ++i)
        if (ansi::SameText(Choices[i], Value))
            return static_cast<int>(i);
    return -1;
}

std::vector<TInspectorRow> InspectorRows(const TPropertyList& List, TObject* Obj) {
    std::vector<TInspectorRow> rows;
    const int n = std::min(List.GetCount(), InspectorMaxRows);
    for (int i = 0; i < n; ++i) {
        TPropertyItem& item = List.GetItemAtIndex(i);
        TInspectorRow r;
        r.Caption = item.GetCaption();
        r.Enabled = !item.ReadOnly() && !item.GetReadOnly(); // a property without setter cannot be edited either
        // Any other viewer name leaves the row as ivOther with an empty value.
        if (item.Viewer() == "EDIT") {
            r.Viewer = TInspectorViewer::ivEdit;
            r.Value = item.GetValue(Obj);
        } else if (item.Viewer() == "COMBO") {
            r.Viewer = TInspectorViewer::ivCombo;
            r.Value = item.GetValue(Obj);
            const MyAnsiString& all = item.ComboListStr();
            // An empty list gives no choices, but empty parts count: "A,,B" gives "A", "" and "B".
            for (size_t start = 0; !all.empty();) {
                const size_t comma = all.find(',', start);
                if (comma == MyAnsiString::npos) {
                    r.Choices.push_back(all.substr(start));
                    break;
                }
                r.Choices.push_back(all.substr(start, comma - start));
                start = comma + 1;
            }
            r.Selected = InspectorChoice(r.Choices, r.Value);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

MyAnsiString InspectorDescription(const TPropertyList& List, TObject* Obj, const MyAnsiString& Language) {
    // A null Obj, one of another type, or an item without a list of its own falls through to List.
    if (auto* item = dynamic_cast<TInspectableItem*>(Obj))
        if (TPropertyList* own = item->ItemPropList())
            return own->GetInfoStr(Language);
    return List.GetInfoStr(Language);
}

MyAnsiString InspectorWrite(const TPropertyList& List, int Index, TObject* Obj, const MyAnsiString& Text) {
    TPropertyItem& item = List.GetItemAtIndex(Index);
    try {
        item.SetValue(Obj, Text);
    } catch (const std::exception& e) {
        ShowErrorMessage(ExplainedText(e));
    }
    // Read outside the try, after success and failure alike, so the row shows what the property
    // holds and not what was typed. An exception from this read reaches the caller.
    return item.GetValue(Obj);
}

TShowInspectorOption& ShowInspectorOption() {
    static TShowInspectorOption option;
    return option;
}

} // namespace vo
