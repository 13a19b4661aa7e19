#pragma once
// ProxyPeer: an HTTP proxy on loopback that answers every request itself ("200", body "proxied")
// and keeps each request line it was sent, so a test can tell which requests went through it.
// ScopedEnvironment sets or clears environment variables and puts them back afterwards.

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/loopback_http_peer.h"

class ProxyPeer {
public:
    ProxyPeer() = default;
    ProxyPeer(const ProxyPeer &) = delete;
    ProxyPeer &operator=(const ProxyPeer &) = delete;

    // "http://127.0.0.1:<port>", as a proxy variable or setting names it.
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_peer.Port()); }
    // The request lines received, in order ("GET http://host/path HTTP/1.1").
    std::vector<std::string> RequestLines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }

private:
    std::string Answer(const std::string &request)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lines.push_back(request.substr(0, request.find("\r\n")));
        }
        return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied";
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    // Last: it serves from its own thread as soon as it is made.
    LoopbackHttpPeer m_peer{[this](const std::string &request) { return Answer(request); }};
};

class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;
    ~ScopedEnvironment()
    {
        for (const auto &[name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // Sets `name` to `value`; an empty value removes the variable.
    void Set(const std::string &name, const std::string &value)
    {
        if (!m_saved.count(name)) {
            const char *old = std::getenv(name.c_str());
            m_saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value.empty())
            ::unsetenv(name.c_str());
        else
            ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::map<std::string, std::optional<std::string>> m_saved;
};
