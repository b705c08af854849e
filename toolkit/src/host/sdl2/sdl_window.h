#pragma once

// One top-level SDL window drawn through its software surface, and what makes a dialog of it.

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/sdl2/sdl_owners.h"
#include "painting/cairo_owners.h"
#include "toolkit/binding.h"

namespace toolkit::detail {

class SdlHost;

// Cairo draws straight into the window surface when the formats agree (the usual 24-bit X
// display), else into an image that is converted on present. The window shows once its first
// frame is drawn.
class SdlWindow final : public HostWindow {
 public:
  // Opens centred on the first display, at its scale.
  SdlWindow(SdlHost& host, const WindowOptions& options);
  ~SdlWindow() override;
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  std::uint32_t sdlId() const { return SDL_GetWindowID(_window.get()); }
  SDL_Window* sdlWindow() const { return _window.get(); }
  bool isDialog() const { return _kind == WindowKind::dialog; }
  bool shown() const { return _shown; }
  // The SDL id of the window this dialog belongs to; 0 while it belongs to none.
  std::uint32_t ownerId() const { return _ownerId; }

  void setTitle(const std::string& title) override;
  Size logicalSize() const override;
  double scale() const override { return _scale; }
  // The window moved to another display: it takes that display's scale, keeping its size in
  // logical pixels. False when the scale is the same.
  bool displayChanged(int display);
  void resize(Size size, Size minimumSize) override;
  Offset screenOrigin() const override;
  std::uintptr_t platformHandle() const override;
  void setOwner(HostWindow& owner) override;
  cairo_surface_t* frameSurface() override;
  void present(const std::vector<Rect>& damage) override;
  // Shows again what is drawn already (an expose).
  void presentAll();
  void setCursor(Cursor cursor) override;

 private:
  SdlHost& _host;
  double _scale;
  WindowKind _kind;
  std::uint32_t _ownerId = 0;
  SdlWindowHandle _window;
  // Owned by the window, and replaced by SDL when the window is resized.
  SDL_Surface* _sdlSurface = nullptr;
  // Declared after the window: it may draw into the window surface's pixels, so it goes first.
  CairoSurface _cairo;
  int _width = 0;
  int _height = 0;
  bool _direct = false;
  bool _shown = false;
};

}  // namespace toolkit::detail
