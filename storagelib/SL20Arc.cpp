/*
 * Stores several objects as named entries of one archive file and makes them reachable under
 * ordinary storage names. The plugin turns a name into an archive file and an entry name, the
 * manager shares one live archive per file, and the storage object works on one entry of it.
 * Opening reads the headers and leaves the input stream open; an entry's data is parsed at the
 * first GetData. Writing loads what is still unread, builds the complete file in memory, and then
 * writes it and closes the input. Changes therefore stay in the shared archive until some holder
 * calls Write.
 */
#include "storagelib/SL20Arc.h"

#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "kernel/Debug.h"
#include "platform/Cp1252.h"
#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Stu.h"

namespace vo {

namespace {

// The reader and writer of archive entries: the storage manager's, or a
// standard pair of our own while there is no manager (tools, tests).
TSLStreamDecoder& EntryDecoder() {
    if (TStorageManager* m = StorageManager()) return *m->GetDecoder();
    // Detach leaves the one reference with the static pointer, so the object is never released.
    // The manager is asked for at each call, so one that appears later takes over from this
    // decoder.
    static TSLStreamDecoder* own = TSLStreamDecoder::CreateStandard().Detach();
    return *own;
}

TSLStreamEncoder& EntryEncoder() {
    if (TStorageManager* m = StorageManager()) return *m->GetEncoder();
    static TSLStreamEncoder* own = MakeRef<TSLStreamEncoder>().Detach();
    return *own;
}

// Builds the entry's storage name from the archive name without its extension: entry "Main" of
// "lib.sla" is registered as "lib\Main". Without a manager the number is 0.
uint16_t EntryStorageID(const MyAnsiString& ArchiveFile, const MyAnsiString& EntryName) {
    TStorageManager* m = StorageManager();
    if (!m) return 0;
    return m->GetStorageIDManager().CreateStorageID(ChangeExtension(ArchiveFile, "") + "\\" + EntryName);
}

// Writes the lowest byte first whatever the byte order of the machine: 0x0102 in two bytes becomes
// 02 01.
void PutLE(std::string& Out, uint64_t Value, int Bytes) {
    for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<char>((Value >> (8 * i)) & 0xFF));
}

// The whole content of a stored file, unparsed.
std::string ReadRawFile(const MyAnsiString& FileName) {
    TRef<TSLCharFile> file = MakeRef<TSLCharFile>();
    file->SetName(FileName);
    file->AssignFile(FileName);
    file->Reset(saRead);
    const int32_t size = file->GetFilesize();
    MyAnsiString bytes = file->ReadStringWithLength(size);
    file->Close();
    return bytes;
}

// The listing key of an archive file: its absolute path, letter case folded.
std::string ArchiveKey(const MyAnsiString& Name) {
    std::filesystem::path p = StoredPathToRealPath(Name);
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    // When the absolute path can't be found, the name is used as given. The normalising below
    // works on the text alone, so "a\.\x.sla" and "a\x.sla" share a key, while two links to one
    // file do not.
    if (ec) abs = p;
    return Cp1252SameTextKey(RealPathToStored(abs.lexically_normal()));
}

// The entry names of archive files already looked at, so that a lookup does
// not read an archive's headers again while its file is unchanged. A file is
// taken as unchanged while its device, inode, size, modification and change
// times are; a file changed within the last two seconds is never kept, since
// a rewrite within one tick of the file system's clock can leave the times as
// they were. The names are kept per storage manager, because reading an
// archive registers its entries' storage numbers there.
class TArchiveNameCache {
public:
    // -1: not known; else whether the archive file RealPath holds Entry.
    int HasEntry(const std::string& RealPath, const MyAnsiString& Entry) {
        // A file that can't be examined counts as not known, which sends the caller on to reading
        // the archive itself.
        struct stat st {};
        if (::stat(RealPath.c_str(), &st) != 0) return -1;
        std::lock_guard<std::mutex> lock(FLock);
        const auto it = FFiles.find(RealPath);
        if (it == FFiles.end()) return -1;
        // A stale record is dropped at once; the caller then reads the archive and may store a new
        // one through Keep.
        if (!Same(it->second, st)) {
            FFiles.erase(it);
            return -1;
        }
        for (const std::string& n : it->second.Names)
            if (Cp1252SameText(n, Entry)) return 1;
        return 0;
    }

