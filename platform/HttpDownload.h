#pragma once
// Downloading one file by HTTP GET on a thread of its own: the body goes
// into Target + ".part", which gets Target's name only when it is complete,
// so a file of that name is always whole. The owner polls the state and the
// progress (from any thread) and may cancel. A status other than 200, a
// broken connection and a body shorter than announced are errors. Plain
// "http://" only: an "https://" address is refused as unsupported.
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

// "http://host[:port]/path": the parts, or EHttpError for anything else.
struct THttpAddress {
    std::string Host;
    std::uint16_t Port = 80;
    std::string Path = "/";
};
THttpAddress ParseHttpAddress(const std::string& Url);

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
    void Run(THttpAddress Address, std::filesystem::path Target);
    void Fail(const std::string& Message);

    std::thread FThread;
    std::atomic<THttpState> FState{THttpState::hsIdle};
    std::atomic<std::int64_t> FReceived{0};
    std::atomic<std::int64_t> FTotal{-1};
    std::atomic<bool> FCancel{false};
    mutable std::mutex FLock;
    std::string FError;
};

} // namespace vo
