/*
 * Turns the dialog's choice into a bit mask of instances and judges the drive's state by its low
 * byte.
 */
#include "parameters/DefPars.h"

namespace vo {

std::int32_t DefParsMask(const TDefParsChoice& Choice) {
    if (Choice.AllInstances)
        return 15;
    if (!Choice.SelectedInstances)
        return 0;
    // OS and INTF checked give 1 + 4 = 5.
    return (Choice.OS ? 1 : 0) + (Choice.MC ? 2 : 0) + (Choice.INTF ? 4 : 0) + (Choice.APP ? 8 : 0);
}

void DefParsBoxChecked(TDefParsChoice& Choice) {
    if (!Choice.SelectedInstances) {
        Choice.SelectedInstances = true;
        Choice.AllInstances = false;
    }
}

bool DefParsStateRefused(std::int64_t State) {
    // Higher bits do not count: 0x0110 is state 16.
    const std::int64_t s = State & 0xFF;
    return s == 2 || s == 4 || s == 16 || s == 17;
}

bool DefParsAllInstancesOnly(std::int64_t State) {
    const std::int64_t s = State & 0xFF;
    return s == 16 || s == 17;
}

} // namespace vo
