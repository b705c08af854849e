// On X11 through Xlib, as SDL2 offers no dialog type and focuses only where a window manager
// does: without one, the window that maps last covers the others, and nobody gives the keyboard
// to anyone. Other video drivers (Wayland) leave it to SDL and the compositor.

#include "host/sdl2/window_stacking.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <optional>

namespace toolkit::detail {
namespace {

struct X11Window {
  Display* display;
  Window window;
};

std::optional<X11Window> x11WindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  return X11Window{info.info.x11.display, info.info.x11.window};
}

// Only a window that is mapped, and whose ancestors are, may take the focus: X refuses any other.
bool viewable(const X11Window& x11) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(x11.display, x11.window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

void focus(const X11Window& x11) {
  if (!viewable(x11)) return;
  // A window manager, where there is one, is asked first (_NET_ACTIVE_WINDOW), so that it
  // raises and focuses the window by its own rules; without one, nobody else would, so the focus
  // is set directly as well. With a manager that is harmless: it sees the change.
  XEvent activate{};
  activate.xclient.type = ClientMessage;
  activate.xclient.window = x11.window;
  activate.xclient.message_type = XInternAtom(x11.display, "_NET_ACTIVE_WINDOW", False);
  activate.xclient.format = 32;
  activate.xclient.data.l[0] = 1;  // source: the application itself
  activate.xclient.data.l[1] = CurrentTime;
  XSendEvent(x11.display, DefaultRootWindow(x11.display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &activate);
  XSetInputFocus(x11.display, x11.window, RevertToParent, CurrentTime);
}

}  // namespace

void markAsDialog(SDL_Window* window) {
  const auto x11 = x11WindowOf(window);
  if (!x11) return;
  Atom dialog = XInternAtom(x11->display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  XChangeProperty(x11->display, x11->window,
                  XInternAtom(x11->display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&dialog), 1);
  XFlush(x11->display);
}

void setDialogOwner(SDL_Window* dialog, SDL_Window* owner) {
  const auto dialogX11 = x11WindowOf(dialog);
  const auto ownerX11 = x11WindowOf(owner);
  if (!dialogX11 || !ownerX11) return;
  XSetTransientForHint(dialogX11->display, dialogX11->window, ownerX11->window);
  XFlush(dialogX11->display);
}

void bringForward(SDL_Window* window) {
  const auto x11 = x11WindowOf(window);
  if (!x11) {
    SDL_RaiseWindow(window);
    return;
  }
  XRaiseWindow(x11->display, x11->window);
  focus(*x11);
  XFlush(x11->display);
}

void giveKeyboardTo(SDL_Window* window) {
  const auto x11 = x11WindowOf(window);
  if (!x11) return;
  focus(*x11);
  XFlush(x11->display);
}

}  // namespace toolkit::detail
