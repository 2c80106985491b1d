#pragma once
// TOutputFile: a file written through its descriptor, with no buffer of its
// own: each Write goes to the system as one call (repeated only for what a
// call did not take). For writers that join their data in a buffer of their
// own and hand it over in large blocks.
//
// Opening creates (empties) the file, or appends to a file that must exist
// already: a missing one is reported, not made. Results are the system's
// error numbers (errno), 0 for success; nothing raises.
#include <cstddef>
#include <filesystem>

namespace vo {

class TOutputFile {
public:
    enum TOpenMode { omCreate,
                     omAppendExisting };

    TOutputFile() = default;
    ~TOutputFile() { Close(); }
    TOutputFile(const TOutputFile&) = delete;
    TOutputFile& operator=(const TOutputFile&) = delete;

    // Opens Name (a file still open is closed first); ENOENT when Mode is
    // omAppendExisting and there is no such file.
    int Open(const std::filesystem::path& Name, TOpenMode Mode) noexcept;
    bool IsOpen() const noexcept { return FFd >= 0; }
    // Writes all Size bytes; 0, or the error that stopped it (a part may be
    // in the file then).
    int Write(const void* Data, std::size_t Size) noexcept;
    // Closes the file; 0, or the error the system reported on closing (data
    // it did not take). Closing a closed file does nothing.
    int Close() noexcept;

private:
    int FFd = -1;
};

} // namespace vo
