/*
 * Wraps one libcurl transfer, calling through the function table from curlLibrary(). Options are
 * set one at a time and the first refusal is kept, so refusedOption() belongs before perform() and
 * errorText() after a failure. Added headers collect in a list that reaches the handle only
 * through applyHeaders().
 */
#include "transport/curl_easy.h"

#include <new>
#include <stdexcept>

namespace updater::detail {

CurlEasy::CurlEasy()
    : _handle(curlLibrary().easyInit()),
      _errorBuffer(std::make_unique<std::array<char, CURL_ERROR_SIZE>>()) {
  if (!_handle) throw std::runtime_error("libcurl could not make a transfer handle");
  set(CURLOPT_ERRORBUFFER, _errorBuffer->data());
}

void CurlEasy::addHeader(const std::string& header) {
  curl_slist* list = curlLibrary().slistAppend(_headers.get(), header.c_str());
  // A failed append leaves the old list intact and still owned by _headers, so throwing here leaks
  // nothing.
  if (list == nullptr) throw std::bad_alloc();
  (void)_headers.release();  // now part of `list`
  _headers.reset(list);
}

void CurlEasy::applyHeaders() {
  set(CURLOPT_HTTPHEADER, _headers.get());
}

std::optional<std::string> CurlEasy::refusedOption() const {
  if (!_refused) return std::nullopt;
  const CurlLibrary& curl = curlLibrary();
  // Option names are known to libcurl 7.73 and later; older ones get the number.
  const curl_easyoption* known =
      curl.easyOptionById != nullptr ? curl.easyOptionById(_refused->option) : nullptr;
  const std::string name = known != nullptr && known->name != nullptr
                               ? "CURLOPT_" + std::string(known->name)
                               : "number " + std::to_string(_refused->option);
  return "libcurl refused the option " + name + ": " + curl.easyStrerror(_refused->code);
}

std::string CurlEasy::errorText(CURLcode code) const {
  // An empty buffer means libcurl gave no details, so the general text for the code is used.
  if (_errorBuffer->front() != '\0') return _errorBuffer->data();
  return curlLibrary().easyStrerror(code);
}

}  // namespace updater::detail
