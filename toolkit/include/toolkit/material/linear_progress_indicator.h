#pragma once

// A Material progress bar, for work of known or unknown size. Start with
// `make<LinearProgressIndicator>(0.5)` or `make<LinearProgressIndicator>()`.

#include <optional>

#include "toolkit/widget.h"

namespace toolkit {

// A thin bar that fills in the primary colour over a light track. Given a value (0 to 1) it shows
// that much done; without one it sweeps from start to end for as long as it is on screen, for
// work whose size is not known yet.
class LinearProgressIndicator final : public StatefulWidget {
 public:
  static constexpr double kHeight = 4;

  explicit LinearProgressIndicator(std::optional<double> value = std::nullopt) : _value(value) {}
  const std::optional<double>& value() const { return _value; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  std::optional<double> _value;
};

}  // namespace toolkit
