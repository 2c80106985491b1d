/*
 * Looks up script names in a table by object type and version, and runs those scripts to read a
 * device's object directory, to fetch and convert one object, or to write objects back. A request
 * stores its state and raises a signal; Work then lets Step start the script for that state, and
 * Response takes the script's answer and moves the state on. Opening a device takes two scripts,
 * the directory version and then the reader for that version; reading an object also starts with
 * two, raw load and conversion. Exceptions in Work and Response end in Fail, which answers through
 * the same callback as success. GetObjectAtIndex relies on the device name, object list and
 * callback that OpenDevice left behind.
 */
#include "curves/ocObjLdr.h"

#include "kernel/Debug.h"
#include "kernel/MxTLib20.h"
#include "platform/Exception.h"
#include "storagelib/CtxIntf.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Sto.h"

namespace vo {

using enum TObjLdrState;

namespace {
TObjLoaderManager* GManager = nullptr;

// Method only names the caller in the error texts. A missing storage manager or a file whose root
// is no dictionary raises, so callers never get a null table.
TRef<TSLDictionary> ReadDict(const MyAnsiString& FileName, const char* Method) {
    TStorageManager* storage = StorageManager();
    if (!storage) throw Exception(MyAnsiString("TObjLoaderManager.") + Method + ": no storage manager");
    TRef<TSLStorageObject> o = storage->GetObject(FileName, saRead);
    o->Read();
    auto* d = dynamic_cast<TSLDictionary*>(o->GetData());
    if (!d) throw Exception(MyAnsiString("TObjLoaderManager.") + Method + ": '" + FileName + "' is no dictionary");
    return TRef<TSLDictionary>(d);
}

// A missing key and a value that is no string both give an empty string, so callers that must tell
// them apart have to look for the key themselves.
MyAnsiString Str(const TSLDictionary& D, const char* Key) {
    auto* s = dynamic_cast<TSLString*>(D.FindObjWithName(Key));
    return s ? MyAnsiString(s->GetStringValue()) : MyAnsiString();
}

// Out is left untouched on failure, which lets callers preset a fallback such as 0, -1 or -2 and
// ignore the result.
bool Int(const TSLDictionary& D, const char* Key, std::int64_t& Out) {
    auto* n = dynamic_cast<TSLNumber*>(D.FindObjWithName(Key));
    if (!n) return false;
    Out = n->GetLongintValue();
    return true;
}

// Each returns true to go on and false to stop. A null table, a missing key or a value that is no
// array means no calls at all, and array elements that are not dictionaries are skipped.
template <class F>
void ForEntries(const TSLDictionary* Table, const char* Key, F&& Each) {
    if (!Table) return;
    auto* arr = dynamic_cast<TSLArray*>(Table->FindObjWithName(Key));
    if (!arr) return;
    for (int i = 0; i < arr->GetCount(); ++i)
        if (auto* d = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(i)))
            if (!Each(*d)) return;
}
} // namespace

TObjLoaderManager* ObjLoaderManager() noexcept { return GManager; }
void SetObjLoaderManager(TObjLoaderManager* Manager) noexcept { GManager = Manager; }

// The manager is installed before the table is read, so a failed read is only logged and leaves a
// working manager with an empty table, whose lookups return empty names. The static owns it;
// another call destroys the previous manager.
void InitObjLoaderManager(const MyAnsiString& FileName) {
    static std::unique_ptr<TObjLoaderManager> manager;
    manager = std::make_unique<TObjLoaderManager>();
    SetObjLoaderManager(manager.get());
    try {
        manager->Initialize(FileName);
    } catch (const std::exception& e) {
        LogError(MyAnsiString("couldn't read the object loader table: ") + e.what());
    }
}

TObjLoaderManager::TObjLoaderManager()
    : FObjLdrInfo(MakeRef<TSLDictionary>()), FMTCmdsInfo(MakeRef<TSLDictionary>()) {}
TObjLoaderManager::~TObjLoaderManager() = default;

// The member is assigned only after ReadDict succeeds, so a failed read keeps the former table.
void TObjLoaderManager::Initialize(const MyAnsiString& FileName) { FObjLdrInfo = ReadDict(FileName, "Initialize"); }
void TObjLoaderManager::ImportMTCmdsInfo(const MyAnsiString& FileName) {
    FMTCmdsInfo = ReadDict(FileName, "ImportMTCmdsInfo");
}
// Null becomes an empty dictionary, because the lookups dereference FObjLdrInfo without checking
// it.
void TObjLoaderManager::SetTable(TSLDictionary* Table) {
    FObjLdrInfo = Table ? TRef<TSLDictionary>(Table) : MakeRef<TSLDictionary>();
}

std::unique_ptr<TObjectLoader> TObjLoaderManager::CreateObjectLoader() { return std::make_unique<TObjectLoader>(*this); }

