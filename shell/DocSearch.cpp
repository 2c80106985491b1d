/*
 * Finds files by walking folders and builds the names of firmware and reference files. The
 * searches share List, which turns file system errors into a shorter or empty listing and sorts
 * the names, so a search simply goes on past an unreadable folder. The remaining functions do not
 * touch the disk: BackupSoftwareNames reads nested dictionaries, and the reference functions join
 * a folder, a layer's defaults and a tree name. Whether a returned reference file exists is left
 * to the caller.
 */
#include "shell/DocSearch.h"

#include "platform/FileNames.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace vo {

namespace {

// Changes ASCII letters alone, whatever the locale, so accented letters still have to match
// exactly in name comparisons.
MyAnsiString Upper(MyAnsiString S) {
    for (char& c : S)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return S;
}

// Callers append "\" themselves, so all trailing ones go first: "DOC\\" and "DOC" both give "DOC".
MyAnsiString Trimmed(MyAnsiString Dir) {
    while (!Dir.empty() && Dir.back() == '\\')
        Dir.pop_back();
    return Dir;
}

struct TListing {
    std::vector<MyAnsiString> Files;
    std::vector<MyAnsiString> Folders; // not beginning with "."
};

// The plain files and the searchable subfolders of a folder, in name order;
// an unreadable or missing folder lists nothing.
TListing List(const MyAnsiString& Dir) {
    TListing out;
    std::error_code ec;
    fs::directory_iterator it(StoredPathToRealPath(Dir), ec), end;
    // increment(ec) sets ec afresh, so a failed type test on one entry does not end the loop. A
    // failed increment does, and the names found so far are kept.
    for (; !ec && it != end; it.increment(ec)) {
        const MyAnsiString name = RealPathToStored(it->path().filename());
        if (it->is_regular_file(ec))
            out.Files.push_back(name);
        else if (it->is_directory(ec) && !name.empty() && name[0] != '.')
            out.Folders.push_back(name);
    }
    // Directory iteration has no guaranteed order; the searches rely on this sort for repeatable
    // results.
    std::sort(out.Files.begin(), out.Files.end());
    std::sort(out.Folders.begin(), out.Folders.end());
    return out;
}

// "*.ext" matches names ending in ".ext" in any case; "*" everything; any
// other pattern the name itself (any case).
bool Matches(const MyAnsiString& Name, const MyAnsiString& Pattern) {
    if (Pattern == "*" || Pattern == "*.*")
        return true;
    // "*.pdf" gives the tail ".PDF", which "Guide.Pdf" ends with. The length test must come first,
    // since for a shorter name the subtraction would wrap around.
    if (Pattern.size() > 1 && Pattern[0] == '*') {
        const MyAnsiString tail = Upper(Pattern.substr(1));
        return Name.size() >= tail.size() && Upper(Name.substr(Name.size() - tail.size())) == tail;
    }
    return Upper(Name) == Upper(Pattern);
}

// Chain is shared by the whole recursion and holds the folders from the search root down to Dir.
// Each level pops what it pushed, so the caller finds it unchanged.
void CollectDocuments(const MyAnsiString& Dir, std::vector<MyAnsiString>& Chain, const MyAnsiString& Pattern,
                      std::vector<TDocumentEntry>& Out) {
    const TListing l = List(Dir);
    bool found = false;
    for (const MyAnsiString& f : l.Files)
        if (Matches(f, Pattern)) {
            // The entry gets its own copy of Chain: a file in "Drives\Manuals" below the root is
            // stored with the folders "Drives" and "Manuals".
            Out.push_back({Chain, f});
            found = true;
        }
    if (found)
        return;
    for (const MyAnsiString& sub : l.Folders) {
        Chain.push_back(sub);
        CollectDocuments(Dir + "\\" + sub, Chain, Pattern, Out);
        Chain.pop_back();
    }
}

void CollectLocations(const MyAnsiString& Dir, const MyAnsiString& Name, std::vector<MyAnsiString>& Out) {
    const TListing l = List(Dir);
    for (const MyAnsiString& f : l.Files)
        if (Upper(f) == Upper(Name)) {
            // The path ends in the name as asked for, not as spelled on disk. The return ends this
            // branch only; sibling folders are still searched.
            Out.push_back(Dir + "\\" + Name);
            return;
        }
    for (const MyAnsiString& sub : l.Folders) CollectLocations(Dir + "\\" + sub, Name, Out);
}

// A null lookup result and an entry that is no string both give "", so the caller needs one test
// for empty.
MyAnsiString StrOf(const TSLDictionary& D, const char* Name) {
    if (auto* s = dynamic_cast<TSLString*>(D.FindObjWithName(Name)))
        return MyAnsiString(s->GetStringValue());
    return {};
}

// Returns a reference so that lookups can be nested; an entry of another type throws with its name
// in the message.
TSLDictionary& DictOf(const TSLDictionary& D, const char* Name) {
    auto* d = dynamic_cast<TSLDictionary*>(D.GetObjWithName(Name));
    if (!d)
        throw std::runtime_error(MyAnsiString("Configuration backup: \"") + Name + "\" is no dictionary");
    return *d;
}

} // namespace

