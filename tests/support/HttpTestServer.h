#pragma once
// A small HTTP or HTTPS server on 127.0.0.1 (an ephemeral port) for download
// tests: it answers GET requests from a table of paths (status, body), one
// connection at a time, and can hold a body after its first half, or a
// secure handshake before it starts, until the test releases it (to cancel
// a download in the middle). Certificates for the HTTPS server are made at
// test time, self-signed, by MakeTestCertificate.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vo::test {

// A certificate and its private key, both as PEM text.
struct TTestCertificate {
    std::string CertificatePem;
    std::string KeyPem;
};
// A self-signed certificate (a fresh P-256 key, valid from an hour ago for
// a day) for the given names: "DNS:localhost,IP:127.0.0.1".
TTestCertificate MakeTestCertificate(const std::string& SubjectAltNames);

class THttpTestServer {
public:
    // Plain HTTP.
    THttpTestServer();
    // HTTPS with the given certificate.
    explicit THttpTestServer(const TTestCertificate& Certificate);
    ~THttpTestServer();
    THttpTestServer(const THttpTestServer&) = delete;
    THttpTestServer& operator=(const THttpTestServer&) = delete;

    // The answer to a path: status 200 with Body, or another status.
    void Put(const std::string& Path, std::string Body, int Status = 200);
    // A 200 answer whose head announces Announced bytes (none when -1),
    // whatever Body holds; the connection ends after Body.
    void PutAnnounced(const std::string& Path, std::string Body, std::int64_t Announced);
    // Secure connections end without the closing notice (as if cut).
    void CloseWithoutNotice(bool Cut);
    // The next answers send half of their body and wait for Release.
    void HoldBodies(bool Hold);
    // The next secure connections wait for Release once the client's first
    // handshake bytes have arrived, before answering them.
    void HoldHandshakes(bool Hold);
    void Release();
    // True while an answer or a handshake waits for Release.
    bool Holding() const;
    // "http://" or "https://" + Host + ":<port>" + Path.
    std::string Url(const std::string& Path, const std::string& Host = "127.0.0.1") const;
    // The request lines received ("GET /x HTTP/1.1").
    std::vector<std::string> Requests() const;
    // The server name each completed secure handshake asked for ("" when
    // the client sent none).
    std::vector<std::string> ServerNames() const;

private:
    struct TTls;
    void Listen();
    void Serve();
    void Answer(int Fd);
    // Waits for Release when Hold is set; false when the server stops.
    bool WaitForRelease(bool Hold);

    std::unique_ptr<TTls> FTls;
    int FListen = -1;
    std::uint16_t FPort = 0;
    std::thread FThread;
    mutable std::mutex FLock;
    std::condition_variable FReleased;
    struct TRoute {
        int Status = 200;
        std::string Body;
        std::int64_t Announced = -1;
    };
    std::map<std::string, TRoute> FRoutes;
    std::vector<std::string> FRequests;
    std::vector<std::string> FServerNames;
    bool FHold = false;
    bool FCut = false;
    bool FHoldHandshakes = false;
    bool FHolding = false;
    bool FRelease = false;
    bool FStop = false;
};

} // namespace vo::test
