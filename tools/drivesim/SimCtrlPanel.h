#pragma once
// The drive's side of the control panel variables (UPIDs 6000 to 6100):
// after a RAM write the actual control word, the drive state, the motion
// command interface and the IO state word follow as a drive derives them.
// Drives without these variables are left alone.
#include "tools/drivesim/SimDrive.h"

#include <cstdint>

namespace vo {

// Called after a RAM write of Upid:
// - 6001, 6002, 6004: 6000 := (6004 and 6001) or (6002 and not 6001) (the
//   interface control word, 6002, is the description's 001Bh until a
//   fieldbus master, a test or the user writes it); then the drive state
//   follows the control word (below);
// - 6048: counts only when its toggle bits (Fh for a 16-bit header, FFh
//   for 32 bits) differ from 6049's; then 6049 := 6048, 6050..6057 := the
//   32-bit words of 6100, and the command runs (below);
// - 6061 .. 6066: 6068 := (6061 and not 6062) or (6063 and 6062), or-ed
//   with (6064 and not 6065) or (6066 and 6065).
//
// The drive state (6006 main state in the high byte, 6005 status word) of
// control word c: without Voltage Enable (bit 1) "Switch On Disabled" (1),
// without Switch On (bit 0) "Ready to Switch On" (2), without Enable
// Operation (bit 4) "Ready to Operate" (6), else "Operation Enabled" (8), or
// "Jogging +" (16) / "Jogging -" (17) while bit 8 / 9 is set. Status bits:
// 0 operation enabled, 1 switch on active, 2 = c bit 4, 4 = c bit 1,
// 6 switch on locked (state 1), 11 homed (after Home, c bit 11, while
// enabled: the position becomes 0), 13 motion active (jogging or a velocity
// move), 10 in target position otherwise; the other bits are kept.
//
// Motion commands (master and sub ID of the catalogue; parameters as the
// catalogue places them behind the header), run only while the operation is
// enabled except for Stop and the parameter commands:
// 01h/0 absolute position, 01h/1 increment, 0Ah/1 16-bit scaled move (the
// position), 02h/0 write parameter RAM (UPID, 32-bit value), 02h/1 read
// parameter RAM (the value into 6051), 03h/0 run table entry (no movement of
// its own), 04h/0 stop (ends a velocity move), 12h/3 velocity move (motion
// active until Stop). Demand (6008) and actual position (6007) reach the
// target at once.
void SimControlPanelAfterWrite(SimDrive& Drive, uint16_t Upid);

} // namespace vo
