/*
 * Creates the three patterns together or not at all, so testing one is enough; version 0x35 shifts
 * to 3 and qualifies.
 */
#include "diagnostics/scScope.h"

#include "comm/QpCustom.h"
#include "devices/QsBasic.h"

namespace vo {

TScopeServiceCollection::TScopeServiceCollection(TBasicOvraService& AOvraService) {
    const int generation = AOvraService.ProtocolVersion() >> 4;
    if (generation < 2 || generation > 4) return;
    FGetRequest = std::make_unique<TCustomPattern>(&AOvraService, OsciGetCommand);
    FSetRequest = std::make_unique<TCustomPattern>(&AOvraService, OsciSetCommand);
    FActRequest = std::make_unique<TCustomPattern>(&AOvraService, OsciActCommand);
}

// Defined here because unique_ptr needs the complete TCustomPattern to delete it.
TScopeServiceCollection::~TScopeServiceCollection() = default;

} // namespace vo
