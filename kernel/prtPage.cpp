/*
 * Gives a document one fixed set of borders, spacings and tab width, overwriting earlier settings.
 */
#include "kernel/prtPage.h"

namespace vo {

void SetPrintoutPage(TPLDocument& Doc) {
    Doc.SetLeftBorder(2000);
    Doc.SetRightBorder(1000);
    Doc.SetTopBorder(1500);
    Doc.SetBottomBorder(1500);
    Doc.SetHeaderSpace(500);
    Doc.SetFooterSpace(500);
    Doc.SetAutoTabSize(400);
}

} // namespace vo