    // Keeps the names of Archive, read from RealPath, when its file has settled.
    void Keep(const std::string& RealPath, const TSLArchive& Archive) {
        struct stat st {};
        if (::stat(RealPath.c_str(), &st) != 0) return;
        // With a change time of 100, the file is refused at 101 and may be kept from 102 on. A
        // time in the future gives a negative difference and is refused too.
        if (std::time(nullptr) - st.st_mtim.tv_sec < 2 || std::time(nullptr) - st.st_ctim.tv_sec < 2) return;
        TFile f;
        // Remembered for comparison in Same and not used to reach the manager, so the pointer may
        // outlive it.
        f.Manager = StorageManager();
        f.Stat = st;
        f.Names.reserve(static_cast<std::size_t>(Archive.GetCount()));
        for (int i = 0; i < Archive.GetCount(); ++i) f.Names.push_back(Archive.NameAtIndex(i));
        // The lock is taken only after the names are copied, which keeps the locked part down to
        // the map update.
        std::lock_guard<std::mutex> lock(FLock);
        FFiles[RealPath] = std::move(f);
    }

private:
    struct TFile {
        TStorageManager* Manager = nullptr;
        struct stat Stat {};
        std::vector<std::string> Names;
    };

    // The nanoseconds count as well, so two changes within one second are told apart where the
    // file system records them.
    static bool Same(const TFile& F, const struct stat& St) noexcept {
        const struct stat& a = F.Stat;
        return F.Manager == StorageManager() && a.st_dev == St.st_dev && a.st_ino == St.st_ino &&
            a.st_size == St.st_size && a.st_mtim.tv_sec == St.st_mtim.tv_sec &&
            a.st_mtim.tv_nsec == St.st_mtim.tv_nsec && a.st_ctim.tv_sec == St.st_ctim.tv_sec &&
            a.st_ctim.tv_nsec == St.st_ctim.tv_nsec;
    }

    std::mutex FLock;
    std::map<std::string, TFile> FFiles;
};

TArchiveNameCache& ArchiveNameCache() {
    static TArchiveNameCache* cache = new TArchiveNameCache; // used until the process ends
    return *cache;
}

} // namespace

// ---------------------------------------------------------------- TSLArchiveEntry

TSLArchiveEntry::TSLArchiveEntry(TSLArchive* AOwner, const MyAnsiString& Name) : Owner(AOwner) {
    StreamHeader.Signature = SLArchiveSignature;
    StreamHeader.VersionNeeded = SLArchiveVersion;
    StreamHeader.Filename = Name;
    // Holds just the lower 16 bits of the length. Serialize measures the name itself and refuses
    // one above 65535 bytes.
    StreamHeader.FilenameLength = static_cast<uint16_t>(Name.size());
}

TSLArchiveEntry::~TSLArchiveEntry() = default;

