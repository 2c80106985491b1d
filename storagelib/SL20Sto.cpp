/*
 * Turns a stored name into a call on the plug-in that serves it, and keeps the dictionaries, class
 * path and storage ids that script contexts draw on. A name that starts with an announced scheme
 * goes to that plug-in alone; otherwise the default plug-ins are asked in turn and the first one
 * that accepts takes the call. The constructor publishes the manager through a process-wide
 * pointer, which the destructor withdraws again. Plug-ins, script engine and task factory are
 * announced afterwards, and the engine has to be present before a script class is announced or a
 * context made.
 */
#include "storagelib/SL20Sto.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/Exception.h"
#include "platform/FileNames.h"
#include "storagelib/SL20DbgHlp.h"
#include "storagelib/SL20Elm.h"
#include "storagelib/SL20Stu.h"

namespace vo {

MyAnsiString TSLStorageObject::Place() const { return "\"" + DisplayPath(GetName()) + "\""; }

namespace {

// A function-local static is initialised on first use, so the pointer is valid even when another
// unit's static initialiser asks for it early.
TStorageManager*& CurrentManager() noexcept {
    static TStorageManager* manager = nullptr;
    return manager;
}

// A name without a scheme as the plug-ins take it: an ordinary path's "/"
// becomes "\\". A name that looks like one with a scheme nobody announced
// stays as it is.
MyAnsiString PlainName(const MyAnsiString& Name) {
    return Name.find("://") == MyAnsiString::npos ? StoredPathFromDisplay(Name) : Name;
}

// Adds the separator only when Dir lacks one: "\a" and "\a\" both give "\a\x" for the name "x".
MyAnsiString JoinStored(const MyAnsiString& Dir, const MyAnsiString& Name) {
    if (!Dir.empty() && Dir.back() == '\\') return Dir + Name;
    return Dir + "\\" + Name;
}

} // namespace

TStorageManager* StorageManager() noexcept { return CurrentManager(); }

MyAnsiString ExecutableFolder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // When the link cannot be read, the current folder stands in for the executable's.
    std::filesystem::path dir = ec ? std::filesystem::current_path(ec) : exe.parent_path();
    MyAnsiString s = RealPathToStored(dir);
    // The result is never empty, which the constructor relies on when it looks at the last
    // character of FProgramDir.
    if (s.empty() || s.back() != '\\') s.push_back('\\');
    return s;
}

// ---------------------------------------------------------------- TStorageIDManager

uint16_t TStorageIDManager::CreateStorageID(const MyAnsiString& Name, TSLObject* Data) {
    (void)Data; // the object read is not kept: a pointer nobody retains would dangle
    uint16_t id = 0;
    if (NameExist(Name, id)) return id;
    // The limit keeps the cast below from wrapping: a 65536th entry would become id 0, which means
    // "no id".
    if (IDList.size() >= 65535) return 0;
    IDList.push_back(TStorageIDInfo{Name});
    // Taken after the push, so the first name gets id 1. IDList and FIndex must grow together,
    // since one maps id to name and the other name to id.
    id = static_cast<uint16_t>(IDList.size());
    FIndex.emplace(Name, id);
    return id;
}

// 65535 can also be a real id, so callers must test the returned bool and not ID.
bool TStorageIDManager::NameExist(const MyAnsiString& Name, uint16_t& ID) const {
    ID = 65535;
    const auto it = FIndex.find(Name);
    if (it == FIndex.end()) return false;
    ID = it->second;
    return true;
}

const TStorageIDInfo& TStorageIDManager::GetIDInfo(uint16_t StorageID) const {
    if (StorageID == 0 || StorageID > IDList.size())
        throw Exception(std::string(ClassName()) + ".GetIDInfo: ID " + std::to_string(StorageID) + " does not exist");
    return IDList[StorageID - 1];
}

// ---------------------------------------------------------------- TStorageManager

