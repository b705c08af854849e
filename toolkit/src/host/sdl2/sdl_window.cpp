/*
 * Keeps a window's size in device pixels while callers speak in logical ones, with the current
 * scale as the bridge between them. A frame starts with frameSurface(), which hands out a Cairo
 * surface, and ends with one or more present() calls, which copy the pixels across if needed and
 * push them to the screen. The first present also shows the window. The host is told when the
 * window opens, first shows and closes, and uses that to keep dialogs stacked and the keyboard in
 * place.
 */
#include "host/sdl2/sdl_window.h"

#include <SDL_syswm.h>

#include <cmath>
#include <stdexcept>

#include "host/sdl2/display_scale.h"
#include "host/sdl2/sdl_host.h"
#include "host/sdl2/window_stacking.h"

namespace toolkit::detail {
namespace {

// Logical pixels to the window's device pixels.
int devicePixels(double logical, double scale) {
  // Rounds to the nearest pixel: 101 at scale 1.25 is 126.25, which gives 126.
  return static_cast<int>(std::lround(logical * scale));
}

}  // namespace

SdlWindow::SdlWindow(SdlHost& host, const WindowOptions& options)
    : _host(host), _scale(host.scale()), _kind(options.kind) {
  const double scale = _scale;
  _window.reset(SDL_CreateWindow(
      "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, devicePixels(options.size.width, scale),
      devicePixels(options.size.height, scale), SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE));
  if (_window == nullptr) {
    throw std::runtime_error(std::string("cannot create a window: ") + SDL_GetError());
  }
  SDL_SetWindowMinimumSize(_window.get(), devicePixels(options.minimumSize.width, scale),
                           devicePixels(options.minimumSize.height, scale));
  // Before the window first maps, when window managers read what kind of window it is.
  if (isDialog()) markAsDialog(_window.get());
  // Last, since the host keeps a bare pointer: if an earlier step throws, the destructor never
  // runs to take it back.
  _host.windowOpened(*this);
}

SdlWindow::~SdlWindow() {
  // The SDL window still exists here, as members are destroyed after this body; the host needs it
  // to see whether it holds the keyboard.
  _host.windowClosing(*this);
}

void SdlWindow::setTitle(const std::string& title) {
  SDL_SetWindowTitle(_window.get(), title.c_str());
}

Size SdlWindow::logicalSize() const {
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(_window.get(), &width, &height);
  return {width / scale(), height / scale()};
}

bool SdlWindow::displayChanged(int display) {
  const double scale = readDisplayScale(display);
  if (scale == _scale) return false;
  // Taken while the old scale still applies, since logicalSize() divides by it. 800 pixels at
  // scale 1 stay 800 logical and become 1200 pixels at 1.5.
  const Size logical = logicalSize();
  int minimumWidth = 0;
  int minimumHeight = 0;
  SDL_GetWindowMinimumSize(_window.get(), &minimumWidth, &minimumHeight);
  const Size minimum{minimumWidth / _scale, minimumHeight / _scale};
  _scale = scale;
  SDL_SetWindowMinimumSize(_window.get(), devicePixels(minimum.width, scale),
                           devicePixels(minimum.height, scale));
  SDL_SetWindowSize(_window.get(), devicePixels(logical.width, scale),
                    devicePixels(logical.height, scale));
  return true;
}

void SdlWindow::resize(Size size, Size minimumSize) {
  const double scale = _scale;
  int x = 0;
  int y = 0;
  int oldWidth = 0;
  int oldHeight = 0;
  // The old place and size are needed to keep the centre: at x 100, growing from 400 to 600 pixels
  // wide moves the left edge to 100 + (400 - 600) / 2 = 0.
  SDL_GetWindowPosition(_window.get(), &x, &y);
  SDL_GetWindowSize(_window.get(), &oldWidth, &oldHeight);
  const int width = devicePixels(size.width, scale);
  const int height = devicePixels(size.height, scale);
  // The least size first: SDL holds a new size to the old least size.
  SDL_SetWindowMinimumSize(_window.get(), devicePixels(minimumSize.width, scale),
                           devicePixels(minimumSize.height, scale));
  SDL_SetWindowSize(_window.get(), width, height);
  // About its centre, so that what the user was reading stays where it was.
  SDL_SetWindowPosition(_window.get(), x + (oldWidth - width) / 2, y + (oldHeight - height) / 2);
}

Offset SdlWindow::screenOrigin() const {
  int x = 0;
  int y = 0;
  SDL_GetWindowPosition(_window.get(), &x, &y);
  return {static_cast<double>(x), static_cast<double>(y)};
}

std::uintptr_t SdlWindow::platformHandle() const {
  SDL_SysWMinfo info;
  // SDL fills in the handle only if the caller first states the version it was built with.
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(_window.get(), &info) != SDL_TRUE) return 0;
#if defined(SDL_VIDEO_DRIVER_WINDOWS)
  if (info.subsystem == SDL_SYSWM_WINDOWS)
    return reinterpret_cast<std::uintptr_t>(info.info.win.window);
#endif
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11) return info.info.x11.window;
#endif
  return 0;
}

