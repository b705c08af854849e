/*
 * Fetches small documents into memory and downloads large files to disk through libcurl, over
 * HTTPS only. Both methods refuse other addresses, apply the same settings with `configure`, and
 * let libcurl call back into sink objects on their own stack while `perform` runs. A callback can
 * only stop a transfer by its return value, so it notes the reason in its sink, and transferError
 * uses that to tell a limit from a failure to store. A download continues from the bytes already
 * in the file, which is why an interrupted one leaves them there.
 */
#include "updater/http_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "detail/curl_easy.h"
#include "foundation/file_descriptor.h"

namespace updater {
namespace {

using detail::CurlEasy;

struct HeaderSink {
  CacheValidators validators;
};

// Header lines arrive with their line ending, which is removed here along with the spaces after
// the colon. A value of spaces alone gives an empty view.
std::string_view trimmed(std::string_view text) {
  constexpr std::string_view spaces = " \t\r\n";
  const auto first = text.find_first_not_of(spaces);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

// Only `text` is lowered, so `prefix` must be given in lower case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t index = 0; index < prefix.size(); ++index) {
    if (std::tolower(static_cast<unsigned char>(text[index])) != prefix[index]) return false;
  }
  return true;
}

// libcurl passes one complete header line per call, without a terminating zero, hence the view
// with a length. Returning any other count than the one received would abort the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
  auto& sink = *static_cast<HeaderSink*>(context);
  const std::string_view line(data, size * count);
  // Every response of a redirect chain starts with a status line; only the last one counts.
  if (line.starts_with("HTTP/")) sink.validators = {};
  // The 5 is the length of "etag:", and the 14 below that of "last-modified:".
  if (startsWithIgnoringCase(line, "etag:")) sink.validators.etag = trimmed(line.substr(5));
  if (startsWithIgnoringCase(line, "last-modified:")) {
    sink.validators.lastModified = trimmed(line.substr(14));
  }
  return size * count;
}

struct MemorySink {
  std::string body;
  std::size_t maxBytes = 0;
  bool overflowed = false;
};

// Collects the body up to maxBytes. With a limit of 100 and 90 bytes held, a block of 20 would
// make 110, so it is refused whole and the body stays at 90; a block of 10 still fits.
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

struct FileSink {
  // Lets the write callback ask for the status of the response it is storing.
  const CurlEasy* curl = nullptr;
  int fd = -1;
  // Bytes kept from an earlier download; set to 0 when the server sends the whole file instead.
  std::uint64_t resumedFrom = 0;
  std::uint64_t length = 0;
  // Counts this transfer only, so the file holds `resumedFrom + written` bytes.
  std::uint64_t written = 0;
  bool started = false;
  bool tooLong = false;
  // Saved when the call fails, because later calls may overwrite errno before the message is made.
  int writeErrno = 0;
};

// write may accept only part of the data, so the loop goes on from where it stopped, and it
// retries when a signal interrupts the call. A result of 0 counts as a failure, since retrying it
// could loop forever.
bool writeAll(int fd, const char* data, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t done = ::write(fd, data, bytes);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    bytes -= static_cast<std::size_t>(done);
  }
  return true;
}

std::size_t onFileData(char* data, std::size_t size, std::size_t count, void* context) {
  auto& sink = *static_cast<FileSink*>(context);
  const std::size_t bytes = size * count;
  // The status is known only once the headers are in, so the choice between continuing and
  // starting over is made at the first block of the body.
  if (!sink.started) {
    sink.started = true;
    long status = 0;
    sink.curl->info(CURLINFO_RESPONSE_CODE, &status);
    // A server that ignores the range sends the whole file: start over.
    if (status != 206 && sink.resumedFrom > 0) {
      sink.resumedFrom = 0;
      // Both calls are needed: truncating does not move the file position, so without the seek a
      // file resumed at 300 would begin with a gap of 300 bytes. lseek returns the new position,
      // hence the comparison with 0.
      if (::ftruncate(sink.fd, 0) != 0 || ::lseek(sink.fd, 0, SEEK_SET) != 0) {
        sink.writeErrno = errno;
        return 0;
      }
    }
  }
  // Checked before writing, so this transfer never takes the file past its declared length. With a
  // length of 1000, 300 resumed and 600 written, a block of 150 would reach 1050 and is refused.
  if (sink.resumedFrom + sink.written + bytes > sink.length) {
    sink.tooLong = true;
    return 0;
  }
  if (!writeAll(sink.fd, data, bytes)) {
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
  // Left null by `fetch`. Whoever sets it must set `sink` too, because onProgress reads both
  // together.
  const ProgressCallback* callback = nullptr;
  const FileSink* sink = nullptr;
};

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& progress = *static_cast<ProgressContext*>(context);
  // A non-zero answer makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
  if (progress.stop.stop_requested()) return 1;
  // The first test is for a missing pointer, the second for an empty function object. The bytes
  // resumed are included, so a download continued at 300 of 1000 reports from 300 and not from 0.
  if (progress.callback != nullptr && *progress.callback) {
    (*progress.callback)(progress.sink->resumedFrom + progress.sink->written,
                         progress.sink->length);
  }
  return 0;
}

