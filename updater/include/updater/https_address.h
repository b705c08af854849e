#pragma once

// The one test of "HTTPS address" the updater and the publisher apply. Start with
// `isHttpsAddress(url)`.

#include <string_view>

namespace updater {

// Whether `url` is an https:// address with a host: the one test of "HTTPS address" for feed
// addresses, download and release-notes links, and the publisher's URL prefixes. The scheme's
// case does not matter (RFC 3986); white space and control characters are never part of one.
[[nodiscard]] bool isHttpsAddress(std::string_view url);

}  // namespace updater
