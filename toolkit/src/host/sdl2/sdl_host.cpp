#include "host/sdl2/sdl_host.h"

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
#include "host/sdl2/sdl_window.h"
#include "host/sdl2/window_stacking.h"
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

void SdlHost::windowOpened(SdlWindow& window) {
  _windows.push_back(&window);
}

void SdlHost::windowShown(SdlWindow& window) {
  if (window.isDialog()) {
    bringForward(window.sdlWindow());
    return;
  }
  // Without a window manager, a window that maps goes on top of every other; with one, it may
  // also take the focus. Either way its dialogs come back above it, the newest last, with the
  // keyboard.
  for (SdlWindow* dialog : _windows) {
    if (dialog->isDialog() && dialog->shown() && dialog->ownerId() == window.sdlId()) {
      bringForward(dialog->sdlWindow());
    }
  }
}

void SdlHost::windowClosing(SdlWindow& window) {
  std::erase(_windows, &window);
  if (!window.isDialog() || SDL_GetKeyboardFocus() != window.sdlWindow()) return;
  SDL_Window* owner = SDL_GetWindowFromID(window.ownerId());
  if (owner != nullptr && (SDL_GetWindowFlags(owner) & SDL_WINDOW_SHOWN) != 0) {
    giveKeyboardTo(owner);
  }
}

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
