#pragma once
// The curve service of a device ("CurveService"): the curves the user edits
// (the help list, never in the drive) and the curves stored in the drive, or
// to be stored there (the download list). The archived scripts
// "CurveReader.sct" and "CurveWriter.sct" move the download list between the
// drive and the program as curve records ({"Info": object info, "Data":
// {"Info": header, "Data": points}}); the service checks a download first
// (unique IDs, the drive's curve memory). It creates curves with the
// generators through the creation dialog, joins curves, numbers them and
// keeps both lists in configuration files through its data interface
// "Curves". Everything runs on the main scheduler in the GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "curves/CurWizar.h"
#include "devices/DataIntf.h"
#include "devices/StatSrv.h"
#include "devices/DevMan.h"
#include "kernel/UserPrompt.h"
#include "parameters/DatTypes.h"
#include "platform/AnsiString.h"
#include "platform/Time.h"

namespace vo {

class TCurve;
class TCurveDataInterface;
class TDeviceUnit;
class TModelItem;
class TModuleService;
class TMxSignal;
class TMxTask;
class TScriptTaskInterface;
class TServiceProvider;
class TUnitService;
class TWizardFlow;

enum class TCurveWorkState : std::uint8_t { ssReady,
                                            ssCreateNew,
                                            ssUpload,
                                            ssDownload };

// The creation dialog as the service uses it: it shows the wizard flow
// modally and returns mrOk only when the user finished it. The windows
// install the form; tests install a scripted one.
class TCurveCreationDialog {
public:
    virtual ~TCurveCreationDialog() = default;
    virtual TModalResult ShowModal(TWizardFlow& Flow) = 0;
};
// The installed dialog (nil: none, every creation is cancelled). Returns the
// one before.
TCurveCreationDialog* SetCurveCreationDialog(TCurveCreationDialog* Dialog);
TCurveCreationDialog* CurveCreationDialog();

// The points of a curve value file: one value a line, in the unit system US,
// converted to raw by the curve's Y unit; empty lines are skipped, a line
// end may be CR LF. A line that is no number raises EConvertError, a value
// beyond the 32-bit raw range raises Exception naming its line.
std::vector<std::int32_t> ReadCurveValues(std::string_view Text, const TDeviceUnit& Y, TUnitSystem US);

// The words of the writer script's error: the drive's result code named.
MyAnsiString CurveWriteFailureText(const MyAnsiString& ScriptError);

// The notification of an ended download.
using TCurveDownloadResponse = std::function<void()>;

// A download into a drive whose firmware runs stops the firmware first and
// waits this long at most for it to stop; then it is aborted.
extern TTimeConstant CurveStopTimeout;

class TCurveService : public TDeviceService, public TDataInterfaceSource, public TCurveDownloadState {
public:
    static constexpr int ModelImageIndex = 17;
    static constexpr int MaxCurveID = 100;
    static constexpr std::int32_t DefaultMaxDataSize = 65280;
    static constexpr const char* ReaderScript = "archive://Archives\\CurveCreator\\CurveReader.sct";
    static constexpr const char* WriterScript = "archive://Archives\\CurveCreator\\CurveWriter.sct";

    TCurveService(TDevice& AOwner, TSLDictionary* AProfDict);
    ~TCurveService() override;

    const char* ClassName() const override { return "TCurveService"; }

    void StartUp(bool& Wait) override;
    // Waits while a transfer is under way (it ends at its next step, the
    // drive leaving), then removes the node.
    void ShutDown(bool& Wait) override;
    void Kill() override;
    // Curves of the edit list that were made or changed here, and, on an
    // online drive, curves of the download list not downloaded yet.
    std::vector<MyAnsiString> UnsavedWork() const override;

    TDataInterface* GetDataInterface() override;

    bool GetReady() const { return WorkState == TCurveWorkState::ssReady; }
    TCurveWorkState GetWorkState() const { return WorkState; }

    // Transfers (ignored unless ready).
    void Upload(bool Debug);
    void Download(bool Debug, TCurveDownloadResponse Resp = {});

