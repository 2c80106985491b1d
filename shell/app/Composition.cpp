#include "shell/app/Composition.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "comm/CANMan.h"
#include "comm/CANdrv.h"
#include "comm/ETHdrv.h"
#include "comm/Qp1Drv.h"
#include "curves/CurInit.h"
#include "curves/ocCCrMan.h"
#include "curves/ocCntMan.h"
#include "curves/gui/ocCDtWnd.h"
#include "curves/gui/ocCurWnd.h"
#include "curves/gui/Wizard.h"
#include "curves/gui/ocCurveListWnd.h"
#include "curves/ocCurSrv.h"
#include "devices/ConfXfer.h"
#include "devices/DevMan.h"
#include "devices/LoadSrv.h"
#include "devices/ModulSrv.h"
#include "devices/StatSrv.h"
#include "devices/VelInit.h"
#include "devices/gui/ConfXferDlgs.h"
#include "devices/gui/DevInfoForm.h"
#include "devices/gui/LoadDlg.h"
#include "devices/gui/mdChkFrm.h"
#include "diagnostics/erErrSrv.h"
#include "diagnostics/msMsgSrv.h"
#include "diagnostics/osOscMan.h"
#include "diagnostics/osOscSrv.h"
#include "diagnostics/gui/erErrWnd.h"
#include "diagnostics/gui/msMsgWnd.h"
#include "diagnostics/gui/osGrfWnd.h"
#include "diagnostics/gui/osItemWd.h"
#include "motion/CommandTableSrv.h"
#include "motion/ControlPanelSrv.h"
#include "motion/gui/CommandTableWnd.h"
#include "motion/gui/ControlPanelView.h"
#include "kernel/ShellServices.h"
#include "shell/gui/Main.h"
#include "kernel/LogWnd.h"
#include "kernel/LoginPrompts.h"
#include "kernel/UserPrompt.h"
#include "kernel/gui/LogWindow.h"
#include "kernel/gui/LoginMsg.h"
#include "kernel/gui/QtUserPrompt.h"
#include "kernel/gui/prtQtPrinter.h"
#include "kernel/prtPCtx.h"
#include "motorwizard/MotWizMan.h"
#include "motorwizard/gui/MotWizardView.h"
#include "parameters/ParInit.h"
#include "parameters/ParSettings.h"
#include "parameters/ParMan.h"
#include "parameters/ParSrv.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/gui/ImpWarnForm.h"
#include "parameters/gui/ParAppView.h"
#include "parameters/gui/UPIDBrFrm.h"
#include "parameters/gui/varDirectory.h"
#include "parameters/gui/varViewer.h"
#include "parameters/varService.h"
#include "platform/Cp1252.h"
#include "scripting/ComMan.h"
#include "scripting/ComTestDrv.h"
#include "scripting/ScrMan.h"
#include "scripting/ScrTaImp.h"
#include "scripting/gui/ScrGuiInstall.h"
#include "scripting/gui/ScrTaManWnd.h"
#include "shell/StartHooks.h"
#include "shell/gui/Main.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/SL20Exe.h"
#include "storagelib/SL20Sto.h"

#include <memory>
#include <string>

