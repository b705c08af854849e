#include "updater/https_address.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace updater {

namespace {

constexpr bool isControlOrSpace(char c) {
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
// What the host part's bytes are to the one loop over it.
constexpr std::uint8_t forbidden = 1;  // control characters, space, DEL
constexpr std::uint8_t hostEnd = 2;    // '/', '?', '#'
constexpr std::uint8_t hostMark = 4;   // '@' ends any user part, ':' starts the port
constexpr std::array<std::uint8_t, 256> hostClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t c = 0; c < classes.size(); ++c) {
    if (isControlOrSpace(static_cast<char>(c))) classes[c] = forbidden;
  }
  for (const char c : {'/', '?', '#'}) classes[static_cast<unsigned char>(c)] = hostEnd;
  for (const char c : {'@', ':'}) classes[static_cast<unsigned char>(c)] = hostMark;
  return classes;
}();

bool hasHttpsScheme(std::string_view url) {
  constexpr std::string_view scheme = "https://";
  static_assert(scheme.size() == sizeof(std::uint64_t));
  if (url.size() < scheme.size()) return false;
  // The eight characters as one number, the letters' case bit set: "HTTPS://" is "https://".
  constexpr std::array<char, 8> caseBits{0x20, 0x20, 0x20, 0x20, 0x20, 0, 0, 0};
  std::uint64_t wanted = 0;
  std::uint64_t given = 0;
  std::uint64_t lower = 0;
  std::memcpy(&wanted, scheme.data(), sizeof wanted);
  std::memcpy(&given, url.data(), sizeof given);
  std::memcpy(&lower, caseBits.data(), sizeof lower);
  return (given | lower) == wanted;
}

}  // namespace

bool isHttpsAddress(std::string_view url) {
  if (!hasHttpsScheme(url)) return false;
  // Feeds hold thousands of addresses: the host is read in one pass that also finds its end and
  // its user and port parts; the rest is looked through eight characters at a time.
  const std::string_view rest = url.substr(std::string_view("https://").size());
  const char* at = rest.data();
  const char* const end = at + rest.size();
  const char* host = at;       // after the last '@'
  const char* port = nullptr;  // the first ':' after it
  const auto classOf = [](char c) { return hostClasses[static_cast<unsigned char>(c)]; };
  for (; at != end; ++at) {
    // Plain characters four at a time while four are left: most of a host is plain.
    while (end - at >= 4 &&
           (classOf(at[0]) | classOf(at[1]) | classOf(at[2]) | classOf(at[3])) == 0) {
      at += 4;
    }
    const std::uint8_t kind = classOf(*at);
    if (kind == 0) continue;
    if (kind == forbidden) return false;
    if (kind == hostEnd) break;
    if (*at == '@') {
      host = at + 1;
      port = nullptr;
    } else if (port == nullptr) {
      port = at;
    }
  }
  if (anyControlOrSpace(std::string_view(at, static_cast<std::size_t>(end - at)))) return false;
  // A bracketed IPv6 host holds colons of its own.
  if (host != at && *host == '[') return true;
  return (port != nullptr ? port : at) != host;
}

}  // namespace updater
