#pragma once
// The two ways a lent progress bar follows a transfer.

#include <cstddef>
#include <cstdint>

#include "engine/transfer/transfer_lease.h"
#include "platform/transfer.h"

// Moves a lent progress bar for a web-service call: maximum := total, position := bytes moved,
// only while the bar is showing. Hand one to PerformHttp as its observer.
class WebServiceProgress : public TransferObserver {
public:
    explicit WebServiceProgress(IProgressDisplay *display) : m_display(display) {}
    void OnSendProgress(std::int64_t sent, std::int64_t total) override;
    void OnReceiveProgress(std::int64_t received, std::int64_t total) override;

private:
    IProgressDisplay *m_display;
};

// The answers download's progress rules on a lent bar: each data block moves the position on,
// growing the maximum once by a third when the block runs past it; a size announcement at least
// as large as the maximum resets both; every fifth block pumps the window events.
class DownloadProgress : public TransferObserver {
public:
    explicit DownloadProgress(const TransferLease &lease) : m_lease(lease) {}
    void OnData(std::size_t length) override;
    void OnReceiveProgress(std::int64_t received, std::int64_t total) override;
    int DataEvents() const { return m_dataEvents; }

private:
    const TransferLease &m_lease;
    int m_dataEvents = 0;
};
