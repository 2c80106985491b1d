/*
 * Keeps the process-wide factory slot for test ports and picks the serial names from the server's
 * port list.
 */
#include "comm/ComTestPort.h"

#include "comm/OvraServ.h"

namespace vo {

TComTestPortFactory& ComTestPortFactory() {
    // Constructed empty on the first call, so installing a factory works even during static
    // initialisation.
    static TComTestPortFactory Factory;
    return Factory;
}

std::vector<MyAnsiString> ComTestPortNames() {
    std::vector<MyAnsiString> names;
    const TOvraServer* server = OvraServer();
    if (!server)
        return names;
    for (int32_t i = 0; i < server->GetPortCount(); ++i) {
        const MyAnsiString name = server->GetPortName(i);
        if (server->GetPortType(name) == "RS")
            names.push_back(name);
    }
    return names;
}

} // namespace vo
