#pragma once
// The parameters of each drive's parameter trees (its settings), with their
// captions, as the communication devices ask for them (TDriveSettings): the
// parameter service tells them once its trees are loaded and forgets them
// when it stops. Variables (the module description's variable sections)
// are never among them.
#include "comm/OvraDev.h"
#include "parameters/Parameter.h"
#include "platform/AnsiString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace vo {

class TParameterTreeSettings : public TDriveSettings {
public:
    // A setting: its caption and its values' words (the node's, as the
    // parameter view shows them, in the unit system of the moment).
    struct TSetting {
        MyAnsiString Caption;
        TParameter::TDriveValueWords Words;
    };
    std::optional<MyAnsiString> Setting(int32_t DeviceHandle, uint16_t Upid) const override;
    std::optional<MyAnsiString> ValueText(int32_t DeviceHandle, uint16_t Upid, const MyAnsiString& Bytes) const override;
    // The settings of the device opened under DeviceHandle, by UPID.
    void Publish(int32_t DeviceHandle, std::map<uint16_t, TSetting> Settings);
    // Its variables (the module descriptions' variable sections), by UPID.
    std::optional<MyAnsiString> Variable(int32_t DeviceHandle, uint16_t Upid) const override;
    void PublishVariables(int32_t DeviceHandle, std::map<uint16_t, MyAnsiString> Captions);
    void Forget(int32_t DeviceHandle);

private:
    mutable std::mutex FLock;
    std::map<int32_t, std::map<uint16_t, TSetting>> FDevices;
    std::map<int32_t, std::map<uint16_t, MyAnsiString>> FVariables;
};

// The program's (the composition root installs it as the devices' settings).
std::shared_ptr<TParameterTreeSettings> ParameterTreeSettings();

} // namespace vo
