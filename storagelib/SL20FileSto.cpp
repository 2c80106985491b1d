/*
 * Stored objects that live in one file each, and the plug-in that finds or creates them for a
 * storage manager. Opening resolves the name through the manager's FindFile, then reads and
 * decodes the whole file at once. Creating only prepares an empty object, and the disk is not
 * touched until Write. Both kinds borrow the manager's encoder, decoder and ID manager, and are
 * handed out autoreleased.
 */
#include "storagelib/SL20FileSto.h"

#include <string>

#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Fil.h"
#include "storagelib/SL20Stu.h"

namespace vo {

// ---------------------------------------------------------------- TSLFileStorageObject

TSLFileStorageObject::TSLFileStorageObject(TSLStreamEncoder* AEncoder, TSLStreamDecoder* ADecoder,
                                           TStorageIDManager* IDManager)
    : Encoder(AEncoder), Decoder(ADecoder), FIDManager(IDManager) {}

TSLFileStorageObject::~TSLFileStorageObject() = default;

// Access must be set before Read, which checks it: saWrite raises here. The ID is also needed
// first, because Read passes it to the decoder; without an ID manager it is 0.
void TSLFileStorageObject::Init(const MyAnsiString& N, TStreamAccess AAccess, bool ADebug) {
    FName = N;
    Access = AAccess;
    FDebug = ADebug;
    FStorageID = FIDManager ? FIDManager->CreateStorageID(N) : 0;
    Read();
}

void TSLFileStorageObject::InitNew(const MyAnsiString& N) {
    FName = N;
    Access = saWrite;
    FDebug = false;
    FStorageID = FIDManager ? FIDManager->CreateStorageID(N) : 0;
}

void TSLFileStorageObject::Read() {
    if (Access == saWrite)
        throw Exception(std::string(ClassName()) + ".Read: storage object '" + DisplayPath(GetName()) + "' was opened as write only");
    TStorageFormat found = sfUnknown;
    TRef<TSLObject> data = SLReadObjectFile(*Decoder, FName, FDebug, FStorageID, &found);
    SetData(data.Get());
    // The form found only governs the reading: what is written back is plain
    // unless the scrambled form is asked for again.
    FFormat = sfASCII;
}

void TSLFileStorageObject::Write() {
    if (Access == saRead)
        throw Exception(std::string(ClassName()) + ".Write: storage object '" + DisplayPath(GetName()) + "' was opened as read only");
    SLWriteObjectFile(*Encoder, FName, FData.Get(), FFormat);
}

// ---------------------------------------------------------------- TFileStoragePlugin

TStorageManager& TFileStoragePlugin::Manager() const {
    // The plug-in's own manager wins; the global one is only the fallback.
    TStorageManager* m = GetStorageManager() ? GetStorageManager() : StorageManager();
    if (!m) throw Exception(std::string(ClassName()) + ": no storage manager");
    return *m;
}

bool TFileStoragePlugin::ObjectExists(const MyAnsiString& Name) {
    MyAnsiString complete;
    return Manager().FindFile(Name, complete);
}

TSLStorageObject* TFileStoragePlugin::GetObject(const MyAnsiString& Name, TStreamAccess Access, bool Debug) {
    TStorageManager& m = Manager();
    MyAnsiString complete;
    if (!m.FindFile(Name, complete))
        throw Exception(std::string(ClassName()) + " error: no object named " + DisplayPath(Name) + " found");
    TRef<TSLFileStorageObject> obj =
        MakeRef<TSLFileStorageObject>(m.GetEncoder(), m.GetDecoder(), &m.GetStorageIDManager());
    // If reading raises, obj drops its reference on the way out, so no half-initialised object is
    // handed out.
    obj->Init(complete, Access, Debug);
    // The extra autoreleased reference keeps the object alive after obj goes out of scope; a
    // caller that keeps the pointer longer must retain it.
    obj->RetainAndAutoRelease();
    return obj.Get();
}

bool TFileStoragePlugin::CanCreate(const MyAnsiString& Name) {
    if (Name.empty()) return false;
    MyAnsiString dir;
    MyAnsiString rest;
    // Splitting at the full directory count leaves only the last part in rest. A dir of "." passes
    // without a disk check.
    SplitName(Name, CountDirectories(Name), dir, rest);
    if (rest.empty()) return false; // a folder name is no file name
    return dir == "." || StoredDirExists(dir);
}

TSLStorageObject* TFileStoragePlugin::CreateObject(const MyAnsiString& Name) {
    TStorageManager& m = Manager();
    // An existing file is accepted without the folder check, and its content stays until Write
    // replaces it.
    if (!StoredFileExists(Name) && !CanCreate(Name))
        throw Exception(std::string(ClassName()) + ".CreateObject: Could not create object with name " + DisplayPath(Name));
    TRef<TSLFileStorageObject> obj =
        MakeRef<TSLFileStorageObject>(m.GetEncoder(), m.GetDecoder(), &m.GetStorageIDManager());
    obj->InitNew(Name);
    obj->RetainAndAutoRelease();
    return obj.Get();
}

} // namespace vo
