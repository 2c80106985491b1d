#pragma once
// The motor wizard's view of a device (TWizTree) over its services
// "ParameterService", "UnitService", "StatusService" and "ModuleService".
// Services the device lacks read as empty: no parameters, no units, a
// firmware that does not run.
#include <cstdint>
#include <memory>

#include "motorwizard/WizTree.h"

namespace vo {

class TDevice;
struct TParameterFailure;

std::unique_ptr<TWizTree> MakeServiceTree(TDevice& Device);

// Why a write of the wizard's batch failed, by its result: unanswered (the
// value is unknown), not sent at all (the connection lost, the stop question
// cancelled: the drive never saw it), not confirmed (its answer came among
// answers the link doubled), or refused by the drive.
MyAnsiString WizardWriteFailureText(std::uint8_t Result);
// The same for a failure: a write read back holding another value is no
// refusal, and is told with both values and why it was not sent again.
MyAnsiString WizardWriteFailureText(const TParameterFailure& Failure);

} // namespace vo
