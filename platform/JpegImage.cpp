#include "platform/JpegImage.h"

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <jpeglib.h>

namespace vo {

namespace {

// libjpeg reports fatal errors through error_exit, which must not return;
// it jumps back to the decoder with the message kept. No C++ object with a
// destructor lives between setjmp and the jump.
struct TErrorManager {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX];
};

void ErrorExit(j_common_ptr Info) {
    auto* e = reinterpret_cast<TErrorManager*>(Info->err);
    (*Info->err->format_message)(Info, e->Message);
    std::longjmp(e->Jump, 1);
}

void OutputMessage(j_common_ptr) {
    // Warnings are counted (num_warnings) and judged after decoding.
}

// Decodes into Out; returns false with Message set on a fatal error.
bool Decode(const unsigned char* Data, unsigned long Size, TRgbImage& Out, std::string& Message) {
    jpeg_decompress_struct info;
    TErrorManager err;
    info.err = jpeg_std_error(&err.Pub);
    err.Pub.error_exit = ErrorExit;
    err.Pub.output_message = OutputMessage;
    err.Message[0] = 0;
    if (setjmp(err.Jump)) {
        jpeg_destroy_decompress(&info);
        Message = err.Message;
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, Data, Size);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    const std::int64_t pixels = static_cast<std::int64_t>(info.image_width) * info.image_height;
    if (pixels <= 0 || pixels > MaxJpegPixels) {
        jpeg_destroy_decompress(&info);
        Message = "picture too large";
        return false;
    }
    jpeg_start_decompress(&info);
    if (info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        Message = "unsupported colour space";
        return false;
    }
    Out.Width = static_cast<int>(info.output_width);
    Out.Height = static_cast<int>(info.output_height);
    Out.Pixels.resize(static_cast<std::size_t>(Out.Width) * Out.Height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = Out.Pixels.data() + static_cast<std::size_t>(info.output_scanline) * Out.Width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    const long warnings = err.Pub.num_warnings;
    jpeg_destroy_decompress(&info);
    if (warnings > 0) {
        Message = "damaged picture data";
        return false;
    }
    return true;
}

} // namespace

TRgbImage DecodeJpeg(std::string_view Bytes) {
    if (Bytes.empty())
        throw EJpegError("JPEG: empty data");
    TRgbImage out;
    std::string message;
    if (!Decode(reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<unsigned long>(Bytes.size()), out,
                message))
        throw EJpegError("JPEG: " + message);
    return out;
}

TRgbImage LoadJpegFile(const std::filesystem::path& File) {
    std::ifstream in(File, std::ios::binary);
    if (!in)
        throw EJpegError("JPEG: cannot open " + File.string());
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeJpeg(bytes);
}

} // namespace vo
