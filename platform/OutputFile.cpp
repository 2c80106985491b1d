#include "platform/OutputFile.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vo {

int TOutputFile::Open(const std::filesystem::path& Name, TOpenMode Mode) noexcept {
    Close();
    // Appending needs no seek: every write of an O_APPEND descriptor goes to
    // the end. Without O_CREAT a missing file is ENOENT.
    const int flags = Mode == omCreate ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY | O_APPEND;
    do
        FFd = ::open(Name.c_str(), flags | O_CLOEXEC, 0666);
    while (FFd < 0 && errno == EINTR);
    return FFd < 0 ? errno : 0;
}

int TOutputFile::Write(const void* Data, std::size_t Size) noexcept {
    if (FFd < 0)
        return EBADF;
    const char* at = static_cast<const char*>(Data);
    while (Size > 0) {
        const ssize_t n = ::write(FFd, at, Size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        at += n;
        Size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int TOutputFile::Close() noexcept {
    if (FFd < 0)
        return 0;
    // The descriptor is gone after close() whatever it returns, EINTR too.
    const int result = ::close(FFd) == 0 || errno == EINTR ? 0 : errno;
    FFd = -1;
    return result;
}

} // namespace vo
