// A small HTTP/1.1 server for the download tests: a thread of the test program that listens on
// 127.0.0.1 on a port the system picks and serves the files of one folder, or misbehaves on
// purpose. Win32 (Winsock); start, stop and setMode from the test's thread.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class HttpTestServer {
public:
    enum class Mode {
        ServeFolder,        // 200 with the file, 404 when there is none
        NotFound,           // 404 for everything
        OversizedDeclared,  // a Content-Length of 9 MB, then a few bytes
        OversizedStreamed,  // no Content-Length, 9 MB of text until the client gives up
        NotText,            // 200 with a body holding NUL bytes
        NeverAnswer,        // accepts the connection, reads the request, says nothing
        Trickle,            // a Content-Length of 1000, then a byte every 200 ms
    };

    explicit HttpTestServer(std::string folder) : folder_(std::move(folder)) {}
    ~HttpTestServer() { stop(); }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    bool start(std::string& error);
    void stop();  // closes every connection, also those never answered
    void setMode(Mode mode) { mode_ = mode; }
    // "http://127.0.0.1:PORT/"
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // The decoded paths asked for so far, in order.
    std::vector<std::string> requests();

private:
    void serve();
    void answer(SOCKET client);
    void respond(SOCKET client, const std::string& path);

    std::string folder_;
    std::atomic<Mode> mode_{Mode::ServeFolder};
    std::atomic<bool> stopping_{false};
    SOCKET listener_ = INVALID_SOCKET;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;  // guards requests_ and held_
    std::vector<std::string> requests_;
    std::vector<SOCKET> held_;  // NeverAnswer's connections, closed by stop()
};
