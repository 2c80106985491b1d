/*
 * Holds two folder names in function-local statics, created on first use, which the setters
 * normalise before storing.
 */
#include "kernel/PrgVars.h"

namespace vo {

namespace {
MyAnsiString& Dir() {
    static MyAnsiString dir;
    return dir;
}
MyAnsiString& UserDir() {
    static MyAnsiString dir;
    return dir;
}
MyAnsiString WithSeparator(const MyAnsiString& Value) {
    MyAnsiString v = Value;
    // A closing "/" counts too: "C:/App/" stays as it is, while "C:\App" becomes "C:\App\".
    if (!v.empty() && v.back() != '\\' && v.back() != '/')
        v += '\\';
    return v;
}
} // namespace

const MyAnsiString& WorkDir() {
    return Dir();
}

void SetWorkDir(const MyAnsiString& Value) { Dir() = WithSeparator(Value); }

const MyAnsiString& UserDataDir() { return UserDir(); }

void SetUserDataDir(const MyAnsiString& Value) { UserDir() = WithSeparator(Value); }

} // namespace vo
