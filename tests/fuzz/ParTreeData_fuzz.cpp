// Fuzz target of the stored parameter classes of configuration and class
// files: the input, read as text notation, is the dictionary that holds a
// "ParameterTreeData" entry. Reading it either takes its records or stops
// with an error, never worse; what was read is written again, reads back as
// text and gives the same items (those with a master UPID up to 0xFFFF).
// A value is bytes: a Data string without kept letters gives its bytes
// unchanged, one that keeps letters what code page 1252 gives of it, marked
// as changed exactly when a letter became "?"; written again, it is bytes.
// No crash, no leak.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "parameters/ParDat.h"
#include "platform/Cp1252.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {

using namespace vo;

bool Same(const TParameterDataItem& A, const TParameterDataItem& B) {
    return A.UPID == B.UPID && A.Caption == B.Caption && A.Data == B.Data && A.Default == B.Default &&
        A.Min == B.Min && A.Max == B.Max && A.UUID == B.UUID && A.Attribute == B.Attribute;
}

void Check(TSLDictionary& Dict, const std::string& Text) {
    TParameterTreeData data;
    try {
        data.ReadFromDict(nullptr, Dict);
    } catch (const std::exception&) {
        return; // refused with an error
    }
    // One item a record, in order (no service: no UPID translated).
    const auto* entry = dynamic_cast<const TSLNamedCollection*>(Dict.GetObjWithName("ParameterTreeData"));
    const auto* records = entry ? dynamic_cast<const TSLArray*>(entry->GetObjWithName("DataArray")) : nullptr;
    if (!records || records->GetCount() != static_cast<int>(data.Items().size()))
        fuzz::Fail("the items are not the records", Text);
    for (int i = 0; i < records->GetCount(); ++i) {
        const auto* r = dynamic_cast<const TSLNamedCollection*>(records->GetObjAtIndex(i));
        const auto* d = r ? dynamic_cast<const TSLString*>(r->GetObjWithName("Data")) : nullptr;
        const TParameterDataItem& item = data.Items()[static_cast<std::size_t>(i)];
        if (!d || item.Data != d->GetCp1252Value())
            fuzz::Fail("a value is not what code page 1252 gives of the file's string", Text);
        if (!d->HasKeptLetters() && item.Data != d->GetStringValue())
            fuzz::Fail("a value without letters lost bytes", Text);
        if (item.LettersReplaced != (d->HasKeptLetters() && !IsCp1252Representable(Cp1252ToUtf8(d->GetStringValue()))))
            fuzz::Fail("a value's replaced letters are not told as they are", Text);
    }
    std::vector<TParameterDataItem> kept;
    for (const TParameterDataItem& i : data.Items())
        if (i.UPID <= 0xFFFF)
            kept.push_back(i);
    TRef<TSLDictionary> out = MakeRef<TSLDictionary>();
    data.WriteToDict(*out);
    const std::string written = fuzz::WriteText(out.Get());
    TRef<TSLObject> back;
    try {
        back = fuzz::ReadText(written, false);
    } catch (const std::exception& e) {
        fuzz::Fail("a written class does not read back", written + "\n" + e.what() + "\n" + Text);
    }
    auto* dict = dynamic_cast<TSLDictionary*>(back.Get());
    if (!dict)
        fuzz::Fail("a written class is no dictionary", written);
    TParameterTreeData again;
    try {
        again.ReadFromDict(nullptr, *dict);
    } catch (const std::exception& e) {
        fuzz::Fail("a written class is refused", written + "\n" + e.what() + "\n" + Text);
    }
    // The tree name comes with the items (a class without items has none).
    if (again.Items().size() != kept.size() || (!kept.empty() && again.TreeName() != data.TreeName()))
        fuzz::Fail("a written class lost items", written + "\n" + Text);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (!Same(kept[i], again.Items()[i]))
            fuzz::Fail("a written item reads back changed", written + "\n" + Text);
        if (again.Items()[i].LettersReplaced)
            fuzz::Fail("a written value reads back as letters", written + "\n" + Text);
    }
    SLBreakReferenceCycles(back.Get());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const std::string text(reinterpret_cast<const char*>(Data), Size);
    fuzz::TObjectCountCheck counts;
    TRef<TSLObject> value = fuzz::TryReadText(text);
    if (!value)
        return 0;
    if (auto* dict = dynamic_cast<TSLDictionary*>(value.Get()))
        Check(*dict, text);
    SLBreakReferenceCycles(value.Get());
    value.Reset();
    return 0;
}
