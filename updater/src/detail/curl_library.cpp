#include "detail/curl_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace updater::detail {
namespace {

// The run-time name of libcurl's stable interface.
constexpr const char* kLibraryName = "libcurl.so.4";

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
  void* symbol = dlsym(library, name);
  if (symbol == nullptr) {
    throw std::runtime_error(std::string(kLibraryName) + " has no " + name +
                             ": it is older than the updater needs");
  }
  function = reinterpret_cast<Function>(symbol);
}

CurlLibrary load() {
  // Never unloaded: libcurl and OpenSSL keep process-wide state.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* why = dlerror();
    throw std::runtime_error("cannot load " + std::string(kLibraryName) + " (" +
                             (why != nullptr ? why : "unknown reason") +
                             "): install libcurl to check for updates");
  }
  CurlLibrary curl{};
  decltype(&curl_global_init) globalInit = nullptr;
  resolve(library, "curl_global_init", globalInit);
  resolve(library, "curl_easy_init", curl.easyInit);
  resolve(library, "curl_easy_cleanup", curl.easyCleanup);
  resolve(library, "curl_easy_setopt", curl.easySetopt);
  resolve(library, "curl_easy_getinfo", curl.easyGetinfo);
  resolve(library, "curl_easy_perform", curl.easyPerform);
  resolve(library, "curl_easy_strerror", curl.easyStrerror);
  resolve(library, "curl_slist_append", curl.slistAppend);
  resolve(library, "curl_slist_free_all", curl.slistFreeAll);
  curl.easyOptionById =
      reinterpret_cast<decltype(curl.easyOptionById)>(dlsym(library, "curl_easy_option_by_id"));
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw std::runtime_error("libcurl could not be initialised");
  }
  return curl;
}

}  // namespace

const CurlLibrary& curlLibrary() {
  // One load for the process, whichever thread comes first; a failed load is tried again on the
  // next transfer.
  static const CurlLibrary loaded = load();
  return loaded;
}

}  // namespace updater::detail
