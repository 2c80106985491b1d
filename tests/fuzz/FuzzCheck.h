#pragma once
// What every fuzz target may use, whatever it decodes: the failed check that
// aborts the run, and a scratch folder of its own for targets that read files.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace vo::fuzz {

// Prints what broke (and the input or outcome that shows it) and aborts, so
// that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const char* What, const std::string& Detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s\n", What);
    if (!Detail.empty())
        std::fprintf(stderr, "%s\n", Detail.c_str());
    std::abort();
}

// A folder of its own for the files of one run, removed when the run ends;
// in memory where the machine has it, as every input writes files.
class TWorkDir {
public:
    explicit TWorkDir(const char* Name) {
        std::error_code ec;
        const bool shm = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0;
        std::string tmpl = std::string(shm ? "/dev/shm" : "/tmp") + "/vo-fuzz-" + Name + "-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            Fail("no scratch folder", tmpl);
        FPath = tmpl;
    }
    ~TWorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(FPath, ec);
    }
    TWorkDir(const TWorkDir&) = delete;
    TWorkDir& operator=(const TWorkDir&) = delete;

    const std::string& Path() const noexcept { return FPath; }

private:
    std::string FPath;
};

} // namespace vo::fuzz
