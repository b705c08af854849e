#pragma once

#include <functional>

#include "framework/window_view.h"

namespace toolkit::detail {

// Calls back once per frame while running; stops by itself when the callback returns false and
// when destroyed. States use it to drive their animations.
class Ticker {
 public:
  Ticker() = default;
  ~Ticker() { stop(); }
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

  void start(WindowView& view, std::function<bool(foundation::SteadyTime)> onTick) {
    if (_view != nullptr) return;
    _view = &view;
    _id = view.addTicker([this, onTick = std::move(onTick)](foundation::SteadyTime now) {
      const bool more = onTick(now);
      if (!more) _view = nullptr;
      return more;
    });
  }
  void stop() {
    if (_view != nullptr) _view->removeTicker(_id);
    _view = nullptr;
  }
  bool running() const { return _view != nullptr; }

 private:
  WindowView* _view = nullptr;
  TickerId _id = 0;
};

}  // namespace toolkit::detail