std::vector<TDocumentEntry> SearchPDFDocuments(const MyAnsiString& ASearchDir, const MyAnsiString& APattern) {
    std::vector<TDocumentEntry> out;
    std::vector<MyAnsiString> chain;
    CollectDocuments(Trimmed(ASearchDir), chain, APattern, out);
    return out;
}

MyAnsiString SearchFileWithName(const MyAnsiString& ADir, const MyAnsiString& AName) {
    const MyAnsiString dir = Trimmed(ADir);
    const TListing l = List(dir);
    for (const MyAnsiString& f : l.Files)
        if (Upper(f) == Upper(AName))
            return dir + "\\" + f;
    for (const MyAnsiString& sub : l.Folders) {
        MyAnsiString r = SearchFileWithName(dir + "\\" + sub, AName);
        // An empty result means that the branch has no match, so the next subfolder is tried. The
        // first hit ends the whole search and keeps the spelling found on disk.
        if (!r.empty())
            return r;
    }
    return {};
}

std::vector<MyAnsiString> SearchFileLocation(const MyAnsiString& ASearchDir, const MyAnsiString& AFileName) {
    std::vector<MyAnsiString> out;
    CollectLocations(Trimmed(ASearchDir), AFileName, out);
    return out;
}

std::vector<MyAnsiString> BackupSoftwareNames(const TSLDictionary& Backup) {
    std::vector<MyAnsiString> out;
    TSLDictionary& software = DictOf(DictOf(Backup, "Info"), "Software");
    // Four layers with two keys give at most eight names; equal names are not merged.
    for (const char* layer : {"OS_Info", "MC_Info", "INTF_Info", "APP_Info"}) {
        const TSLDictionary& d = DictOf(software, layer);
        for (const char* key : {"SoftwareName", "TreeName"}) {
            const MyAnsiString name = StrOf(d, key);
            if (!name.empty())
                out.push_back(name + ".hx2");
        }
    }
    return out;
}

const std::vector<TFirmwareLayer>& FirmwareLayers() {
    // Built at the first call and kept until the program ends, so references to its entries stay
    // valid.
    static const std::vector<TFirmwareLayer> layers = {
        {"OS", 1, 0x0514, "OSTree.htm", ""},
        {"MC", 2, 0x053C, "MCTree.htm", "MCErrors.htm"},
        {"Interface", 4, 0x0564, "IntfTree.htm", "IntfErrors.htm"},
        {"Application", 8, 0x058C, "ApplTree.htm", "ApplErrors.htm"},
    };
    return layers;
}

MyAnsiString ReferenceFile(const MyAnsiString& AppDataDir, const TFirmwareLayer& Layer, const MyAnsiString& TreeName) {
    const MyAnsiString dir = Trimmed(AppDataDir) + "\\DOC\\RefDoc\\";
    return TreeName.empty() ? dir + Layer.DefaultReference : dir + TreeName + ".htm";
}

std::uint8_t ReferencePermission(std::int32_t UserLevel) {
    // Levels are matched exactly, not as ranges: level 4 gives 64, not the mask of level 3.
    switch (UserLevel) {
    case 3: return 3;
    case 7: return 12;
    case 15: return 48;
    default: return 64;
    }
}

std::optional<MyAnsiString> ErrorListFile(const MyAnsiString& AppDataDir, const TFirmwareLayer& Layer,
                                          bool HasParameterService, const MyAnsiString& TreeName) {
    const MyAnsiString dir = Trimmed(AppDataDir) + "\\DOC\\RefDoc\\";
    // Tested first, so TreeName is ignored when there is no parameter service.
    if (!HasParameterService)
        return dir + Layer.DefaultErrorList;
    if (TreeName.empty())
        return std::nullopt;
    return dir + "Errors_" + TreeName + ".htm";
}

MyAnsiString MotionCmdListFile(const MyAnsiString& AppDataDir) {
    return Trimmed(AppDataDir) + "\\DOC\\RefDoc\\MotionCmdList.htm";
}

} // namespace vo
