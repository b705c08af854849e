/*
 * Creates short-lived certificates by running the openssl command-line tool. An authority signs
 * itself first; a server key and request are then made and signed with the authority's key. The
 * results are handed on as file paths, so the authority's files must still exist when a server
 * certificate is issued.
 */
#include "test_pki.h"

#include <stdexcept>

#include "child_process.h"
#include "foundation/files.h"

namespace testsupport {

CertificateAuthority makeCertificateAuthority(const std::filesystem::path& folder,
                                              const std::string& name) {
  std::filesystem::create_directories(folder);
  CertificateAuthority authority{folder / (name + ".crt"), folder / (name + ".key")};
  // With -x509 the output is a self-signed certificate instead of a request. With -nodes the key
  // is stored unencrypted, so no passphrase is asked for.
  runOrThrow({"openssl",
              "req",
              "-x509",
              "-newkey",
              "ec",
              "-pkeyopt",
              "ec_paramgen_curve:prime256v1",
              "-nodes",
              "-days",
              "2",
              "-subj",
              "/CN=" + name,
              "-addext",
              "basicConstraints=critical,CA:TRUE",
              "-addext",
              "keyUsage=critical,keyCertSign,cRLSign",
              "-keyout",
              authority.key.string(),
              "-out",
              authority.certificate.string()});
  return authority;
}

ServerCertificate issueServerCertificate(const CertificateAuthority& authority,
                                         const std::filesystem::path& folder) {
  ServerCertificate server{folder / "server.crt", folder / "server.key"};
  const auto request = folder / "server.csr";
  const auto extensions = folder / "server.ext";
  std::filesystem::create_directories(folder);
  if (auto failed = foundation::writeFileAtomically(extensions,
                                                    "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                                    "extendedKeyUsage=serverAuth\n"
                                                    "basicConstraints=CA:FALSE\n",
                                                    0644)) {
    throw std::runtime_error(*failed);
  }
  runOrThrow({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
              "-nodes", "-subj", "/CN=127.0.0.1", "-keyout", server.key.string(), "-out",
              request.string()});
  // With -CAcreateserial a serial number file is created when the authority has none yet.
  runOrThrow({"openssl", "x509", "-req", "-days", "2", "-in", request.string(), "-CA",
              authority.certificate.string(), "-CAkey", authority.key.string(), "-CAcreateserial",
              "-extfile", extensions.string(), "-out", server.certificate.string()});
  return server;
}

}  // namespace testsupport