MyAnsiString TObjLoaderManager::GetDirVerReaderName() const {
    if (auto* d = dynamic_cast<TSLDictionary*>(FObjLdrInfo->FindObjWithName("DirVerReader"))) return Str(*d, "Name");
    return {};
}

// The first entry with the version wins. An entry without a numeric "Ver" is passed over even when
// version 0 is asked for, since the result of Int is tested too.
MyAnsiString TObjLoaderManager::GetDirReaderName(std::int32_t Version) const {
    MyAnsiString out;
    ForEntries(FObjLdrInfo.Get(), "DirReader", [&](const TSLDictionary& d) {
        std::int64_t v = 0;
        if (Int(d, "Ver", v) && v == Version) {
            out = Str(d, "Name");
            return false;
        }
        return true;
    });
    return out;
}

// Here "Ver" is an array of the versions an entry covers, and the search runs to the end of the
// table. With entries for one type covering [1, 2] and then [2, 3], version 2 yields the name of
// the second.
MyAnsiString TObjLoaderManager::RawName(const char* Key, const MyAnsiString& ObjType, std::int32_t ObjVer) const {
    MyAnsiString out;
    ForEntries(FObjLdrInfo.Get(), Key, [&](const TSLDictionary& d) {
        auto* vers = dynamic_cast<TSLArray*>(d.FindObjWithName("Ver"));
        // The separate test for "Type" matters when ObjType is empty: Str would return an empty
        // string for the missing key and the entry would match.
        if (!vers || !d.FindObjWithName("Type") || Str(d, "Type") != ObjType) return true;
        for (int i = 0; i < vers->GetCount(); ++i)
            if (auto* n = dynamic_cast<TSLNumber*>(vers->GetObjAtIndex(i)); n && n->GetLongintValue() == ObjVer)
                out = Str(d, "Name"); // the last match wins
        return true;
    });
    return out;
}

MyAnsiString TObjLoaderManager::GetRawLoaderName(const MyAnsiString& ObjType, std::int32_t ObjVer) const {
    return RawName("RawLoader", ObjType, ObjVer);
}
MyAnsiString TObjLoaderManager::GetRawStlConvName(const MyAnsiString& ObjType, std::int32_t ObjVer) const {
    return RawName("RawStlConv", ObjType, ObjVer);
}

MyAnsiString TObjLoaderManager::GetObjWritersName(const MyAnsiString& ObjType) const {
    MyAnsiString out;
    ForEntries(FObjLdrInfo.Get(), "ObjWriters", [&](const TSLDictionary& d) {
        if (Str(d, "ObjType") != ObjType) return true;
        out = Str(d, "Name");
        return false;
    });
    return out;
}

// Source selects the array to search inside "ActualVersion". The first entry of the type decides,
// even if it carries no number; -1 stands for an unknown version.
std::int32_t TObjLoaderManager::GetActualVer(const MyAnsiString& ObjType, const MyAnsiString& Source) const {
    auto* actual = dynamic_cast<TSLDictionary*>(FObjLdrInfo->FindObjWithName("ActualVersion"));
    if (!actual) return -1;
    auto* arr = dynamic_cast<TSLArray*>(actual->FindObjWithName(Source));
    if (!arr) return -1;
    for (int i = 0; i < arr->GetCount(); ++i)
        if (auto* d = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(i)); d && Str(*d, "Type") == ObjType) {
            std::int64_t v = -1;
            return Int(*d, "Ver", v) ? static_cast<std::int32_t>(v) : -1;
        }
    return -1;
}

// Missing entries raise nothing: the texts become empty and FObjVersion keeps its default.
TObjInfo TObjInfo::CreateOpen(const TSLDictionary& Dict) {
    TObjInfo i;
    i.FObjType = Str(Dict, "ObjType");
    std::int64_t v = 0;
    if (Int(Dict, "ObjVersion", v)) i.FObjVersion = static_cast<std::int32_t>(v);
    i.FObjName = Str(Dict, "ObjName");
    return i;
}

// ------------------------------------------------------------------ loader

TObjectLoader::TObjectLoader(TObjLoaderManager& Manager)
    : LoadTask(std::make_unique<TMxTask>("ObjectLoader.Create")), LoadSignal(std::make_unique<TMxSignal>()),
      FObjLdrMan(Manager), FAlive(std::make_shared<bool>(true)) {
    LoadTask->SetOnExecute([this](TMxTask&) { Work(); });
    LoadTask->Start();
}

// The order matters. The alive flag drops first so that a late script answer is ignored, and the
// handler is removed before Abort so that aborting cannot call back into a loader being destroyed.
// The work task goes while the other members still exist.
TObjectLoader::~TObjectLoader() {
    *FAlive = false;
    if (ScrTask) {
        ScrTask->OnResponse = nullptr;
        if (ScrTask->GetRunning()) ScrTask->Abort();
    }
    LoadTask.reset();
}

