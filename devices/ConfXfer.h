#pragma once
// Export and import of configuration files (.vkc) for one device.
//
// The services register their data interfaces here. Save writes the selected
// items of every interface into the file it is given and tells its caller
// whether it wrote it; Load / LoadAll / LoadAllWithFeedback read the file
// they are given and hand its items to the interfaces. Both run as small
// steps on an execute control (one interface or one item per step), so that an
// interface may wait for the drive between steps; a log window ("Save",
// "Load") shows their progress.
//
// The file: "Info" (Type "Velkor configuration", Version 3, Trees, DeviceType,
// ControllerType, ControllerVersion, Software, L1PW, L2PW, FirmwareRelease)
// from the parameter service, then "Items": the data dictionaries of the
// exported items. A failed save logs "couldn't save file '<name>' (<reason>)"
// and leaves the previous file as it was. Passwords never reach a log.
#include "devices/DataIntf.h"
#include "devices/StatSrv.h"
#include "kernel/Object.h"
#include "kernel/UserPrompt.h"
#include "platform/AnsiString.h"
#include "storagelib/RefObj.h"

#include <functional>
#include <memory>
#include <vector>

namespace vo {

class TDevice;
class TExecuteControl;
class TSLArray;
class TSLDictionary;

enum TExecuteCommand : uint8_t { ecIdle,
                                 ecSave,
                                 ecLoad };
using TEndOfLoadResponse = std::function<void(TDevice& Device, bool Success)>;

// The configuration password question: true with the typed password, false
// for Cancel. The GUI installs the password dialog; without one the answer
// is Cancel.
struct TConfigPasswordQuestion {
    MyAnsiString Caption;
    MyAnsiString Info;
    MyAnsiString UserName;
};
using TConfigPasswordPrompt = std::function<bool(const TConfigPasswordQuestion& Q, MyAnsiString& Password)>;
TConfigPasswordPrompt SetConfigPasswordPrompt(TConfigPasswordPrompt Prompt);

// The message after an import with warnings: true when the user asks to see
// them (the button captioned ShowButton). Kind: an import that failed is an
// error, one that went in with notes an information. The GUI installs the
// import-log dialog; without one the message goes through the user prompt.
using TImportWarningsPrompt =
    std::function<bool(const MyAnsiString& Text, const MyAnsiString& ShowButton, TMsgDlgType Kind)>;
TImportWarningsPrompt SetImportWarningsPrompt(TImportWarningsPrompt Prompt);

// Reads the configuration file Name (a stored name) through the storage
// manager. nullptr for a file without content. A file that is no
// configuration (a text file, another kind of stored file, two objects)
// raises "'<file>' is not a configuration file", with the line and the
// reader's words where the reader stopped.
TRef<TSLDictionary> ReadConfigurationFile(const MyAnsiString& Name);

// What a caller with feedback (a script's LoadConfiguration) tells the user
// when the import ended because the running firmware was not to be stopped
// (without a window the question takes Cancel): nothing was written into
// Device.
MyAnsiString StopDeclinedText(const TDevice& Device, const MyAnsiString& FileName);

// The question before an import of FileName stops the running firmware of
// Device: which file goes into which drive (as the project tree names it),
// then the question in the user's language. Two drives may be logged in.
MyAnsiString StopBeforeImportQuestion(const TDevice& Device, const MyAnsiString& FileName);

// What the message after work that left the drive's firmware stopped (a
// configuration import, a curve download, the motor wizard) adds: the
// firmware does not start again by itself.
inline constexpr const char* FirmwareStoppedNote =
    "The firmware of the drive is stopped. To start it again, reboot the drive (Drive, Reboot...).";

// How an export ended: Written when the file FileName (a stored name) was
// written, Place where it went as a person finds it (the storage object's
// Place: "\"<file>\"", or the entry of the archive a name in a folder that
// does not exist went to). An export that did not write (the selection
// cancelled, a service's check refused, the file could not be written) has
// told the user why itself.
struct TConfigSaveOutcome {
    bool Written = false;
    MyAnsiString FileName;
    MyAnsiString Place;
};
using TConfigSaveResponse = std::function<void(const TConfigSaveOutcome& Outcome)>;

class TConfigTransfer;
// Why a transfer asked of Running's device starts nothing while Running
// works: the drive, what runs with its file, and that the request may be
// made again once it has ended. Asked is what the user asked for
// ("exported", "imported").
MyAnsiString ConfigTransferBusyText(const TConfigTransfer& Running, const MyAnsiString& Asked);

// The data-item selection: for an export it sets the interfaces' FImpExpList
// (Items is nullptr), for an import it removes the unchecked entries from
// Items. False: Cancel. Without a selector everything is taken.
using TConfigItemSelector = std::function<bool(TConfigTransfer& Transfer, TSLArray* Items)>;
TConfigItemSelector SetConfigItemSelector(TConfigItemSelector Selector);

// The parameter trees of a file (Sources) against a device's modules: a
// source tree is compatible with the first module it fits (AreTreesCompatible
// with the user permission); Newer when one of those fits is newer than the
// module.
struct TConfigTreeCheck {
    std::vector<MyAnsiString> Compatible;
    bool Newer = false;
};
TConfigTreeCheck CheckConfigTrees(const std::vector<MyAnsiString>& Sources, const std::vector<MyAnsiString>& Modules,
                                  int Permission);

class TConfigTransfer : public TObject {
public:
    explicit TConfigTransfer(TDevice& ADevice);
    ~TConfigTransfer() override;
    TConfigTransfer(const TConfigTransfer&) = delete;
    TConfigTransfer& operator=(const TConfigTransfer&) = delete;

