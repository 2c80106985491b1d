/*
 * Answers HTTP or HTTPS requests on the loopback address from one thread of its own, which accepts
 * a connection, answers one request and closes it before taking the next. The test's calls and
 * that thread share the routes, the logs and the hold flags under FLock, and FReleased wakes the
 * thread when a held answer may go on. For HTTPS, a certificate travels as PEM text into an SSL
 * context, which has to be ready before Listen starts the thread. Destruction sets the stop flag,
 * wakes a held answer and joins the thread before the listening socket closes.
 */
#include "tests/support/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <functional>
#include <stdexcept>

namespace vo::test {

namespace {

// One deleter overloaded by pointer type, so TOwned fits each OpenSSL type used here and an
// exception halfway frees what was already made.
struct TSslFree {
    void operator()(SSL_CTX* P) const { SSL_CTX_free(P); }
    void operator()(SSL* P) const { SSL_free(P); }
    void operator()(X509* P) const { X509_free(P); }
    void operator()(X509_EXTENSION* P) const { X509_EXTENSION_free(P); }
    void operator()(EVP_PKEY* P) const { EVP_PKEY_free(P); }
    void operator()(BIO* P) const { BIO_free(P); }
};
template <class T>
using TOwned = std::unique_ptr<T, TSslFree>;

[[noreturn]] void TlsFailure(const char* What) {
    throw std::runtime_error(std::string("test certificate: ") + What);
}

std::string ToPem(const std::function<int(BIO*)>& Write) {
    TOwned<BIO> bio(BIO_new(BIO_s_mem()));
    if (!bio || Write(bio.get()) != 1)
        TlsFailure("cannot write PEM");
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The bytes belong to the BIO, so they are copied into the string before bio is freed.
    return std::string(data, static_cast<std::size_t>(size));
}

void AddExtension(X509* Cert, int Nid, const char* Value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Issuer and subject are the same certificate because it signs itself. The "hash" key
    // identifier is computed from the subject's public key, so that key must be set before the
    // extension is added.
    X509V3_set_ctx(&ctx, Cert, Cert, nullptr, nullptr, 0);
    TOwned<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, Nid, Value));
    // X509_add_ext stores a copy, so ext stays ours to free.
    if (!ext || X509_add_ext(Cert, ext.get(), -1) != 1)
        TlsFailure("cannot add an extension");
}

} // namespace

