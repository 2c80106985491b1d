#pragma once
// Workspace files (".vkw"): the online drives of the device manager, how
// each was reached (serial port, "CAN" with its MAC ID, "ETH" with its IP
// address) and as which user, so that all of them can be opened again in
// one step (TMainTask::OpenWorkSpace). The file is one dictionary in the
// storage library's text notation:
//   /Info [D /Type 'Velkor Workspace' /Version 1 ]
//   /Devices [A [D /PortName /DevMACID (CAN only) /IPAddress (ETH only)
//                  /UserName /Password ] ... ]
// The passwords are stored as plain text, so the file is made readable by
// its owner only.
#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"

namespace vo {

class TDeviceManager;
class TSLArray;
class TSLDictionary;
class TSLObject;

// The workspace of the online devices of Devices, in the manager's order.
TRef<TSLDictionary> BuildWorkSpace(const TDeviceManager& Devices);

// Writes the workspace to FileName (a stored name) through the storage
// manager; storage errors reach the caller.
void SaveWorkSpace(const MyAnsiString& FileName, const TDeviceManager& Devices);

// The "Devices" array of the workspace file FileName (its "Type" and
// "Version" are not compared). A file that cannot be read, whose data is no
// dictionary, without an "Info" dictionary or without "Devices" raises
// "The workspace file '<name>' cannot be opened: <reason>".
TRef<TSLArray> ReadWorkSpace(const MyAnsiString& FileName);
// The same checks on the data read from the file FileName.
TRef<TSLArray> WorkSpaceDevices(TSLObject* Data, const MyAnsiString& FileName);

} // namespace vo