// Reads one header from the current position, in the field order that Serialize writes, and notes
// where the data starts without parsing it. AOwner must not be null. The stream is left somewhere
// inside the entry, so the caller has to seek to the next one.
TRef<TSLArchiveEntry> TSLArchiveEntry::ReadFrom(TSLArchive* AOwner, TSLCryptFile* CryptFile) {
    TRef<TSLArchiveEntry> e = MakeRef<TSLArchiveEntry>(AOwner, MyAnsiString());
    TStreamHeader& h = e->StreamHeader;
    h.Signature = CryptFile->ReadLongint();
    h.VersionNeeded = CryptFile->ReadWord();
    h.Size = CryptFile->ReadLongint();
    h.FilenameLength = CryptFile->ReadWord();
    h.ExtraFieldLength = CryptFile->ReadWord();
    if (h.Signature != SLArchiveSignature || h.VersionNeeded != SLArchiveVersion)
        throw Exception(std::string(ClassInfo.Name) + ".ReadHeader: Invalid file header in archive");
    // Both lengths come from the file, so they are held against the bytes that are left before the
    // name and the extra field are read.
    const int32_t fileSize = CryptFile->GetFilesize();
    if (h.FilenameLength + h.ExtraFieldLength > fileSize - CryptFile->StreamPos())
        throw Exception("Try to read past the end of the file");
    h.Filename = CryptFile->ReadStringWithLength(h.FilenameLength);
    h.ExtraField = CryptFile->ReadStringWithLength(h.ExtraFieldLength);
    const int32_t pos = CryptFile->StreamPos();
    // Size is unsigned in the file: a "negative" one is far past the end.
    if (h.Size < 0 || h.Size > fileSize - pos) throw Exception("Try to seek past the end of the file");
    // From here Size lies between 0 and the rest of the file. As the file size is an int32_t,
    // later casts of Size lose nothing and Position + Size can't pass the file's end.
    e->Position = pos;
    e->InStream = CryptFile;
    e->Lazy = true;
    // A look at up to four bytes settles the format while the data stays unread.
    const MyAnsiString head = CryptFile->ReadStringWithLength(static_cast<int32_t>(h.Size < 4 ? h.Size : 4));
    e->FFormat = head == "%SLE" ? sfEASCII : sfASCII;
    e->FStorageID = EntryStorageID(AOwner->FInStreamName, h.Filename);
    return e;
}

// Loads the entry at the first call and returns the kept object afterwards. The entry owns the
// result; a caller that needs it longer must retain it. An entry without data, such as a link,
// gives null.
TSLObject* TSLArchiveEntry::GetData() {
    if (!Lazy) return FData.Get();
    // The stream is shared with the archive, and CloseInput abandons it there. An unread entry
    // that somebody still holds after that can no longer be loaded.
    if (!InStream || !InStream->IsOpen())
        throw Exception(std::string(ClassName()) + ".GetData: archive '" + (Owner ? Owner->FInStreamName : "") +
                        "' is closed");
    // Other entries read through the same stream, so its mode and position are set anew before
    // each read.
    InStream->SetCrypt(false);
    InStream->Seek(Position);
    MyAnsiString bytes = InStream->ReadStringWithLength(static_cast<int32_t>(StreamHeader.Size));
    TStorageFormat format = bytes.compare(0, 4, "%SLE") == 0 && bytes.size() >= 4 ? sfEASCII : sfASCII;
    if (format == sfEASCII) bytes = SLUnscramble(bytes);
    // The text is read within the entry's own bytes only, so that a damaged
    // entry can never reach into the next one. Positions count from the
    // first byte of the text.
    TRef<TSLStringStream> text = MakeRef<TSLStringStream>();
    text->SetBuffer(std::move(bytes));
    text->SetStorageID(FStorageID);
    text->SetName(Owner ? ChangeExtension(Owner->FInStreamName, "") + "\\" + GetName() : GetName());
    TRef<TSLLookaheadStream> look = MakeRef<TSLLookaheadStream>(text.Get());
    TRef<TSLObject> data = EntryDecoder().ReadSingleObjectRef(look.Get(), Owner && Owner->FDebug);
    // Reached only when decoding succeeded. After an error the entry is still lazy and keeps its
    // format, so a later call tries the read again.
    FFormat = format;
    SetData(data.Get());
    return FData.Get();
}

// Ends the lazy state, so data set before the first GetData replaces the stored bytes without
// their ever being read.
void TSLArchiveEntry::SetData(TSLObject* Data) {
    FData = Data;
    Lazy = false;
    InStream.Reset();
}

// From now on the entry's text is copied from the link file whenever the archive is written. The
// parsed data is dropped, so GetData returns null.
void TSLArchiveEntry::SetLink(const MyAnsiString& LinkFile) {
    FIsLink = true;
    FLinkFile = LinkFile;
    Lazy = false;
    InStream.Reset();
    FData.Reset();
}

// Without a file name of its own, a link points below the folder named like the archive: entry
// "Main" of "lib.sla" leads to "lib\Main".
MyAnsiString TSLArchiveEntry::LinkFileName() const {
    if (!FLinkFile.empty()) return FLinkFile;
    return ChangeExtension(Owner ? Owner->FInStreamName : MyAnsiString(), "") + "\\" + GetName();
}