void SdlWindow::setOwner(HostWindow& owner) {
  // The owner must be an SDL window too, as the cast is unchecked.
  auto& ownerWindow = static_cast<SdlWindow&>(owner);
  // An id rather than a pointer, so that an owner that closes first is simply not found later.
  _ownerId = ownerWindow.sdlId();
  setDialogOwner(_window.get(), ownerWindow.sdlWindow());
}

cairo_surface_t* SdlWindow::frameSurface() {
  // The window surface changes with every resize: fetch it again each frame.
  SDL_Surface* surface = SDL_GetWindowSurface(_window.get());
  if (surface == nullptr)
    throw std::runtime_error(std::string("no window surface: ") + SDL_GetError());
  // The Cairo surface is kept from frame to frame until SDL's surface or its size changes.
  if (surface != _sdlSurface || surface->w != _width || surface->h != _height) {
    _sdlSurface = surface;
    _width = surface->w;
    _height = surface->h;
    // Both formats lay out 32-bit pixels as Cairo's RGB24 does, which ignores the top byte.
    _direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
              surface->format->format == SDL_PIXELFORMAT_ARGB8888;
    _cairo.reset(_direct ? cairo_image_surface_create_for_data(
                               static_cast<unsigned char*>(surface->pixels), CAIRO_FORMAT_RGB24,
                               surface->w, surface->h, surface->pitch)
                         : cairo_image_surface_create(CAIRO_FORMAT_RGB24, surface->w, surface->h));
  }
  return _cairo.get();
}

void SdlWindow::present(const std::vector<Rect>& damage) {
  std::vector<SDL_Rect> rects;
  rects.reserve(damage.size());
  for (const Rect& r : damage) {
    rects.push_back({static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width),
                     static_cast<int>(r.height)});
  }
  // Cairo drew into its own image, so the damaged parts are converted into the window surface
  // before it is shown.
  if (!_direct) {
    const SdlSurface source(SDL_CreateRGBSurfaceWithFormatFrom(
        cairo_image_surface_get_data(_cairo.get()), _width, _height, 32,
        cairo_image_surface_get_stride(_cairo.get()), SDL_PIXELFORMAT_RGB888));
    for (SDL_Rect& rect : rects) SDL_BlitSurface(source.get(), &rect, _sdlSurface, &rect);
  }
  if (!_shown) {
    // Shown only once the first frame is drawn, so that no empty window flashes up; the expose
    // that follows presents what is already drawn.
    SDL_ShowWindow(_window.get());
    _shown = true;
    // The whole window, not just the damage, as nothing of it has been on screen yet.
    SDL_UpdateWindowSurface(_window.get());
    _host.windowShown(*this);
    return;
  }
  SDL_UpdateWindowSurfaceRects(_window.get(), rects.data(), static_cast<int>(rects.size()));
}

void SdlWindow::presentAll() {
  // An expose before the first frame is ignored, as there is nothing drawn to show.
  if (_shown && _cairo != nullptr) SDL_UpdateWindowSurface(_window.get());
}

void SdlWindow::setCursor(Cursor cursor) {
  // The host holds one cursor for all its windows and skips a change to the same shape.
  _host.setCursor(cursor);
}

}  // namespace toolkit::detail
