/*
 * Walks the system's linked list of interface addresses and copies its IPv4 entries out, so
 * nothing returned points into the list once it is freed.
 */
#include "platform/NetAdapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace vo {

std::vector<TIPv4Address> ListIPv4Addresses(std::string* Error) {
    std::vector<TIPv4Address> out;
    if (Error)
        Error->clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        if (Error)
            *Error = std::strerror(errno);
        return out;
    }
    for (const ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may be listed without an address, and the list mixes address families.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET)
            continue;
        TIPv4Address a;
        a.Name = i->ifa_name ? i->ifa_name : "";
        a.Address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        if (i->ifa_netmask)
            a.Mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
        out.push_back(std::move(a));
    }
    ::freeifaddrs(list);
    return out;
}

} // namespace vo
