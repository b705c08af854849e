#pragma once

// The toolkit's binding to the platform: the event loop of the user-interface thread, the fonts
// and the top-level windows. A program starts here: its `main` returns `toolkit::runMain(start)`,
// where `start` is a task that calls `Binding::ensureInitialized()`, then `runApp(make<MyApp>())`.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/event_loop.h"
#include "foundation/task.h"
#include "toolkit/geometry.h"
#include "toolkit/widget.h"

namespace toolkit {

namespace detail {
class BindingAccess;
class Host;
class RunLoopHold;
class WindowView;
}  // namespace detail

using WindowId = std::uint32_t;

// What a window is to the program, and so to the window system.
enum class WindowKind {
  // A window of its own, such as the program's page.
  standalone,
  // A dialog of the program's window (the one runApp() attaches), whether that window opens before
  // or after it: it stands above that window, and takes the keyboard when it shows. A dialog that
  // shows before the program's window is raised above it again once that window shows.
  dialog,
};

struct WindowOptions {
  Size size{1280, 720};
  Size minimumSize{360, 400};
  WindowKind kind = WindowKind::standalone;
};

// Counters a program or a test can read to see what the toolkit did.
struct FrameStatistics {
  std::size_t frames = 0;   // frames drawn, in all windows
  std::size_t builds = 0;   // build operations run
  std::size_t layouts = 0;  // boxes laid out: their size and their children's places worked out
};

class Binding {
 public:
  // The binding of this process, brought up on first call: the platform's windowing system and
  // the fonts. Later calls return the same binding. Throws std::runtime_error naming what is
  // missing (display, font) when the platform cannot be brought up.
  static Binding& ensureInitialized();
  // The binding that is up, or nullptr.
  static Binding* instance();

  ~Binding();
  Binding(const Binding&) = delete;
  Binding& operator=(const Binding&) = delete;

  foundation::EventLoop& loop();

  // Opens a top-level window showing `root`, schedules its first frame and returns at once.
  WindowId openWindow(WidgetPtr root, const WindowOptions& options = {});
  void closeWindow(WindowId id);
  // Gives an open window a new size and least size (a window whose content changes size, say);
  // what it shows is laid out again for its next frame. A window that is gone is left alone.
  void resizeWindow(WindowId id, Size size, Size minimumSize);
  // Closes every open window, each as when the user closes it.
  void closeAllWindows();
  // The program's own window, attached by runApp(), while it is open. Closing it closes every
  // other window too (an updater's dialog, say), so that the program ends with it.
  std::optional<WindowId> applicationWindow() const;
  std::size_t windowCount() const;
  // Runs the event loop until the last window is closed; returns the process exit status.
  int run();

  // Completes on the loop once a frame has been drawn in some window, at once when one has been.
  // Start-up work that is not urgent awaits it, so as not to hold up the program's first window.
  foundation::Task<void> firstFrameDrawn();

  const FrameStatistics& statistics() const { return _statistics; }

 private:
  // The toolkit's own parts (hosts, window views, the widget tester) reach the members below
  // through detail::BindingAccess; applications have no use for them.
  friend class detail::BindingAccess;
  friend class detail::RunLoopHold;
  friend void runApp(WidgetPtr root);

  explicit Binding(std::unique_ptr<detail::Host> host);
  static void install(std::unique_ptr<Binding> binding);
  static std::unique_ptr<Binding> uninstall();
  detail::WindowView* view(WindowId id) const;
  detail::WindowView* applicationView() const;
  // Makes the dialogs open so far belong to the program's window, now that it is there.
  void ownDialogs();
  void forEachView(const std::function<void(detail::WindowView&)>& visit) const;
  void drawScheduledFrames();
  bool keepsRunning() const;

  struct Windows;
  std::unique_ptr<detail::Host> _host;
  std::unique_ptr<Windows> _windows;
  FrameStatistics _statistics;
};

// Attaches `root` as the root of the program's main window, schedules the first frame and
// returns at once. Needs the binding to be up.
void runApp(WidgetPtr root);

// The platform runner: starts `main` on the user-interface thread and runs the event loop until
// the last window closes. A failure of `main` goes to the report of uncaught errors; when it comes
// before any window is open the process ends with status 1.
int runMain(foundation::Task<void> (*main)());

}  // namespace toolkit
