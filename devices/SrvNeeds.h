#pragma once
// What a device service waits for at its start: neighbour services of the
// same device that must be started first. A neighbour that will not start
// (in error, or disabled) ends the wait with the reason instead of leaving
// the service "Starting" until the device gives up on it.
#include <initializer_list>

namespace vo {

class TDeviceService;

// True when every service of Needed (nil entries aside) is started. When one
// of them is in error or disabled, Self fails with that reason
// ("couldn't start <Self>: <Needed> did not start" / "... is disabled",
// TDeviceService::StartFailed) and the answer is false.
bool NeededServicesStarted(TDeviceService& Self, std::initializer_list<TDeviceService*> Needed);

} // namespace vo
