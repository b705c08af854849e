#pragma once

// What the toolkit's own parts need from the binding beyond what applications see: the host, the
// window views, frame drawing and the run loop's keep-alive.

#include <functional>
#include <memory>

#include "toolkit/binding.h"

namespace toolkit::detail {

class BindingAccess {
 public:
  // Makes a binding on `host` the process's binding; the widget tester does this before the
  // program under test starts. Throws std::logic_error when a binding is up already.
  static Binding& install(std::unique_ptr<Host> host);
  static std::unique_ptr<Binding> uninstall();

  static Host& host(Binding& binding) { return *binding._host; }
  static FrameStatistics& statistics(Binding& binding) { return binding._statistics; }
  static WindowView* view(const Binding& binding, WindowId id) { return binding.view(id); }
  static void forEachView(const Binding& binding, const std::function<void(WindowView&)>& visit) {
    binding.forEachView(visit);
  }
  // Draws the frames that are due in every window. Hosts call it after handling input.
  static void drawScheduledFrames(Binding& binding) { binding.drawScheduledFrames(); }
  // Whether the loop has reason to go on: an open window, or a RunLoopHold.
  static bool keepsRunning(const Binding& binding) { return binding.keepsRunning(); }
};

// Keeps the binding's loop running while it lives, though no window is open: the program's
// `main` holds one while it awaits start-up work.
class RunLoopHold {
 public:
  explicit RunLoopHold(Binding& binding);
  ~RunLoopHold();
  RunLoopHold(const RunLoopHold&) = delete;
  RunLoopHold& operator=(const RunLoopHold&) = delete;

 private:
  Binding& _binding;
};

}  // namespace toolkit::detail