void TObjectLoader::Signal() { LoadSignal->SetReady(true); }

// Only stores the request and returns; results arrive through ObjLdrResp. The state has to be set
// before Signal because Step chooses the script by it.
void TObjectLoader::OpenDevice(const MyAnsiString&, const MyAnsiString& ADeviceName, TObjLdrResponse ObjLdrResp,
                               bool ADebug) {
    LoadState = lsReadDirVer;
    Debug = ADebug;
    DeviceName = ADeviceName;
    FOnResponse = std::move(ObjLdrResp);
    ObjInfoList.clear();
    Signal();
}

const TObjInfo& TObjectLoader::GetObjInfoAt(int Index) const {
    if (Index < 0 || Index >= GetObjInfoCount())
        throw Exception(MyAnsiString(ClassName()) + ".GetObjInfoAt: Index out of bounds.");
    return ObjInfoList[std::size_t(Index)];
}

// Index is not checked here. A bad one raises from GetObjInfoAt inside Step and so reaches the
// caller as a failure response.
void TObjectLoader::GetObjectAtIndex(int Index) {
    LoadState = lsReadObj;
    ObjIndex = Index;
    Signal();
}

void TObjectLoader::SaveDevice(const MyAnsiString&, TSLDictionary* AObjsDict, TObjLdrResponse ObjLdrResp, bool ADebug,
                               const MyAnsiString& ADeviceName) {
    LoadState = lsWriteObjs;
    Debug = ADebug;
    DeviceName = ADeviceName;
    ObjCntDict = TRef<TSLDictionary>(AObjsDict);
    FOnResponse = std::move(ObjLdrResp);
    Signal();
}

// Does not abort a running script. Its answer, when it still comes, finds lsReady in Response and
// is dropped, and with the callback gone nobody is told.
void TObjectLoader::Close() {
    FOnResponse = nullptr;
    LoadState = lsReady;
    FMsg.clear();
}

// Calls a copy, because the callback may itself call Close or OpenDevice, which replace
// FOnResponse while it is still executing.
void TObjectLoader::Respond() {
    if (!FOnResponse) return;
    TObjLdrResponse r = FOnResponse;
    r(*this);
}

// The callback sees lsError and the message; Close wipes both right afterwards, so the text must
// be taken during the callback.
void TObjectLoader::Fail(const MyAnsiString& Msg) {
    FMsg = Msg;
    LoadState = lsError;
    Respond();
    Close();
}

