/*
 * Runs nginx for a test from a folder that holds its configuration, logs and temporary files. The
 * constructor picks a port, writes it into the configuration, starts nginx as a child and returns
 * once the port accepts connections. From then on url() builds addresses for that port and
 * statusesFor() reads the access log to tell how requests were answered. The child belongs to the
 * object and is stopped along with it.
 */
#include "nginx_server.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "foundation/files.h"
#include "loopback.h"

namespace testsupport {
namespace {

// Looks in fixed places rather than on PATH, which often lacks the sbin folders for ordinary
// users; the first that exists wins.
std::filesystem::path nginxBinary() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"}) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  throw std::runtime_error("nginx is not installed (Debian package nginx-light)");
}

std::string configuration(const std::filesystem::path& prefix, const std::filesystem::path& root,
                          const ServerCertificate& certificate, int port) {
  const std::string p = prefix.string();
  std::ostringstream conf;
  // Without a daemon or a master process, nginx stays the very process that was started, so
  // signals to the child's PID reach the server itself. The temporary paths are set so that nginx
  // need not write to its built-in locations.
  conf << "daemon off;\n"
          "master_process off;\n"
          "worker_processes 1;\n"
          "pid "
       << p
       << "/nginx.pid;\n"
          "error_log "
       << p
       << "/error.log warn;\n"
          "events { worker_connections 64; }\n"
          "http {\n"
          "  access_log "
       << p
       << "/access.log;\n"
          "  client_body_temp_path "
       << p
       << "/client_body;\n"
          "  proxy_temp_path "
       << p
       << "/proxy;\n"
          "  fastcgi_temp_path "
       << p
       << "/fastcgi;\n"
          "  uwsgi_temp_path "
       << p
       << "/uwsgi;\n"
          "  scgi_temp_path "
       << p
       << "/scgi;\n"
          "  types { application/rss+xml xml; application/octet-stream bin; }\n"
          "  default_type application/octet-stream;\n"
          "  server {\n"
          "    listen 127.0.0.1:"
       << port
       << " ssl;\n"
          "    ssl_certificate "
       << certificate.certificate.string()
       << ";\n"
          "    ssl_certificate_key "
       << certificate.key.string()
       << ";\n"
          "    root "
       << root.string()
       << ";\n"
          "    location /redirect-to-http/ {\n"
          "      rewrite ^/redirect-to-http/(.*)$ http://127.0.0.1:"
       << port
       << "/$1 redirect;\n"
          "    }\n"
          "    location /redirect/ {\n"
          "      rewrite ^/redirect/(.*)$ https://127.0.0.1:"
       << port
       << "/$1 redirect;\n"
          "    }\n"
          "    location /slow/ {\n"
          "      limit_rate 128k;\n"
          "    }\n"
          "  }\n"
          "}\n";
  return conf.str();
}

}  // namespace

NginxServer::NginxServer(const std::filesystem::path& prefix, const std::filesystem::path& root,
                         const ServerCertificate& certificate)
    : _prefix(prefix), _port(freeLoopbackPort()) {
  std::filesystem::create_directories(prefix);
  const auto conf = prefix / "nginx.conf";
  // A value here is the error message; an empty result means the file was written.
  if (auto failed = foundation::writeFileAtomically(
          conf, configuration(prefix, root, certificate, _port), 0644)) {
    throw std::runtime_error(*failed);
  }
  // -e sends the errors nginx reports before reading its configuration into our prefix too. A
  // test process that dies before its destructor runs must not leave nginx behind.
  _server.emplace(std::vector<std::string>{nginxBinary().string(), "-p", prefix.string(), "-c",
                                           conf.string(), "-e", (prefix / "error.log").string()},
                  ChildOptions{.endWithParent = true});
  // Connecting proves only that nginx listens: no TLS handshake is made, so a certificate problem
  // a client would see does not show here.
  if (!waitForListener(_port, std::chrono::seconds(10))) {
    _server.reset();
    throw std::runtime_error("nginx did not start; see " + (prefix / "error.log").string());
  }
}

// `path` has to begin with a slash, as none is added after the port.
std::string NginxServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(_port) + path;
}

std::string NginxServer::statusesFor(const std::string& path) const {
  // nginx writes its access log line by line as requests finish; the default format is
  // `... "GET /path HTTP/1.1" 200 ...`.
  std::ifstream log(_prefix / "access.log");
  std::string line;
  std::string statuses;
  while (std::getline(log, line)) {
    // The quote before GET and the " HTTP/" after the path make the match exact: "/a" matches
    // neither "/ab" nor "/a?x=1". Requests by other methods are not counted.
    const auto request = line.find("\"GET " + path + " HTTP/");
    if (request == std::string::npos) continue;
    // Finds the quote that closes the request. In `HTTP/1.1" 200` the status starts two characters
    // after it, past the quote and the space.
    const auto close = line.find("\" ", request + 1);
    if (close == std::string::npos) continue;
    if (!statuses.empty()) statuses += ' ';
    statuses += line.substr(close + 2, 3);
  }
  // Two successful requests give "200 200"; a path not logged so far gives an empty string.
  return statuses;
}

}  // namespace testsupport
