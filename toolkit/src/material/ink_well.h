#pragma once

// The pressable part of a Material control: it takes taps, hover, keyboard focus and Enter/Space,
// shows the hand cursor, and paints one state layer at a time (hover, focus) or a ripple spreading
// from the point of contact. Buttons wrap their content in one, inside the surface that clips it.

#include <functional>
#include <string>

#include "toolkit/color.h"
#include "toolkit/widget.h"

namespace toolkit::detail {

// Overlay opacities: the design system uses stronger ones on coloured surfaces than on light ones.
struct InkOpacities {
  double hover;
  double focus;
  double ripple;
};
inline constexpr InkOpacities kInkOnColour{0.08, 0.24, 0.24};
inline constexpr InkOpacities kInkOnLight{0.04, 0.12, 0.10};

class InkWell final : public StatefulWidget {
 public:
  struct Options {
    Color color;  // the colour of the content, which the overlays take
    InkOpacities opacities = kInkOnLight;
    std::function<void()> onPressed;
    // What a reader calls the control; when empty, the texts inside it name it.
    std::string semanticsLabel;
    // Told when the pointer enters or leaves and when a press starts or ends, for controls whose
    // elevation follows them.
    std::function<void(bool hovered, bool pressed)> onHighlightChange;
    WidgetPtr child;
  };
  explicit InkWell(Options options) : _options(std::move(options)) {}
  const Options& options() const { return _options; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  Options _options;
};

}  // namespace toolkit::detail
