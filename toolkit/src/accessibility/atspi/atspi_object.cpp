/*
 * Translates between bus paths and the objects they name. resolveObject parses an incoming path
 * and looks the id up among the live views, while pathOf and referenceTo go the other way for
 * replies. An AtspiObject holds a bare view pointer, so it should be resolved again from its path
 * or ids rather than kept while windows may close.
 */
#include "accessibility/atspi/atspi_object.h"

#include <charconv>
#include <limits>
#include <string_view>

#include "accessibility/atspi/atspi_protocol.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"

namespace toolkit::detail {

// Needs a window or node: the application and missing objects have a null view.
SemanticsOwner& AtspiObject::semantics() const {
  return view->semantics();
}

AtspiObject AtspiObject::windowOf(WindowView& view) {
  return {Kind::window, view.id(), kWindowNode, &view};
}

AtspiObject AtspiObject::nodeOf(WindowView& view, SemanticsId node) {
  return {Kind::node, view.id(), node, &view};
}

AtspiObject resolveObject(const Binding& binding, const char* rawPath) {
  const std::string_view path(rawPath != nullptr ? rawPath : "");
  if (path == atspi::kRootPath) return {AtspiObject::Kind::application};
  // The 2 stands for the kind letter and at least one digit, which makes reading the letter and
  // digits.front() below valid.
  if (!path.starts_with(atspi::kObjectPrefix) || path.size() < atspi::kObjectPrefix.size() + 2) {
    return {};
  }
  const char kind = path[atspi::kObjectPrefix.size()];
  const std::string_view digits = path.substr(atspi::kObjectPrefix.size() + 1);
  // Plain decimal digits that fit, nothing else: a sign, a space or a number past the id's range
  // names nothing.
  std::int64_t number = 0;
  // Parsing stops at the first non-digit, so "12x" yields 12 with end short of the text; comparing
  // end rejects it.
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.front() == '-' ||
      digits.front() == '+') {
    return {};
  }
  AtspiObject found;
  if (kind == 'w') {
    // Checked before the cast, since 4294967297 would otherwise wrap to 1 and name another window.
    if (number > 0 && number <= std::numeric_limits<std::uint32_t>::max()) {
      if (WindowView* view = BindingAccess::view(binding, static_cast<std::uint32_t>(number))) {
        found = AtspiObject::windowOf(*view);
      }
    }
  } else if (kind == 'n') {
    // A node's path doesn't say which window holds it, so each view is asked.
    BindingAccess::forEachView(binding, [&](WindowView& view) {
      // A node folded into another is not an object of its own.
      if (view.semantics().contains(number) && view.semantics().parent(number)) {
        found = AtspiObject::nodeOf(view, number);
      }
    });
  }
  return found;
}

std::string windowPath(std::uint32_t viewId) {
  return std::string(atspi::kObjectPrefix) + "w" + std::to_string(viewId);
}

std::string nodePath(SemanticsId node) {
  return std::string(atspi::kObjectPrefix) + "n" + std::to_string(node);
}

// Gives the path that resolveObject reads back: window 3 ends in "w3", node 12 in "n12".
std::string pathOf(const AtspiObject& object) {
  switch (object.kind) {
    case AtspiObject::Kind::application:
      return atspi::kRootPath;
    case AtspiObject::Kind::window:
      return windowPath(object.viewId);
    case AtspiObject::Kind::node:
      return nodePath(object.node);
    case AtspiObject::Kind::missing:
      break;
  }
  return atspi::kNullPath;
}

GVariant* referenceTo(GDBusConnection* bus, const std::string& path) {
  return g_variant_new("(so)", g_dbus_connection_get_unique_name(bus), path.c_str());
}

GVariant* referenceTo(GDBusConnection* bus, const AtspiObject& object) {
  // The null reference has an empty bus name too, so it can't go through the overload above, which
  // fills in this connection's name.
  if (object.kind == AtspiObject::Kind::missing) return g_variant_new("(so)", "", atspi::kNullPath);
  return referenceTo(bus, pathOf(object));
}

}  // namespace toolkit::detail