    // Lists.
    int GetNumberOfHelpCurves() override { return static_cast<int>(HelpCurvesList.size()); }
    int GetNumberOfDownloadCurves() override { return static_cast<int>(DownloadCurvesList.size()); }
    TCurve* GetHelpCurveAtIndex(int Index) const;
    TCurve* GetDownloadCurveAtIndex(int Index) const;
    // The raw data export's view of the lists (nothing outside them).
    MyAnsiString GetCurveName(bool Help, int Index) override;
    int32_t GetID(bool Help, int Index) override;
    void WriteRawDataToFile(bool Help, int Index, const MyAnsiString& FileName, const MyAnsiString& ShownName) override;
    // Inserts before Index (the count or more appends); the list owns it.
    void InsertEdit(std::unique_ptr<TCurve> Curve, int Index);
    void InsertDownload(std::unique_ptr<TCurve> Curve, int Index);
    void ShiftEdit(TCurve* Curve, int ToIndex);
    void RemoveEdit(TCurve* Curve);
    // A downloaded curve of an online drive is only marked for deletion
    // (the next download deletes it in the drive); any other is freed.
    void RemoveDownload(TCurve* Curve);
    bool GetDownloadDone() override;
    // False when an ID of 1..100 is carried by two download curves, curves
    // marked for deletion counted.
    bool AreIDUnique() override;
    void AutoNumerateCurves();
    TCurve* CreateNew();
    // The name of a curve other than Except with ID in Except's list (the
    // edit list for none); empty when there is none.
    MyAnsiString CurveNameWithID(std::int32_t ID, const TCurve* Except) const;
    // Whether a curve other than Except in Except's list (the edit list for
    // none) has the name, in any letter case.
    bool CurveNameUsed(const MyAnsiString& Name, const TCurve* Except) const;
    void JoinEdit(const std::vector<TCurve*>& JoinCurveList);
    void EditCurveProperties(TCurve& Curve);

    // The proposed number of points of a join of curves of SI X lengths
    // Lengths and smallest resolution Resolution.
    static std::int32_t JoinProposal(double TotalLength, double Resolution, int Count);

    TServiceProvider& Provider() { return *FServiceProvider; }
    TModelItem* Model() const { return FModel; }
    TModuleService* ModuleService() const { return FModuleService; }
    TUnitService* UnitService() const { return FUnitService; }
    const TCurveUnits* Units() const { return FUnits.get(); }
    std::int32_t MaxDataSize() const { return FMaxDataSize; }
    // The drive's curve information (nil without the module service's).
    TSLDictionary* CurveInfo() const;
    // "MaxNumberOfCurves" of the curve information, else 100.
    std::int32_t MaxNumberOfCurves() const;
    bool Online() const;

    // The message of the last download check that aborted (empty after a
    // download that went).
    const MyAnsiString& LastAbortMessage() const { return FLastAbort; }
    // Why the last download did not reach the drive (a check that aborted
    // it, the drive's refusal); empty after one that went.
    const MyAnsiString& LastDownloadError() const { return FDownloadError; }

private:
    friend class TCurveDataInterface;
    class TDeviceUnit;
    void Execute();
    void Work();
    void Signal();
    void StartUpload();
    void StartDownload();
    // True while the download waits for the firmware it stopped.
    bool WaitForStoppedFirmware();
    void AbortDownload(const MyAnsiString& Msg);
    // A download the drive's logout cut off (ScriptError: how the writer
    // script ended, empty when it had not begun): told, and answered.
    void EndDownloadAtLogout(const MyAnsiString& ScriptError);
    // A stop that waited for the transfer ends once nothing runs.
    void EndOfWork();
    void PrepareScriptTask(const char* Name);
    void ScriptResponse(TScriptTaskInterface& Task);
    void UploadDone(bool Success, TScriptTaskInterface& Task);
    void DownloadDone(bool Success, const MyAnsiString& Error);
    void CallResp();
    void Adopt(TCurve& Curve);
    std::unique_ptr<TCurve> CurveFromRecord(TSLDictionary& Record);
    void ClearDownloadList();

    TModuleService* FModuleService = nullptr;
    TUnitService* FUnitService = nullptr;
    TStatusService* FStatusService = nullptr;
    std::unique_ptr<TCurveDataInterface> DataInterface;
    std::vector<std::unique_ptr<TCurve>> HelpCurvesList;
    TCurveDownloadResponse FResp;
    std::vector<std::unique_ptr<TCurve>> DownloadCurvesList;
    std::unique_ptr<TMxTask> WorkTask;
    std::unique_ptr<TMxSignal> WorkSignal;
    TCurveWorkState WorkState = TCurveWorkState::ssReady;
    std::int32_t FMaxDataSize = DefaultMaxDataSize;
    bool DebugMode = false;
    std::unique_ptr<TScriptTaskInterface> ScriptTask;
    std::unique_ptr<TServiceProvider> FServiceProvider;

    std::unique_ptr<TCurveUnits> FUnits;
    bool FShutDownRequest = false;
    bool FTransferRunning = false; // a script answer is due
    bool FModelBracket = false; // the model manager's update bracket of an upload is open
    MyAnsiString FLastAbort;
    MyAnsiString FDownloadError;
    std::int64_t FNextWait = 0; // how long the work task waits after its step
    int FStopPolls = -1; // looks at the stopping firmware so far; -1: no stop asked
    TFirmwareStopCheck FStopCheck;
    std::shared_ptr<bool> FAlive;
};

} // namespace vo