// Turns whatever Step throws, such as a missing script name or an index out of range, into a
// failure response instead of letting it escape into the task.
void TObjectLoader::Work() {
    LoadSignal->SetReady(false);
    LoadTask->WaitFor(*LoadSignal, MxInfinite);
    try {
        Step();
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

// The script task is created on first use and kept for later scripts, hence the Clear and the
// newly set handler before a script is loaded.
void TObjectLoader::Prepare(bool NewTask) {
    TStorageManager* storage = StorageManager();
    if (!storage) throw Exception(MyAnsiString(ClassName()) + ".Execute: no storage manager");
    if (!ScrTask) ScrTask = storage->CreateScriptTask();
    (void)NewTask;
    ScrTask->Clear();
    // The handler holds the flag weakly and tests it before touching this, so an answer that
    // outlives the loader does nothing.
    std::weak_ptr<bool> alive = FAlive;
    ScrTask->OnResponse = [this, alive](TScriptTaskInterface& T) {
        if (auto a = alive.lock(); a && *a) Response(T);
    };
}

// Loads the script but does not start it: the caller pushes the parameters in the order the script
// expects and then calls Start. An empty name means the table has no entry, and Missing becomes
// the error text.
void TObjectLoader::Run(const MyAnsiString& ScriptName, const char* Missing) {
    if (ScriptName.empty()) throw Exception(Missing);
    ScrTask->SetDebug(Debug);
    ScrTask->LoadScript(ScriptName);
}

void TObjectLoader::Step() {
    switch (LoadState) {
    case lsReadDirVer:
        Prepare(true);
        Run(FObjLdrMan.GetDirVerReaderName(), "DirVerReader does not assigned.");
        ScrTask->PushParameter(MakeRef<TSLString>("Device").Get());
        ScrTask->PushParameter(MakeRef<TSLString>(DeviceName).Get());
        ScrTask->Start();
        return;
    case lsReadDir:
        Prepare(false);
        // DirVersion comes from the answer to the lsReadDirVer script, so this state is only
        // entered from Response.
        Run(FObjLdrMan.GetDirReaderName(DirVersion), "DirReader does not assigned.");
        ScrTask->PushParameter(MakeRef<TSLString>("Device").Get());
        ScrTask->PushParameter(MakeRef<TSLString>(DeviceName).Get());
        ScrTask->Start();
        return;
    case lsReadObj: {
        Prepare(false);
        const TObjInfo& info = GetObjInfoAt(ObjIndex);
        Run(FObjLdrMan.GetRawLoaderName(info.FObjType, info.FObjVersion), "RawLoader does not assigned.");
        ScrTask->PushParameter(MakeRef<TSLString>(DeviceName).Get());
        ScrTask->PushParameter(MakeRef<TSLLongint>(ObjIndex).Get());
        ScrTask->Start();
        return;
    }
    case lsRawToStl: {
        Prepare(false);
        // Type and version are read from the raw object itself, not from the directory entry;
        // without an "Info" dictionary they stay empty and 0.
        auto* info = FObjDict ? dynamic_cast<TSLDictionary*>(FObjDict->FindObjWithName("Info")) : nullptr;
        const MyAnsiString type = info ? Str(*info, "ObjType") : MyAnsiString();
        std::int64_t ver = 0;
        if (info) Int(*info, "ObjVersion", ver);
        Run(FObjLdrMan.GetRawStlConvName(type, static_cast<std::int32_t>(ver)), "RawStlConv does not assigned.");
        ScrTask->PushParameter(MakeRef<TSLString>(DeviceName).Get());
        ScrTask->PushParameter(FObjDict.Get());
        // Conversion scripts for these two types take a third parameter, the command table.
        if (type == "MTInputs" || type == "MTStates") ScrTask->PushParameter(FObjLdrMan.MTCmdsInfo());
        ScrTask->Start();
        return;
    }
    case lsWriteObjs:
        Prepare(true);
        Run(FObjLdrMan.GetObjWritersName("dsfds"), "ObjsWriter does not exists.");
        ScrTask->PushParameter(MakeRef<TSLString>(DeviceName).Get());
        // A null dictionary is sent as an empty one, so the script receives two parameters either
        // way.
        ScrTask->PushParameter(ObjCntDict ? static_cast<TSLObject*>(ObjCntDict.Get())
                                          : static_cast<TSLObject*>(MakeRef<TSLDictionary>().Get()));
        ScrTask->Start();
        return;
    default: throw Exception(MyAnsiString(ClassName()) + ".Execute: unknown state.");
    }
}

void TObjectLoader::Response(TScriptTaskInterface& Task) {
    try {
        if (Task.Result != 0) throw Exception(Task.GetErrorMsg());
        // Holds the result for the whole method, since dict is only a plain pointer into it.
        TRef<TSLObject> result = Task.PopResult();
        auto* dict = dynamic_cast<TSLDictionary*>(result.Get());
        switch (LoadState) {
        case lsReadDirVer: {
            std::int64_t v = 0;
            if (!dict || !Int(*dict, "Version", v))
                throw Exception(MyAnsiString(ClassName()) + ": no directory version in " + (result ? result->ClassName() : "nil"));
            DirVersion = static_cast<std::int32_t>(v);
            LoadState = lsReadDir;
            Signal();
            return;
        }
        case lsReadDir: {
            ObjInfoList.clear();
            // An answer without the array counts as an empty directory, not as an error.
            if (auto* arr = dict ? dynamic_cast<TSLArray*>(dict->FindObjWithName("ObjInfoArray")) : nullptr)
                for (int i = 0; i < arr->GetCount(); ++i)
                    if (auto* d = dynamic_cast<TSLDictionary*>(arr->GetObjAtIndex(i)))
                        ObjInfoList.push_back(TObjInfo::CreateOpen(*d));
            // Set before Respond, because the callback may call GetObjectAtIndex, whose lsReadObj
            // would otherwise be overwritten.
            LoadState = lsReadDirDone;
            Respond();
            return;
        }
        case lsReadObj:
            // Kept in a member because the conversion runs in a later step, after this result has
            // been let go.
            FObjDict = TRef<TSLDictionary>(dict);
            LoadState = lsRawToStl;
            Signal();
            return;
        case lsRawToStl: {
            FObjDict = TRef<TSLDictionary>(dict);
            auto* info = dict ? dynamic_cast<TSLDictionary*>(dict->FindObjWithName("Info")) : nullptr;
            // -2 differs from the -1 that GetActualVer returns for an unknown type. With both
            // versions missing the test compares -2 with -1, so the object is not taken as up to
            // date.
            std::int64_t ver = -2;
            if (info) Int(*info, "Version", ver);
            if (info && ver == FObjLdrMan.GetActualVer(Str(*info, "Type"), "FILE")) {
                LoadState = lsReadObjDone;
            } else {
                LoadState = lsStlToStl;
                Signal();
            }
            Respond();
            return;
        }
        case lsWriteObjs:
            Respond();
            LoadState = lsReady;
            return;
        default: return;
        }
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}

} // namespace vo
