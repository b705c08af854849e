#include "updater/http_client.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

#include "system/utf8_path.h"
#include "transport/curl_easy.h"
#include "transport/download_file.h"

namespace updater {
namespace {

using detail::CurlEasy;

// What the headers of the final response say; a redirect's headers are forgotten.
struct HeaderSink {
  CacheValidators validators;
  std::string contentRange;
};

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kSpaces = " \t\r\n";
  const auto first = text.find_first_not_of(kSpaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpaces) - first + 1);
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t index = 0; index < prefix.size(); ++index) {
    if (std::tolower(static_cast<unsigned char>(text[index])) != prefix[index]) return false;
  }
  return true;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto& sink = *static_cast<HeaderSink*>(context);
  const std::string_view line(data, size * count);
  // Every response of a redirect chain starts with a status line; only the last one counts.
  if (line.starts_with("HTTP/")) sink = {};
  if (startsWithIgnoringCase(line, "etag:")) sink.validators.etag = trimmed(line.substr(5));
  if (startsWithIgnoringCase(line, "last-modified:")) {
    sink.validators.lastModified = trimmed(line.substr(14));
  }
  if (startsWithIgnoringCase(line, "content-range:")) sink.contentRange = trimmed(line.substr(14));
  return size * count;
}

// The first byte a "Content-Range: bytes <first>-<last>/<length>" header gives, if it gives one.
std::optional<std::uint64_t> firstByteOf(std::string_view contentRange) {
  if (!startsWithIgnoringCase(contentRange, "bytes ")) return std::nullopt;
  const std::string_view range = trimmed(contentRange.substr(6));
  std::uint64_t first = 0;
  const auto [end, error] = std::from_chars(range.data(), range.data() + range.size(), first);
  if (error != std::errc{} || end == range.data() + range.size() || *end != '-') {
    return std::nullopt;
  }
  return first;
}

struct MemorySink {
  std::string body;
  std::size_t maxBytes = 0;
  bool overflowed = false;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
  auto& sink = *static_cast<MemorySink*>(context);
  const std::size_t bytes = size * count;
  if (sink.body.size() + bytes > sink.maxBytes) {
    sink.overflowed = true;
    return 0;  // makes libcurl stop with CURLE_WRITE_ERROR
  }
  sink.body.append(data, bytes);
  return bytes;
}

// The partial file of a download, open for writing where its content ends.
struct PartialFile {
  detail::DownloadFile file;
  std::uint64_t present = 0;
};

struct FileSink {
  const CurlEasy* curl = nullptr;
  detail::DownloadFile* file = nullptr;
  std::uint64_t resumedFrom = 0;
  std::uint64_t length = 0;
  std::uint64_t written = 0;
  HeaderSink headers;
  std::string range;  // the range asked for, "<first byte>-"; libcurl keeps only the pointer
  bool started = false;
  // Whether the body is the file's; an error page is not.
  bool keepBody = false;
  bool tooLong = false;
  // A partial answer that does not continue where the partial file ends.
  bool misplacedRange = false;
  int writeErrno = 0;
};

// Decides, at the first byte of the final response's body, where the body goes: after the
// partial file for a partial answer that continues it, from the start for a whole file, nowhere
// for an error page. False stops the transfer.
bool placeBody(FileSink& sink) {
  long status = 0;
  sink.curl->info(CURLINFO_RESPONSE_CODE, &status);
  if (status == 206) {
    if (firstByteOf(sink.headers.contentRange) != sink.resumedFrom) {
      sink.misplacedRange = true;
      return false;
    }
    sink.keepBody = true;
    return true;
  }
  if (status != 200) return true;
  sink.keepBody = true;
  // A server that ignores the range sends the whole file: start over.
  if (sink.resumedFrom > 0) {
    sink.resumedFrom = 0;
    if (!sink.file->truncate()) {
      sink.writeErrno = errno;
      return false;
    }
  }
  return true;
}

