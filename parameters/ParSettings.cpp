/*
 * Keeps two maps per device handle, one of settings and one of variable captions, and answers
 * look-ups by UPID from them. One mutex guards both maps, and a look-up copies its result out
 * under the lock, so a caller holds no reference into a map that a later publish or forget may
 * change. A publish replaces the handle's whole map, and an unknown handle or UPID gives nullopt.
 */
#include "parameters/ParSettings.h"

#include "parameters/UniMan.h"

#include <utility>

namespace vo {

std::optional<MyAnsiString> TParameterTreeSettings::Setting(int32_t DeviceHandle, uint16_t Upid) const {
    std::lock_guard lock(FLock);
    const auto d = FDevices.find(DeviceHandle);
    if (d == FDevices.end())
        return std::nullopt;
    const auto p = d->second.find(Upid);
    if (p == d->second.end())
        return std::nullopt;
    return p->second.Caption;
}

std::optional<MyAnsiString> TParameterTreeSettings::ValueText(int32_t DeviceHandle, uint16_t Upid,
                                                              const MyAnsiString& Bytes) const {
    TParameter::TDriveValueWords words;
    {
        // The lock covers only the look-up and the copy of the function. The conversion runs after
        // its release, so a slow converter, or one that asks this object again, cannot block on
        // FLock.
        std::lock_guard lock(FLock);
        const auto d = FDevices.find(DeviceHandle);
        if (d == FDevices.end())
            return std::nullopt;
        const auto p = d->second.find(Upid);
        if (p == d->second.end() || !p->second.Words)
            return std::nullopt;
        words = p->second.Words;
    }
    return words(Bytes, UnitManager().GetUnitSystem());
}

void TParameterTreeSettings::Publish(int32_t DeviceHandle, std::map<uint16_t, TSetting> Settings) {
    std::lock_guard lock(FLock);
    FDevices[DeviceHandle] = std::move(Settings);
}

std::optional<MyAnsiString> TParameterTreeSettings::Variable(int32_t DeviceHandle, uint16_t Upid) const {
    std::lock_guard lock(FLock);
    const auto d = FVariables.find(DeviceHandle);
    if (d == FVariables.end())
        return std::nullopt;
    const auto v = d->second.find(Upid);
    if (v == d->second.end())
        return std::nullopt;
    return v->second;
}

void TParameterTreeSettings::PublishVariables(int32_t DeviceHandle, std::map<uint16_t, MyAnsiString> Captions) {
    std::lock_guard lock(FLock);
    FVariables[DeviceHandle] = std::move(Captions);
}

void TParameterTreeSettings::Forget(int32_t DeviceHandle) {
    std::lock_guard lock(FLock);
    FDevices.erase(DeviceHandle);
    FVariables.erase(DeviceHandle);
}

std::shared_ptr<TParameterTreeSettings> ParameterTreeSettings() {
    static const std::shared_ptr<TParameterTreeSettings> settings = std::make_shared<TParameterTreeSettings>();
    return settings;
}

} // namespace vo
