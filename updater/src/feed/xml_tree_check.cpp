/*
 * Walks one parsed XML node and its subtree in document order and stops at the first fault, which
 * carries its byte offset in the document. Elements have their names, attributes and prefixes
 * checked, text and comments their contents, and references are replaced in place once the raw
 * text has passed. Each element opens a level of the shared namespace scope when it is entered and
 * closes it when its subtree is done, so a prefix is resolved against the elements open at that
 * moment. Namespace declarations met on the way are appended to the caller's list.
 */
#include "feed/xml_tree_check.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace updater::detail {
namespace {

// Names are ASCII: [A-Za-z_:][A-Za-z0-9_:.-]*.
bool isAsciiName(std::string_view name) {
  const auto isStart = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
  };
  // Bytes above 127 fall in none of these ranges, whether char is signed or not, so a single byte
  // of a UTF-8 sequence fails the whole name.
  const auto isRest = [&](char c) {
    return isStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
  };
  return !name.empty() && isStart(name.front()) && std::ranges::all_of(name.substr(1), isRest);
}

// A name for an error message: only names already found ASCII are quoted, shortened when long.
std::string quoted(std::string_view name) {
  constexpr std::size_t kLongest = 40;
  // A name of 41 characters becomes its first 40 and three dots, so a huge name cannot swell the
  // message.
  if (name.size() > kLongest) return "<" + std::string(name.substr(0, kLongest)) + "...>";
  return "<" + std::string(name) + ">";
}

// Walks a subtree in document order with an explicit path, so that no depth of nesting can
// exhaust the stack, and checks each node as it comes.
class TreeChecker {
 public:
  TreeChecker(const char* documentStart, std::vector<ElementDeclaration>& declarations)
      : _start(documentStart), _declarations(declarations) {}

  // Returns the first fault, or nothing once the subtree is done. For a root holding an empty
  // element b and then a text t, it visits the root at depth 1 and b at depth 2, leaves b, visits
  // t at depth 2, climbs back to the root, leaves it and stops.
  std::optional<XmlFault> run(pugi::xml_node root) {
    std::size_t depth = 1;
    if (auto fault = visit(root, depth)) return fault;
    pugi::xml_node node = root;
    while (true) {
      if (node.type() == pugi::node_element && node.first_child()) {
        node = node.first_child();
        ++depth;
      } else {
        // The node's subtree is done: on to its next sibling, leaving the elements that end.
        while (true) {
          // Reached both for an element without children and for one whose last child has just
          // ended, so each enter made in enterElement gets one leave. Text and comments opened no
          // scope.
          if (node.type() == pugi::node_element) _scope.leave();
          // Tested before looking for a sibling, so the walk does not run on into what follows the
          // root.
          if (node == root) return std::nullopt;
          if (node.next_sibling()) break;
          node = node.parent();
          --depth;
        }
        node = node.next_sibling();
      }
      if (auto fault = visit(node, depth)) return fault;
    }
  }

 private:
  // Only meaningful for text inside the buffer that starts at `_start`: the difference of pointers
  // into separate buffers is undefined.
  std::size_t offsetOf(const char* text) const { return static_cast<std::size_t>(text - _start); }

  std::optional<XmlFault> visit(pugi::xml_node node, std::size_t depth) {
    switch (node.type()) {
      case pugi::node_element:
        return enterElement(node, depth);
      case pugi::node_pcdata:
        return checkText(node);
      case pugi::node_comment:
        return checkComment(node);
      // CDATA sections are among the kinds that end here: '&' is plain text in them, so replacing
      // references would change their content.
      default:
        return std::nullopt;
    }
  }

  // The order of the steps matters: the name must be found ASCII before a message quotes it, and
  // the attributes must be read before the scope is entered, because an element may use a prefix
  // that it declares itself.
  std::optional<XmlFault> enterElement(pugi::xml_node element, std::size_t depth) {
    const std::string_view name = element.name();
    const std::size_t offset = offsetOf(element.name());
    // The root counts as 1, so an element at depth 256 passes and one at 257 is refused. Text
    // inside the deepest element is one deeper but is not counted.
    if (depth > kMaxXmlDepth) {
      return XmlFault{offset,
                      "elements are nested more than " + std::to_string(kMaxXmlDepth) + " deep"};
    }
    if (!isAsciiName(name)) return XmlFault{offset, "an element name that is not ASCII"};
    const auto qualified = splitQualifiedName(name);
    if (!qualified)
      return XmlFault{offset, quoted(name) + " has more than one colon or an empty part"};
    if (auto fault = checkAttributes(element, name)) return fault;
    if (auto problem = _scope.enter(_elementDeclarations)) {
      return XmlFault{offset, *problem + " (in " + quoted(name) + ")"};
    }
    if (!_scope.elementName(*qualified)) {
      return XmlFault{offset, "the prefix of " + quoted(name) + " is not declared"};
    }
    return checkExpandedAttributeNames(element, name);
  }