// `progress` must outlive the transfer, since libcurl keeps only its address.
void watch(CurlEasy& curl, ProgressContext& progress) {
  // libcurl leaves progress calls off by default; without this line the callback would not run and
  // a stop request would go unnoticed.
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
  // The two checks complement each other: this one requires a certificate chain that leads to a
  // trusted authority, the next one that the certificate was issued for the host asked for.
  curl.set(CURLOPT_SSL_VERIFYPEER, 1L);
  curl.set(CURLOPT_SSL_VERIFYHOST, 2L);
  // With no file configured, libcurl's own default authorities stay in use.
  if (!settings.caFile.empty()) curl.set(CURLOPT_CAINFO, settings.caFile.c_str());
  curl.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeout.count()));
  // Limits the whole transfer, including redirects, while the pair below ends one that stays under
  // the given speed for the given number of seconds.
  curl.set(CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl.set(CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytesPerSecond);
  curl.set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.lowSpeedTime.count()));
  // Worker threads must not get signals from libcurl's name resolution timeouts.
  curl.set(CURLOPT_NOSIGNAL, 1L);
  curl.set(CURLOPT_USERAGENT, settings.userAgent.c_str());
}

// `capExceeded` is needed because libcurl reports any refusal by a write callback as
// CURLE_WRITE_ERROR, be it a limit reached or a full disk.
TransportError transferError(CURLcode code, const CurlEasy& curl, bool capExceeded) {
  const std::string text = curl.errorText(code);
  switch (code) {
    // Both callers have checked the first address already, so this code is read as a redirect that
    // the protocol list refused.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return {TransportErrorKind::insecureRedirect,
              "refused a redirect to an address that is not HTTPS (" + text + ")"};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return {TransportErrorKind::untrustedCertificate,
              "the server's certificate is not trusted (" + text + ")"};
    // Covers the connection timeout, the overall timeout and the low speed limit, which share this
    // code.
    case CURLE_OPERATION_TIMEDOUT:
      return {TransportErrorKind::timedOut, "the server took too long to answer (" + text + ")"};
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return {TransportErrorKind::cannotConnect, "could not reach the server (" + text + ")"};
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

// The status is also passed as a number, so callers need not read it out of the message.
TransportError statusError(long status, const std::string& url) {
  return {TransportErrorKind::httpStatus,
          "the server answered HTTP " + std::to_string(status) + " for " + url, status};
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

// Returns the body for 200 and also treats 304 as a success, so the caller must look at the
// status: 304 means that its cached copy is still current. Other statuses become errors. The sinks
// live on this stack frame and libcurl holds their addresses, so they are declared before
// `perform` and last until it has returned.
Expected<HttpResponse, TransportError> HttpClient::fetch(const std::string& url,
                                                         std::size_t maxBytes,
                                                         const CacheValidators& cached,
                                                         std::stop_token stop) {
  if (!isHttpsAddress(url)) {
    return TransportError{TransportErrorKind::insecureAddress,
                          "'" + url + "' is not an HTTPS address"};
  }
  auto transfer = newTransfer();
  if (!transfer) return transfer.error();
  CurlEasy& curl = *transfer;
  configure(curl, url, _settings, _settings.feedTimeout);
  MemorySink body;
  body.maxBytes = maxBytes;
  HeaderSink headers;
  ProgressContext progress{.stop = std::move(stop)};
  watch(curl, progress);
  // Lets libcurl refuse a response that announces too large a size; onBody counts the bytes that
  // really arrive, which also covers a response that announces none.
  curl.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes));
  curl.set(CURLOPT_ACCEPT_ENCODING, "");
  curl.set(CURLOPT_WRITEFUNCTION, onBody);
  curl.set(CURLOPT_WRITEDATA, &body);
  curl.set(CURLOPT_HEADERFUNCTION, onHeader);
  curl.set(CURLOPT_HEADERDATA, &headers);
  // Each condition is sent only when an earlier response supplied its validator. The server may
  // then answer 304 without a body.
  if (!cached.etag.empty()) curl.addHeader("If-None-Match: " + cached.etag);
  if (!cached.lastModified.empty()) curl.addHeader("If-Modified-Since: " + cached.lastModified);
  curl.applyHeaders();

  const CURLcode code = curl.perform();
  if (code != CURLE_OK) return transferError(code, curl, body.overflowed);
  long status = 0;
  curl.info(CURLINFO_RESPONSE_CODE, &status);
  if (status != 200 && status != 304) return statusError(status, url);
  return HttpResponse{status, std::move(body.body), std::move(headers.validators)};
}

