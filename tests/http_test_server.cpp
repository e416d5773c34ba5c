/*
 * Runs a small HTTP server on one background thread, handling one connection at a time from accept
 * to close. start() opens the listener and launches the loop, which polls for a client, reads its
 * request, records the decoded path and replies according to the current mode. The recorded paths
 * and the unanswered sockets are shared with the caller under one mutex, while the mode and the
 * stop flag are atomics. stop() joins the thread before it closes any socket.
 */
#include "http_test_server.h"

#include <ws2tcpip.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

void sendAll(SOCKET s, const std::string& data)
{
    // send() may accept only part of the data, so the loop resumes at the first unsent byte.
    size_t sent = 0;
    while (sent < data.size()) {
        const int n = send(s, data.data() + sent, static_cast<int>(data.size() - sent), 0);
        if (n <= 0) return;  // the client gave up: what the oversized modes expect
        sent += static_cast<size_t>(n);
    }
}

std::string header(int status, const char* text, long long length)
{
    std::string h = "HTTP/1.1 " + std::to_string(status) + " " + text + "\r\n";
    // A negative length leaves the header out, so the client learns where the body ends only from
    // the connection closing.
    if (length >= 0) h += "Content-Length: " + std::to_string(length) + "\r\n";
    return h + "Connection: close\r\n\r\n";
}

std::string decoded(const std::string& path)
{
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        // An escape needs two characters after the percent sign: "/a%20b" becomes "/a b", while a
        // "%" too close to the end is copied as it is.
        if (path[i] == '%' && i + 2 < path.size()) {
            out += static_cast<char>(std::stoi(path.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += path[i];
        }
    }
    return out;
}

}  // namespace

bool HttpTestServer::start(std::string& error)
{
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        error = "WSAStartup failed";
        return false;
    }
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // the system picks a free port
    // getsockname() overwrites address with the bound one, which is how the chosen port becomes
    // known.
    int size = sizeof address;
    if (listener_ == INVALID_SOCKET ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        error = "cannot listen on 127.0.0.1: WSA error " + std::to_string(WSAGetLastError());
        return false;
    }
    port_ = ntohs(address.sin_port);
    stopping_ = false;
    // Started last, because the loop uses listener_ and clients need port_.
    thread_ = std::thread([this] { serve(); });
    return true;
}

void HttpTestServer::stop()
{
    if (!thread_.joinable()) return;
    stopping_ = true;
    // The loop must have ended before listener_ is closed, since it still selects and accepts on
    // it.
    thread_.join();
    closesocket(listener_);
    listener_ = INVALID_SOCKET;
    std::lock_guard<std::mutex> lock(mutex_);
    for (SOCKET s : held_) closesocket(s);
    held_.clear();
    WSACleanup();
}

std::vector<std::string> HttpTestServer::requests()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Waits for connections a tenth of a second at a time, so stop() never waits on accept().
void HttpTestServer::serve()
{
    while (!stopping_) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(listener_, &readable);
        timeval wait{0, 100000};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client != INVALID_SOCKET) answer(client);
    }
}

void HttpTestServer::answer(SOCKET client)
{
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        const int n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
    }
    // For "GET /a%20b HTTP/1.1" start is 4 and end is 10. Without any space, npos + 1 wraps to 0
    // and the whole request counts as the path.
    const size_t start = request.find(' ') + 1, end = request.find(' ', start);
    const std::string path = decoded(request.substr(start, end - start));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(path);
        if (mode_ == Mode::NeverAnswer) {
            // Ownership of the socket passes to held_, so this return skips the close below.
            held_.push_back(client);
            return;
        }
    }
    respond(client, path);
    shutdown(client, SD_SEND);
    closesocket(client);
}

void HttpTestServer::respond(SOCKET client, const std::string& path)
{
    const Mode mode = mode_;
    if (mode == Mode::OversizedDeclared) {
        sendAll(client, header(200, "OK", 9 << 20) + "GraphicEQ: 20 0");
    } else if (mode == Mode::OversizedStreamed) {
        sendAll(client, header(200, "OK", -1));
        const std::string block(65536, 'a');
        // 144 blocks of 65536 bytes make 9437184, the same 9 << 20 that the declared variant
        // announces.
        for (int i = 0; i < 144; ++i) sendAll(client, block);
    } else if (mode == Mode::Trickle) {
        sendAll(client, header(200, "OK", 1000));
        // Checking stopping_ before each byte lets stop() end a reply that would otherwise take
        // 200 seconds.
        for (int i = 0; i < 1000 && !stopping_ && send(client, "G", 1, 0) == 1; ++i) Sleep(200);
    } else if (mode == Mode::NotText) {
        // The explicit length keeps the NULs: 15 characters of text and three zero bytes.
        const std::string body("GraphicEQ: 20 0\0\0\0", 18);
        sendAll(client, header(200, "OK", static_cast<long long>(body.size())) + body);
    } else {
        std::ifstream file(folder_ + path, std::ios::binary);
        std::ostringstream body;
        body << file.rdbuf();
        // An empty file still gets a 200 with length 0, because inserting no characters sets the
        // fail state on body, not on file.
        if (mode == Mode::NotFound || !file || path.find("..") != std::string::npos)
            sendAll(client, header(404, "Not Found", 0));
        else
            sendAll(client,
                    header(200, "OK", static_cast<long long>(body.str().size())) + body.str());
    }
}
