#pragma once
// LoopbackHttpPeer: a small HTTP server on loopback, serving from a thread of its own. It reads
// each request up to the end of its head (at most 64 KB), sends the whole reply that `answer`
// makes of it, and closes the connection.

#include <functional>
#include <string>
#include <thread>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback_listener.h"

class LoopbackHttpPeer {
public:
    // Makes the whole reply, status line to body, from the request as read. Runs on the peer's
    // own thread.
    using Answer = std::function<std::string(const std::string &request)>;

    explicit LoopbackHttpPeer(Answer answer) : m_answer(std::move(answer))
    {
        m_thread = std::thread([this] { Serve(); });
    }
    ~LoopbackHttpPeer()
    {
        m_listener.Close();
        m_thread.join();
    }
    LoopbackHttpPeer(const LoopbackHttpPeer &) = delete;
    LoopbackHttpPeer &operator=(const LoopbackHttpPeer &) = delete;

    int Port() const { return m_listener.Port(); }

private:
    void Serve()
    {
        for (int client; (client = ::accept(m_listener.Fd(), nullptr, nullptr)) >= 0; ::close(client)) {
            std::string request;
            char buffer[4096];
            while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
                const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<size_t>(got));
            }
            const std::string reply = m_answer(request);
            ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
        }
    }

    Answer m_answer;
    LoopbackListener m_listener;
    std::thread m_thread;
};
