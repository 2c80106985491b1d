#pragma once
// TReplaceFile: a file written whole and put in place of the old one in one
// step. The data goes to a hidden temporary file beside the target
// (".<name>.new-<pid>-<n>"); Commit flushes it to the disk and renames it
// over the target. A kill or a full disk during the write leaves the old file
// as it was, never a cut one; the temporaries a killed run left behind are
// removed when the folder is next written (RemoveStaleReplaceTemps).
//
// A file that can hold passwords (fsOwnerOnly) is readable by its owner only,
// its temporary from its creation on, whatever the old file allowed. Another
// file keeps the permissions of the file it replaces; a new one gets 0666
// less the umask. Through a symbolic link the file it points to is replaced.
// A target that is no regular file (a device, a pipe) is written directly.
//
// Results are the system's error numbers (errno), 0 for success; nothing
// raises. ReplaceFileFaults lets tests make the writes fail, stop a commit
// where a kill would, or act themselves right before a rename.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace vo {

enum TFileSecrecy : std::uint8_t { fsPublic,
                                   fsOwnerOnly };

class TReplaceFile {
public:
    TReplaceFile() = default;
    // An open replacement that was not committed is discarded.
    ~TReplaceFile() { Discard(); }
    TReplaceFile(const TReplaceFile&) = delete;
    TReplaceFile& operator=(const TReplaceFile&) = delete;

    // Removes stale temporaries in the target's folder, then creates the
    // temporary (a replacement still open is discarded first). EISDIR for a
    // folder, EACCES for a target that may not be written.
    int Open(const std::filesystem::path& Target, TFileSecrecy Secrecy = fsPublic) noexcept;
    // The same for a new file that CommitNew puts in place: the temporary is
    // made beside Beside, whatever has that name now (a file that may not be
    // written, a pipe) is left alone, and the file gets the permissions of
    // a new one.
    int OpenNew(const std::filesystem::path& Beside, TFileSecrecy Secrecy = fsPublic) noexcept;
    bool IsOpen() const noexcept { return FFd >= 0; }
    // The temporary's descriptor (read and write), for writers that keep
    // their own position; -1 when not open. Commit and Discard close it.
    int Fd() const noexcept { return FFd; }
    // Writes all Size bytes (at the file's position, or at Offset); 0, or
    // the error that stopped it.
    int Write(const void* Data, std::size_t Size) noexcept;
    int WriteAt(const void* Data, std::size_t Size, std::int64_t Offset) noexcept;
    // Flushes, closes and renames the temporary over the target; 0, or the
    // error (the temporary is then removed and the old file stays).
    int Commit() noexcept;
    // Removes the temporary; the old file stays. Nothing when not open.
    void Discard() noexcept;
    // Flushes and closes the temporary and puts it in place as a new file
    // under the first of the names Name(0), Name(1), ... (at most Tries)
    // that nothing on the disk has, never over a file: a hard link of the
    // whole temporary takes the name in one step; where the file system has
    // no links, the name is taken by an empty file made only where none is
    // (O_EXCL) and the temporary renamed over it. Two writers never take
    // the same name. 0 with Taken the name, or the error (EEXIST: every name
    // was taken); the temporary is removed either way. The target given to
    // Open is not written.
    int CommitNew(const std::function<std::filesystem::path(int)>& Name, int Tries,
                  std::filesystem::path& Taken) noexcept;

    const std::filesystem::path& Target() const noexcept { return FTarget; }
    const std::filesystem::path& TempPath() const noexcept { return FTemp; }

private:
    friend class TStagedFile;
    int OpenFor(const std::filesystem::path& Target, TFileSecrecy Secrecy, bool Replacing) noexcept;

    int FFd = -1;
    std::filesystem::path FTarget;
    std::filesystem::path FTemp;
};

class TStagedFile;

// A file made in several steps (created, then appended to by several
// writers) that replaces Target only once all are done: the steps write to
// Path(), a temporary beside the target named as above (empty, created by
// Begin with the permissions a replacement gets); Commit flushes it and
// renames it over the target. Discarded (the old file stays) unless
// committed.
class TStagedFile {
public:
    TStagedFile() = default;
    ~TStagedFile() { Discard(); }
    TStagedFile(const TStagedFile&) = delete;
    TStagedFile& operator=(const TStagedFile&) = delete;

    int Begin(const std::filesystem::path& Target, TFileSecrecy Secrecy = fsPublic) noexcept;
    const std::filesystem::path& Path() const noexcept { return FTemp; }
    int Commit() noexcept;
    void Discard() noexcept;

private:
    std::filesystem::path FTarget;
    std::filesystem::path FTemp;
};

// The kinds of file (extensions such as ".vkc", compared without regard to
// case) that can hold passwords: a replacement of such a file is owner-only
// whatever its writer asked for. The layers that write them name them at
// start.
void AddSecretFileType(const std::string& Extension);
bool IsSecretFileType(const std::filesystem::path& Name);

// Writes Data as the whole new content of Target (see TReplaceFile); 0 or
// the error.
int ReplaceFileContent(const std::filesystem::path& Target, std::string_view Data,
                       TFileSecrecy Secrecy = fsPublic) noexcept;

// Writes Data as a new file under the first free name of Name(0),
// Name(1), ... (see TReplaceFile::CommitNew): a name that anything has (a
// file that may not be written, a pipe, a folder) is passed over, never
// opened; 0 with Taken the name, or the error.
int WriteNewFile(const std::function<std::filesystem::path(int)>& Name, int Tries, std::string_view Data,
                 std::filesystem::path& Taken, TFileSecrecy Secrecy = fsPublic) noexcept;

// The error text of a failed file operation: "<stored name>: <reason>"
// is made by the caller; this is the reason ("No space left on device").
std::string FileErrorText(int Error);

// A name for the temporary of Target, beside it: ".<name>.new-<pid>-<n>".
std::filesystem::path ReplaceTempName(const std::filesystem::path& Target);

// Removes from Folder the temporaries of the naming above that no replacement
// of a running process still writes: those of processes that are gone, and
// those of this process that are not open any more. The number removed.
int RemoveStaleReplaceTemps(const std::filesystem::path& Folder) noexcept;

// Faults of the replacements of this process, for tests (which set them on
// the thread that writes, and put back a fresh object after).
struct TReplaceFileFaults {
    // The next FailOpens openings fail with OpenError.
    int FailOpens = 0;
    int OpenError = 13; // EACCES
    // Writes fail with WriteError once WriteLimit bytes were written in all
    // (Written counts them).
    std::size_t WriteLimit = SIZE_MAX;
    std::size_t Written = 0;
    int WriteError = 28; // ENOSPC
    // Commit stops after the flush, before the rename, as a killed process
    // would: the temporary stays (and is no longer open), EINTR.
    bool StopBeforeRename = false;
    // Called by every commit after the flush, right before the rename (a
    // test's child process ends itself there, as a kill would).
    void (*BeforeRename)() noexcept = nullptr;
    // CommitNew takes its name as on a file system without hard links.
    bool NoHardLinks = false;
};
TReplaceFileFaults& ReplaceFileFaults() noexcept;

} // namespace vo
