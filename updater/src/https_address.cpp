#include "updater/https_address.h"

#include <algorithm>

namespace updater {

namespace {

// ASCII only, whatever the locale: addresses are ASCII, and feeds hold thousands of them.
char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isControlOrSpace(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

}  // namespace

bool isHttpsAddress(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size() ||
      !std::equal(scheme.begin(), scheme.end(), url.begin(),
                  [](char wanted, char given) { return asciiLower(given) == wanted; })) {
    return false;
  }
  if (std::any_of(url.begin(), url.end(), isControlOrSpace)) return false;
  const std::string_view rest = url.substr(scheme.size());
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  // The host sits between any "user@" and any ":port".
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
  return !host.empty();
}

}  // namespace updater
