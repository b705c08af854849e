/*
 * Builds the descriptions and tests by which a tester picks out widgets. The text, icon and key
 * finders look at the widget alone, the semantic one needs the element and its view, and
 * inOverlay() narrows a finder to the overlay.
 */
#include "toolkit/testing/finders.h"

#include "framework/element.h"
#include "framework/window_view.h"

namespace toolkit::testing {

using detail::Element;

Finder findText(const std::string& text) {
  // The text is captured by value, as the finder may outlive the caller's string.
  return {"text \"" + text + "\"", [text](const Widget& widget) {
            const auto* paragraph = dynamic_cast<const Paragraph*>(&widget);
            return paragraph != nullptr && paragraph->text() == text;
          }};
}

Finder findIcon(const IconData& icon) {
  return {"icon U+" + std::to_string(static_cast<unsigned>(icon.codePoint)),
          [icon](const Widget& widget) {
            const auto* found = dynamic_cast<const Icon*>(&widget);
            return found != nullptr && found->icon() == icon;
          }};
}

Finder findKey(const std::string& key) {
  return {"key \"" + key + "\"",
          [key](const Widget& widget) { return widget.key() && widget.key()->value == key; }};
}

Finder findSemantics(SemanticsRole role, const std::string& name) {
  // The widget test refuses everything; WidgetTester::matches() prefers matchesElement whenever it
  // is set, so only the test below counts.
  Finder finder{std::string(roleName(role)) + " \"" + name + "\"",
                [](const Widget&) { return false; }};
  finder.matchesElement = [role, name](Element& element) {
    detail::SemanticsOwner& semantics = element.view().semantics();
    const auto id = semantics.idOf(element);
    // Nodes folded into another are not seen on their own.
    return id && semantics.parent(*id) && semantics.properties(*id).role == role &&
           semantics.name(*id) == name;
  };
  return finder;
}

Finder inOverlay(Finder finder) {
  finder.description += " in the overlay";
  finder.scope = FinderScope::overlay;
  return finder;
}

}  // namespace toolkit::testing
