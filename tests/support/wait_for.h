#pragma once
// Waiting, in a test, for what the event loop brings about: a window that opens, a reply from
// another process, a page that finishes loading.

#include <QtCore/qtestsupport_core.h>

// How long a test waits for something before it calls it a failure. A passing wait ends as soon
// as its condition holds, so the bound only needs to be generous enough for a loaded machine
// (parallel tests, the sanitizer build, a browser engine starting up).
constexpr int kWaitTimeoutMs = 20000;

// Runs the event loop until `done()` holds; false when it still does not after kWaitTimeoutMs.
template <class Condition>
bool WaitFor(Condition done)
{
    return QTest::qWaitFor(done, kWaitTimeoutMs);
}
