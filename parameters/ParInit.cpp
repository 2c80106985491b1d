/*
 * Fills the managers of the parameter model with their classes and settings at start-up. Control
 * runs from the short InitParameters through the long one to InitVariables, and service classes
 * are offered to the device manager before any settings are read. Settings come from named
 * sections of one program dictionary, and a missing section simply skips that step. Failures while
 * reading a section are logged and do not reach the caller, whereas those from service
 * registration or unit loading do.
 */
#include "parameters/ParInit.h"

#include "devices/DevMan.h"
#include "kernel/Debug.h"
#include "parameters/ParMan.h"
#include "parameters/ParSrv.h"
#include "parameters/PtBool.h"
#include "parameters/PtClass.h"
#include "parameters/PtDir.h"
#include "parameters/PtInt.h"
#include "parameters/PtRadio.h"
#include "parameters/PtStr.h"
#include "parameters/UniMan.h"
#include "parameters/UniSrv.h"
#include "parameters/varService.h"
#include "storagelib/SL20Dic.h"

#include <exception>

namespace vo {

// Pairs each class with its type name and hands all pairs over on every call, with no check for an
// earlier registration.
void RegisterParameterClasses(TParameterManager& AManager) {
    AManager.RegisterParameterClass(ParameterClass<TUInt8Parameter>(), "UInt8");
    AManager.RegisterParameterClass(ParameterClass<TSInt8Parameter>(), "SInt8");
    AManager.RegisterParameterClass(ParameterClass<TUInt16Parameter>(), "UInt16");
    AManager.RegisterParameterClass(ParameterClass<TSInt16Parameter>(), "SInt16");
    AManager.RegisterParameterClass(ParameterClass<TUInt32Parameter>(), "UInt32");
    AManager.RegisterParameterClass(ParameterClass<TSInt32Parameter>(), "SInt32");
    AManager.RegisterParameterClass(ParameterClass<TEnumDir32Parameter>(), "EnumDir32");
    AManager.RegisterParameterClass(ParameterClass<TEnumDir16Parameter>(), "EnumDir16");
    AManager.RegisterParameterClass(ParameterClass<TEnumDir8Parameter>(), "EnumDir8");
    AManager.RegisterParameterClass(ParameterClass<TEnumChild32Parameter>(), "EnumChild32");
    AManager.RegisterParameterClass(ParameterClass<TEnumChild16Parameter>(), "EnumChild16");
    AManager.RegisterParameterClass(ParameterClass<TEnumChild8Parameter>(), "EnumChild8");
    AManager.RegisterParameterClass(ParameterClass<TRadioDir32Parameter>(), "RadioDir32");
    AManager.RegisterParameterClass(ParameterClass<TRadioDir16Parameter>(), "RadioDir16");
    AManager.RegisterParameterClass(ParameterClass<TRadioDirBitParameter>(), "RadioDirBit");
    AManager.RegisterParameterClass(ParameterClass<TRadioChild32Parameter>(), "RadioChild32");
    // This name carries no width, unlike "RadioDir16" or "RadioChild32", so a lookup for
    // "RadioChild16" would find nothing registered here.
    AManager.RegisterParameterClass(ParameterClass<TRadioChildParameter>(), "RadioChild");
    AManager.RegisterParameterClass(ParameterClass<TRadioChildBitParameter>(), "RadioChildBit");
    AManager.RegisterParameterClass(ParameterClass<TDirectoryParameter>(), "Directory");
    AManager.RegisterParameterClass(ParameterClass<TBoolParameter>(), "Bool");
    AManager.RegisterParameterClass(ParameterClass<TStringParameter>(), "String");
    AManager.RegisterParameterClass(ParameterClass<TClassDirParameter>(), "ClassDir");
    AManager.RegisterParameterClass(ParameterClass<TCapDirParameter>(), "CapDir");
}

namespace {

// The composition root may have registered the service class through its hooks.
template <class T>
void RegisterServiceClassOnce(TDeviceManager& ADeviceManager, const char* AName) {
    // The test goes by name alone: if a hook has already registered "UnitService", that class
    // stays and T is not used.
    if (!ADeviceManager.ServiceClassExists(AName))
        ADeviceManager.RegisterServiceClass(AName, DeviceServiceClass<T>());
}

// The program settings' section of that name; nullptr when there is none or
// it is no dictionary.
TSLDictionary* SettingsSection(const TSLDictionary* AProgramSettings, const char* AName) {
    // The null test must come first, since a program without settings passes nullptr and is
    // treated like one without the section.
    if (!AProgramSettings || !AProgramSettings->NameExists(AName))
        return nullptr;
    // An entry of another type makes the cast give nullptr, so callers need just one test for both
    // cases.
    return dynamic_cast<TSLDictionary*>(AProgramSettings->GetObjWithName(AName));
}

} // namespace

// The two manager arguments cover parameters and units only; variables go to the program-wide
// VariableManager() whichever managers are passed.
void InitParameters(TDeviceManager& ADeviceManager, const TSLDictionary* AProgramSettings,
                    TParameterManager& AParameterManager, TUnitManager& AUnitManager) {
    RegisterServiceClassOnce<TUnitService>(ADeviceManager, "UnitService");
    RegisterServiceClassOnce<TParameterService>(ADeviceManager, "ParameterService");
    // Stands outside the try block, so an exception from here leaves the function before parameter
    // or variable classes are registered.
    AUnitManager.Initialize(UnitsFileName);
    try {
        if (TSLDictionary* section = SettingsSection(AProgramSettings, "Parameter"))
            AParameterManager.Initialize(*section);
    } catch (const std::exception& e) {
        LogWarning(MyAnsiString("InitParameters: settings \"Parameter\": ") + e.what());
    }
    // Placed after the try block so that the classes are registered even when reading the settings
    // has thrown.
    RegisterParameterClasses(AParameterManager);
    // Variables: the service class, the "Variable" settings, the variable classes.
    InitVariables(ADeviceManager, AProgramSettings, VariableManager());
}

void InitVariables(TDeviceManager& ADeviceManager, const TSLDictionary* AProgramSettings, TVariableManager& AManager) {
    RegisterServiceClassOnce<TVariableService>(ADeviceManager, "VariableService");
    try {
        if (TSLDictionary* section = SettingsSection(AProgramSettings, "Variable"))
            AManager.Initialize(*section);
        // Registers only into a manager with no classes, so a repeated call adds nothing; a
        // manager already holding even one class is left as it is.
        if (AManager.GetClassCount() == 0)
            RegisterVariableClasses(AManager);
    } catch (const std::exception& e) {
        LogWarning(MyAnsiString("InitVariables: ") + e.what());
    }
}

void InitParameters(TDeviceManager& ADeviceManager, const TSLDictionary* AProgramSettings) {
    InitParameters(ADeviceManager, AProgramSettings, ParameterManager(), UnitManager());
}

} // namespace vo
