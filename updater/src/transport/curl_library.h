#pragma once

#include <curl/curl.h>

namespace updater::detail {

// The libcurl functions the transport calls. libcurl is loaded on the first transfer, which runs
// on the worker thread, instead of by the dynamic linker before the program's first window: with
// the TLS, compression and name libraries it brings (some thirty), it is the largest part of what
// the updater would otherwise add to every start.
struct CurlLibrary {
  decltype(&curl_easy_init) easyInit;
  decltype(&curl_easy_cleanup) easyCleanup;
  decltype(&curl_easy_setopt) easySetopt;
  decltype(&curl_easy_getinfo) easyGetinfo;
  decltype(&curl_easy_perform) easyPerform;
  decltype(&curl_easy_strerror) easyStrerror;
  decltype(&curl_slist_append) slistAppend;
  decltype(&curl_slist_free_all) slistFreeAll;
  // Null in libcurl before 7.73.
  decltype(&curl_easy_option_by_id) easyOptionById;
};

// Loads and initialises libcurl on the first call, from any thread; later calls return the same
// functions. Throws std::runtime_error saying what is missing.
const CurlLibrary& curlLibrary();

}  // namespace updater::detail