    static const char* ClassName() { return "TConfigTransfer"; }

    // Raises "TConfigTransfer.RegisterDataInterface: interface '<caption>'
    // already registered" for the same object twice and ".RegisterDataInterface:
    // type '<name>' already registered" for a type name taken.
    void RegisterDataInterface(TDataInterface& AInterface);
    void UnregisterDataInterface(TDataInterface& AInterface);
    // Registers the data interface of every service of the device that has
    // one (TDataInterfaceSource), in service order; one already registered is
    // left as it is.
    void RegisterServiceInterfaces();
    int GetInterfaceCount() const { return static_cast<int>(FInterfaceList.size()); }
    TDataInterface& GetInterface(int AIndex) const { return *FInterfaceList.at(static_cast<size_t>(AIndex)); }
    TDataInterface* GetInterfaceForType(const MyAnsiString& TypeName) const;

    // Each starts a transfer of AFileName (a stored name) and returns true;
    // while a transfer runs (Busy) it starts nothing and returns false.
    // Save's Done hears the export's outcome once the export is over. Load
    // asks which items to take; LoadAll takes every item.
    bool Save(const MyAnsiString& AFileName, TConfigSaveResponse Done = {});
    bool Load(const MyAnsiString& AFileName);
    bool LoadAll(const MyAnsiString& AFileName);
    bool LoadAllWithFeedback(const MyAnsiString& AFileName, TEndOfLoadResponse RespProc);
    // The running import's end message names its file (one a script
    // started: the script may have started others since).
    void NameFileAtEnd() { FNameFileAtEnd = true; }
    // Called once when the next import has ended (after its own message),
    // with whether it failed: ended early with an error ("Error by
    // configuration download!"). One with warnings only went in.
    void SetOnImportEnded(std::function<void(bool Failed)> Ended) { FOnImportEnded = std::move(Ended); }
    bool Busy() const { return FExecuteCommand != ecIdle; }
    // An import whose device leaves (a logout, going offline: Leaving) ends
    // there: no further item goes in, and its message says why. Each step of
    // the import looks; the module service calls it when it stops.
    void CutOffByLeaving();
    // A step of the transfer is under way: a question's loop runs what
    // happens now (the transfer cannot end before the question does).
    bool InStep() const { return FInStep; }
    // The file of the running or the last transfer.
    const MyAnsiString& FileName() const { return FFileName; }
    // The last import reached its items; it ended early (a check, a
    // question, an interface or the user stopped it).
    bool ActionSuccess() const { return FActionSuccess; }
    bool ImportAborted() const { return FImportAborted; }

