/*
 * Creates the request pattern the error log works with and decodes reply fields one after another
 * through a shared 1-based position.
 */
#include "diagnostics/erErrDef.h"

#include "comm/QpCustom.h"
#include "devices/QsBasic.h"
#include "diagnostics/msMsgDef.h"
#include "platform/Exception.h"

#include <string>

namespace vo {

TErrSrvCollection::TErrSrvCollection(TBasicOvraService& AOvraService)
    : FRequest(std::make_unique<TCustomPattern>(&AOvraService, LogCommand)) {}

// Defined here because the header only forward-declares TCustomPattern, and unique_ptr needs the
// complete type to delete it.
TErrSrvCollection::~TErrSrvCollection() = default;

std::int64_t StrToVal64(std::string_view Data, int& Pos, int Len) {
    if (Len <= 0) return 0;
    if (Pos < 1 || static_cast<std::size_t>(Pos) - 1 + static_cast<std::size_t>(Len) > Data.size())
        throw Exception("StrToVal: " + std::to_string(Len) + " bytes at position " + std::to_string(Pos) +
                        " beyond the data (" + std::to_string(Data.size()) + " bytes)");
    std::uint64_t value = 0;
    // Stops at eight bytes because a 64-bit shift is undefined; bytes 34h 12h give 1234h.
    for (int k = 0; k < Len && k < 8; ++k)
        value |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(Data[static_cast<std::size_t>(Pos - 1 + k)]))
            << (8 * k);
    Pos += Len;
    return static_cast<std::int64_t>(value);
}

} // namespace vo