std::size_t onFileData(char* data, std::size_t size, std::size_t count, void* context) {
  auto& sink = *static_cast<FileSink*>(context);
  const std::size_t bytes = size * count;
  if (!sink.started) {
    sink.started = true;
    if (!placeBody(sink)) return 0;
  }
  if (!sink.keepBody) return bytes;
  if (sink.resumedFrom + sink.written + bytes > sink.length) {
    sink.tooLong = true;
    return 0;
  }
  if (!sink.file->write(data, bytes)) {
    sink.writeErrno = errno;
    return 0;
  }
  sink.written += bytes;
  return bytes;
}

// libcurl calls this at least once a second, also while nothing arrives, so a stop request is
// seen promptly. Downloads also report how far they are.
struct ProgressContext {
  std::stop_token stop;
  const ProgressCallback* callback = nullptr;
  const FileSink* sink = nullptr;
};

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& progress = *static_cast<ProgressContext*>(context);
  // A non-zero answer makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
  if (progress.stop.stop_requested()) return 1;
  if (progress.callback != nullptr && *progress.callback) {
    (*progress.callback)(progress.sink->resumedFrom + progress.sink->written,
                         progress.sink->length);
  }
  return 0;
}

void watch(CurlEasy& curl, ProgressContext& progress) {
  curl.set(CURLOPT_NOPROGRESS, 0L);
  curl.set(CURLOPT_XFERINFOFUNCTION, onProgress);
  curl.set(CURLOPT_XFERINFODATA, &progress);
}

void configure(CurlEasy& curl, const std::string& url, const TransportSettings& settings,
               std::chrono::milliseconds timeout) {
  curl.set(CURLOPT_URL, url.c_str());
  // HTTPS only, for the first request and for every redirect.
  curl.set(CURLOPT_PROTOCOLS_STR, "https");
  curl.set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl.set(CURLOPT_FOLLOWLOCATION, 1L);
  curl.set(CURLOPT_MAXREDIRS, settings.maxRedirects);
  curl.set(CURLOPT_SSL_VERIFYPEER, 1L);
  curl.set(CURLOPT_SSL_VERIFYHOST, 2L);
  // Older TLS versions have known weaknesses, and the TLS library's own floor varies by system.
  curl.set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // libcurl takes the path as UTF-8 text (it copies it); a path's own c_str() is UTF-16 on Windows.
  if (!settings.caFile.empty()) curl.set(CURLOPT_CAINFO, detail::utf8Of(settings.caFile).c_str());
  curl.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
  curl.set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl.set(CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytesPerSecond);
  curl.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.lowSpeedTime.count()));
  // Worker threads must not get signals from libcurl's name resolution timeouts.
  curl.set(CURLOPT_NOSIGNAL, 1L);
  curl.set(CURLOPT_USERAGENT, settings.userAgent.c_str());
}

TransportError transferError(CURLcode code, const CurlEasy& curl, bool capExceeded) {
  const std::string text = curl.errorText(code);
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {TransportErrorKind::insecureRedirect,
              "refused a redirect to an address that is not HTTPS (" + text + ")"};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return {TransportErrorKind::untrustedCertificate,
              "the server's certificate is not trusted (" + text + ")"};
    case CURLE_OPERATION_TIMEDOUT:
      return {TransportErrorKind::timedOut, "the server took too long to answer (" + text + ")"};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
      return {TransportErrorKind::cannotConnect, "could not reach the server (" + text + ")"};
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return {TransportErrorKind::connectionLost,
              "the connection to the server broke off (" + text + ")"};
    case CURLE_ABORTED_BY_CALLBACK:
      return {TransportErrorKind::cancelled, "the transfer was cancelled"};
    case CURLE_FILESIZE_EXCEEDED:
      return {TransportErrorKind::tooLarge, "the server sent more than the size limit"};
    case CURLE_WRITE_ERROR:
      if (capExceeded)
        return {TransportErrorKind::tooLarge, "the server sent more than the size limit"};
      return {TransportErrorKind::localFile, "could not store what was received (" + text + ")"};
    default:
      return {TransportErrorKind::failed, "the transfer failed (" + text + ")"};
  }
}

// libcurl is loaded with the first transfer: a system without it gets an error, not a crash.
Expected<CurlEasy, TransportError> newTransfer() {
  try {
    return CurlEasy();
  } catch (const std::exception& error) {
    return TransportError{TransportErrorKind::failed, error.what()};
  }
}

