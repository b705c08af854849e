#pragma once

// The checks of a node and its subtree that pugixml leaves to its caller (xml_document.h says
// which), made in one walk that also replaces the references in text and attribute values.

#include <cstddef>
#include <optional>
#include <pugixml.hpp>
#include <vector>

#include "feed/xml_characters.h"
#include "feed/xml_namespaces.h"

namespace updater::detail {

// Deep enough for any feed and for what other writers add to one; the walk keeps a stack this
// deep, and nothing recurses.
constexpr std::size_t kMaxXmlDepth = 256;
// Keeps the check for repeated attributes, which compares each with those before it, short.
constexpr std::size_t kMaxXmlAttributes = 64;

// A namespace declaration and the element that makes it.
struct ElementDeclaration {
  NamespaceDeclaration declaration;
  pugi::xml_node element;
};

// Checks `node` and, for an element, everything in it, read in place from the document that
// starts at `documentStart`, whose offsets the fault gives. Appends every namespace declaration
// met to `declarations`.
[[nodiscard]] std::optional<XmlFault> checkNode(pugi::xml_node node, const char* documentStart,
                                                std::vector<ElementDeclaration>& declarations);

}  // namespace updater::detail
