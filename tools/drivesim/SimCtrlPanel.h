#pragma once
// The drive's side of the control panel variables (UPIDs 6000 to 6100):
// after a RAM write the actual control word, the motion command interface
// and the IO state word follow as a drive derives them. Drives without
// these variables are left alone.
#include "tools/drivesim/SimDrive.h"

#include <cstdint>

namespace vo {

// Called after a RAM write of Upid:
// - 6001, 6002, 6004: 6000 := (6004 and 6001) or (6002 and not 6001);
// - 6048: counts only when its toggle bits (Fh for a 16-bit header, FFh
//   for 32 bits) differ from 6049's; then 6049 := 6048, 6050..6057 := the
//   32-bit words of 6100, and command 01h/1 adds its first parameter to
//   6008 and 6007;
// - 6061 .. 6066: 6068 := (6061 and not 6062) or (6063 and 6062), or-ed
//   with (6064 and not 6065) or (6066 and 6065).
void SimControlPanelAfterWrite(SimDrive& Drive, uint16_t Upid);

} // namespace vo
