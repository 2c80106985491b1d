#pragma once
// The object loader: reads data objects out of a drive and writes them back
// through archived scripts chosen by object type and version. The program-
// wide TObjLoaderManager holds the table that names the scripts ("DirVerReader",
// "DirReader", "RawLoader", "RawStlConv", "ObjWriters", "ActualVersion");
// TObjectLoader runs one read or write as a chain of script runs on its task
// "ObjectLoader.Create". Nothing in the program creates a loader yet; the
// manager reads its table at start-up. GUI thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"

namespace vo {

class TDevice;
class TMxSignal;
class TMxTask;
class TScriptTaskInterface;
class TSLBlock;
class TSLDictionary;
class TObjectLoader;

inline constexpr const char* ObjectLoaderManagerInfoFile = "archive://Archives\\ObjectLoader\\ObjectLoaderManagerInfo.stx";

class TObjLoaderManager {
public:
    static const char* ClassName() noexcept { return "TObjLoaderManager"; }
    TObjLoaderManager();
    ~TObjLoaderManager();

    // Reads the loader table (read errors and a table that is no dictionary
    // raise).
    void Initialize(const MyAnsiString& FileName);
    void ImportMTCmdsInfo(const MyAnsiString& FileName);
    void SetTable(TSLDictionary* Table);
    std::unique_ptr<TObjectLoader> CreateObjectLoader();

    // The script names of the table (empty: no entry).
    MyAnsiString GetDirVerReaderName() const;
    MyAnsiString GetDirReaderName(std::int32_t Version) const;
    MyAnsiString GetRawLoaderName(const MyAnsiString& ObjType, std::int32_t ObjVer) const;
    MyAnsiString GetRawStlConvName(const MyAnsiString& ObjType, std::int32_t ObjVer) const;
    MyAnsiString GetObjWritersName(const MyAnsiString& ObjType) const;
    // The "Ver" of the first entry of ObjType in "ActualVersion"[Source]; -1.
    std::int32_t GetActualVer(const MyAnsiString& ObjType, const MyAnsiString& Source) const;

    TSLDictionary* ObjLdrInfo() const { return FObjLdrInfo.Get(); }
    TSLDictionary* MTCmdsInfo() const { return FMTCmdsInfo.Get(); }

private:
    MyAnsiString RawName(const char* Key, const MyAnsiString& ObjType, std::int32_t ObjVer) const;
    TRef<TSLDictionary> FObjLdrInfo;
    TRef<TSLDictionary> FMTCmdsInfo;
};

// The program's manager; null until the composition root creates it.
TObjLoaderManager* ObjLoaderManager() noexcept;
void SetObjLoaderManager(TObjLoaderManager* Manager) noexcept;
// Creates the program's manager and reads its table; a missing or broken
// table is logged and start-up goes on with an empty one.
void InitObjLoaderManager(const MyAnsiString& FileName = ObjectLoaderManagerInfoFile);

struct TObjInfo {
    MyAnsiString FObjType;
    std::int32_t FObjVersion = 0;
    MyAnsiString FObjName;
    static TObjInfo CreateOpen(const TSLDictionary& Dict);
};

enum class TObjLdrState : std::uint8_t {
    lsReady,
    lsReadDirVer,
    lsReadDir,
    lsReadDirDone,
    lsReadObj,
    lsRawToStl,
    lsStlToStl,
    lsReadObjDone,
    lsWriteObjs,
    lsWriteCurve,
    lsError
};

using TObjLdrResponse = std::function<void(TObjectLoader& Loader)>;

class TObjectLoader {
public:
    static const char* ClassName() noexcept { return "TObjectLoader"; }
    explicit TObjectLoader(TObjLoaderManager& Manager);
    ~TObjectLoader();
    TObjectLoader(const TObjectLoader&) = delete;
    TObjectLoader& operator=(const TObjectLoader&) = delete;

    void OpenDevice(const MyAnsiString& ObjType, const MyAnsiString& DeviceName, TObjLdrResponse ObjLdrResp,
                    bool ADebug);
    int GetObjInfoCount() const { return static_cast<int>(ObjInfoList.size()); }
    // Raises "TObjectLoader.GetObjInfoAt: Index out of bounds." outside the list.
    const TObjInfo& GetObjInfoAt(int Index) const;
    void GetObjectAtIndex(int Index);
    void SaveDevice(const MyAnsiString& ObjType, TSLDictionary* AObjsDict, TObjLdrResponse ObjLdrResp, bool ADebug,
                    const MyAnsiString& DeviceName);
    void Close();

    TObjLdrState GetLoadState() const { return LoadState; }
    const MyAnsiString& GetMsg() const { return FMsg; }
    std::int32_t GetDirVersion() const { return DirVersion; }
    TSLDictionary* GetObjDict() const { return FObjDict.Get(); }

private:
    void Step();
    void Work();
    void Response(TScriptTaskInterface& Task);
    void Fail(const MyAnsiString& Msg);
    void Signal();
    void Prepare(bool NewTask);
    void Run(const MyAnsiString& ScriptName, const char* Missing);
    void Respond();

    std::unique_ptr<TMxTask> LoadTask;
    std::unique_ptr<TMxSignal> LoadSignal;
    TObjLdrState LoadState = TObjLdrState::lsReady;
    std::unique_ptr<TScriptTaskInterface> ScrTask;
    TObjLoaderManager& FObjLdrMan;
    std::vector<TObjInfo> ObjInfoList;
    TObjLdrResponse FOnResponse;
    bool Debug = false;
    MyAnsiString DeviceName;
    std::int32_t DirVersion = 0;
    std::int32_t ObjIndex = 0;
    TRef<TSLDictionary> FObjDict;
    TRef<TSLDictionary> ObjCntDict;
    MyAnsiString FMsg;
    std::shared_ptr<bool> FAlive;
};

} // namespace vo
