/*
 * Collects the about box texts from the shell settings and reads text files of the program folder
 * as lines. AgreementFile and ReleaseInfoFile only build stored names; ReadTextFileLines takes
 * such a name, maps it to a real path and does the disk access. Nothing is cached here, so a later
 * call asks the settings or the file again.
 */
#include "shell/AboutInfo.h"

#include "platform/FileNames.h"
#include "shell/ShellSettings.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Elm.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace vo {

namespace {

// The program folder with one "\" before Name, whether WorkDir ends with
// one or not.
MyAnsiString InWorkDir(const TShellSettings& S, const char* Name) {
    MyAnsiString dir = S.WorkDir;
    while (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    return dir + "\\" + Name;
}

} // namespace

TAboutTexts AboutTexts(const TShellSettings& S) {
    TAboutTexts t;
    t.Program = S.ProductInfoStr("ProgramName") + " - " + S.ProductInfoStr("ProgramVersionCaption");
    t.Home = S.CompanyInfoStr("HomePage");
    t.ShowLogo = S.CompanyID() == 1;
    t.Copyright = S.ProductInfoStr("CopyrightText");
    for (int i = 0; i < S.NumberOfContacts(); ++i) {
        if (TSLArray* c = S.Contact(i))
            for (int k = 0; k < c->GetCount(); ++k)
                if (auto* s = dynamic_cast<TSLString*>(c->GetObjAtIndex(k)))
                    t.ContactLines.emplace_back(s->GetStringValue());
        // Stands outside the null test, so an index without a contact still adds its empty line.
        t.ContactLines.emplace_back();
    }
    return t;
}

TTextFileLines ReadTextFileLines(const MyAnsiString& FileName) {
    TTextFileLines out;
    const std::filesystem::path real = StoredPathToRealPath(FileName);
    std::error_code ec;
    // The error_code form does not throw for a missing file; a folder of that name also ends here.
    if (!std::filesystem::is_regular_file(real, ec))
        return out;
    std::ifstream in(real, std::ios::binary);
    if (!in) {
        out.Error = MyAnsiString(std::strerror(errno)) + ": " + FileName;
        return out;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode may leave the "\r" of a CRLF line end in place: "abc\r\n" arrives as "abc\r"
        // and is stored as "abc".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        out.Lines.push_back(line);
    }
    if (in.bad())
        out.Error = "Read error: " + FileName;
    return out;
}

MyAnsiString AgreementFile(const TShellSettings& S) {
    return InWorkDir(S, "brask_ag_eula.txt");
}

MyAnsiString ReleaseInfoFile(const TShellSettings& S) {
    return InWorkDir(S, "ReleaseInfo.txt");
}

} // namespace vo
