// Fuzz target of the head of a download server's answer: any bytes either
// read as a status of three digits with its text and a length of -1 or
// more, or raise the download's own error; nothing else escapes. What was
// read, written back as a head, reads the same.
#include "platform/HttpDownload.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

using vo::fuzz::Fail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string head(reinterpret_cast<const char*>(Data), Size);
    vo::THttpAnswerHead h;
    try {
        h = vo::ParseHttpAnswerHead(head);
    } catch (const vo::EHttpError&) {
        return 0;
    }
    if (h.Status < 0 || h.Status > 999)
        Fail("a status outside three digits", head);
    if (h.StatusText.size() < 3 || std::stoi(h.StatusText.substr(0, 3)) != h.Status)
        Fail("the status text does not start with the status", head);
    if (h.ContentLength < -1)
        Fail("a negative length", head);
    if (h.StatusText.find("\r\n") != std::string::npos)
        Fail("the status text runs past its line", head);
    std::string again = "HTTP/1.1 " + h.StatusText;
    if (h.ContentLength >= 0)
        again += "\r\nContent-Length: " + std::to_string(h.ContentLength);
    if (h.Chunked)
        again += "\r\nTransfer-Encoding: chunked";
    try {
        const vo::THttpAnswerHead back = vo::ParseHttpAnswerHead(again);
        if (back.Status != h.Status || back.StatusText != h.StatusText || back.ContentLength != h.ContentLength ||
            back.Chunked != h.Chunked)
            Fail("a head written back reads differently", head);
    } catch (const vo::EHttpError&) {
        Fail("a head written back is refused", head);
    }
    return 0;
}
