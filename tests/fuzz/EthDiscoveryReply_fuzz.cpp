// Fuzz target of the Ethernet discovery's replies: any datagram is decoded
// as a reply. Under 37 bytes or with a protocol character other than "0" and
// "1" nothing is taken; otherwise every field comes from the bytes the reply
// holds whole, and nothing is read past its end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "shell/MainTask.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    using namespace vo;
    // An exact copy on the heap: the sanitizer sees any read past the end.
    const MyAnsiString reply(reinterpret_cast<const char*>(Data), Size);
    TETHDeviceInfo info;
    info.UserID = "kept";
    bool known = false;
    const bool taken = DecodeETHReply(reply, 0x7F000005, info, known);
    const std::string text(reply.begin(), reply.end());
    if (Size < 37 && taken)
        fuzz::Fail("a reply under 37 bytes was taken", text);
    if (!taken) {
        if (info.UserID != "kept")
            fuzz::Fail("a refused reply changed the drive's record", text);
        return 0;
    }
    if (!known || (reply[2] != '0' && reply[2] != '1'))
        fuzz::Fail("a reply of another protocol was taken", text);
    if (info.DeviceName != reply.substr(5, 32))
        fuzz::Fail("the name is not the reply's bytes 5 to 36", text);
    if ((Size < 43) != (info.MACID == 0 && Size < 43))
        fuzz::Fail("a MAC id from a reply too short for it", text);
    if (Size < 75 && !info.ReleaseInfo.empty())
        fuzz::Fail("a release text from a reply too short for it", text);
    if (Size < 95 && !info.DeviceTypeStr.empty())
        fuzz::Fail("a device type text from a reply too short for it", text);
    if (info.LoginState != (static_cast<uint8_t>(reply[1]) == 0xB3 ? 2 : 0))
        fuzz::Fail("the login state does not follow byte 1", text);
    return 0;
}
