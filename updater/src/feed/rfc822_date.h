#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/clock.h"
#include "updater/expected.h"

namespace updater::detail {

// Dates as RSS writes them (RFC 822 with four-digit years): "Tue, 04 Mar 2025 10:00:00 +0000".
// The day name and the seconds are optional; zones are numeric offsets, "GMT", "UT" or "Z".
// The error says why the text is refused: it is not such a date, or it is one that wall time
// cannot hold (foundation::wallTimeFrom).
[[nodiscard]] Expected<foundation::WallTime, std::string> parseRfc822Date(std::string_view text);
// Always in UTC with a "+0000" zone, to the second.
std::string formatRfc822Date(foundation::WallTime time);

}  // namespace updater::detail