TStorageManager::TStorageManager(const MyAnsiString& ProgramDir)
    : Encoder(MakeRef<TSLStreamEncoder>()),
      Decoder(TSLStreamDecoder::CreateStandard()),
      FSystemDict(MakeRef<TSLDictionary>()),
      FDictionaries(MakeRef<TSLDictionary>()),
      FClasspathArray(MakeRef<TSLArray>()),
      FScriptClassDict(MakeRef<TSLDictionary>()),
      FStorageIDManager(std::make_unique<TStorageIDManager>()),
      FProgramDir(ProgramDir.empty() ? ExecutableFolder() : ProgramDir) {
    if (FProgramDir.back() != '\\') FProgramDir.push_back('\\');
    FSystemDict->SetIdent("System");
    FScriptClassDict->SetIdent("Create");
    FClasspathArray->AddObject(MakeRef<TSLString>(FProgramDir).Get());
    CurrentManager() = this;
    // The lookup captures this manager, so it must not outlive it; the destructor removes it. The
    // range is tested here because GetIDInfo raises on an unknown id, and an error message being
    // built should just get an empty name instead.
    SetStorageNameLookup([this](uint16_t ID) -> MyAnsiString {
        if (ID == 0 || ID > FStorageIDManager->GetCount()) return {};
        return FStorageIDManager->GetIDInfo(ID).Name;
    });
}

TStorageManager::~TStorageManager() {
    // If a newer manager has taken over, the pointer and the name lookup are that manager's and
    // must stay.
    if (CurrentManager() == this) {
        CurrentManager() = nullptr;
        SetStorageNameLookup({});
    }
    // The default list holds bare pointers into the owning list, so it is emptied first. Left to
    // the reverse order of declaration, the id manager and the factory would be destroyed before
    // the plug-ins; clearing here lets the plug-ins go while both still exist.
    FDefaultStoragePluginList.clear();
    FStoragePluginList.clear();
    FScrTskFactory.reset();
}

TStoragePluginInterface* TStorageManager::SchemePlugin(const MyAnsiString& Name, MyAnsiString& Rest) const {
    for (const auto& plugin : FStoragePluginList) {
        const MyAnsiString scheme = plugin->GetScheme();
        if (!scheme.empty() && Name.compare(0, scheme.size(), scheme) == 0) {
            Rest = Name.substr(scheme.size());
            return plugin.get();
        }
    }
    return nullptr;
}

TSLStorageObject* TStorageManager::GetObject(const MyAnsiString& AName, TStreamAccess Access, bool Debug) {
    // A name the system cannot take whole is no object's, on every scheme.
    if (const MyAnsiString nul = NameNulProblem(AName); !nul.empty())
        throw Exception(std::string(ClassName()) + ".GetObject: object with name '" + DisplayPath(AName) + "' not found",
                        nul);
    MyAnsiString rest;
    // The rest of the name is passed on without the slash conversion that plain names get. Errors
    // from the plug-in go straight to the caller, and the default plug-ins are not tried.
    if (TStoragePluginInterface* plugin = SchemePlugin(AName, rest)) return plugin->GetObject(rest, Access, Debug);
    const MyAnsiString Name = PlainName(AName);
    // The first plug-in that knows the name wins, so one announced earlier hides an object of the
    // same name in a later one.
    for (TStoragePluginInterface* plugin : FDefaultStoragePluginList)
        if (plugin->ObjectExists(Name)) return plugin->GetObject(Name, Access, Debug);
    throw Exception(std::string(ClassName()) + ".GetObject: object with name '" + DisplayPath(Name) + "' not found");
}

TSLStorageObject* TStorageManager::CreateObject(const MyAnsiString& AName) {
    if (const MyAnsiString nul = NameNulProblem(AName); !nul.empty())
        throw Exception(std::string(ClassName()) + ".CreateObject: could not create object '" + DisplayPath(AName) + "'",
                        nul);
    MyAnsiString rest;
    if (TStoragePluginInterface* plugin = SchemePlugin(AName, rest)) return plugin->CreateObject(rest);
    const MyAnsiString Name = PlainName(AName);
    // Here CanCreate decides, not ObjectExists, because the object need not exist yet.
    for (TStoragePluginInterface* plugin : FDefaultStoragePluginList)
        if (plugin->CanCreate(Name)) return plugin->CreateObject(Name);
    // Why not, where the name tells it.
    std::string why;
    const MyAnsiString folder = FolderPart(Name);
    std::error_code ec;
    // A name such as "a\b\" has a folder part but nothing after the last separator.
    if (!Name.empty() && NamePart(Name).empty())
        why = "the name is a folder's, not a file's";
    else if (!folder.empty()) {
        try {
            // The overload with an error code does not throw filesystem errors, which would
            // otherwise replace the exception raised below.
            if (!std::filesystem::is_directory(StoredPathToRealPath(folder), ec))
                why = "the folder '" + DisplayPath(folder) + "' does not exist";
        } catch (const Exception&) {
            // (a name that maps to no path: nothing more to tell)
        }
    }
    throw Exception(std::string(ClassName()) + ".CreateObject: could not create object '" + DisplayPath(Name) + "'",
                    why);
}

