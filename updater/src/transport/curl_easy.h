#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "transport/curl_library.h"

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

  // Sets an option. libcurl is whatever version the system has, and one that is too old for an
  // option says so only in the result: the first option refused is kept, and refusedOption()
  // tells it, so that no transfer runs without a setting it was meant to have.
  template <typename Value>
  void set(CURLoption option, Value value) {
    // libcurl reads the argument as the option's type; an int where it expects a long is wrong.
    static_assert(std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t> ||
                      std::is_pointer_v<Value>,
                  "libcurl options take a long, a curl_off_t or a pointer");
    const CURLcode code = curlLibrary().easySetopt(_handle.get(), option, value);
    if (code != CURLE_OK && !_refused) _refused = RefusedOption{option, code};
  }
  // "libcurl refused the option <name>: <reason>" for the first option libcurl refused, if any.
  std::optional<std::string> refusedOption() const;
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
  // On the heap: libcurl keeps its address, which must survive a move.
  std::unique_ptr<std::array<char, CURL_ERROR_SIZE>> _errorBuffer;
  struct RefusedOption {
    CURLoption option;
    CURLcode code;
  };
  std::optional<RefusedOption> _refused;
};

}  // namespace updater::detail
