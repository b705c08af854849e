#include "feed/xml_reader.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace updater::detail {
namespace {

// What each byte is to the scanning loops, one table lookup per byte: feeds run to megabytes.
constexpr std::uint8_t textStop = 1;  // ends a run of plain character data
constexpr std::uint8_t nameStart = 2;
constexpr std::uint8_t nameChar = 4;
constexpr std::uint8_t space = 8;  // XML's white space

constexpr std::array<std::uint8_t, 256> byteClasses = [] {
  std::array<std::uint8_t, 256> classes{};
  for (int c = 0; c < 256; ++c) {
    std::uint8_t bits = 0;
    const bool control = c < 0x20;
    const bool nonAscii = c >= 0x80;
    if ((control && c != '\t' && c != '\n') || nonAscii || c == '<' || c == '&' || c == ']') {
      bits |= textStop;
    }
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter || c == '_' || c == ':') bits |= nameStart | nameChar;
    if ((c >= '0' && c <= '9') || c == '-' || c == '.') bits |= nameChar;
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') bits |= space;
    classes[static_cast<std::size_t>(c)] = bits;
  }
  return classes;
}();

std::uint8_t classOf(char c) {
  return byteClasses[static_cast<unsigned char>(c)];
}

// The scanning loops below work on local pointers: a member pointer would be stored and loaded
// again for every byte, as any char read might alias it.

// Sixteen bytes looked at in a few instructions, in the compiler's portable vector types (SSE2
// on x86-64, NEON on ARM): most of a feed's bytes are in runs that need no second look. The bytes
// are signed, so that one comparison finds both control characters and the bytes of multi-byte
// characters (0x80 and more).
using Block = std::int8_t __attribute__((vector_size(16)));
constexpr std::size_t blockSize = sizeof(Block);

// The index of the first byte that `marked` marks (all bits set), or blockSize.
std::size_t firstMarked(const Block& marked) {
#if defined(__SSE2__)
  const auto bits = static_cast<unsigned>(_mm_movemask_epi8(std::bit_cast<__m128i>(marked)));
  return static_cast<std::size_t>(std::countr_zero(bits | (1U << blockSize)));
#else
  std::array<std::uint64_t, 2> halves{};
  std::memcpy(halves.data(), &marked, blockSize);
  const auto first = [](std::uint64_t half) {
    const int zeros = std::endian::native == std::endian::little ? std::countr_zero(half)
                                                                 : std::countl_zero(half);
    return static_cast<std::size_t>(zeros) / 8;
  };
  const std::size_t low = first(halves[0]);
  return low < sizeof halves[0] ? low : sizeof halves[0] + first(halves[1]);
#endif
}

// Skips bytes until one that `stops`, a block at a time while `suspects` marks none of them: it
// must mark every byte that stops, and may mark others, which are then stepped over.
template <typename Suspects, typename Stops>
[[gnu::always_inline]] inline const char* skipUntil(const char* at, const char* end,
                                                    Suspects suspects, Stops stops) {
  while (static_cast<std::size_t>(end - at) >= blockSize) {
    Block block;
    std::memcpy(&block, at, blockSize);
    const std::size_t index = firstMarked(suspects(block));
    if (index == blockSize) {
      at += blockSize;
      continue;
    }
    at += index;
    if (stops(*at)) return at;
    ++at;
  }
  while (at != end && !stops(*at)) ++at;
  return at;
}

// Up to the first byte of an attribute value in `quote`s that needs a second look.
[[gnu::always_inline]] inline const char* skipPlainValue(const char* at, const char* end,
                                                         char quote) {
  const auto stopsValue = [quote](char c) {
    return c == quote || c == '&' || c == '<' || static_cast<std::int8_t>(c) < 0x20;
  };
  const auto quoteByte = static_cast<std::int8_t>(quote);
  return skipUntil(
      at, end,
      [quoteByte](const Block& block) {
        return (block < 0x20) | (block == quoteByte) | (block == '&') | (block == '<');
      },
      stopsValue);
}