std::string TSLArchiveEntry::StoredText() {
    std::string text;
    if (FIsLink) {
        text = ReadRawFile(LinkFileName());
    } else {
        TSLObject* data = GetData();
        TRef<TSLStringStream> s = MakeRef<TSLStringStream>();
        EntryEncoder().WriteObject(s.Get(), data);
        text = s->TakeBuffer();
    }
    // Tested after GetData, which may just have taken the format from the stored bytes. Scrambling
    // comes last because it works on the finished text.
    if (FFormat == sfEASCII) text = SLScramble(text, Owner ? Owner->FRandom : std::function<uint8_t()>());
    return text;
}

std::string TSLArchiveEntry::Serialize() {
    const MyAnsiString& name = GetName();
    if (name.size() > 0xFFFF)
        throw Exception(std::string(ClassName()) + ".Write: entry name too long in archive");
    // Made before the header, which has to carry the length of the final bytes, scrambled or not.
    const std::string data = StoredText();
    std::string out;
    out.reserve(SLArchiveHeaderSize + name.size() + data.size());
    // The header takes 8 + 2 + 8 + 2 + 2 = 22 bytes. With the name "Main" and 10 bytes of data the
    // entry is 36 bytes long. Widths and order must stay in step with ReadFrom.
    PutLE(out, static_cast<uint64_t>(SLArchiveSignature), 8);
    PutLE(out, SLArchiveVersion, 2);
    PutLE(out, data.size(), 8);
    PutLE(out, name.size(), 2);
    // The extra field gets length 0, so one that was read from the file is not written back.
    PutLE(out, 0, 2);
    out += name;
    out += data;
    return out;
}

// ---------------------------------------------------------------- TSLArchive

TSLArchive::TSLArchive(const MyAnsiString& Name, TStreamAccess Access, bool Debug)
    : FInStreamName(Name), FAccess(Access), FDebug(Debug) {}

// Opening is kept out of the constructor so that a failure can be undone with Destroy, which
// accepts only a count of 0. For the same reason the pool's reference is taken after Open. Without
// AutoRelease the result has count 0 and the caller must retain it.
TSLArchive* TSLArchive::Create(bool AutoRelease, const MyAnsiString& Name, TStreamAccess Access, bool Debug) {
    if (Name.empty()) throw Exception("Tried to open archive with empty filename");
    auto* a = new TSLArchive(Name, Access, Debug);
    try {
        a->Open();
    } catch (...) {
        a->Destroy();
        throw;
    }
    if (AutoRelease) a->RetainAndAutoRelease();
    return a;
}

// The entries go before FOnDestroy runs, so the callback gets an archive that is already empty and
// should use the pointer for identity only. An exception must not leave a destructor, hence the
// catch.
TSLArchive::~TSLArchive() {
    CloseInput();
    FIndex.clear();
    FEntries.clear();
    if (FOnDestroy) {
        try {
            FOnDestroy(this);
        } catch (...) {
            // nothing to report to at destruction
        }
    }
}

// May be called repeatedly, since the handle is empty after the first time. It ends loading for
// entries not read yet, so Write loads them all beforehand.
void TSLArchive::CloseInput() noexcept {
    if (FInStream) {
        FInStream->Abandon();
        FInStream.Reset();
    }
}

void TSLArchive::Open() {
    // A missing file is no error: the archive starts empty, and the first Write creates the file.
    if (!StoredFileExists(FInStreamName)) {
        ArchiveFileExists = false;
        return;
    }
    ArchiveFileExists = true;
    FInStream = MakeRef<TSLCryptFile>();
    FInStream->SetName(FInStreamName);
    FInStream->AssignFile(FInStreamName);
    try {
        FInStream->Reset(saRead);
        // An empty file is an archive without entries.
        const int32_t size = FInStream->GetFilesize();
        while (FInStream->StreamPos() < size) {
            TRef<TSLArchiveEntry> e = TSLArchiveEntry::ReadFrom(this, FInStream.Get());
            // A second entry of the same name, ignoring letter case, raises here and makes the
            // whole opening fail.
            AddEntry(e.Get());
            // ReadFrom may have stopped inside the data, so the next header is found by
            // calculation: data at 26 with size 10 puts it at 36.
            FInStream->Seek(e->Position + static_cast<int32_t>(e->StreamHeader.Size));
        }
    } catch (...) {
        // Entries read before the error are dropped too, so no partly filled archive remains.
        // After a success the stream stays open for the lazy entries.
        Clear();
        CloseInput();
        throw;
    }
}