  // Each attribute on its own and against those before it; gathers the element's declarations.
  std::optional<XmlFault> checkAttributes(pugi::xml_node element, std::string_view elementName) {
    _elementDeclarations.clear();
    std::size_t count = 0;
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      const std::string_view name = attribute.name();
      const std::size_t offset = offsetOf(attribute.name());
      // At the limit of 64, comparing each name with those before it takes 64 * 63 / 2 = 2016
      // comparisons at most.
      if (++count > kMaxXmlAttributes) {
        return XmlFault{offset, quoted(elementName) + " has more than " +
                                    std::to_string(kMaxXmlAttributes) + " attributes"};
      }
      if (!isAsciiName(name)) return XmlFault{offset, "an attribute name that is not ASCII"};
      const auto qualified = splitQualifiedName(name);
      if (!qualified) {
        return XmlFault{
            offset, "attribute " + std::string(name) + " has more than one colon or an empty part"};
      }
      for (pugi::xml_attribute other = element.first_attribute(); other != attribute;
           other = other.next_attribute()) {
        if (name == other.name()) {
          return XmlFault{offset, "attribute " + std::string(name) + " appears twice in " +
                                      quoted(elementName)};
        }
      }
      const std::string_view raw = attribute.value();
      // Must come before the references are replaced: a literal '<' is an error, but one written
      // as a reference is allowed and would look the same afterwards.
      if (const std::size_t less = raw.find('<'); less != std::string_view::npos) {
        return XmlFault{offsetOf(attribute.value()) + less,
                        "'<' inside the value of attribute " + std::string(name)};
      }
      if (auto fault = replaceReferences(attribute)) return fault;
      // Uses the value after replacement, since a namespace name may itself be written with
      // references.
      if (const auto declaration = declarationOf(*qualified, attribute.value())) {
        _elementDeclarations.push_back(*declaration);
        _declarations.push_back({*declaration, element});
      }
    }
    return std::nullopt;
  }

  // Two prefixes bound to one namespace make two attributes of one name.
  std::optional<XmlFault> checkExpandedAttributeNames(pugi::xml_node element,
                                                      std::string_view elementName) {
    for (pugi::xml_attribute attribute = element.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
      // checkAttributes has already split each name of this element successfully, so the result is
      // used without a test here and below.
      const auto qualified = splitQualifiedName(attribute.name());
      // Only whether this is a declaration is asked, so no value is passed. An attribute without a
      // prefix is in no namespace, and its plain name was already compared in checkAttributes.
      if (declarationOf(*qualified, {}) || qualified->prefix.empty()) continue;
      const auto expanded = _scope.attributeName(*qualified);
      if (!expanded) {
        return XmlFault{
            offsetOf(attribute.name()),
            "the prefix of attribute " + std::string(attribute.name()) + " is not declared"};
      }
      // With prefixes a and b both bound to one namespace, a:id and b:id differ as text but expand
      // to the same name; the fault points at the later one.
      for (pugi::xml_attribute other = element.first_attribute(); other != attribute;
           other = other.next_attribute()) {
        const auto otherName = splitQualifiedName(other.name());
        if (declarationOf(*otherName, {})) continue;
        if (_scope.attributeName(*otherName) == expanded) {
          return XmlFault{offsetOf(attribute.name()), "attributes " + std::string(other.name()) +
                                                          " and " + std::string(attribute.name()) +
                                                          " of " + quoted(elementName) +
                                                          " are one name in one namespace"};
        }
      }
    }
    return std::nullopt;
  }

  std::optional<XmlFault> checkText(pugi::xml_node text) {
    const std::string_view raw = text.value();
    // Searched in the raw text, because the same three characters are allowed when the '>' is
    // written as a reference.
    if (const std::size_t close = raw.find("]]>"); close != std::string_view::npos) {
      return XmlFault{offsetOf(text.value()) + close, "']]>' outside a CDATA section"};
    }
    return replaceReferences(text);
  }

  std::optional<XmlFault> checkComment(pugi::xml_node comment) const {
    const std::string_view text = comment.value();
    const std::size_t hyphens = text.find("--");
    // A final hyphen counts too, since it would join the closing mark. The offset is that of the
    // first pair or of the last hyphen: 'a--b' gives 1, 'ab-' gives 2.
    if (hyphens != std::string_view::npos || text.ends_with('-')) {
      const std::size_t at = hyphens != std::string_view::npos ? hyphens : text.size() - 1;
      return XmlFault{offsetOf(comment.value()) + at, "'--' inside a comment"};
    }
    return std::nullopt;
  }

  // Text and values are shorter once their references are replaced, so pugixml writes them back
  // in place.
  template <typename Node>
  std::optional<XmlFault> replaceReferences(Node node) {
    const std::string_view raw = node.value();
    if (raw.find('&') == std::string_view::npos) return std::nullopt;
    _decoded.clear();
    if (auto fault = decodeReferences(raw, _decoded)) {
      // decodeReferences counts from the start of this value; adding the value's own position
      // makes the offset one in the document.
      fault->offset += offsetOf(node.value());
      return fault;
    }
    node.set_value(_decoded.data(), _decoded.size());
    return std::nullopt;
  }

  const char* _start;
  std::vector<ElementDeclaration>& _declarations;
  NamespaceScope _scope;
  // The declarations of the element being entered.
  std::vector<NamespaceDeclaration> _elementDeclarations;
  // A member so that its memory is reused from one value to the next.
  std::string _decoded;
};

}  // namespace

std::optional<XmlFault> checkNode(pugi::xml_node node, const char* documentStart,
                                  std::vector<ElementDeclaration>& declarations) {
  return TreeChecker(documentStart, declarations).run(node);
}

}  // namespace updater::detail
