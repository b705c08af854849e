#pragma once

// What the binding needs from a platform: an event loop, windows that show a device-pixel image,
// and input. The SDL host serves real windows; the headless host serves tests and images.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/event_loop.h"
#include "painting/c_library_types.h"
#include "toolkit/geometry.h"

namespace toolkit {
struct WindowOptions;
class Binding;
}  // namespace toolkit

namespace toolkit::detail {

enum class Cursor { arrow, hand };

class HostWindow {
 public:
  virtual ~HostWindow() = default;
  virtual void setTitle(const std::string& title) = 0;
  virtual Size logicalSize() const = 0;
  // Gives the window a new size and least size, in logical pixels, as the program asks; a size
  // the user gives it comes in as an event instead.
  virtual void resize(Size size, Size minimumSize) = 0;
  virtual double scale() const = 0;
  // A surface of the window's device pixels, valid until present().
  virtual cairo_surface_t* frameSurface() = 0;
  // Shows the given device-pixel rectangles of the frame surface on screen. A frame may present
  // more than once, a part of its damage each time.
  virtual void present(const std::vector<Rect>& deviceDamage) = 0;
  virtual void setCursor(Cursor cursor) = 0;
  // Where the window's top-left corner is on the screen, in device pixels, for readers.
  virtual Offset screenOrigin() const { return {}; }
  // The platform's own handle of the window (an HWND on Windows, a Window on X11), for the
  // accessibility bridge; 0 where there is none.
  virtual std::uintptr_t platformHandle() const { return 0; }
  // Makes this window, opened as a dialog, belong to `owner`: the window system keeps it above
  // that window. Hosts without a window system ignore it.
  virtual void setOwner(HostWindow& /*owner*/) {}
};

class Host {
 public:
  virtual ~Host() = default;
  virtual foundation::QueuedEventLoop& loop() = 0;
  virtual std::unique_ptr<HostWindow> createWindow(const WindowOptions& options,
                                                   std::uint32_t viewId) = 0;
  // Runs until the binding has no windows left, dispatching input to the binding's views.
  virtual int run(Binding& binding) = 0;
  // Called when a frame becomes due, so that a sleeping host wakes to draw it.
  virtual void frameScheduled() {}
};

}  // namespace toolkit::detail
