#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/clock.h"

namespace updater::detail {

// Dates as RSS writes them (RFC 822 with four-digit years): "Tue, 04 Mar 2025 10:00:00 +0000".
// The day name and the seconds are optional; zones are numeric offsets, "GMT", "UT" or "Z".
[[nodiscard]] std::optional<foundation::WallTime> parseRfc822Date(std::string_view text);
// Always in UTC with a "+0000" zone, to the second.
std::string formatRfc822Date(foundation::WallTime time);

}  // namespace updater::detail