// A transfer never starts without every setting it was given: a libcurl too old for one (say, the
// HTTPS-only restriction) would otherwise go ahead without it.
std::optional<TransportError> refusedSetting(const CurlEasy& curl) {
  auto refused = curl.refusedOption();
  if (!refused) return std::nullopt;
  return TransportError{TransportErrorKind::failed, *refused + "; nothing was sent"};
}

TransportError insecureAddress(const std::string& url) {
  return {TransportErrorKind::insecureAddress, "'" + url + "' is not an HTTPS address"};
}

TransportError statusError(long status, const std::string& url) {
  return {TransportErrorKind::httpStatus,
          "the server answered HTTP " + std::to_string(status) + " for " + url, status};
}

TransportError localFileError(std::string_view doing, const std::filesystem::path& file,
                              int error) {
  return {TransportErrorKind::localFile,
          std::string(doing) + " " + file.string() + ": " + std::strerror(error)};
}

// Opens the download's file to continue it. A prefix that is complete (or too long) is not
// trusted to be this file: it is fetched anew.
Expected<PartialFile, TransportError> openPartialFile(const std::filesystem::path& file,
                                                      std::uint64_t length) {
  PartialFile partial;
  if (!partial.file.open(file)) return localFileError("cannot open", file, errno);
  const std::int64_t size = partial.file.size();
  if (size < 0) return localFileError("cannot read", file, errno);
  partial.present = static_cast<std::uint64_t>(size);
  if (partial.present >= length) {
    if (!partial.file.truncate()) return localFileError("cannot truncate", file, errno);
    partial.present = 0;
  }
  if (!partial.file.seekTo(partial.present)) {
    return localFileError("cannot seek in", file, errno);
  }
  return partial;
}

void configureDownload(CurlEasy& curl, const std::string& url, const TransportSettings& settings,
                       FileSink& sink, ProgressContext& progress) {
  configure(curl, url, settings, settings.downloadTimeout);
  curl.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.length));
  curl.set(CURLOPT_HEADERFUNCTION, onHeader);
  curl.set(CURLOPT_HEADERDATA, &sink.headers);
  curl.set(CURLOPT_WRITEFUNCTION, onFileData);
  curl.set(CURLOPT_WRITEDATA, &sink);
  watch(curl, progress);
  // The range is asked for by hand rather than with libcurl's resume option: that one fails the
  // transfer when a server sends the whole file or another part, and this code decides itself
  // what to do then (see placeBody).
  if (sink.resumedFrom > 0) {
    sink.range = std::to_string(sink.resumedFrom) + "-";
    curl.set(CURLOPT_RANGE, sink.range.c_str());
  }
}

// A partial answer that does not continue the partial file would put its bytes in the wrong
// place. The prefix is dropped, so that the next attempt fetches the whole file.
TransportError misplacedRangeError(const FileSink& sink, const std::filesystem::path& file) {
  const auto first = firstByteOf(sink.headers.contentRange);
  const std::string given =
      first ? "at byte " + std::to_string(*first)
            : "with an unreadable Content-Range '" + sink.headers.contentRange + "'";
  if (!sink.file->truncate()) return localFileError("cannot truncate", file, errno);
  return {TransportErrorKind::failed,
          "the server sent a part of the file " + given + " where the download goes on at byte " +
              std::to_string(sink.resumedFrom) + "; the part already downloaded was dropped"};
}

TransportError failedDownload(CURLcode code, const CurlEasy& curl, const FileSink& sink,
                              const std::filesystem::path& file) {
  if (sink.misplacedRange) return misplacedRangeError(sink, file);
  const bool tooLong = sink.tooLong || code == CURLE_FILESIZE_EXCEEDED;
  TransportError error = transferError(code, curl, tooLong);
  if (tooLong) {
    error.message = "the download is larger than its declared length of " +
                    std::to_string(sink.length) + " bytes";
  } else if (sink.writeErrno != 0) {
    error = localFileError("cannot write", file, sink.writeErrno);
  }
  return error;
}

}  // namespace

