#pragma once
// The documents of a drive's parameter tree: the printout "Parameter
// Configuration" of one directory (action 1), the parameter value lists
// (".pvl" blocks of the changed values, action 3, or of all values, action
// 4), the UPID list and the HTML reference of parameters and variables
// (action 5). A document of Execute is made in the turn of the writer's own
// client of the parameter service, so that it never interleaves with a
// view's reads and writes.
//
// Use: set FDeviceName (and FPermission, FFileName, FFirmwareLayers),
// Execute(action, directory); the printout goes to the current printer
// (kernel/prtPCtx.h) when the client's turn comes. GUI thread only.
//
// List files are 8-bit text (CP1252), lines ending in CR LF. The value list
// and the UPID list are appended to a file the caller made with
// CreateListFile, or, with FListFileType set, make the whole file
// themselves; the HTML reference creates its file. A file made whole
// replaces the old one only once it is complete. The value list holds the
// drive's passwords: a file it creates is readable by its owner only.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "parameters/LineFile.h"
#include "platform/AnsiString.h"
#include <utility>

namespace vo {

class TParameter;
class TParameterService;
class TPLDocument;
class TServiceClient;
class TVarItem;
class TVariableService;

enum class TTreePrintState : std::uint8_t { stReady,
                                            stPrint,
                                            stSaveDiffs,
                                            stSaveAll,
                                            stCreateHtmlTreeDoc };

class TParameterTreePrint {
public:
    TParameterTreePrint();
    ~TParameterTreePrint();
    TParameterTreePrint(const TParameterTreePrint&) = delete;
    TParameterTreePrint& operator=(const TParameterTreePrint&) = delete;

    // Queues a document of the drive FDeviceName: action 1 prints the
    // directory P, 3 and 4 append the value list of the changed or of all
    // values to FFileName, 5 writes the HTML reference to FFileName and opens
    // it in the desktop's handler. False while a document is pending or when the drive has
    // no parameter service; another action code only queues the client,
    // whose turn then ends at once.
    bool Execute(std::uint8_t Action, TParameter* P);

    // The client's execute handler: makes the pending document, or ends the
    // client's turn when none is pending.
    void Work(TServiceClient& Client);
    void ServiceClientNotify();
    // The printout of FSelectedPrintPar (the current printer).
    void PrintParameters();
    // The printout of ADirectory of AService now, without a turn of the
    // client (the caller is in a turn of its own, or owns the service).
    void PrintParametersOf(TParameterService& AService, TParameter& ADirectory);

    // Creates (empties) FileName and writes "@FileType," + FileType and
    // "@FormatVersion,1".
    static void CreateListFile(const std::filesystem::path& FileName, const MyAnsiString& FileType,
                               TFileSecrecy Secrecy = fsPublic);
    // Appends those two lines to FileName, which must exist (a file made in
    // steps, whose first step they are: no replacement of it is made).
    // Errors name the file ShownName (empty: FileName's stored form).
    static void AppendListHead(const std::filesystem::path& FileName, const MyAnsiString& FileType,
                               const MyAnsiString& ShownName = {});
    // Appends the value-list blocks of AService to FFileName: SaveAttribute 1
    // only values that differ from their defaults, 2 all values.
    void SaveParametersOf(TParameterService& AService, std::uint8_t SaveAttribute);
    // The same for the service of Execute.
    void SaveParameters(std::uint8_t SaveAttribute);
    // Appends the value-list blocks of AService to FileName (SaveAttribute
    // as above; errors name the file ShownName, empty: FileName's stored
    // form) with a writer of its own: the program's writer, its settings
    // and a document it has pending stay as they are.
    static void AppendValueList(TParameterService& AService, std::uint8_t SaveAttribute,
                                const std::filesystem::path& FileName, const MyAnsiString& ShownName);
    // Appends the UPID list of AService (and of its drive's variable
    // service) to FFileName.
    void CreateUPIDList(TParameterService& AService);
    // Writes the HTML reference of the service of Execute (or of
    // SetServices) to FFileName.
    void CreateHtmlTreeDoc();
    void AddParHtmlDescription(TParameter& P);
    void AddVarHtmlDescription(TVarItem& V);
    // The services the HTML reference describes, without Execute.
    void SetServices(TParameterService* AParameters, TVariableService* AVariables) {
        FParameterService = AParameters;
        FVariableService = AVariables;
    }

