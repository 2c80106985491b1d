#pragma once
// A question asked from a step of work that goes with its drive (a service's
// task): the step waits for the answer while every other task runs, and a
// script may log the drive out meanwhile, which frees the asking task. The
// user then learns that nothing was done, whatever the answer.
#include "kernel/UserPrompt.h"

namespace vo {

// AskCautiously; when the asking task was freed while the question was open
// (its drive logged out), Gone is told (an error notice) and the step
// unwinds (TMxStepAbandoned, kernel/MxTLib20.h).
TModalResult AskCautiouslyForDrive(const MyAnsiString& Text, TMsgDlgType Kind, TMsgDlgButtons Buttons,
                                   const MyAnsiString& Gone);

} // namespace vo
