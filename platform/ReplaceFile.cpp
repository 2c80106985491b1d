/*
 * Writes regular files whole to a hidden temporary beside the target and puts them in place by a
 * rename or a hard link. Opening settles the real target, clears stale temporaries, registers the
 * new temporary's path and creates it; writes go to its descriptor; a commit flushes, closes and
 * renames, while a discard unlinks. A staged file uses the same opening but gives up the
 * descriptor and keeps only the path. The set of registered paths, shared under one lock, tells
 * this process's live temporaries from its leftovers.
 */
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vo {

namespace {

// The temporaries this process writes now (full paths): the only ones of its
// own that are not stale.
std::mutex OpenTempsLock;
// Callers hold OpenTempsLock while they use the set. It is never freed, so a replacement discarded
// by a static object's destructor at exit still finds it.
std::set<std::string>& OpenTemps() {
    static auto* s = new std::set<std::string>();
    return *s;
}

void Forget(const std::filesystem::path& Temp) {
    std::lock_guard lock(OpenTempsLock);
    OpenTemps().erase(Temp.string());
}

// The process id of a temporary's name (".<name>.new-<pid>-<n>"), or 0 when
// the name is not of that form.
pid_t TempOwner(std::string_view Name) {
    if (Name.size() < 2 || Name[0] != '.')
        return 0;
    // The last mark counts, because the target's own name may contain one: ".a.new-b.new-12-0"
    // gives 12. At least one character must stand between the leading dot and the mark.
    const std::size_t mark = Name.rfind(".new-");
    if (mark == std::string_view::npos || mark < 2)
        return 0;
    std::string_view rest = Name.substr(mark + 5);
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 >= rest.size())
        return 0;
    long pid = 0;
    for (char c : rest.substr(0, dash)) {
        // The bound is tested before the multiplication, so the result is at most 1000000009 and
        // fits a 32-bit pid_t.
        if (c < '0' || c > '9' || pid > 100000000)
            return 0;
        pid = pid * 10 + (c - '0');
    }
    for (char c : rest.substr(dash + 1))
        if (c < '0' || c > '9')
            return 0;
    return static_cast<pid_t>(pid);
}

// The process's umask, read without changing it (umask() would change it for
// every thread for a moment).
mode_t ProcessUmask() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf - 1);
        ::close(fd);
        if (n > 0) {
            buf[n] = '\0';
            // The value is octal and starts right after the tab, 7 characters on: "Umask:\t0022"
            // gives 022.
            if (const char* at = std::strstr(buf, "Umask:\t"))
                return static_cast<mode_t>(std::strtoul(at + 7, nullptr, 8)) & 0777;
        }
    }
    // Without a readable Umask line the usual default is assumed.
    return 022;
}

// Signal 0 delivers nothing and only checks that the process exists. EPERM means it runs under
// another user, so only ESRCH counts as gone.
bool ProcessGone(pid_t Pid) { return ::kill(Pid, 0) != 0 && errno == ESRCH; }

} // namespace

