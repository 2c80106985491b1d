#include "platform/JpegImage.h"

#include <csetjmp>
#include <dlfcn.h>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include <jpeglib.h>

namespace vo {

namespace {

// libjpeg is loaded by the first picture decoded, not when the program
// starts (every start would load and relocate it; the first window shows no
// such picture). Its functions are looked up once and kept for the process.
#define VO_JPEG_FUNCTIONS(F) \
    F(jpeg_std_error) \
    F(jpeg_CreateDecompress) \
    F(jpeg_destroy_decompress) \
    F(jpeg_mem_src) \
    F(jpeg_read_header) \
    F(jpeg_start_decompress) \
    F(jpeg_read_scanlines) \
    F(jpeg_finish_decompress)

struct TJpegLibrary {
#define VO_JPEG_MEMBER(Name) decltype(&::Name) Name = nullptr;
    VO_JPEG_FUNCTIONS(VO_JPEG_MEMBER)
#undef VO_JPEG_MEMBER
    std::string Error; // why the library is not there; empty when it is

    TJpegLibrary() {
        // The library's file name carries its interface version: 62 for the
        // 6b interface, 70 and 80 for the later ones (libjpeg.so.7, .8).
        const std::string name =
            "libjpeg.so." + std::to_string(JPEG_LIB_VERSION == 62 ? 62 : JPEG_LIB_VERSION / 10);
        void* lib = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* why = ::dlerror();
            Error = "the JPEG library cannot be loaded (" + std::string(why ? why : name) + ")";
            return;
        }
        // Never closed: the library stays for the rest of the process.
#define VO_JPEG_LOOKUP(Name) \
    Name = reinterpret_cast<decltype(&::Name)>(::dlsym(lib, #Name)); \
    if (!Name && Error.empty()) \
        Error = "the JPEG library has no " #Name;
        VO_JPEG_FUNCTIONS(VO_JPEG_LOOKUP)
#undef VO_JPEG_LOOKUP
    }
};

// The loaded library, or EJpegError saying why there is none.
const TJpegLibrary& Jpeg() {
    static const TJpegLibrary library;
    if (!library.Error.empty())
        throw EJpegError("JPEG: " + library.Error);
    return library;
}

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
bool Decode(const TJpegLibrary& Lib, const unsigned char* Data, unsigned long Size, TRgbImage& Out,
            std::string& Message) {
    jpeg_decompress_struct info;
    TErrorManager err;
    info.err = Lib.jpeg_std_error(&err.Pub);
    err.Pub.error_exit = ErrorExit;
    err.Pub.output_message = OutputMessage;
    err.Message[0] = 0;
    if (setjmp(err.Jump)) {
        Lib.jpeg_destroy_decompress(&info);
        Message = err.Message;
        return false;
    }
    Lib.jpeg_CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(info));
    Lib.jpeg_mem_src(&info, Data, Size);
    Lib.jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    const std::int64_t pixels = static_cast<std::int64_t>(info.image_width) * info.image_height;
    if (pixels <= 0 || pixels > MaxJpegPixels) {
        Lib.jpeg_destroy_decompress(&info);
        Message = "picture too large";
        return false;
    }
    Lib.jpeg_start_decompress(&info);
    if (info.output_components != 3) {
        Lib.jpeg_destroy_decompress(&info);
        Message = "unsupported colour space";
        return false;
    }
    Out.Width = static_cast<int>(info.output_width);
    Out.Height = static_cast<int>(info.output_height);
    Out.Pixels.resize(static_cast<std::size_t>(Out.Width) * Out.Height * 3);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = Out.Pixels.data() + static_cast<std::size_t>(info.output_scanline) * Out.Width * 3;
        Lib.jpeg_read_scanlines(&info, &row, 1);
    }
    Lib.jpeg_finish_decompress(&info);
    const long warnings = err.Pub.num_warnings;
    Lib.jpeg_destroy_decompress(&info);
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
    if (!Decode(Jpeg(), reinterpret_cast<const unsigned char*>(Bytes.data()), static_cast<unsigned long>(Bytes.size()), out,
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