void TSLArchive::IndexOutOfBounds(const char* Method, int Index) const {
    throw Exception("TSLDictionary." + std::string(Method) + ": index (" + std::to_string(Index) + ") out of bounds (" +
                    std::to_string(FEntries.size()) + ")");
}

TSLArchiveEntry* TSLArchive::EntryAtIndex(int Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= FEntries.size()) IndexOutOfBounds("GetObjAtIndex", Index);
    return FEntries[static_cast<std::size_t>(Index)].Get();
}

MyAnsiString TSLArchive::NameAtIndex(int Index) const {
    if (Index < 0 || static_cast<std::size_t>(Index) >= FEntries.size()) IndexOutOfBounds("GetNameAtIndex", Index);
    return FEntries[static_cast<std::size_t>(Index)]->GetName();
}

// The index finds candidates by their folded key and the full comparison confirms them. The result
// is a position in FEntries that holds until an entry is removed, or -1.
int TSLArchive::IndexOfEntry(const MyAnsiString& Name) const {
    const auto [first, last] = FIndex.equal_range(Cp1252SameTextKey(Name));
    for (auto it = first; it != last; ++it)
        if (Cp1252SameText(FEntries[it->second]->GetName(), Name)) return static_cast<int>(it->second);
    return -1;
}

TSLArchiveEntry* TSLArchive::EntryWithName(const MyAnsiString& Name) const {
    const int i = IndexOfEntry(Name);
    if (i < 0) throw Exception("TSLDictionary error: no object named " + Name);
    return FEntries[static_cast<std::size_t>(i)].Get();
}

void TSLArchive::AddEntry(TSLArchiveEntry* Entry) {
    const MyAnsiString& name = Entry->GetName();
    if (IndexOfEntry(name) >= 0)
        throw Exception("TSLDictionary.AddObject: object with name '" + name + "' already exists");
    // Appended first, because the index stores the position the entry has just received.
    FEntries.emplace_back(Entry);
    FIndex.emplace(Cp1252SameTextKey(name), FEntries.size() - 1);
}

// Removing an entry shifts those behind it: without B, the list A, B, C has C at 1 instead of 2.
// The stored positions are therefore rebuilt from the list.
void TSLArchive::ReindexEntries() {
    FIndex.clear();
    for (std::size_t i = 0; i < FEntries.size(); ++i) FIndex.emplace(Cp1252SameTextKey(FEntries[i]->GetName()), i);
}

TSLArchiveEntry* TSLArchive::AddEntry(const MyAnsiString& Name, TStorageFormat Format, TSLObject* Data) {
    TRef<TSLArchiveEntry> e = MakeRef<TSLArchiveEntry>(this, Name);
    e->SetFormat(Format);
    e->SetData(Data);
    AddEntry(e.Get());
    // The list holds its own reference, so the pointer stays valid after e is gone, until the
    // entry is removed.
    return e.Get();
}

void TSLArchive::RemoveEntryAtIndex(int Index) {
    if (Index < 0 || static_cast<std::size_t>(Index) >= FEntries.size()) IndexOutOfBounds("GetNameAtIndex", Index);
    // (The entry is released after it left the list.)
    TRef<TSLArchiveEntry> gone = std::move(FEntries[static_cast<std::size_t>(Index)]);
    FEntries.erase(FEntries.begin() + Index);
    ReindexEntries();
}

void TSLArchive::RemoveEntryWithName(const MyAnsiString& Name) {
    const int i = IndexOfEntry(Name);
    if (i < 0) throw Exception("TSLDictionary.RemoveObject: object with name '" + Name + "' not found");
    RemoveEntryAtIndex(i);
}

