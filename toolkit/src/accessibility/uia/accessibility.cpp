// UI Automation and MSAA on Windows. Readers ask a window for its objects with WM_GETOBJECT, which
// the window procedure SDL gave each window answers through a procedure of ours put in front of it.
// Nothing is loaded or compared until the first such question: until then the bridge only keeps
// its procedure on each window. Readers' calls come on threads of their own and are answered on
// the window's thread (node_reference.h).

#include "accessibility/accessibility.h"

#include <map>
#include <memory>

#include "accessibility/uia/node_reference.h"
#include "accessibility/uia/window_publisher.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"
#include "toolkit/binding.h"

namespace toolkit::detail {
namespace {

using uia::WindowPublisher;

// One window's procedure, ours in front of SDL's.
struct HookedWindow {
  WNDPROC previous = nullptr;
  std::unique_ptr<WindowPublisher> publisher;
};

// The windows hooked, by handle; used on the user-interface thread only, which is where their
// procedure runs.
std::map<HWND, HookedWindow>& hookedWindows() {
  static std::map<HWND, HookedWindow> windows;
  return windows;
}

void unhook(HWND window) {
  auto found = hookedWindows().find(window);
  if (found == hookedWindows().end()) return;
  found->second.publisher->windowDestroyed();
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(found->second.previous));
  hookedWindows().erase(found);
}

LRESULT CALLBACK hookedProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto found = hookedWindows().find(window);
  if (found == hookedWindows().end()) return DefWindowProcW(window, message, wParam, lParam);
  const WNDPROC previous = found->second.previous;
  if (message == WM_GETOBJECT) {
    if (auto answer = found->second.publisher->answerGetObject(wParam, lParam)) return *answer;
  } else if (message == uia::runWorkMessage()) {
    uia::runQueuedWork();
    return 1;
  } else if (message == WM_NCDESTROY) {
    unhook(window);
  }
  return CallWindowProcW(previous, window, message, wParam, lParam);
}

class UiaBridge final : public AccessibilityBridge {
 public:
  explicit UiaBridge(Binding& binding) : _binding(binding) {
    _state->binding = &binding;
    // Readers' calls to the MSAA objects come through COM into this thread's apartment, so that
    // they are answered on this thread, between events.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    _comInitialised = com == S_OK || com == S_FALSE;
    BindingAccess::forEachView(binding, [this](WindowView& view) { hook(view); });
  }

  ~UiaBridge() override {
    // Objects readers still hold answer that their element is gone from now on.
    _state->binding = nullptr;
    for (HWND window : _hooked) unhook(window);
    if (_comInitialised) CoUninitialize();
  }

  UiaBridge(const UiaBridge&) = delete;
  UiaBridge& operator=(const UiaBridge&) = delete;

  void windowOpened(std::uint32_t viewId) override {
    // The window's view exists once the code that opens it has returned.
    _binding.loop().post([weak = std::weak_ptr(_alive), this, viewId] {
      if (weak.expired()) return;
      if (WindowView* view = BindingAccess::view(_binding, viewId)) hook(*view);
    });
  }

 private:
  void hook(WindowView& view) {
    auto* window = reinterpret_cast<HWND>(view.host().platformHandle());
    if (window == nullptr || hookedWindows().contains(window)) return;
    HookedWindow hooked;
    hooked.publisher =
        std::make_unique<WindowPublisher>(uia::NodeReference{_state, window, view.id()}, view);
    hooked.previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&hookedProcedure)));
    hookedWindows()[window] = std::move(hooked);
    std::erase_if(_hooked, [](HWND gone) { return !hookedWindows().contains(gone); });
    _hooked.push_back(window);
  }

  Binding& _binding;
  std::shared_ptr<uia::BridgeState> _state = std::make_shared<uia::BridgeState>();
  std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
  std::vector<HWND> _hooked;
  bool _comInitialised = false;
};

}  // namespace

std::unique_ptr<AccessibilityBridge> startAccessibilityBridge(Binding& binding) {
  return std::make_unique<UiaBridge>(binding);
}

}  // namespace toolkit::detail