    // The reading step of an import on a file's dictionary (nullptr: the
    // file could not be read): its checks and questions, then the items to
    // import in DataItems(). Called by the import; ImportAborted() tells the
    // outcome.
    void ReadConfiguration(TSLDictionary* File);

    TExecuteCommand ExecuteCommand() const { return FExecuteCommand; }
    TExecuteControl& ExecuteControl() const { return *FExecuteControl; }
    TDevice& Device() const { return FDevice; }
    const std::vector<std::unique_ptr<TDataItem>>& DataItems() const { return FDataItemList; }

private:
    bool Start(TExecuteCommand Command, const MyAnsiString& AFileName, bool AllItems);
    bool StartLoad(const MyAnsiString& AFileName, bool AllItems, bool Feedback);
    void ExecuteWork(TExecuteControl& Ctrl);
    void RunStep(TExecuteControl& Ctrl, TDataInterface& Interface, int32_t Command, TDataItem* Item);
    bool RunInterfaces(TExecuteControl& Ctrl, int32_t Command);
    bool RunItems(TExecuteControl& Ctrl, int32_t Command);
    void Finish();
    // "The configuration '<file>' was not imported whole into <drive>".
    MyAnsiString NotWholeText() const;
    void GetDataItems();
    void CollectDataItems();
    void SaveToFile();
    void LoadFromFile();
    bool LoadFromFileChecked(TSLDictionary& File);
    void LeftOutItem(int Index, TSLDictionary* Info);
    bool FirmwareRunning() const;
    bool TakeServiceAbort();

    void Log(const MyAnsiString& Msg);

    TDevice& FDevice;
    MyAnsiString FFileName;
    bool FActionSuccess = false;
    bool FImportAborted = false;
    bool SaveAbort = false;
    bool FSaved = false; // the export wrote its file
    MyAnsiString FSavedPlace; // where (TSLStorageObject::Place)
    TConfigSaveResponse FSaveDone; // the running export's caller
    // Called once on the first idle step after a transfer is over.
    std::function<void()> FResponseEvent;
    std::function<void(bool)> FOnImportEnded;
    std::vector<TDataInterface*> FInterfaceList; // not owned
    std::vector<std::unique_ptr<TDataItem>> FDataItemList;
    std::unique_ptr<TExecuteControl> FExecuteControl;
    TExecuteCommand FExecuteCommand = ecIdle;
    bool LoadAllFlag = false;
    bool FNameFileAtEnd = false; // the end message names the file
    bool EndOfLoadFeedback = false;
    TEndOfLoadResponse FOnEndOfLoadFeedback;
    int ExecuteState = 0;
    int ExecuteIndex = 0;
    int LogWindowId = 0;
    bool StopRequest = false;
    bool FWasRunning = false; // the firmware ran when the import began
    TFirmwareStopCheck StopCheck;
    bool FUserAbort = false;
    bool FFileErrorShown = false; // the reading told the user what is wrong with the file
    MyAnsiString FExportFailure; // the first item of the export whose data could not be read
    bool FStopDeclined = false; // the firmware runs and its stop was not granted
    bool FCutOff = false; // the device left while the import ran
    bool FInStep = false; // ExecuteWork runs (a question inside it is open)
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    MyAnsiString FAbortReason; // why the import ended before its items, in words (a declined question)
    std::vector<MyAnsiString> FLeftOutItems; // items of the file no interface takes, in words
    void FileError(const MyAnsiString& Text);
};

} // namespace vo
