/*
 * Wraps one non-blocking IPv4 datagram socket whose descriptor doubles as the open state: -1 means
 * closed. Open creates, configures and binds it; sending and receiving then work on that
 * descriptor until Close. Callers see addresses and ports in host byte order, and conversion to
 * network order happens only at the system calls. Failures of Open, SetBroadcast and SendTo raise,
 * while ReceiveFrom and LocalPort answer false or 0 on a closed socket.
 */
#include "platform/UdpSocket.h"

#include "platform/Exception.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vo {

namespace {

sockaddr_in MakeAddr(uint32_t Address, uint16_t Port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(Address);
    a.sin_port = htons(Port);
    return a;
}

} // namespace

TUdpSocket::~TUdpSocket() {
    Close();
}

void TUdpSocket::Open(uint32_t Address, uint16_t Port, bool ReuseAddress) {
    if (FFd >= 0)
        throw Exception("TUdpSocket.Open: socket is already open");
    // Non-blocking mode lets ReceiveFrom return when the queue is empty; close-on-exec keeps the
    // descriptor out of programs started by this process.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Exception(std::string("TUdpSocket.Open: ") + std::strerror(errno));
    const int one = 1;
    // Has to precede bind, which is where the system checks whether the port is taken.
    if (ReuseAddress && ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        // The text is built before close, which may change errno.
        const std::string msg = std::string("TUdpSocket.Open: ") + std::strerror(errno);
        ::close(fd);
        throw Exception(msg);
    }
    const sockaddr_in a = MakeAddr(Address, Port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        const std::string msg = std::string("TUdpSocket.Open: ") + std::strerror(errno);
        ::close(fd);
        throw Exception(msg);
    }
    // Stored only once bind has succeeded, so a failed Open leaves the object closed and Open can
    // be called again.
    FFd = fd;
}

void TUdpSocket::SetBroadcast(bool Value) {
    if (FFd < 0)
        throw Exception("TUdpSocket.SetBroadcast: socket is closed");
    const int v = Value ? 1 : 0;
    if (::setsockopt(FFd, SOL_SOCKET, SO_BROADCAST, &v, sizeof v) != 0)
        throw Exception(std::string("TUdpSocket.SetBroadcast: ") + std::strerror(errno));
}

void TUdpSocket::Close() {
    if (FFd >= 0)
        ::close(FFd);
    // Makes a second Close, such as the destructor's, do nothing.
    FFd = -1;
}

uint16_t TUdpSocket::LocalPort() const {
    if (FFd < 0)
        return 0;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(FFd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    // After an Open with port 0 this is the port the system picked.
    return ntohs(a.sin_port);
}

void TUdpSocket::SendTo(uint32_t Address, uint16_t Port, const MyAnsiString& Data) {
    if (FFd < 0)
        throw Exception("TUdpSocket.SendTo: socket is closed");
    const sockaddr_in a = MakeAddr(Address, Port);
    for (;;) {
        // A signal only repeats the call; any other error raises, including a full send buffer,
        // since the socket does not wait.
        const ssize_t n = ::sendto(FFd, Data.data(), Data.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a);
        if (n >= 0)
            return;
        if (errno == EINTR)
            continue;
        throw Exception(std::string("TUdpSocket.SendTo: ") + std::strerror(errno));
    }
}

bool TUdpSocket::ReceiveFrom(MyAnsiString& Data, uint32_t& Address, uint16_t& Port) {
    if (FFd < 0)
        return false;
    // Larger than the biggest IPv4 UDP payload (65507 bytes), so no datagram is cut.
    char buf[65536];
    for (;;) {
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const ssize_t n = ::recvfrom(FFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Nothing waits, or an error of an earlier send (ICMP): no datagram.
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return false;
            continue;
        }
        // An empty datagram has n = 0 and still counts as received: Data becomes empty and the
        // result is true.
        Data.assign(buf, static_cast<size_t>(n));
        Address = ntohl(a.sin_addr.s_addr);
        Port = ntohs(a.sin_port);
        return true;
    }
}

MyAnsiString UdpAddressText(uint32_t Address) {
    return std::to_string(Address >> 24) + "." + std::to_string((Address >> 16) & 0xFF) + "." +
        std::to_string((Address >> 8) & 0xFF) + "." + std::to_string(Address & 0xFF);
}

bool UdpParseAddress(const MyAnsiString& Text, uint32_t& Address) {
    in_addr a{};
    // Needs all four decimal parts, so "10.5" is refused; Address keeps its old value then.
    if (::inet_pton(AF_INET, Text.c_str(), &a) != 1)
        return false;
    Address = ntohl(a.s_addr);
    return true;
}

} // namespace vo
