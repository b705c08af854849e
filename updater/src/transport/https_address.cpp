#include "updater/https_address.h"

#include <algorithm>
#include <cstddef>

namespace updater {

namespace {

constexpr std::string_view kScheme = "https://";

constexpr bool isControlOrSpace(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}

constexpr char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool hasHttpsScheme(std::string_view url) {
  if (url.size() < kScheme.size()) return false;
  for (std::size_t at = 0; at < kScheme.size(); ++at) {
    if (asciiLower(url[at]) != kScheme[at]) return false;
  }
  return true;
}

}  // namespace

bool isHttpsAddress(std::string_view url) {
  if (!hasHttpsScheme(url)) return false;
  if (std::ranges::any_of(url, isControlOrSpace)) return false;
  // The authority runs to the first '/', '?' or '#'; a user part ends at its last '@', and the
  // host runs from there to the port's ':'.
  const std::string_view rest = url.substr(kScheme.size());
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t userEnd = authority.rfind('@');
  const std::string_view hostAndPort =
      userEnd == std::string_view::npos ? authority : authority.substr(userEnd + 1);
  // A bracketed IPv6 host holds colons of its own.
  if (hostAndPort.starts_with('[')) return true;
  return !hostAndPort.substr(0, hostAndPort.find(':')).empty();
}

}  // namespace updater
