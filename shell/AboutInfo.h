#pragma once
// What the about box and the release-information window show, without
// widgets: the texts from the vendor information, and the lines of a text
// file of the program folder (the licence agreement, the release notes).
#include "platform/AnsiString.h"

#include <vector>

namespace vo {

struct TShellSettings;

struct TAboutTexts {
    MyAnsiString Program; // "ProgramName - ProgramVersionCaption"
    MyAnsiString Home; // "HomePage"
    MyAnsiString Copyright; // "CopyrightText"
    bool ShowLogo = false; // company ID 1
    // Each contact's strings, each contact followed by an empty line.
    std::vector<MyAnsiString> ContactLines;
};
TAboutTexts AboutTexts(const TShellSettings& S);

// The lines of a code-page-1252 text file (stored name). A missing file
// gives no lines and no error; a read error keeps the lines read so far and
// Error = the message + ": " + the file name.
struct TTextFileLines {
    std::vector<MyAnsiString> Lines;
    MyAnsiString Error;
};
TTextFileLines ReadTextFileLines(const MyAnsiString& FileName);

// The program folder's licence agreement and release notes.
MyAnsiString AgreementFile(const TShellSettings& S);
MyAnsiString ReleaseInfoFile(const TShellSettings& S);

} // namespace vo
