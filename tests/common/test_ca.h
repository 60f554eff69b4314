#pragma once
// A certificate authority for tests, made with the openssl command in a folder of the caller's,
// that issues server certificates for loopback servers. Keys are P-256, so making them is quick.

#include <string>
#include <string_view>

namespace vantrok::test {

struct ServerCertificate {
    std::string certFile; // PEM
    std::string keyFile;  // PEM, unencrypted
};

class TestCertificateAuthority {
public:
    // Writes <name>.pem and <name>.key into dir (which must exist). Throws when openssl fails.
    TestCertificateAuthority(std::string dir, std::string name = "test-ca");

    // The authority's certificate: the file a client is told to trust.
    const std::string& CertFile() const { return m_certFile; }

    // A server certificate for subjectAltName, e.g. "DNS:localhost,IP:127.0.0.1", written as
    // <fileStem>.pem and <fileStem>.key beside the authority's files.
    ServerCertificate Issue(std::string_view fileStem, std::string_view subjectAltName) const;

private:
    std::string m_dir;
    std::string m_certFile;
    std::string m_keyFile;
};

} // namespace vantrok::test
