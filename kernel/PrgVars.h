#pragma once
// The program's folders, set by the shell at start-up (stored names with a
// trailing "\"). Empty until set; users fall back to their own defaults.
#include "platform/AnsiString.h"

namespace vo {

// The program folder: module descriptions lie in its "Firmware" subfolder.
const MyAnsiString& WorkDir();
// Adds the trailing "\" when it is missing (an empty name stays empty).
void SetWorkDir(const MyAnsiString& Dir);

// The user's data folder (writable; the program folder may not be): logs
// such as the import logs go below it. Empty until set.
const MyAnsiString& UserDataDir();
// Adds the trailing "\" when it is missing (an empty name stays empty).
void SetUserDataDir(const MyAnsiString& Dir);

} // namespace vo
