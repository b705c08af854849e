#pragma once

// Names read as "Namespaces in XML 1.0" reads them: a prefix stands for the namespace a
// declaration in force binds it to, so that two documents naming the same things with other
// prefixes mean the same.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::detail {

// A name split at its colon; `prefix` is empty for a name without one.
struct QualifiedName {
  std::string_view prefix;
  std::string_view local;
};

// At most one colon, with something on both sides of it; nothing when the name has another form.
[[nodiscard]] std::optional<QualifiedName> splitQualifiedName(std::string_view name);

// What an attribute `xmlns` or `xmlns:prefix` declares; nothing for any other attribute.
struct NamespaceDeclaration {
  std::string_view prefix;  // empty for the default namespace
  std::string_view uri;     // empty: no default namespace from here on
};
[[nodiscard]] std::optional<NamespaceDeclaration> declarationOf(const QualifiedName& attribute,
                                                                std::string_view value);

// An element's name with its namespace resolved.
struct ExpandedName {
  std::string_view namespaceUri;  // empty: in no namespace
  std::string_view local;
  bool operator==(const ExpandedName&) const = default;
};

// The declarations in force at an element: those of the element itself and of the elements it
// stands in. Names point into the document, which must outlive the scope.
class NamespaceScope {
 public:
  // Starts an element's scope with its own declarations; a message when one of them may not be
  // made (an empty prefix, a prefix bound to nothing, the reserved prefixes and their namespaces).
  std::optional<std::string> enter(const std::vector<NamespaceDeclaration>& declarations);
  // Ends the scope of the element entered last.
  void leave();

  // The name of an element in this scope, or nothing when its prefix is not declared.
  [[nodiscard]] std::optional<ExpandedName> elementName(const QualifiedName& name) const;
  // The same for an attribute: an attribute without a prefix is in no namespace.
  [[nodiscard]] std::optional<ExpandedName> attributeName(const QualifiedName& name) const;

 private:
  [[nodiscard]] std::optional<std::string_view> uriOf(std::string_view prefix) const;

  // Innermost last; each element's own begin at the mark it pushed.
  std::vector<NamespaceDeclaration> _bindings;
  std::vector<std::size_t> _marks;
};

}  // namespace updater::detail
