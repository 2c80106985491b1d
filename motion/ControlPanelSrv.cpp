/*
 * Runs a drive's control panel as a state machine over FWorkState. Outside requests set a bit in
 * PendingRequest; Execute, called by the work task, turns one bit at a time into a request state
 * and asks the variable service for a turn. VariableClientExecute issues that state's reads or
 * writes, and VariableClientUpdate then asks for the next turn or goes back to ssReady. With
 * nothing pending, the cyclic variables are read one by one along the same path. StartInGuard must
 * find the variables and build the selection before the task starts. The command catalogue can
 * also be written out as HTML.
 */
#include "motion/ControlPanelSrv.h"

#include "devices/SrvNeeds.h"

#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "comm/OvraClnt.h"
#include "comm/ServActr.h"
#include "kernel/CsServices.h"
#include "kernel/Debug.h"
#include "kernel/ModTree.h"
#include "kernel/MxTLib20.h"
#include "kernel/PrgVars.h"
#include "kernel/ShellServices.h"
#include "kernel/UserPrompt.h"
#include "kernel/functions.h"
#include "parameters/ParSrv.h"
#include "parameters/Parameter.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/varItem.h"
#include "parameters/varService.h"
#include "diagnostics/msMsgSrv.h"
#include "motion/CmdParInput.h"
#include "platform/Exception.h"
#include "platform/ReplaceFile.h"
#include "platform/FileNames.h"
#include "storagelib/SL20Dic.h"
#include "storagelib/SL20Elm.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <fstream>
#include <string_view>

namespace vo {

namespace {

MyAnsiString Hex(const char* F, std::int32_t V) {
    char buf[32];
    std::snprintf(buf, sizeof buf, F, static_cast<unsigned>(V));
    return buf;
}

} // namespace

// Builds the whole page as one string, each line closed with CR LF by the line helper. Every
// command gets a table of its properties and then a table of its parameters, whose first row is
// the fixed header entry at offset 0; a command without parameters shows just that row.
MyAnsiString MotionCmdListHtml(const TMotionCmdCatalogue& Catalogue, TUnitService* AUnitService,
                               const MyAnsiString& Language) {
    MyAnsiString out;
    const auto line = [&](std::string_view L) {
        out += L;
        out += "\r\n";
    };
    // The first row of a table also carries the column widths, 25% and 75%; the later rows leave
    // them out.
    const auto row = [&](std::string_view Label, const MyAnsiString& Value, bool First = false) {
        line("<tr valign=\"TOP\">");
        line(First ? MyAnsiString("<td width=25%><b>") + MyAnsiString(Label) + "</b></td>"
                   : MyAnsiString("<td><b>") + MyAnsiString(Label) + "</b></td>");
        line((First ? "<td width=75%>" : "<td>") + Value + "</td>");
        line("</tr>");
        line("");
    };
    const auto head = [&](std::string_view Width, std::string_view Text) {
        line(MyAnsiString("<td WIDTH=\"") + MyAnsiString(Width) +
             "\" VALIGN=\"TOP\" BGCOLOR=\"#000000\"><b><font COLOR=\"#ffffff\">" + MyAnsiString(Text) +
             "</font></b></td>");
    };
    const auto cell = [&](const MyAnsiString& Text) { line("<td VALIGN=\"TOP\">" + Text + "</td>"); };

    line("<html>");
    line("<head>");
    line("<meta HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=windows-1252\">");
    line("<title>Motion Command Object Reference Documentation</title>");
    line("</head>");
    line("<body>");
    line("");
    line("");
    line("<p><h1>Motion Command Object Reference Documentation</h1></p>");
    line("");
    line("");
    line("<p><h2>Motion Commands:</h2></p>");
    line("");
    for (const auto& c : Catalogue.MotionCmdList()) {
        const MyAnsiString header = Catalogue.GetHeaderValStr(*c);
        line("");
        line("<p><h3>" + c->Caption() + " (" + header + ")</h3></p>");
        line("");
        line("<table rules=none  border=0 width=600>");
        line("");
        row("Command Name:", c->Caption(), true);
        row("Master ID:", Hex("%2.2X", c->MasterID()) + "h");
        row("Sub ID:", Hex("%1.1X", c->SubID()) + "h");
        row("Size:", std::to_string(c->GetByteSize()) + " Bytes");
        row("Description:", c->PropList().GetHtmlInfoStr(Language));
        line("</table>");
        line("<p>");
        line("<table BORDER CELLSPACING=0 CELLPADDING=3 WIDTH=600>");
        line("<tr>");
        head("10%", "Name");
        head("10%", "Byte Offs.");
        head("50%", "Description");
        head("10%", "Type");
        head("20%", "Unit");
        line("</tr>");
        line("");
        line("<tr>");
        cell("Header");
        cell("0");
        cell("Master ID, SubID, Toggle Bits (= " + header + ")");
        cell("UInt16");
        cell("-");
        line("</tr>");
        for (int n = 1; n <= c->ParCount(); ++n) {
            // The printed number starts at 1 while Par counts from 0, so "1. Par" is Par(0).
            const TMotionCmdPar& p = c->Par(n - 1);
            line("");
            line("<tr>");
            cell(std::to_string(n) + ". Par");
            cell(std::to_string(p.FByteOffset));
            cell(p.FCaption);
            cell(p.GetParTypeStr());
            cell(p.GetIncUnitStr(AUnitService));
            line("</tr>");
            line("");
        }
        line("</table>");
        line("<p><br>&#160;</p>");
    }
    line("</body>");
    line("</html>");
    return out;
}

void CreateHtmlMotionCmdListDoc(const TMotionCmdCatalogue& Catalogue, const MyAnsiString& FileName,
                                TUnitService* AUnitService, const MyAnsiString& Language) {
    const MyAnsiString text = MotionCmdListHtml(Catalogue, AUnitService, Language);
    // The stored path is turned into a real one only for the write; the message names the path as
    // the caller gave it. Any result but 0 is a failure and raises.
    if (const int error = ReplaceFileContent(StoredPathToRealPath(FileName), text))
        throw Exception("File " + FileName + " could not be written: " + FileErrorText(error));
}

// ================================================================== service

namespace {

// One variable is read per pause. The cyclic list has 15 fixed positions and up to 8 IO words, so
// a round of 23 positions spends about 460 ms in pauses alone.
constexpr std::int64_t CyclePause = 20; // ms between two cyclic reads
constexpr std::int64_t StoppedPause = 200; // ms while the firmware does not run

const char* const X4Captions2[] = {"X4.11 ", "X4.10 ", "X4.9 ", "X4.8 ", "X4.7 ", "X4.6 ", "X4.5", "X4.4", "X4.3"};
const char* const X4Captions4[] = {"X4.12 ", "X4.11 ", "X4.10 ", "X4.9 ", "X4.8 ",
                                   "X4.7 ", "X4.6 ", "X4.5", "X4.4", "X4.3"};
// Indexes 0 to 5 are bits 0 to 5 of the input words and indexes 6 to 11 are bits 0 to 5 of the
// output words, so X14.17 at index 6 is output bit 0.
const char* const X14Captions[] = {"X14.14", "X14.2 ", "X14.15", "X14.3 ", "X14.16", "X14.4 ",
                                   "X14.17", "X14.5 ", "X14.18", "X14.6 ", "X14.19", "X14.7 "};

// Index shared by IOVarNames, FIOVars, FIOIndex and FIOWords. The order must follow IOVarNames:
// ioX4OutMask is 4 and so stands for variable 6067. A new entry has to go into both lists at the
// same place.
enum { ioDigInpForceMask,
       ioDigInpForceValue,
       ioDigOutForceMask,
       ioDigOutForceValue,
       ioX4OutMask,
       ioIOStateWord,
       ioDigInpWord,
       ioDigOutWord };
const char* const IOVarNames[] = {"6062", "6063", "6065", "6066", "6067", "6068", "6061", "6064"};

// Cuts the value to 32 bits before printing, so a negative one is written as its 32-bit pattern: 5
// gives $05 and -1 gives $FFFFFFFF.
MyAnsiString HexWrite(std::int64_t V) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "$%02llX", static_cast<unsigned long long>(static_cast<std::uint32_t>(V)));
    return buf;
}

} // namespace

