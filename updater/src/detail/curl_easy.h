#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include "detail/curl_library.h"

namespace updater::detail {

// Owns one libcurl easy handle and the header list given to it. Loads libcurl on first use, so
// constructing one may throw std::runtime_error when libcurl is missing.
class CurlEasy {
 public:
  CurlEasy();
  CurlEasy(CurlEasy&&) noexcept = default;
  CurlEasy& operator=(CurlEasy&&) noexcept = default;
  CurlEasy(const CurlEasy&) = delete;
  CurlEasy& operator=(const CurlEasy&) = delete;
  ~CurlEasy() = default;

  template <typename Value>
  void set(CURLoption option, Value value) const {
    // libcurl reads the argument as the option's type; an int where it expects a long is wrong.
    static_assert(std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t> ||
                      std::is_pointer_v<Value>,
                  "libcurl options take a long, a curl_off_t or a pointer");
    curlLibrary().easySetopt(_handle.get(), option, value);
  }
  template <typename Value>
  void info(CURLINFO info, Value* value) const {
    curlLibrary().easyGetinfo(_handle.get(), info, value);
  }
  CURLcode perform() const { return curlLibrary().easyPerform(_handle.get()); }

  void addHeader(const std::string& header);
  // Hands the headers added so far to the handle; the list lives as long as this owner.
  void applyHeaders();
  // The text libcurl put into its error buffer for the last transfer.
  std::string errorText(CURLcode code) const;

 private:
  struct HandleDeleter {
    void operator()(CURL* handle) const { curlLibrary().easyCleanup(handle); }
  };
  struct ListDeleter {
    void operator()(curl_slist* list) const { curlLibrary().slistFreeAll(list); }
  };
  std::unique_ptr<CURL, HandleDeleter> _handle;
  std::unique_ptr<curl_slist, ListDeleter> _headers;
  std::unique_ptr<char[]> _errorBuffer;
};

}  // namespace updater::detail