// Up to the first byte of character data that needs a second look; tabs and line feeds are
// marked with the control characters, and stepped over.
[[gnu::always_inline]] inline const char* skipPlainText(const char* at, const char* end) {
  return skipUntil(
      at, end,
      [](const Block& block) {
        return (block < 0x20) | (block == '<') | (block == '&') | (block == ']');
      },
      [](char c) { return (classOf(c) & textStop) != 0; });
}

bool isNameChar(char c) {
  return (classOf(c) & nameChar) != 0;
}

// Four bytes a step while four are left: names are short, and testing for the end of the
// document before each byte would cost as much as the byte's own test.
[[gnu::always_inline]] inline const char* skipNameChars(const char* at, const char* end) {
  while (end - at >= 4) {
    if (!isNameChar(at[0])) return at;
    if (!isNameChar(at[1])) return at + 1;
    if (!isNameChar(at[2])) return at + 2;
    if (!isNameChar(at[3])) return at + 3;
    at += 4;
  }
  while (at != end && isNameChar(*at)) ++at;
  return at;
}

bool isSpace(char c) {
  return (classOf(c) & space) != 0;
}

const char* skipSpaces(const char* at, const char* end) {
  while (at != end && isSpace(*at)) ++at;
  return at;
}

// The same for runs that may be long: the white space that lays out a document's lines.
const char* skipLayout(const char* at, const char* end) {
  return skipUntil(
      at, end,
      [](const Block& block) {
        return ~((block == ' ') | (block == '\n') | (block == '\t') | (block == '\r'));
      },
      [](char c) { return !isSpace(c); });
}

// Past the name at `at`, or `at` when no name starts there.
[[gnu::always_inline]] inline const char* skipName(const char* at, const char* end) {
  if (at == end || (classOf(*at) & nameStart) == 0) return at;
  return skipNameChars(at + 1, end);
}

bool startsWith(const char* at, const char* end, std::string_view prefix) {
  return static_cast<std::size_t>(end - at) >= prefix.size() &&
         std::string_view(at, prefix.size()) == prefix;
}

// XML's Char production: the code points a document may hold, literally or by reference.
bool isXmlChar(std::uint32_t code) {
  if (code < 0x20) return code == '\t' || code == '\n' || code == '\r';
  if (code < 0xD800) return true;
  if (code < 0xE000) return false;
  if (code < 0x10000) return code != 0xFFFE && code != 0xFFFF;
  return code <= 0x10FFFF;
}

void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The length of the well-formed UTF-8 sequence of an XML character at `at` (a byte of 0x80 or
// more), or 0: a stray continuation byte, an overlong form, a surrogate, a non-character.
std::size_t utf8Length(const char* at, const char* end) {
  const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(at[index]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t code = 0;
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - at) < length) return 0;
  for (std::size_t index = 1; index < length; ++index) {
    if ((byte(index) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(index) & 0x3Fu);
  }
  constexpr std::array<std::uint32_t, 5> smallest{0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[length] || !isXmlChar(code)) return 0;
  return length;
}

// Reads the reference at `at` (its '&'): appends what it stands for to `out` unless null, and
// returns the position past its ';', or null when it is not a well-formed reference. A named
// reference other than the five predefined ones is kept as written: no entity is ever defined,
// so none is ever expanded.
const char* readReferenceAt(const char* at, const char* end, std::string* out) {
  const char* next = at + 1;
  if (next != end && *next == '#') {
    ++next;
    const bool hex = next != end && *next == 'x';
    if (hex) ++next;
    const char* digits = next;
    std::uint32_t code = 0;
    for (; next != end; ++next) {
      const char c = *next;
      std::uint32_t digit = 0;
      if (c >= '0' && c <= '9') {
        digit = static_cast<std::uint32_t>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<std::uint32_t>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = static_cast<std::uint32_t>(c - 'A' + 10);
      } else {
        break;
      }
      code = code * (hex ? 16 : 10) + digit;
      if (code > 0x10FFFF) return nullptr;
    }
    if (next == digits || next == end || *next != ';' || !isXmlChar(code)) return nullptr;
    if (out != nullptr) appendUtf8(*out, code);
    return next + 1;
  }
  if (next == end || (classOf(*next) & nameStart) == 0) return nullptr;
  const char* name = next;
  next = skipNameChars(next, end);
  if (next == end || *next != ';') return nullptr;
  if (out != nullptr) {
    const std::string_view entity(name, static_cast<std::size_t>(next - name));
    if (entity == "lt") {
      out->push_back('<');
    } else if (entity == "gt") {
      out->push_back('>');
    } else if (entity == "amp") {
      out->push_back('&');
    } else if (entity == "apos") {
      out->push_back('\'');
    } else if (entity == "quot") {
      out->push_back('"');
    } else {
      out->append(at, next + 1);
    }
  }
  return next + 1;
}

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t index = 0; index < text.size(); ++index) {
    char c = text[index];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[index]) return false;
  }
  return true;
}

