#pragma once

// A feed's bytes read into a tree by pugixml and checked against the rules of XML 1.0 and of
// namespaces that pugixml, a lenient parser, leaves to its caller: which characters and
// references a document may hold, what may stand around the root element, repeated attributes,
// '<' in attribute values, "]]>" in text, "--" in comments, declared prefixes. A document type
// declaration is refused, so that no entity is ever defined. Nesting and attributes are bounded.
//
// The tree holds the text and the attribute values with their references replaced.

#include <cstddef>
#include <memory>
#include <optional>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "feed/xml_tree_check.h"
#include "updater/expected.h"
#include "updater/feed_parser.h"

namespace updater::detail {

class XmlDocument {
 public:
  // Reads and checks `xml`; the first fault found is a malformedXml error (forbiddenDoctype for a
  // document type declaration) with the byte offset where it is.
  [[nodiscard]] static Expected<XmlDocument, FeedError> read(std::string_view xml);

  [[nodiscard]] pugi::xml_node root() const { return _root; }
  // The byte offset of an element's name in the document.
  [[nodiscard]] std::size_t offsetOf(pugi::xml_node element) const {
    return offsetOfText(element.name());
  }
  // Every namespace declaration of the document, in document order.
  [[nodiscard]] const std::vector<ElementDeclaration>& declarations() const {
    return _declarations;
  }

 private:
  XmlDocument() = default;

  // What stands around the root element: at most a declaration, first; then comments,
  // instructions and white space. Finds the root, and checks every node.
  std::optional<FeedError> checkTopLevel(std::string_view xml);
  [[nodiscard]] std::size_t offsetOfText(const char* text) const {
    return static_cast<std::size_t>(text - _bytes.data());
  }

  // The document's bytes and a NUL, which pugixml reads in place: the tree points into them.
  std::vector<char> _bytes;
  // Held apart, so that the nodes stay where they are when the document moves.
  std::unique_ptr<pugi::xml_document> _tree = std::make_unique<pugi::xml_document>();
  pugi::xml_node _root;
  std::vector<ElementDeclaration> _declarations;
};

}  // namespace updater::detail
