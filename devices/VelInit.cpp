/*
 * Composes the program's communication and device objects in a fixed order and takes them down in
 * reverse. InitVelkorCommander makes one TVelkorCommander from the shared hooks; its Build creates
 * the server, the client and the device manager and publishes each through its program-wide
 * accessor before the steps that follow. Those steps run the hooks of the other subsystems,
 * skipping the empty ones. SerialBaudRate and RegisterNewComPorts also stand alone, so serial
 * ports can be added after the start.
 */
#include "devices/VelInit.h"

#include "comm/OvraServ.h"
#include "comm/QpRegister.h"
#include "comm/RsDrv.h"
#include "devices/ComProbe.h"
#include "devices/OvraImpl.h"
#include "devices/QsBasic.h"
#include "kernel/Debug.h"
#include "kernel/LanguageMan.h"
#include "kernel/PrgObjs.h"
#include "kernel/PropItms.h"
#include "platform/ComPorts.h"
#include "storagelib/PrgParams.h"
#include "storagelib/PrgRegs.h"
#include "storagelib/SL20Arr.h"
#include "storagelib/SL20Elm.h"

namespace vo {

namespace {
// Build only ever raises this to 1 and Clear does not reset it, so the value outlasts the
// composition that set it.
uint8_t GProgramType = 0;

constexpr const char* SettingsFile = "VelCmdr.ini";

// The dictionary at Path of Registry, nullptr when there is none.
TSLDictionary* OptionalDict(TProgramRegistry& Registry, const char* Path) {
    TSLDictionary* root = Registry.GetRegData();
    return root ? DictionaryAtPath(root, Path) : nullptr;
}

// Null and objects that are neither string nor number give an empty text, because the casts then
// yield null.
MyAnsiString TextOf(TSLObject* Obj) {
    if (auto* s = dynamic_cast<TSLString*>(Obj))
        return MyAnsiString(s->GetStringValue());
    if (auto* n = dynamic_cast<TSLNumber*>(Obj))
        return n->GetStringValue();
    return {};
}

// The first argument, whatever it is (a switch before it leaves DEVELOP
// unused, as the start has told).
bool IsDeveloperStart() {
    return UpperCaseText(ProgParamFirstArgument()) == "DEVELOP";
}

// Whatever Step throws ends here without a log entry: the rest of Step is skipped and the caller
// goes on with its next step.
void Guarded(const std::function<void()>& Step) {
    try {
        Step();
    } catch (...) {
    }
}

// Invoking an empty std::function would throw std::bad_function_call, hence the test.
void Call(const std::function<void()>& Hook) {
    if (Hook)
        Hook();
}
} // namespace

TVelInitHooks& VelInitHooks() {
    static TVelInitHooks hooks;
    return hooks;
}

uint8_t OvraProgramType() noexcept {
    return GProgramType;
}
void SetOvraProgramType(uint8_t Value) noexcept {
    GProgramType = Value;
}

uint32_t SerialBaudRate(bool Warn) {
    uint32_t baud = 38400;
    if (TSLDictionary* params = ProgParamDict())
        if (TSLObject* value = params->FindObjWithName("QP2BAUD"))
            // A value that is no baud rate was told at the start; it is left
            // unused.
            if (const std::optional<uint32_t> rate = ParseBaudRate(TextOf(value)))
                baud = *rate;
    // Read after the switch so that the settings overwrite it: a switch of 57600 with a stored
    // 19200 gives 19200, while without a stored "QP2BAUD" the 57600 stays.
    TSLDictionary* communication = OptionalDict(ProgramRegistry(), "COMMUNICATION");
    if (!communication) {
        if (Warn)
            LogWarning(MyAnsiString("the settings (") + SettingsFile + ") hold no \"COMMUNICATION\": serial ports at " +
                       std::to_string(baud) + " baud");
        return baud;
    }
    if (TSLObject* value = communication->FindObjWithName("QP2BAUD")) {
        auto* n = dynamic_cast<TSLNumber*>(value);
        baud = static_cast<uint32_t>(n ? n->GetLongintValue() : PropStrToInt(TextOf(value)));
    }
    return baud;
}

std::vector<MyAnsiString> RegisterNewComPorts(TOvraServer& Server, uint32_t BaudRate) {
    std::vector<MyAnsiString> added;
    for (int n = 1; n <= 256; ++n) {
        const MyAnsiString name = "COM" + std::to_string(n);
        // A port type that is not empty means the server lists the name already. This makes a
        // repeated call add only ports that have appeared since, and it is tested first so that
        // listed ports are not probed.
        if (!Server.GetPortType(name).empty() || !ComPortCanOpen(name))
            continue;
        // The count is read anew for each driver: with two ports listed, the next driver gets
        // number 3. A name the server refuses is not reported as added.
        if (Server.AddPortDriver(name, std::make_shared<TRsDriver>(Server.GetPortCount() + 1, BaudRate, name)))
            added.push_back(name);
    }
    return added;
}

// ------------------------------------------------------------------ composition

TVelkorCommander::TVelkorCommander(const TVelInitHooks& Hooks) {
    // C++ does not run the destructor of an object whose constructor throws. Without this Clear
    // the members would still be freed, but the program-wide accessors would go on pointing at
    // them.
    try {
        Build(Hooks);
    } catch (...) {
        Clear();
        throw;
    }
}

TVelkorCommander::~TVelkorCommander() {
    Clear();
}

// Works in reverse build order and on a half-built object too. Each accessor is reset only while
// it points at this composition's object, and before that object is freed, so nothing can fetch a
// dying object through it.
void TVelkorCommander::Clear() noexcept {
    if (DeviceManager() == FDeviceManager.get())
        SetDeviceManager(nullptr);
    FDeviceManager.reset();
    if (OvraClient() == FClient.get())
        SetOvraClient(nullptr);
    FClient.reset();
    if (OvraServer() == FServer.get())
        SetOvraServer(nullptr);
    FServer.reset();
}

void TVelkorCommander::Build(const TVelInitHooks& Hooks) {
    // 1, 2
    if (IsDeveloperStart())
        SetOvraProgramType(1);
    FBaudRate = SerialBaudRate();

    // 3: the server logs its queues on first.
    FServer = std::make_unique<TOvraServer>();
    SetOvraServer(FServer.get());

    // 4 .. 7: the port drivers.
    RegisterNewComPorts(*FServer, FBaudRate);
    if (Hooks.CreateQp1Driver) {
        FServer->AddPortDriver("OQP1", Hooks.CreateQp1Driver(1, 9600));
        FServer->AddPortDriver("OQP2", Hooks.CreateQp1Driver(2, 9600));
    }
    if (Hooks.CreateCANDriver) {
        TSLDictionary* config = OptionalDict(CANDriverConfigRegistry(), "CANDriverConfig");
        if (!config)
            LogWarning("the view settings (ViewConfig.ini) hold no \"CANDriverConfig\": CAN with its defaults");
        FServer->AddPortDriver("CAN", Hooks.CreateCANDriver(config));
    }
    if (Hooks.CreateETHDriver)
        FServer->AddPortDriver("ETH", Hooks.CreateETHDriver());

    // 8
    FClient = std::make_unique<TOvraClient>();
    // Done before the client is published, so whoever fetches it through OvraClient() finds the
    // patterns registered.
    RegisterOvraPatterns(*FClient);
    SetOvraClient(FClient.get());

    // 9
    TSLDictionary* devices = OptionalDict(ProgramRegistry(), "Devices");
    if (!devices)
        throw Exception(MyAnsiString("InitVelkorCommander: the settings file ") + SettingsFile +
                        " holds no \"Devices\"; the installation is incomplete");
    FDeviceManager = std::make_unique<TDeviceManager>(devices);
    SetDeviceManager(FDeviceManager.get());
    if (Hooks.InitDeviceViews)
        Hooks.InitDeviceViews(*FDeviceManager);

    // 10
    auto service = [&](const char* Name) {
        auto it = Hooks.ServiceClasses.find(Name);
        if (it != Hooks.ServiceClasses.end() && it->second)
            FDeviceManager->RegisterServiceClass(Name, it->second);
    };
    service("ModuleService");
    FDeviceManager->RegisterServiceClass("OvraService", DeviceServiceClass<TBasicOvraService>());
    // The registry outlives a composition, so a factory registered by an earlier one in the same
    // process is kept instead of being created twice.
    if (!ObjectRegistryManager().ObjectExists("OvraInterfaceFactory"))
        InitOvraInterfaceServer();
    service("StatusService");
    service("ParameterService");
    service("OsciService");
    if (Hooks.InitOsciManager)
        Hooks.InitOsciManager(Hooks.OscilloscopeSettings);
    service("LoaderService");
    service("VariableService");
    // The settings lookup sits inside the guarded step, so its exceptions are swallowed as well.
    if (Hooks.InitVariableManager)
        Guarded([&] { Hooks.InitVariableManager(OptionalDict(ProgramRegistry(), "Variable")); });
    Call(Hooks.InitDataObjectManagers);
    service("UnitService");
    Call(Hooks.InitUnitManager);
    service("MessagesService");
    Call(Hooks.InitMessagesManager);
    service("ErrorsService");
    Call(Hooks.InitErrorsManager);
    service("ControlPanelService");
    Call(Hooks.InitControlPanelManager);
    service("CommandTableService");
    Call(Hooks.InitCommandTableManager);
    service("CurveService");
    Call(Hooks.InitCurveManager);

    // 11, 12, 13
    Call(Hooks.InitMotWizardManager);
    // The parts are simply joined: "C:\App\" gives "C:\App\LanguageDef\LanguageDef.csv", but
    // without the trailing "\" it would become "C:\AppLanguageDef\LanguageDef.csv".
    LanguageManager().InitWithFile(Hooks.WorkDir + "LanguageDef\\LanguageDef.csv");
    Call(Hooks.CreateParameterManager);
    // Creating the manager above is not guarded; only loading its settings is. Unlike the variable
    // manager's hook, this one is not called with nullptr when the section is missing.
    if (Hooks.InitParameterManager)
        Guarded([&] {
            if (TSLDictionary* parameter = OptionalDict(ProgramRegistry(), "Parameter"))
                Hooks.InitParameterManager(parameter);
        });
}

void InitVelkorCommander() {
    // Never freed: the server's thread and the devices stay until the process
    // ends, past the destruction of the other program-wide objects.
    static TVelkorCommander* commander = nullptr;
    if (commander)
        throw Exception("InitVelkorCommander: the program is composed already");
    // The pointer is set only once the constructor has returned, so after a failed composition it
    // is still null and another call may try again.
    commander = new TVelkorCommander(VelInitHooks());
}

} // namespace vo