std::string quoted(std::string_view name) {
  return "<" + std::string(name) + ">";
}

}  // namespace

XmlReader::XmlReader(std::string_view xml)
    : _begin(xml.data()), _at(xml.data()), _end(xml.data() + xml.size()) {}

bool XmlReader::fail(std::size_t offset, std::string message) {
  if (!_error) {
    const auto size = static_cast<std::size_t>(_end - _begin);
    _error = FeedError{FeedErrorKind::malformedXml, "XML is not well-formed: " + std::move(message),
                       offset < size ? offset : size};
  }
  return false;
}

void XmlReader::skipSpace() {
  _at = skipSpaces(_at, _end);
}

std::string_view XmlReader::readName() {
  const char* const start = _at;
  _at = skipName(start, _end);
  return {start, static_cast<std::size_t>(_at - start)};
}

bool XmlReader::readCharacter(std::string* text) {
  const char c = *_at;
  if (static_cast<unsigned char>(c) >= 0x80) {
    const std::size_t length = utf8Length(_at, _end);
    if (length == 0) return fail(_at, "bytes that are not UTF-8 or not a character XML allows");
    if (text != nullptr) text->append(_at, length);
    _at += length;
  } else if (c == '\r') {
    // Line ends are read as XML says: "\r\n" and a lone "\r" both become "\n".
    if (text != nullptr) text->push_back('\n');
    ++_at;
    if (_at != _end && *_at == '\n') ++_at;
  } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') {
    return fail(
        _at, "control character " + std::to_string(static_cast<int>(c)) + " is not allowed in XML");
  } else {
    if (text != nullptr) text->push_back(c);
    ++_at;
  }
  return true;
}

bool XmlReader::readReference(std::string* text) {
  const char* next = readReferenceAt(_at, _end, text);
  if (next == nullptr) {
    return fail(_at,
                "'&' that starts no reference, or a reference to a character XML does not "
                "allow (write '&amp;' for '&')");
  }
  _at = next;
  return true;
}

bool XmlReader::readSection(std::string_view close, std::string* text, bool forbidDoubleHyphen) {
  const char* start = _at;
  while (true) {
    if (_at == _end) {
      return fail(start, "the document ends before the '" + std::string(close) + "' that closes " +
                             "the section here");
    }
    if (*_at == close.front() && startsWith(_at, _end, close)) {
      _at += close.size();
      return true;
    }
    if (forbidDoubleHyphen && *_at == '-' && _at + 1 != _end && _at[1] == '-') {
      return fail(_at, "'--' inside a comment");
    }
    if (!readCharacter(text)) return false;
  }
}

bool XmlReader::readProcessingInstruction() {
  _at += 2;  // "<?"
  const char* targetAt = _at;
  const std::string_view target = readName();
  if (target.empty()) return fail(targetAt, "'<?' is not followed by a name");
  if (equalsIgnoringAsciiCase(target, "xml")) {
    return fail(targetAt, "an XML declaration that is not at the start of the document");
  }
  if (startsWith(_at, _end, "?>")) {
    _at += 2;
    return true;
  }
  if (_at == _end || !isSpace(*_at)) {
    return fail(_at, "processing instruction " + std::string(target) + " is not well-formed");
  }
  return readSection("?>", nullptr, false);
}