bool TStorageManager::ObjectExists(const MyAnsiString& AName) {
    // Such a name counts as absent here, whereas GetObject and CreateObject raise for it.
    if (!NameNulProblem(AName).empty())
        return false;
    MyAnsiString rest;
    if (TStoragePluginInterface* plugin = SchemePlugin(AName, rest)) return plugin->ObjectExists(rest);
    const MyAnsiString Name = PlainName(AName);
    for (TStoragePluginInterface* plugin : FDefaultStoragePluginList)
        if (plugin->ObjectExists(Name)) return true;
    return false;
}

// Looks at files directly and asks no plug-in. For a relative name that is not found, CompleteName
// keeps its old value.
bool TStorageManager::FindFile(const MyAnsiString& AName, MyAnsiString& CompleteName) const {
    const MyAnsiString Name = PlainName(AName);
    if (Name.empty() || !NameNulProblem(Name).empty()) return false;
    if (HasRootSlash(Name)) {
        CompleteName = Name;
        return StoredFileExists(Name);
    }
    // The current folder comes before the class path, so a file there hides one of the same name
    // in the program's folder.
    const MyAnsiString inCurrent = JoinStored(CurrentStoredDir(), Name);
    if (StoredFileExists(inCurrent)) {
        CompleteName = inCurrent;
        return true;
    }
    for (int i = 0; i < FClasspathArray->GetCount(); ++i) {
        const auto* dir = dynamic_cast<const TSLString*>(FClasspathArray->GetObjAtIndex(i));
        if (!dir) continue;
        // No separator is inserted: the entry "\p\lib\" with "x.stx" gives "\p\lib\x.stx", but
        // "\p\lib" would give "\p\libx.stx".
        const MyAnsiString candidate = MyAnsiString(dir->GetStringValue()) + Name;
        if (StoredFileExists(candidate)) {
            CompleteName = candidate;
            return true;
        }
    }
    return false;
}

TScriptTaskFactoryInterface& TStorageManager::RequireScriptTaskFactory() const {
    if (!FScrTskFactory)
        throw Exception(std::string(ClassName()) + ".CreateScriptTask: no ScriptClassFactory announced");
    return *FScrTskFactory;
}

TSLContext* TStorageManager::CreateContext(bool AutoRelease) {
    if (!FInterpreter) throw Exception(std::string(ClassName()) + ".CreateContext: no script engine announced");
    // Kept as a bare pointer on purpose: without AutoRelease the context starts at count 0, and a
    // temporary TRef here would free it on return.
    TSLContext* context = FInterpreter->CreateContextImplementation(AutoRelease);
    TRef<TSLDictionary> global = MakeRef<TSLDictionary>();
    global->SetIdent("Global");
    context->AddNamedDict("System", FSystemDict.Get());
    context->AddNamedDict("Create", FScriptClassDict.Get());
    context->AddNamedDict("Global", global.Get());
    return context;
}