namespace vo {

namespace {

// The platform printer, set up when something first prints or asks for its
// capabilities: asking the print system for its printers takes long enough
// to be felt at every start.
class TLazyQtPrinter : public TPLPrinter {
public:
    bool PrintDialog(const MyAnsiString& ATitle) override {
        FJobTitle = ATitle;
        return Real().PrintDialog(ATitle);
    }
    TPLDeviceCaps GetDeviceCaps() override { return Real().GetDeviceCaps(); }
    void BeginDoc() override { Real().BeginDoc(); }
    void NewPage() override { Real().NewPage(); }
    void EndDoc() override { Real().EndDoc(); }
    void Abort() override { Real().Abort(); }
    bool Printing() const override { return FReal && FReal->Printing(); }
    TPLCanvas& Canvas() override { return Real().Canvas(); }

private:
    TPLQtPrinter& Real() {
        if (!FReal)
            FReal = std::make_unique<TPLQtPrinter>();
        return *FReal;
    }
    std::unique_ptr<TPLQtPrinter> FReal;
};

// The login question window, made when the first question comes.
class TLazyLoginQuestion : public TLoginQuestionPrompt {
public:
    TModalResult Ask(const TLoginQuestion& Question) override {
        if (!FForm)
            FForm = new TLoginMsgForm(); // lives as long as the program
        return FForm->Ask(Question);
    }

private:
    TLoginMsgForm* FForm = nullptr;
};

// The curve creation dialog, made when the first curve is created.
class TLazyCurveCreationDialog : public TCurveCreationDialog {
public:
    TModalResult ShowModal(TWizardFlow& Flow) override {
        if (!FForm)
            FForm = new TWizardForm(); // lives as long as the program
        return FForm->ShowModal(Flow);
    }

private:
    TWizardForm* FForm = nullptr;
};

} // namespace

void InstallProgramParts() {
    TVelInitHooks& h = VelInitHooks();

    // Step 5 to 7: the gateway, CAN and Ethernet drivers and the CAN manager.
    h.CreateQp1Driver = [](int32_t ComPort, uint32_t BaudRate) -> std::shared_ptr<TPortDriver> {
        return std::make_shared<TQp1Driver>(ComPort, static_cast<uint16_t>(BaudRate));
    };
    h.CreateCANDriver = [](TSLDictionary* Config) -> std::shared_ptr<TPortDriver> {
        auto can = std::make_shared<TCANDriver>();
        can->Init(Config);
        static TCANManager canManager;
        SetCANManager(&canManager);
        canManager.AssignCANDriver(can);
        return can;
    };
    h.CreateETHDriver = []() -> std::shared_ptr<TPortDriver> { return std::make_shared<TETHDriver>(); };

    // Step 9: the device manager's views.
    h.InitDeviceViews = [](TDeviceManager& Manager) {
        static TDeviceInfoFormFactory deviceInfo;
        static TProjectInfoFormFactory projectInfo;
        Manager.SetDeviceInfoFormFactory(&deviceInfo);
        Manager.SetProjectInfoFormFactory(&projectInfo);
    };

    // Step 10: the device-service classes.
    h.ServiceClasses["ModuleService"] = DeviceServiceClass<TModuleService>();
    h.ServiceClasses["StatusService"] = DeviceServiceClass<TStatusService>();
    h.ServiceClasses["ParameterService"] = DeviceServiceClass<TParameterService>();
    // The oscilloscope: its service class and the program-wide defaults.
    h.ServiceClasses["OsciService"] = DeviceServiceClass<TOsciService>();
    h.InitOsciManager = [](TSLDictionary* Settings) {
        OsciManager().Initialize(Settings);
        // Each service's node opens the items window; kept until the process
        // ends (its views are widgets).
        static TOsciItemsViewFactory* items = new TOsciItemsViewFactory;
        // Each item's node opens its graph window.
        static TOsciGraphViewFactory* graph = new TOsciGraphViewFactory;
        OsciManager().SetViewFactories(graph, items);
        // Defaults the user changed are written back at exit.
        OsciManager().SetOnDefaultsModified([](TSLDictionary& Defaults) {
            if (auto* main = dynamic_cast<TMainForm*>(&ShellServices())) main->SetOsciDefaults(&Defaults);
        });
    };
    h.ServiceClasses["LoaderService"] = DeviceServiceClass<TLoaderService>();
    h.ServiceClasses["VariableService"] = DeviceServiceClass<TVariableService>();
    h.ServiceClasses["UnitService"] = DeviceServiceClass<TUnitService>();
    // The drive's message and error logs and their program-wide parts.
    h.ServiceClasses["MessagesService"] = DeviceServiceClass<TMessagesService>();
    // Their nodes open the list windows; the factories live as long as the
    // process (their views are widgets).
    h.InitMessagesManager = [] { MessagesManager().SetModelView(new TMsgViewFactory); };
    h.ServiceClasses["ErrorsService"] = DeviceServiceClass<TErrorsService>();
    h.InitErrorsManager = [] { ErrorsManager().SetModelView(new TErrViewFactory); };
    // The control panel: the drive's motion commands and state.
    h.ServiceClasses["ControlPanelService"] = DeviceServiceClass<TControlPanelService>();
    // Its node opens the control panel window; the factory lives as long as
    // the process (its views are widgets).
    h.InitControlPanelManager = [] { ControlPanelManager().SetModelView(new TControlPanelViewFactory); };
    h.ServiceClasses["CommandTableService"] = DeviceServiceClass<TCommandTableService>();
    // The service's node opens the command table window; the factory lives
    // as long as the process (its views are widgets).
    h.InitCommandTableManager = [] {
        if (!CommandTableManager().ModelView()) CommandTableManager().SetModelView(new TCommandTableViewFactory);
    };

    // Step 10.6 (guarded): the variable settings and the variable classes.
    h.InitVariableManager = [](TSLDictionary* Variable) {
        if (Variable)
            VariableManager().Initialize(*Variable);
        RegisterVariableClasses(VariableManager());
    };
    // Step 10.8: the base units.
    h.InitUnitManager = [] { UnitManager().Initialize(UnitsFileName); };

    // Steps 10.6 and 10.11: data objects, curves and their generators.
    h.InitDataObjectManagers = [] {
        InitDataObjectManagers();
        // A curve service's node opens the curve list window; kept until the
        // process ends (its views are widgets).
        static TCurveListViewFactory* list = new TCurveListViewFactory;
        if (TObjCntManager* m = ObjCntManager()) m->SetModelView(list);
    };
    // The curve manager reads its files when first asked for, at the latest
    // after the first window's first frame.
    h.InitCurveManager = [] {
        SetCurveManagerLoader([] {
            InitCurveManager();
            // A curve's node opens the curve graph window; kept until the
            // process ends (its views are widgets).
            static TCurveViewFactory* graph = new TCurveViewFactory;
            // The graph window the curve list shows curves in, made when the
            // list first shows a curve.
            if (!CurveViewForm())
                SetCurveViewFormMaker([] { return dynamic_cast<TCurveViewForm*>(&graph->CreateView()); });
            if (TCurveManager* m = CurveManager()) {
                m->SetModelView(graph);
                InstallCurveDataViewFactory(*m);
            }
            // The one creation dialog of the program, reused for every curve
            // and made for the first.
            static TLazyCurveCreationDialog wizard;
            SetCurveCreationDialog(&wizard);
        });
    };
    h.ServiceClasses["CurveService"] = DeviceServiceClass<TCurveService>();

    // The motor wizard's manager with its seven item classes.
    h.InitMotWizardManager = [] { InitMotWizardManager(); };

    // Step 13: the parameter classes and views; then (guarded) the settings.
    h.CreateParameterManager = [] {
        RegisterParameterClasses(ParameterManager());
        // The devices learn which UPIDs are settings (of the parameter
        // trees) from the parameter services: a redo writes nothing else.
        InstallDriveSettings(ParameterTreeSettings());
        // Every parameter directory's tree node opens the parameter list view.
        // Kept until the process ends: its views are widgets, which must not
        // outlive the application object in static destruction.
        static TParAppViewFactory* parameterView = new TParAppViewFactory;
        ParameterManager().RegisterViewFactory(parameterView);
        // Every variable section's node opens the variable list view, every
        // variable service's node the section view.
        static TVarAppViewFactory* variableView = new TVarAppViewFactory;
        static TVarDirViewFactory* dirView = new TVarDirViewFactory;
        VariableManager().RegisterViewFactories(variableView, dirView);
        // The parameter and variable views choose UPIDs in the UPID browser.
        UPIDBrowser() = [](std::int32_t AUPID, TDevice& ADevice) { return UPIDBrowserForm().GetUPID(ADevice, AUPID); };
    };
    h.InitParameterManager = [](TSLDictionary* Parameter) { ParameterManager().Initialize(*Parameter); };

    TShellStartHooks& s = ShellStartHooks();
    s.InstallDialogs = [] {
        static TQtUserPrompt prompt;
        SetUserPrompt(&prompt);
        static TLazyLoginQuestion question;
        SetLoginQuestionPrompt(&question);
        InstallQtLogWindows(LogWindowManager());
        static TLazyQtPrinter printer;
        SetPrinter(&printer);
        // The loader's dialog and the configuration transfers' questions.
        InstallLoaderDialog();
        InstallConfigTransferDialogs();
        InstallModCheckForm();
        // The import log of parameter imports.
        InstallImpWarnForm();
    };
    s.InstallHeadlessPrompts = [] {
        // Without windows what scripts write for the user goes to stdout,
        // in UTF-8 as the terminal reads it.
        SetScriptConsole([](const MyAnsiString& Text) {
            // A standard output that cannot take them any more (a pipe whose
            // reader has ended, a full disk) gets no further lines; the
            // script and its drive work go on, and stderr says so once.
            static bool closed = false;
            if (closed)
                return;
            const std::string shown = Cp1252ToUtf8(Text);
            errno = 0;
            const bool written = std::fwrite(shown.data(), 1, shown.size(), stdout) == shown.size();
            if (std::fflush(stdout) == 0 && written)
                return;
            closed = true;
            const int error = errno;
            std::clearerr(stdout);
            WriteMessageLine("[Warning] The standard output does not take the script's lines any more (" +
                             MyAnsiString(error != 0 ? std::strerror(error) : "write error") +
                             "): they are not written from here on; the script and its work on the drives go on.");
        });
        std::atexit([] { ScriptConsoleFinish(); });
        // A message on stderr begins a line of its own on the terminal.
        SetOpenLineEnder([] { ScriptConsoleFinish(); });
        // A script's form or file dialog would wait for a user for ever.
        SetNoUserAtScreen(true);
        SetLoginQuestionPrompt(nullptr); // answers No
        SetConfigPasswordPrompt(nullptr);
        SetImportWarningsPrompt(nullptr); // through the user prompt
        SetConfigItemSelector(nullptr); // every item
    };
    s.InstallScripting = [](TStorageManager& Manager) {
        SLInstallScriptEngine(Manager);
        Manager.AnnounceScriptTaskFactory(std::make_unique<TScriptTaskFactory>());
        // Forms, log windows, file dialogs and the debugger's windows.
        InstallScriptGui();
        RegisterScriptClasses(Manager);
        InstallCommPortManager();
    };
    s.ListenToScriptTasks = [](std::function<void()> Listener) {
        ScriptTaskManager().AddOnChangeListener([Listener](TScriptTaskManager&) { Listener(); });
    };
    s.ScriptTasksRunning = [] { return ScriptTaskManager().GetCountRunning() > 0; };
    ScriptTaskManagerFormFactory() = [] { return std::make_unique<TScrTaManForm>(ScriptTaskManager()); };
    // The serial test tool opens its ports through the script ports' driver.
    InstallComTestPortFactory();
    s.AfterFirstFrame = [] {
        (void)CurveManager();
    };
    // An offline device's configuration file, loaded once it has started.
    s.LoadOfflineConfiguration = [](TDevice& Device) {
        if (auto* modules = Device.FindService<TModuleService>("ModuleService")) {
            modules->ConfigTransfer().Load(Device.GetStrVar("ConfigFile"));
        }
    };
    // The motor wizard for the drive, shown modally when its run is ready.
    s.MotorWizard = [](TDevice& Device) {
        if (TMotWizManager* m = MotWizardManager())
            RunMotorWizard(*m, Device);
    };
    // Manuals, Errors: the errors service's HTML error list.
    s.CreateHtmlErrorListDoc = [](TDevice& Device, const MyAnsiString& File, int Layers) {
        auto* errors = Device.FindService<TErrorsService>("ErrorsService");
        if (!errors)
            throw std::runtime_error("The drive has no errors service.");
        errors->CreateHtmlErrorListDoc(File, Device.FindService<TParameterService>("ParameterService"), Layers);
    };
    // Manuals, Motion Commands: the control panel service's catalogue.
    s.CreateHtmlMotionCmdListDoc = [](TDevice& Device, const MyAnsiString& File) {
        auto* panel = Device.FindService<TControlPanelService>("ControlPanelService");
        if (!panel)
            throw std::runtime_error("The drive has no control panel service.");
        panel->CreateHtmlMotionCmdListDoc(File, Device.FindService<TUnitService>("UnitService"));
    };
}

} // namespace vo
