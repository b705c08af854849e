#include "feed/xml_characters.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace updater::detail {
namespace {

// XML's Char production: the code points a document may hold, literally or by reference.
bool isXmlChar(std::uint32_t code) {
  if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
  if (code < 0xD800) return true;
  if (code < 0xE000) return false;
  if (code < 0x10000) return code != 0xFFFE && code != 0xFFFF;
  return code <= 0x10FFFF;
}

// The length of the well-formed UTF-8 sequence at the start of `text`, whose first byte is 0x80
// or more, and the code point it encodes; a length of 0 when it is not well-formed (a stray
// continuation byte, an overlong form, a sequence cut short, a value past U+10FFFF).
std::pair<std::size_t, std::uint32_t> readUtf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    code = lead & 0x1FU;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    code = lead & 0x0FU;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    code = lead & 0x07U;
  } else {
    return {0, 0};
  }
  if (text.size() < length) return {0, 0};
  for (std::size_t index = 1; index < length; ++index) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if ((byte & 0xC0) != 0x80) return {0, 0};
    code = code << 6 | (byte & 0x3FU);
  }
  constexpr std::array<std::uint32_t, 5> kSmallest{0, 0, 0x80, 0x800, 0x10000};
  if (code < kSmallest[length] || code > 0x10FFFF) return {0, 0};
  return {length, code};
}

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | code >> 6));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | code >> 12));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | code >> 18));
    out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The code point of the character reference `digits` (what stands between "&#" and ';'), or
// nothing when it is not a well-formed reference to a character XML allows.
std::optional<std::uint32_t> characterReference(std::string_view digits) {
  const bool hex = digits.starts_with('x');
  if (hex) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t code = 0;
  for (const char c : digits) {
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    code = code * (hex ? 16 : 10) + digit;
    // Checked after each digit, so that no number of digits overflows.
    if (code > 0x10FFFF) return std::nullopt;
  }
  if (!isXmlChar(code)) return std::nullopt;
  return code;
}

std::optional<char> predefinedEntity(std::string_view name) {
  constexpr std::array<std::pair<std::string_view, char>, 5> kEntities{
      {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}}};
  for (const auto& [entity, character] : kEntities) {
    if (name == entity) return character;
  }
  return std::nullopt;
}

bool isAsciiNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-' || c == '.';
}

// "&name;", shortened when long: the text goes into an error message.
std::string quotedEntity(std::string_view name) {
  constexpr std::size_t kLongest = 40;
  if (name.size() > kLongest) return "&" + std::string(name.substr(0, kLongest)) + "...;";
  return "&" + std::string(name) + ";";
}

}  // namespace

std::optional<XmlFault> findForbiddenCharacter(std::string_view document) {
  for (std::size_t at = 0; at < document.size();) {
    const auto byte = static_cast<unsigned char>(document[at]);
    if (byte < 0x80) {
      if (!isXmlChar(byte)) {
        return XmlFault{at, "control character " + std::to_string(byte) + " is not allowed in XML"};
      }
      ++at;
      continue;
    }
    const auto [length, code] = readUtf8(document.substr(at));
    if (length == 0 || !isXmlChar(code)) {
      return XmlFault{at, "bytes that are not UTF-8 or not a character XML allows"};
    }
    at += length;
  }
  return std::nullopt;
}

std::optional<XmlFault> decodeReferences(std::string_view raw, std::string& out) {
  for (std::size_t at = 0; at < raw.size();) {
    const std::size_t ampersand = raw.find('&', at);
    out.append(raw.substr(at, ampersand - at));
    if (ampersand == std::string_view::npos) break;
    const std::size_t semicolon = raw.find(';', ampersand);
    const std::string_view name = semicolon == std::string_view::npos
                                      ? raw.substr(ampersand + 1)
                                      : raw.substr(ampersand + 1, semicolon - ampersand - 1);
    const bool closed = semicolon != std::string_view::npos;
    if (closed && name.starts_with('#')) {
      const auto code = characterReference(name.substr(1));
      if (!code) {
        return XmlFault{ampersand,
                        "a character reference that is not well-formed or names a character XML "
                        "does not allow"};
      }
      appendUtf8(out, *code);
    } else if (const auto character = closed ? predefinedEntity(name) : std::nullopt) {
      out.push_back(*character);
    } else if (closed && !name.empty() && std::ranges::all_of(name, isAsciiNameChar)) {
      return XmlFault{ampersand, "entity reference " + quotedEntity(name) +
                                     " is not one of XML's five, and feeds define no entities"};
    } else {
      return XmlFault{ampersand, "'&' that starts no reference (write '&amp;' for '&')"};
    }
    at = semicolon + 1;
  }
  return std::nullopt;
}

}  // namespace updater::detail
