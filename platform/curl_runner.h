#pragma once
// Inside the platform layer only: drives one libcurl easy handle to its end through a multi
// handle, pumping the caller's events and watching the cancel flag and the stall time-out.

#include "platform/transfer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdint>
#include <string>

// Shared by the callbacks of one run: they note every byte that moves so the stall watch can
// tell a slow peer from a dead one.
struct CurlRunState {
    const TransferHooks *hooks = nullptr;
    std::uint64_t activity = 0;     // bumped whenever bytes move in either direction
    std::int64_t lastDown = -1;
    std::int64_t lastUp = -1;
    bool callbackFailed = false;    // a callback could not do its job (e.g. out of memory)
    bool obeysStop = false;         // StopWebTransfers ends this run too
    std::uint64_t stopCount = 0;    // StopWebTransfers calls seen when the run began
    bool mailServer = false;        // the peer is an SMTP server (for the texts of TLS failures)
};

// How one run ended.
struct CurlRunResult {
    CURLcode code = CURLE_OK;
    bool cancelled = false;  // the cancel flag stopped it
    bool stalled = false;    // nothing moved for the stall time-out, or the overall time ran out
    std::string error;       // libcurl's description (or ours) when code is not CURLE_OK
};

// Makes sure libcurl's global state is set up (once per process).
void EnsureCurlGlobalInit();

// Sets the options every connection shares: TLS 1.2 or later with peer and host verification,
// the CA file (when set, instead of the system's), the connect time-out, and the progress
// callback wired to state.
void ApplyConnectionSettings(CURL *easy, const ConnectionSettings &settings, CurlRunState &state);
// The CA file a transfer trusts besides the system's folder: the settings' one, else the file
// named by SSL_CERT_FILE, else none (the system's bundle).
std::string TrustedCaFile(const ConnectionSettings &settings);
// libcurl's text for a failure, put in plain words for the TLS failures a user can act on (a
// certificate not valid yet, expired, revoked, made out for another name or from an untrusted
// issuer, an old TLS version, no TLS at all); others unchanged. VerifyResult is the TLS library's
// own verdict on the certificate (CURLINFO_SSL_VERIFYRESULT). Only an SMTP server's texts point
// to the SMTP settings, where its CA file can be chosen.
std::string DescribeTlsFailure(CURLcode code, const std::string &detail, bool mailServer, long verifyResult);

// Runs easy inside multi until it ends. The easy handle is added and removed again, so a
// long-lived multi keeps its connections for the next run. The stall and overall time-outs come
// from limits. Exceptions from the pump pass on after the handle has been removed.
CurlRunResult RunCurl(CURLM *multi, CURL *easy, CurlRunState &state, const ConnectionSettings &limits);
