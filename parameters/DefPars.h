#pragma once
// The rules of the default-parameter procedure without widgets: which
// firmware instances the user's choice resets (OS 1, MC 2, INTF 4, APP 8,
// all 15), and what the drive's state (the low byte of parameter 1377)
// allows.
#include <cstdint>

namespace vo {

// The parameter whose low byte is the drive's state.
inline constexpr std::int32_t DriveStateUPID = 0x0561;

// The dialog's choice.
struct TDefParsChoice {
    bool AllInstances = true;
    bool SelectedInstances = false;
    bool OS = false;
    bool MC = false;
    bool INTF = false;
    bool APP = false;
};

// 15 for all instances; the sum of the checked boxes for selected ones;
// 0 (nothing is reset) otherwise.
std::int32_t DefParsMask(const TDefParsChoice& Choice);

// A checked box while "All Instances" is chosen switches to "Selected
// Instances".
void DefParsBoxChecked(TDefParsChoice& Choice);

// States 2, 4, 16 and 17 refuse the procedure; 16 and 17 (in the dialog)
// allow all instances only.
bool DefParsStateRefused(std::int64_t State);
bool DefParsAllInstancesOnly(std::int64_t State);

} // namespace vo