void TSLArchive::Clear() {
    FIndex.clear();
    // The entries are moved out before they are released, so code run by their destruction already
    // finds the archive empty.
    std::vector<TRef<TSLArchiveEntry>> gone;
    gone.swap(FEntries);
}

// A file has one set of access rights for all its entries, so a single entry of a secret type
// decides for the whole archive.
TFileSecrecy TSLArchive::Secrecy() const {
    for (const TRef<TSLArchiveEntry>& e : FEntries)
        if (IsSecretFileType(std::filesystem::path(e->GetName()))) return fsOwnerOnly;
    return fsPublic;
}

void TSLArchive::Write() {
    if (FInStreamName.empty()) throw Exception("Tried to open archive with empty filename");
    const bool replacing = ArchiveFileExists;
    // An existing "lib.sla" is written as "lib.tmp" beside it and replaced at the end, so an error
    // while writing leaves the old file in place. A new archive is written under its final name.
    FOutStreamName = replacing ? ChangeExtension(FInStreamName, ".tmp") : FInStreamName;

    // Every entry's bytes are made before anything touches the disk: a value
    // the writer refuses, a missing link file or an unreadable entry leaves
    // the archive file as it was.
    std::string content;
    // Loads all the entries even though Serialize would do it too: the input stream is closed
    // further down, and nothing could be loaded from it afterwards.
    for (int i = 0; i < GetCount(); ++i) EntryAtIndex(i)->GetData();
    for (int i = 0; i < GetCount(); ++i) content += EntryAtIndex(i)->Serialize();

    // Decided on what the archive holds now: a configuration added to an
    // archive made before makes the whole archive its owner's.
    const TFileSecrecy secrecy = Secrecy();
    TRef<TSLCryptFile> out = MakeRef<TSLCryptFile>();
    out->SetName(FOutStreamName);
    out->AssignFile(FOutStreamName);
    // Set ahead of Rewrite, so the secrecy is already known when the output is opened.
    out->SetSecrecy(secrecy);
    out->Rewrite();
    try {
        out->WriteString(content);
        // Closing belongs inside the try block, so an error at this point is handled like a failed
        // write.
        out->Close();
    } catch (...) {
        out->Abandon();
        throw;
    }
    // All data is in memory by now.
    CloseInput();
    // If replacing fails, the entries are all in memory, so Write can be called again although the
    // input is closed.
    if (replacing && !ReplaceFile(FOutStreamName, FInStreamName, secrecy))
        throw Exception(std::string(ClassName()) + ".Write: error while writing into archive;could not replace file '" +
                        FInStreamName + "' with '" + FOutStreamName + "'");
    // From now on a further Write takes the way through the temporary file.
    ArchiveFileExists = true;
}

// ---------------------------------------------------------------- TSLArchiveStorageObject

TSLArchiveStorageObject::~TSLArchiveStorageObject() = default;

void TSLArchiveStorageObject::Init(const MyAnsiString& Name, const MyAnsiString& ArchiveFile, bool Debug,
                                   TStreamAccess AAccess, const MyAnsiString& EntryName) {
    (void)AAccess;
    Archive = ArchiveManager().GetArchive(ArchiveFile, AAccess, Debug);
    // A missing entry is added to the shared archive at once, without data. Other holders of the
    // archive see it immediately; the file gets it with the next Write.
    if (!Archive->NameExists(EntryName)) {
        TRef<TSLArchiveEntry> e = MakeRef<TSLArchiveEntry>(Archive.Get(), EntryName);
        Archive->AddEntry(e.Get());
    }
    ArchiveName = ArchiveFile;
    FileName = EntryName;
    FName = Name;
    Access = saReadWrite;
    Initialized = true;
}

// Looks the entry up by name at each call instead of keeping a pointer, so an entry removed in the
// meantime raises an error.
TSLArchiveEntry* TSLArchiveStorageObject::Entry(const char* Method) const {
    if (!Initialized) throw Exception(std::string(ClassName()) + "." + Method + ": object not initialized");
    return Archive->EntryWithName(FileName);
}

TStorageFormat TSLArchiveStorageObject::GetFormat() const { return Entry("GetFormat")->GetFormat(); }

