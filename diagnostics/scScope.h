#pragma once
// The oscilloscope's three telegrams: get (84h), set (85h) and act (86h),
// each a custom telegram whose request bytes follow the command byte. They
// exist only for drives whose protocol version has the upper nibble 2, 3
// or 4; for other drives the patterns stay null.
#include <cstdint>
#include <memory>

namespace vo {

class TBasicOvraService;
class TCustomPattern;

inline constexpr std::uint8_t OsciGetCommand = 0x84, OsciSetCommand = 0x85, OsciActCommand = 0x86;

struct TScopeServiceCollection {
    explicit TScopeServiceCollection(TBasicOvraService& AOvraService);
    ~TScopeServiceCollection();
    TScopeServiceCollection(const TScopeServiceCollection&) = delete;
    TScopeServiceCollection& operator=(const TScopeServiceCollection&) = delete;

    // Whether the drive has the telegrams.
    bool Available() const { return FGetRequest != nullptr; }

    std::unique_ptr<TCustomPattern> FGetRequest;
    std::unique_ptr<TCustomPattern> FSetRequest;
    std::unique_ptr<TCustomPattern> FActRequest;
};

} // namespace vo
