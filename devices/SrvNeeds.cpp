/*
 * Checks the neighbours' states once per call and returns without blocking.
 */
#include "devices/SrvNeeds.h"

#include "devices/DevMan.h"

namespace vo {

bool NeededServicesStarted(TDeviceService& Self, std::initializer_list<TDeviceService*> Needed) {
    // Failures get their own pass first: with {starting, in error}, a single loop would return at
    // the starting one and leave the error unreported.
    for (TDeviceService* s : Needed)
        if (s && (s->ServiceStatus() == dsError || s->ServiceStatus() == dsDisabled)) {
            Self.StartFailed(s->Name() + (s->ServiceStatus() == dsError ? " did not start" : " is disabled"));
            return false;
        }
    for (TDeviceService* s : Needed)
        if (s && s->ServiceStatus() != dsStarted)
            return false;
    return true;
}

} // namespace vo
