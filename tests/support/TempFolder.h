#pragma once
// A folder of the test's own below the system's temporary folder, made empty
// when the object is made and removed with everything in it when the object
// goes: also when an assertion ends the test early, so that a failed run
// leaves nothing behind. ReadText: what a test reads back of a file.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace vo::test {

class TTempFolder {
public:
    // "vo-<Name>-<process>-<n>"; Name tells whose folder it is.
    explicit TTempFolder(const std::string& Name = "test") {
        static int n = 0;
        FPath = std::filesystem::temp_directory_path() /
            ("vo-" + Name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        std::filesystem::remove_all(FPath);
        std::filesystem::create_directories(FPath);
    }
    ~TTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }
    // Path() / Rel.
    std::filesystem::path operator/(const std::filesystem::path& Rel) const { return FPath / Rel; }
    // Writes a file (folders made as needed).
    void Write(const std::string& Rel, const std::string& Text) const {
        const auto p = FPath / Rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << Text;
    }

private:
    std::filesystem::path FPath;
};

// The bytes of File as they stand; "" when it cannot be read.
inline std::string ReadText(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace vo::test
