#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A certificate authority made at test time with the openssl command-line tool, and a server
// certificate it issued for 127.0.0.1 and localhost.
struct CertificateAuthority {
  std::filesystem::path certificate;
  std::filesystem::path key;
};
struct ServerCertificate {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

CertificateAuthority makeCertificateAuthority(const std::filesystem::path& folder,
                                              const std::string& name);
ServerCertificate issueServerCertificate(const CertificateAuthority& authority,
                                         const std::filesystem::path& folder);

}  // namespace testsupport
