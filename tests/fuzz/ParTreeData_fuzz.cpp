// Fuzz target of the stored parameter classes of configuration and class
// files: the input, read as text notation, is the dictionary that holds a
// "ParameterTreeData" entry. Reading it either takes its records or stops
// with an error, never worse; what was read is written again, reads back as
// text and gives the same items (those with a master UPID up to 0xFFFF).
// No crash, no leak.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

#include "parameters/ParDat.h"
#include "storagelib/SL20Dic.h"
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
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (!Same(kept[i], again.Items()[i]))
            fuzz::Fail("a written item reads back changed", written + "\n" + Text);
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
