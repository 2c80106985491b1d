#include "platform/FileNames.h"
#include "platform/FolderListings.h"

#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/Time.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <string_view>
#include <dirent.h>
#include <sys/stat.h>
#include <unordered_map>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace vo {

namespace {
bool IsSep(char c) { return c == '\\' || c == '/'; }

// The names in a folder, each with its code-page-1252 form, kept between
// look-ups: a stored name that does not exist (archives and files are looked
// for in several places) would list its folder again at every look-up.
struct TListing {
    dev_t Device = 0;
    ino_t Inode = 0;
    timespec MTime{};
    timespec CTime{};
    // Each real name with its code-page-1252 form (its characters kept, and
    // the bytes of a name that is no UTF-8).
    std::vector<std::pair<std::string, MyAnsiString>> Names;
};

std::mutex GListingMutex;
std::unordered_map<std::string, std::shared_ptr<const TListing>>& Listings() {
    static std::unordered_map<std::string, std::shared_ptr<const TListing>> listings;
    return listings;
}

bool SameListing(const TListing& L, const struct stat& St) {
    return L.Device == St.st_dev && L.Inode == St.st_ino && L.MTime.tv_sec == St.st_mtim.tv_sec &&
        L.MTime.tv_nsec == St.st_mtim.tv_nsec;
}

// Dir + "/" + Name, joined as std::filesystem::path's "/=" joins a relative
// name (no separator after an empty path or one that ends in "/").
void AppendName(std::string& Dir, std::string_view Name) {
    if (!Dir.empty() && Dir.back() != '/')
        Dir.push_back('/');
    Dir.append(Name);
}

// The names of the folder Dir (with St its status), nullptr when it cannot be
// listed.
std::shared_ptr<const TListing> ListFolder(const std::string& Dir, const struct stat& St) {
    {
        std::lock_guard lock(GListingMutex);
        auto it = Listings().find(Dir);
        if (it != Listings().end() && SameListing(*it->second, St))
            return it->second;
    }
    auto listing = std::make_shared<TListing>();
    listing->Device = St.st_dev;
    listing->Inode = St.st_ino;
    listing->MTime = St.st_mtim;
    listing->CTime = St.st_ctim;
    // A folder that may not be read lists as empty; one that cannot be
    // opened otherwise is no listing.
    if (DIR* dir = ::opendir(Dir.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view n = entry->d_name;
            if (n == "." || n == "..")
                continue;
            listing->Names.emplace_back(std::string(n), Utf8ToCp1252Kept(n));
        }
        ::closedir(dir);
    } else if (errno != EACCES) {
        return nullptr;
    }
    auto ns = [](const timespec& T) { return static_cast<int64_t>(T.tv_sec) * 1000000000 + T.tv_nsec; };
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t changed = std::max(ns(St.st_mtim), ns(St.st_ctim));
    if (ns(now) - changed >= FolderListingSettleTime().Milliseconds() * 1000000) {
        std::lock_guard lock(GListingMutex);
        if (Listings().size() >= 256)
            Listings().clear();
        Listings()[Dir] = listing;
    }
    return listing;
}

// The existing child of Dir whose name equals Name without regard to case.
bool FindCaseInsensitive(const std::string& Dir, const std::string& Name, std::string& Found) {
    struct stat st {};
    if (::stat(Dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::string child = Dir;
    AppendName(child, Name);
    struct stat childSt {};
    if (::lstat(child.c_str(), &childSt) == 0) {
        Found = Name; // exact match
        return true;
    }
    const std::shared_ptr<const TListing> listing = ListFolder(Dir, st);
    if (!listing)
        return false;
    const MyAnsiString wanted = Utf8ToCp1252Kept(Name);
    const std::string* best = nullptr;
    for (const auto& [real, ansi] : listing->Names)
        if (Cp1252SameText(ansi, wanted) && (!best || real < *best))
            best = &real;
    if (!best)
        return false;
    Found = *best;
    return true;
}
} // namespace

TTimeConstant& FolderListingSettleTime() {
    static TTimeConstant constant("FileNames.FolderListingSettleTime", 2000);
    return constant;
}

MyAnsiString NulShown(std::string_view Name) {
    MyAnsiString out;
    out.reserve(Name.size());
    for (const char c : Name)
        if (c == '\0')
            out += "<NUL>";
        else
            out.push_back(c);
    return out;
}

MyAnsiString NameNulProblem(std::string_view Name) {
    if (Name.find('\0') == std::string_view::npos)
        return {};
    return "the name '" + NulShown(Name) + "' holds a NUL character (00h), where the system's file names end";
}

fs::path StoredPathToRealPath(const MyAnsiString& Stored, const fs::path& Base) {
    if (Stored.empty())
        throw Exception("StoredPathToRealPath: empty file name");
    if (const MyAnsiString nul = NameNulProblem(Stored); !nul.empty())
        throw Exception("StoredPathToRealPath: " + nul);
    if (Stored.size() >= 2 && Stored[1] == ':' &&
        ((Stored[0] >= 'A' && Stored[0] <= 'Z') || (Stored[0] >= 'a' && Stored[0] <= 'z')))
        throw Exception("StoredPathToRealPath: drive letters are not supported: '" + Stored + "'");
    if (Stored.size() >= 2 && IsSep(Stored[0]) && IsSep(Stored[1]))
        throw Exception("StoredPathToRealPath: network names are not supported: '" + Stored + "'");

    // Split into components.
    std::vector<std::string_view> parts;
    {
        const std::string_view all = Stored;
        std::size_t start = 0;
        for (std::size_t i = 0; i < all.size(); ++i)
            if (IsSep(all[i])) {
                parts.push_back(all.substr(start, i - start));
                start = i + 1;
            }
        parts.push_back(all.substr(start));
    }
    auto skipped = [](std::string_view Part) { return Part.empty() || Part == "."; };

    const bool absolute = IsSep(Stored[0]);
    std::string result = absolute ? std::string("/") : Base.string();
    std::size_t first = 0; // the first part still to be looked up
    // The parts that exist as written need no look-up: each would match
    // itself first (without "..", which is taken apart by name below, not by
    // the file system). The longest such beginning is found from the end.
    if (std::find(parts.begin(), parts.end(), "..") == parts.end()) {
        std::string exact = result;
        std::vector<std::size_t> lengths; // lengths[i]: the path up to the i-th name
        std::vector<std::size_t> ends; // ends[i]: the parts it takes
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (!skipped(parts[i])) {
                AppendName(exact, Cp1252ToFileName(parts[i]));
                lengths.push_back(exact.size());
                ends.push_back(i + 1);
            }
        struct stat st {};
        for (std::size_t k = lengths.size(); k-- > 0;) {
            const char cut = exact[lengths[k]];
            exact[lengths[k]] = '\0';
            const bool exists = ::lstat(exact.c_str(), &st) == 0;
            exact[lengths[k]] = cut;
            if (exists) {
                exact.resize(lengths[k]);
                if (k + 1 == lengths.size())
                    return fs::path(std::move(exact));
                result = std::move(exact);
                first = ends[k];
                break;
            }
        }
    }
    // Where existence is looked up: an empty relative base means the current folder.
    const std::string here = ".";
    bool matching = true;
    for (std::size_t i = first; i < parts.size(); ++i) {
        const std::string_view raw = parts[i];
        if (skipped(raw))
            continue;
        if (raw == "..") {
            fs::path p(result);
            if (!p.empty() && p.filename() != ".." && p != p.root_path())
                p = p.parent_path();
            else if (p != p.root_path() || p.empty())
                p /= "..";
            result = std::move(p).string();
            matching = true;
            continue;
        }
        std::string name = Cp1252ToFileName(raw);
        if (matching) {
            std::string found;
            if (FindCaseInsensitive(result.empty() ? here : result, name, found))
                name = std::move(found);
            else
                matching = false;
        }
        AppendName(result, name);
    }
    if (result.empty())
        result = ".";
    return fs::path(std::move(result));
}

MyAnsiString RealPathToStored(const fs::path& Real) {
    MyAnsiString s = Utf8ToCp1252Kept(Real.generic_string());
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

MyAnsiString DisplayPath(const MyAnsiString& Stored) {
    if (Stored.find('\0') != MyAnsiString::npos) {
        // No file has the name: it is shown as given, its NUL seen.
        MyAnsiString s = NulShown(Stored);
        if (Stored.find("://") == MyAnsiString::npos)
            std::replace(s.begin(), s.end(), '\\', '/');
        return s;
    }
    static constexpr std::string_view FileScheme = "file://";
    if (std::string_view(Stored).substr(0, FileScheme.size()) == FileScheme)
        return DisplayPath(Stored.substr(FileScheme.size()));
    if (const std::size_t p = Stored.find("://"); p != MyAnsiString::npos && p > 0 &&
        std::all_of(Stored.begin(), Stored.begin() + static_cast<std::ptrdiff_t>(p),
                    [](unsigned char C) { return std::isalnum(C) != 0; }))
        return Stored; // an archive's entry or another storage's object: no file of its own
    // A relative name stays relative: only an absolute one is looked up.
    if (Stored.empty() || (Stored[0] != '\\' && Stored[0] != '/')) {
        MyAnsiString s = Stored;
        std::replace(s.begin(), s.end(), '\\', '/');
        return s;
    }
    try {
        return Utf8ToCp1252Kept(StoredPathToRealPath(Stored).generic_string());
    } catch (const std::exception&) {
        // Not a name this system can map (a drive letter, a network name):
        // the separators at least are the system's.
        MyAnsiString s = Stored;
        std::replace(s.begin(), s.end(), '\\', '/');
        return s;
    }
}

MyAnsiString FileUri(const MyAnsiString& Stored) {
    std::error_code ec;
    fs::path real = StoredPathToRealPath(Stored);
    if (const fs::path absolute = fs::absolute(real, ec); !ec)
        real = absolute;
    MyAnsiString uri = "file://";
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (const char c : real.generic_string()) {
        const auto b = static_cast<unsigned char>(c);
        if (std::isalnum(b) && b < 0x80)
            uri.push_back(c);
        else if (std::string_view("-._~/").find(c) != std::string_view::npos)
            uri.push_back(c);
        else
            uri += {'%', Digits[b >> 4], Digits[b & 15]};
    }
    return uri;
}

MyAnsiString StoredPathFromDisplay(const MyAnsiString& Shown) {
    MyAnsiString s = Shown;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

MyAnsiString FileNameFromText(const MyAnsiString& Text, const MyAnsiString& Fallback) {
    MyAnsiString name;
    for (const char c : Text)
        name += std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20
            ? '_'
            : c;
    while (!name.empty() && (name.back() == ' ' || name.back() == '.'))
        name.pop_back();
    return name.empty() ? Fallback : name;
}

namespace {

// Where the name's extension starts; Path's size when it has none.
std::size_t ExtensionAt(std::string_view Path, std::string_view Separators) {
    const std::size_t sep = Path.find_last_of(Separators);
    const std::size_t dot = Path.find_last_of('.');
    return dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep) ? dot : Path.size();
}

} // namespace

MyAnsiString NamePart(std::string_view Path, std::string_view Separators) {
    const std::size_t sep = Path.find_last_of(Separators);
    return MyAnsiString(sep == std::string_view::npos ? Path : Path.substr(sep + 1));
}

MyAnsiString FolderPart(std::string_view Path, std::string_view Separators) {
    const std::size_t sep = Path.find_last_of(Separators);
    return sep == std::string_view::npos ? MyAnsiString() : MyAnsiString(Path.substr(0, sep + 1));
}

MyAnsiString ExtensionPart(std::string_view Path, std::string_view Separators) {
    return MyAnsiString(Path.substr(ExtensionAt(Path, Separators)));
}

MyAnsiString ChangeExtension(std::string_view Path, std::string_view Ext, std::string_view Separators) {
    MyAnsiString out(Path.substr(0, ExtensionAt(Path, Separators)));
    out.append(Ext);
    return out;
}

} // namespace vo
