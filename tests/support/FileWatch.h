#pragma once
// TFileWatch: what the program did to the entries of a folder, as the
// kernel reports it (inotify): every open, read, write, change of
// attributes, creation, deletion and move of a file or a folder in it, with
// the entry's name ("open victim.txt", "delete emptydir"). The kernel
// queues an event when the call that causes it is made, so the events of
// work done are there when it returns: Take() waits for nothing. A look
// that opens nothing (stat, access) is no event.
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vo::test {

class TFileWatch {
public:
    explicit TFileWatch(const std::filesystem::path& Folder) {
        FFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (FFd < 0)
            throw std::runtime_error(std::string("TFileWatch: inotify_init1: ") + std::strerror(errno));
        if (::inotify_add_watch(FFd, Folder.c_str(), IN_ALL_EVENTS & ~IN_CLOSE_NOWRITE) < 0) {
            const int err = errno;
            ::close(FFd);
            throw std::runtime_error("TFileWatch: " + Folder.string() + ": " + std::strerror(err));
        }
    }
    ~TFileWatch() { ::close(FFd); }
    TFileWatch(const TFileWatch&) = delete;
    TFileWatch& operator=(const TFileWatch&) = delete;

    // The events of the folder's entries since the last call, in their
    // order ("open victim.txt"); events of the folder itself (a listing of
    // it) are left out.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        alignas(inotify_event) char buf[16384];
        for (;;) {
            const ssize_t n = ::read(FFd, buf, sizeof buf);
            if (n <= 0)
                return out;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                if (e->len == 0)
                    continue;
                for (const auto& [mask, word] : Words)
                    if (e->mask & mask)
                        out.push_back(std::string(word) + " " + e->name);
            }
        }
    }

private:
    static constexpr std::pair<unsigned, const char*> Words[] = {
        {IN_OPEN, "open"},
        {IN_ACCESS, "read"},
        {IN_MODIFY, "write"},
        {IN_ATTRIB, "attributes"},
        {IN_CLOSE_WRITE, "close"},
        {IN_CREATE, "create"},
        {IN_DELETE, "delete"},
        {IN_MOVED_FROM, "move from"},
        {IN_MOVED_TO, "move to"},
    };
    int FFd = -1;
};

} // namespace vo::test
