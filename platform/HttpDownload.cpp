/*
 * Downloads one http or https address into a file on a thread of its own. Start parses the address
 * on the caller's thread, so a bad one throws there, and hands copies to Run. Run lets Fetch write
 * a ".part" file and gives it the target's name only after success. Fetch connects a non-blocking
 * socket, puts a plain or a TLS transport on it, sends one GET and reads head and body through the
 * same interface. Errors travel as EHttpError and a cancel as TCancelled up to Run, which turns
 * them into the final state and the error text.
 */
#include "platform/HttpDownload.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace vo {

namespace {

constexpr int PollMs = 50; // how often a wait looks at the cancel flag
constexpr int IdleLimitMs = 30000; // a server silent this long fails the download
// Bounds the text gathered while Fetch looks for the end of the header; it is checked after each
// read, so one read may go past it.
constexpr std::size_t MaxHeadSize = 65536;
constexpr const char* SilentServer = "The server stopped answering.";

// Thrown when the owner cancels; it unwinds the download to Run.
struct TCancelled {};

// Changes only A to Z, whatever the locale.
std::string Lower(std::string S) {
    for (char& c : S)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return S;
}

std::string Trim(const std::string& S) {
    const std::size_t b = S.find_first_not_of(" \t");
    if (b == std::string::npos)
        return {};
    // A non-blank exists here, so the last one is found too: " ab " gives b = 1, last = 2 and a
    // length of 2.
    return S.substr(b, S.find_last_not_of(" \t") - b + 1);
}

bool IsDigit(char C) {
    return C >= '0' && C <= '9';
}

// A non-blocking TCP socket whose waits look at the cancel flag every
// PollMs, so that a cancel ends a connect, a handshake or a read at once.
class TSocket {
public:
    explicit TSocket(const std::atomic<bool>& Cancel) : FCancel(Cancel) {}
    ~TSocket() { Close(); }
    TSocket(const TSocket&) = delete;
    TSocket& operator=(const TSocket&) = delete;

    int Fd() const { return FFd; }

    // Connects to the first of the host's addresses that answers.
    void Connect(const std::string& Host, std::uint16_t Port) {
        addrinfo hints{};
        // IPv4 only, as is the test for a numeric address in TTlsTransport.
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (const int rc = ::getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &hints, &res); rc != 0)
            throw EHttpError("Cannot resolve " + Host + ": " + ::gai_strerror(rc));
        const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(res, &::freeaddrinfo);
        std::string error = "no address";
        for (const addrinfo* a = res; a; a = a->ai_next) {
            // Drops the socket of the address that failed before; each address gets a fresh one.
            Close();
            FFd = ::socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (FFd < 0) {
                error = std::strerror(errno);
                continue;
            }
            if (::connect(FFd, a->ai_addr, a->ai_addrlen) == 0)
                return;
            // EINPROGRESS is the normal start of a non-blocking connect, which goes on in the
            // background until the socket turns writable.
            if (errno != EINPROGRESS) {
                error = std::strerror(errno);
                continue;
            }
            if (!WaitFor(POLLOUT)) {
                error = std::strerror(ETIMEDOUT);
                continue;
            }
            // Writable only says that the attempt is over. SO_ERROR holds its outcome, 0 when
            // connected.
            int soError = 0;
            socklen_t len = sizeof soError;
            if (::getsockopt(FFd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                soError = errno;
            if (soError == 0)
                return;
            error = std::strerror(soError);
        }
        Close();
        throw EHttpError("Cannot connect to " + Host + ": " + error);
    }

    // Waits until the socket is ready for Events (or has an error to
    // report); false when nothing happened within the idle limit.
    bool WaitFor(short Events) {
        // Each call has its own deadline, so the limit counts silence and not the length of the
        // download: a server that sends something every 20 seconds does not reach it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(IdleLimitMs);
        for (;;) {
            // Looked at before each poll, so a cancel during a wait is seen within about PollMs.
            if (FCancel)
                throw TCancelled{};
            pollfd p{FFd, Events, 0};
            const int pr = ::poll(&p, 1, PollMs);
            // An error or hang-up also counts as ready, whatever Events asked for; the caller's
            // next call on the socket then gets the reason.
            if (pr > 0)
                return true;
            if (pr < 0 && errno != EINTR)
                throw EHttpError(std::string("Connection error: ") + std::strerror(errno));
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
        }
    }

private:
    void Close() {
        if (FFd >= 0)
            ::close(FFd);
        // Marks the descriptor as gone, so that the destructor does not close its number again
        // after Connect closed it.
        FFd = -1;
    }

    // The owner's flag itself, not a copy: it must outlive the socket, and another thread may set
    // it during a wait.
    const std::atomic<bool>& FCancel;
    int FFd = -1;
};

// How the request and the answer travel: plain over the socket or through
// a secure stream on it. One download code serves both.
class TTransport {
public:
    virtual ~TTransport() = default;
    virtual void Send(const std::string& Data) = 0;
    // Reads some bytes into Buf: their count, 0 at the end of the stream,
    // -1 at an end that may have cut the stream short (a secure stream
    // closed without its closing notice).
    virtual std::ptrdiff_t Receive(char* Buf, std::size_t Size) = 0;
};

class TPlainTransport final : public TTransport {
public:
    explicit TPlainTransport(TSocket& Socket) : FSocket(Socket) {}

