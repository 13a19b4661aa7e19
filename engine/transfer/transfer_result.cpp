/*
 * Maps a finished HTTP exchange to one of the HRESULT-style codes, and builds the sentence a
 * failed download shows from such a code, the HTTP status and an optional detail.
 */
#include "engine/transfer/transfer_result.h"

#include <cstdio>

#include "platform/transfer.h"

namespace {

std::string ResultText(std::int32_t code)
{
    switch (static_cast<TransferResult::Code>(code)) {
    case TransferResult::Ok: break; // not a failure: it has no text of its own
    case TransferResult::InvalidUrl: return "The address is not valid.";
    case TransferResult::HostNotFound: return "The server could not be found.";
    case TransferResult::CannotConnect: return "Cannot connect to the server.";
    case TransferResult::TimedOut: return "The server did not answer in time.";
    case TransferResult::SecurityProblem: return "The secure connection could not be established.";
    case TransferResult::DownloadFailure: return "The download failed.";
    case TransferResult::Aborted: return "The download was cancelled.";
    }
    // A number from elsewhere, shown as it came.
    char text[32];
    // Any other number is shown in hex as an unsigned value, so -1 gives "Error 0xFFFFFFFF."
    std::snprintf(text, sizeof text, "Error 0x%08X.", static_cast<unsigned>(code));
    return text;
}

}  // namespace

std::int32_t TransferResultFor(const HttpResponse &reply)
{
    switch (reply.outcome) {
    case TransferOutcome::Completed:
        // A completed exchange still fails when reply.Ok() is false, and then it reports
        // DownloadFailure.
        return reply.Ok() ? TransferResult::Ok : TransferResult::DownloadFailure;
    case TransferOutcome::Cancelled:
        return TransferResult::Aborted;
    case TransferOutcome::TimedOut:
        return TransferResult::TimedOut;
    case TransferOutcome::TooLarge:
        return TransferResult::DownloadFailure;
    case TransferOutcome::Failed:
        break;
    }
    // Only a Failed outcome gets here, and the libcurl code decides among the connection failures.
    switch (ClassifyTransferFailure(reply.curlCode)) {
    case TransferFailure::SecureConnection:
        return TransferResult::SecurityProblem;
    case TransferFailure::InvalidUrl:
        return TransferResult::InvalidUrl;
    case TransferFailure::HostNotFound:
        return TransferResult::HostNotFound;
    case TransferFailure::CannotConnect:
        return TransferResult::CannotConnect;
    case TransferFailure::None: // a failed exchange that libcurl did not name
    case TransferFailure::Other:
        return TransferResult::DownloadFailure;
    }
    // Reached for a value outside the enumeration's named cases.
    return TransferResult::DownloadFailure;
}

std::string DownloadErrorText(std::int32_t resultCode, long httpStatus, const std::string &detail)
{
    std::string text = ResultText(resultCode);
    if (!detail.empty())
        text += " (" + detail + ")";
    // Status 0 means no HTTP answer arrived. For example, HostNotFound with detail "x" gives "The
    // server could not be found. (x) No response from the server."
    if (httpStatus == 0)
        return text + " No response from the server.";
    const std::string reason = HttpStatusText(httpStatus);
    // The reason is appended only when HttpStatusText gives one; when it is empty the text ends as
    // "HTTP status 500."
    return text + " HTTP status " + std::to_string(httpStatus) + (reason.empty() ? "" : " " + reason) + ".";
}
