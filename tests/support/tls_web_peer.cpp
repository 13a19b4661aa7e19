/*
 * Starts the TLS web peer script under python3 with the chosen certificate and key, adds the
 * redirect and old-TLS flags only when they are set, and logs to the peer's own temporary folder.
 */
#include "tests/support/tls_web_peer.h"

#include <vector>

TlsWebPeer::TlsWebPeer(Options options)
{
    std::vector<std::string> args = {"/usr/bin/python3", SupportScript("tls_web_peer.py"), "--cert",
                                     options.certificates.certFile, "--key", options.certificates.keyFile};
    if (!options.redirect.empty())
        args.insert(args.end(), {"--redirect", options.redirect});
    if (options.oldTlsOnly)
        args.push_back("--old-tls-only");
    m_child = std::make_unique<ChildPeer>(args, m_dir.file("peer.log"), "TLS web test peer");
}
