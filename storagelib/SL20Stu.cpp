/*
 * Takes stored names apart by counting backslashes, turns access and format words into enum values
 * and back, and asks the file system about stored names. The splitting rests on one count: a
 * root's own backslash is no folder level, so the level check and the split loop both discount it.
 * The existence tests share one status lookup that turns failures into a plain no. No state is
 * kept between calls.
 */
#include "storagelib/SL20Stu.h"

#include <filesystem>
#include <system_error>

#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"

namespace vo {

int CountSlashes(std::string_view Name) noexcept {
    int n = 0;
    for (char c : Name)
        if (c == '\\') ++n;
    return n;
}

bool HasRootSlash(std::string_view Name) noexcept {
    if (!Name.empty() && Name[0] == '\\') return true;
    // A drive without the backslash, as in "C:f.stx", does not count as rooted.
    return Name.size() >= 3 && Name[1] == ':' && Name[2] == '\\';
}

int CountDirectories(std::string_view Name) noexcept {
    // \A\f.stx has two backslashes, one of them the root, which leaves one level.
    return CountSlashes(Name) - (HasRootSlash(Name) ? 1 : 0);
}

void SplitName(std::string_view Name, int Level, MyAnsiString& Dir, MyAnsiString& Rest) {
    const int dirs = CountDirectories(Name);
    if (Level < 0 || Level > dirs) throw Exception("DirIndex out of bounds in procedure SplitName");
    const bool root = HasRootSlash(Name);
    MyAnsiString dir;
    MyAnsiString rest;
    // Starting at -1 lets the root's backslash bring the count to 0. With A\B\f.stx and Level 1,
    // the first backslash makes it 1 and is dropped as the split point; the later one stays in
    // rest.
    int counter = root ? -1 : 0;
    for (char c : Name) {
        if (c == '\\') {
            ++counter;
            if (counter == Level) continue;
        }
        if (counter < Level)
            dir.push_back(c);
        else
            rest.push_back(c);
    }
    // For \f.stx the loop dropped the root's backslash as the split point, so it is put back here.
    if (root && dirs == 0) dir.push_back('\\');
    if (!root && Level == 0) dir = ".";
    // Assigned only now, so Name may view the text of Dir or Rest while the loop reads it.
    Dir = std::move(dir);
    Rest = std::move(rest);
}

TStreamAccess ConvertAccessString(std::string_view Text) {
    const MyAnsiString up = Cp1252UpperCase(Text);
    if (up == "R") return saRead;
    if (up == "W") return saWrite;
    if (up == "RW") return saReadWrite;
    throw Exception("illegal access attribute '" + up + "'");
}

TStorageFormat ConvertFormatString(std::string_view Text) {
    const MyAnsiString up = Cp1252UpperCase(Text);
    if (up == "ASCII") return sfASCII;
    if (up == "EASCII") return sfEASCII;
    if (up == "UNKNOWN") return sfUnknown;
    throw Exception("unknown storage object format '" + up + "'");
}

MyAnsiString StorageFormatText(TStorageFormat Format) {
    switch (Format) {
    case sfASCII: return "ascii";
    case sfEASCII: return "eascii";
    // Covers sfUnknown and any value outside the enum's names.
    default: return "unknown";
    }
}

namespace {
std::filesystem::file_status StoredStatus(const MyAnsiString& Name) {
    try {
        std::error_code ec;
        // With ec passed, a system error yields a status that is neither file nor folder instead
        // of a throw. Links are followed to their target.
        return std::filesystem::status(StoredPathToRealPath(Name), ec);
    } catch (const Exception&) {
        return std::filesystem::file_status(std::filesystem::file_type::not_found);
    }
}
} // namespace

bool StoredFileExists(const MyAnsiString& Name) {
    return std::filesystem::is_regular_file(StoredStatus(Name));
}

bool StoredDirExists(const MyAnsiString& Name) { return std::filesystem::is_directory(StoredStatus(Name)); }

MyAnsiString CurrentStoredDir() {
    std::error_code ec;
    const std::filesystem::path cur = std::filesystem::current_path(ec);
    if (ec) return ".";
    // The trimming stops at one character, so a lone "\" survives.
    MyAnsiString s = RealPathToStored(cur);
    while (s.size() > 1 && s.back() == '\\') s.pop_back();
    return s;
}

} // namespace vo
