#include "updater/https_address.h"

#include <cstdint>
#include <cstring>

namespace updater {

namespace {

// ASCII only, whatever the locale: addresses are ASCII, and feeds hold thousands of them.
char asciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
bool isControlOrSpace(char c) {
  return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F;
}
// Eight characters at a time: any byte below 0x21, or any byte equal to 0x7F.
bool anyControlOrSpace(std::string_view text) {
  constexpr std::uint64_t ones = 0x0101010101010101;
  constexpr std::uint64_t highBits = ones * 0x80;
  while (text.size() >= sizeof(std::uint64_t)) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, text.data(), sizeof bytes);
    const std::uint64_t del = bytes ^ (ones * 0x7F);
    if ((((bytes - ones * 0x21) & ~bytes) | ((del - ones) & ~del)) & highBits) return true;
    text.remove_prefix(sizeof bytes);
  }
  for (const char c : text) {
    if (isControlOrSpace(c)) return true;
  }
  return false;
}
bool isHostEnd(char c) {
  return c == '/' || c == '?' || c == '#';
}

}  // namespace

bool isHttpsAddress(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() < scheme.size()) return false;
  for (std::size_t at = 0; at < scheme.size(); ++at) {
    if (asciiLower(url[at]) != scheme[at]) return false;
  }
  // Feeds hold thousands of addresses: control characters and spaces are looked for eight
  // characters at a time, and the host ends at the first of "/?#".
  const std::string_view rest = url.substr(scheme.size());
  if (anyControlOrSpace(rest)) return false;
  std::size_t hostEnd = 0;
  while (hostEnd < rest.size() && !isHostEnd(rest[hostEnd])) ++hostEnd;
  std::string_view host = rest.substr(0, hostEnd);
  // The host sits between any "user@" and any ":port".
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
  return !host.empty();
}

}  // namespace updater
