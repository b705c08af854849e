#pragma once

// A streaming XML reader for exactly what update feeds need: elements, attributes, character
// data, CDATA sections, the five predefined entities and character references. It checks
// well-formedness as it reads, so that a feed is read, checked and stored in one pass over its
// bytes. It refuses what it is not sure of (a document type declaration, an encoding other than
// UTF-8, non-ASCII names, nesting deeper than maxDepth) instead of guessing.
//
// Names and attribute values it hands out point into the document, which must outlive the reader.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "updater/feed_parser.h"

namespace updater::detail {

struct XmlAttribute {
  std::string_view name;
  // The value as written between the quotes.
  std::string_view raw;
  // Whether `raw` is the value: it holds no reference and no white space to normalise.
  bool plain = true;
};

struct XmlElement {
  std::string_view name;
  // Byte offset of the element's name, just past its '<'.
  std::size_t offset = 0;
  // Valid until the reader reads on.
  std::span<const XmlAttribute> attributes;
};

class XmlReader {
 public:
  // Deep enough for any feed and for what other readers add to one; bounds the reader's memory.
  static constexpr std::size_t maxDepth = 256;
  // Keeps the check for repeated attributes, which compares each with those before it, short.
  static constexpr std::size_t maxAttributes = 64;

  explicit XmlReader(std::string_view xml);

  // Each call below returns false once the document is found faulty; error() then says how.
  // Reads the prolog and the root element's start tag.
  bool readRoot(XmlElement& root);
  // Reads the content of the innermost open element up to the start tag of its next child (true:
  // the child is now the innermost open element) or up to its own end tag (false: it is closed).
  bool nextChild(XmlElement& child);
  // Reads the rest of the innermost open element and closes it. `text` is then its own
  // character data and CDATA sections, as a view of the document when they are written plainly
  // and otherwise of `scratch`, where they are decoded; what its child elements hold is checked
  // and dropped.
  bool readText(std::string_view& text, std::string& scratch);
  // Reads the rest of the innermost open element, checking it, and closes it.
  bool skipElement();
  // Reads the rest of the document: whatever elements are still open, and what follows the root.
  bool readToEnd();

  // Byte offset of the reading position, and the bytes left after it.
  [[nodiscard]] std::size_t position() const { return static_cast<std::size_t>(_at - _begin); }
  [[nodiscard]] std::size_t bytesLeft() const { return static_cast<std::size_t>(_end - _at); }

  [[nodiscard]] bool failed() const { return _error.has_value(); }
  [[nodiscard]] const FeedError& error() const { return *_error; }

  // The value of an attribute of the last start tag read, with references replaced and white
  // space normalised as XML says. Points into the document or into `scratch`.
  static std::string_view valueOf(const XmlAttribute& attribute, std::string& scratch) {
    return attribute.plain ? attribute.raw : decodedValue(attribute, scratch);
  }

 private:
  enum class Markup { startTag, endTag, other };

  static std::string_view decodedValue(const XmlAttribute& attribute, std::string& scratch);

  bool readContent(std::string* text, Markup& found);
  bool readRest(std::string* text);
  bool readMarkup(std::string* text, Markup& found);
  bool readStartTag();
  bool readEndTag();
  // Reads on from `at` in the value of `attribute`, up to its closing `quote`: references,
  // white space to normalise (both clear `plain`) and characters of more than one byte. Returns
  // the position of the quote, or null.
  [[gnu::noinline]] const char* readValueRest(const char* at, char quote,
                                              const XmlAttribute& attribute, bool& plain);
  bool readDeclaration();
  bool readProcessingInstruction();
  bool skipMisc();
  bool readSection(std::string_view close, std::string* text, bool forbidDoubleHyphen);
  bool readCharacter(std::string* text);
  bool readReference(std::string* text);
  std::string_view readName();
  void skipSpace();
  bool closeIfEmpty();
  bool fail(std::size_t offset, std::string message);
  bool fail(const char* at, std::string message) {
    return fail(static_cast<std::size_t>(at - _begin), std::move(message));
  }

  const char* _begin;
  const char* _at;
  const char* _end;
  // The names of the open elements, innermost last.
  std::array<std::string_view, maxDepth> _open;
  std::size_t _depth = 0;
  // Those of the start tag read last.
  std::array<XmlAttribute, maxAttributes> _attributes;
  // The element whose start tag was read last.
  XmlElement _started;
  // The innermost open element was written <name/>: it closes on the next read.
  bool _emptyPending = false;
  std::optional<FeedError> _error;
};

}  // namespace updater::detail