bool XmlReader::readDeclaration() {
  // <?xml version="1.0" encoding="UTF-8" standalone="yes"?>: each part in this order, the
  // version required, the others optional.
  constexpr std::array<std::string_view, 3> parts{"version", "encoding", "standalone"};
  _at += 5;  // "<?xml"
  std::size_t nextPart = 0;
  while (true) {
    const char* before = _at;
    skipSpace();
    const bool spaced = _at != before;
    if (startsWith(_at, _end, "?>") && nextPart > 0) {
      _at += 2;
      return true;
    }
    const char* nameAt = _at;
    const std::string_view name = readName();
    std::size_t part = nextPart;
    while (part < parts.size() && parts[part] != name) ++part;
    if (!spaced || name.empty() || part == parts.size() || (nextPart == 0 && part != 0)) {
      return fail(nameAt, "the XML declaration is not well-formed");
    }
    nextPart = part + 1;
    skipSpace();
    if (_at == _end || *_at != '=') return fail(_at, "the XML declaration is not well-formed");
    ++_at;
    skipSpace();
    if (_at == _end || (*_at != '"' && *_at != '\'')) {
      return fail(_at, "the XML declaration is not well-formed");
    }
    const char quote = *_at++;
    const char* valueAt = _at;
    while (_at != _end && *_at != quote && (classOf(*_at) & nameChar) != 0) ++_at;
    if (_at == _end || *_at != quote) return fail(_at, "the XML declaration is not well-formed");
    const std::string_view value(valueAt, static_cast<std::size_t>(_at - valueAt));
    ++_at;
    if (part == 0 && value != "1.0") {
      return fail(valueAt, "XML version " + std::string(value) + " is not 1.0");
    }
    if (part == 1 && !equalsIgnoringAsciiCase(value, "utf-8")) {
      return fail(valueAt, "the document is in encoding " + std::string(value) +
                               "; feeds are read as UTF-8 only");
    }
    if (part == 2 && value != "yes" && value != "no") {
      return fail(valueAt, "the XML declaration is not well-formed");
    }
  }
}

bool XmlReader::skipMisc() {
  while (true) {
    skipSpace();
    if (startsWith(_at, _end, "<!--")) {
      _at += 4;
      if (!readSection("-->", nullptr, true)) return false;
    } else if (startsWith(_at, _end, "<?")) {
      if (!readProcessingInstruction()) return false;
    } else {
      return true;
    }
  }
}

bool XmlReader::readRoot(XmlElement& root) {
  if (startsWith(_at, _end, "\xEF\xBB\xBF")) _at += 3;
  if (startsWith(_at, _end, "<?xml") && _at + 5 != _end && isSpace(_at[5])) {
    if (!readDeclaration()) return false;
  }
  if (!skipMisc()) return false;
  if (startsWith(_at, _end, "<!DOCTYPE")) {
    _error = FeedError{FeedErrorKind::forbiddenDoctype,
                       "feeds must not have a document type declaration",
                       static_cast<std::size_t>(_at - _begin)};
    return false;
  }
  if (_at == _end) return fail(_at, "the document has no root element");
  if (*_at != '<') return fail(_at, "text before the root element");
  ++_at;
  if (!readStartTag()) return false;
  root = _started;
  return true;
}

const char* XmlReader::readValueRest(const char* at, char quote, const XmlAttribute& attribute,
                                     bool& plain) {
  while (true) {
    if (at == _end) {
      fail(at, "the document ends inside the value of attribute " + std::string(attribute.name));
      return nullptr;
    }
    const char c = *at;
    if (c == quote) return at;
    if (c == '<') {
      fail(at, "'<' inside the value of attribute " + std::string(attribute.name));
      return nullptr;
    }
    _at = at;
    if (c == '&') {
      plain = false;
      if (!readReference(nullptr)) return nullptr;
    } else {
      if (c == '\t' || c == '\n' || c == '\r') plain = false;
      if (!readCharacter(nullptr)) return nullptr;
    }
    at = skipPlainValue(_at, _end, quote);
  }
}

