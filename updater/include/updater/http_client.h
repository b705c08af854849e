#pragma once

// HTTPS requests for feeds and downloads, with certificate checks, timeouts, size caps and
// resumed downloads. The updater makes its own; programs start with updater.h instead, and tests
// with `HttpClient` and `TransportSettings`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "updater/expected.h"
#include "updater/https_address.h"

namespace updater {

struct TransportSettings {
  // Certificate authorities to trust; empty for the system's store.
  std::filesystem::path caFile;
  std::chrono::milliseconds connectTimeout{std::chrono::seconds(15)};
  // The whole feed request, redirects included.
  std::chrono::milliseconds feedTimeout{std::chrono::seconds(60)};
  // Downloads may be large, so they are bounded by a minimum speed rather than a total time.
  std::chrono::milliseconds downloadTimeout{std::chrono::hours(2)};
  long lowSpeedBytesPerSecond = 1024;
  std::chrono::seconds lowSpeedTime{30};
  long maxRedirects = 5;
  std::string userAgent = "counter-updater/1";
};

enum class TransportErrorKind {
  insecureAddress,       // not an https:// address
  insecureRedirect,      // redirected to an address that is not HTTPS
  untrustedCertificate,  // the server's certificate did not verify
  cannotConnect,         // name not found, connection refused, TLS failed
  connectionLost,        // the connection broke off after it was made (reset, closed early)
  timedOut,              // connect or total timeout, or too slow for too long
  httpStatus,            // the server answered with an error status
  tooLarge,              // more than the cap, or more than a download's declared length
  localFile,             // the file being downloaded into could not be written
  cancelled,             // stopped on request
  failed,                // any other transfer failure
};

struct TransportError {
  TransportErrorKind kind;
  std::string message;
  long httpStatus = 0;
};

std::string_view toString(TransportErrorKind kind);

// Validators of a cached copy, sent so that an unchanged resource costs a 304.
struct CacheValidators {
  std::string etag;
  std::string lastModified;

  bool operator==(const CacheValidators&) const = default;
};

struct HttpResponse {
  long status = 0;  // 200, or 304 when the cached copy is still current
  std::string body;
  CacheValidators validators;

  bool notModified() const { return status == 304; }
};

using ProgressCallback = std::function<void(std::uint64_t received, std::uint64_t total)>;

// HTTPS requests with libcurl: only https://, also after every redirect; certificates and host
// names always checked. Each call is blocking; run it on a worker thread. A stop requested on
// the call's token ends it with `cancelled` within about a second, whatever the server does.
class HttpClient {
 public:
  explicit HttpClient(TransportSettings settings) : _settings(std::move(settings)) {}

  // Fetches a resource of at most `maxBytes` into memory.
  [[nodiscard]] Expected<HttpResponse, TransportError> fetch(const std::string& url,
                                                             std::size_t maxBytes,
                                                             const CacheValidators& cached = {},
                                                             std::stop_token stop = {});

  // Fetches a file of exactly `length` bytes into `file`, cutting it off past that length. When
  // `file` already holds a shorter prefix, asks for the rest only (a server that ignores the
  // range sends the whole file, which then replaces the prefix). A cancelled download keeps what
  // has arrived, for the next call to resume.
  [[nodiscard]] Expected<std::uint64_t, TransportError> download(const std::string& url,
                                                                 const std::filesystem::path& file,
                                                                 std::uint64_t length,
                                                                 const ProgressCallback& progress,
                                                                 std::stop_token stop = {});

  const TransportSettings& settings() const { return _settings; }

 private:
  TransportSettings _settings;
};

}  // namespace updater