    TTreePrintState State() const noexcept { return FState; }
    std::uint8_t CurrentAction() const noexcept { return FCurrentAction; }
    TServiceClient& Client() const noexcept { return *FServiceClient; }
    TParameterService* Service() const noexcept { return FParameterService; }

    const MyAnsiString& DeviceName() const { return FDeviceName; }
    void SetDeviceName(MyAnsiString Value) { FDeviceName = std::move(Value); }
    std::uint8_t Permission() const { return FPermission; }
    void SetPermission(std::uint8_t Value) { FPermission = Value; }
    bool IncludeRoot() const { return FIncludeRoot; }
    void SetIncludeRoot(bool Value) { FIncludeRoot = Value; }
    const std::filesystem::path& FileName() const { return FFileName; }
    void SetFileName(std::filesystem::path Value) { FFileName = std::move(Value); }
    const MyAnsiString& ShownName() const { return FShownName; }
    void SetShownName(MyAnsiString Value) { FShownName = std::move(Value); }
    const MyAnsiString& ListFileType() const { return FListFileType; }
    void SetListFileType(MyAnsiString Value) { FListFileType = std::move(Value); }
    std::int32_t FirmwareLayers() const { return FFirmwareLayers; }
    void SetFirmwareLayers(std::int32_t Value) { FFirmwareLayers = Value; }

private:
    void PrintParametersCallback(TParameter& P);
    // What one value list or UPID list keeps while it is written (ParList.cpp).
    struct TListWalk;
    // The list-file frame: the blocks of the level-1 directories.
    void WriteBlocks(TParameterService& AService, bool UPIDList);
    void BlockHead(TListWalk& W, const TParameter& First, bool UPIDList);
    void SaveParametersCallback(TListWalk& W, TParameter& P);
    void UPIDListCallback(TListWalk& W, TParameter& P);
    // A list: appended to FFileName, or made whole with FListFileType.
    void OpenListFile(TFileSecrecy Secrecy);
    void OpenFile(bool Append);
    // After an error: a file made whole is dropped (the old one stays); of
    // an appended file the lines given so far stay.
    void CloseFile() noexcept {
        FTextFile.Abandon();
        FListFileType.clear();
    }

    bool ChangedParFound = false;
    std::uint8_t FSaveAttribute = 2;
    TLineFile FTextFile;
    MyAnsiString FFullPath; // the path of the parameter being written
    MyAnsiString FPathText; // and its path text in the HTML reference

    std::uint8_t FCurrentAction = 0;
    TParameterService* FParameterService = nullptr;
    TVariableService* FVariableService = nullptr;
    int FISmall = 0;
    int FISmallBold = 0;
    std::unique_ptr<TServiceClient> FServiceClient;
    TTreePrintState FState = TTreePrintState::stReady;
    TParameter* FRootParameter = nullptr;
    TParameter* FSelectedPrintPar = nullptr;
    TPLDocument* PrintDoc = nullptr; // while a printout is made

private:
    // Set by the caller before Execute.
    MyAnsiString FDeviceName;
    std::uint8_t FPermission = 0x40; // only parameters readable with it
    bool FIncludeRoot = false; // the printed directory's own line
    std::filesystem::path FFileName; // list file or HTML reference
    // The name errors give for FFileName where it stands in for the file the
    // user chose (a temporary that replaces it later); empty: FFileName's
    // stored form.
    MyAnsiString FShownName;
    // Set: the next value list or UPID list creates FFileName with the
    // header of this file type ("PVL", "UPID_LIST") instead of appending;
    // cleared when that list ends.
    MyAnsiString FListFileType;
    std::int32_t FFirmwareLayers = 0; // HTML reference: bits 1, 2, 4, 8
};

// The program's writer, made on first use.
TParameterTreePrint& ParameterTreePrint();

} // namespace vo