bool XmlReader::readStartTag() {
  const char* const end = _end;
  const char* const nameAt = _at;
  const char* at = skipName(nameAt, end);
  if (at == nameAt) return fail(nameAt, "'<' is not followed by a name");
  const std::string_view name(nameAt, static_cast<std::size_t>(at - nameAt));
  if (_depth == maxDepth) {
    return fail(nameAt, "elements are nested more than " + std::to_string(maxDepth) + " deep");
  }
  std::size_t count = 0;
  while (true) {
    const char* const before = at;
    at = skipSpaces(at, end);
    if (at == end) return fail(at, "the document ends inside the start tag " + quoted(name));
    if (*at == '>') {
      ++at;
      break;
    }
    if (*at == '/') {
      ++at;
      if (at == end || *at != '>') return fail(at, "'/' in the start tag " + quoted(name));
      ++at;
      _emptyPending = true;
      break;
    }
    const char* const attributeAt = at;
    at = skipName(attributeAt, end);
    if (at == attributeAt || attributeAt == before) {
      return fail(attributeAt, "the start tag " + quoted(name) + " is not well-formed");
    }
    XmlAttribute attribute;
    attribute.name = {attributeAt, static_cast<std::size_t>(at - attributeAt)};
    at = skipSpaces(at, end);
    if (at == end || *at != '=') {
      return fail(at, "attribute " + std::string(attribute.name) + " has no value");
    }
    at = skipSpaces(at + 1, end);
    if (at == end || (*at != '"' && *at != '\'')) {
      return fail(at, "the value of attribute " + std::string(attribute.name) + " is not quoted");
    }
    const char quote = *at;
    const char* const valueAt = at + 1;
    at = skipPlainValue(valueAt, end, quote);
    // Most values run plainly to their closing quote; the rest is read apart, out of this loop.
    if (at == end || *at != quote) {
      at = readValueRest(at, quote, attribute, attribute.plain);
      if (at == nullptr) return false;
    }
    attribute.raw = {valueAt, static_cast<std::size_t>(at - valueAt)};
    ++at;
    for (std::size_t index = 0; index < count; ++index) {
      // The first bytes first: names are short, and a call to compare them costs more.
      const std::string_view other = _attributes[index].name;
      if (other.size() == attribute.name.size() && other[0] == attribute.name[0] &&
          other == attribute.name) {
        return fail(attributeAt, "attribute " + std::string(attribute.name) + " appears twice in " +
                                     quoted(name));
      }
    }
    if (count == maxAttributes) {
      return fail(attributeAt,
                  quoted(name) + " has more than " + std::to_string(maxAttributes) + " attributes");
    }
    _attributes[count++] = attribute;
  }
  _at = at;
  _open[_depth++] = name;
  _started = XmlElement{name, static_cast<std::size_t>(nameAt - _begin),
                        std::span<const XmlAttribute>(_attributes.data(), count)};
  return true;
}

bool XmlReader::readEndTag() {
  const char* const end = _end;
  const char* const nameAt = _at + 1;  // past '/'
  const std::string_view open = _open[_depth - 1];
  // The name can only be that of the open element: compared as a whole, not read byte by byte.
  if (static_cast<std::size_t>(end - nameAt) <= open.size() ||
      std::string_view(nameAt, open.size()) != open ||
      (classOf(nameAt[open.size()]) & nameChar) != 0) {
    const char* const nameEnd = skipName(nameAt, end);
    if (nameEnd == nameAt) return fail(nameAt, "'</' is not followed by a name");
    return fail(nameAt, "the end tag of " +
                            quoted({nameAt, static_cast<std::size_t>(nameEnd - nameAt)}) +
                            " closes " + quoted(open));
  }
  const char* const at = skipSpaces(nameAt + open.size(), end);
  if (at == end || *at != '>') return fail(at, "the end tag of " + quoted(open) + " is not closed");
  _at = at + 1;
  --_depth;
  return true;
}

bool XmlReader::readMarkup(std::string* text, Markup& found) {
  const char* less = _at;
  ++_at;
  found = Markup::other;
  if (_at == _end) return fail(less, "the document ends after '<'");
  if (*_at == '/') {
    found = Markup::endTag;
    return readEndTag();
  }
  if (*_at == '?') {
    _at = less;
    return readProcessingInstruction();
  }
  if (*_at == '!') {
    if (startsWith(_at, _end, "!--")) {
      _at += 3;
      return readSection("-->", nullptr, true);
    }
    if (startsWith(_at, _end, "![CDATA[")) {
      _at += 8;
      return readSection("]]>", text, false);
    }
    return fail(less, "'<!' that opens neither a comment nor a CDATA section");
  }
  found = Markup::startTag;
  return readStartTag();
}

