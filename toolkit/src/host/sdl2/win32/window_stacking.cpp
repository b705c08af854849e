// On Windows an owned window always stands above its owner, goes with it when it is minimised,
// and has no taskbar button of its own: being owned is what makes a window a dialog there.

#include "host/sdl2/window_stacking.h"

#include <SDL_syswm.h>
#include <windows.h>

namespace toolkit::detail {
namespace {

HWND handleOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_WINDOWS) {
    return nullptr;
  }
  return info.info.win.window;
}

}  // namespace

void markAsDialog(SDL_Window*) {}

void setDialogOwner(SDL_Window* dialog, SDL_Window* owner) {
  HWND dialogHandle = handleOf(dialog);
  HWND ownerHandle = handleOf(owner);
  if (dialogHandle == nullptr || ownerHandle == nullptr) return;
  // For a top-level window GWLP_HWNDPARENT names its owner, not a parent.
  SetWindowLongPtrW(dialogHandle, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(ownerHandle));
}

void bringForward(SDL_Window* window) {
  SDL_RaiseWindow(window);
}

void giveKeyboardTo(SDL_Window*) {
  // Windows activates the owner of a window that closes by itself.
}

}  // namespace toolkit::detail
