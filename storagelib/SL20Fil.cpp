/*
 * Reads and writes files by the byte or block over POSIX descriptors, with 32-bit positions, a
 * read-ahead buffer and a buffer of pending writes. A second class puts a running-key cipher on
 * top, and the functions at the end load or store one object through these classes. A file is
 * named, opened by Reset, Rewrite, RewriteInPlace or FileOpen, used, and ended by Close, which
 * flushes and reports failures, or by Abandon, which stays silent. After Rewrite the bytes go to a
 * temporary file that takes the target's place at Close, so a caller that needs the result must
 * call Close itself.
 */
#include "storagelib/SL20Fil.h"
#include "storagelib/SLOneRoot.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Cp1252.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dec.h"
#include "storagelib/SL20Enc.h"
#include "storagelib/SL20Scn.h"

namespace vo {

namespace {

// Number of pending bytes at which WritePlain flushes without waiting for a read, a seek or Close.
constexpr std::size_t WriteBufLimit = 65536;

// Throws when the stored name maps to no path; callers that owe their own error text or return
// value catch that.
std::string RealPath(const MyAnsiString& Stored) { return StoredPathToRealPath(Stored).string(); }

bool IsNameSeparator(char c) { return c == '\\' || c == '/'; }

// Reads at an explicit position, so the descriptor's own offset plays no part, and repeats a call
// that a signal interrupted. The count may still be smaller than Len; callers loop or refill.
ssize_t PRead(int Fd, void* Buf, std::size_t Len, off_t Pos) {
    for (;;) {
        const ssize_t r = ::pread(Fd, Buf, Len, Pos);
        if (r < 0 && errno == EINTR) continue;
        return r;
    }
}

// The engine is seeded at the first call and then shared by later ones. Bits 8 to 15 of a draw are
// taken: a draw of 0x12345 gives 0x23.
uint8_t RandomByte() {
    static std::minstd_rand engine{std::random_device{}()};
    return static_cast<uint8_t>(engine() >> 8);
}

// Four characters without a terminating zero, so users must pass the length 4 or loop over the
// array.
const char SleMark[4] = {'%', 'S', 'L', 'E'};

} // namespace

// ---------------------------------------------------------------- TSLCharFile

TSLCharFile::~TSLCharFile() {
    // A file from Rewrite that was not closed is taken as unfinished: it is dropped and the old
    // target stays. Other files are closed normally, with errors swallowed because a destructor
    // must not throw.
    if (!FTempPath.empty()) {
        Abandon();
        return;
    }
    try {
        Close();
    } catch (...) {
        // nothing to report to at destruction
    }
}

// Resets the bookkeeping without closing a descriptor or touching FReplace, so both must be
// settled before the call. The name and access mode stay, which lets the object be opened again.
void TSLCharFile::ClearState() noexcept {
    FileHandle = -1;
    FileIsOpen = false;
    ActFilePos = 0;
    BufSize = 0;
    BufPos = 0;
    AtEof = false;
    CachedFileSize = 0;
    FWriteBuf.clear();
    FWriteStart = 0;
    FTempPath.clear();
    FTargetPath.clear();
    FWriteFailure.reset();
}

void TSLCharFile::NotOpened() const { throw Exception("File not opened"); }

// Returns the reason for a failure as text, or an empty string once the handle, the open flag and
// the size are set. Lock is a flock mode, or 0 to take none. The caller sets FAccess.
std::string TSLCharFile::OpenReal(const std::string& Path, int Flags, int Lock) {
    const int fd = ::open(Path.c_str(), Flags | O_CLOEXEC);
    if (fd < 0) return FileErrorText(errno);
    struct stat st {};
    std::string why;
    if (::fstat(fd, &st) != 0)
        why = FileErrorText(errno);
    else if (S_ISDIR(st.st_mode))
        why = "it is a folder";
    else if (st.st_size > INT32_MAX) // positions are 32-bit
        why = "it holds 2 GiB or more";
    else if (Lock != 0 && ::flock(fd, Lock | LOCK_NB) != 0)
        why = "another program holds it open";
    // Whichever check failed, the descriptor is closed here, since the object has not taken it
    // over yet.
    if (!why.empty()) {
        ::close(fd);
        return why;
    }
    FileHandle = fd;
    FileIsOpen = true;
    CachedFileSize = static_cast<int32_t>(st.st_size);
    return {};
}

MyAnsiString TSLCharFile::ShownName() const {
    // A relative name is shown with the folder it is taken from.
    try {
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::absolute(StoredPathToRealPath(FFileName), ec);
        if (!ec && !FFileName.empty()) return DisplayPath(RealPathToStored(real));
    } catch (const Exception&) {
        // (a name that maps to no path)
    }
    return DisplayPath(FFileName);
}

// Readers take a shared lock and writers an exclusive one, so several readers can hold the file
// together but a writer excludes others that use these locks. The lock is not waited for: a
// conflict is an error at once.
void TSLCharFile::Reset(TStreamAccess Access) {
    Close();
    const auto fail = [this](const std::string& Why) {
        return Exception(std::string(ClassName()) + " error: File '" + DisplayPath(FFileName) + "' couldn't be opened",
                         FFileName.empty() ? Why : "'" + ShownName() + "': " + Why);
    };
    if (FFileName.empty()) throw fail("no file name was given");
    std::string path;
    try {
        path = RealPath(FFileName);
    } catch (const Exception& e) {
        throw fail(e.what());
    }
    const int flags = Access == saRead ? O_RDONLY : Access == saWrite ? O_WRONLY
                                                                      : O_RDWR;
    if (const std::string why = OpenReal(path, flags, Access == saRead ? LOCK_SH : LOCK_EX); !why.empty())
        throw fail(why);
    // Set after the open succeeded; WritePlain and Close rely on it to tell a read-only file.
    FAccess = Access;
}

Exception TSLCharFile::CreateFailure(const std::string& Why) const {
    return Exception("File couldn't be created", "'" + ShownName() + "': " + Why);
}

// Works out the path to write and checks beforehand what would make replacing it fail, so the old
// file is untouched when this throws. Old receives the status of the existing file; st_mode 0
// tells the caller that nothing is there.
std::string TSLCharFile::NewFileTarget(struct stat& Old) {
    if (FFileName.empty()) throw Exception("File couldn't be created", "no file name was given");
    std::string target;
    try {
        target = RealPath(FFileName);
    } catch (const Exception& e) {
        throw CreateFailure(e.what());
    }
    // Through a symbolic link the file it points to is written, not the link.
    struct stat lst {};
    // When the link cannot be resolved, for instance because it points nowhere, the target stays
    // the link's own path.
    if (::lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        std::error_code ec;
        const std::filesystem::path real = std::filesystem::canonical(target, ec);
        if (!ec) target = real.string();
    }
    Old = {};
    if (::stat(target.c_str(), &Old) != 0) {
        Old.st_mode = 0;
        return target;
    }
    // What would make replacing or deleting the old file fail: a folder, a
    // read-only file, a file somebody has open.
    if (S_ISDIR(Old.st_mode)) throw CreateFailure("a folder of that name exists");
    if (::access(target.c_str(), W_OK) != 0)
        throw CreateFailure("the file there cannot be replaced: " + FileErrorText(errno));
    // (Not waiting for a writer of a pipe.)
    const int probe = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A trial lock shows whether another open holds one; closing the probe releases it. A file
    // that may be written but not read cannot be probed, and the check is then skipped.
    if (probe >= 0) {
        const bool busy = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
        ::close(probe);
        if (busy) throw CreateFailure("another program holds the file there open");
    }
    return target;
}

// Writes go to a temporary file, and the target keeps its old content until Close commits. A
// non-empty FTempPath marks this mode for Close, Abandon and the destructor.
void TSLCharFile::Rewrite() {
    Close();
    struct stat old {};
    const std::string target = NewFileTarget(old);
    if (const int error = FReplace.Open(target, FSecrecy); error != 0) throw CreateFailure(FileErrorText(error));
    // The descriptor belongs to FReplace, which is why Close and Abandon do not call ::close on it
    // in this mode.
    const int fd = FReplace.Fd();
    (void)::flock(fd, LOCK_EX | LOCK_NB);
    FileHandle = fd;
    FileIsOpen = true;
    FAccess = saReadWrite;
    FTempPath = FReplace.TempPath().string();
    FTargetPath = target;
}

// Deletes the old file first and creates a new one under its name, so there is no old content to
// return to if writing fails. FTempPath stays empty, and Close and Abandon therefore handle the
// descriptor directly.
void TSLCharFile::RewriteInPlace() {
    Close();
    struct stat old {};
    const std::string target = NewFileTarget(old);
    // A device or a pipe is no file to delete: it is written as it is.
    const bool special = old.st_mode != 0 && !S_ISREG(old.st_mode);
    if (old.st_mode != 0 && !special && ::unlink(target.c_str()) != 0 && errno != ENOENT)
        throw CreateFailure("the file there cannot be deleted: " + FileErrorText(errno));
    // O_EXCL makes the open fail if something has appeared under the name since the unlink. A
    // device or pipe must exist already and is opened without creating.
    const int flags = O_RDWR | O_CLOEXEC | (special ? 0 : O_CREAT | O_EXCL);
    // The process's umask still narrows these rights: 0666 under a umask of 022 becomes 0644.
    const mode_t mode = IsSecretFileType(target) ? 0600 : 0666;
    int fd = -1;
    do
        fd = ::open(target.c_str(), flags, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) throw CreateFailure(FileErrorText(errno));
    if (!special) (void)::flock(fd, LOCK_EX | LOCK_NB);
    FileHandle = fd;
    FileIsOpen = true;
    FAccess = saReadWrite;
    CachedFileSize = 0;
}

// Afterwards the object is in the cleared state, whether this returns or throws. Closing a file
// that is not open does no more than clear, so opening methods can call it first.
void TSLCharFile::Close() {
    if (!FileIsOpen) {
        ClearState();
        return;
    }
    try {
        FlushWrites();
    } catch (...) {
        // Drops the temporary file, or closes the one written in place, before the failure goes on
        // to the caller.
        Abandon();
        throw;
    }
    if (FWriteFailure) {
        // A write that failed left the file without bytes that were meant
        // for it: a new file is not put in the old one's place, and the
        // caller hears the failure again.
        const Exception failure = *FWriteFailure;
        Abandon();
        throw failure;
    }
    // ::close is the first test of the other branch, so it runs for read-only files too, whose
    // close errors are then ignored. EINTR is not counted as a failed write.
    if (!FTempPath.empty()) {
        const int error = FReplace.Commit();
        const MyAnsiString name = ShownName();
        ClearState();
        if (error != 0) throw Exception("File couldn't be created", "'" + name + "': " + FileErrorText(error));
    } else if (::close(FileHandle) != 0 && errno != EINTR && FAccess != saRead) {
        // Some file systems tell a write that did not reach the disk only
        // here.
        const int error = errno;
        // The error number is copied before the name is built, because building it makes system
        // calls that can change errno.
        const MyAnsiString name = ShownName();
        ClearState();
        throw Exception("Disk full while writing to file", "'" + name + "': " + FileErrorText(error));
    }
    ClearState();
}

// Ends the file without reporting anything. A file from Rewrite loses its pending bytes and its
// temporary file; a file written in place keeps what was written, and its pending bytes are still
// flushed if possible.
void TSLCharFile::Abandon() noexcept {
    if (FileIsOpen) {
        if (FTempPath.empty()) {
            try {
                FlushWrites();
            } catch (...) {
            }
        }
        if (FTempPath.empty()) ::close(FileHandle);
    }
    FReplace.Discard();
    ClearState();
}

// Writes the pending run at FWriteStart and leaves FWriteBuf empty on success and failure alike.
// That way the Abandon that follows a failure does not try the same bytes again.
void TSLCharFile::FlushWrites() {
    if (FWriteBuf.empty()) return;
    if (FReplace.IsOpen()) {
        const int error = FReplace.WriteAt(FWriteBuf.data(), FWriteBuf.size(), FWriteStart);
        FWriteBuf.clear();
        if (error != 0)
            WriteFailed(error);
        return;
    }
    // A write may take fewer bytes than asked. With 65536 pending from position 1000 and 4096
    // taken, the next round writes 61440 bytes at 5096.
    std::size_t done = 0;
    while (done < FWriteBuf.size()) {
        ssize_t w = ::pwrite(FileHandle, FWriteBuf.data() + done, FWriteBuf.size() - done,
                             static_cast<off_t>(FWriteStart) + static_cast<off_t>(done));
        if (w < 0 && errno == ESPIPE) // a pipe or a terminal: no positions
            w = ::write(FileHandle, FWriteBuf.data() + done, FWriteBuf.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write that takes nothing without an error is reported as a full disk; repeating it
            // could loop forever.
            const int error = w < 0 ? errno : ENOSPC;
            FWriteBuf.clear();
            WriteFailed(error);
        }
        done += static_cast<std::size_t>(w);
    }
    FWriteBuf.clear();
}

// The failure is stored as well as thrown, so Close refuses to commit even when the caller
// swallowed this exception.
void TSLCharFile::WriteFailed(int Error) {
    FWriteFailure = Exception("Disk full while writing to file", "'" + ShownName() + "': " + FileErrorText(Error));
    throw *FWriteFailure;
}

// Returns the byte as it stands in the file, before any decryption. ActFilePos is the logical
// position of the next byte, while BufPos is its index in FileBuf.
uint8_t TSLCharFile::ReadPlain() {
    if (!FileIsOpen) NotOpened();
    if (AtEof) throw Exception("Try to read past the end of the file");
    if (BufPos >= BufSize) {
        // Pending writes must reach the file first, or the refill would fetch the old bytes.
        FlushWrites();
        const ssize_t n = PRead(FileHandle, FileBuf, FileBufSize, ActFilePos);
        if (n < 0) throw Exception("Internal error", "the file '" + ShownName() + "' cannot be read: " + FileErrorText(errno));
        // Reached when the size did not announce the end beforehand, as with an empty file, where
        // AtEof is still false after opening.
        if (n == 0) throw Exception(std::string(ClassName()) + " error: tried to read past the end of file");
        BufSize = static_cast<int32_t>(n);
        BufPos = 0;
    }
    const uint8_t c = FileBuf[BufPos++];
    ++ActFilePos;
    if (ActFilePos >= CachedFileSize) AtEof = true;
    return c;
}

uint8_t TSLCharFile::Read() { return ReadPlain(); }

// Appends to the pending run and moves the position; the disk is touched when the run breaks or
// the limit is reached. Bytes arrive here already encrypted if they are to be.
void TSLCharFile::WritePlain(uint8_t Ch) {
    if (!FileIsOpen) NotOpened();
    if (FAccess == saRead)
        throw Exception(std::string(ClassName()) + " error: File '" + DisplayPath(FFileName) + "' is not open for writing");
    // One more byte would overflow the position. The failure is recorded so that a file cut off
    // here is not committed by Close.
    if (ActFilePos == INT32_MAX) { // the 2 GiB limit
        FWriteFailure = Exception("Disk full while writing to file", "'" + ShownName() + "' would reach 2 GiB");
        throw *FWriteFailure;
    }
    BufSize = BufPos = 0; // what was read ahead may be overwritten now
    // FWriteBuf holds one unbroken run: with FWriteStart 100 and 10 bytes pending, the next byte
    // joins it only at position 110. Otherwise the run is flushed and a new one starts.
    if (!FWriteBuf.empty() && FWriteStart + static_cast<int32_t>(FWriteBuf.size()) != ActFilePos) FlushWrites();
    if (FWriteBuf.empty()) FWriteStart = ActFilePos;
    FWriteBuf.push_back(static_cast<char>(Ch));
    ++ActFilePos;
    if (ActFilePos > CachedFileSize) CachedFileSize = ActFilePos;
    if (FWriteBuf.size() >= WriteBufLimit) FlushWrites();
}

void TSLCharFile::Write(uint8_t Ch) { WritePlain(Ch); }

void TSLCharFile::WriteBlock(const uint8_t* Buf, int32_t Len) {
    for (int32_t i = 0; i < Len; ++i) WritePlain(Buf[i]);
}

// Returns the number of bytes read, which is below Max near the end, and 0 at the end, where
// ReadPlain throws instead.
int32_t TSLCharFile::ReadBlock(uint8_t* Buf, int32_t Max) {
    if (!FileIsOpen) NotOpened();
    if (Max <= 0 || AtEof) return 0;
    FlushWrites();
    int32_t n = 0;
    // Bytes read ahead come first. With 30 of them left and Max 100, these 30 are copied and the
    // remaining 70 are read straight into Buf.
    if (BufPos < BufSize) {
        const int32_t take = std::min(BufSize - BufPos, Max);
        std::memcpy(Buf, FileBuf + BufPos, static_cast<std::size_t>(take));
        BufPos += take;
        ActFilePos += take;
        n = take;
    }
    if (n < Max) {
        // The direct reads below bypass FileBuf, so its content no longer matches the position and
        // must be dropped.
        BufSize = BufPos = 0;
        while (n < Max) {
            const ssize_t r = PRead(FileHandle, Buf + n, static_cast<std::size_t>(Max - n), ActFilePos);
            if (r < 0) throw Exception("Internal error", "the file '" + ShownName() + "' cannot be read: " + FileErrorText(errno));
            if (r == 0) break;
            n += static_cast<int32_t>(r);
            ActFilePos += static_cast<int32_t>(r);
        }
    }
    // The file may have grown since its size was taken; the cached size follows so that the end
    // test stays consistent.
    if (ActFilePos > CachedFileSize) CachedFileSize = ActFilePos;
    AtEof = ActFilePos >= CachedFileSize;
    return n;
}

// Positions from 0 to the size are accepted, the size itself meaning the end. Asking for the size
// also flushes pending writes, so a jump never splits a run.
void TSLCharFile::Seek(int32_t N) {
    if (!FileIsOpen) NotOpened();
    const int32_t size = GetFilesize();
    if (N > size) throw Exception("Try to seek past the end of the file");
    if (N < 0) throw Exception("Try to seek to a position less than zero");
    if (N == ActFilePos) return;
    // File position of FileBuf[0]. With ActFilePos 100, BufPos 40 and BufSize 50 the buffer covers
    // 60 to 109, so a seek to 75 just sets BufPos to 15.
    const int32_t bufStart = ActFilePos - BufPos;
    if (BufSize > 0 && N >= bufStart && N < bufStart + BufSize)
        BufPos = N - bufStart;
    else
        BufSize = BufPos = 0;
    ActFilePos = N;
    AtEof = N >= CachedFileSize;
}

int32_t TSLCharFile::GetFilesize() {
    if (!FileIsOpen) NotOpened();
    // Without the flush, fstat would miss bytes still pending: a 200-byte file with 50 more
    // waiting at its end must report 250.
    FlushWrites();
    struct stat st {};
    if (::fstat(FileHandle, &st) != 0 || st.st_size > INT32_MAX) throw Exception("Internal error");
    CachedFileSize = static_cast<int32_t>(st.st_size);
    return CachedFileSize;
}

// Cuts at the last backslash or slash. For "dir\a.txt" the path is "dir\", the name "a.txt" and
// the extension ".txt", so path and name together give the full name.
MyAnsiString TSLCharFile::FileName(TFileNamePart Part) const {
    std::size_t sep = MyAnsiString::npos;
    for (std::size_t i = 0; i < FFileName.size(); ++i)
        if (IsNameSeparator(FFileName[i])) sep = i;
    const std::size_t nameStart = sep == MyAnsiString::npos ? 0 : sep + 1;
    switch (Part) {
    case fnpName: return FFileName.substr(nameStart);
    case fnpPath: return FFileName.substr(0, nameStart);
    case fnpExt: {
        const std::size_t dot = FFileName.find_last_of('.');
        // A dot before the last separator belongs to a folder: "dir.x\name" has no extension.
        if (dot == MyAnsiString::npos || dot < nameStart) return {};
        return FFileName.substr(dot);
    }
    default: return FFileName;
    }
}

// Returns the descriptor, or -1 when the name or the open fails, where Reset would throw. The new
// name is kept even then. Closing the previous file can still throw.
int32_t TSLCharFile::FileOpen(const MyAnsiString& Name, uint16_t Mode) {
    Close();
    FFileName = Name;
    std::string path;
    try {
        path = RealPath(Name);
    } catch (const Exception&) {
        return -1;
    }
    // The low two bits choose the access: 0 reads, 1 writes, 2 and 3 do both.
    const int access = Mode & 3;
    const int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY
                                                           : O_RDWR;
    int lock = 0;
    // Bits 4 to 7 choose the lock. Mode 0x20 reads under a shared lock, 0x22 opens for both under
    // an exclusive one, and values not listed take no lock.
    switch (Mode & 0xF0) {
    case 0x10:
    case 0x30: lock = LOCK_EX; break;
    case 0x20: lock = access == 0 ? LOCK_SH : LOCK_EX; break;
    default: lock = 0; break;
    }
    if (!OpenReal(path, flags, lock).empty()) return -1;
    FAccess = access == 0 ? saRead : access == 1 ? saWrite
                                                 : saReadWrite;
    return FileHandle;
}

// ---------------------------------------------------------------- TSLCryptFile

TSLCryptFile::TSLCryptFile() : FRandom(RandomByte) {}

// The high byte of the key masks the data: key 0x1234 turns 0x41 into 0x53. The key then moves on
// using the scrambled byte, so bytes must be handled in file order, none skipped or repeated.
uint8_t TSLCryptFile::Encrypt(uint8_t P) noexcept {
    const auto c = static_cast<uint8_t>(P ^ (Key >> 8));
    // The sum can reach 255 + 65535 = 65790, more than 16 bits hold, so it is formed in 32 bits;
    // the cast keeps the low 16 bits of the result.
    Key = static_cast<uint16_t>((uint32_t{c} + Key) * FC1 + FC2);
    return c;
}

// Feeds the incoming scrambled byte into the key, not the plain result. Encrypt feeds in the same
// byte, which keeps both keys in step.
uint8_t TSLCryptFile::Decrypt(uint8_t C) noexcept {
    const auto p = static_cast<uint8_t>(C ^ (Key >> 8));
    Key = static_cast<uint16_t>((uint32_t{C} + Key) * FC1 + FC2);
    return p;
}

uint8_t TSLCryptFile::Read() {
    const uint8_t c = ReadPlain();
    return FCrypt ? Decrypt(c) : c;
}

void TSLCryptFile::Write(uint8_t Ch) { WritePlain(FCrypt ? Encrypt(Ch) : Ch); }

// The base method delivers raw file bytes without going through Read, so decrypting here happens
// once per byte. Just the n bytes received may move the key.
int32_t TSLCryptFile::ReadBlock(uint8_t* Buf, int32_t Max) {
    const int32_t n = TSLCharFile::ReadBlock(Buf, Max);
    if (FCrypt)
        for (int32_t i = 0; i < n; ++i) Buf[i] = Decrypt(Buf[i]);
    return n;
}

void TSLCryptFile::WriteBlock(const uint8_t* Buf, int32_t Len) {
    for (int32_t i = 0; i < Len; ++i) WritePlain(FCrypt ? Encrypt(Buf[i]) : Buf[i]);
}

// Writes an eight-byte header: the mark in plain form, then four random bytes through the cipher.
// FCrypt must be on already, or those four go out plain and leave the key unmoved. Since they feed
// the key, the same text scrambles differently from file to file.
void TSLCryptFile::InitEncrypter() {
    Key = FInitKey;
    for (char m : SleMark) WritePlain(static_cast<uint8_t>(m));
    for (int i = 0; i < 4; ++i) Write(FRandom ? FRandom() : RandomByte());
}

void TSLCryptFile::InitDecryptor() {
    Key = FInitKey;
    for (char m : SleMark) {
        // A stream too short for the mark is not a scrambled one either.
        if (Eof() || ReadPlain() != static_cast<uint8_t>(m)) throw Exception("wrong crypt header in stream");
    }
    // The values are thrown away, but reading them with FCrypt on brings the key to the state the
    // writer had after its header.
    for (int i = 0; i < 4; ++i) Read();
}

// ---------------------------------------------------------------- unit functions

TStorageFormat GetStreamFormat(TSLCharStream* Stream) {
    const int32_t pos = Stream->StreamPos();
    uint8_t head[4] = {};
    int32_t n = 0;
    while (n < 4) {
        const int32_t r = Stream->ReadBlock(head + n, 4 - n);
        if (r <= 0) break;
        n += r;
    }
    Stream->Seek(pos);
    return n == 4 && std::memcmp(head, SleMark, 4) == 0 ? sfEASCII : sfASCII;
}

// Moves the old file to a .bak name and the new one into its place. Returns false if either rename
// fails, which includes the case that no old file exists.
bool ReplaceFile(const MyAnsiString& NewName, const MyAnsiString& OldName, TFileSecrecy Secrecy) {
    MyAnsiString backup = OldName;
    std::size_t sep = MyAnsiString::npos;
    for (std::size_t i = 0; i < backup.size(); ++i)
        if (IsNameSeparator(backup[i])) sep = i;
    const std::size_t dot = backup.find_last_of('.');
    // Only a dot in the last part of the name starts an extension: "list.txt" gives "list.bak",
    // while "a.b\list" gives "a.b\list.bak".
    if (dot != MyAnsiString::npos && (sep == MyAnsiString::npos || dot > sep)) backup.erase(dot);
    backup += ".bak";

    const std::string newPath = RealPath(NewName);
    const std::string oldPath = RealPath(OldName);
    const std::string bakPath = RealPath(backup);
    struct stat st {};
    if (::lstat(bakPath.c_str(), &st) == 0 && ::unlink(bakPath.c_str()) != 0) throw Exception("");
    struct stat old {};
    // The status is taken before the rename, while the path still leads to the old file.
    const bool known = ::stat(oldPath.c_str(), &old) == 0;
    if (::rename(oldPath.c_str(), bakPath.c_str()) != 0) return false;
    if (::rename(newPath.c_str(), oldPath.c_str()) == 0) {
        // The backup holds what the file held: the owner's alone, as the
        // new file is.
        if (known && S_ISREG(old.st_mode) && (Secrecy == fsOwnerOnly || IsSecretFileType(oldPath)))
            (void)::chmod(bakPath.c_str(), old.st_mode & 0600);
        return true;
    }
    (void)::rename(bakPath.c_str(), oldPath.c_str());
    return false;
}

// Produces the mark, four scrambled random bytes and the scrambled text, so 10 bytes of text give
// 18. An empty Random falls back to RandomByte.
std::string SLScramble(std::string_view Text, const std::function<uint8_t()>& Random) {
    TSLType1Cipher cipher;
    std::string out(SleMark, 4);
    out.reserve(Text.size() + 8);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(cipher.Encrypt(Random ? Random() : RandomByte())));
    for (char c : Text) out.push_back(static_cast<char>(cipher.Encrypt(static_cast<uint8_t>(c))));
    return out;
}

