#pragma once
// Decoding JPEG pictures (baseline and progressive, grey or colour) into
// 8-bit RGB pixels with libjpeg. A damaged file - one libjpeg refuses, or
// one it only warns about (cut short, corrupt data) - is an error: the
// caller shows no picture rather than a half-grey one.
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vo {

class EJpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TRgbImage {
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Pixels; // Width * Height * 3 bytes, rows top down
};

// The largest picture decoded, in pixels; a larger one is refused before
// its pixels are allocated.
inline constexpr std::int64_t MaxJpegPixels = 16 * 1024 * 1024;

// Raises EJpegError with libjpeg's message for data it cannot decode.
TRgbImage DecodeJpeg(std::string_view Bytes);
// Reads and decodes a file; a missing or unreadable file raises EJpegError.
TRgbImage LoadJpegFile(const std::filesystem::path& File);

} // namespace vo
