#include "platform/ComPorts.h"

#include "platform/Cp1252.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace vo {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// The number after a device family's prefix ("ttyS12" -> 12), or -1 when the
// rest of the name is not a plain number.
long SuffixNumber(std::string_view name, std::string_view prefix) {
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix)
        return -1;
    std::string_view rest = name.substr(prefix.size());
    if (rest.size() > 6)
        return -1;
    long n = 0;
    for (char c : rest) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace

std::optional<std::uint32_t> ParseBaudRate(std::string_view Text) {
    if (Text.empty() || Text.size() > 10 ||
        !std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const unsigned long long v = std::stoull(std::string(Text));
    if (v == 0 || v > 0x7FFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

ComPortTable& ComPortTable::Instance() {
    static ComPortTable table;
    return table;
}

ComPortTable::ComPortTable(std::string devDir, std::string sysTtyDir)
    : FDevDir(std::move(devDir)), FSysTtyDir(std::move(sysTtyDir)) {}

std::optional<int> ComPortTable::PortNumber(std::string_view name) {
    if (name.size() < 4 || name.size() > 6)
        return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return std::nullopt;
    std::string_view digits = name.substr(3);
    if (digits.front() == '0')
        return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > MaxPort)
        return std::nullopt;
    return n;
}

bool ComPortTable::HasUart(const std::string& ttyName) const {
    // The kernel's port type of a serial port: 0 is "unknown", a ttyS without a
    // UART. Anything else, or no readable number, counts as present.
    const std::string file = (std::filesystem::path(FSysTtyDir) / ttyName / "type").string();
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    char text[64];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return true;
    text[n] = '\0';
    errno = 0;
    char* end = nullptr;
    const long type = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE)
        return true;
    return type != 0;
}

std::vector<std::string> ComPortTable::Scan() const {
    // In the order of the port numbers: USB adapters, USB modem-class devices,
    // built-in UARTs.
    static constexpr std::string_view Families[] = {"ttyUSB", "ttyACM", "ttyS"};
    constexpr std::size_t Uarts = 2;
    std::vector<std::pair<long, std::string>> found[std::size(Families)];
    // The folder is listed by name only: a path is made for the few device
    // names of a serial family.
    if (DIR* dir = ::opendir(FDevDir.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            for (std::size_t f = 0; f < std::size(Families); ++f) {
                long n = SuffixNumber(name, Families[f]);
                if (n < 0)
                    continue;
                const std::filesystem::path device = std::filesystem::path(FDevDir) / name;
                std::error_code sec;
                if (!std::filesystem::is_character_file(device, sec))
                    continue;
                if (f == Uarts && !HasUart(std::string(name)))
                    continue;
                found[f].emplace_back(n, device.string());
            }
        }
        ::closedir(dir);
    }
    std::vector<std::string> out;
    for (auto& fam : found) {
        std::sort(fam.begin(), fam.end());
        for (auto& e : fam)
            out.push_back(std::move(e.second));
    }
    return out;
}

std::vector<std::string> ComPortTable::DefaultDevices() const {
    std::lock_guard lk(FMutex);
    if (!FDefaults)
        FDefaults = Scan();
    return *FDefaults;
}

void ComPortTable::Rescan() {
    auto found = Scan();
    std::lock_guard lk(FMutex);
    FDefaults = std::move(found);
}

std::optional<std::string> ComPortTable::DevicePath(std::string_view name) const {
    auto nr = PortNumber(name);
    if (!nr) {
        if (name.find('/') != std::string_view::npos)
            return std::string(name);
        return std::nullopt;
    }
    std::lock_guard lk(FMutex);
    if (auto it = FMappings.find(*nr); it != FMappings.end())
        return it->second;
    if (FWithoutDevice.contains(*nr))
        return std::nullopt;
    if (!FDefaults)
        FDefaults = Scan();
    if (static_cast<std::size_t>(*nr) <= FDefaults->size())
        return (*FDefaults)[*nr - 1];
    return std::nullopt;
}

void ComPortTable::Map(std::string_view name, std::string path) {
    auto nr = PortNumber(name);
    if (!nr)
        throw Exception("ComPortTable.Map: '" + std::string(name) + "' is not a port name COM1 to COM256");
    if (path.empty())
        throw Exception("ComPortTable.Map: empty device path for " + std::string(name));
    std::lock_guard lk(FMutex);
    FWithoutDevice.erase(*nr);
    FMappings[*nr] = std::move(path);
}

void ComPortTable::Unmap(std::string_view name) {
    auto nr = PortNumber(name);
    if (!nr)
        return;
    std::lock_guard lk(FMutex);
    FMappings.erase(*nr);
    FWithoutDevice.erase(*nr);
}

void ComPortTable::ClearMappings() {
    std::lock_guard lk(FMutex);
    FMappings.clear();
    FWithoutDevice.clear();
}

std::map<int, std::string> ComPortTable::Mappings() const {
    std::lock_guard lk(FMutex);
    return FMappings;
}

std::map<int, std::string> ComPortTable::PortsWithoutDevice() const {
    std::lock_guard lk(FMutex);
    return FWithoutDevice;
}

std::optional<std::string> ComPortTable::WithoutDevice(std::string_view name) const {
    const std::optional<int> nr = PortNumber(name);
    if (!nr)
        return std::nullopt;
    std::lock_guard lk(FMutex);
    const auto it = FWithoutDevice.find(*nr);
    if (it == FWithoutDevice.end())
        return std::nullopt;
    const std::string com = "COM" + std::to_string(*nr);
    return com + " has no device: the port mapping (-COMPORTS) gives it none ('" + it->second + "')";
}

namespace {

// The length of the COM name with any number ("COM2", "com300") at the start
// of Text, where it stands alone: followed by nothing, a separator, a blank,
// '=' or ':'. 0 for none.
std::size_t LeadingComName(std::string_view Text) {
    if (Text.size() < 4 || (Text[0] | 0x20) != 'c' || (Text[1] | 0x20) != 'o' || (Text[2] | 0x20) != 'm')
        return 0;
    std::size_t end = 3;
    while (end < Text.size() && Text[end] >= '0' && Text[end] <= '9')
        ++end;
    if (end == 3)
        return 0;
    if (end < Text.size() && std::string_view("=:,; \t\r\n").find(Text[end]) == std::string_view::npos)
        return 0;
    return end;
}

// Whether a file of the name is there (the name as the file system has
// it, or as a text of the program keeps it).
bool FileExists(std::string_view Name) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(std::string(Name)), ec) ||
        std::filesystem::exists(std::filesystem::path(Cp1252ToFileName(Name)), ec);
}

