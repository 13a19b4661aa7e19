#pragma once
// The result codes a transfer gives back to the windows, and the text a failed download shows.

#include <cstdint>
#include <string>

struct HttpResponse;

// HRESULT-style result codes HttpGet gives back. They travel as plain numbers; the names are an
// enumeration so that a switch over them names every one.
namespace TransferResult {
enum Code : std::int32_t {
    Ok = 0,
    Aborted = static_cast<std::int32_t>(0x80004004u), // the user cancelled
    InvalidUrl = static_cast<std::int32_t>(0x800C0002u),
    CannotConnect = static_cast<std::int32_t>(0x800C0004u),
    HostNotFound = static_cast<std::int32_t>(0x800C0005u),
    DownloadFailure = static_cast<std::int32_t>(0x800C0008u), // also 4xx/5xx
    TimedOut = static_cast<std::int32_t>(0x800C000Bu),
    SecurityProblem = static_cast<std::int32_t>(0x800C000Eu), // TLS
};
}  // namespace TransferResult

// The result code for a finished exchange: Ok for a 2xx answer, else what went wrong.
std::int32_t TransferResultFor(const HttpResponse &reply);

// The user-facing text for a failed GET: the result's text, a blank, the HTTP status's text.
std::string DownloadErrorText(std::int32_t resultCode, long httpStatus, const std::string &detail);
