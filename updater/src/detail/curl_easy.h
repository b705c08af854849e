#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace updater::detail {

// Owns one libcurl easy handle and the header list given to it.
class CurlEasy {
 public:
  CurlEasy();
  CurlEasy(CurlEasy&&) noexcept = default;
  CurlEasy& operator=(CurlEasy&&) noexcept = default;
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  ~CurlEasy() = default;

  CURL* get() const { return _handle.get(); }
  void addHeader(const std::string& header);
  // Hands the headers added so far to the handle; the list lives as long as this owner.
  void applyHeaders();
  // The text libcurl put into its error buffer for the last transfer.
  std::string errorText(CURLcode code) const;

 private:
  struct HandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  };
  struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };
  std::unique_ptr<CURL, HandleDeleter> _handle;
  std::unique_ptr<curl_slist, ListDeleter> _headers;
  std::unique_ptr<char[]> _errorBuffer;
};

}  // namespace updater::detail
