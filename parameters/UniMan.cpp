/*
 * Builds the catalogue of base units and their display units from storage dictionaries and answers
 * lookups in it. Initialize fetches the stored object and hands its dictionary to
 * LoadFromDictionary, where each new name becomes a TBaseUnit that builds its own TDisplayUnit
 * objects. Find serves both loading and lookup by binary search, so the list must stay sorted
 * under SLCompareNames after every insertion. The pointers and references handed out stay owned by
 * the catalogue.
 */
#include "parameters/UniMan.h"

#include "kernel/UserPrompt.h"
#include "platform/Exception.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Sto.h"

namespace vo {

namespace {

// A null Obj raises EInvalidCast as well, because dynamic_cast of a null pointer gives null.
const TSLDictionary& AsDictionary(TSLObject* Obj) {
    auto* d = dynamic_cast<TSLDictionary*>(Obj);
    if (!d)
        throw EInvalidCast();
    return *d;
}

const TSLArray& AsArray(TSLObject* Obj) {
    auto* a = dynamic_cast<TSLArray*>(Obj);
    if (!a)
        throw EInvalidCast();
    return *a;
}

} // namespace

// ------------------------------------------------------------------ display units

TDisplayUnit::TDisplayUnit(const TSLDictionary& Dict)
    : FName(Dict.GetStrWithName("Name")), FOffset(GetNumberWithName(Dict, "Offset")),
      FScale(GetNumberWithName(Dict, "Scale")), FUnitSystem(Dict.GetStrWithName("UnitSystem")) {
    // BaseToSelf divides by the scale, so a unit with scale 0 must never come into being.
    if (FScale == 0.0)
        throw Exception(MyAnsiString(ClassName()) + ".Create: display unit '" + FName + "' has scale 0");
}

// ------------------------------------------------------------------ base units

TBaseUnit::TBaseUnit(const TSLDictionary& Dict)
    : FName(Dict.GetStrWithName("Name")), FCaption(Dict.GetStrWithName("Caption")) {
    const TSLArray& units = AsArray(Dict.GetObjWithName("DisplayUnits"));
    for (int i = 0; i < units.GetCount(); ++i) {
        const TSLDictionary& d = AsDictionary(units.GetObjAtIndex(i));
        // Tested before construction because the TDisplayUnit constructor raises on scale 0, and
        // that would abandon the whole base unit instead of the one entry.
        if (GetNumberWithName(d, "Scale") == 0.0) {
            ShowErrorMessage(MyAnsiString(ClassName()) + ".Create: display unit '" + d.GetStrWithName("Name") +
                             "' of base unit '" + FName + "' has scale 0 and is left out");
            continue;
        }
        FDisplayUnits.push_back(std::make_unique<TDisplayUnit>(d));
    }
}

TBaseUnit::~TBaseUnit() = default;

TDisplayUnit& TBaseUnit::GetUnitAtIndex(int AIndex) const {
    if (AIndex < 0 || AIndex >= GetCount())
        throw Exception(MyAnsiString(ClassName()) + ".GetUnitAtIndex: index out of bounds");
    return *FDisplayUnits[static_cast<std::size_t>(AIndex)];
}

TDisplayUnit* TBaseUnit::GetUnitWithName(const MyAnsiString& AName) const {
    for (const auto& u : FDisplayUnits)
        if (SLSameName(u->Name(), AName))
            return u.get();
    return nullptr;
}

// ------------------------------------------------------------------ manager

TUnitManager::TUnitManager() = default;
TUnitManager::~TUnitManager() = default;

void TUnitManager::Initialize(const MyAnsiString& FileName) {
    try {
        TStorageManager* m = StorageManager();
        if (!m)
            throw Exception(MyAnsiString(ClassName()) + ".Initialize: no storage manager");
        TRef<TSLStorageObject> o = m->GetObject(FileName, saRead);
        o->Read();
        TRef<TSLObject> data = o->GetData(); // kept while the catalogue is built
        LoadFromDictionary(AsDictionary(data.Get()));
    } catch (const std::exception& e) {
        // Nothing leaves this method as a std::exception, so a caller learns of a failed load only
        // from what the catalogue then contains.
        ShowErrorMessage(ExplainedText(e));
    }
}

void TUnitManager::LoadFromDictionary(const TSLDictionary& Dict) {
    if (!Dict.NameExists("BaseUnitsArr"))
        return;
    const TSLArray& arr = AsArray(Dict.GetObjWithName("BaseUnitsArr"));
    for (int i = 0; i < arr.GetCount(); ++i) {
        const TSLDictionary& d = AsDictionary(arr.GetObjAtIndex(i));
        const MyAnsiString name = d.GetStrWithName("Name");
        bool found = false;
        // The lookup comes before the TBaseUnit is built, so a repeated name is skipped without
        // parsing its display units or reporting errors in them.
        const int at = Find(name, found);
        if (found)
            continue;
        auto unit = std::make_unique<TBaseUnit>(d);
        // Inserting exactly at the position from Find keeps the list sorted, which the next Find
        // call relies on.
        FBaseUnitsList.insert(FBaseUnitsList.begin() + at, std::move(unit));
    }
}

// Lower-bound search: returns the first position whose name is not less than AName, which is also
// where a missing name belongs. With "Length" and "Time" listed, "Mass" narrows the range from
// 0..2 to 0..1 to 1..1 and gives 1 with Found false.
int TUnitManager::Find(const MyAnsiString& AName, bool& Found) const {
    int lo = 0, hi = GetNumberOfBaseUnits();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        const int c = SLCompareNames(FBaseUnitsList[static_cast<std::size_t>(mid)]->Name(), AName);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // The position alone proves no match: it may be the end of the list or the next greater name.
    Found = lo < GetNumberOfBaseUnits() && SLSameName(FBaseUnitsList[static_cast<std::size_t>(lo)]->Name(), AName);
    return lo;
}

TBaseUnit& TUnitManager::GetBaseUnitAtIndex(int AIndex) const {
    if (AIndex < 0 || AIndex >= GetNumberOfBaseUnits())
        throw Exception(MyAnsiString(ClassName()) + ".GetBaseUnitAtIndex: index out of bounds");
    return *FBaseUnitsList[static_cast<std::size_t>(AIndex)];
}

TBaseUnit* TUnitManager::GetBaseUnitWithName(const MyAnsiString& AName) const {
    bool found = false;
    const int at = Find(AName, found);
    return found ? FBaseUnitsList[static_cast<std::size_t>(at)].get() : nullptr;
}

TUnitManager& UnitManager() {
    static TUnitManager* instance = new TUnitManager(); // lives until the process ends
    return *instance;
}

} // namespace vo
