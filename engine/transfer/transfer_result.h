#pragma once
// The result codes a transfer gives back to the windows, and the text a failed download shows.

#include <cstdint>
#include <string>

struct HttpResponse;

// HRESULT-style result codes HttpGet gives back.
namespace TransferResult {
constexpr std::int32_t Ok = 0;
constexpr std::int32_t Aborted = static_cast<std::int32_t>(0x80004004u);        // the user cancelled
constexpr std::int32_t InvalidUrl = static_cast<std::int32_t>(0x800C0002u);
constexpr std::int32_t CannotConnect = static_cast<std::int32_t>(0x800C0004u);
constexpr std::int32_t HostNotFound = static_cast<std::int32_t>(0x800C0005u);
constexpr std::int32_t DownloadFailure = static_cast<std::int32_t>(0x800C0008u);  // also 4xx/5xx
constexpr std::int32_t TimedOut = static_cast<std::int32_t>(0x800C000Bu);
constexpr std::int32_t SecurityProblem = static_cast<std::int32_t>(0x800C000Eu);  // TLS
}  // namespace TransferResult

// The result code for a finished exchange: Ok for a 2xx answer, else what went wrong.
std::int32_t TransferResultFor(const HttpResponse &reply);

// The user-facing text for a failed GET: the result's text, a blank, the HTTP status's text.
std::string DownloadErrorText(std::int32_t resultCode, long httpStatus, const std::string &detail);
