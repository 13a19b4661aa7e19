#pragma once
// Readying the mail session before a window that sends through it goes on.

#include <functional>

// Runs `logOn`, which readies the session and throws when it cannot; the failure is shown to
// the user with the advice to check the mail program and the e-mail options. True when ready.
bool LogOnMailSession(const std::function<void()> &logOn);
