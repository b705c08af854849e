#include "host/sdl2/sdl_host.h"

#include <SDL_syswm.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/library_search.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"
#include "host/sdl2/display_loss.h"
#include "host/sdl2/display_scale.h"
#include "host/sdl2/memory_policy.h"
#include "host/sdl2/sdl_owners.h"
#include "painting/cairo_owners.h"
#include "toolkit/binding.h"
#include "toolkit/widgets/scroll_box.h"

namespace toolkit::detail {

// Wakes SDL_WaitEvent with a user event when work is posted from another thread.
class SdlHost::Loop final : public foundation::QueuedEventLoop {
 public:
  Loop()
      : QueuedEventLoop(foundation::SystemClock::instance()), _wakeEvent(SDL_RegisterEvents(1)) {}
  std::uint32_t wakeEvent() const { return _wakeEvent; }

 protected:
  void wake() override {
    SDL_Event event{};
    event.type = _wakeEvent;
    SDL_PushEvent(&event);
  }

 private:
  std::uint32_t _wakeEvent;
};

namespace {

constexpr const char* kNoDisplay =
    "cannot open a display: no X11 or Wayland display is available (DISPLAY is not set)";

// Names the display that was asked for and could not be opened (a server that is gone, no
// permission), or says that none was asked for.
std::string cannotOpenDisplay(std::string_view reason) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (x11 == nullptr && wayland == nullptr) return kNoDisplay;
  std::string named;
  if (x11 != nullptr) named = "the X11 display '" + std::string(x11) + "' (DISPLAY)";
  if (wayland != nullptr) {
    named += (named.empty() ? "the" : " and the") + std::string(" Wayland display '") + wayland +
             "' (WAYLAND_DISPLAY)";
  }
  std::string message = "cannot open a display: " + named + " could not be opened";
  if (!reason.empty()) message += " (" + std::string(reason) + ")";
  return message;
}

// Logical pixels to the window's device pixels.
int devicePixels(double logical, double scale) {
  return static_cast<int>(std::lround(logical * scale));
}

// One top-level SDL window drawn through its software surface. Cairo draws straight into the
// window surface when the formats agree (the usual 24-bit X display), else into an image that is
// converted on present.
class SdlWindow final : public HostWindow {
 public:
  // Opens centred on the first display, at its scale.
  SdlWindow(SdlHost& host, const WindowOptions& options) : _host(host), _scale(host.scale()) {
    const double scale = _scale;
    _window.reset(SDL_CreateWindow(
        "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, devicePixels(options.size.width, scale),
        devicePixels(options.size.height, scale), SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE));
    if (_window == nullptr) {
      throw std::runtime_error(std::string("cannot create a window: ") + SDL_GetError());
    }
    SDL_SetWindowMinimumSize(_window.get(), devicePixels(options.minimumSize.width, scale),
                             devicePixels(options.minimumSize.height, scale));
  }

  std::uint32_t sdlId() const { return SDL_GetWindowID(_window.get()); }

  void setTitle(const std::string& title) override {
    SDL_SetWindowTitle(_window.get(), title.c_str());
  }

  Size logicalSize() const override {
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(_window.get(), &width, &height);
    return {width / scale(), height / scale()};
  }

  double scale() const override { return _scale; }

