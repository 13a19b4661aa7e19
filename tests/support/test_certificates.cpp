/*
 * Generates TLS certificates by running the openssl command in temporary folders, throwing with
 * the collected openssl output when a command fails. MakeCertificates builds a self-signed CA and
 * a server certificate signed by it. MakeServerCertificate signs a server certificate with the
 * shared CA's key, using a validity window and names chosen by the caller. The public functions
 * keep their results in function-local statics, so each set is made at most once per process.
 */
#include "tests/support/test_certificates.h"

#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

void Run(const std::string &command, const std::string &log)
{
    // Both output streams are appended to one log per folder, so a failure message carries the
    // output of every command run there so far.
    const std::string line = command + " >>'" + log + "' 2>&1";
    if (std::system(line.c_str()) != 0)
        throw std::runtime_error("Command failed: " + command + "\n" + ReadFileBytes(log));
}

// Added to each openssl req: a fresh P-256 key, written unencrypted (-nodes) so the peers can load
// it without a passphrase.
const std::string kEc = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

// The extensions of a server certificate made out for Names.
std::string ServerExtensions(const std::string &d, const std::string &names)
{
    const std::string file = d + "/server.ext";
    // CA:FALSE and serverAuth limit the certificate to serving, and subjectAltName holds the names
    // a client matches the host against.
    WriteFileBytes(file, "basicConstraints=CA:FALSE\nsubjectAltName=" + names +
                             "\nextendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature,keyEncipherment\n");
    return file;
}

// A CA valid for two days and a server certificate it signed, with the names a loopback client
// checks. EC keys keep this fast.
TestCertificates MakeCertificates(const fs::path &dir)
{
    const std::string d = dir.string();
    const std::string log = d + "/openssl.log";
    const std::string ext = ServerExtensions(d, "IP:127.0.0.1,DNS:localhost");
    Run("openssl req -x509" + kEc + " -days 2 -subj '/CN=tavlo test CA' -keyout '" + d + "/ca.key' -out '" + d +
            "/ca.pem' -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign",
        log);
    Run("openssl req" + kEc + " -subj '/CN=127.0.0.1' -keyout '" + d + "/server.key' -out '" + d + "/server.csr'", log);
    Run("openssl x509 -req -days 2 -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
            "/ca.key' -CAcreateserial -out '" + d + "/server.pem' -extfile '" + ext + "'",
        log);
    return {d + "/ca.pem", d + "/server.pem", d + "/server.key"};
}

// A server certificate of the shared CA valid from Start to End ("YYYYMMDDHHMMSSZ"), for Names:
// "openssl ca" is the command that takes any validity, past or future.
TestCertificates MakeServerCertificate(const fs::path &dir, const std::string &start, const std::string &end,
                                       const std::string &names)
{
    const TestCertificates &ca = SharedTestCertificates();
    const std::string d = dir.string();
    const std::string log = d + "/openssl.log";
    const std::string ext = ServerExtensions(d, names);
    // openssl ca needs an existing index database and serial file, and each faulty certificate
    // gets its own pair in its own folder.
    WriteFileBytes(d + "/index.txt", "");
    WriteFileBytes(d + "/serial", "1000\n");
    WriteFileBytes(d + "/ca.cnf", "[ca]\ndefault_ca=test\n[test]\ndatabase=" + d + "/index.txt\nnew_certs_dir=" + d +
                                      "\nserial=" + d + "/serial\ndefault_md=sha256\npolicy=any\nunique_subject=no\n"
                                      "[any]\ncommonName=supplied\n");
    Run("openssl req" + kEc + " -subj '/CN=tavlo test server' -keyout '" + d + "/server.key' -out '" + d +
            "/server.csr'",
        log);
    // The CA key is read from the folder of the shared CA file, where MakeCertificates wrote it as
    // ca.key.
    const std::string caKey = (fs::path(ca.caFile).parent_path() / "ca.key").string();
    Run("openssl ca -batch -notext -config '" + d + "/ca.cnf' -cert '" + ca.caFile + "' -keyfile '" + caKey +
            "' -in '" + d + "/server.csr' -out '" + d + "/server.pem' -startdate " + start + " -enddate " + end +
            " -extfile '" + ext + "'",
        log);
    return {ca.caFile, d + "/server.pem", d + "/server.key"};
}

}  // namespace

const TestCertificates &SharedTestCertificates()
{
    // The static TempDir is constructed before certs and destroyed after it, so the files stay on
    // disk for every use. ForeignTestCertificates repeats this pattern with its own folder, which
    // gives a second, unrelated CA.
    static TempDir dir;
    static const TestCertificates certs = MakeCertificates(dir.path());
    return certs;
}

const TestCertificates &ForeignTestCertificates()
{
    static TempDir dir;
    static const TestCertificates certs = MakeCertificates(dir.path());
    return certs;
}

const TestCertificates &FaultyTestCertificates(CertificateFault Fault)
{
    static std::map<CertificateFault, std::pair<std::unique_ptr<TempDir>, TestCertificates>> made;
    auto found = made.find(Fault);
    if (found != made.end())
        return found->second.second;
    auto dir = std::make_unique<TempDir>();
    TestCertificates certs;
    // NotYetValid gets a window lying wholly in the future and Expired one wholly in the past,
    // both with the loopback names. OtherName is valid across the present but names only an
    // unrelated DNS host, so only the host check can fail.
    switch (Fault) {
    case CertificateFault::NotYetValid:
        certs = MakeServerCertificate(dir->path(), "20900101000000Z", "20910101000000Z", "IP:127.0.0.1,DNS:localhost");
        break;
    case CertificateFault::Expired:
        certs = MakeServerCertificate(dir->path(), "20000101000000Z", "20010101000000Z", "IP:127.0.0.1,DNS:localhost");
        break;
    case CertificateFault::OtherName:
        certs = MakeServerCertificate(dir->path(), "20000101000000Z", "20900101000000Z", "DNS:elsewhere.example");
        break;
    }
    // The unique_ptr keeps the folder alive next to its certificates. The returned reference stays
    // valid because std::map does not move its elements on insertion.
    return made.emplace(Fault, std::make_pair(std::move(dir), certs)).first->second.second;
}