void TSLArchiveStorageObject::SetFormat(TStorageFormat Format) { Entry("SetFormat")->SetFormat(Format); }

TSLObject* TSLArchiveStorageObject::GetData() { return Entry("GetData")->GetData(); }

void TSLArchiveStorageObject::SetData(TSLObject* Data) { Entry("SetData")->SetData(Data); }

// Checks only that the entry is there. Parsing waits for GetData, so errors in the text show up at
// that point.
void TSLArchiveStorageObject::Read() { (void)Entry("Read"); }

void TSLArchiveStorageObject::Write() {
    if (!Initialized) throw Exception(std::string(ClassName()) + ".Write: object not initialized");
    // Writes the whole archive, including changes made to its other entries through other storage
    // objects.
    Archive->Write();
}

MyAnsiString TSLArchiveStorageObject::Place() const {
    return "the entry \"" + FileName + "\" of the archive \"" + DisplayPath(ArchiveName) + "\"";
}

// ---------------------------------------------------------------- TArchiveStoragePlugin

MyAnsiString TArchiveStoragePlugin::ProgramDir() const {
    // The plugin's own manager comes first, then the program-wide one. Find appends names to the
    // result directly, so the folder has to end with a separator.
    TStorageManager* m = GetStorageManager() ? GetStorageManager() : StorageManager();
    return m ? m->GetProgramDir() : ExecutableFolder();
}

bool TArchiveStoragePlugin::ArchiveHasEntry(const MyAnsiString& ArchiveFile, const MyAnsiString& EntryName) {
    // The name is resolved once: for the existence test and the cache.
    std::string real;
    try {
        real = StoredPathToRealPath(ArchiveFile).string();
    } catch (const Exception&) {
        return false; // a name no file can have
    }
    std::error_code ec;
    // With the error code a status that can't be read raises nothing and simply counts as no file.
    if (!std::filesystem::is_regular_file(std::filesystem::status(real, ec))) return false;
    try {
        if (const int known = ArchiveNameCache().HasEntry(real, EntryName); known >= 0) return known == 1;
        // A temporary archive of its own, never the shared one: the lookup
        // answers what the file holds.
        TRef<TSLArchive> temp = TSLArchive::Create(false, ArchiveFile, saRead, false);
        // Only a reading that succeeded gets here, so a damaged archive is never remembered.
        ArchiveNameCache().Keep(real, *temp);
        return temp->NameExists(EntryName);
    } catch (const Exception& e) {
        // A damaged archive counts as one without the entry, so the search can go on with the next
        // candidate.
        LogWarning("archive '" + DisplayPath(ArchiveFile) + "' skipped: " + e.what());
        return false;
    }
}

// Tries the longest folder part first. For "a\b\c" it asks "a\b.sla" and "a\b.cln" for "c", then
// "a.sla" and "a.cln" for "b\c". A name without a folder part finds nothing. The two results are
// set only on a hit.
bool TArchiveStoragePlugin::Walk(const MyAnsiString& P, MyAnsiString& ArchiveFile, MyAnsiString& EntryName) {
    for (int k = CountDirectories(P); k >= 1; --k) {
        MyAnsiString dir;
        MyAnsiString entry;
        SplitName(P, k, dir, entry);
        for (const char* ext : {".sla", ".cln"}) {
            const MyAnsiString file = dir + ext;
            if (ArchiveHasEntry(file, entry)) {
                ArchiveFile = file;
                EntryName = entry;
                return true;
            }
        }
    }
    return false;
}

bool TArchiveStoragePlugin::Find(const MyAnsiString& Name, MyAnsiString& ArchiveFile, MyAnsiString& EntryName) {
    if (Name.empty()) return false;
    bool hit = false;
    // Below the program folder (a rooted name has no place there) ...
    if (!HasRootSlash(Name)) hit = Walk(ProgramDir() + Name, ArchiveFile, EntryName);
    // ... then below the current folder, whose hit wins.
    MyAnsiString file;
    MyAnsiString entry;
    if (Walk(Name, file, entry)) {
        ArchiveFile = file;
        EntryName = entry;
        hit = true;
    }
    return hit;
}

