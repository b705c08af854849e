/*
 * Puts what the semantics tree says of a node into Windows' terms: UTF-8 text becomes a BSTR,
 * logical boxes become screen pixels, and a screen point becomes a node. The hit test measures
 * with the same function that reports bounds, so both agree on where a node lies. No state is kept
 * between calls.
 */
#include "accessibility/uia/node_facts.h"

#include <cmath>

#include "framework/window_view.h"

namespace toolkit::detail::uia {
namespace {

// The right and bottom edges are outside, so a point on the edge two boxes share is in one of them
// only.
bool inside(const RECT& box, POINT point) {
  return point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom;
}

}  // namespace

BSTR bstrOf(const std::string& text) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  // The size counts no terminator, since the length was passed in; SysAllocStringLen adds one.
  // Empty text gives an empty BSTR, and null means that memory ran out.
  BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(size));
  if (result != nullptr && size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result, size);
  }
  return result;
}

RECT screenBounds(WindowView& view, HWND window, SemanticsId node) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  if (node == kWindowNode) {
    RECT client{};
    GetClientRect(window, &client);
    return {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
  }
  // The tree is in logical pixels; the window's are the display's.
  const double scale = view.host().scale();
  const Rect box = view.semantics().bounds(node);
  const auto pixels = [scale](double logical) {
    return static_cast<LONG>(std::lround(logical * scale));
  };
  // Edges are rounded, not the width: at scale 1.5 a box at 1 of width 1 covers pixels 2 to 3, and
  // its neighbour starts at 3.
  return {origin.x + pixels(box.left), origin.y + pixels(box.top),
          origin.x + pixels(box.left + box.width), origin.y + pixels(box.top + box.height)};
}

std::optional<SemanticsId> nodeAt(WindowView& view, HWND window, POINT screen) {
  if (!inside(screenBounds(view, window, kWindowNode), screen)) return std::nullopt;
  SemanticsId found = kWindowNode;
  // Later siblings paint over earlier ones: the last child that holds the point wins.
  for (bool deeper = true; deeper;) {
    deeper = false;
    const std::vector<SemanticsId> children = view.semantics().children(found);
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      // Only children of the node found so far are tried, so a part that sticks out of its
      // parent's box is not hit.
      if (inside(screenBounds(view, window, *child), screen)) {
        found = *child;
        deeper = true;
        break;
      }
    }
  }
  return found;
}

}  // namespace toolkit::detail::uia