namespace {

std::mutex SecretTypesLock;
std::set<std::string>& SecretTypes() {
    static auto* s = new std::set<std::string>();
    return *s;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Lower(std::string S) {
    for (char& c : S)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return S;
}

} // namespace

// The extension needs its leading dot, since IsSecretFileType looks up what path::extension
// returns, which includes it.
void AddSecretFileType(const std::string& Extension) {
    std::lock_guard lock(SecretTypesLock);
    SecretTypes().insert(Lower(Extension));
}

bool IsSecretFileType(const std::filesystem::path& Name) {
    const std::string ext = Lower(Name.extension().string());
    std::lock_guard lock(SecretTypesLock);
    return !ext.empty() && SecretTypes().contains(ext);
}

TReplaceFileFaults& ReplaceFileFaults() noexcept {
    static TReplaceFileFaults f;
    return f;
}

namespace {

void BeforeRename() noexcept {
    if (const auto hook = ReplaceFileFaults().BeforeRename)
        hook();
}

} // namespace

std::filesystem::path ReplaceTempName(const std::filesystem::path& Target) {
    static std::atomic<unsigned> counter{0};
    // For "dir/a.txt" in process 42 the first name is "dir/.a.txt.new-42-0". The atomic counter
    // keeps threads apart and the process id keeps processes apart; TempOwner reads this form
    // back, so the two must change together.
    return Target.parent_path() / ("." + Target.filename().string() + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
}

int RemoveStaleReplaceTemps(const std::filesystem::path& Folder) noexcept {
    int removed = 0;
    try {
        const std::string folder = Folder.empty() ? std::string(".") : Folder.string();
        DIR* dir = ::opendir(folder.c_str());
        if (!dir)
            return 0;
        const pid_t self = ::getpid();
        while (const dirent* e = ::readdir(dir)) {
            const pid_t owner = TempOwner(e->d_name);
            if (owner <= 0)
                continue;
            const std::string path = folder + "/" + e->d_name;
            bool stale = false;
            if (owner == self) {
                std::lock_guard lock(OpenTempsLock);
                // Built from Folder and not from path: the key must be spelled as OpenFor
                // registered it, and for an empty folder that has no leading "./".
                stale = !OpenTemps().contains((Folder / e->d_name).string());
            } else {
                stale = ProcessGone(owner);
            }
            // lstat does not follow links, so a link or a folder that happens to bear such a name
            // stays.
            struct stat st {};
            if (stale && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
                ++removed;
        }
        ::closedir(dir);
    } catch (...) {
        // (no memory for a name: the temporaries wait for the next time)
    }
    return removed;
}

int TReplaceFile::Open(const std::filesystem::path& Target, TFileSecrecy Secrecy) noexcept {
    return OpenFor(Target, Secrecy, true);
}

int TReplaceFile::OpenNew(const std::filesystem::path& Beside, TFileSecrecy Secrecy) noexcept {
    return OpenFor(Beside, Secrecy, false);
}

int TReplaceFile::OpenFor(const std::filesystem::path& Target, TFileSecrecy Secrecy, bool Replacing) noexcept {
    Discard();
    try {
        std::filesystem::path target = Target;
        struct stat lst {};
        // A rename over a link would replace the link itself. Resolving it first keeps the link
        // and also puts the temporary beside the real file, on the same file system, as rename
        // requires.
        if (Replacing && ::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            std::error_code ec;
            std::filesystem::path real = std::filesystem::canonical(target, ec);
            if (!ec)
                target = std::move(real);
        }
        struct stat st {};
        // (A new file is made only where no file is: whatever has the name
        // now is not looked at.)
        const bool exists = Replacing && ::stat(target.c_str(), &st) == 0;
        if (exists) {
            if (S_ISDIR(st.st_mode))
                return EISDIR;
            // A rename needs write permission on the folder only, so without this check a
            // write-protected file would be replaced.
            if (::access(target.c_str(), W_OK) != 0)
                return EACCES;
            if (!S_ISREG(st.st_mode)) {
                // A device or a pipe is written as it is: there is nothing
                // to replace.
                int fd;
                do
                    fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
                while (fd < 0 && errno == EINTR);
                if (fd < 0)
                    return errno;
                FFd = fd;
                FTarget = std::move(target);
                // An open descriptor with an empty FTemp marks direct writing: Commit then only
                // closes, and Discard has nothing to unlink.
                FTemp.clear();
                return 0;
            }
        }
        if (TReplaceFileFaults& faults = ReplaceFileFaults(); faults.FailOpens > 0) {
            --faults.FailOpens;
            return faults.OpenError;
        }
        // Decided on the resolved target, so a link with a harmless extension does not hide a
        // secret file. This can only tighten what the caller asked for.
        if (IsSecretFileType(target))
            Secrecy = fsOwnerOnly;
        RemoveStaleReplaceTemps(target.parent_path());
        std::filesystem::path temp = ReplaceTempName(target);
        {
            // Registered before it exists: a second writer's clean-up in the
            // same folder leaves it alone.
            std::lock_guard lock(OpenTempsLock);
            OpenTemps().insert(temp.string());
        }
        // Created readable by the owner only; the final permissions follow
        // at once, never wider than the old file's for a secret one.
        int fd;
        // O_EXCL makes the opening fail rather than write into something that already has the
        // name. Reading is allowed too, for users of Fd().
        do
            fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            const int error = errno;
            Forget(temp);
            return error;
        }
        // For a secret file the mask can only narrow: an old 0644 gives 0600, an old 0200 stays
        // 0200, and a new file keeps the 0600 of its creation. Otherwise the mode must be widened
        // here; with a umask of 027 a new file gets 0640.
        if (Secrecy == fsOwnerOnly) {
            if (exists)
                (void)::fchmod(fd, st.st_mode & 0600);
        } else if (exists) {
            (void)::fchmod(fd, st.st_mode & 07777);
        } else {
            // 0666 less the umask, as a plain creation would give.
            (void)::fchmod(fd, 0666 & ~ProcessUmask());
        }
        FFd = fd;
        FTarget = std::move(target);
        FTemp = std::move(temp);
        return 0;
    } catch (...) {
        return ENOMEM;
    }
}

int TReplaceFile::Write(const void* Data, std::size_t Size) noexcept { return WriteAt(Data, Size, -1); }

// A negative Offset means the descriptor's own position, which is how Write calls it. With an
// Offset, pwrite leaves that position unmoved.
int TReplaceFile::WriteAt(const void* Data, std::size_t Size, std::int64_t Offset) noexcept {
    if (FFd < 0)
        return EBADF;
    const char* at = static_cast<const char*>(Data);
    while (Size > 0) {
        std::size_t take = Size;
        TReplaceFileFaults& faults = ReplaceFileFaults();
        if (faults.WriteLimit != SIZE_MAX) {
            if (faults.Written >= faults.WriteLimit)
                return faults.WriteError;
            // Cuts the write as a filling disk would: with a limit of 10, 8 already written and 5
            // asked for, 2 bytes go out and the next round returns WriteError.
            take = std::min(take, faults.WriteLimit - faults.Written);
        }
        const ssize_t n = Offset < 0 ? ::write(FFd, at, take) : ::pwrite(FFd, at, take, static_cast<off_t>(Offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // No progress without an error would otherwise loop forever.
        if (n == 0)
            return EIO;
        if (faults.WriteLimit != SIZE_MAX)
            faults.Written += static_cast<std::size_t>(n);
        if (Offset >= 0)
            Offset += n;
        at += n;
        Size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int TReplaceFile::Commit() noexcept {
    if (FFd < 0)
        return EBADF;
    if (FTemp.empty()) {
        // (a device or a pipe, written directly)
        const int error = ::close(FFd) == 0 || errno == EINTR ? 0 : errno;
        FFd = -1;
        return error;
    }
    // The data must be on the disk before the rename; otherwise a power cut could leave the
    // target's name on a file whose content never arrived.
    int error = ::fsync(FFd) == 0 ? 0 : errno;
    // The first error is the one kept. EINTR is no failure here, as the descriptor is closed all
    // the same.
    if (::close(FFd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    FFd = -1;
    if (error == 0)
        BeforeRename();
    if (error == 0 && ReplaceFileFaults().StopBeforeRename) {
        // As a kill here would leave it: the temporary stays, not open.
        Forget(FTemp);
        // Cleared so that the destructor's Discard does not unlink the file that is meant to stay.
        FTemp.clear();
        return EINTR;
    }
    if (error == 0 && ::rename(FTemp.c_str(), FTarget.c_str()) != 0)
        error = errno;
    if (error == 0) {
        // The rename is on the disk only once the folder is.
        const int dir = ::open(FTarget.parent_path().empty() ? "." : FTarget.parent_path().c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that cannot be opened or flushed is not reported: the target already has its
        // new content.
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    } else {
        ::unlink(FTemp.c_str());
    }
    Forget(FTemp);
    FTemp.clear();
    return error;
}

int TReplaceFile::CommitNew(const std::function<std::filesystem::path(int)>& Name, int Tries,
                            std::filesystem::path& Taken) noexcept {
    if (FFd < 0)
        return EBADF;
    if (FTemp.empty()) {
        // (the target is a device or a pipe: there is no file to put in place)
        Discard();
        return EEXIST;
    }
    int error = ::fsync(FFd) == 0 ? 0 : errno;
    if (::close(FFd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    FFd = -1;
    if (error == 0)
        BeforeRename();
    bool linked = false;
    if (error == 0) {
        // EEXIST is what keeps the loop going, and it is also the result when Tries is 0 or every
        // name was taken.
        error = EEXIST;
        bool links = !ReplaceFileFaults().NoHardLinks;
        try {
            for (int i = 0; i < Tries && error == EEXIST; ++i) {
                const std::filesystem::path name = Name(i);
                if (links) {
                    // link fails when the name exists, so testing the name and taking it are one
                    // step.
                    if (::link(FTemp.c_str(), name.c_str()) == 0) {
                        error = 0;
                        linked = true;
                        Taken = name;
                        break;
                    }
                    error = errno;
                    if (error == EEXIST)
                        continue;
                    // These errors mean that a link cannot be made here, so the same name is tried
                    // again below in the other way, and so are the names after it. Other errors
                    // end the search.
                    if (error != EPERM && error != EOPNOTSUPP && error != ENOSYS && error != EMLINK)
                        break;
                    // No hard links here: the name is taken empty, in one
                    // step, and the whole file renamed over it.
                    links = false;
                }
                int fd;
                do
                    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                while (fd < 0 && errno == EINTR);
                if (fd < 0) {
                    error = errno;
                    // The loop's condition goes on to the next name for EEXIST only; another error
                    // ends it.
                    continue;
                }
                ::close(fd);
                // The file being replaced is the empty one just made, so nobody's data is lost. If
                // the rename fails, that placeholder is removed again.
                if (::rename(FTemp.c_str(), name.c_str()) == 0) {
                    error = 0;
                    Taken = name;
                } else {
                    error = errno;
                    ::unlink(name.c_str());
                }
                break;
            }
        } catch (...) {
            error = ENOMEM;
        }
    }
    if (error == 0) {
        const int dir = ::open(Taken.parent_path().empty() ? "." : Taken.parent_path().c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            (void)::fsync(dir);
            ::close(dir);
        }
    }
    // After a link the file has two names, and dropping the temporary's leaves Taken. After a
    // rename the temporary's name is already gone.
    if (error != 0 || linked)
        ::unlink(FTemp.c_str());
    Forget(FTemp);
    FTemp.clear();
    return error;
}

void TReplaceFile::Discard() noexcept {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FTemp.empty()) {
        ::unlink(FTemp.c_str());
        Forget(FTemp);
        FTemp.clear();
    }
}

int TStagedFile::Begin(const std::filesystem::path& Target, TFileSecrecy Secrecy) noexcept {
    Discard();
    TReplaceFile f;
    if (const int error = f.Open(Target, Secrecy))
        return error;
    try {
        FTarget = f.Target();
        FTemp = f.TempPath();
        // Still registered as open: the descriptor goes, the file stays.
        std::lock_guard lock(OpenTempsLock);
        OpenTemps().insert(FTemp.string());
    } catch (...) {
        return ENOMEM;
    }
    ::close(f.FFd);
    // The descriptor is closed just above; -1 keeps f's destructor from closing the same number
    // again, which another thread may have been given by then.
    f.FFd = -1;
    f.FTemp.clear(); // (its destructor leaves the file alone)
    return 0;
}

int TStagedFile::Commit() noexcept {
    if (FTemp.empty())
        return EBADF;
    int error = 0;
    // The steps wrote through descriptors of their own. fsync flushes the file's data whoever
    // wrote it, so a fresh descriptor serves.
    const int fd = ::open(FTemp.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
    } else {
        if (::fsync(fd) != 0)
            error = errno;
        ::close(fd);
    }
    if (error == 0)
        BeforeRename();
    // Ends like the same stop in TReplaceFile::Commit: the temporary stays on the disk,
    // unregistered, and counts as stale from then on.
    if (error == 0 && ReplaceFileFaults().StopBeforeRename) {
        Forget(FTemp);
        FTemp.clear();
        return EINTR;
    }
    if (error == 0 && ::rename(FTemp.c_str(), FTarget.c_str()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(FTemp.c_str());
    Forget(FTemp);
    FTemp.clear();
    return error;
}

void TStagedFile::Discard() noexcept {
    if (FTemp.empty())
        return;
    ::unlink(FTemp.c_str());
    Forget(FTemp);
    FTemp.clear();
}

int ReplaceFileContent(const std::filesystem::path& Target, std::string_view Data, TFileSecrecy Secrecy) noexcept {
    TReplaceFile f;
    if (const int error = f.Open(Target, Secrecy))
        return error;
    if (const int error = f.Write(Data.data(), Data.size())) {
        f.Discard();
        return error;
    }
    return f.Commit();
}

int WriteNewFile(const std::function<std::filesystem::path(int)>& Name, int Tries, std::string_view Data,
                 std::filesystem::path& Taken, TFileSecrecy Secrecy) noexcept {
    TReplaceFile f;
    try {
        // Name(0) only settles the folder of the temporary and whether its extension is secret.
        // CommitNew asks for Name(0) again, and the names should lie on one file system, because
        // neither link nor rename crosses to another.
        if (const int error = f.OpenNew(Name(0), Secrecy))
            return error;
    } catch (...) {
        return ENOMEM;
    }
    if (const int error = f.Write(Data.data(), Data.size())) {
        f.Discard();
        return error;
    }
    return f.CommitNew(Name, Tries, Taken);
}

// This is the GNU strerror_r, which returns the text and may leave buf unused, so its result is
// taken and not buf.
std::string FileErrorText(int Error) {
    char buf[256];
    return ::strerror_r(Error, buf, sizeof buf);
}

} // namespace vo