TTestCertificate MakeTestCertificate(const std::string& SubjectAltNames) {
    TOwned<EVP_PKEY> key(EVP_EC_gen("P-256"));
    TOwned<X509> cert(X509_new());
    if (!key || !cert)
        TlsFailure("cannot make a key");
    // The field counts from zero: 2 means version 3, the one that allows extensions.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Both offsets are seconds from now: 3600 back and 86400 ahead, a span of 25 hours.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velkor-Ovra test"), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    AddExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(cert.get(), NID_subject_key_identifier, "hash");
    AddExtension(cert.get(), NID_subject_alt_name, SubjectAltNames.c_str());
    // Signing comes last because the signature covers the fields and extensions set above; a
    // result of 0 is a failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0)
        TlsFailure("cannot sign");
    TTestCertificate t;
    t.CertificatePem = ToPem([&](BIO* B) { return PEM_write_bio_X509(B, cert.get()); });
    t.KeyPem = ToPem([&](BIO* B) {
        return PEM_write_bio_PrivateKey(B, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return t;
}

// Kept out of the header so that its users need no OpenSSL. A null FTls means plain HTTP, which
// Url and Answer test for.
struct THttpTestServer::TTls {
    TOwned<SSL_CTX> Ctx;
};

THttpTestServer::THttpTestServer() {
    Listen();
}

THttpTestServer::THttpTestServer(const TTestCertificate& Certificate) : FTls(std::make_unique<TTls>()) {
    FTls->Ctx.reset(SSL_CTX_new(TLS_server_method()));
    TOwned<BIO> certBio(BIO_new_mem_buf(Certificate.CertificatePem.data(),
                                        static_cast<int>(Certificate.CertificatePem.size())));
    TOwned<BIO> keyBio(BIO_new_mem_buf(Certificate.KeyPem.data(), static_cast<int>(Certificate.KeyPem.size())));
    TOwned<X509> cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    TOwned<EVP_PKEY> key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    // The context takes its own references to the certificate and key, so the local owners may
    // free theirs on return.
    if (!FTls->Ctx || !cert || !key || SSL_CTX_use_certificate(FTls->Ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(FTls->Ctx.get(), key.get()) != 1)
        throw std::runtime_error("THttpTestServer: cannot use the certificate");
    Listen();
}

void THttpTestServer::Listen() {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads back which one.
    a.sin_port = 0;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(FListen, 4) != 0)
        throw std::runtime_error("THttpTestServer: cannot listen on 127.0.0.1");
    socklen_t len = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len);
    FPort = ntohs(a.sin_port);
    // Started last, when FListen and FPort are set, since both are read without the lock from then
    // on.
    FThread = std::thread([this] { Serve(); });
}

THttpTestServer::~THttpTestServer() {
    {
        std::lock_guard<std::mutex> l(FLock);
        FStop = true;
        // WaitForRelease waits on FRelease alone, so without this a held answer would sleep on and
        // the join would not return.
        FRelease = true;
    }
    FReleased.notify_all();
    FThread.join();
    ::close(FListen);
}

void THttpTestServer::Put(const std::string& Path, std::string Body, int Status) {
    std::lock_guard<std::mutex> l(FLock);
    // Taken before Body is moved from, when its size still counts.
    const auto size = static_cast<std::int64_t>(Body.size());
    FRoutes[Path] = {Status, std::move(Body), size};
}

void THttpTestServer::PutAnnounced(const std::string& Path, std::string Body, std::int64_t Announced) {
    std::lock_guard<std::mutex> l(FLock);
    // With 100 announced and a Body of 10 bytes, the client expects 90 more when the connection
    // ends.
    FRoutes[Path] = {200, std::move(Body), Announced};
}

void THttpTestServer::CloseWithoutNotice(bool Cut) {
    std::lock_guard<std::mutex> l(FLock);
    FCut = Cut;
}

void THttpTestServer::HoldBodies(bool Hold) {
    std::lock_guard<std::mutex> l(FLock);
    FHold = Hold;
    // Release stays in force until a hold is set again, so an earlier one must be cleared here or
    // the next held answer would pass straight through. An answer already waiting keeps waiting,
    // even when Hold is false.
    FRelease = false;
}

void THttpTestServer::HoldHandshakes(bool Hold) {
    std::lock_guard<std::mutex> l(FLock);
    FHoldHandshakes = Hold;
    FRelease = false;
}

void THttpTestServer::Release() {
    {
        std::lock_guard<std::mutex> l(FLock);
        FRelease = true;
    }
    FReleased.notify_all();
}

bool THttpTestServer::Holding() const {
    std::lock_guard<std::mutex> l(FLock);
    return FHolding;
}

std::string THttpTestServer::Url(const std::string& Path, const std::string& Host) const {
    return (FTls ? "https://" : "http://") + Host + ":" + std::to_string(FPort) + Path;
}

std::vector<std::string> THttpTestServer::Requests() const {
    std::lock_guard<std::mutex> l(FLock);
    return FRequests;
}

std::vector<std::string> THttpTestServer::ServerNames() const {
    std::lock_guard<std::mutex> l(FLock);
    return FServerNames;
}

bool THttpTestServer::WaitForRelease(bool Hold) {
    std::unique_lock<std::mutex> l(FLock);
    if (!Hold)
        return !FStop;
    FHolding = true;
    // The wait gives up FLock, so Release and Holding can run meanwhile; a Release that came first
    // ends it at once.
    FReleased.wait(l, [this] { return FRelease; });
    FHolding = false;
    return !FStop;
}

void THttpTestServer::Serve() {
    // A client that hangs up early must not end the test program.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
        {
            std::lock_guard<std::mutex> l(FLock);
            if (FStop)
                return;
        }
        pollfd p{FListen, POLLIN, 0};
        // The 20 ms limit brings the loop back to check FStop while no client connects.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // A client that stops talking frees the server after a while (long
        // enough that only a hang reaches it, also on a busy machine).
        timeval limit{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        Answer(fd);
        ::close(fd);
    }
}

void THttpTestServer::Answer(int Fd) {
    TOwned<SSL> ssl;
    if (FTls) {
        bool hold = false;
        {
            std::lock_guard<std::mutex> l(FLock);
            hold = FHoldHandshakes;
        }
        if (hold) {
            char first = 0;
            // Peeking waits for the client's first byte but leaves it in the socket, where
            // SSL_accept still needs it.
            if (::recv(Fd, &first, 1, MSG_PEEK) <= 0)
                return;
        }
        if (!WaitForRelease(hold))
            return;
        ssl.reset(SSL_new(FTls->Ctx.get()));
        if (!ssl || SSL_set_fd(ssl.get(), Fd) != 1 || SSL_accept(ssl.get()) != 1) {
            // The error queue belongs to the thread, so entries left here would carry over to the
            // next connection.
            ERR_clear_error();
            return;
        }
        const char* sni = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name);
        std::lock_guard<std::mutex> l(FLock);
        FServerNames.push_back(sni ? sni : "");
    }
    // Over TLS, an orderly end and an error both give -1; the caller stops on 0 and below alike.
    auto receive = [&](char* Buf, std::size_t Size) -> long {
        if (!ssl)
            return ::recv(Fd, Buf, Size, 0);
        std::size_t n = 0;
        return SSL_read_ex(ssl.get(), Buf, Size, &n) == 1 ? static_cast<long>(n) : -1;
    };
    auto send = [&](const std::string& S) {
        // One call may take just part of the text, so the loop goes on from what was sent.
        for (std::size_t sent = 0; sent < S.size();) {
            std::size_t n = 0;
            if (ssl) {
                if (SSL_write_ex(ssl.get(), S.data() + sent, S.size() - sent, &n) != 1)
                    return false;
            } else {
                const ssize_t r = ::send(Fd, S.data() + sent, S.size() - sent, MSG_NOSIGNAL);
                if (r <= 0)
                    return false;
                n = static_cast<std::size_t>(r);
            }
            sent += n;
        }
        return true;
    };

    std::string request;
    char buf[4096];
    // The blank line may arrive split over two reads, so the whole text is searched each time.
    while (request.find("\r\n\r\n") == std::string::npos) {
        const long n = receive(buf, sizeof buf);
        if (n <= 0)
            return;
        request.append(buf, static_cast<std::size_t>(n));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    const std::size_t a = line.find(' ');
    // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4:
    // "/x".
    const std::string path = line.substr(a + 1, line.find(' ', a + 1) - a - 1);
    TRoute route{404, "not found", 9};
    bool hold = false;
    bool cut = false;
    {
        // Route and flags are copied under the lock, and the sending runs without it, so a test
        // can change them during a held answer. The line is logged before the answer goes out.
        std::lock_guard<std::mutex> l(FLock);
        FRequests.push_back(line);
        if (auto it = FRoutes.find(path); it != FRoutes.end())
            route = it->second;
        hold = FHold;
        cut = FCut;
    }
    const int status = route.Status;
    const std::string& body = route.Body;
    const std::string reason = status == 200 ? "OK" : status == 404 ? "Not Found"
                                                                    : "Error";
    // Without a Content-Length, the end of the connection marks the end of the body.
    const std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason +
        (route.Announced >= 0 ? "\r\nContent-Length: " + std::to_string(route.Announced) : std::string()) +
        "\r\nConnection: close\r\n\r\n";
    if (!hold) {
        send(head + body);
    } else if (send(head + body.substr(0, body.size() / 2)) && WaitForRelease(true)) {
        send(body.substr(body.size() / 2));
    }
    // This sends the closing notice, by which a client tells a finished answer from a cut one.
    if (ssl && !cut)
        SSL_shutdown(ssl.get());
    ERR_clear_error();
}

} // namespace vo::test
