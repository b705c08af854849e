/*
 * Wraps the home page in the title, the theme and a default text style taken from that theme, and
 * throws std::logic_error when there is no home page.
 */
#include "toolkit/material/material_app.h"

#include <stdexcept>

#include "toolkit/widgets/interaction.h"
#include "toolkit/widgets/text.h"

namespace toolkit {

WidgetPtr MaterialApp::build(BuildContext&) const {
  if (!_options.home) throw std::logic_error("MaterialApp needs a home page, got nothing");
  return make<Title>(
      _options.title,
      make<Theme>(_options.theme,
                  make<DefaultTextStyle>(_options.theme.textTheme.bodyMedium, _options.home)));
}

}  // namespace toolkit