  // The window moved to another display: it takes that display's scale, keeping its size in
  // logical pixels. False when the scale is the same.
  bool displayChanged(int display) {
    const double scale = readDisplayScale(display);
    if (scale == _scale) return false;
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

  void resize(Size size, Size minimumSize) override {
    const double scale = _scale;
    int x = 0;
    int y = 0;
    int oldWidth = 0;
    int oldHeight = 0;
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

  Offset screenOrigin() const override {
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(_window.get(), &x, &y);
    return {static_cast<double>(x), static_cast<double>(y)};
  }

  std::uintptr_t platformHandle() const override {
    SDL_SysWMinfo info;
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

  cairo_surface_t* frameSurface() override {
    // The window surface changes with every resize: fetch it again each frame.
    SDL_Surface* surface = SDL_GetWindowSurface(_window.get());
    if (surface == nullptr)
      throw std::runtime_error(std::string("no window surface: ") + SDL_GetError());
    if (surface != _sdlSurface || surface->w != _width || surface->h != _height) {
      _sdlSurface = surface;
      _width = surface->w;
      _height = surface->h;
      _direct = surface->format->format == SDL_PIXELFORMAT_RGB888 ||
                surface->format->format == SDL_PIXELFORMAT_ARGB8888;
      _cairo.reset(_direct
                       ? cairo_image_surface_create_for_data(
                             static_cast<unsigned char*>(surface->pixels), CAIRO_FORMAT_RGB24,
                             surface->w, surface->h, surface->pitch)
                       : cairo_image_surface_create(CAIRO_FORMAT_RGB24, surface->w, surface->h));
    }
    return _cairo.get();
  }

  void present(const std::vector<Rect>& damage) override {
    std::vector<SDL_Rect> rects;
    rects.reserve(damage.size());
    for (const Rect& r : damage) {
      rects.push_back({static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.width),
                       static_cast<int>(r.height)});
    }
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
      SDL_UpdateWindowSurface(_window.get());
      return;
    }
    SDL_UpdateWindowSurfaceRects(_window.get(), rects.data(), static_cast<int>(rects.size()));
  }

  void presentAll() {
    if (_shown && _cairo != nullptr) SDL_UpdateWindowSurface(_window.get());
  }

  void setCursor(Cursor cursor) override {
    _host.setCursor(cursor);
  }

 private:
  SdlHost& _host;
  double _scale;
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

SdlWindow* sdlWindowOf(WindowView& view) {
  return static_cast<SdlWindow*>(&view.host());
}

}  // namespace

SdlHost::SdlHost() {
  // SDL and the libraries under it load more by name as they go (input, display drivers).
  foundation::loadLibrariesOnlyFromProgramAndSystemFolders();
#if defined(__linux__)
  // Probing for a display that is not there makes the platform libraries print their own
  // complaints; say once what is missing instead.
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
      std::getenv("SDL_VIDEODRIVER") == nullptr) {
    throw std::runtime_error(kNoDisplay);
  }
#endif
  // Video only: other subsystems make the event wait poll.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // A plain software window surface: left to itself SDL backs it with an OpenGL renderer, which
  // without a GPU loads a software rasteriser with its threads (about 100 MB and 250 ms more).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // On Windows: the window's pixels are the display's, and its DPI is the display's own, rather
  // than a window drawn at 96 DPI and stretched by the system (blurred). Other systems ignore it.
  SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    throw std::runtime_error(cannotOpenDisplay(SDL_GetError()));
  }
  // With no display SDL falls back to drivers that draw nowhere; a program on screen wants the
  // clear failure instead, unless someone asked for such a driver by name.
  const std::string driver =
      SDL_GetCurrentVideoDriver() != nullptr ? SDL_GetCurrentVideoDriver() : "";
  if ((driver == "offscreen" || driver == "dummy" || driver == "evdev") &&
      std::getenv("SDL_VIDEODRIVER") == nullptr) {
    SDL_Quit();
    throw std::runtime_error(cannotOpenDisplay({}));
  }
  if (driver == "x11") {
    endProcessWhenDisplayIsLost();
    continueWhenARequestFails();
  }
  SDL_StopTextInput();
  returnLargeBlocksWhenFreed();
  _scale = readDisplayScale(0);
  _loop = std::make_unique<Loop>();
}

SdlHost::~SdlHost() {
  _accessibility.reset();
  _arrow.reset();
  _hand.reset();
  _loop.reset();
  SDL_Quit();
}

foundation::QueuedEventLoop& SdlHost::loop() {
  return *_loop;
}

std::unique_ptr<HostWindow> SdlHost::createWindow(const WindowOptions& options,
                                                  std::uint32_t viewId) {
  auto window = std::make_unique<SdlWindow>(*this, options);
  _viewBySdlWindow[window->sdlId()] = viewId;
  if (_accessibility) _accessibility->windowOpened(viewId);
  return window;
}

void SdlHost::frameScheduled() {}

void SdlHost::setCursor(Cursor cursor) {
  if (cursor == _cursor) return;
  _cursor = cursor;
  SdlCursor& shape = cursor == Cursor::hand ? _hand : _arrow;
  if (shape == nullptr) {
    shape.reset(SDL_CreateSystemCursor(cursor == Cursor::hand ? SDL_SYSTEM_CURSOR_HAND
                                                              : SDL_SYSTEM_CURSOR_ARROW));
  }
  SDL_SetCursor(shape.get());
}

