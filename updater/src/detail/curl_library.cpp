/*
 * Loads libcurl at run time and fills one table of its functions for the whole process. The first
 * curlLibrary() call runs load(), which opens the library, resolves the functions and initialises
 * libcurl; later calls return the same table. A step that fails throws std::runtime_error with a
 * message meant for the user.
 */
#include "detail/curl_library.h"

#include <stdexcept>
#include <string>

#include "detail/shared_library.h"

namespace updater::detail {
namespace {

template <typename Function>
void resolve(const SharedLibrary& library, const char* name, Function& function) {
  void* symbol = library.symbol(name);
  if (symbol == nullptr) {
    throw std::runtime_error(std::string(kCurlLibraryFile) + " has no " + name +
                             ": it is older than the updater needs");
  }
  // The type comes from the variable passed in and nothing checks the symbol against it, so each
  // name must be paired with the right field.
  function = reinterpret_cast<Function>(symbol);
}

CurlLibrary load() {
  auto loaded = SharedLibrary::load(kCurlLibraryFile);
  if (!loaded) {
    throw std::runtime_error("cannot load " + std::string(kCurlLibraryFile) + " (" +
                             loaded.error() + "): install libcurl to check for updates");
  }
  SharedLibrary& library = *loaded;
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
  // Looked up without resolve(), so a libcurl lacking it still loads; the field is then null and
  // must be tested before use.
  curl.easyOptionById =
      reinterpret_cast<decltype(curl.easyOptionById)>(library.symbol("curl_easy_option_by_id"));
  if (globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw std::runtime_error("libcurl could not be initialised");
  }
  // The table's pointers outlive `loaded`, which is destroyed on return, so the library has to
  // stay in memory.
  library.keepForProcess();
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