// Reverses SLScramble. Input shorter than the eight-byte header or without the mark is refused;
// exactly eight bytes give an empty text.
std::string SLUnscramble(std::string_view Bytes) {
    if (Bytes.size() < 8 || Bytes.substr(0, 4) != std::string_view(SleMark, 4))
        throw Exception("wrong crypt header in stream");
    TSLType1Cipher cipher;
    std::string out;
    out.reserve(Bytes.size() - 8);
    // Decryption starts at the random bytes, though they are not kept, because the key for the
    // text depends on them.
    for (std::size_t i = 4; i < Bytes.size(); ++i) {
        const uint8_t p = cipher.Decrypt(static_cast<uint8_t>(Bytes[i]));
        if (i >= 8) out.push_back(static_cast<char>(p));
    }
    return out;
}

// The target changes at Close, after the bytes were written without error; a failure before that
// drops the temporary file and passes the exception on. Rewrite stands outside the try because it
// leaves nothing open when it throws.
void SLWriteFileReplacing(const MyAnsiString& FileName, std::string_view Bytes) {
    TRef<TSLCharFile> file = MakeRef<TSLCharFile>();
    file->AssignFile(FileName);
    file->Rewrite();
    try {
        file->WriteString(Bytes);
        file->Close();
    } catch (...) {
        file->Abandon();
        throw;
    }
}

