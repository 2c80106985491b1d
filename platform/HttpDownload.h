#pragma once
// Downloading one file by HTTP GET on a thread of its own, over "http://"
// or "https://": the body goes into Target + ".part", which gets Target's
// name only when it is complete, so a file of that name is always whole.
// The owner polls the state and the progress (from any thread) and may
// cancel, which the thread sees within a fraction of a second while it
// connects, shakes hands or reads. A status other than 200, a broken
// connection, a silent server and a body shorter than announced are errors.
// An https server's certificate must be valid for the address's host name
// (or IP address) and lead to a certificate of the system's trust store;
// anything else fails the download before a request is sent.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace vo {

class EHttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "http://host[:port]/path" or "https://host[:port]/path": the parts, or
// EHttpError for anything else. The port is 80 or 443 unless given.
struct THttpAddress {
    std::string Host;
    std::uint16_t Port = 80;
    std::string Path = "/";
    bool Secure = false; // https
};
THttpAddress ParseHttpAddress(const std::string& Url);

// The status line and the header lines of an answer (without the empty
// line that ends them). EHttpError for a text that is no HTTP/1.x answer
// or a content length that is no number.
struct THttpAnswerHead {
    int Status = 0;
    std::string StatusText; // "404 Not Found"
    std::int64_t ContentLength = -1; // -1 when not announced
    bool Chunked = false; // "Transfer-Encoding: chunked"
};
THttpAnswerHead ParseHttpAnswerHead(const std::string& Head);

enum class THttpState : std::uint8_t { hsIdle,
                                       hsRunning,
                                       hsDone,
                                       hsFailed,
                                       hsCancelled };

class THttpDownload {
public:
    THttpDownload() = default;
    // Cancels a running download and waits for its thread.
    ~THttpDownload();
    THttpDownload(const THttpDownload&) = delete;
    THttpDownload& operator=(const THttpDownload&) = delete;

    // Certificates (PEM text, one or more) trusted for https besides the
    // system's store, from the next Start on: for a server of one's own
    // with a certificate of its own. EHttpError when Pem holds none.
    void SetExtraTrustedCertificate(const std::string& Pem);

    // Starts fetching Url into Target (replacing a finished download's
    // state). A malformed address raises EHttpError at once; a running
    // download is cancelled first.
    void Start(const std::string& Url, const std::filesystem::path& Target);
    void Cancel();
    // Waits for the thread (the state is final afterwards).
    void Wait();

    THttpState State() const noexcept { return FState.load(); }
    std::int64_t Received() const noexcept { return FReceived.load(); }
    // The announced length, -1 while unknown.
    std::int64_t Total() const noexcept { return FTotal.load(); }
    std::string Error() const;

private:
    void Run(const THttpAddress& Address, const std::filesystem::path& Target, const std::string& ExtraTrust);
    void Fetch(const THttpAddress& Address, const std::filesystem::path& Part, const std::string& ExtraTrust);
    void Fail(const std::string& Message);

    std::thread FThread;
    std::atomic<THttpState> FState{THttpState::hsIdle};
    std::atomic<std::int64_t> FReceived{0};
    std::atomic<std::int64_t> FTotal{-1};
    std::atomic<bool> FCancel{false};
    std::string FExtraTrust;
    mutable std::mutex FLock;
    std::string FError;
};

} // namespace vo
