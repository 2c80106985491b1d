#include "tests/support/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace vo::test {

THttpTestServer::THttpTestServer() {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 4) != 0)
        throw std::runtime_error("THttpTestServer: cannot listen on 127.0.0.1");
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    FThread = std::thread([this] { Serve(); });
}

THttpTestServer::~THttpTestServer() {
    {
        std::lock_guard<std::mutex> l(FLock);
        FStop = true;
        FRelease = true;
    }
    FReleased.notify_all();
    FThread.join();
    ::close(FListen);
}

void THttpTestServer::Put(const std::string& Path, std::string Body, int Status) {
    std::lock_guard<std::mutex> l(FLock);
    FRoutes[Path] = {Status, std::move(Body)};
}

void THttpTestServer::HoldBodies(bool Hold) {
    std::lock_guard<std::mutex> l(FLock);
    FHold = Hold;
    FRelease = false;
}

void THttpTestServer::Release() {
    {
        std::lock_guard<std::mutex> l(FLock);
        FRelease = true;
    }
    FReleased.notify_all();
}

std::string THttpTestServer::Url(const std::string& Path) const {
    return "http://127.0.0.1:" + std::to_string(FPort) + Path;
}

std::vector<std::string> THttpTestServer::Requests() const {
    std::lock_guard<std::mutex> l(FLock);
    return FRequests;
}

void THttpTestServer::Serve() {
    for (;;) {
        {
            std::lock_guard<std::mutex> l(FLock);
            if (FStop)
                return;
        }
        pollfd p{FListen, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        Answer(fd);
        ::close(fd);
    }
}

void THttpTestServer::Answer(int Fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(Fd, buf, sizeof buf, 0);
        if (n <= 0)
            return;
        request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::size_t a = line.find(' ');
    const std::string path = line.substr(a + 1, line.find(' ', a + 1) - a - 1);
    int status = 404;
    std::string body = "not found";
    bool hold = false;
    {
        std::lock_guard<std::mutex> l(FLock);
        FRequests.push_back(line);
        if (auto it = FRoutes.find(path); it != FRoutes.end()) {
            status = it->second.first;
            body = it->second.second;
        }
        hold = FHold;
    }
    const std::string reason = status == 200 ? "OK" : status == 404 ? "Not Found"
                                                                    : "Error";
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason +
        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    auto send = [Fd](const std::string& S) {
        for (std::size_t sent = 0; sent < S.size();) {
            const ssize_t n = ::send(Fd, S.data() + sent, S.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<std::size_t>(n);
        }
    };
    if (!hold) {
        send(head + body);
        return;
    }
    send(head + body.substr(0, body.size() / 2));
    std::unique_lock<std::mutex> l(FLock);
    FReleased.wait(l, [this] { return FRelease; });
    l.unlock();
    send(body.substr(body.size() / 2));
}

} // namespace vo::test
