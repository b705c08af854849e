/*
 * Runs a TLS listener on one background thread. A connection goes through the handshake, is read
 * up to the blank line ending the request head, and is answered with the bytes the test's script
 * returns. The constructor sets up the certificate, listener and stop pipe before starting the
 * thread, and the destructor joins the thread before it closes what the thread uses. The recorded
 * request heads are shared with the test's thread under a mutex.
 */
#include "scripted_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <stdexcept>

#include "loopback.h"

namespace testsupport {
namespace {

SSL_CTX* contextOf(void* context) {
  return static_cast<SSL_CTX*>(context);
}

}  // namespace

ScriptedTlsServer::ScriptedTlsServer(const ServerCertificate& certificate, Script script)
    : _script(std::move(script)) {
  // A client that hangs up in the middle of a reply must not end the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  _context = context;
  if (context == nullptr ||
      SSL_CTX_use_certificate_chain_file(context, certificate.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, certificate.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot load the scripted server's certificate");
  }
  const LoopbackListener listener = listenOnLoopback();
  _listener = listener.fd;
  _port = listener.port;
  if (::pipe(_stopPipe.data()) != 0) throw std::runtime_error("cannot start the scripted server");
  // Started last, because the loop uses the listener, the pipe and the TLS context from its first
  // round.
  _thread = std::thread([this] {
    for (;;) {
      std::array<pollfd, 2> fds{{{_listener, POLLIN, 0}, {_stopPipe[0], POLLIN, 0}}};
      ::poll(fds.data(), fds.size(), -1);
      // The stop pipe is checked before accept, so a connection still waiting when the server is
      // destroyed is not served.
      if (fds[1].revents != 0) break;
      if (const int client = ::accept(_listener, nullptr, nullptr); client >= 0) serve(client);
    }
  });
}

ScriptedTlsServer::~ScriptedTlsServer() {
  (void)::write(_stopPipe[1], "x", 1);
  // Waits for a connection being served to finish, so a script that never returns would block
  // here.
  _thread.join();
  ::close(_listener);
  ::close(_stopPipe[0]);
  ::close(_stopPipe[1]);
  SSL_CTX_free(contextOf(_context));
}

void ScriptedTlsServer::serve(int client) {
  // A client that never finishes its request must not hold the server for ever.
  const timeval limit{.tv_sec = 5, .tv_usec = 0};
  ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  SSL* tls = SSL_new(contextOf(_context));
  SSL_set_fd(tls, client);
  std::string request;
  if (SSL_accept(tls) == 1) {
    std::array<char, 4096> block{};
    // The whole text is searched after each read, so a blank line split between two reads is still
    // found. A timeout, error or close leaves the head incomplete, and then nothing is recorded or
    // answered.
    while (request.find("\r\n\r\n") == std::string::npos) {
      const int got = SSL_read(tls, block.data(), static_cast<int>(block.size()));
      if (got <= 0) break;
      request.append(block.data(), static_cast<std::size_t>(got));
    }
  }
  if (request.find("\r\n\r\n") != std::string::npos) {
    {
      std::lock_guard lock(_mutex);
      _requests.push_back(request.substr(0, request.find("\r\n\r\n")));
    }
    // Called after the lock is released, so the script may itself call requests(). The head is
    // recorded before the reply goes out, so a client holding its reply finds its request listed.
    const Reply reply = _script(request);
    SSL_write(tls, reply.bytes.data(), static_cast<int>(reply.bytes.size()));
    if (reply.resetAfter) {
      // Give the client time to take in what was sent, as a download cut off midway would.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const linger abort{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    } else {
      SSL_shutdown(tls);
    }
  }
  SSL_free(tls);
  ::close(client);
}

std::string ScriptedTlsServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(_port) + path;
}

std::vector<std::string> ScriptedTlsServer::requests() const {
  std::lock_guard lock(_mutex);
  return _requests;
}

std::string httpResponse(const std::string& status, const std::vector<std::string>& headers,
                         const std::string& body) {
  std::string response = "HTTP/1.1 " + status + "\r\n";
  for (const std::string& header : headers) response += header + "\r\n";
  response += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  return response + body;
}

}  // namespace testsupport
