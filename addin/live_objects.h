#pragma once
// Counts the objects the library has handed out, so the host knows when it may unload it.

#include <atomic>

class TLiveObject {
public:
    TLiveObject() { ++s_count; }
    TLiveObject(const TLiveObject &) { ++s_count; }
    TLiveObject &operator=(const TLiveObject &) = default;
    ~TLiveObject() { --s_count; }

    static int Count() { return s_count; }

private:
    static inline std::atomic<int> s_count{0};
};
