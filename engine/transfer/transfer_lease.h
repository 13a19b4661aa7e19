#pragma once
// What a window lends a transfer (an HTTP GET, a web-service call, an SMTP conversation) for the
// length of one call: a progress bar with its secure-connection icon, and a way to keep the
// window alive while the call blocks.

#include <functional>

// A window's progress bar and secure-connection (lock) icon, lent for one transfer call.
class IProgressDisplay {
public:
    virtual ~IProgressDisplay() = default;
    virtual int Position() const = 0;
    virtual void SetPosition(int position) = 0;
    virtual int Maximum() const = 0;
    virtual void SetMaximum(int maximum) = 0;
    // The bar is enabled and visible; web-service progress moves only such a bar.
    virtual bool IsShowing() const = 0;
    virtual void SetSecureIconVisible(bool visible) = 0;
};

// What a window lends one transfer: where to draw and how to keep itself alive.
struct TransferLease {
    IProgressDisplay *display = nullptr;  // may be null
    std::function<void()> pump;           // processes pending window events; may be empty
};
