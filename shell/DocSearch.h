#pragma once
// Finding documents next to the program, without widgets: the manuals below
// "DOC\English" of the program folder (the "All Documents" menu mirrors
// their folders), a manual by its file name, firmware files named by a
// configuration backup, and the file names of the HTML references of a
// drive's firmware layers. Folder and file names are stored names ("\").
#include "platform/AnsiString.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace vo {

// One document of a menu: the folders below the searched folder that lead
// to it (empty for one lying in it) and its file name.
struct TDocumentEntry {
    std::vector<MyAnsiString> Folders;
    MyAnsiString FileName;
};

// A folder holding files that match Pattern ("*.pdf": the extension, in any
// case) gives those files, and its subfolders are not searched; a folder
// without any searches its subfolders whose names do not begin with ".".
// Folders and files in name order.
std::vector<TDocumentEntry> SearchPDFDocuments(const MyAnsiString& ASearchDir, const MyAnsiString& APattern);

// ADir + "\" + the name of a plain file of ADir called AName (any case);
// else the same in each subfolder not beginning with ".", depth first, in
// name order; "" when none has it.
MyAnsiString SearchFileWithName(const MyAnsiString& ADir, const MyAnsiString& AName);

// Every place below ASearchDir where a file AFileName exists: the folder
// itself when it has one, else each subfolder not beginning with ".".
std::vector<MyAnsiString> SearchFileLocation(const MyAnsiString& ASearchDir, const MyAnsiString& AFileName);

// The firmware files a configuration backup names: for "OS_Info",
// "MC_Info", "INTF_Info" and "APP_Info" in turn, a non-empty "SoftwareName"
// and then "TreeName", each + ".hx2". The storage library's lookup error
// for a missing "Info", "Software" or layer entry goes to the caller.
class TSLDictionary;
std::vector<MyAnsiString> BackupSoftwareNames(const TSLDictionary& Backup);

// The firmware layers of the HTML references.
struct TFirmwareLayer {
    const char* Name; // "OS", "MC", "Interface", "Application"
    std::int32_t Bit; // 1, 2, 4, 8
    std::int32_t TreeNameUPID; // the parameter that names the layer's tree
    const char* DefaultReference; // "OSTree.htm", ...
    const char* DefaultErrorList; // "" for the OS layer
};
const std::vector<TFirmwareLayer>& FirmwareLayers();

// The parameter and variable reference of a layer: "DOC\RefDoc\" + the tree
// name + ".htm" below AppDataDir when the drive names its tree, else the
// layer's default file.
MyAnsiString ReferenceFile(const MyAnsiString& AppDataDir, const TFirmwareLayer& Layer, const MyAnsiString& TreeName);
// The access mask the reference is written for: 3 for user level 3, 12 for
// 7, 48 for 15, 64 for any other.
std::uint8_t ReferencePermission(std::int32_t UserLevel);

// The error list of a layer: "DOC\RefDoc\Errors_" + the tree name + ".htm"
// below AppDataDir when the drive names its tree; without a parameter
// service, the layer's default file; nothing (no list) when the drive has a
// parameter service but no tree name.
std::optional<MyAnsiString> ErrorListFile(const MyAnsiString& AppDataDir, const TFirmwareLayer& Layer,
                                          bool HasParameterService, const MyAnsiString& TreeName);
// The motion command reference: AppDataDir + "DOC\RefDoc\MotionCmdList.htm".
MyAnsiString MotionCmdListFile(const MyAnsiString& AppDataDir);

} // namespace vo
