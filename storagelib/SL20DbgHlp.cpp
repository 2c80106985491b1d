/*
 * Reads line and file name out of a value's debug record, naming storage ids through one
 * replaceable lookup shared by all callers.
 */
#include "storagelib/SL20DbgHlp.h"

#include "platform/FileNames.h"

#include <string>

namespace vo {

namespace {
TStorageNameLookup& NameLookup() {
    // Built on first use, so it exists however early a lookup is installed.
    static TStorageNameLookup lookup;
    return lookup;
}
} // namespace

void SetStorageNameLookup(TStorageNameLookup Lookup) { NameLookup() = std::move(Lookup); }

TDbgInfo* GetDbgInfo(const TSLObject* Obj) { return Obj ? Obj->GetDbgInfo() : nullptr; }

MyAnsiString GetDbgLine(const TSLObject* Obj) {
    const TDbgInfo* info = GetDbgInfo(Obj);
    return info ? std::to_string(info->GetTokLine()) : MyAnsiString();
}

MyAnsiString GetDbgFile(const TSLObject* Obj) {
    const TDbgInfo* info = GetDbgInfo(Obj);
    // Calling an empty std::function would throw.
    if (!info || !NameLookup()) return {};
    const uint16_t id = info->GetStorageID();
    if (id == 0) return {};
    return NamePart(NameLookup()(id));
}

} // namespace vo
