#pragma once
// Throw-away certificates for the tests' TLS peers, made with the openssl command.

#include <string>

// A CA and a server certificate it signed.
struct TestCertificates {
    std::string caFile;    // PEM: trust this to accept the server
    std::string certFile;  // PEM: the server's certificate
    std::string keyFile;   // PEM: the server's private key
};

// The certificates of this test process, for 127.0.0.1 and localhost, made on first use.
const TestCertificates &SharedTestCertificates();
// A second, unrelated CA, for checking that a peer signed by another CA is refused.
const TestCertificates &ForeignTestCertificates();

// What is wrong with a server certificate signed by the shared CA.
enum class CertificateFault { NotYetValid, Expired, OtherName };
// A server certificate of the shared CA with that fault, made on first use; its caFile is the
// shared CA's, so only the fault stands between a client and the server.
const TestCertificates &FaultyTestCertificates(CertificateFault Fault);
