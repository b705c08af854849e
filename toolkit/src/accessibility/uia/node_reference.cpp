#include "accessibility/uia/node_reference.h"

#include <chrono>
#include <deque>
#include <mutex>

#include "foundation/uncaught_error.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"

namespace toolkit::detail::uia {
namespace {

// Long enough for a window thread busy drawing a frame on a slow machine; short enough that a
// reader asking a hung program moves on.
constexpr UINT kWindowThreadTimeoutMs = 5000;

struct QueuedWork {
  std::mutex mutex;
  const std::function<void()>* work = nullptr;  // cleared once run, or when the caller gave up
};

struct WorkQueue {
  std::mutex mutex;
  std::deque<std::shared_ptr<QueuedWork>> pending;
};

WorkQueue& workQueue() {
  static WorkQueue queue;
  return queue;
}

}  // namespace

WindowView* NodeReference::view() const {
  if (state == nullptr || state->binding == nullptr) return nullptr;
  WindowView* found = BindingAccess::view(*state->binding, viewId);
  if (found == nullptr || isWindow()) return found;
  SemanticsOwner& semantics = found->semantics();
  if (!semantics.contains(node) || !semantics.parent(node)) return nullptr;
  return found;
}

UINT runWorkMessage() {
  static const UINT kMessage = RegisterWindowMessageW(L"toolkit.accessibility.runQueuedWork");
  return kMessage;
}

void runQueuedWork() {
  for (;;) {
    std::shared_ptr<QueuedWork> next;
    {
      const std::lock_guard lock(workQueue().mutex);
      if (workQueue().pending.empty()) return;
      next = std::move(workQueue().pending.front());
      workQueue().pending.pop_front();
    }
    // Held while the work runs, so that a caller giving up waits for work already started.
    const std::lock_guard lock(next->mutex);
    if (next->work != nullptr) (*std::exchange(next->work, nullptr))();
  }
}

HRESULT onWindowThread(HWND window, const std::function<void()>& work) {
  if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    work();
    return S_OK;
  }
  auto queued = std::make_shared<QueuedWork>();
  queued->work = &work;
  {
    const std::lock_guard lock(workQueue().mutex);
    workQueue().pending.push_back(queued);
  }
  DWORD_PTR unused = 0;
  const bool delivered = SendMessageTimeoutW(window, runWorkMessage(), 0, 0, SMTO_NORMAL,
                                             kWindowThreadTimeoutMs, &unused) != 0;
  const std::lock_guard lock(queued->mutex);
  if (queued->work == nullptr) return S_OK;
  queued->work = nullptr;        // never run once this call has returned
  if (delivered) return E_FAIL;  // the window answered without running it: not ours any more
  return IsWindow(window) != FALSE ? kTimeout : kElementNotAvailable;
}

HRESULT withView(const NodeReference& reference, const std::function<HRESULT(WindowView&)>& work) {
  HRESULT result = kElementNotAvailable;
  const HRESULT delivered = onWindowThread(reference.window, [&] {
    try {
      if (WindowView* view = reference.view()) result = work(*view);
    } catch (...) {
      foundation::reportUncaughtError(std::current_exception());
      result = E_FAIL;
    }
  });
  return FAILED(delivered) ? delivered : result;
}

}  // namespace toolkit::detail::uia