void TStorageManager::ImportIntoContext(const MyAnsiString& Name, TSLContext* Context) {
    // An announced dictionary takes precedence over a stored object. An entry that is not a
    // dictionary fails the cast and the search goes on to the stored object.
    if (auto* dict = dynamic_cast<TSLDictionary*>(FDictionaries->FindObjWithName(Name))) {
        Context->ImportDict(Name, dict);
        return;
    }
    const MyAnsiString stored = Name + ".stx";
    if (!ObjectExists(stored))
        throw Exception(std::string(ClassName()) + ".ImportIntoContext: No storage object with name:" + NulShown(Name) +
                            " found",
                        NameNulProblem(Name));
    // Asked before the read, because the reader must be told then to keep source positions.
    const bool debug = FInterpreter && FInterpreter->GetContextDebug(Context);
    // GetObject returns an autoreleased object; the TRef keeps it and its data alive should the
    // pool be purged during the import.
    TRef<TSLStorageObject> object = GetObject(stored, saRead, debug);
    Context->ImportDict(NamePart(Name), SLCast<TSLDictionary>(object->GetData()));
    uint16_t id = 0;
    // The id is looked up under the object's complete name, not under the name imported. Without a
    // recorded id the debugger is not told.
    if (debug && FStorageIDManager->NameExist(object->GetName(), id))
        FInterpreter->AddScriptToDebugger(Context, stored, id);
}

void TStorageManager::AnnounceClasspath(const MyAnsiString& Path) {
    FClasspathArray->AddObject(MakeRef<TSLString>(Path).Get());
}

void TStorageManager::AnnounceDictionary(const MyAnsiString& Name, TSLDictionary* Dict) {
    FDictionaries->AddObject(Name, Dict);
}

void TStorageManager::AnnounceScriptTaskFactory(std::unique_ptr<TScriptTaskFactoryInterface> ScrTskFactory) {
    FScrTskFactory = std::move(ScrTskFactory);
}

void TStorageManager::AnnounceStoragePlugin(std::unique_ptr<TStoragePluginInterface> StoragePlugin,
                                            bool IncludeInDefaultSearch) {
    if (!StoragePlugin) return;
    StoragePlugin->FStorageManager = this;
    // The bare pointer has to be taken before the move below empties StoragePlugin. It stays valid
    // when the owning vector grows, since only the unique_ptr moves and not the plug-in.
    if (IncludeInDefaultSearch) FDefaultStoragePluginList.push_back(StoragePlugin.get());
    FStoragePluginList.push_back(std::move(StoragePlugin));
}

void TStorageManager::AnnounceSystemProcedure(const MyAnsiString& AName, TSLInternalProcedure* AProc) {
    FSystemDict->AddObject(AName, AProc);
}

void TStorageManager::AnnounceScriptClass(const MyAnsiString& AName, TScriptClass* AClass, int32_t AVersion) {
    // Tested before the engine, so a repeated name is reported as such even when no engine is
    // announced.
    if (FScriptClassDict->NameExists(AName))
        throw Exception(std::string(ClassName()) + ".AnnounceScriptClass: class with name '" + AName +
                        "' already announced");
    if (!FInterpreter)
        throw Exception(std::string(ClassName()) + ".AnnounceScriptClass: no script engine announced");
    TRef<TSLObject> factory = FInterpreter->CreateScriptClassFactory(AName, AClass, AVersion);
    FScriptClassDict->AddObject(AName, factory.Get());
}

bool TStorageManager::ScriptClassExists(const MyAnsiString& AName) const { return FScriptClassDict->NameExists(AName); }

void TStorageManager::AnnounceScriptEngine(TScriptEngineInterface* Engine) { FInterpreter = Engine; }

TRef<TSLObject> TStorageManager::DecodeStringToObject(const MyAnsiString& Str) {
    TRef<TSLStringStream> stream = MakeRef<TSLStringStream>();
    stream->SetBuffer(Str);
    // The decoder reads through a lookahead stream laid over the string stream. The value comes
    // back in a reference of its own and so outlives both.
    TRef<TSLLookaheadStream> look = MakeRef<TSLLookaheadStream>(stream.Get());
    TRef<TSLObject> obj = Decoder->ReadSingleObjectRef(look.Get(), false);
    stream->Close();
    return obj;
}

MyAnsiString TStorageManager::EncodeObjectToString(TSLObject* Obj) {
    TRef<TSLStringStream> stream = MakeRef<TSLStringStream>();
    Encoder->WriteObject(stream.Get(), Obj);
    return stream->TakeBuffer();
}

} // namespace vo
