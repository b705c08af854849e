/*
 * Sets up a libcurl easy handle with its own error buffer and builds the list of request headers
 * for it. Headers are added first and then handed over with applyHeaders().
 */
#include "detail/curl_easy.h"

#include <new>
#include <stdexcept>

namespace updater::detail {

CurlEasy::CurlEasy()
    : _library(&curlLibrary()),
      _handle(nullptr, HandleDeleter{_library}),
      _headers(nullptr, ListDeleter{_library}),
      _errorBuffer(new char[CURL_ERROR_SIZE]()) {
  _handle.reset(_library->easyInit());
  if (!_handle) throw std::runtime_error("libcurl could not make a transfer handle");
  set(CURLOPT_ERRORBUFFER, _errorBuffer.get());
}

void CurlEasy::addHeader(const std::string& header) {
  curl_slist* list = _library->slistAppend(_headers.get(), header.c_str());
  // A failed append leaves the old list intact and still owned by `_headers`, so nothing leaks.
  if (list == nullptr) throw std::bad_alloc();
  (void)_headers.release();  // now part of `list`
  _headers.reset(list);
}

void CurlEasy::applyHeaders() {
  set(CURLOPT_HTTPHEADER, _headers.get());
}

std::string CurlEasy::errorText(CURLcode code) const {
  // libcurl does not fill the buffer for every error; the general text for the code stands in.
  if (_errorBuffer[0] != '\0') return _errorBuffer.get();
  return _library->easyStrerror(code);
}

}  // namespace updater::detail
