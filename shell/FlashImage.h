#pragma once
// Saving and loading a drive's flash image (Drive menu, developers only):
// each runs a script as a script task that frees itself when it ends; the
// scripts do the transfer and the file work.
#include "platform/AnsiString.h"

#include <cstdint>

namespace vo {

class TStorageManager;

// The flash sector a saved image holds.
inline constexpr std::uint32_t FlashImageStart = 0xA7000000;
inline constexpr std::int32_t FlashImageLength = 0x100000;

// "Save Image...": "archive://Archives\BackupRestore\ExportFlashSectorToFile.sct"
// with the drive's name, the start address (as a signed 32-bit integer) and
// the length. Raises when the script cannot be prepared.
void StartSaveImage(TStorageManager& Storage, const MyAnsiString& DeviceName, bool Debug);
// "Load Image...": the program folder's "Firmware\Reset&Read.sct" with the
// drive's name.
void StartLoadImage(TStorageManager& Storage, const MyAnsiString& WorkDir, const MyAnsiString& DeviceName,
                    bool Debug);

} // namespace vo