// Finds the place for a new object. An entry that exists keeps its place; otherwise the part after
// the deepest existing folder names the archive. For "a\b\c" with folder "a" present that is entry
// "c" of "a\b.sla"; without it, entry "b\c" of "a.sla". The archive file need not exist.
bool TArchiveStoragePlugin::FindDir(const MyAnsiString& Name, MyAnsiString& ArchiveFile, MyAnsiString& EntryName) {
    if (Find(Name, ArchiveFile, EntryName)) return true;
    for (int a = CountDirectories(Name) - 1; a >= 0; --a) {
        MyAnsiString dir;
        MyAnsiString rest;
        SplitName(Name, a, dir, rest);
        if (dir == "." || StoredDirExists(dir)) {
            SplitName(Name, a + 1, dir, rest);
            ArchiveFile = dir + ".sla";
            EntryName = rest;
            return true;
        }
    }
    return false;
}

bool TArchiveStoragePlugin::ObjectExists(const MyAnsiString& Name) {
    MyAnsiString file;
    MyAnsiString entry;
    return Find(Name, file, entry);
}

TSLStorageObject* TArchiveStoragePlugin::GetObject(const MyAnsiString& Name, TStreamAccess Access, bool Debug) {
    MyAnsiString file;
    MyAnsiString entry;
    if (!Find(Name, file, entry)) throw Exception("object '" + Name + "' not found");
    TRef<TSLArchiveStorageObject> obj = MakeRef<TSLArchiveStorageObject>();
    obj->Init(Name, file, Debug, Access, entry);
    // The handle drops its reference on return; the queued one keeps the object alive until the
    // next purge, by which time the caller must have retained it.
    obj->RetainAndAutoRelease();
    return obj.Get();
}

bool TArchiveStoragePlugin::CanCreate(const MyAnsiString& Name) {
    MyAnsiString file;
    MyAnsiString entry;
    return FindDir(Name, file, entry);
}

TSLStorageObject* TArchiveStoragePlugin::CreateObject(const MyAnsiString& Name) {
    MyAnsiString file;
    MyAnsiString entry;
    if (!FindDir(Name, file, entry)) throw Exception("object '" + Name + "' can not be created");
    TRef<TSLArchiveStorageObject> obj = MakeRef<TSLArchiveStorageObject>();
    // An entry that already exists is reused with its data, which stays until SetData replaces it.
    // Nothing reaches the disk before Write.
    obj->Init(Name, file, false, saWrite, entry);
    obj->RetainAndAutoRelease();
    return obj.Get();
}

// ---------------------------------------------------------------- TArchiveManager

TSLArchive* TArchiveManager::GetArchive(const MyAnsiString& Name, TStreamAccess Access, bool Debug) {
    if (Name.empty()) throw Exception("Tried to open archive with empty filename");
    const std::string key = ArchiveKey(Name);
    // A live archive is returned as it was opened, whatever Access and Debug this call asks for,
    // so that all users of a file work on the same entries.
    if (auto it = Archives.find(key); it != Archives.end()) return it->second;
    TSLArchive* a = TSLArchive::Create(true, Name, Access, Debug);
    // Set only after the opening succeeded, since an archive that failed was never listed and
    // ArchiveDestroy would raise. The map holds plain pointers without a reference, so this
    // callback must remove the pointer when the archive dies.
    a->SetOnDestroy([this](TSLArchive* Sender) { ArchiveDestroy(Sender); });
    Archives.emplace(key, a);
    return a;
}

void TArchiveManager::ArchiveDestroy(TSLArchive* Archive) {
    // Searched by pointer, because the key was made from an absolute path and could come out
    // differently once the current folder has changed.
    for (auto it = Archives.begin(); it != Archives.end(); ++it) {
        if (it->second == Archive) {
            Archives.erase(it);
            return;
        }
    }
    throw Exception(std::string(ClassName()) + ".ArchiveDestroy: archive not found");
}

TArchiveManager& ArchiveManager() {
    // Never deleted, because the callbacks set in GetArchive keep a pointer to the manager and may
    // run as late as the end of the process.
    static TArchiveManager* manager = new TArchiveManager();
    return *manager;
}

} // namespace vo
