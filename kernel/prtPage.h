#pragma once
// The page every printout of the program is laid out on.
#include "kernel/prtLib10.h"

namespace vo {

// Sets Doc's page as the program's printouts have it, in units of 0.01 mm:
// borders left 2000, right 1000, top and bottom 1500; 500 between the
// header and the body and between the body and the footer; tabs every 400.
// The page size and the fonts stay the caller's.
void SetPrintoutPage(TPLDocument& Doc);

} // namespace vo
