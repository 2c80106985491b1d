#include "platform/HttpDownload.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace vo {

namespace {

constexpr int PollMs = 50; // how often a waiting read looks at the cancel flag
constexpr int IdleLimitMs = 30000; // a server silent this long fails the download

std::string Lower(std::string S) {
    for (char& c : S)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return S;
}

class TSocket {
public:
    explicit TSocket(int Fd) : FFd(Fd) {}
    ~TSocket() {
        if (FFd >= 0)
            ::close(FFd);
    }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;
    int Fd() const { return FFd; }

private:
    int FFd;
};

} // namespace

THttpAddress ParseHttpAddress(const std::string& Url) {
    const std::string lower = Lower(Url);
    if (lower.rfind("https://", 0) == 0)
        throw EHttpError("HTTPS is not supported: " + Url);
    if (lower.rfind("http://", 0) != 0)
        throw EHttpError("Not an HTTP address: " + Url);
    const std::string rest = Url.substr(7);
    const std::size_t slash = rest.find('/');
    std::string host = rest.substr(0, slash);
    THttpAddress a;
    if (slash != std::string::npos)
        a.Path = rest.substr(slash);
    if (const std::size_t hash = a.Path.find('#'); hash != std::string::npos)
        a.Path.erase(hash);
    if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        const std::string port = host.substr(colon + 1);
        host.erase(colon);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(port) == 0 || std::stoi(port) > 65535)
            throw EHttpError("Invalid port in address: " + Url);
        a.Port = static_cast<std::uint16_t>(std::stoi(port));
    }
    if (host.empty() || host.find_first_of(" \t\r\n@") != std::string::npos ||
        a.Path.find_first_of(" \t\r\n") != std::string::npos)
        throw EHttpError("Invalid address: " + Url);
    a.Host = host;
    return a;
}

THttpDownload::~THttpDownload() {
    Cancel();
    Wait();
}

void THttpDownload::Start(const std::string& Url, const std::filesystem::path& Target) {
    THttpAddress a = ParseHttpAddress(Url);
    Cancel();
    Wait();
    FCancel = false;
    FReceived = 0;
    FTotal = -1;
    {
        std::lock_guard<std::mutex> l(FLock);
        FError.clear();
    }
    FState = THttpState::hsRunning;
    FThread = std::thread([this, a = std::move(a), Target] { Run(a, Target); });
}

void THttpDownload::Cancel() {
    FCancel = true;
}

void THttpDownload::Wait() {
    if (FThread.joinable())
        FThread.join();
}

std::string THttpDownload::Error() const {
    std::lock_guard<std::mutex> l(FLock);
    return FError;
}

void THttpDownload::Fail(const std::string& Message) {
    {
        std::lock_guard<std::mutex> l(FLock);
        FError = Message;
    }
    FState = THttpState::hsFailed;
}