// Creates the signal and the task but does not start the task; StartInGuard does that once the
// variables and the selection exist. Until then the service is only a model item in the tree.
TControlPanelService::TControlPanelService(TDevice& AOwner, TSLDictionary* AProfDict)
    : TDeviceService(AOwner, AProfDict), FError(std::make_unique<TError>()) {
    FMinReadPermission = 1;
    FMinWritePermission = 3;
    CreateServiceModel(97, ControlPanelManager().ModelView());
    // The panel leads the drive's services in the tree.
    if (TModelItem* drive = FModel ? FModel->Parent() : nullptr; drive && drive->GetChildCount() > 1) {
        drive->RemoveChild(*FModel);
        drive->InsertChild(0, *FModel);
    }
    FServiceProvider = std::make_unique<TServiceProvider>(this, "Control Panel Service");
    WorkSignal = std::make_unique<TMxSignal>();
    WorkTask = std::make_unique<TMxTask>("ControlPanelSrv");
    WorkTask->SetOnExecute([this](TMxTask& Sender) { Execute(Sender); });
    FWorkState = ssReady;
}

TControlPanelService::~TControlPanelService() {
    // The task goes first because Execute uses the signal, the clients and the provider that are
    // torn down after it.
    WorkTask.reset();
    for (auto* c : {FParameterClient.get(), FVariableClient.get(), FStatusClient.get()})
        if (c && c->GetConnected()) c->Disconnect();
    FParameterClient.reset();
    FVariableClient.reset();
    FStatusClient.reset();
    // A batch broken off halfway may have left the provider's update open; it is closed while the
    // provider still exists.
    if (FUpdateOpen) FServiceProvider->EndOfUpdate();
    FServiceProvider.reset();
    if (FModel) {
        // The item is taken out of the tree and loses its link to the service before the reference
        // is released.
        if (FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
        FModel->SetData(nullptr);
        FModel->Release();
        FModel = nullptr;
    }
}

// ------------------------------------------------------------------ start and stop

namespace {

MyAnsiString JoinedNames(const std::vector<MyAnsiString>& Names) {
    MyAnsiString s;
    for (const MyAnsiString& n : Names) s += (s.empty() ? "" : ", ") + n;
    return s;
}

} // namespace

// Looks for the services in two steps so that the log can tell a missing service from one of
// another class. Only a true result means that all six pointers are set, and StartUp goes on to
// dsStarting on that alone.
bool TControlPanelService::FindServices() {
    TDevice& d = Owner();
    const struct {
        const char* Name;
        const char* Line;
    } needed[] = {
        {"ModuleService", "couldn't start Control Panel service: module service does not exist"},
        {"UnitService", "couldn't start Control Panel service: Unit service does not exist"},
        {"ParameterService", "couldn't start Control Panel service: parameter service does not exist"},
        {"VariableService", "couldn't start Control Panel service: variable service does not exist"},
        {"StatusService", "couldn't start Control Panel service: Status service does not exist"},
        {"ErrorsService", "couldn't start Control Panel service: Errors service does not exist"},
    };
    for (const auto& n : needed)
        if (!d.ServiceExists(n.Name)) {
            LogError(n.Line);
            return false;
        }
    FModuleService = d.FindService<TModuleService>("ModuleService");
    FUnitService = d.FindService<TUnitService>("UnitService");
    FParameterService = d.FindService<TParameterService>("ParameterService");
    FVariableService = d.FindService<TVariableService>("VariableService");
    FStatusService = d.FindService<TStatusService>("StatusService");
    FErrorsService = d.FindService<TErrorsService>("ErrorsService");
    if (!FModuleService || !FUnitService || !FParameterService || !FVariableService || !FStatusService ||
        !FErrorsService) {
        LogError("couldn't start Control Panel service: a required service is of another class");
        return false;
    }
    return true;
}

// Called repeatedly while the service starts. The first call, from dsStopped, finds the services
// and moves to dsStarting or dsError. Later calls in dsStarting return without a change until the
// needed services have started, and then run StartInGuard. Wait is set to false on every path.
void TControlPanelService::StartUp(bool& Wait) {
    Wait = false;
    if (FServiceStatus == dsStopped) {
        // ShutDown takes the model item out of the tree and removes the task's handler; both are
        // put back here.
        if (FModel && !FModel->Parent()) Owner().Model().InsertChild(0, *FModel);
        WorkTask->SetOnExecute([this](TMxTask& Sender) { Execute(Sender); });
        SetServiceStatus(FindServices() ? dsStarting : dsError);
        return;
    }
    if (FServiceStatus != dsStarting) return;
    // Asked only once the module service has started. A service that is not active, or one where
    // the user has neither read nor write permission, ends in dsDisabled with its tree item
    // hidden, and no further start is tried from there.
    if (FModuleService->ServiceStatus() == dsStarted &&
        (!FModuleService->IsServiceActive(Name(), true) || (!GetHasReadPermission() && !GetHasWritePermission()))) {
        SetServiceStatus(dsDisabled);
        if (FModel) FModel->Hide();
        return;
    }
    if (!NeededServicesStarted(*this, {FModuleService, FParameterService, FVariableService, FStatusService, FErrorsService}))
        return;
    try {
        StartInGuard();
    } catch (const std::exception& e) {
        LogError(MyAnsiString("couldn't start Control Panel service: ") + e.what());
        SetServiceStatus(dsError);
    }
}

// May run several times: a lookup that finds nothing clears complete, and the method returns with
// the status still dsStarting. For that reason each client is created only if it does not exist
// yet, while the lookups are simply repeated. Past the completeness test the catalogue is loaded,
// the selection is built and the task is started.
void TControlPanelService::StartInGuard() {
    TParameterService& ps = *FParameterService;
    TVariableService& vs = *FVariableService;
    if (!FParameterClient) {
        FParameterClient = std::make_unique<TServiceClient>();
        FParameterClient->SetOnUpdate([this](TServiceClient&) { ParameterClientUpdate(); });
        FParameterClient->Connect(ps.Provider());
    }
    bool complete = true;
    for (int i = 0; i < 16; ++i) {
        FCtrlFixCopyMaskParArr[static_cast<std::size_t>(i)] = ps.FindParameter(5100 + i);
        complete = complete && FCtrlFixCopyMaskParArr[static_cast<std::size_t>(i)];
    }
    FMCSWTreeID = ps.FindParameter(1377);
    if (!FMCSWTreeID) throw Exception("parameter 1377 does not exist");
    // -1 stands for an unknown tree and differs from every known ID, which makes
    // FillIOParameterTables fill the tables as soon as the ID has a value.
    MCSWTreeIDValue = -1;
    FillIOParameterTables();
    // These sixteen do not count towards complete; GetCtrlSourceString skips a parameter that is
    // missing here.
    for (int i = 0; i < 16; ++i) FCtrlIntfCopyMaskParArr[static_cast<std::size_t>(i)] = ps.FindParameter(5120 + i);
    FRunModePar = ps.FindParameter(5200);
    for (int i = 0; i < 4; ++i) F16BitScalePar[static_cast<std::size_t>(i)] = ps.FindParameter(5205 + i);
    // The fourth scale parameter is left out of the test on purpose of the lookup: Get16BitScale
    // uses 1 where it does not exist.
    complete = complete && FRunModePar && F16BitScalePar[0] && F16BitScalePar[1] && F16BitScalePar[2];
    // Takes over the values the parameters already hold, without waiting for a notification. The
    // variable items may still be null at this point, so the method tests for them.
    if (complete) ParameterClientUpdate();

    if (!FVariableClient) {
        FVariableClient = std::make_unique<TServiceClient>();
        FVariableClient->SetOnUpdate([this](TServiceClient& C) { VariableClientUpdate(C); });
        FVariableClient->SetOnExecute([this](TServiceClient& C) { VariableClientExecute(C); });
        FVariableClient->Connect(vs.Provider());
    }
    FCtrlFixVarItem = vs.FindVariable("6004");
    FCtrlFixCopyMaskVarItem = vs.FindVariable("6001");
    FActCtrlVarItem = vs.FindVariable("6000");
    complete = complete && FCtrlFixVarItem && FCtrlFixCopyMaskVarItem && FActCtrlVarItem;
    for (int i = 0; i < 16; ++i) {
        const TVarItem* c = vs.FindVariable(std::to_string(7510 + i));
        // A flag the drive has no variable for is shown as "Reserved" and does not hold up the
        // start.
        FCtrlFlagCaptionArr[static_cast<std::size_t>(i)] = c ? c->Caption() : MyAnsiString("Reserved");
        const TVarItem* s = vs.FindVariable(std::to_string(7530 + i));
        FStatusFlagCaptionArr[static_cast<std::size_t>(i)] = s ? s->Caption() : MyAnsiString("Reserved");
        FWarningArr[static_cast<std::size_t>(i)].Init(vs.FindVariable(std::to_string(7550 + i)), i);
    }
    // The order of this list is fixed, because UpdateCyclicReadVars reads it by position: 0 is
    // 6001, 3 is 6005, 14 is 6020. A variable that is not found is still entered as null, so that
    // the ones behind it keep their places.
    FCyclicReadVarItemList.clear();
    for (const char* n : {"6001", "6004", "6000", "6005", "6006", "6007", "6008"}) {
        FCyclicReadVarItemList.push_back(vs.FindVariable(n));
        complete = complete && FCyclicReadVarItemList.back();
    }
    TVarItem* force = vs.FindVariable("6058");
    // Position 7 falls back to 7430. If that is missing as well, null takes the place; the start
    // goes on, and the cyclic read skips the position.
    FCyclicReadVarItemList.push_back(force ? force : vs.FindVariable("7430"));
    for (const char* n : {"6010", "6011", "6012", "6013", "6014", "6015", "6020"}) {
        FCyclicReadVarItemList.push_back(vs.FindVariable(n));
        complete = complete && FCyclicReadVarItemList.back();
    }
    for (int i = 0; i < 8; ++i) {
        FIOVars[static_cast<std::size_t>(i)] = vs.FindVariable(IOVarNames[i]);
        FIOIndex[static_cast<std::size_t>(i)] = -1;
        if (FIOVars[static_cast<std::size_t>(i)]) {
            // IO words are entered only if they exist, so their positions vary from drive to
            // drive. FIOIndex remembers each one, and -1 marks a word the drive does not have.
            FIOIndex[static_cast<std::size_t>(i)] = static_cast<int>(FCyclicReadVarItemList.size());
            FCyclicReadVarItemList.push_back(FIOVars[static_cast<std::size_t>(i)]);
        }
    }
    FOPStateVar = vs.FindVariable("6006");
    FRunModeVar = vs.FindVariable("6020");
    FPCMotionCmdHeaderVar = vs.FindVariable("6048");
    FPCMotionCmdParDataStrVar = vs.FindVariable("6100");
    FActMotionCmdHeaderVar = vs.FindVariable("6049");
    complete = complete && FOPStateVar && FRunModeVar && FPCMotionCmdHeaderVar && FPCMotionCmdParDataStrVar &&
        FActMotionCmdHeaderVar;
    // A command header and the control word start something on the drive:
    // where a copied request may have undone such a write, the server names
    // it and never writes it again.
    for (TVarItem* v : {FCtrlFixVarItem, FCtrlFixCopyMaskVarItem, FPCMotionCmdHeaderVar})
        if (v)
            v->SetStartsAction(true);
    // Each parameter variable stands for 4 bytes: a data size of 20 gives 5 parameters. The clamp
    // keeps the count between 0 and 8 whatever size is reported.
    if (FPCMotionCmdParDataStrVar) FNrOfMotionCmdPars = std::clamp(FPCMotionCmdParDataStrVar->GetDataSize() / 4, 0, 8);
    for (int i = 0; i < FNrOfMotionCmdPars; ++i) {
        FActMotionCmdParDataArr[static_cast<std::size_t>(i)] = vs.FindVariable(std::to_string(6050 + i));
        complete = complete && FActMotionCmdParDataArr[static_cast<std::size_t>(i)];
    }
    if (!FStatusClient) {
        FStatusClient = std::make_unique<TServiceClient>();
        FStatusClient->SetOnUpdate([this](TServiceClient&) { StatusClientUpdate(); });
        FStatusClient->Connect(FStatusService->Provider());
    }
    if (!complete) return; // the device's start loop asks again

    std::vector<MyAnsiString> files;
    for (int i = 0; i < FModuleService->GetNumberOfMotioncmdListFiles(); ++i) {
        // A bare name is looked for in the MCData folder: MotionCmdList.csv becomes
        // MCData\MotionCmdList.csv. The same file is the default if the module service names none.
        MyAnsiString f = FModuleService->GetMotionCmdListFileName(i);
        // Names that carry their folder are taken from the program folder.
        if (f.find('\\') == MyAnsiString::npos && f.find('/') == MyAnsiString::npos) f = "MCData\\" + f;
        files.push_back(f);
    }
    if (files.empty()) files.push_back("MCData\\MotionCmdList.csv");
    const TUPIDMarkerLookup lookup = MasterUPIDLookup(FParameterService, FVariableService);
    // Cleared first, so that a repeated start does not report the faults of an earlier load again.
    FCatalogueErrors.clear();
    if (!FCatalogue.InitCmdList(WorkDir(), files, lookup, &FCatalogueErrors)) {
        SetServiceStatus(dsError);
        return;
    }
    MyAnsiString broken;
    for (const MyAnsiString& e : FCatalogueErrors) broken += "\r" + e;
    // Tested ahead of the broken-catalogue case, because the selection below needs category 0 and
    // raises without it.
    if (FCatalogue.GetNoOfCPCategories() == 0) {
        // Nothing to offer: the user learns why the control panel is missing.
        const MyAnsiString text = "The control panel cannot start: the motion-command catalogue gave no command for it." +
            (broken.empty() ? MyAnsiString("\rFiles read: ") + JoinedNames(files) : broken);
        LogError(text);
        ShowErrorMessage(text);
        SetServiceStatus(dsError);
        return;
    }
    if (!broken.empty()) {
        // The control panel goes on with the commands that could be read.
        const MyAnsiString text = "The motion-command catalogue is broken; the commands before the fault are used." + broken;
        LogWarning(text);
        ShowErrorMessage(text);
    }
    // The selection keeps a pointer to FCatalogue and calls back into DefaultValue, so it must not
    // outlive this service. It is built after the load so that its lookups find the finished
    // catalogue.
    FSelection = std::make_unique<TMotionCmdSelection>(FCatalogue,
                                                       [this](const TMotionCmdPar& P) { return DefaultValue(P); });
    FSelection->SetMotionCmdHeader(0);
    FSelection->SetNewCategoryIndex(0); // raises without a control-panel category
    FSelection->SetMotionCmdIndex(0);
    // The category call may match header 0 and would then leave the value list empty. Choosing
    // index 0 outright takes the first command in any case and fills in its defaults.
    FSelection->SetNewMotionCmdIndex(0);
    // Start is called once for the task; a later start of the service only gives the task its
    // handler back.
    if (!FTaskStarted) {
        FTaskStarted = true;
        WorkTask->Start();
    }
    FWorkState = ssReady;
    // Set before the wake-up, because Execute begins the cyclic read only in dsStarted.
    SetServiceStatus(dsStarted);
    Wake();
}

// Takes the item out of the tree and the handler off the task only if the service was started, but
// disconnects the clients in any state, since a start that was not completed may already have
// connected them.
void TControlPanelService::ShutDown(bool& Wait) {
    Wait = false;
    if (FServiceStatus == dsStarted) {
        if (FModel && FModel->Parent()) FModel->Parent()->RemoveChild(*FModel);
        SetServiceStatus(dsStopped);
        WorkTask->SetOnExecute(nullptr);
    }
    for (auto* c : {FParameterClient.get(), FVariableClient.get(), FStatusClient.get()})
        if (c && c->GetConnected()) c->Disconnect();
}

void TControlPanelService::Kill() { SetServiceStatus(dsStopped); }

// Both tables are indexed by pin number minus 1, which is how GetCtrlSourceString reads them. They
// are rebuilt only when the tree ID changes, and cleared first so that no parameter of the former
// tree remains. Another tree leaves them empty.
void TControlPanelService::FillIOParameterTables() {
    const int tree = GetMCSWTreeID();
    if (tree == MCSWTreeIDValue) return;
    MCSWTreeIDValue = tree;
    FMCIOX4ParArr.fill(nullptr);
    FMCIOLogicX4ParArr.fill(nullptr);
    TParameterService& ps = *FParameterService;
    if (tree == 2 || tree == 4 || tree == 32 || tree == 33) {
        // Indexes 2 to 11 are pins X4.3 to X4.12: index 2 takes parameters 4150 and 4171, index 11
        // takes 4159 and 4180.
        for (int p = 2; p <= 11; ++p) {
            FMCIOX4ParArr[static_cast<std::size_t>(p)] = ps.FindParameter(4150 + p - 2);
            FMCIOLogicX4ParArr[static_cast<std::size_t>(p)] = ps.FindParameter(4171 + p - 2);
        }
    } else if (tree == 16 || tree == 17) {
        // The two pin rows alternate in the parameter numbers. For k = 1, index 2 (X14.3) takes
        // 4195 and 4174, and index 14 (X14.15) takes 4194 and 4173.
        for (int k = 0; k < 6; ++k) {
            FMCIOX4ParArr[static_cast<std::size_t>(1 + k)] = ps.FindParameter(4193 + 2 * k);
            FMCIOX4ParArr[static_cast<std::size_t>(13 + k)] = ps.FindParameter(4192 + 2 * k);
            FMCIOLogicX4ParArr[static_cast<std::size_t>(1 + k)] = ps.FindParameter(4172 + 2 * k);
            FMCIOLogicX4ParArr[static_cast<std::size_t>(13 + k)] = ps.FindParameter(4171 + 2 * k);
        }
    }
}

int TControlPanelService::GetMCSWTreeID() const {
    const std::optional<std::int64_t> id = KnownIntValue(FMCSWTreeID);
    // Only the low byte is the tree ID: a value of 0x0110 gives 16. -1 says that the parameter
    // holds no value, and the callers treat it as a tree without IO lines.
    return id ? static_cast<int>(*id & 0xFF) : -1;
}

// Collects the parameters the panel depends on that hold no valid value, each once even if it
// stands in several tables. Parameters the drive does not have are passed over.
std::vector<const TParameter*> TControlPanelService::NotValidParameters() const {
    std::vector<const TParameter*> out;
    const auto add = [&out](const TParameter* P) {
        if (P && !P->GetValid() && std::find(out.begin(), out.end(), P) == out.end()) out.push_back(P);
    };
    for (const TParameter* p : FCtrlFixCopyMaskParArr) add(p);
    add(FRunModePar);
    add(FMCSWTreeID);
    for (std::size_t i = 0; i < FMCIOX4ParArr.size(); ++i) {
        add(FMCIOX4ParArr[i]);
        add(FMCIOLogicX4ParArr[i]);
    }
    for (const TParameter* p : FCtrlIntfCopyMaskParArr) add(p);
    for (const TParameter* p : F16BitScalePar) add(p);
    return out;
}

std::vector<TRefusedRead> TControlPanelService::RefusedReads() const {
    std::vector<TRefusedRead> out;
    for (const TVarItem* v : FCyclicReadVarItemList) {
        const std::uint8_t r = v ? v->ReadFailure() : 0;
        // Leaves out failures that say nothing about the variable itself: a write of unknown
        // outcome, a request that was not sent and a malformed reply.
        if (r != 0 && !OvraResWriteUnknown(r) && !OvraResNotSent(r) && r != OvraResBadReply) out.push_back({v, r});
    }
    return out;
}

// ------------------------------------------------------------------ notifications

void TControlPanelService::ParameterClientUpdate() {
    bool changed = false;
    for (int i = 0; i < 16; ++i) {
        // A mask bit whose parameter holds no value now (a write of an
        // import that got no answer, a read the link lost) keeps the ROM
        // flag last known until the parameter is read again.
        const std::optional<bool> known = KnownBoolValue(FCtrlFixCopyMaskParArr[static_cast<std::size_t>(i)]);
        if (!known) continue;
        const bool v = *known;
        if (v == FCtrlFixCopyMaskRom[static_cast<std::size_t>(i)]) continue;
        FCtrlFixCopyMaskRom[static_cast<std::size_t>(i)] = v;
        // A changed ROM flag is carried over into the active mask bit by bit, so the other bits
        // keep their last read state. For i = 3 the bit is 0x8.
        if (v)
            FActCtrlFixCopyMask |= 1 << i;
        else
            FActCtrlFixCopyMask &= ~(1 << i);
        // The mask read from the drive may no longer fit the new flag. Without its valid flag, a
        // cyclic round does not count as complete until the variable has been read again.
        if (FCtrlFixCopyMaskVarItem) FCtrlFixCopyMaskVarItem->ClearFlag(vfValid);
        changed = true;
    }
    if (const std::optional<std::int64_t> mode = KnownIntValue(FRunModePar)) {
        const auto v = static_cast<std::int32_t>(*mode);
        if (v != FRunModeRomValue) {
            // A new ROM value also replaces the RAM value, which would otherwise show the old mode
            // until the next cyclic read.
            FRunModeRomValue = FRunModeRamValue = v;
            changed = true;
        }
    }
    if (FMCSWTreeID) FillIOParameterTables();
    // Nothing changes inside this bracket, as the fields were set above; it is there for the
    // provider's clients, in the same way as the ssStatusUpdate step of Execute.
    FServiceProvider->BeginUpdate();
    FServiceProvider->EndOfUpdate();
    if (changed && FWorkState == ssReady) Wake();
}

void TControlPanelService::StatusClientUpdate() {
    if (FServiceStatus != dsStarted) return;
    // Values read before the drive stopped answering are not shown again
    // when it answers: the next complete cycle of reads brings fresh ones.
    if (FStatusService && !FStatusService->GetOnline()) FAllVariablesValid = false;
    // When idle, the update is made the next step at once; during a batch it only leaves its bit,
    // because overwriting FWorkState would lose the batch's place.
    if (FWorkState == ssReady) {
        FWorkState = ssStatusUpdate;
        Wake();
    } else {
        PendingRequest |= 1u << prStatusUpdate;
    }
}

// ------------------------------------------------------------------ requests

void TControlPanelService::Request(TPendingReqFlag Flag, bool WakeTask) {
    // A request is one bit, so asking twice before the task takes it up results in one run. A flag
    // or line index is kept in one field per kind, and the later index replaces the earlier one.
    PendingRequest |= 1u << Flag;
    // Outside ssReady the bit simply waits: the end of the running batch wakes the task, which
    // then finds it.
    if (WakeTask && FWorkState == ssReady) Wake();
}

void TControlPanelService::SetCtrlFixFlag(int Index) {
    FprCtrlFixFlagToBeSet = Index;
    Request(prSetCtrlFixFlag, true);
}
void TControlPanelService::ClearCtrlFixFlag(int Index) {
    FprCtrlFixFlagToBeCleared = Index;
    Request(prClearCtrlFixFlag, true);
}
void TControlPanelService::SetCtrlFixCopyMaskFlag(int Index) {
    FprCtrlFixCopyMaskFlagToBeSet = Index;
    // Does not wake the task; the request is taken up at the task's next turn, after the current
    // pause at the latest if the service is idle.
    Request(prSetCtrlFixCopyMaskFlag, false);
}
void TControlPanelService::ClearCtrlFixCopyMaskFlag(int Index) {
    FprCtrlFixCopyMaskFlagToBeCleared = Index;
    Request(prClearCtrlFixCopyMaskFlag, false);
}
void TControlPanelService::SetMotionCmdOverrideFlag() { Request(prSetMotionCmdOverrideFlag, true); }
void TControlPanelService::ClearMotionCmdOverrideFlag() { Request(prClearMotionCmdOverrideFlag, true); }
void TControlPanelService::ReadMotionCmd() { Request(prReadCommand, true); }
void TControlPanelService::SendMotionCmd() { Request(prSendCommand, true); }
void TControlPanelService::SendPredefMotionCmd() { Request(prSendPredefCommand, true); }
void TControlPanelService::SetIOForceMask(int Index) {
    SetIOForceMaskIndex = Index;
    Request(prSetIOForceMask, true);
}
void TControlPanelService::SetIOForceValue(int Index) {
    SetIOForceValueIndex = Index;
    Request(prSetIOForceValue, true);
}

// ------------------------------------------------------------------ immediate operations

void TControlPanelService::SetNewCategoryIndex(int Index) {
    if (!FSelection) return;
    FServiceProvider->BeginUpdate();
    // The selection raises on a category without commands. The update is closed before the
    // exception goes on, since a bracket left open would unbalance the provider's count.
    try {
        FSelection->SetNewCategoryIndex(Index);
    } catch (...) {
        FServiceProvider->EndOfUpdate();
        throw;
    }
    FServiceProvider->EndOfUpdate();
}

void TControlPanelService::SetNewMotionCmdIndex(int Index) {
    if (!FSelection) return;
    FServiceProvider->BeginUpdate();
    try {
        FSelection->SetNewMotionCmdIndex(Index);
    } catch (...) {
        FServiceProvider->EndOfUpdate();
        throw;
    }
    FServiceProvider->EndOfUpdate();
}

void TControlPanelService::SetNewMotionCmdCountNibble(std::int32_t Value) {
    if (!FSelection) return;
    FServiceProvider->BeginUpdate();
    // Needs no guard like the one above: the selection only combines bits and has no index to
    // refuse.
    FSelection->SetNewMotionCmdCountNibble(Value);
    FServiceProvider->EndOfUpdate();
}

void TControlPanelService::SetMotionCmdHeaderIntValue(std::int32_t Header) {
    if (!FSelection) return;
    FServiceProvider->BeginUpdate();
    try {
        FSelection->SetMotionCmdHeaderIntValue(Header);
    } catch (...) {
        FServiceProvider->EndOfUpdate();
        throw;
    }
    FServiceProvider->EndOfUpdate();
}

// The value is stored without an update bracket, unlike the other changes to the selection. An
// index out of bounds raises from the selection.
void TControlPanelService::SetMotionCmdParInt64Value(int ParIndex, std::int64_t Value) {
    if (FSelection) FSelection->SetMotionCmdParInt64Value(ParIndex, Value);
}

// Converter handed to the selection for default values. A unit ID of 0 or more is converted
// directly. The negative ones, -1 to -4, stand for scaled 16-bit values: the text is converted in
// the work unit and divided by the scale parameter.
std::int64_t TControlPanelService::DefaultValue(const TMotionCmdPar& Par) const {
    const TCmdParUnitLookup find = [this](std::int32_t UUID) {
        return FUnitService ? FUnitService->GetUnitWithUUID(UUID) : nullptr;
    };
    if (Par.FUUID >= 0) return CmdParDefaultValue(Par.FDefaultValueStr, Par.FUUID, find);
    // A 16-bit value in scaled units: the work unit's raw value over the scale.
    // While the scale holds no value the default is 0: nothing moves by a
    // value of an unknown size.
    const std::int64_t raw = CmdParDefaultValue(Par.FDefaultValueStr, Get16BitWorkUUID(Par.FUUID), find);
    const std::optional<std::int64_t> scale = Get16BitScale(Par.FUUID);
    // A whole-number division that drops the rest: raw 10000 with scale 100 gives 100, raw 250
    // gives 2. The test for 0 also guards the division itself.
    return scale && *scale != 0 ? raw / *scale : 0;
}

// ------------------------------------------------------------------ queries

bool TControlPanelService::GetCtrlFixCopyMaskRomFlag(int Index) const {
    return Index >= 0 && Index < 16 && FCtrlFixCopyMaskRom[static_cast<std::size_t>(Index)];
}

MyAnsiString TControlPanelService::GetCtrlFlagCaption(int Index) const {
    return Index >= 0 && Index < 16 ? FCtrlFlagCaptionArr[static_cast<std::size_t>(Index)] : MyAnsiString();
}

MyAnsiString TControlPanelService::GetStatusFlagCaption(int Index) const {
    return Index >= 0 && Index < 16 ? FStatusFlagCaptionArr[static_cast<std::size_t>(Index)] : MyAnsiString();
}

MyAnsiString TControlPanelService::GetWarnFlagCaption(int Index) const {
    return Index >= 0 && Index < 16 ? FWarningArr[static_cast<std::size_t>(Index)].WarnCaption() : MyAnsiString();
}

// The lowest set bit wins: a warning word of 0x0006 gives warning 1. Null means that no bit is
// set. The pointer leads into FWarningArr and is valid only as long as the service.
const TWarning* TControlPanelService::GetFirstWarning() const {
    for (int i = 0; i < 16; ++i)
        if (Bit(FWarnCodeValue, i)) return &FWarningArr[static_cast<std::size_t>(i)];
    return nullptr;
}

// Names where a control flag takes its value from, asked in order of precedence: the forcing
// parameter, the manual override, a digital input, the interface. The first that applies is
// returned, so changing the order changes the answer where several are set.
MyAnsiString TControlPanelService::GetCtrlSourceString(int Index) const {
    const MyAnsiString lead = "......";
    if (Index < 0 || Index >= 16) return lead + "No Source Specified";
    // Each step asks a parameter; one that holds no value leaves the source
    // unknown from there on.
    const TParameter* fix = FCtrlFixCopyMaskParArr[static_cast<std::size_t>(Index)];
    if (fix) {
        const std::optional<bool> forced = KnownBoolValue(fix);
        if (!forced) return SourceNotValidText;
        // Manual override is reported only if the parameter does not force the flag, because a
        // forced flag has its bit in the active mask as well.
        if (!*forced && Bit(FActCtrlFixCopyMask, Index)) return lead + "Manual Override";
        if (*forced) return lead + "Forced by Parameter";
    }
    // Without a known tree the pin tables may be empty, and the search would wrongly end in "No
    // Source Specified".
    if (FMCSWTreeID && !FMCSWTreeID->GetValid()) return SourceNotValidText;
    const int tree = GetMCSWTreeID();
    for (int p = 1; p <= 20; ++p) {
        const TParameter* cfg = FMCIOX4ParArr[static_cast<std::size_t>(p - 1)];
        if (!cfg) continue;
        const std::optional<std::int64_t> v = KnownIntValue(cfg);
        if (!v) return SourceNotValidText;
        // Bit 4 says that the pin drives a control flag, and the low four bits say which: 0x13
        // assigns the pin to flag 3, while 0x03 assigns it to none. If several pins name the same
        // flag, the lowest pin number is reported.
        if ((*v & 0x10) == 0 || (*v & 0xF) != Index) continue;
        MyAnsiString s = lead + (tree == 16 || tree == 17 ? "Digital Input X14." : "Digital Input X4.") +
            std::to_string(p);
        if (const TParameter* logic = FMCIOLogicX4ParArr[static_cast<std::size_t>(p - 1)]) {
            const std::optional<bool> inverted = KnownBoolValue(logic);
            if (!inverted) return SourceNotValidText;
            if (*inverted) s += " (inverted)";
        }
        return s;
    }
    if (const TParameter* intf = FCtrlIntfCopyMaskParArr[static_cast<std::size_t>(Index)]) {
        const std::optional<bool> on = KnownBoolValue(intf);
        if (!on) return SourceNotValidText;
        if (*on) return lead + "Interface";
    }
    return lead + "No Source Specified";
}

// A result of 1 means no scaling and covers IDs outside -1 to -4 and a drive without the
// parameter. An empty result is different: the parameter exists but holds no value now, and
// DefaultValue then gives 0.
std::optional<std::int64_t> TControlPanelService::Get16BitScale(std::int32_t SubstituteUUID) const {
    if (SubstituteUUID > -1 || SubstituteUUID < -4) return 1;
    // ID -1 is index 0 and ID -4 is index 3.
    const TParameter* p = F16BitScalePar[static_cast<std::size_t>(-SubstituteUUID - 1)];
    if (!p) return 1;
    return KnownIntValue(p);
}

std::int32_t TControlPanelService::Get16BitWorkUUID(std::int32_t SubstituteUUID) {
    switch (SubstituteUUID) {
    case -1: return 5;
    case -2: return 6;
    case -3: return 7;
    case -4: return 29;
    default: return 0;
    }
}

// Sets the bound for every IO query and for the caption arrays. The X4 trees offer their lines
// only if the drive has the input force mask variable. An unknown tree gives 0, which makes the
// queries answer false or an empty text.
int TControlPanelService::GetNumberOfForceIO() const {
    switch (GetMCSWTreeID()) {
    case 2: return FIOVars[ioDigInpForceMask] ? 9 : 0;
    case 4:
    case 32:
    case 33: return FIOVars[ioDigInpForceMask] ? 10 : 0;
    case 16:
    case 17: return 12;
    default: return 0;
    }
}

MyAnsiString TControlPanelService::GetIOForceCaption(int Index) const {
    if (Index < 0 || Index >= GetNumberOfForceIO()) return {};
    switch (GetMCSWTreeID()) {
    case 2: return X4Captions2[Index];
    case 16:
    case 17: return X14Captions[Index];
    // Only trees 4, 32 and 33 get here, since the bound above is 0 for any other.
    default: return X4Captions4[Index];
    }
}

// On the X4 trees a line's direction comes from the X4 output mask last read, so the answer can
// change from one cyclic round to the next.
bool TControlPanelService::GetIsDigOut(int Index) const {
    const auto b = IOForceBit(GetMCSWTreeID(), GetNumberOfForceIO(), Index, FIOWords[ioX4OutMask]);
    return b && b->Output;
}

bool TControlPanelService::GetIOForceMaskedOn(int Index) const {
    const auto b = IOForceBit(GetMCSWTreeID(), GetNumberOfForceIO(), Index, FIOWords[ioX4OutMask]);
    if (!b) return false;
    // The direction of the line picks the word and the same bit is used in either, so a line that
    // becomes an output is then looked up in the output word.
    return (static_cast<std::uint32_t>(FIOWords[b->Output ? ioDigOutForceMask : ioDigInpForceMask]) & b->Bit) != 0;
}

bool TControlPanelService::GetIOForceValueOn(int Index) const {
    const auto b = IOForceBit(GetMCSWTreeID(), GetNumberOfForceIO(), Index, FIOWords[ioX4OutMask]);
    if (!b) return false;
    return (static_cast<std::uint32_t>(FIOWords[b->Output ? ioDigOutForceValue : ioDigInpForceValue]) & b->Bit) != 0;
}

bool TControlPanelService::GetIOActualValueOn(int Index) const {
    const int tree = GetMCSWTreeID();
    const auto b = IOForceBit(tree, GetNumberOfForceIO(), Index, FIOWords[ioX4OutMask]);
    if (!b) return false;
    // Trees 16 and 17 have separate words for inputs and outputs; the others report both
    // directions in the one IO state word.
    const std::int32_t w = tree == 16 || tree == 17 ? FIOWords[b->Output ? ioDigOutWord : ioDigInpWord]
                                                    : FIOWords[ioIOStateWord];
    return (static_cast<std::uint32_t>(w) & b->Bit) != 0;
}

void TControlPanelService::CreateHtmlMotionCmdListDoc(const MyAnsiString& FileName, TUnitService* AUnitService) const {
    vo::CreateHtmlMotionCmdListDoc(FCatalogue, FileName, AUnitService, ShellServices().InfoSysLang());
}

// ------------------------------------------------------------------ work task

void TControlPanelService::Wake() { WorkSignal->SetReady(true); }

// Opens the provider's update at most once and keeps it open across several batches, so that
// clients do not see a half-finished change. FUpdateOpen lets later steps and the error paths call
// OpenUpdate or CloseUpdate without knowing whether it is open.
void TControlPanelService::OpenUpdate() {
    if (FUpdateOpen) return;
    FUpdateOpen = true;
    FServiceProvider->BeginUpdate();
}

void TControlPanelService::CloseUpdate() {
    if (!FUpdateOpen) return;
    FUpdateOpen = false;
    FServiceProvider->EndOfUpdate();
}

// Common end of a batch. The state has to be ssReady before the wake-up, or the task would find
// the old state and go back to an unlimited wait. ReadyCounter 0 puts a pause ahead of the next
// cyclic read.
void TControlPanelService::Finish() {
    CloseUpdate();
    ReadyCounter = 0;
    FWorkState = ssReady;
    Wake();
}

// One step of the work task: looks at the state, starts at most one thing and waits. Pending
// requests go ahead of the cyclic read. The task itself does not read or write variables; that
// happens in VariableClientExecute when the variable service grants the turn.
void TControlPanelService::Execute(TMxTask& Sender) {
    // Cleared before the state is looked at, so a wake-up that comes during this step still ends
    // the wait at its end.
    WorkSignal->SetReady(false);
    const auto turn = [&] {
        // Asks for a turn unless one is already pending, then waits without a limit. Only a Wake
        // ends that wait, which is why every path that finishes or abandons a batch calls it.
        if (FVariableClient && !FVariableClient->RequestPending()) FVariableClient->Request();
        Sender.WaitFor(*WorkSignal, MxInfinite);
    };
    try {
        switch (FWorkState) {
        case ssStatusUpdate:
            FServiceProvider->BeginUpdate();
            FServiceProvider->EndOfUpdate();
            FWorkState = ssReady;
            Wake();
            return;
        // The task was woken although its turn has not come yet; the request is made sure of and
        // the wait goes on.
        case ssReqSetCtrlFix:
        case ssReqClearCtrlFix:
        case ssReqSetCtrlFixCopyMask:
        case ssReqClearCtrlFixCopyMask:
        case ssReqSetMotionCmdOverride:
        case ssReqClearMotionCmdOverride:
        case ssReqReadCommand:
        case ssReqSendCommand1:
        case ssReqSendCommand2:
        case ssReqSetIOForceMask:
        case ssReqSetIOForceValue: turn(); return;
        default: break;
        }
        // Indexed by the bit number of the request, so the order has to follow TPendingReqFlag.
        // Entries 8 and 9 both lead to the same send sequence.
        static constexpr TControlPanelWorkState FlagStates[] = {
            ssStatusUpdate, ssReqSetCtrlFix, ssReqClearCtrlFix, ssReqSetCtrlFixCopyMask,
            ssReqClearCtrlFixCopyMask, ssReqSetMotionCmdOverride, ssReqClearMotionCmdOverride, ssReqReadCommand,
            ssReqSendCommand1, ssReqSendCommand1, ssReqSetIOForceMask, ssReqSetIOForceValue};
        if (FWorkState == ssReady || FWorkState == ssReqCyclicRead) {
            for (int f = 0; f < 12; ++f) {
                if ((PendingRequest & (1u << f)) == 0) continue;
                // The pending bit stays set here and is taken up once the cyclic read has brought
                // the state back to ssReady.
                if (FWorkState == ssReqCyclicRead) break; // a turn is already requested
                // Cleared before the batch starts, so that the same request made during the batch
                // is kept and runs afterwards.
                PendingRequest &= ~(1u << f);
                // The index is copied for the whole sequence; a later request may change its own
                // field while the batches of this one are still running.
                if (f == prSetCtrlFixFlag) FModifyFlag = FprCtrlFixFlagToBeSet;
                if (f == prClearCtrlFixFlag) FModifyFlag = FprCtrlFixFlagToBeCleared;
                if (f == prSetCtrlFixCopyMaskFlag) FModifyFlag = FprCtrlFixCopyMaskFlagToBeSet;
                if (f == prClearCtrlFixCopyMaskFlag) FModifyFlag = FprCtrlFixCopyMaskFlagToBeCleared;
                FWorkState = FlagStates[f];
                if (FWorkState == ssStatusUpdate) {
                    Wake();
                    return;
                }
                turn();
                return;
            }
        }
        if (FWorkState != ssReady) {
            Sender.WaitFor(*WorkSignal, MxInfinite); // a batch is in flight
            return;
        }
        if (FServiceStatus == dsStarted && FStatusService && FStatusService->GetRunning()) {
            // Two steps per read: the first sets the counter and pauses, the second asks for the
            // turn. The completed read sets the counter back to 0.
            if (ReadyCounter == 0) {
                ReadyCounter = 1;
                Sender.WaitFor(*WorkSignal, CyclePause);
            } else if (FServiceProvider->GetClientCount() > 0) {
                FWorkState = ssReqCyclicRead;
                turn();
            } else {
                // Nobody is connected, so the drive is not polled. The round starts again from
                // position 0 later, and the old values do not count as valid until it is complete.
                FWorkState = ssReady;
                ReadyCounter = 0;
                CyclicReadIndex_ = 0;
                FAllVariablesValid = false;
                Sender.WaitFor(*WorkSignal, CyclePause);
            }
            return;
        }
        // While the firmware does not run, the RAM values cannot be read, so the values of the
        // parameters stand in for them: ROM flags 0 and 3 give a copy mask of 0x0009.
        FRunModeRamValue = FRunModeRomValue;
        std::int32_t mask = 0;
        for (int i = 0; i < 16; ++i)
            if (FCtrlFixCopyMaskRom[static_cast<std::size_t>(i)]) mask |= 1 << i;
        FActCtrlFixCopyMask = mask;
        CyclicReadIndex_ = 0;
        FAllVariablesValid = false;
        Sender.WaitFor(*WorkSignal, StoppedPause);
    } catch (const std::exception& e) {
        LogWarning(MyAnsiString("ControlPanelSrv: ") + e.what());
        // Gives up the current batch. Without the reset the state would never reach ssReady again,
        // and pending requests would stay where they are.
        CloseUpdate();
        FWorkState = ssReady;
        Wake();
    }
}

// ------------------------------------------------------------------ batches

std::int64_t TControlPanelService::VarInt(const TVarItem* V) const {
    if (!V) return 0;
    const MyAnsiString s = V->GetRawDataStr("DEC");
    return s.empty() ? 0 : StrToInt64(s);
}

// Belongs between PrepareValueRequest and ExecuteValueRequest, which collect the items of one
// batch. The variable must not be null.
void TControlPanelService::Write(TVarItem* V, std::int64_t Value) {
    V->RequestWrite();
    V->SetValueStr(HexWrite(Value));
}

MyAnsiString TControlPanelService::PhysText(const TVarItem* V) const {
    if (!V) return {};
    // Raw value times scale plus offset: raw 12345 with scale 0.0001 and offset 0 is printed as
    // 1.23, followed by the unit.
    const double phys = static_cast<double>(VarInt(V)) * V->GetScale() + V->GetOffset();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%0.2f", phys);
    return MyAnsiString(buf) + " " + V->GetUnitStr();
}

// Called when the variable service grants the turn. Each state assembles one batch, sends it and
// moves on to the state that VariableClientUpdate expects on completion. The turn is given back
// with Release on every path, including the error path, as the service would otherwise stay held
// by this client.
void TControlPanelService::VariableClientExecute(TServiceClient& Client) {
    TVariableService& vs = *FVariableService;
    // The bit of the flag being changed: flag 3 gives 0x8. An index outside 0 to 31 gives 0, and
    // the words are then written back unchanged.
    const std::int32_t m = FModifyFlag >= 0 && FModifyFlag < 32 ? static_cast<std::int32_t>(1u << FModifyFlag) : 0;
    try {
        switch (FWorkState) {
        case ssReqSetCtrlFix:
        case ssReqClearCtrlFix:
            vs.PrepareValueRequest();
            // The control flags share one word, so it is read first; the next step changes a
            // single bit of the fresh value.
            FCtrlFixVarItem->RequestRead();
            vs.ExecuteValueRequest();
            FWorkState = FWorkState == ssReqSetCtrlFix ? ssSetCtrlFix1 : ssClearCtrlFix1;
            break;
        case ssReqSetCtrlFix2:
        case ssReqClearCtrlFix2: {
            OpenUpdate();
            const std::int64_t v = VarInt(FCtrlFixVarItem);
            // With 0x0005 read and flag 3, setting writes 0x000D; clearing flag 0 of the same word
            // writes 0x0004.
            FActCtrlFix = static_cast<std::int32_t>(FWorkState == ssReqSetCtrlFix2 ? (v | m) : (v & ~m));
            vs.PrepareValueRequest();
            Write(FCtrlFixVarItem, FActCtrlFix);
            vs.ExecuteValueRequest();
            FWorkState = FWorkState == ssReqSetCtrlFix2 ? ssSetCtrlFix2 : ssClearCtrlFix2;
            break;
        }
        case ssReqSetCtrlFix3:
        case ssReqClearCtrlFix3:
            vs.PrepareValueRequest();
            // Reads the control word back after the write, so that the panel shows what the drive
            // made of it.
            FActCtrlVarItem->RequestRead();
            vs.ExecuteValueRequest();
            FWorkState = FWorkState == ssReqSetCtrlFix3 ? ssSetCtrlFix3 : ssClearCtrlFix3;
            break;
        case ssReqSetCtrlFixCopyMask:
            vs.PrepareValueRequest();
            // All three words are needed: the mask to extend, and the fixed and actual control
            // words to work out the value the flag starts with.
            FCtrlFixCopyMaskVarItem->RequestRead();
            FCtrlFixVarItem->RequestRead();
            FActCtrlVarItem->RequestRead();
            vs.ExecuteValueRequest();
            FWorkState = ssSetCtrlFixCopyMask1;
            break;
        case ssReqSetCtrlFixCopyMask2:
            OpenUpdate();
            FCopyMaskRead = static_cast<std::int32_t>(VarInt(FCtrlFixCopyMaskVarItem));
            FActCtrlWord = static_cast<std::int32_t>(VarInt(FActCtrlVarItem));
            // The flag's present state is copied into the fixed control word before the override
            // is switched on. With actual word 0x003F, fixed word 0x0000 and m = 0x08 this writes
            // 0x0008. If the mask were written first, the flag could jump to an old fixed value.
            FActCtrlFix = (FActCtrlWord & m) | (static_cast<std::int32_t>(VarInt(FCtrlFixVarItem)) & ~m);
            vs.PrepareValueRequest();
            Write(FCtrlFixVarItem, FActCtrlFix);
            vs.ExecuteValueRequest();
            FWorkState = ssSetCtrlFixCopyMask2;
            break;
        case ssReqSetCtrlFixCopyMask3:
            // Uses the mask read in the first batch; FActCtrlFixCopyMask may hold an older state.
            FActCtrlFixCopyMask = FCopyMaskRead | m;
            vs.PrepareValueRequest();
            Write(FCtrlFixCopyMaskVarItem, FActCtrlFixCopyMask);
            vs.ExecuteValueRequest();
            FWorkState = ssSetCtrlFixCopyMask3;
            break;
        case ssReqClearCtrlFixCopyMask:
            vs.PrepareValueRequest();
            FCtrlFixCopyMaskVarItem->RequestRead();
            vs.ExecuteValueRequest();
            FWorkState = ssClearCtrlFixCopyMask1;
            break;
        case ssReqClearCtrlFixCopyMask2:
            OpenUpdate();
            // Clearing touches only the mask. The fixed control word keeps its bit, which has no
            // effect until the override is set again and the bit is then written anew.
            FActCtrlFixCopyMask = static_cast<std::int32_t>(VarInt(FCtrlFixCopyMaskVarItem)) & ~m;
            vs.PrepareValueRequest();
            Write(FCtrlFixCopyMaskVarItem, FActCtrlFixCopyMask);
            vs.ExecuteValueRequest();
            FWorkState = ssClearCtrlFixCopyMask2;
            break;
        case ssReqCyclicRead: {
            TVarItem* v = CyclicReadIndex_ < static_cast<int>(FCyclicReadVarItemList.size())
                ? FCyclicReadVarItemList[static_cast<std::size_t>(CyclicReadIndex_)]
                : nullptr;
            FWorkState = ssCyclicRead;
            if (!v) {
                // A position the drive has no variable for is skipped.
                Client.Release();
                TServiceClient& c = Client;
                VariableClientUpdate(c);
                return;
            }
            vs.PrepareValueRequest();
            v->RequestRead();
            vs.ExecuteValueRequest();
            break;
        }
        case ssReqSetMotionCmdOverride:
        case ssReqClearMotionCmdOverride:
            OpenUpdate();
            // Setting writes 0x10; clearing returns to the run mode last known from the parameter,
            // not to the mode that was active before the override.
            FRunModeRamValue = FWorkState == ssReqSetMotionCmdOverride ? 0x10 : FRunModeRomValue;
            vs.PrepareValueRequest();
            Write(FRunModeVar, FRunModeRamValue);
            vs.ExecuteValueRequest();
            FWorkState = FWorkState == ssReqSetMotionCmdOverride ? ssSetMotionCmdOverride : ssClearMotionCmdOverride;
            break;
        case ssReqReadCommand:
            vs.PrepareValueRequest();
            FActMotionCmdHeaderVar->RequestRead();
            for (int i = 0; i < FNrOfMotionCmdPars; ++i) FActMotionCmdParDataArr[static_cast<std::size_t>(i)]->RequestRead();
            vs.ExecuteValueRequest();
            FWorkState = ssReadCommand;
            break;
        case ssReqSendCommand1:
        // The same read serves twice: before a send to compare the count nibble, and after it to
        // show the header the drive now holds.
        case ssReqReadActMotionCmdHeader:
            vs.PrepareValueRequest();
            FActMotionCmdHeaderVar->RequestRead();
            vs.ExecuteValueRequest();
            FWorkState = FWorkState == ssReqSendCommand1 ? ssReadActMotionCmdHeaderBeforeSend : ssReadActMotionCmdHeader;
            break;
        case ssReqSendCommand2: {
            const MyAnsiString raw =
                TControlPanelManager::CreateMotionCmdParRawDataStr(FSelection->MotionCmdParValueList(), 4 * FNrOfMotionCmdPars);
            vs.PrepareValueRequest();
            // The parameter data stands ahead of the header in the batch, since the header is the
            // write that starts the command and the parameters have to belong to it.
            FPCMotionCmdParDataStrVar->RequestWrite();
            FPCMotionCmdParDataStrVar->SetDataCache(raw);
            FPCMotionCmdHeaderVar->RequestWrite();
            FPCMotionCmdHeaderVar->SetValueStr(FSelection->HeaderWriteText(FSelection->MotionCmdHeader()));
            vs.ExecuteValueRequest();
            FWorkState = ssSendCommand;
            break;
        }
        case ssReqSetIOForceMask:
        case ssReqSetIOForceValue: ForceIO(FWorkState == ssReqSetIOForceMask); break;
        default: break;
        }
    } catch (const std::exception& e) {
        LogWarning(MyAnsiString("ControlPanelSrv: ") + e.what());
        // Gives the turn back, closes an update left open and returns to ssReady, so that one
        // failed batch does not block later requests.
        Client.Release();
        CloseUpdate();
        FWorkState = ssReady;
        Wake();
        return;
    }
    Client.Release();
}

// Flips one bit in a force word, so the same call switches a line on and off. It starts from the
// word kept in FIOWords, without a fresh read, and writes the whole word back.
void TControlPanelService::ForceIO(bool Mask) {
    const int index = Mask ? SetIOForceMaskIndex : SetIOForceValueIndex;
    const auto b = IOForceBit(GetMCSWTreeID(), GetNumberOfForceIO(), index, FIOWords[ioX4OutMask]);
    const int word = !b ? -1
        : b->Output     ? (Mask ? ioDigOutForceMask : ioDigOutForceValue)
                        : (Mask ? ioDigInpForceMask : ioDigInpForceValue);
    TVarItem* v = word >= 0 ? FIOVars[static_cast<std::size_t>(word)] : nullptr;
    if (!v) {
        // No such line or the drive lacks the force variable: nothing is sent.
        FWorkState = ssReady;
        Wake();
        return;
    }
    OpenUpdate();
    std::uint32_t w = static_cast<std::uint32_t>(FIOWords[static_cast<std::size_t>(word)]);
    // With 9 lines, index 0 is bit 0x100: a word of 0x0101 becomes 0x0001, and a second call
    // restores it.
    w ^= b->Bit;
    FIOWords[static_cast<std::size_t>(word)] = static_cast<std::int32_t>(w);
    FVariableService->PrepareValueRequest();
    Write(v, w);
    FVariableService->ExecuteValueRequest();
    FWorkState = Mask ? ssSetIOForceMask : ssSetIOForceValue;
}

// Called when a batch has completed. The state tells which batch it was: sequences with a further
// step go on through next, the others end in ssReady. An update that arrives in any other state is
// ignored.
void TControlPanelService::VariableClientUpdate(TServiceClient& Client) {
    if (&Client != FVariableClient.get()) return;
    const auto next = [&](TControlPanelWorkState S) {
        // The state is set before the request, because VariableClientExecute decides by it what to
        // send.
        FWorkState = S;
        if (!FVariableClient->RequestPending()) FVariableClient->Request();
    };
    try {
        switch (FWorkState) {
        case ssSetCtrlFix1: next(ssReqSetCtrlFix2); break;
        case ssClearCtrlFix1: next(ssReqClearCtrlFix2); break;
        case ssSetCtrlFix2: next(ssReqSetCtrlFix3); break;
        case ssClearCtrlFix2: next(ssReqClearCtrlFix3); break;
        case ssSetCtrlFix3:
        case ssClearCtrlFix3:
            // If the read back failed, the last known control word is kept.
            if (FActCtrlVarItem->CheckFlag(vfValid)) FActCtrlWord = static_cast<std::int32_t>(VarInt(FActCtrlVarItem));
            Finish();
            break;
        case ssSetCtrlFixCopyMask1: next(ssReqSetCtrlFixCopyMask2); break;
        case ssSetCtrlFixCopyMask2: next(ssReqSetCtrlFixCopyMask3); break;
        case ssSetCtrlFixCopyMask3: Finish(); break;
        case ssClearCtrlFixCopyMask1: next(ssReqClearCtrlFixCopyMask2); break;
        case ssClearCtrlFixCopyMask2: Finish(); break;
        case ssCyclicRead:
            if (CyclicReadIndex_ < static_cast<int>(FCyclicReadVarItemList.size()) - 1) {
                ++CyclicReadIndex_;
            } else {
                CyclicReadIndex_ = 0;
                bool valid = true;
                // A position without a variable does not spoil the round, but a single failed read
                // does.
                for (const TVarItem* v : FCyclicReadVarItemList) valid = valid && (!v || v->CheckFlag(vfValid));
                FServiceProvider->BeginUpdate();
                // Values are taken over only from a complete round, so the panel does not show a
                // mixture of new and outdated ones.
                if (valid) UpdateCyclicReadVars();
                FAllVariablesValid = valid;
                FServiceProvider->EndOfUpdate();
            }
            ReadyCounter = 0;
            FWorkState = ssReady;
            Wake();
            break;
        case ssSetMotionCmdOverride:
        case ssClearMotionCmdOverride: Finish(); break;
        case ssReadCommand: {
            OpenUpdate();
            MyAnsiString raw;
            for (int i = 0; i < FNrOfMotionCmdPars; ++i)
                raw += FActMotionCmdParDataArr[static_cast<std::size_t>(i)]->GetDataCache();
            FActMotionCmdHeader = static_cast<std::int32_t>(VarInt(FActMotionCmdHeaderVar));
            FSelection->InitMotionCmdAfterRead(FActMotionCmdHeader, raw);
            Finish();
            break;
        }
        case ssReadActMotionCmdHeaderBeforeSend: {
            OpenUpdate();
            FActMotionCmdHeader = static_cast<std::int32_t>(VarInt(FActMotionCmdHeaderVar));
            MyAnsiString warning;
            const auto h = FSelection->HeaderToSend(FActMotionCmdHeader, FAutoIncCountNibble, &warning);
            if (!h) {
                // The batch is finished before the message is shown, so the service is idle and
                // its update closed while the dialog waits for the user.
                Finish();
                MessageDlg(warning, TMsgDlgType::mtWarning, {TMsgDlgBtn::mbOK});
                break;
            }
            // Stored in the selection because the second send step writes the header from there;
            // with auto increment its count nibble has just changed.
            FSelection->SetMotionCmdHeader(*h);
            CloseUpdate();
            next(ssReqSendCommand2);
            break;
        }
        case ssSendCommand: next(ssReqReadActMotionCmdHeader); break;
        case ssReadActMotionCmdHeader:
            OpenUpdate();
            FActMotionCmdHeader = static_cast<std::int32_t>(VarInt(FActMotionCmdHeaderVar));
            Finish();
            break;
        // The force word was already changed in FIOWords when it was sent, so there is nothing to
        // take over here. ReadyCounter stays as it is, unlike in Finish.
        case ssSetIOForceMask:
        case ssSetIOForceValue:
            CloseUpdate();
            FWorkState = ssReady;
            Wake();
            break;
        default: break;
        }
    } catch (const std::exception& e) {
        LogWarning(MyAnsiString("ControlPanelSrv: ") + e.what());
        CloseUpdate();
        FWorkState = ssReady;
        Wake();
    }
}

// Moves the values of a complete round into the fields the panel reads. The numbers are positions
// in the list built by StartInGuard, and both places have to be changed together.
void TControlPanelService::UpdateCyclicReadVars() {
    const auto& l = FCyclicReadVarItemList;
    // A position the drive has no variable for (an IO word: index -1) reads nothing.
    const auto at = [&](int i) -> TVarItem* {
        return i >= 0 && i < static_cast<int>(l.size()) ? l[static_cast<std::size_t>(i)] : nullptr;
    };
    const auto word = [&](int i, std::int32_t& Out) {
        // A missing or invalid variable leaves the field at its last value.
        if (TVarItem* v = at(i); v && v->CheckFlag(vfValid)) Out = static_cast<std::int32_t>(VarInt(v));
    };
    word(0, FActCtrlFixCopyMask);
    word(1, FActCtrlFix);
    word(2, FActCtrlWord);
    word(3, FActStatWord);
    word(4, FOPStateWord);
    FActPosValueString = PhysText(at(5));
    FDemPosValueString = PhysText(at(6));
    // Depends on the status word taken over just above: without bit 0x800 the text says that the
    // motor is not homed instead of giving a value. Nothing is set if the drive has no variable at
    // this position.
    if (at(7)) FForceFactorValueString = (FActStatWord & 0x800) ? PhysText(at(7)) : MyAnsiString("Motor not homed!");
    FMotorCurrentString = PhysText(at(8));
    FLogSupVoltageString = PhysText(at(12));
    FMotSupVoltageString = PhysText(at(13));
    const auto source = static_cast<std::int32_t>(at(9) && at(9)->CheckFlag(vfValid) ? VarInt(at(9)) : 0);
    const auto code = static_cast<std::int32_t>(at(10) && at(10)->CheckFlag(vfValid) ? VarInt(at(10)) : 0);
    // The error is initialised again only if its source or code has changed, which spares the
    // lookup in most rounds.
    if (source != FError->FSourceID || code != FError->FErrorCode) FErrorsService->Init(*FError, code, source, "");
    word(11, FWarnCodeValue);
    word(14, FRunModeRamValue);
    // An IO word the drive does not have carries index -1, and its entry in FIOWords is left
    // alone.
    for (int i = 0; i < 8; ++i) word(FIOIndex[static_cast<std::size_t>(i)], FIOWords[static_cast<std::size_t>(i)]);
}

} // namespace vo
