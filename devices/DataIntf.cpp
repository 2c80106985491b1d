/*
 * Reads and writes the descriptive fields of a data item, keeps an interface's export selection,
 * and holds the program's import warnings log. An item's type, version, name and path live as
 * entries of the "Info" dictionary inside its data dictionary, so the accessors go through
 * GetInfoDict and need a data dictionary created or assigned first. The log is shared state in two
 * static slots, the log itself and a maker for it, and at most one of them is set at a time.
 */
#include "devices/DataIntf.h"

#include "devices/DevMan.h"
#include "platform/Exception.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

#include <cctype>
#include <utility>

namespace vo {

namespace {

TImportWarnings*& WarningsLog() {
    static TImportWarnings* log = nullptr;
    return log;
}

TImportWarningsMaker& WarningsMaker() {
    static TImportWarningsMaker maker = nullptr;
    return maker;
}

// A null dictionary, a missing key and an entry that is not a string all give the empty string.
MyAnsiString StrAt(TSLDictionary* D, const char* Key) {
    auto* s = D ? dynamic_cast<TSLString*>(D->FindObjWithName(Key)) : nullptr;
    return s ? MyAnsiString(s->GetStringValue()) : MyAnsiString();
}

} // namespace

TImportWarnings* ImportWarnings() {
    // The maker's slot is emptied before the maker runs, so a maker that itself asks for the log
    // gets nullptr instead of being entered again.
    if (!WarningsLog() && WarningsMaker())
        WarningsLog() = std::exchange(WarningsMaker(), nullptr)();
    return WarningsLog();
}

TImportWarnings* ImportWarnings(const TDevice& Device) {
    TImportWarnings* log = ImportWarnings();
    if (log)
        log->Select(Device.Name());
    return log;
}

TImportWarnings* SetImportWarnings(TImportWarnings* Log) {
    WarningsMaker() = nullptr;
    return std::exchange(WarningsLog(), Log);
}

void SetImportWarningsMaker(TImportWarningsMaker Maker) {
    WarningsLog() = nullptr;
    WarningsMaker() = Maker;
}

TDataItem::~TDataItem() = default;

void TDataItem::CreateDataDict() {
    FDataDict = MakeRef<TSLDictionary>();
    FDataDict->SetObjWithName("Info", MakeRef<TSLDictionary>().Get());
}

void TDataItem::AssignDataDict(TSLDictionary* ADict) { FDataDict = TRef<TSLDictionary>(ADict); }

// Although const, this may add an empty "Info" to the dictionary, so even a plain getter can
// change the item's data.
TSLDictionary* TDataItem::GetInfoDict() const {
    if (!FDataDict)
        throw Exception("TDataItem.GetInfoDict: no data dictionary");
    auto* info = dynamic_cast<TSLDictionary*>(FDataDict->FindObjWithName("Info"));
    if (!info) {
        TRef<TSLDictionary> fresh = MakeRef<TSLDictionary>();
        FDataDict->SetObjWithName("Info", fresh.Get());
        info = fresh.Get();
    }
    return info;
}

MyAnsiString TDataItem::GetTypeName() const { return StrAt(GetInfoDict(), "Type"); }
void TDataItem::SetTypeName(const MyAnsiString& V) { GetInfoDict()->SetStrWithName("Type", V); }
int32_t TDataItem::GetVersion() const {
    auto* n = dynamic_cast<TSLNumber*>(GetInfoDict()->FindObjWithName("Version"));
    return n ? static_cast<int32_t>(n->GetLongintValue()) : 0;
}
void TDataItem::SetVersion(int32_t V) {
    // Only the low 16 bits are kept: 65537 is stored as 1.
    GetInfoDict()->SetIntWithName("Version", static_cast<uint16_t>(V));
}
MyAnsiString TDataItem::GetDataName() const { return StrAt(GetInfoDict(), "Name"); }
void TDataItem::SetDataName(const MyAnsiString& V) { GetInfoDict()->SetStrWithName("Name", V); }
MyAnsiString TDataItem::GetDataPath() const { return StrAt(GetInfoDict(), "Path"); }
void TDataItem::SetDataPath(const MyAnsiString& V) { GetInfoDict()->SetStrWithName("Path", V); }

bool TDataInterface::GetImpExpDataAt(int Index) const {
    if (Index < 0 || Index >= static_cast<int>(FImpExpList.size()))
        return false;
    MyAnsiString s = FImpExpList[static_cast<size_t>(Index)];
    // The comparison ignores case; the cast to unsigned char is needed because toupper is
    // undefined for negative char values.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s == "TRUE";
}

void TDataInterface::SetImpExpDataAt(int Index, bool Value) {
    if (Index < 0)
        return;
    // Fills the gap with "FALSE": setting index 2 to true in an empty list gives FALSE, FALSE,
    // TRUE.
    if (Index >= static_cast<int>(FImpExpList.size()))
        FImpExpList.resize(static_cast<size_t>(Index) + 1, "FALSE");
    FImpExpList[static_cast<size_t>(Index)] = Value ? "TRUE" : "FALSE";
}

} // namespace vo
