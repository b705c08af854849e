#include "detail/curl_easy.h"

#include <stdexcept>

namespace updater::detail {
namespace {

void ensureCurlGlobal() {
  // curl_global_init is not thread-safe on every build; a function-local static makes the first
  // call the only one.
  static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (initialised != CURLE_OK) throw std::runtime_error("libcurl could not be initialised");
}

}  // namespace

CurlEasy::CurlEasy() : _errorBuffer(new char[CURL_ERROR_SIZE]()) {
  ensureCurlGlobal();
  _handle.reset(curl_easy_init());
  if (!_handle) throw std::runtime_error("libcurl could not make a transfer handle");
  curl_easy_setopt(_handle.get(), CURLOPT_ERRORBUFFER, _errorBuffer.get());
}

void CurlEasy::addHeader(const std::string& header) {
  curl_slist* list = curl_slist_append(_headers.get(), header.c_str());
  if (list == nullptr) throw std::bad_alloc();
  _headers.release();
  _headers.reset(list);
}

void CurlEasy::applyHeaders() {
  curl_easy_setopt(_handle.get(), CURLOPT_HTTPHEADER, _headers.get());
}

std::string CurlEasy::errorText(CURLcode code) const {
  if (_errorBuffer[0] != '\0') return _errorBuffer.get();
  return curl_easy_strerror(code);
}

}  // namespace updater::detail
