#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "child_process.h"
#include "test_pki.h"

namespace testsupport {

// A real nginx serving `root` over HTTPS on a free loopback port, with its own generated
// configuration and prefix folder. Started as a child process and stopped by its PID.
// Fixed endpoints besides the files: /redirect-to-http/<path> answers with a redirect to the same
// path over plain HTTP, /redirect/<path> with a redirect to <path> over HTTPS. Files under /slow/
// are sent at 128 KiB/s.
class NginxServer {
 public:
  NginxServer(const std::filesystem::path& prefix, const std::filesystem::path& root,
              const ServerCertificate& certificate);
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return _port; }
  std::string url(const std::string& path) const;
  // The status codes of the requests served so far for exactly `path`, in order.
  std::string statusesFor(const std::string& path) const;

 private:
  std::filesystem::path _prefix;
  int _port = 0;
  std::optional<testsupport::ChildProcess> _server;
};

}  // namespace testsupport