void THttpDownload::Run(THttpAddress Address, std::filesystem::path Target) {
    const std::filesystem::path part = Target.string() + ".part";
    std::error_code ec;
    auto finish = [&](THttpState State, const std::string& Message) {
        std::filesystem::remove(part, ec);
        if (State == THttpState::hsFailed)
            Fail(Message);
        else
            FState = State;
    };

    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (int rc = ::getaddrinfo(Address.Host.c_str(), std::to_string(Address.Port).c_str(), &hints, &res); rc != 0) {
        finish(THttpState::hsFailed, "Cannot resolve " + Address.Host + ": " + ::gai_strerror(rc));
        return;
    }
    TSocket sock(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int crc = sock.Fd() < 0 ? -1 : ::connect(sock.Fd(), res->ai_addr, res->ai_addrlen);
    const int cerr = errno;
    ::freeaddrinfo(res);
    if (crc != 0) {
        finish(THttpState::hsFailed, "Cannot connect to " + Address.Host + ": " + std::strerror(cerr));
        return;
    }
    const std::string request = "GET " + Address.Path + " HTTP/1.1\r\nHost: " + Address.Host +
        "\r\nUser-Agent: Velkor-Ovra\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    for (std::size_t sent = 0; sent < request.size();) {
        const ssize_t n = ::send(sock.Fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            finish(THttpState::hsFailed, std::string("Cannot send the request: ") + std::strerror(errno));
            return;
        }
        sent += static_cast<std::size_t>(n);
    }

    // Reads what arrives, looking at the cancel flag while it waits; 0 at
    // the end of the stream, -1 cancelled, -2 an error (Message set).
    std::string message;
    char buf[16384];
    auto receive = [&]() -> ssize_t {
        int idle = 0;
        for (;;) {
            if (FCancel)
                return -1;
            pollfd p{sock.Fd(), POLLIN, 0};
            const int pr = ::poll(&p, 1, PollMs);
            if (pr < 0 && errno != EINTR) {
                message = std::string("Connection error: ") + std::strerror(errno);
                return -2;
            }
            if (pr <= 0) {
                idle += PollMs;
                if (idle >= IdleLimitMs) {
                    message = "The server stopped answering.";
                    return -2;
                }
                continue;
            }
            const ssize_t n = ::recv(sock.Fd(), buf, sizeof buf, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                message = std::string("Connection error: ") + std::strerror(errno);
                return -2;
            }
            return n;
        }
    };

    std::string head;
    std::string body;
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
        const ssize_t n = receive();
        if (n == -1)
            return finish(THttpState::hsCancelled, "");
        if (n <= 0)
            return finish(THttpState::hsFailed, n == 0 ? "The server closed the connection." : message);
        head.append(buf, static_cast<std::size_t>(n));
        headEnd = head.find("\r\n\r\n");
        if (headEnd == std::string::npos && head.size() > 65536)
            return finish(THttpState::hsFailed, "The server's answer has no end of its header.");
    }
    body = head.substr(headEnd + 4);
    head.erase(headEnd);
    // "HTTP/1.x 200 OK"
    const std::size_t sp = head.find(' ');
    const std::string statusLine = head.substr(0, head.find("\r\n"));
    if (head.rfind("HTTP/1.", 0) != 0 || sp == std::string::npos)
        return finish(THttpState::hsFailed, "Not an HTTP answer: " + statusLine);
    if (head.compare(sp + 1, 3, "200") != 0)
        return finish(THttpState::hsFailed, "Download failed: " + statusLine.substr(sp + 1));
    const std::string lowerHead = Lower(head);
    if (lowerHead.find("\r\ntransfer-encoding:") != std::string::npos &&
        lowerHead.find("chunked") != std::string::npos)
        return finish(THttpState::hsFailed, "Chunked answers are not supported.");
    if (const std::size_t cl = lowerHead.find("\r\ncontent-length:"); cl != std::string::npos) {
        try {
            FTotal = std::stoll(head.substr(cl + 17));
        } catch (const std::exception&) {
            return finish(THttpState::hsFailed, "Invalid content length.");
        }
    }

    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out)
        return finish(THttpState::hsFailed, "Cannot write " + part.string());
    auto write = [&](const char* Data, std::size_t Size) {
        const std::int64_t total = FTotal;
        if (total >= 0 && FReceived + static_cast<std::int64_t>(Size) > total)
            Size = static_cast<std::size_t>(total - FReceived);
        out.write(Data, static_cast<std::streamsize>(Size));
        FReceived += static_cast<std::int64_t>(Size);
    };
    write(body.data(), body.size());
    for (;;) {
        if (FTotal >= 0 && FReceived >= FTotal)
            break;
        const ssize_t n = receive();
        if (n == -1) {
            out.close();
            return finish(THttpState::hsCancelled, "");
        }
        if (n == -2) {
            out.close();
            return finish(THttpState::hsFailed, message);
        }
        if (n == 0) {
            if (FTotal >= 0) {
                out.close();
                return finish(THttpState::hsFailed, "The download ended early.");
            }
            break;
        }
        write(buf, static_cast<std::size_t>(n));
    }
    out.close();
    if (!out)
        return finish(THttpState::hsFailed, "Cannot write " + part.string());
    std::filesystem::rename(part, Target, ec);
    if (ec)
        return finish(THttpState::hsFailed, "Cannot name the file " + Target.string() + ": " + ec.message());
    FState = THttpState::hsDone;
}

} // namespace vo
