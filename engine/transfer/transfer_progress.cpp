/*
 * Turns transfer callbacks into moves of a lent progress bar. Web-service calls copy the byte
 * counts straight onto a bar that is showing. The download grows its bar as blocks arrive and lets
 * the window handle events on every fifth block.
 */
#include "engine/transfer/transfer_progress.h"

#include <algorithm>
#include <climits>

namespace {

int ClampToInt(std::int64_t value)
{
    // Counts are 64-bit but the bar takes int, so for example 3,000,000,000 becomes INT_MAX
    // instead of wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

void WebServiceProgress::OnSendProgress(std::int64_t sent, std::int64_t total)
{
    if (!m_display || !m_display->IsShowing())
        return;
    m_display->SetMaximum(ClampToInt(total));
    m_display->SetPosition(ClampToInt(sent));
}

void WebServiceProgress::OnReceiveProgress(std::int64_t received, std::int64_t total)
{
    OnSendProgress(received, total);
}

void DownloadProgress::OnData(std::size_t length)
{
    try {
        IProgressDisplay *bar = m_lease.display;
        if (bar && length != 0) {
            const std::int64_t end = static_cast<std::int64_t>(bar->Position()) + static_cast<std::int64_t>(length);
            // Example: position 900, maximum 1000 and a block of 200 give end 1100, so the maximum
            // grows to 1000 + 333 = 1333 and the position becomes 1100.
            if (end > bar->Maximum())
                bar->SetMaximum(ClampToInt(static_cast<std::int64_t>(bar->Maximum()) + bar->Maximum() / 3));
            bar->SetPosition(ClampToInt(end));
        }
        if (++m_dataEvents % 5 == 0 && m_lease.pump)
            m_lease.pump();
    } catch (...) {
        // The display is only a view of the download; it must not end it.
    }
}

void DownloadProgress::OnReceiveProgress(std::int64_t received, std::int64_t total)
{
    try {
        IProgressDisplay *bar = m_lease.display;
        if (!bar || total == 0)
            return;
        if (total >= bar->Maximum() || bar->Maximum() < 0) {
            bar->SetPosition(ClampToInt(received));
            bar->SetMaximum(ClampToInt(total));
        }
    } catch (...) {
    }
}
