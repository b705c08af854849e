#pragma once

#include <SDL2/SDL.h>

#include "support/c_owner.h"

namespace toolkit::detail {

using SdlWindowHandle = COwner<SDL_Window, SDL_DestroyWindow>;
using SdlSurface = COwner<SDL_Surface, SDL_FreeSurface>;
using SdlCursor = COwner<SDL_Cursor, SDL_FreeCursor>;

}  // namespace toolkit::detail
