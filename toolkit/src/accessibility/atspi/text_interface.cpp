// org.a11y.atspi.Text: a label's or a heading's text, which is its name.

#include <algorithm>
#include <array>

#include "accessibility/atspi/atspi_methods.h"
#include "accessibility/atspi/atspi_protocol.h"
#include "framework/window_view.h"

namespace toolkit::detail {
namespace {

constexpr std::string_view kInterface = ATSPI_DBUS_INTERFACE_TEXT;

std::string textOf(const AtspiObject& object) {
  return atspi::validUtf8(object.semantics().name(object.node));
}

// The text between two character offsets (end -1: to the end) of valid UTF-8, which GLib steps
// through character by character without reading past its end.
std::string characters(const std::string& text, std::int32_t start, std::int32_t end) {
  const glong length = g_utf8_strlen(text.c_str(), -1);
  const glong from = std::clamp<glong>(start, 0, length);
  const glong to = end < 0 ? length : std::clamp<glong>(end, from, length);
  const char* begin = g_utf8_offset_to_pointer(text.c_str(), from);
  const char* finish = g_utf8_offset_to_pointer(text.c_str(), to);
  return {begin, finish};
}

AtspiReply text(const AtspiCall& call) {
  std::int32_t start = 0;
  std::int32_t end = -1;
  g_variant_get(call.arguments, "(ii)", &start, &end);
  return g_variant_new("(s)", characters(textOf(call.object), start, end).c_str());
}

GVariant* characterCount(const AtspiCall& call) {
  if (call.object.kind != AtspiObject::Kind::node) return nullptr;
  return g_variant_new_int32(
      static_cast<std::int32_t>(g_utf8_strlen(textOf(call.object).c_str(), -1)));
}

// Nothing is edited or selected: there is no caret.
GVariant* caretOffset(const AtspiCall& call) {
  if (call.object.kind != AtspiObject::Kind::node) return nullptr;
  return g_variant_new_int32(-1);
}

constexpr auto kMethods = std::to_array<AtspiMethod>({
    {kInterface, "GetText", "(ii)", text, AtspiHolders::nodes},
});

constexpr auto kProperties = std::to_array<AtspiProperty>({
    {kInterface, "CharacterCount", characterCount},
    {kInterface, "CaretOffset", caretOffset},
});

}  // namespace

std::span<const AtspiMethod> textMethods() {
  return kMethods;
}

std::span<const AtspiProperty> textProperties() {
  return kProperties;
}

}  // namespace toolkit::detail