    void Send(const std::string& Data) override {
        for (std::size_t sent = 0; sent < Data.size();) {
            // send may take only a part, so the loop goes on from sent. MSG_NOSIGNAL makes a
            // closed connection an EPIPE error instead of a SIGPIPE.
            const ssize_t n = ::send(FSocket.Fd(), Data.data() + sent, Data.size() - sent, MSG_NOSIGNAL);
            if (n >= 0) {
                sent += static_cast<std::size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!FSocket.WaitFor(POLLOUT))
                    throw EHttpError(SilentServer);
            } else if (errno != EINTR) {
                throw EHttpError(std::string("Cannot send the request: ") + std::strerror(errno));
            }
        }
    }

    std::ptrdiff_t Receive(char* Buf, std::size_t Size) override {
        for (;;) {
            // Returns 0 at the peer's close and never -1: a plain stream has no closing notice
            // that could be absent.
            const ssize_t n = ::recv(FSocket.Fd(), Buf, Size, 0);
            if (n >= 0)
                return n;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!FSocket.WaitFor(POLLIN))
                    throw EHttpError(SilentServer);
            } else if (errno != EINTR) {
                throw EHttpError(std::string("Connection error: ") + std::strerror(errno));
            }
        }
    }

private:
    TSocket& FSocket;
};

// The TLS library is loaded when the first secure download or trusted
// certificate needs it, not when the program starts: loading and relocating
// it costs every start about a millisecond, and most runs never download.
// The functions used here are looked up once and kept for the process.
#define VO_CRYPTO_FUNCTIONS(F) \
    F(ERR_get_error) \
    F(ERR_peek_error) \
    F(ERR_clear_error) \
    F(ERR_reason_error_string) \
    F(BIO_new_mem_buf) \
    F(BIO_free) \
    F(PEM_read_bio_X509) \
    F(X509_free) \
    F(X509_STORE_add_cert) \
    F(X509_VERIFY_PARAM_set1_ip_asc) \
    F(X509_verify_cert_error_string)
// Kept apart from the list above because each list is looked up in its own library. TTlsLibrary
// expands both lists twice, for the members and for the look-ups, so a new function needs only its
// entry in the right list.
#define VO_SSL_FUNCTIONS(F) \
    F(TLS_client_method) \
    F(SSL_CTX_new) \
    F(SSL_CTX_free) \
    F(SSL_CTX_ctrl) \
    F(SSL_CTX_set_verify) \
    F(SSL_CTX_set_default_verify_paths) \
    F(SSL_CTX_get_cert_store) \
    F(SSL_new) \
    F(SSL_free) \
    F(SSL_set_fd) \
    F(SSL_get0_param) \
    F(SSL_set_hostflags) \
    F(SSL_ctrl) \
    F(SSL_set1_host) \
    F(SSL_write_ex) \
    F(SSL_read_ex) \
    F(SSL_get_error) \
    F(SSL_connect) \
    F(SSL_get_verify_result) \
    F(SSL_get0_peer_certificate)

