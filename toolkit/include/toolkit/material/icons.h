#pragma once

// The design system's icons, as code points of its icon font. Start with
// `make<Icon>(Icons::add)`.

#include "toolkit/widgets/text.h"

namespace toolkit::Icons {

// Code points of the design system's icon font.
inline const IconData add{0xE145, "Material Icons"};

}  // namespace toolkit::Icons