int SdlHost::run(Binding& binding) {
  using namespace std::chrono;
  while (BindingAccess::keepsRunning(binding)) {
    _loop->runPending();
    BindingAccess::drawScheduledFrames(binding);
    if (!BindingAccess::keepsRunning(binding)) break;
    if (!_accessibilityStarted && binding.statistics().frames > 0) {
      _accessibilityStarted = true;
      _accessibility = startAccessibilityBridge(binding);
    }

    bool frameDue = false;
    std::size_t openWindows = 0;
    BindingAccess::forEachView(binding, [&](WindowView& view) {
      frameDue = frameDue || view.frameScheduled();
      ++openWindows;
    });
    int timeoutMs = -1;
    if (frameDue || _loop->hasPostedWork()) {
      timeoutMs = 0;
    } else if (auto deadline = _loop->nextDeadline()) {
      const auto wait = ceil<milliseconds>(*deadline - steady_clock::now()).count();
      timeoutMs = static_cast<int>(std::max<long long>(0, wait));
    }
    // Asleep for a while (a timer far off, such as the next scheduled check, or none): what the
    // frames and the windows closed since the last such sleep freed need not stay resident
    // meanwhile.
    constexpr int kLongSleepMs = 1000;
    const MemoryMark mark{binding.statistics().frames, openWindows};
    if ((timeoutMs < 0 || timeoutMs >= kLongSleepMs) && mark != _memoryGivenBackAt) {
      _memoryGivenBackAt = mark;
      giveFreedMemoryBack();
    }
    SDL_Event event;
    const int got = timeoutMs < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeoutMs);
    if (got == 0) continue;
    dispatch(event, binding);
    while (SDL_PollEvent(&event) != 0) dispatch(event, binding);
  }
  return 0;
}

namespace {

KeyName keyNameOf(SDL_Keycode key) {
  switch (key) {
    case SDLK_TAB:
      return KeyName::tab;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return KeyName::enter;
    case SDLK_SPACE:
      return KeyName::space;
    case SDLK_ESCAPE:
      return KeyName::escape;
    default:
      return KeyName::other;
  }
}

void sendButton(WindowView& view, const SDL_MouseButtonEvent& button, double scale) {
  if (button.button != SDL_BUTTON_LEFT) return;
  view.handlePointer({button.type == SDL_MOUSEBUTTONDOWN ? PointerKind::down : PointerKind::up,
                      {button.x / scale, button.y / scale}});
}

void sendWheel(WindowView& view, const SDL_MouseWheelEvent& wheel) {
  // SDL counts notches away from the user as positive: that scrolls the content back up.
  const int notches = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? wheel.y : -wheel.y;
  if (notches != 0) view.handleScroll(notches * ScrollBox::kWheelStep);
}

void sendKey(WindowView& view, const SDL_KeyboardEvent& event) {
  const KeyName key = keyNameOf(event.keysym.sym);
  // A held Enter or Space presses its button once: auto-repeat must not press it again (an
  // action like "install" is not meant to run twice). A held Tab keeps moving focus.
  const bool activates = key == KeyName::enter || key == KeyName::space;
  if (event.repeat != 0 && activates) return;
  view.handleKey({key, (event.keysym.mod & KMOD_SHIFT) != 0});
}

}  // namespace

WindowView* SdlHost::viewFor(std::uint32_t sdlWindow, Binding& binding) const {
  auto found = _viewBySdlWindow.find(sdlWindow);
  return found == _viewBySdlWindow.end() ? nullptr : BindingAccess::view(binding, found->second);
}

void SdlHost::dispatch(const SDL_Event& event, Binding& binding) {
  switch (event.type) {
    case SDL_WINDOWEVENT:
      handleWindowEvent(event.window, binding);
      break;
    case SDL_MOUSEMOTION:
      if (WindowView* view = viewFor(event.motion.windowID, binding)) {
        const double scale = sdlWindowOf(*view)->scale();
        view->handlePointer({PointerKind::move, {event.motion.x / scale, event.motion.y / scale}});
      }
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      if (WindowView* view = viewFor(event.button.windowID, binding)) {
        sendButton(*view, event.button, sdlWindowOf(*view)->scale());
      }
      break;
    case SDL_MOUSEWHEEL:
      if (WindowView* view = viewFor(event.wheel.windowID, binding)) sendWheel(*view, event.wheel);
      break;
    case SDL_KEYDOWN:
      if (WindowView* view = viewFor(event.key.windowID, binding)) sendKey(*view, event.key);
      break;
    case SDL_QUIT:
      // Asked to end (SIGTERM, SIGINT, the session closing): close every window through the
      // toolkit, so that states are disposed as when the user closes them.
      binding.closeAllWindows();
      _viewBySdlWindow.clear();
      break;
    default:
      // The wake-up event needs no handling: the loop runs posted work on its next turn.
      break;
  }
}

void SdlHost::handleWindowEvent(const SDL_WindowEvent& event, Binding& binding) {
  WindowView* view = viewFor(event.windowID, binding);
  if (view == nullptr) return;
  switch (event.event) {
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      view->handleResize();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      // Drawn anew at the new display's scale.
      if (sdlWindowOf(*view)->displayChanged(event.data1)) view->handleResize();
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      sdlWindowOf(*view)->presentAll();
      break;
    case SDL_WINDOWEVENT_LEAVE:
      view->handlePointer({PointerKind::leave, {}});
      break;
    case SDL_WINDOWEVENT_CLOSE:
      _viewBySdlWindow.erase(event.windowID);
      binding.closeWindow(view->id());
      break;
    default:
      break;
  }
}

}  // namespace toolkit::detail
