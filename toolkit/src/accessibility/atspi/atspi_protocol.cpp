/*
 * Turns the toolkit's roles, state lists and strings into the values AT-SPI messages carry. The
 * GVariants it returns are floating, so the container they are packed into, or the first owner
 * that sinks them, takes them over.
 */
#include "accessibility/atspi/atspi_protocol.h"

#include <array>

#include "support/c_owner.h"

namespace toolkit::detail::atspi {

AtspiRole roleOf(SemanticsRole role) {
  switch (role) {
    case SemanticsRole::label:
      return ATSPI_ROLE_LABEL;
    case SemanticsRole::heading:
      return ATSPI_ROLE_HEADING;
    case SemanticsRole::pushButton:
      return ATSPI_ROLE_PUSH_BUTTON;
    case SemanticsRole::progressBar:
      return ATSPI_ROLE_PROGRESS_BAR;
    case SemanticsRole::dialog:
      return ATSPI_ROLE_DIALOG;
  }
  return ATSPI_ROLE_INVALID;
}

GVariant* stateSet(const std::vector<AtspiStateType>& states) {
  std::array<std::uint32_t, 2> words{};
  for (AtspiStateType state : states) {
    const auto bit = static_cast<std::uint32_t>(state);
    // State 33 sets bit 1 of the second word (33 / 32 = 1, 33 % 32 = 1); a state of 64 or more
    // makes at() throw.
    words.at(bit / 32) |= 1u << (bit % 32);
  }
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("au"));
  for (std::uint32_t word : words) g_variant_builder_add(&builder, "u", word);
  return g_variant_builder_end(&builder);
}

std::string validUtf8(std::string_view text) {
  // Without a NUL, find gives npos and substr keeps the whole text.
  const std::string_view untilNul = text.substr(0, text.find('\0'));
  if (untilNul.empty()) return {};
  const COwner<gchar, g_free> valid(
      g_utf8_make_valid(untilNul.data(), static_cast<gssize>(untilNul.size())));
  return valid.get();
}

GVariant* textVariant(std::string_view text) {
  return g_variant_new_string(validUtf8(text).c_str());
}

}  // namespace toolkit::detail::atspi
