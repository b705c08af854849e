/*
 * Splits XML names at their colon and resolves prefixes to namespaces through a stack of bindings.
 * For each element, enter() pushes a mark and the element's declarations, names are then looked up
 * from the innermost binding outwards, and leave() cuts the stack back to the mark. Calls to
 * enter() and leave() must therefore pair up like start and end tags.
 */
#include "feed/xml_namespaces.h"

#include <algorithm>

namespace updater::detail {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

}  // namespace

std::optional<QualifiedName> splitQualifiedName(std::string_view name) {
  const std::size_t colon = name.find(':');
  if (colon == std::string_view::npos) return QualifiedName{{}, name};
  QualifiedName split{name.substr(0, colon), name.substr(colon + 1)};
  // Refuses ":a", "a:" and "a:b:c"; the last shows as a colon left in the local part.
  if (split.prefix.empty() || split.local.empty() ||
      split.local.find(':') != std::string_view::npos) {
    return std::nullopt;
  }
  return split;
}

std::optional<NamespaceDeclaration> declarationOf(const QualifiedName& attribute,
                                                  std::string_view value) {
  constexpr std::string_view kDeclaration = "xmlns";
  if (attribute.prefix == kDeclaration) return NamespaceDeclaration{attribute.local, value};
  if (attribute.prefix.empty() && attribute.local == kDeclaration) {
    return NamespaceDeclaration{{}, value};
  }
  return std::nullopt;
}

std::optional<std::string> NamespaceScope::enter(
    const std::vector<NamespaceDeclaration>& declarations) {
  // Pushed before any check, so a refused enter() still leaves a mark, and possibly some bindings,
  // for leave() to remove.
  _marks.push_back(_bindings.size());
  for (const NamespaceDeclaration& declaration : declarations) {
    const bool reservedUri = declaration.uri == kXmlNamespace || declaration.uri == kXmlnsNamespace;
    if (declaration.prefix == "xmlns") return "the prefix xmlns may not be declared";
    if (declaration.prefix == "xml") {
      if (declaration.uri != kXmlNamespace) return "the prefix xml may not be bound elsewhere";
      // Redeclaring xml with its own namespace is allowed but not stored, as uriOf() answers for
      // that prefix itself.
      continue;
    }
    if (reservedUri) {
      return "the namespace " + std::string(declaration.uri) + " is reserved to its own prefix";
    }
    // Only a named prefix needs a URI; an empty default declaration is stored and hides an outer
    // default.
    if (!declaration.prefix.empty() && declaration.uri.empty()) {
      return "the prefix " + std::string(declaration.prefix) + " is declared with no namespace";
    }
    _bindings.push_back(declaration);
  }
  return std::nullopt;
}

// Needs an earlier enter() not yet left, since back() on an empty vector is undefined.
void NamespaceScope::leave() {
  _bindings.resize(_marks.back());
  _marks.pop_back();
}

std::optional<std::string_view> NamespaceScope::uriOf(std::string_view prefix) const {
  if (prefix == "xml") return kXmlNamespace;
  // The innermost binding of the prefix is the one in force.
  const auto binding = std::find_if(
      _bindings.rbegin(), _bindings.rend(),
      [&](const NamespaceDeclaration& candidate) { return candidate.prefix == prefix; });
  if (binding != _bindings.rend()) return binding->uri;
  // No default namespace in force is a valid answer, an empty URI, unlike an undeclared prefix.
  if (prefix.empty()) return std::string_view();
  return std::nullopt;
}

std::optional<ExpandedName> NamespaceScope::elementName(const QualifiedName& name) const {
  if (name.prefix == "xmlns") return std::nullopt;
  const auto uri = uriOf(name.prefix);
  if (!uri) return std::nullopt;
  return ExpandedName{*uri, name.local};
}

std::optional<ExpandedName> NamespaceScope::attributeName(const QualifiedName& name) const {
  // Handled before elementName(), which would apply the default namespace.
  if (name.prefix.empty()) return ExpandedName{{}, name.local};
  return elementName(name);
}

}  // namespace updater::detail
