#pragma once
// Environment variables set for one scope: what was there before (or its absence) comes back at
// the scope's end.

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class ScopedEnv {
public:
    // `changed` runs after each change, the setting and the putting back (e.g. tzset for TZ).
    ScopedEnv(const char *name, const std::string &value, void (*changed)() = nullptr)
        : m_name(name), m_changed(changed)
    {
        if (const char *before = std::getenv(name))
            m_before = before;
        ::setenv(name, value.c_str(), 1);
        if (m_changed)
            m_changed();
    }
    ~ScopedEnv()
    {
        if (m_before)
            ::setenv(m_name.c_str(), m_before->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
        if (m_changed)
            m_changed();
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_before;
    void (*m_changed)();
};

// The time zone for one scope ("UTC0", "America/New_York", ...).
class ZoneScope {
public:
    explicit ZoneScope(const char *zone) : m_tz("TZ", zone, [] { tzset(); }) {}

private:
    ScopedEnv m_tz;
};
