#include "feed/xml_document.h"

#include <algorithm>
#include <array>
#include <string>

namespace updater::detail {
namespace {

// Text and CDATA sections as written (references are replaced by the checks, which refuse the
// ones pugixml would keep as text), comments, instructions and the document type declaration as
// nodes so that they can be checked, and what stands around the root element too (a fragment),
// so that nothing there is dropped unseen. Line ends read as XML says.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_wconv_attribute |
                                   pugi::parse_eol | pugi::parse_ws_pcdata |
                                   pugi::parse_declaration | pugi::parse_doctype | pugi::parse_pi |
                                   pugi::parse_comments | pugi::parse_fragment;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

FeedError malformed(std::size_t offset, std::string_view xml, const std::string& message) {
  return FeedError{FeedErrorKind::malformedXml, "XML is not well-formed: " + message,
                   std::min(offset, xml.size())};
}

// The declaration's offset is that of its "<!DOCTYPE" where it can be found.
FeedError forbiddenDoctype(std::size_t offset, std::string_view xml) {
  const std::size_t start = xml.rfind("<!DOCTYPE", offset);
  return FeedError{FeedErrorKind::forbiddenDoctype,
                   "feeds must not have a document type declaration",
                   std::min(start != std::string_view::npos ? start : offset, xml.size())};
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A value for an error message: quoted only when it is short and plain.
std::string quotedValue(std::string_view value) {
  const bool plain = value.size() <= 20 && std::ranges::all_of(value, [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
                     });
  return plain ? " " + std::string(value) : std::string();
}

// pugixml stops at the first fault and says of which kind; the end tag that does not match is
// named, read from the document.
std::string describeParseFault(const pugi::xml_parse_result& result, std::string_view xml) {
  switch (result.status) {
    case pugi::status_unrecognized_tag:
      return "'<' is not followed by a name, nor by the start of a comment or CDATA section";
    case pugi::status_bad_pi:
      return "a processing instruction that is not well-formed, or an XML declaration that is "
             "not at the start of the document";
    case pugi::status_bad_comment:
      return "a comment that is not well-formed or not closed with '-->'";
    case pugi::status_bad_cdata:
      return "a CDATA section that is not closed with ']]>'";
    case pugi::status_bad_pcdata:
      return "character data that is not well-formed";
    case pugi::status_bad_start_element:
      return "a start tag that is not well-formed";
    case pugi::status_bad_attribute:
      return "an attribute that is not a name, '=' and a quoted value set apart by white space";
    case pugi::status_bad_end_element:
      return "an end tag that is not well-formed";
    case pugi::status_end_element_mismatch: {
      const auto offset = static_cast<std::size_t>(result.offset);
      if (offset >= 2 && offset < xml.size() && xml.substr(offset - 2, 2) == "</") {
        const std::string_view name =
            xml.substr(offset, xml.find_first_of(" \t\r\n>", offset) - offset);
        return "the end tag </" + std::string(name.substr(0, 40)) +
               "> does not match the start tag of the element it ends";
      }
      return "the document ends before every element is closed";
    }
    case pugi::status_out_of_memory:
      return "the feed does not fit in memory";
    default:
      return result.description();
  }
}

// <?xml version="1.0" encoding="UTF-8" standalone="yes"?>: the version required, the others
// optional, each in this order.
std::optional<std::string> checkDeclaration(pugi::xml_node declaration) {
  constexpr std::array<std::string_view, 3> kParts{"version", "encoding", "standalone"};
  std::size_t nextPart = 0;
  for (const pugi::xml_attribute attribute : declaration.attributes()) {
    const std::string_view name = attribute.name();
    const std::string_view value = attribute.value();
    std::size_t part = nextPart;
    while (part < kParts.size() && kParts[part] != name) ++part;
    if (part == kParts.size() || (nextPart == 0 && part != 0)) {
      return "the XML declaration is not well-formed";
    }
    nextPart = part + 1;
    if (part == 0 && value != "1.0") return "XML version" + quotedValue(value) + " is not 1.0";
    std::string lower(value);
    std::ranges::transform(lower, lower.begin(), [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    if (part == 1 && lower != "utf-8") {
      return "the document is in encoding" + quotedValue(value) + "; feeds are read as UTF-8 only";
    }
    if (part == 2 && value != "yes" && value != "no") {
      return "the XML declaration is not well-formed";
    }
  }
  if (nextPart == 0) return "the XML declaration is not well-formed";
  return std::nullopt;
}

}  // namespace

Expected<XmlDocument, FeedError> XmlDocument::read(std::string_view xml) {
  // pugixml reads any bytes as characters; XML allows fewer, and a NUL would end its reading.
  if (auto fault = findForbiddenCharacter(xml)) {
    return malformed(fault->offset, xml, fault->message);
  }
  XmlDocument document;
  // The NUL is the end pugixml reads to: without it, pugixml reads the document's last byte
  // apart, and drops it when it ends text after the root element.
  document._bytes.reserve(xml.size() + 1);
  document._bytes.assign(xml.begin(), xml.end());
  document._bytes.push_back('\0');
  const pugi::xml_parse_result result = document._tree->load_buffer_inplace(
      document._bytes.data(), document._bytes.size(), kParseOptions, pugi::encoding_utf8);
  if (result.status == pugi::status_bad_doctype) {
    return forbiddenDoctype(static_cast<std::size_t>(result.offset), xml);
  }
  if (!result) {
    return malformed(static_cast<std::size_t>(result.offset), xml, describeParseFault(result, xml));
  }
  if (auto error = document.checkTopLevel(xml)) return *error;
  return document;
}

std::optional<FeedError> XmlDocument::checkTopLevel(std::string_view xml) {
  const auto check = [&](pugi::xml_node node) -> std::optional<FeedError> {
    if (auto fault = checkNode(node, _bytes.data(), _declarations)) {
      return malformed(fault->offset, xml, fault->message);
    }
    return std::nullopt;
  };
  const std::size_t start = xml.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  for (const pugi::xml_node node : _tree->children()) {
    switch (node.type()) {
      case pugi::node_declaration: {
        const std::size_t offset = offsetOfText(node.name());
        if (offset != start + 2 || std::string_view(node.name()) != "xml") {
          return malformed(offset, xml,
                           "an XML declaration that is not at the start of the document");
        }
        if (auto problem = checkDeclaration(node)) return malformed(offset, xml, *problem);
        break;
      }
      case pugi::node_doctype:
        return forbiddenDoctype(offsetOfText(node.value()), xml);
      case pugi::node_element:
        if (_root)
          return malformed(offsetOfText(node.name()), xml, "content after the root element");
        _root = node;
        if (auto error = check(node)) return error;
        break;
      case pugi::node_pcdata:
      case pugi::node_cdata:
        if (node.type() == pugi::node_cdata ||
            !std::ranges::all_of(std::string_view(node.value()), isSpace)) {
          return malformed(
              offsetOfText(node.value()), xml,
              _root ? "content after the root element" : "text before the root element");
        }
        break;
      default:
        if (auto error = check(node)) return error;
        break;
    }
  }
  if (!_root) return malformed(xml.size(), xml, "the document has no root element");
  return std::nullopt;
}

}  // namespace updater::detail