// Why the text after "COMn=" cannot name a device; "" when it can. A device
// path is absolute (a relative one would name a file of whatever folder the
// program starts in), and one that holds another entry after a blank ("/dev/a
// COM2=/dev/b") is two entries without the ',' between them; one that goes
// on after a blank where no file has the whole name ("/dev/pts/5 extra") is
// a path with a word after it.
std::string NotADevicePath(std::string_view Path) {
    if (Path.front() != '/')
        return "a device path begins with '/' (e.g. /dev/ttyUSB0)";
    for (std::size_t i = 1; i < Path.size(); ++i) {
        if (!std::isspace(static_cast<unsigned char>(Path[i - 1])))
            continue;
        const std::string_view rest = Path.substr(i);
        const std::size_t name = LeadingComName(rest);
        if (name != 0 && name < rest.size() && (rest[name] == '=' || rest[name] == ':'))
            return "it holds another entry ('" + std::string(Trim(rest)) + "') after a blank: entries are separated by ','";
    }
    // A word after the path ("/dev/pts/5 extra"): a device's name may hold a
    // blank, but then a file has the whole name.
    const std::size_t blank = Path.find_first_of(" \t");
    if (blank == std::string_view::npos || FileExists(Path))
        return {};
    // The file the path names before a blank, the longest one.
    std::size_t file = Path.size();
    while (file != 0 && file != std::string_view::npos) {
        file = Path.find_last_of(" \t", file - 1);
        if (file != std::string_view::npos && FileExists(Path.substr(0, file)))
            break;
    }
    const std::size_t end = file != 0 && file != std::string_view::npos ? file : blank;
    std::string said = "it goes on after a blank ('" + std::string(Trim(Path.substr(end))) +
        "') and no file has the whole name";
    if (end == file)
        said += " ('" + std::string(Path.substr(0, file)) + "' alone is one)";
    return said;
}

} // namespace

std::vector<ComPortTable::TMappingEntry> ComPortTable::ReadMapping(std::string_view text) {
    std::vector<TMappingEntry> entries;
    std::size_t pos = 0;
    // A comma ends an entry where another entry (a COM name alone, or before
    // a '=' or a ':' written in its place), another separator or nothing
    // follows it; a comma inside a path ("/dev/by-name/a,b") stays part of
    // the path.
    const auto entryEnd = [&](std::size_t from) {
        for (std::size_t i = from; i < text.size(); ++i) {
            const char c = text[i];
            if (c == ';' || c == '\r' || c == '\n')
                return i;
            if (c != ',')
                continue;
            std::string_view rest = text.substr(i + 1);
            while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front())))
                rest.remove_prefix(1);
            if (rest.empty() || std::string_view(",;\r\n").find(rest.front()) != std::string_view::npos ||
                LeadingComName(rest) != 0)
                return i;
        }
        return text.size();
    };
    while (pos <= text.size()) {
        const std::size_t end = entryEnd(pos);
        const std::string_view entry = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (entry.empty())
            continue;
        TMappingEntry e;
        e.Text = std::string(entry);
        if (const std::size_t eq = entry.find('='); eq != std::string_view::npos)
            if (const std::optional<int> nr = PortNumber(Trim(entry.substr(0, eq)))) {
                e.Port = nr;
                e.Path = std::string(Trim(entry.substr(eq + 1)));
                e.WellFormed = true;
                if (!e.Path.empty()) {
                    e.NotADevice = NotADevicePath(e.Path);
                    if (!e.NotADevice.empty())
                        e.Path.clear();
                }
                entries.push_back(std::move(e));
                continue;
            }
        // Not COMn=path: meant for the port whose name it begins with, if
        // any ("COM1:/dev/ttyS0", "COM1 /dev/ttyS0", "COM1").
        std::size_t digits = 3;
        while (digits < entry.size() && entry[digits] >= '0' && entry[digits] <= '9')
            ++digits;
        e.Port = PortNumber(entry.substr(0, digits));
        entries.push_back(std::move(e));
    }
    return entries;
}

void ComPortTable::ApplyMapping(std::string_view text) {
    const std::vector<TMappingEntry> entries = ReadMapping(text);
    std::lock_guard lk(FMutex);
    for (const TMappingEntry& e : entries) {
        if (!e.Port)
            continue;
        if (e.Path.empty()) {
            FMappings.erase(*e.Port);
            FWithoutDevice[*e.Port] = e.Text;
        } else {
            FWithoutDevice.erase(*e.Port);
            FMappings[*e.Port] = e.Path;
        }
    }
}

} // namespace vo
