#pragma once
// The error log's own telegram holder and value reader: the log telegram
// 04h of a device's "OvraService", and little-endian values of a reply read
// as 64-bit numbers.
#include <cstdint>
#include <memory>
#include <string_view>

namespace vo {

class TBasicOvraService;
class TCustomPattern;

struct TErrSrvCollection {
    explicit TErrSrvCollection(TBasicOvraService& AOvraService);
    ~TErrSrvCollection();
    TErrSrvCollection(const TErrSrvCollection&) = delete;
    TErrSrvCollection& operator=(const TErrSrvCollection&) = delete;

    std::unique_ptr<TCustomPattern> FRequest;
};

// The Len bytes of Data from the 1-based position Pos on, the last byte the
// most significant, as a 64-bit value; Pos advances by Len. Of longer values
// the low eight bytes are kept. Bytes missing from Data raise an Exception
// and leave Pos alone.
std::int64_t StrToVal64(std::string_view Data, int& Pos, int Len);

} // namespace vo
