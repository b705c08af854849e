#pragma once

// What both of the protocols readers use on Windows (UI Automation and the older MSAA) say of a
// node alike: its text, its place on the screen, which node is at a point.

#include <optional>
#include <string>

#include "accessibility/uia/node_reference.h"

namespace toolkit::detail::uia {

// A new BSTR holding the UTF-8 text; the caller frees it (SysFreeString).
BSTR bstrOf(const std::string& text);

// The node's box (the window's client area for kWindowNode) in screen pixels.
RECT screenBounds(WindowView& view, HWND window, SemanticsId node);

// The innermost reader's object under the screen point; kWindowNode for the client area, nullopt
// outside it.
std::optional<SemanticsId> nodeAt(WindowView& view, HWND window, POINT screen);

}  // namespace toolkit::detail::uia
