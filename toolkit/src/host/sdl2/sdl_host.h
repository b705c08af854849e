#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

#include "accessibility/accessibility.h"
#include "host/host.h"
#include "host/sdl2/sdl_owners.h"

namespace toolkit::detail {

class SdlWindow;
class WindowView;

// Real windows through SDL2 with software surfaces: no GPU needed, and the loop sleeps in
// SDL_WaitEvent when nothing is due.
class SdlHost final : public Host {
 public:
  // Throws std::runtime_error when there is no display to open windows on.
  SdlHost();
  ~SdlHost() override;

  foundation::QueuedEventLoop& loop() override;
  std::unique_ptr<HostWindow> createWindow(const WindowOptions& options,
                                           std::uint32_t viewId) override;
  int run(Binding& binding) override;
  void frameScheduled() override;

  // The first display's scale, which windows open at; each window then follows its display's.
  double scale() const { return _scale; }
  void setCursor(Cursor cursor);

  // ---- told by the windows ----
  void windowOpened(SdlWindow& window);
  // The window is on screen for the first time: a dialog comes forward, and a window that has
  // dialogs (they may have shown before it) puts them back above itself.
  void windowShown(SdlWindow& window);
  // A dialog that had the keyboard hands it back to its owner.
  void windowClosing(SdlWindow& window);

 private:
  // Hands one SDL event to the window view it is for.
  void dispatch(const SDL_Event& event, Binding& binding);
  void handleWindowEvent(const SDL_WindowEvent& event, Binding& binding);
  WindowView* viewFor(std::uint32_t sdlWindow, Binding& binding) const;

  class Loop;
  std::unique_ptr<Loop> _loop;
  // Started once the first frame is on screen.
  std::unique_ptr<AccessibilityBridge> _accessibility;
  bool _accessibilityStarted = false;
  // The frames drawn and the windows open when freed memory was last given back.
  struct MemoryMark {
    std::size_t frames = 0;
    std::size_t openWindows = 0;
    bool operator==(const MemoryMark&) const = default;
  };
  MemoryMark _memoryGivenBackAt;
  double _scale = 1;
  std::map<std::uint32_t, std::uint32_t> _viewBySdlWindow;
  std::vector<SdlWindow*> _windows;  // open, in the order they were opened
  SdlCursor _arrow;
  SdlCursor _hand;
  Cursor _cursor = Cursor::arrow;
};

}  // namespace toolkit::detail