std::string_view toString(TransportErrorKind kind) {
  switch (kind) {
    case TransportErrorKind::insecureAddress:
      return "insecure address";
    case TransportErrorKind::insecureRedirect:
      return "insecure redirect";
    case TransportErrorKind::untrustedCertificate:
      return "untrusted certificate";
    case TransportErrorKind::cannotConnect:
      return "cannot connect";
    case TransportErrorKind::connectionLost:
      return "connection lost";
    case TransportErrorKind::timedOut:
      return "timed out";
    case TransportErrorKind::httpStatus:
      return "HTTP error status";
    case TransportErrorKind::tooLarge:
      return "too large";
    case TransportErrorKind::localFile:
      return "local file error";
    case TransportErrorKind::cancelled:
      return "cancelled";
    case TransportErrorKind::failed:
      return "transfer failed";
  }
  return "transport error";
}

Expected<HttpResponse, TransportError> HttpClient::fetch(const std::string& url,
                                                         std::size_t maxBytes,
                                                         const CacheValidators& cached,
                                                         std::stop_token stop) {
  if (!isHttpsAddress(url)) return insecureAddress(url);
  auto transfer = newTransfer();
  if (!transfer) return transfer.error();
  CurlEasy& curl = *transfer;
  configure(curl, url, _settings, _settings.feedTimeout);
  MemorySink body;
  body.maxBytes = maxBytes;
  HeaderSink headers;
  ProgressContext progress{.stop = std::move(stop)};
  watch(curl, progress);
  curl.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  // gzip only: the one encoding a feed server is expected to use, and the smallest decoder to
  // expose to what a server sends.
  curl.set(CURLOPT_ACCEPT_ENCODING, "gzip");
  curl.set(CURLOPT_WRITEFUNCTION, onBody);
  curl.set(CURLOPT_WRITEDATA, &body);
  curl.set(CURLOPT_HEADERFUNCTION, onHeader);
  curl.set(CURLOPT_HEADERDATA, &headers);
  if (!cached.etag.empty()) curl.addHeader("If-None-Match: " + cached.etag);
  if (!cached.lastModified.empty()) curl.addHeader("If-Modified-Since: " + cached.lastModified);
  curl.applyHeaders();
  if (auto refused = refusedSetting(curl)) return *refused;

  const CURLcode code = curl.perform();
  if (code != CURLE_OK) return transferError(code, curl, body.overflowed);
  long status = 0;
  curl.info(CURLINFO_RESPONSE_CODE, &status);
  if (status != 200 && status != 304) return statusError(status, url);
  return HttpResponse{status, std::move(body.body), std::move(headers.validators)};
}

Expected<std::uint64_t, TransportError> HttpClient::download(const std::string& url,
                                                             const std::filesystem::path& file,
                                                             std::uint64_t length,
                                                             const ProgressCallback& progress,
                                                             std::stop_token stop) {
  if (!isHttpsAddress(url)) return insecureAddress(url);
  auto partial = openPartialFile(file, length);
  if (!partial) return partial.error();
  auto transfer = newTransfer();
  if (!transfer) return transfer.error();
  CurlEasy& curl = *transfer;
  FileSink sink{
      .curl = &curl, .file = &partial->file, .resumedFrom = partial->present, .length = length};
  ProgressContext watching{.stop = std::move(stop), .callback = &progress, .sink = &sink};
  configureDownload(curl, url, _settings, sink, watching);
  if (auto refused = refusedSetting(curl)) return *refused;

  const CURLcode code = curl.perform();
  if (code != CURLE_OK) return failedDownload(code, curl, sink, file);
  long status = 0;
  curl.info(CURLINFO_RESPONSE_CODE, &status);
  if (status != 200 && status != 206) {
    // A range the server cannot satisfy would fail the same way next time: drop the prefix.
    if (partial->present > 0) (void)partial->file.truncate();
    return statusError(status, url);
  }
  if (!partial->file.finish()) {
    return localFileError("cannot write", file, errno);
  }
  return sink.resumedFrom + sink.written;
}

}  // namespace updater
