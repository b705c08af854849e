#pragma once

// The design system's icons, as code points of its icon font. Start with
// `make<Icon>(Icons::add)`.

#include "toolkit/widgets/text.h"

namespace toolkit::Icons {

// Code points of the design system's icon font, named as an application picks them, like an
// enumeration's members.
inline const IconData add{0xE145, "Material Icons"};  // NOLINT(readability-identifier-naming)

}  // namespace toolkit::Icons