bool XmlReader::readContent(std::string* text, Markup& found) {
  while (true) {
    const char* run = _at;
    _at = skipPlainText(run, _end);
    if (text != nullptr) text->append(run, _at);
    if (_at == _end) {
      return fail(_at, "the document ends inside the element " + quoted(_open[_depth - 1]));
    }
    switch (*_at) {
      case '<':
        if (!readMarkup(text, found)) return false;
        if (found != Markup::other) return true;
        break;
      case '&':
        if (!readReference(text)) return false;
        break;
      case ']':
        if (startsWith(_at, _end, "]]>")) return fail(_at, "']]>' outside a CDATA section");
        if (text != nullptr) text->push_back(']');
        ++_at;
        break;
      default:
        if (!readCharacter(text)) return false;
    }
  }
}

bool XmlReader::closeIfEmpty() {
  if (!_emptyPending) return false;
  _emptyPending = false;
  --_depth;
  return true;
}

bool XmlReader::nextChild(XmlElement& child) {
  if (failed() || _depth == 0 || closeIfEmpty()) return false;
  // Between elements a feed mostly holds the white space of its layout and then a tag: short
  // runs, skipped here, and the tag read without looking for text first.
  const char* const at = skipLayout(_at, _end);
  _at = at;
  if (_end - at >= 2 && at[0] == '<' && (classOf(at[1]) & nameStart) != 0) {
    _at = at + 1;
    if (!readStartTag()) return false;
  } else {
    Markup found = Markup::other;
    if (at != _end && *at == '<' && !readMarkup(nullptr, found)) return false;
    if (found == Markup::other && !readContent(nullptr, found)) return false;
    if (found == Markup::endTag) return false;
  }
  child = _started;
  return true;
}

bool XmlReader::readText(std::string_view& text, std::string& scratch) {
  if (failed() || _depth == 0) return false;
  text = {};
  if (closeIfEmpty()) return true;
  // Most values are one run of plain characters up to the element's end tag: no copy needed.
  const char* run = _at;
  const char* stop = skipPlainText(run, _end);
  if (_end - stop >= 2 && stop[0] == '<' && stop[1] == '/') {
    _at = stop + 1;
    if (!readEndTag()) return false;
    text = {run, static_cast<std::size_t>(stop - run)};
    return true;
  }
  scratch.clear();
  if (!readRest(&scratch)) return false;
  text = scratch;
  return true;
}

bool XmlReader::skipElement() {
  if (failed() || _depth == 0) return false;
  return closeIfEmpty() || readRest(nullptr);
}

bool XmlReader::readRest(std::string* text) {
  const std::size_t depth = _depth;
  Markup found = Markup::other;
  while (true) {
    if (!readContent(_depth == depth ? text : nullptr, found)) return false;
    if (found == Markup::endTag) {
      if (_depth < depth) return true;
    } else {
      closeIfEmpty();
    }
  }
}

bool XmlReader::readToEnd() {
  while (_depth != 0) {
    if (!skipElement()) return false;
  }
  if (!skipMisc()) return false;
  if (_at != _end) return fail(_at, "content after the root element");
  return true;
}

std::string_view XmlReader::decodedValue(const XmlAttribute& attribute, std::string& scratch) {
  // The value was checked when its tag was read: what is left is to replace and normalise.
  scratch.clear();
  const char* at = attribute.raw.data();
  const char* end = at + attribute.raw.size();
  while (at != end) {
    const char c = *at;
    if (c == '&') {
      at = readReferenceAt(at, end, &scratch);
    } else if (c == '\r' || c == '\n' || c == '\t') {
      // Each white-space character is a space; a "\r\n" line end is one.
      scratch.push_back(' ');
      ++at;
      if (c == '\r' && at != end && *at == '\n') ++at;
    } else {
      scratch.push_back(c);
      ++at;
    }
  }
  return scratch;
}

}  // namespace updater::detail
