// Fuzz target of the JPEG decoder of the forms' pictures: any bytes either
// decode into a picture whose pixel buffer matches its size, within the
// limit, or raise the decoder's own error; nothing else escapes.
#include "platform/JpegImage.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

using vo::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    try {
        const vo::TRgbImage img = vo::DecodeJpeg(std::string_view(reinterpret_cast<const char*>(Data), Size));
        if (img.Width <= 0 || img.Height <= 0)
            Fail("a decoded picture without pixels");
        if (static_cast<std::int64_t>(img.Width) * img.Height > vo::MaxJpegPixels)
            Fail("a picture above the limit");
        if (img.Pixels.size() != static_cast<std::size_t>(img.Width) * img.Height * 3)
            Fail("pixel buffer and size disagree");
    } catch (const vo::EJpegError&) {
    }
    return 0;
}