// Continues or begins `file` and returns the number of bytes it holds at the end. That total can
// be below `length` without an error here, so it is the caller's to compare. If the transfer
// itself fails, what has arrived stays in the file for the next call to continue.
Expected<std::uint64_t, TransportError> HttpClient::download(const std::string& url,
                                                             const std::filesystem::path& file,
                                                             std::uint64_t length,
                                                             const ProgressCallback& progress,
                                                             std::stop_token stop) {
  if (!isHttpsAddress(url)) {
    return TransportError{TransportErrorKind::insecureAddress,
                          "'" + url + "' is not an HTTPS address"};
  }
  // Never through a link: whoever planted one would choose where the download is written.
  foundation::FileDescriptor fd(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    return TransportError{TransportErrorKind::localFile,
                          "cannot open " + file.string() + ": " + std::strerror(errno)};
  }
  // The file was opened without O_TRUNC to keep what an earlier call stored. With a length of
  // 1000, a file of 400 bytes is continued from there, while one of 1000 or 1200 is emptied and
  // starts at 0.
  struct stat status {};
  std::uint64_t present =
      ::fstat(fd.get(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  if (present >= length) {
    // A prefix that is complete (or too long) is not trusted to be this file: fetch it anew.
    if (::ftruncate(fd.get(), 0) != 0) {
      return TransportError{TransportErrorKind::localFile,
                            "cannot truncate " + file.string() + ": " + std::strerror(errno)};
    }
    present = 0;
  }
  ::lseek(fd.get(), static_cast<off_t>(present), SEEK_SET);

  auto transfer = newTransfer();
  if (!transfer) return transfer.error();
  CurlEasy& curl = *transfer;
  configure(curl, url, _settings, _settings.downloadTimeout);
  // The sink borrows the transfer and the descriptor, and the progress context borrows the sink,
  // so all of them have to stay in place until `perform` returns.
  FileSink sink{.curl = &curl, .fd = fd.get(), .resumedFrom = present, .length = length};
  ProgressContext progressContext{.stop = std::move(stop), .callback = &progress, .sink = &sink};
  curl.set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(length));
  curl.set(CURLOPT_WRITEFUNCTION, onFileData);
  curl.set(CURLOPT_WRITEDATA, &sink);
  watch(curl, progressContext);
  // Asks for the rest of the file only. The answer is 206 if the server agrees; onFileData handles
  // one that sends everything.
  if (present > 0) curl.set(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(present));

  const CURLcode code = curl.perform();
  long httpStatus = 0;
  curl.info(CURLINFO_RESPONSE_CODE, &httpStatus);
  if (code != CURLE_OK) {
    // Too much data shows up in two ways: refused by onFileData, or by libcurl itself from the
    // announced size.
    const bool tooLong = sink.tooLong || code == CURLE_FILESIZE_EXCEEDED;
    TransportError error = transferError(code, curl, tooLong);
    // Only the message is made more precise; the kind chosen by transferError stays.
    if (tooLong) {
      error.message =
          "the download is larger than its declared length of " + std::to_string(length) + " bytes";
    } else if (sink.writeErrno != 0) {
      error.message = "cannot write " + file.string() + ": " + std::strerror(sink.writeErrno);
    }
    return error;
  }
  // 200 is a whole file and 206 the requested part; onFileData has already made the file fit
  // whichever came.
  if (httpStatus != 200 && httpStatus != 206) {
    // A range the server cannot satisfy would fail the same way next time: drop the prefix.
    if (present > 0) (void)::ftruncate(fd.get(), 0);
    return statusError(httpStatus, url);
  }
  // fsync forces the data to the device before success is reported, and the result of closing is
  // checked because some file systems report a failed write only then.
  if (::fsync(fd.get()) != 0 || !fd.close()) {
    return TransportError{TransportErrorKind::localFile,
                          "cannot write " + file.string() + ": " + std::strerror(errno)};
  }
  // Also right after a restart, because onFileData then set `resumedFrom` to 0.
  return sink.resumedFrom + sink.written;
}

}  // namespace updater
