#pragma once

// The ink of a pressable surface: a state layer (hover, focus) and a ripple spreading from the
// point of contact. Drawn over the surface's colour and clipped to its shape by the surface.

#include "rendering/render_box.h"
#include "toolkit/color.h"
#include "toolkit/widgets/layout.h"

namespace toolkit::detail {

struct InkStyle {
  Color color;
  double stateOpacity = 0;  // hover or focus layer
  Offset rippleCenter;
  double rippleRadius = 0;
  double rippleOpacity = 0;
  friend bool operator==(const InkStyle&, const InkStyle&) = default;
};

class Ink final : public SingleChildWidget {
 public:
  Ink(InkStyle style, WidgetPtr child) : SingleChildWidget(std::move(child)), _style(style) {}
  std::unique_ptr<RenderBox> createRenderObject() const override;
  void updateRenderObject(RenderBox& box) const override;

 private:
  InkStyle _style;
};

}  // namespace toolkit::detail
