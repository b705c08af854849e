// The baseline for the program's start-up: an SDL window of the same size that fills itself with
// the page background once, presents it, and then only waits for events.

#include <SDL2/SDL.h>

#include <cstdio>
#include <memory>

namespace {

struct SdlSession {
  SdlSession() {
    // A plain software surface: left to itself SDL backs the window surface with an OpenGL
    // renderer, which on a display without a GPU loads a software rasteriser and its threads.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    ok = SDL_Init(SDL_INIT_VIDEO) == 0;
  }
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
  bool ok = false;
};

struct WindowDestroyer {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};
using WindowHandle = std::unique_ptr<SDL_Window, WindowDestroyer>;

bool fill(SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return false;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0xFA, 0xFA, 0xFA));
  return SDL_UpdateWindowSurface(window) == 0;
}

}  // namespace

int main(int, char**) {
  SdlSession sdl;
  if (!sdl.ok) {
    std::fprintf(stderr, "bare_sdl_window: %s\n", SDL_GetError());
    return 1;
  }
  WindowHandle window(SDL_CreateWindow("Bare SDL window", SDL_WINDOWPOS_CENTERED,
                                       SDL_WINDOWPOS_CENTERED, 1280, 720, SDL_WINDOW_RESIZABLE));
  if (!window || !fill(window.get())) {
    std::fprintf(stderr, "bare_sdl_window: %s\n", SDL_GetError());
    return 1;
  }
  for (SDL_Event event; SDL_WaitEvent(&event) != 0;) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_WINDOWEVENT && (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                                          event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)) {
      fill(window.get());
    }
  }
  return 0;
}
