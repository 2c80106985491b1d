#pragma once
// A small HTTP server on 127.0.0.1 (an ephemeral port) for download tests:
// it answers GET requests from a table of paths (status, body), one
// connection at a time, and can hold a body after its first half until the
// test releases it (to cancel a download in the middle).
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vo::test {

class THttpTestServer {
public:
    THttpTestServer();
    ~THttpTestServer();
    THttpTestServer(const THttpTestServer&) = delete;
    THttpTestServer& operator=(const THttpTestServer&) = delete;

    // The answer to a path: status 200 with Body, or another status.
    void Put(const std::string& Path, std::string Body, int Status = 200);
    // The next answers send half of their body and wait for Release.
    void HoldBodies(bool Hold);
    void Release();
    // "http://127.0.0.1:<port>" + Path.
    std::string Url(const std::string& Path) const;
    // The request lines received ("GET /x HTTP/1.1").
    std::vector<std::string> Requests() const;

private:
    void Serve();
    void Answer(int Fd);

    int FListen = -1;
    std::uint16_t FPort = 0;
    std::thread FThread;
    mutable std::mutex FLock;
    std::condition_variable FReleased;
    std::map<std::string, std::pair<int, std::string>> FRoutes;
    std::vector<std::string> FRequests;
    bool FHold = false;
    bool FRelease = false;
    bool FStop = false;
};

} // namespace vo::test