void SLWriteObjectFile(TSLStreamEncoder& Encoder, const MyAnsiString& FileName, TSLObject* Obj,
                       TStorageFormat Format) {
    // The object is encoded in memory first, so an encoder that throws leaves the existing file
    // untouched.
    TRef<TSLStringStream> text = MakeRef<TSLStringStream>();
    Encoder.WriteObject(text.Get(), Obj);
    if (Format == sfEASCII)
        SLWriteFileReplacing(FileName, SLScramble(text->GetBuffer()));
    else
        SLWriteFileReplacing(FileName, text->GetBuffer());
}

namespace {

// A script the user wrote in a text editor is UTF-8 on Linux, while the
// program keeps code page 1252 in its strings: a plain file whose bytes are
// well-formed UTF-8 beyond ASCII and whose object is a script block is read
// as UTF-8 (its names and texts become what the user typed). Any other file
// is read as code page 1252 byte by byte, as the program writes it: a data
// file's string may hold any byte. Nil when the file is not such a script;
// then File is back at its start.
TRef<TSLObject> ReadUtf8Script(TSLCharFile& File, TSLStreamDecoder& Decoder, const MyAnsiString& FileName,
                               bool Debug, uint16_t StorageID) {
    std::string bytes(static_cast<std::size_t>(File.GetFilesize()), '\0');
    bytes.resize(static_cast<std::size_t>(
        std::max(File.ReadBlock(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size())), 0)));
    // Going back before the first return lets the caller read the file again whichever way this
    // attempt ends.
    File.Seek(0);
    std::optional<MyAnsiString> text = Utf8FileTextToCp1252(bytes);
    if (!text)
        return {};
    TRef<TSLStringStream> stream = MakeRef<TSLStringStream>();
    stream->SetBuffer(std::move(*text));
    stream->SetName(FileName);
    stream->SetStorageID(StorageID);
    TRef<TSLLookaheadStream> look = MakeRef<TSLLookaheadStream>(stream.Get());
    look->KeptText = true;
    TRef<TSLObject> value;
    try {
        value = Decoder.ReadSingleObjectRef(look.Get(), Debug);
    } catch (const std::exception&) {
        // Not readable as UTF-8 either: the file's own error follows.
        return {};
    }
    if (!value || !value->InheritsFrom(TSLBlock::ClassInfo)) {
        // The rejected object may refer to itself, and reference counting alone would then not
        // free it.
        SLBreakReferenceCycles(value.Get());
        return {};
    }
    // Outside the earlier try on purpose: once a script block was read, a refusal of further
    // objects is the caller's error and does not lead to a second reading as code page 1252.
    try {
        SLRefuseMoreObjects(*look, FileName);
    } catch (...) {
        SLBreakReferenceCycles(value.Get()); // refused: it may hold itself
        throw;
    }
    return value;
}

} // namespace

