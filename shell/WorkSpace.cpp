/*
 * Converts between the device manager's online drives and the workspace dictionary kept on disk.
 * Saving builds the whole dictionary first and then hands it to the storage manager. Reading loads
 * the data, checks its outer shape and returns just the device list; the single entries are not
 * checked here. Reading problems are raised through Refuse, so they share one wording that names
 * the file.
 */
#include "shell/WorkSpace.h"

#include "devices/DevMan.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"
#include "platform/ReplaceFile.h"

#include <filesystem>
#include <fstream>

namespace vo {

namespace {

MyAnsiString Upper(const MyAnsiString& S) {
    MyAnsiString u = S;
    for (char& c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// The file holds passwords: it is written readable by its owner only, its
// temporary on the way too, whatever an older file allowed.
[[maybe_unused]] const bool WorkspaceFilesSecret = (AddSecretFileType(".vkw"), true);

} // namespace

// Devices that are not online are skipped. With none online the "Devices" list is still written,
// only empty, and WorkSpaceDevices accepts that.
TRef<TSLDictionary> BuildWorkSpace(const TDeviceManager& Devices) {
    TRef<TSLDictionary> top = MakeRef<TSLDictionary>();
    TRef<TSLDictionary> info = MakeRef<TSLDictionary>();
    info->SetStrWithName("Type", "Velkor Workspace");
    info->SetIntWithName("Version", 1);
    top->AddObject("Info", info.Get());
    TRef<TSLArray> list = MakeRef<TSLArray>();
    for (int i = 0; i < Devices.GetDeviceCount(); ++i) {
        const TDevice& d = Devices.GetDeviceAtIndex(i);
        if (d.DeviceType() != dtOnline)
            continue;
        TRef<TSLDictionary> entry = MakeRef<TSLDictionary>();
        const MyAnsiString port = d.GetStrVar("PortName");
        // (A port may be a device file by its name: its letters are kept.)
        entry->SetObjWithName("PortName", MakeRef<TSLString>(port, TSLString::TForm::Text).Get());
        // The comparison ignores ASCII case, so "can" also gets its MAC ID. Any port other than
        // these two, such as "COM3", gets neither address entry.
        if (Upper(port) == "CAN")
            entry->SetIntWithName("DevMACID", d.DeviceMACID());
        if (Upper(port) == "ETH")
            entry->SetIntWithName("IPAddress", d.DeviceIP());
        entry->SetStrWithName("UserName", d.GetStrVar("UserName"));
        entry->SetStrWithName("Password", d.GetStrVar("Password"));
        list->AddObject(entry.Get());
    }
    top->AddObject("Devices", list.Get());
    return top;
}

void SaveWorkSpace(const MyAnsiString& FileName, const TDeviceManager& Devices) {
    TRef<TSLDictionary> data = BuildWorkSpace(Devices);
    TStorageManager* storage = StorageManager();
    if (!storage)
        throw Exception("no storage manager");
    TSLStorageObject* object = storage->CreateObject(FileName);
    object->SetData(data.Get());
    object->Write();
}

namespace {

// Being noreturn, it lets the callers use a pointer right after the check that refuses null.
[[noreturn]] void Refuse(const MyAnsiString& FileName, const MyAnsiString& Reason) {
    throw Exception("The workspace file '" + FileName + "' cannot be opened: " + Reason);
}

} // namespace

TRef<TSLArray> ReadWorkSpace(const MyAnsiString& FileName) {
    TStorageManager* storage = StorageManager();
    if (!storage)
        Refuse(FileName, "no storage manager");
    TRef<TSLObject> data;
    // Only the storage access is inside the try; the shape checks below raise their own refusal,
    // which must not be wrapped in a second one.
    try {
        data = TRef<TSLObject>(storage->GetObject(FileName, saRead)->GetData());
    } catch (const std::exception& E) {
        Refuse(FileName, E.what());
    }
    return WorkSpaceDevices(data.Get(), FileName);
}

// Null data is refused like data of a wrong type, because dynamic_cast yields null for both.
TRef<TSLArray> WorkSpaceDevices(TSLObject* Data, const MyAnsiString& FileName) {
    auto* top = dynamic_cast<TSLDictionary*>(Data);
    if (!top)
        Refuse(FileName, "it holds no dictionary");
    // NameExists is asked first, so the lookup runs only for a name that is there.
    if (!top->NameExists("Info") || !dynamic_cast<TSLDictionary*>(top->GetObjWithName("Info")))
        Refuse(FileName, "\"Info\" is missing or no dictionary");
    auto* devices = top->NameExists("Devices") ? dynamic_cast<TSLArray*>(top->GetObjWithName("Devices")) : nullptr;
    if (!devices)
        Refuse(FileName, "\"Devices\" is missing or no list");
    // Returned as a counted reference, since the caller's reference to the surrounding dictionary
    // may end before the list is used, as it does in ReadWorkSpace.
    return TRef<TSLArray>(devices);
}

} // namespace vo
