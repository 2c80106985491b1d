// The HTML reference of TParameterTreePrint.
#include "parameters/ParPrt.h"

namespace vo {

void TParameterTreePrint::CreateHtmlTreeDoc() {}
void TParameterTreePrint::AddParHtmlDescription(TParameter&) {}
void TParameterTreePrint::AddVarHtmlDescription(TVarItem&) {}

} // namespace vo
