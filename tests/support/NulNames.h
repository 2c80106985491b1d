#pragma once
// Names that hold a NUL, for the tests that every road to a file refuses
// them (a system call would end the name at the NUL and act on the file
// before it): the script text of such a name, the operand lists a sweep
// gives a word or a method that takes names, and a folder's state to
// compare before and after.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vo::test {

// The script text that makes Before + NUL + After ("'keep.cfg' 0 chr add
// '.log' add"); Before and After in the notation's quotes.
inline std::string NulNameLiteral(const std::string& Before, const std::string& After = ".bak") {
    return "'" + Before + "' 0 chr add '" + After + "' add";
}

// The operands a sweep pushes before a word of unknown stack effect: every
// list of up to three, each a name with a NUL (Name, the text that pushes
// it) or the integer 0, deepest first ("", Name, "0", Name Name, ...).
inline std::vector<std::string> NulNameOperandLists(const std::string& Name) {
    std::vector<std::string> lists{""};
    for (int count = 1; count <= 3; ++count)
        for (int mask = 0; mask < (1 << count); ++mask) {
            std::string ops;
            for (int i = 0; i < count; ++i)
                ops += (ops.empty() ? "" : " ") + ((mask >> i) & 1 ? std::string("0") : Name);
            lists.push_back(ops);
        }
    return lists;
}

// What a folder holds: each entry below it with its kind and, for a file,
// its bytes.
inline std::map<std::string, std::string> FolderState(const std::filesystem::path& Folder) {
    std::map<std::string, std::string> state;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(Folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        const std::string rel = std::filesystem::relative(it->path(), Folder).string();
        if (it->is_directory())
            state[rel] = "<folder>";
        else {
            std::ifstream in(it->path(), std::ios::binary);
            state[rel] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    return state;
}

} // namespace vo::test
