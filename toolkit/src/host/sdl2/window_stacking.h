#pragma once

// How the window system is told that a window is a dialog of another, and asked to bring one
// forward. One implementation per platform (posix/ for X11, win32/); what a platform cannot do
// is left to its window manager.

#include <SDL2/SDL.h>

namespace toolkit::detail {

// Marks a window that has not shown yet as a dialog, which window managers read when it maps
// (X11: _NET_WM_WINDOW_TYPE_DIALOG).
void markAsDialog(SDL_Window* window);

// Makes `dialog` belong to `owner`, so that the window system keeps it above it (X11:
// WM_TRANSIENT_FOR; Windows: the owner window).
void setDialogOwner(SDL_Window* dialog, SDL_Window* owner);

// Raises a window that is on screen above the others and gives it the keyboard focus, with or
// without a window manager.
void bringForward(SDL_Window* window);

// Gives the keyboard focus to a window that is on screen, without restacking it: the owner of a
// dialog that closed while it had the focus.
void giveKeyboardTo(SDL_Window* window);

}  // namespace toolkit::detail