// Tries the formats in order: scrambled if the mark is there, then a UTF-8 script, then plain code
// page 1252. Format, when given, is filled before decoding and so is set even if decoding throws.
TRef<TSLObject> SLReadObjectFile(TSLStreamDecoder& Decoder, const MyAnsiString& FileName, bool Debug,
                                 uint16_t StorageID, TStorageFormat* Format) {
    TRef<TSLCryptFile> file = MakeRef<TSLCryptFile>();
    file->SetName(FileName);
    file->SetStorageID(StorageID);
    file->AssignFile(FileName);
    file->Reset(saRead);
    try {
        const TStorageFormat format = GetStreamFormat(file.Get());
        if (Format) *Format = format;
        if (format == sfEASCII) {
            // Must come after the format test, which needs raw bytes, and before InitDecryptor,
            // whose last four reads have to move the key.
            file->SetCrypt(true);
            file->InitDecryptor();
        } else if (TRef<TSLObject> script = ReadUtf8Script(*file, Decoder, FileName, Debug, StorageID)) {
            file->Close();
            return script;
        }
        TRef<TSLLookaheadStream> look = MakeRef<TSLLookaheadStream>(file.Get());
        // (A scrambled text is not looked at past its object: its running
        // key has moved on over the bytes the reader gave back.)
        TRef<TSLObject> value = format == sfEASCII ? Decoder.ReadSingleObjectRef(look.Get(), Debug)
                                                   : SLReadRootObject(Decoder, *look, FileName, Debug);
        file->SetCrypt(false);
        file->Close();
        return value;
    } catch (...) {
        // The file was opened for reading, so abandoning it just closes it, and the decoding error
        // reaches the caller unchanged.
        file->SetCrypt(false);
        file->Abandon();
        throw;
    }
}

} // namespace vo
