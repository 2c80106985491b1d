#pragma once
// Parameter class files: the values of one class directory of a drive saved
// to a file of their own and loaded into a drive again (the parameter view's
// save and open commands), through the shared parameter tree data (ParDat.h).
//
// A load marks the tree data busy (its user flag) until the values are
// written; a second transfer meanwhile is refused, and the caller sounds the
// beep. Errors are shown to the user.
//
// GUI thread only.
#include "platform/AnsiString.h"

#include <functional>

namespace vo {

class TClassDirParameter;
class TParameter;
class TParameterService;

// The extension a class's file gets: the class directory's own, "cfg" when
// it has none.
MyAnsiString ParClassFileExtension(const TClassDirParameter& AClass);
// "Config File (*.<ext>)|*.<ext>".
MyAnsiString ParClassFileFilter(const MyAnsiString& Extension);

// Reads FileName and writes its values into the drive of AService; ADone
// after the writes (also when they failed). False (nothing done) while a
// class-file transfer runs.
bool StartClassFileLoad(TParameterService& AService, const MyAnsiString& FileName, std::function<void()> ADone = {});
// Reads AClass from the drive and writes it to FileName; ADone after the
// file was written. False (nothing done) while a class-file transfer runs.
bool StartClassFileSave(TParameterService& AService, TParameter& AClass, const MyAnsiString& FileName,
                        std::function<void()> ADone = {});

} // namespace vo