struct TTlsLibrary {
// decltype takes the type from the OpenSSL header without using the function, so this code needs
// no link to the library.
#define VO_TLS_MEMBER(Name) decltype(&::Name) Name = nullptr;
    VO_CRYPTO_FUNCTIONS(VO_TLS_MEMBER)
    VO_SSL_FUNCTIONS(VO_TLS_MEMBER)
#undef VO_TLS_MEMBER
    std::string Error; // why the library is not there; empty when it is

    TTlsLibrary() {
        // The file names carry the library version of the headers compiled against, so that the
        // loaded functions fit the member types.
        const std::string version = std::to_string(OPENSSL_SHLIB_VERSION);
        const std::string cryptoName = "libcrypto.so." + version;
        const std::string sslName = "libssl.so." + version;
        void* crypto = ::dlopen(cryptoName.c_str(), RTLD_NOW | RTLD_LOCAL);
        // Tried only once libcrypto is there, so that dlerror below still tells of the library
        // that failed.
        void* ssl = crypto ? ::dlopen(sslName.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
        if (!crypto || !ssl) {
            const char* why = ::dlerror();
            const std::string missing = !crypto ? cryptoName : sslName;
            Error = "the TLS library cannot be loaded (" + (why ? std::string(why) : missing) + ")";
            return;
        }
        // Never closed: the library stays for the rest of the process.
#define VO_TLS_LOOKUP(Lib, Name) \
    Name = reinterpret_cast<decltype(&::Name)>(::dlsym(Lib, #Name)); \
    if (!Name && Error.empty()) \
        Error = "the TLS library has no " #Name;
#define VO_TLS_CRYPTO(Name) VO_TLS_LOOKUP(crypto, Name)
#define VO_TLS_SSL(Name) VO_TLS_LOOKUP(ssl, Name)
        // Error keeps the first name not found. One is enough for Tls to refuse the whole library,
        // so users of Tls never meet a null member.
        VO_CRYPTO_FUNCTIONS(VO_TLS_CRYPTO)
        VO_SSL_FUNCTIONS(VO_TLS_SSL)
#undef VO_TLS_SSL
#undef VO_TLS_CRYPTO
#undef VO_TLS_LOOKUP
    }
};

// The loaded library, or EHttpError saying why there is none.
const TTlsLibrary& Tls() {
    // Built at the first call, by one thread even when several arrive together. A failed load is
    // kept as well: later calls throw the same error without a new try.
    static const TTlsLibrary library;
    if (!library.Error.empty())
        throw EHttpError("Cannot set up a secure connection: " + library.Error + ".");
    return library;
}

// Frees each kind with its own function. Tls() does not throw here, since a pointer to free exists
// only after the library was loaded.
struct TSslFree {
    void operator()(SSL_CTX* P) const { Tls().SSL_CTX_free(P); }
    void operator()(SSL* P) const { Tls().SSL_free(P); }
    void operator()(X509* P) const { Tls().X509_free(P); }
    void operator()(BIO* P) const { Tls().BIO_free(P); }
};
using TX509 = std::unique_ptr<X509, TSslFree>;

// The reason of the oldest error OpenSSL queued on this thread (the queue
// is emptied).
std::string TlsErrorText() {
    const unsigned long e = Tls().ERR_get_error();
    Tls().ERR_clear_error();
    if (e == 0)
        return "the connection was closed";
    const char* reason = Tls().ERR_reason_error_string(e);
    return reason ? reason : "error " + std::to_string(e);
}

// Every certificate of a PEM text.
std::vector<TX509> ReadCertificates(const std::string& Pem) {
    std::vector<TX509> certs;
    // The memory BIO takes its length as an int; a longer text counts as one without certificates.
    if (Pem.size() > static_cast<std::size_t>(INT32_MAX))
        return certs;
    const std::unique_ptr<BIO, TSslFree> bio(Tls().BIO_new_mem_buf(Pem.data(), static_cast<int>(Pem.size())));
    if (!bio)
        return certs;
    while (X509* c = Tls().PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) certs.emplace_back(c);
    Tls().ERR_clear_error(); // the end of the text is queued as an error
    // Holds what was read before the first failing read; SetExtraTrustedCertificate takes an empty
    // result as an error.
    return certs;
}

// TLS 1.2 or later over the socket. The server's certificate must chain to
// the system's trust store (or to one of the extra certificates) and be
// valid for Host; the handshake fails otherwise.
class TTlsTransport final : public TTransport {
public:
    // Leaves a stream that is ready for Send, so Socket must be connected already. The order
    // counts: SSL_new takes over the context's settings, so version, verification and trust come
    // before it, and the name to check must be set before the handshake.
    TTlsTransport(TSocket& Socket, const std::string& Host, const std::string& ExtraTrust)
        : FSocket(Socket), FHost(Host) {
        Tls().ERR_clear_error();
        FCtx.reset(Tls().SSL_CTX_new(Tls().TLS_client_method()));
        if (!FCtx)
            throw EHttpError("Cannot set up a secure connection: " + TlsErrorText());
        // The usual calls for the lowest version and, below, for the server name are macros over
        // the ctrl functions. They have no symbol to look up, so the ctrl calls are written out.
        Tls().SSL_CTX_ctrl(FCtx.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
        // Makes a client's handshake fail on a certificate that does not verify; with no callback
        // the library's own verdict stands.
        Tls().SSL_CTX_set_verify(FCtx.get(), SSL_VERIFY_PEER, nullptr);
        // Without a readable store no certificate verifies: the handshake
        // then fails with the reason, which is the message wanted.
        Tls().SSL_CTX_set_default_verify_paths(FCtx.get());
        Tls().ERR_clear_error();
        // The extra certificates join the system's in one store. The store takes its own
        // reference, so the vector may free its certificates after the loop.
        for (const TX509& c : ReadCertificates(ExtraTrust))
            if (Tls().X509_STORE_add_cert(Tls().SSL_CTX_get_cert_store(FCtx.get()), c.get()) != 1)
                Tls().ERR_clear_error(); // already there
        FSsl.reset(Tls().SSL_new(FCtx.get()));
        // The stream uses the descriptor without owning it: TSocket closes it and must outlive
        // this object.
        if (!FSsl || Tls().SSL_set_fd(FSsl.get(), Socket.Fd()) != 1)
            throw EHttpError("Cannot set up a secure connection: " + TlsErrorText());
        in_addr ip{};
        bool named = false;
        if (::inet_pton(AF_INET, Host.c_str(), &ip) == 1) {
            // An address names no server: no server name is sent, and the
            // certificate must hold the address itself.
            named = Tls().X509_VERIFY_PARAM_set1_ip_asc(Tls().SSL_get0_param(FSsl.get()), Host.c_str()) == 1;
        } else {
            // A "*" in the certificate's name counts only as a whole label, not as a part of one
            // such as "w*".
            Tls().SSL_set_hostflags(FSsl.get(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            // Two separate settings: the first sends the name, so that a server with several hosts
            // can pick its certificate; the second is the name the certificate is checked against.
            // Without the second, a valid certificate of another host would pass.
            named = Tls().SSL_ctrl(FSsl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name, const_cast<char*>(Host.c_str())) == 1 && Tls().SSL_set1_host(FSsl.get(), Host.c_str()) == 1;
        }
        if (!named)
            throw EHttpError("Cannot set up a secure connection to " + Host + ": " + TlsErrorText());
        Handshake();
    }

    void Send(const std::string& Data) override {
        for (std::size_t sent = 0; sent < Data.size();) {
            // SSL_get_error also looks at this thread's error queue, and errno is read after a
            // failure: leftovers of an earlier call would pass for this one's, so both are cleared
            // before each operation.
            Tls().ERR_clear_error();
            errno = 0;
            std::size_t n = 0;
            // After a wait the same bytes are offered again, as OpenSSL asks for an unfinished
            // write: sent moves only on success.
            const int rc = Tls().SSL_write_ex(FSsl.get(), Data.data() + sent, Data.size() - sent, &n);
            if (rc == 1)
                sent += n;
            else
                WaitOrFail(rc, "Cannot send the request: ");
        }
    }

    std::ptrdiff_t Receive(char* Buf, std::size_t Size) override {
        for (;;) {
            Tls().ERR_clear_error();
            errno = 0;
            std::size_t n = 0;
            const int rc = Tls().SSL_read_ex(FSsl.get(), Buf, Size, &n);
            if (rc == 1)
                return static_cast<std::ptrdiff_t>(n);
            const int e = Tls().SSL_get_error(FSsl.get(), rc);
            // The closing notice came, so the stream ended where the server meant it to.
            if (e == SSL_ERROR_ZERO_RETURN)
                return 0;
            // A connection closed without the notice shows in two ways: as an error with its own
            // reason, or as a system error with an empty queue and errno 0. Both give -1, so that
            // Fetch can tell them from a clean end.
            if ((e == SSL_ERROR_SSL && ERR_GET_REASON(Tls().ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) ||
                (e == SSL_ERROR_SYSCALL && Tls().ERR_peek_error() == 0 && errno == 0)) {
                Tls().ERR_clear_error();
                return -1;
            }
            WaitOrFail(rc, "Connection error: ");
        }
    }

private:
    void Handshake() {
        for (;;) {
            Tls().ERR_clear_error();
            errno = 0;
            const int rc = Tls().SSL_connect(FSsl.get());
            if (rc == 1)
                break;
            // Asked before the general error, so that a refused certificate is reported with its
            // reason. While the handshake merely waits for data, the result is still X509_V_OK.
            const long verify = Tls().SSL_get_verify_result(FSsl.get());
            if (verify != X509_V_OK)
                throw EHttpError("The certificate of " + FHost +
                                 " is not trusted: " + Tls().X509_verify_cert_error_string(verify) + ".");
            WaitOrFail(rc, ("Secure connection to " + FHost + " failed: ").c_str());
        }
        // The handshake checks both; an answer without a certificate or
        // with an unverified one is never accepted.
        if (!Tls().SSL_get0_peer_certificate(FSsl.get()) || Tls().SSL_get_verify_result(FSsl.get()) != X509_V_OK)
            throw EHttpError("The certificate of " + FHost + " is not trusted.");
    }

    // After an operation returned Rc: waits for what it needs, or raises
    // what went wrong, prefixed with What.
    void WaitOrFail(int Rc, const char* What) {
        // Kept before the next library call can change it; the SSL_ERROR_SYSCALL case below needs
        // it.
        const int saved = errno;
        const int e = Tls().SSL_get_error(FSsl.get(), Rc);
        // The direction comes from OpenSSL and not from the operation: a read may have to send
        // first, and a write to receive.
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            if (!FSocket.WaitFor(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT))
                throw EHttpError(SilentServer);
            return;
        }
        if (e == SSL_ERROR_SYSCALL && Tls().ERR_peek_error() == 0)
            throw EHttpError(std::string(What) +
                             (saved != 0 ? std::strerror(saved) : "the server closed the connection"));
        throw EHttpError(std::string(What) + TlsErrorText());
    }

    TSocket& FSocket;
    std::string FHost;
    // Declared before FSsl, so the stream is freed first and its context after it.
    std::unique_ptr<SSL_CTX, TSslFree> FCtx;
    std::unique_ptr<SSL, TSslFree> FSsl;
};

} // namespace

THttpAddress ParseHttpAddress(const std::string& Url) {
    const std::string lower = Lower(Url.substr(0, 8));
    THttpAddress a;
    std::string rest;
    if (lower.rfind("https://", 0) == 0) {
        a.Secure = true;
        a.Port = 443;
        rest = Url.substr(8);
    } else if (lower.rfind("http://", 0) == 0) {
        rest = Url.substr(7);
    } else {
        throw EHttpError("Not an HTTP address: " + Url);
    }
    // With "h:8443/a/b#c" after the scheme, the host becomes "h", the port 8443 and the path
    // "/a/b". Parts the address leaves out keep THttpAddress's defaults.
    const std::size_t slash = rest.find('/');
    std::string host = rest.substr(0, slash);
    if (slash != std::string::npos)
        a.Path = rest.substr(slash);
    // A fragment is for the client and is not sent to a server.
    if (const std::size_t hash = a.Path.find('#'); hash != std::string::npos)
        a.Path.erase(hash);
    if (const std::size_t colon = host.rfind(':'); colon != std::string::npos) {
        const std::string port = host.substr(colon + 1);
        host.erase(colon);
        // Length and digits are tested before stoi, so it can neither throw nor overflow: 65535
        // passes, 0 and 65536 are refused.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(port) == 0 || std::stoi(port) > 65535)
            throw EHttpError("Invalid port in address: " + Url);
        a.Port = static_cast<std::uint16_t>(std::stoi(port));
    }
    // Host and path go into the request as they are: a line break would start another header line,
    // and a blank would split the request line. The "@" refuses a user name before the host.
    if (host.empty() || host.find_first_of(" \t\r\n@") != std::string::npos ||
        a.Path.find_first_of(" \t\r\n") != std::string::npos)
        throw EHttpError("Invalid address: " + Url);
    a.Host = host;
    return a;
}

// Takes the head without its closing blank line, as Fetch cuts it; a status line alone is enough.
THttpAnswerHead ParseHttpAnswerHead(const std::string& Head) {
    const std::size_t eol = Head.find("\r\n");
    const std::string statusLine = Head.substr(0, eol);
    // "HTTP/1.x 200 OK": three digits, then a blank or the end of the line.
    const bool ok = statusLine.size() >= 12 && statusLine.compare(0, 7, "HTTP/1.") == 0 && IsDigit(statusLine[7]) &&
        statusLine[8] == ' ' && IsDigit(statusLine[9]) && IsDigit(statusLine[10]) && IsDigit(statusLine[11]) &&
        (statusLine.size() == 12 || statusLine[12] == ' ');
    if (!ok)
        throw EHttpError("Not an HTTP answer: " + statusLine.substr(0, 80));
    THttpAnswerHead h;
    // The digits are proven above: "HTTP/1.1 404 Not Found" gives the status 404 and the text "404
    // Not Found".
    h.Status = std::stoi(statusLine.substr(9, 3));
    h.StatusText = statusLine.substr(9);
    // at stands on the line break before the next header line and steps over it. The last line has
    // no break, so its end is npos and the loop stops.
    for (std::size_t at = eol; at != std::string::npos && at < Head.size();) {
        at += 2;
        const std::size_t end = Head.find("\r\n", at);
        const std::string line = Head.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string name = Lower(Trim(line.substr(0, colon)));
        const std::string value = Trim(line.substr(colon + 1));
        if (name == "content-length") {
            // Digits only; a second length must agree with the first.
            if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
                throw EHttpError("Invalid content length.");
            // At most 18 digits always fit 64 bits, so stoll cannot throw.
            const std::int64_t length = std::stoll(value);
            if (h.ContentLength >= 0 && h.ContentLength != length)
                throw EHttpError("Invalid content length.");
            h.ContentLength = length;
        } else if (name == "transfer-encoding" && Lower(value).find("chunked") != std::string::npos) {
            // Only noted here. Fetch refuses such an answer, whose body would carry chunk sizes
            // between the data.
            h.Chunked = true;
        }
    }
    return h;
}

// The thread works on this object's members, and destroying a joinable std::thread ends the
// program, so it is joined first.
THttpDownload::~THttpDownload() {
    Cancel();
    Wait();
}

// Parses the text only to check it; each secure download parses it again. A refused text leaves
// the former one in place, and a running download keeps the copy it was started with.
void THttpDownload::SetExtraTrustedCertificate(const std::string& Pem) {
    if (ReadCertificates(Pem).empty())
        throw EHttpError("No certificate in the given text.");
    FExtraTrust = Pem;
}

// Parsing comes first, so a bad address throws without disturbing a running download. That one is
// then cancelled and joined before FCancel is cleared; otherwise its thread could miss the cancel
// and go on beside the new one.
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
    // Set before the thread starts, so that it cannot overwrite the final state of a quick
    // download.
    FState = THttpState::hsRunning;
    FThread = std::thread([this, a = std::move(a), Target, trust = FExtraTrust] { Run(a, Target, trust); });
}

// Returns at once; the thread ends a little later, so Wait must follow where its end matters.
void THttpDownload::Cancel() {
    FCancel = true;
}

void THttpDownload::Wait() {
    // Not joinable before the first Start or after an earlier join, so repeated calls do nothing.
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
    // Set after the text, so that whoever sees hsFailed finds the message in Error.
    FState = THttpState::hsFailed;
}

// The body of the thread. An exception that left it would end the program, so both kinds are
// caught here; TCancelled is no std::exception and needs its own handler.
void THttpDownload::Run(const THttpAddress& Address, const std::filesystem::path& Target,
                        const std::string& ExtraTrust) {
    // A secure stream writes to its socket without MSG_NOSIGNAL: a server
    // that closed early must give an error here, not end the process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    const std::filesystem::path part = Target.string() + ".part";
    std::error_code ec;
    try {
        Fetch(Address, part, ExtraTrust);
        // The part file lies in the target's folder, so the rename stays on one file system and
        // replaces an old target in one step. Until then the old file is untouched.
        std::filesystem::rename(part, Target, ec);
        if (ec)
            throw EHttpError("Cannot name the file " + Target.string() + ": " + ec.message());
        FState = THttpState::hsDone;
    } catch (const TCancelled&) {
        // The error code is ignored: a cancel before the file was opened leaves nothing to remove.
        std::filesystem::remove(part, ec);
        FState = THttpState::hsCancelled;
    } catch (const std::exception& e) {
        std::filesystem::remove(part, ec);
        Fail(e.what());
    }
}

void THttpDownload::Fetch(const THttpAddress& Address, const std::filesystem::path& Part,
                          const std::string& ExtraTrust) {
    TSocket socket(FCancel);
    socket.Connect(Address.Host, Address.Port);
    std::unique_ptr<TTransport> link;
    if (Address.Secure)
        link = std::make_unique<TTlsTransport>(socket, Address.Host, ExtraTrust);
    else
        link = std::make_unique<TPlainTransport>(socket);

    // The Host header names the port only when it is not the scheme's own: 8080 is added, 443 for
    // https is not.
    const bool defaultPort = Address.Port == (Address.Secure ? 443 : 80);
    const std::string host = defaultPort ? Address.Host : Address.Host + ":" + std::to_string(Address.Port);
    // "Connection: close" makes the server close after its answer, which is the only end of a body
    // without a length.
    link->Send("GET " + Address.Path + " HTTP/1.1\r\nHost: " + host +
               "\r\nUser-Agent: Velkor-Ovra\r\nAccept: */*\r\nConnection: close\r\n\r\n");

    std::vector<char> buf(16384);
    auto receive = [&] {
        // The socket's waits look at the flag only when no data is there; a fast server might
        // never cause one, so it is checked before each read too.
        if (FCancel)
            throw TCancelled{};
        return link->Receive(buf.data(), buf.size());
    };

    std::string head;
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
        const std::ptrdiff_t n = receive();
        if (n <= 0)
            throw EHttpError("The server closed the connection.");
        head.append(buf.data(), static_cast<std::size_t>(n));
        // Searched from the start each time, since the blank line may be split between two reads.
        headEnd = head.find("\r\n\r\n");
        if (headEnd == std::string::npos && head.size() > MaxHeadSize)
            throw EHttpError("The server's answer has no end of its header.");
    }
    // The last read may already hold the start of the body, so it is copied before the head is
    // cut.
    const std::string body = head.substr(headEnd + 4);
    head.erase(headEnd);
    const THttpAnswerHead answer = ParseHttpAnswerHead(head);
    // Only 200 is taken; a redirect fails here like any other status.
    if (answer.Status != 200)
        throw EHttpError("Download failed: " + answer.StatusText);
    if (answer.Chunked)
        throw EHttpError("Chunked answers are not supported.");
    FTotal = answer.ContentLength;

    // Opened only after the answer was accepted, so a refused one creates no file.
    std::ofstream out(Part, std::ios::binary | std::ios::trunc);
    if (!out)
        throw EHttpError("Cannot write " + Part.string());
    const std::int64_t total = answer.ContentLength;
    auto write = [&](const char* Data, std::size_t Size) {
        // Drops bytes beyond the announced length: with a total of 100 and 90 received, a block of
        // 20 is cut to 10.
        if (total >= 0 && FReceived + static_cast<std::int64_t>(Size) > total)
            Size = static_cast<std::size_t>(total - FReceived);
        out.write(Data, static_cast<std::streamsize>(Size));
        FReceived += static_cast<std::int64_t>(Size);
    };
    write(body.data(), body.size());
    while (total < 0 || FReceived < total) {
        const std::ptrdiff_t n = receive();
        if (n > 0) {
            write(buf.data(), static_cast<std::size_t>(n));
            continue;
        }
        // Without an announced length only a clean end ends the body.
        if (total >= 0 || n < 0)
            throw EHttpError("The download ended early.");
        break;
    }
    // Closing writes out what is still buffered, so a full disk may show only here. A failed write
    // stays marked in the stream, so this one check covers them all.
    out.close();
    if (!out)
        throw EHttpError("Cannot write " + Part.string());
}

} // namespace vo
