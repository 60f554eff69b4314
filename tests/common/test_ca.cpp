/*
 * Drives the openssl command through the shell to make a self-signed authority in the constructor
 * and, in Issue, server certificates signed with its key. All files go into one folder, which has
 * to stay in place as long as certificates are issued.
 */
#include "tests/common/test_ca.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace vantrok::test {

namespace {

// The command's output and errors go to logFile, whose text ends up in the exception when the exit
// status is not zero. Each run overwrites the log. Paths stand in single quotes, so they may hold
// spaces but no single quote.
void RunOpenssl(const std::string& arguments, const std::string& logFile) {
    std::string command = fmt::format("openssl {} > '{}' 2>&1", arguments, logFile);
    if (std::system(command.c_str()) != 0) {
        std::ifstream log(logFile);
        std::string output((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        throw std::runtime_error("Failed to run '" + command + "': " + output);
    }
}

} // namespace

TestCertificateAuthority::TestCertificateAuthority(std::string dir, std::string name)
    : m_dir(std::move(dir)), m_certFile(m_dir + "/" + name + ".pem"),
      m_keyFile(m_dir + "/" + name + ".key") {
    RunOpenssl(fmt::format("req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                           "-keyout '{}' -out '{}' -days 2 -subj '/CN=Vantrok {}' "
                           "-addext basicConstraints=critical,CA:TRUE "
                           "-addext keyUsage=critical,keyCertSign,cRLSign",
                           m_keyFile, m_certFile, name),
               m_dir + "/" + name + ".log");
}

ServerCertificate TestCertificateAuthority::Issue(std::string_view fileStem,
                                                  std::string_view subjectAltName) const {
    std::string stem = m_dir + "/" + std::string(fileStem);
    // The scope below closes the extension file, so its text is on disk before openssl reads it.
    ServerCertificate issued{stem + ".pem", stem + ".key"};
    {
        std::ofstream extensions(stem + ".ext");
        extensions << "basicConstraints=CA:FALSE\n"
                   << "keyUsage=critical,digitalSignature\n"
                   << "extendedKeyUsage=serverAuth\n"
                   << "subjectAltName=" << subjectAltName << "\n";
    }
    // The first command makes the key and an unsigned request, the second signs that request.
    RunOpenssl(fmt::format("req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
                           "-keyout '{}' -out '{}.csr' -subj '/CN={}'",
                           issued.keyFile, stem, fileStem),
               stem + ".log");
    // The extensions come from the .ext file and not from the request; the serial file is named
    // after this certificate, so each stem has its own.
    RunOpenssl(fmt::format("x509 -req -in '{0}.csr' -CA '{1}' -CAkey '{2}' -CAcreateserial "
                           "-CAserial '{0}.srl' -out '{3}' -days 2 -extfile '{0}.ext'",
                           stem, m_certFile, m_keyFile, issued.certFile),
               stem + ".log");
    return issued;
}

} // namespace vantrok::test
