// fieldrule: checks the field rule over the headers of a source tree.
//   fieldrule [--known FILE] <top> <folder>...
// Reads every header below each folder and names each public `F` field that
// a `class` declares, or that a `struct` declares beside private data, and
// each public member of such a type that returns a writable reference to one
// of its fields (`T& Name() { return FName; }`), the public field under
// another name. The summary counts both. The
// known list (lines "header: Type::Field" or "header: Type::Getter()",
// # comments) holds the fields and getters that were public before the rule
// was checked and still wait for their members:
// they are counted, not failed, and a line whose field keeps the rule now
// fails, so that the list only shrinks. Ends with 1 when a field breaks the
// rule or the list is stale, else 0.
#include "tools/fieldrule/FieldRule.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::set<std::string> ReadKnown(const fs::path& File) {
    std::set<std::string> known;
    std::ifstream in(File);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        known.insert(line);
    }
    return known;
}

} // namespace

int main(int argc, char** argv) {
    int a = 1;
    fs::path knownFile;
    if (a + 1 < argc && std::string(argv[a]) == "--known") {
        knownFile = argv[a + 1];
        a += 2;
    }
    if (argc - a < 2) {
        std::cerr << "usage: fieldrule [--known FILE] <top> <folder>...\n";
        return 2;
    }
    std::set<std::string> known;
    if (!knownFile.empty()) {
        std::error_code ec;
        if (!fs::is_regular_file(knownFile, ec)) {
            std::cerr << "fieldrule: " << knownFile.string() << ": no such file\n";
            return 2;
        }
        known = ReadKnown(knownFile);
    }
    const fs::path top = argv[a++];
    std::vector<fs::path> headers;
    for (; a < argc; ++a) {
        const fs::path folder = top / argv[a];
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            std::cerr << "fieldrule: " << folder.string() << ": no such folder\n";
            return 2;
        }
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file() && e.path().extension() == ".h") headers.push_back(e.path());
    }
    std::sort(headers.begin(), headers.end());
    int broken = 0;
    int getters = 0;
    int waiting = 0;
    std::set<std::string> seen;
    for (const auto& h : headers) {
        std::ifstream in(h, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string name = fs::relative(h, top).generic_string();
        for (const auto& f : fieldrule::CheckFieldRule(text.str())) {
            if (!f.FGetter.empty()) {
                const std::string key = name + ": " + f.FType + "::" + f.FGetter + "()";
                if (known.count(key)) {
                    ++waiting;
                    seen.insert(key);
                    continue;
                }
                ++broken;
                ++getters;
                std::cout << name << ':' << f.FLine << ": " << f.FType << "::" << f.FGetter << "() returns " << f.FField
                          << " writable: a public field by another name (a const getter, or a verb that says what the caller "
                             "does)\n";
                continue;
            }
            const std::string key = name + ": " + f.FType + "::" + f.FField;
            if (known.count(key)) {
                ++waiting;
                seen.insert(key);
                continue;
            }
            ++broken;
            std::cout << name << ':' << f.FLine << ": " << f.FType << "::" << f.FField
                      << (f.FInClass ? ": a public field of a class (live state keeps its fields private)"
                                     : ": a public field of a struct with private data (a plain record has only its fields)")
                      << '\n';
        }
    }
    int stale = 0;
    for (const auto& k : known)
        if (!seen.count(k)) {
            ++stale;
            std::cout << knownFile.string() << ": '" << k << "' keeps the rule now: remove its line\n";
        }
    std::cout << "fieldrule: " << headers.size() << " headers, " << broken - getters << " public fields and " << getters
              << " writable-reference getters of fields against the rule, " << waiting
              << " known fields and getters waiting for their members, " << stale << " stale lines\n";
    return broken == 0 && stale == 0 ? 0 : 1;
}
