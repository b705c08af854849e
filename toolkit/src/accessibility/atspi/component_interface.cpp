// org.a11y.atspi.Component: where a window or a node is on the screen, in device pixels.

#include <array>
#include <cmath>

#include "accessibility/atspi/atspi_methods.h"
#include "accessibility/atspi/atspi_protocol.h"
#include "framework/window_view.h"

namespace toolkit::detail {
namespace {

constexpr std::string_view kInterface = ATSPI_DBUS_INTERFACE_COMPONENT;

struct Extents {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// In the screen's coordinates or the window's, as the call asks.
Extents extentsOf(const AtspiObject& object, std::uint32_t coordinates) {
  const double scale = object.view->host().scale();
  const Rect logical = object.semantics().bounds(object.node);
  const Offset origin =
      coordinates == ATSPI_COORD_TYPE_SCREEN ? object.view->host().screenOrigin() : Offset{};
  const auto pixels = [](double value) { return static_cast<std::int32_t>(std::lround(value)); };
  return {pixels(origin.x + logical.left * scale), pixels(origin.y + logical.top * scale),
          pixels(logical.width * scale), pixels(logical.height * scale)};
}

std::uint32_t coordinatesOf(const AtspiCall& call) {
  std::uint32_t coordinates = ATSPI_COORD_TYPE_WINDOW;
  g_variant_get(call.arguments, "(u)", &coordinates);
  return coordinates;
}

AtspiReply extents(const AtspiCall& call) {
  const Extents found = extentsOf(call.object, coordinatesOf(call));
  return g_variant_new("((iiii))", found.x, found.y, found.width, found.height);
}

AtspiReply position(const AtspiCall& call) {
  const Extents found = extentsOf(call.object, coordinatesOf(call));
  return g_variant_new("(ii)", found.x, found.y);
}

AtspiReply size(const AtspiCall& call) {
  const Extents found = extentsOf(call.object, ATSPI_COORD_TYPE_WINDOW);
  return g_variant_new("(ii)", found.width, found.height);
}

AtspiReply layer(const AtspiCall& call) {
  const AtspiComponentLayer found =
      call.object.kind == AtspiObject::Kind::window ? ATSPI_LAYER_WINDOW : ATSPI_LAYER_WIDGET;
  return g_variant_new("(u)", static_cast<std::uint32_t>(found));
}

AtspiReply mdiZOrder(const AtspiCall&) {
  return g_variant_new("(n)", static_cast<gint16>(0));
}

AtspiReply alpha(const AtspiCall&) {
  return g_variant_new("(d)", 1.0);
}

// Focus follows the keyboard and the pointer only: a reader cannot move it.
AtspiReply grabFocus(const AtspiCall&) {
  return g_variant_new("(b)", FALSE);
}

// The application has no place on the screen: only windows and nodes have this interface.
constexpr auto kPlaced = AtspiHolders::placed;
constexpr auto kMethods = std::to_array<AtspiMethod>({
    {kInterface, "GetExtents", "(u)", extents, kPlaced},
    {kInterface, "GetPosition", "(u)", position, kPlaced},
    {kInterface, "GetSize", "()", size, kPlaced},
    {kInterface, "GetLayer", "()", layer, kPlaced},
    {kInterface, "GetMDIZOrder", "()", mdiZOrder, kPlaced},
    {kInterface, "GetAlpha", "()", alpha, kPlaced},
    {kInterface, "GrabFocus", "()", grabFocus, kPlaced},
});

}  // namespace

std::span<const AtspiMethod> componentMethods() {
  return kMethods;
}

}  // namespace toolkit::detail
