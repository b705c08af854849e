#pragma once

// The character-level rules of XML 1.0 that the feed's reader enforces itself, apart from the
// parser: which characters a document may hold at all, and which references it may use.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace updater::detail {

// A place in some text where XML's rules are broken, and which rule.
struct XmlFault {
  std::size_t offset = 0;
  std::string message;
};

// The first character of `document` that is not well-formed UTF-8 or is not one XML allows
// (control characters but tab, line feed and carriage return; surrogates; U+FFFE and U+FFFF).
[[nodiscard]] std::optional<XmlFault> findForbiddenCharacter(std::string_view document);

// Replaces the references in `raw`, character data or an attribute value as written, and
// appends the result to `out`. Only character references and XML's five predefined entities are
// read: feeds define no entities, so any other name, and an '&' that starts no reference, is a
// fault (its offset is within `raw`).
[[nodiscard]] std::optional<XmlFault> decodeReferences(std::string_view raw, std::string& out);

}  // namespace updater::detail
