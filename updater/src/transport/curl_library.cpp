/*
 * Loads libcurl at run time and fills a table of function pointers that the transport calls
 * instead of linking to the library. The table is built once, inside the static of curlLibrary(),
 * and is read-only afterwards. A failure to load or initialise leaves load() as an exception, so
 * no half-filled table is ever returned.
 */
#include "transport/curl_library.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "system/shared_library.h"

namespace updater::detail {
namespace {

constexpr std::string_view kTooOld = "it is older than the updater needs";

CurlLibrary load() {
  auto loaded = SharedLibrary::load(kCurlLibraryFile);
  if (!loaded) {
    throw std::runtime_error(loaded.error() + " (libcurl is needed to check for updates)");
  }
  SharedLibrary& library = *loaded;
  CurlLibrary curl{};
  decltype(&curl_global_init) globalInit = nullptr;
  library.resolve("curl_global_init", globalInit, kTooOld);
  library.resolve("curl_easy_init", curl.easyInit, kTooOld);
  library.resolve("curl_easy_cleanup", curl.easyCleanup, kTooOld);
  library.resolve("curl_easy_setopt", curl.easySetopt, kTooOld);
  library.resolve("curl_easy_getinfo", curl.easyGetinfo, kTooOld);
  library.resolve("curl_easy_perform", curl.easyPerform, kTooOld);
  library.resolve("curl_easy_strerror", curl.easyStrerror, kTooOld);
  library.resolve("curl_slist_append", curl.slistAppend, kTooOld);
  library.resolve("curl_slist_free_all", curl.slistFreeAll, kTooOld);
  // Looked up without kTooOld because it may be absent: refusedOption() tests the pointer for null
  // and then names the option by number.
  curl.easyOptionById =
      reinterpret_cast<decltype(curl.easyOptionById)>(library.symbol("curl_easy_option_by_id"));
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw std::runtime_error("libcurl could not be initialised");
  }
  // The table holds bare addresses into the library, which must therefore stay loaded after
  // `loaded` goes out of scope.
  library.keepForProcess();
  return curl;
}

}  // namespace

const CurlLibrary& curlLibrary() {
  // One load for the process, whichever thread comes first; a failed load is tried again on the
  // next transfer.
  static const CurlLibrary kLoaded = load();
  return kLoaded;
}

}  // namespace updater::detail
