#pragma once

#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "test_pki.h"

namespace testsupport {

// An HTTPS server on loopback that answers each request with bytes the test writes, for what a
// well-behaved server never does: a partial answer at the wrong place, a connection reset in the
// middle of a body. Serves one connection at a time, one request per connection.
class ScriptedTlsServer {
 public:
  struct Reply {
    std::string bytes;  // status line, headers and body, sent as they are
    // Ends the connection with a reset (no TLS close, no FIN) after the bytes.
    bool resetAfter = false;
  };
  using Script = std::function<Reply(const std::string& request)>;

  ScriptedTlsServer(const ServerCertificate& certificate, Script script);
  ~ScriptedTlsServer();
  ScriptedTlsServer(const ScriptedTlsServer&) = delete;
  ScriptedTlsServer& operator=(const ScriptedTlsServer&) = delete;

  std::string url(const std::string& path) const;
  // The heads (request line and headers) of the requests received so far.
  std::vector<std::string> requests() const;

 private:
  void serve(int client);

  Script _script;
  void* _context = nullptr;  // SSL_CTX
  int _listener = -1;
  std::array<int, 2> _stopPipe = {-1, -1};
  int _port = 0;
  mutable std::mutex _mutex;
  std::vector<std::string> _requests;
  std::thread _thread;
};

// A response with a status line, the given header lines and a body with its Content-Length.
std::string httpResponse(const std::string& status, const std::vector<std::string>& headers,
                         const std::string& body);

}  // namespace testsupport
