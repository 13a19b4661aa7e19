#pragma once
// A web server over TLS on 127.0.0.1 (tests/support/tls_web_peer.py as a child process): every
// GET is answered "200" with the body "secure", or with a redirect to a chosen address. Its
// certificate, and the TLS versions it speaks, are the test's choice.

#include "tests/support/child_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certificates.h"

#include <memory>
#include <string>

class TlsWebPeer {
public:
    struct Options {
        TestCertificates certificates = SharedTestCertificates();
        std::string redirect;     // answer "302" with this Location when not empty
        bool oldTlsOnly = false;  // TLS 1.0 and 1.1 only
    };

    explicit TlsWebPeer(Options options);

    int Port() const { return m_child->Port(); }
    // "https://127.0.0.1:<port>/".
    std::string BaseUrl() const { return "https://127.0.0.1:" + std::to_string(Port()) + "/"; }

private:
    TempDir m_dir;
    std::unique_ptr<ChildPeer> m_child;
};
