#pragma once
// The documents of a drive's parameter tree: the printout "Parameter
// Configuration" of one directory (action 1). A document is made in the turn
// of the writer's own client of the parameter service, so that it never
// interleaves with a view's reads and writes.
//
// Use: set FDeviceName (and FPermission), Execute(1, directory); the
// printout goes to the current printer (kernel/prtPCtx.h) when the client's
// turn comes. GUI thread only.
#include <cstdint>
#include <memory>

#include "platform/AnsiString.h"

namespace vo {

class TParameter;
class TParameterService;
class TPLDocument;
class TServiceClient;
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
    // directory P. False while a document is pending or when the drive has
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

    TTreePrintState State() const noexcept { return FState; }
    std::uint8_t CurrentAction() const noexcept { return FCurrentAction; }
    TServiceClient& Client() const noexcept { return *FServiceClient; }
    TParameterService* Service() const noexcept { return FParameterService; }

    // Set by the caller before Execute.
    MyAnsiString FDeviceName;
    std::uint8_t FPermission = 0x40; // only parameters readable with it
    bool FIncludeRoot = false; // the printed directory's own line

private:
    void PrintParametersCallback(TParameter& P);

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
};

// The program's writer, made on first use.
TParameterTreePrint& ParameterTreePrint();

} // namespace vo
