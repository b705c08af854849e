#include "toolkit/binding.h"

#include <coroutine>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "foundation/main_loop.h"
#include "foundation/uncaught_error.h"
#include "foundation/waiting_frame.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"
#include "host/host.h"
#include "host/sdl2/sdl_host.h"
#include "painting/fonts.h"
#include "painting/shadow.h"

namespace toolkit {
namespace {
std::unique_ptr<Binding>& installed() {
  static std::unique_ptr<Binding> binding;
  return binding;
}
}  // namespace

struct Binding::Windows {
  std::map<WindowId, std::unique_ptr<detail::WindowView>> views;
  WindowId nextId = 1;
  int keepAlive = 0;
  std::optional<WindowId> application;
  std::vector<WindowId> dialogs;  // of the application's window, in the order they opened
  std::vector<foundation::WaitingFrame> awaitingFirstFrame;
};

Binding::Binding(std::unique_ptr<detail::Host> host)
    : _host(std::move(host)), _windows(std::make_unique<Windows>()) {
  foundation::setMainLoop(&_host->loop());
}

Binding::~Binding() {
  _windows->views.clear();
  foundation::setMainLoop(nullptr);
}

Binding& Binding::ensureInitialized() {
  if (Binding* existing = instance()) return *existing;
  auto host = std::make_unique<detail::SdlHost>();
  // Fonts are needed by the first frame anyway; loading them here turns a missing font into a
  // clear start-up error rather than boxes on screen.
  detail::FontSystem::instance();
  return detail::BindingAccess::install(std::move(host));
}

Binding* Binding::instance() {
  return installed().get();
}

void Binding::install(std::unique_ptr<Binding> binding) {
  if (installed()) throw std::logic_error("a binding is up already: there is one per process");
  installed() = std::move(binding);
}

std::unique_ptr<Binding> Binding::uninstall() {
  return std::move(installed());
}

foundation::EventLoop& Binding::loop() {
  return _host->loop();
}

WindowId Binding::openWindow(WidgetPtr root, const WindowOptions& options) {
  if (!root) throw std::invalid_argument("openWindow() needs a root widget, got nothing");
  const WindowId id = _windows->nextId++;
  auto window = _host->createWindow(options, id);
  if (options.kind == WindowKind::dialog) {
    _windows->dialogs.push_back(id);
    // One that opens first is given its owner when runApp() attaches the program's window.
    if (detail::WindowView* owner = applicationView()) window->setOwner(owner->host());
  }
  _windows->views.emplace(
      id, std::make_unique<detail::WindowView>(*this, id, std::move(root), std::move(window)));
  return id;
}

detail::WindowView* Binding::applicationView() const {
  return _windows->application ? view(*_windows->application) : nullptr;
}

void Binding::ownDialogs() {
  detail::WindowView* owner = applicationView();
  if (owner == nullptr) return;
  for (WindowId id : _windows->dialogs) {
    if (detail::WindowView* dialog = view(id)) dialog->host().setOwner(owner->host());
  }
}

void Binding::closeWindow(WindowId id) {
  if (_windows->views.erase(id) > 0) detail::forgetRectShadowMasks();
  std::erase(_windows->dialogs, id);
  if (_windows->application == id) {
    _windows->application.reset();
    closeAllWindows();
  }
}

void Binding::resizeWindow(WindowId id, Size size, Size minimumSize) {
  detail::WindowView* resized = view(id);
  if (resized == nullptr) return;
  resized->host().resize(size, minimumSize);
  resized->handleResize();
}

void Binding::closeAllWindows() {
  std::vector<WindowId> open;
  for (const auto& [id, view] : _windows->views) open.push_back(id);
  // Closing one may close others from its states' disposal: erasing a missing id does nothing.
  for (WindowId id : open) closeWindow(id);
}

std::optional<WindowId> Binding::applicationWindow() const {
  return _windows->application;
}

std::size_t Binding::windowCount() const {
  return _windows->views.size();
}

detail::WindowView* Binding::view(WindowId id) const {
  auto found = _windows->views.find(id);
  return found == _windows->views.end() ? nullptr : found->second.get();
}

void Binding::forEachView(const std::function<void(detail::WindowView&)>& visit) const {
  for (auto& [id, view] : _windows->views) visit(*view);
}

void Binding::drawScheduledFrames() {
  std::vector<WindowId> due;
  for (auto& [id, view] : _windows->views) {
    if (view->frameScheduled()) due.push_back(id);
  }
  for (WindowId id : due) {
    if (detail::WindowView* v = view(id)) v->drawFrame();
  }
  if (_statistics.frames > 0 && !_windows->awaitingFirstFrame.empty()) {
    // Resumed from the loop's queue: they may open windows, which is not for the middle of this.
    for (const auto& awaiting : std::exchange(_windows->awaitingFirstFrame, {})) {
      loop().post([awaiting] { awaiting.resume(); });
    }
  }
}

foundation::Task<void> Binding::firstFrameDrawn() {
  struct Awaiter {
    Binding& binding;
    std::optional<foundation::WaitingFrame> waiting;
    // A frame destroyed before the first frame (its owner went away) is not resumed.
    ~Awaiter() {
      if (waiting) waiting->forget();
    }
    bool await_ready() const noexcept { return binding._statistics.frames > 0; }
    void await_suspend(std::coroutine_handle<> awaiting) {
      binding._windows->awaitingFirstFrame.push_back(waiting.emplace(awaiting));
    }
    void await_resume() noexcept { waiting.reset(); }
  };
  Awaiter awaiter{*this, std::nullopt};
  co_await awaiter;
}

int Binding::run() {
  return _host->run(*this);
}

bool Binding::keepsRunning() const {
  return !_windows->views.empty() || _windows->keepAlive > 0;
}

namespace detail {

Binding& BindingAccess::install(std::unique_ptr<Host> host) {
  Binding::install(std::unique_ptr<Binding>(new Binding(std::move(host))));
  return *Binding::instance();
}

std::unique_ptr<Binding> BindingAccess::uninstall() {
  return Binding::uninstall();
}

RunLoopHold::RunLoopHold(Binding& binding) : _binding(binding) {
  ++_binding._windows->keepAlive;
}

RunLoopHold::~RunLoopHold() {
  --_binding._windows->keepAlive;
}

}  // namespace detail

void runApp(WidgetPtr root) {
  Binding* binding = Binding::instance();
  if (binding == nullptr) {
    throw std::logic_error(
        "runApp() called before the binding is up: call "
        "Binding::ensureInitialized() first");
  }
  binding->_windows->application = binding->openWindow(std::move(root));
  binding->ownDialogs();
}

namespace {
struct MainProgress {
  bool failed = false;
  bool done = false;
  std::optional<detail::RunLoopHold> loopHold;
};

foundation::Task<void> runGuarded(foundation::Task<void> (*main)(),
                                  std::shared_ptr<MainProgress> progress) {
  try {
    co_await main();
  } catch (...) {
    progress->failed = true;
    foundation::reportUncaughtError(std::current_exception());
  }
  progress->done = true;
  progress->loopHold.reset();
}
}  // namespace

int runMain(foundation::Task<void> (*main)()) {
  // Shared with the task: a loop that returns while `main` still awaits (a headless one) must
  // not leave the task writing into a frame that is gone.
  auto progress = std::make_shared<MainProgress>();
  foundation::spawn(runGuarded(main, progress));
  Binding* binding = Binding::instance();
  if (binding == nullptr) return progress->failed ? 1 : 0;
  // While `main` still awaits, the loop must run even though no window is open yet.
  if (!progress->done) progress->loopHold.emplace(*binding);
  const int status = binding->run();
  // A loop that returns while `main` still awaits (a headless one) needs the hold no longer.
  progress->loopHold.reset();
  if (progress->failed && binding->statistics().frames == 0) return 1;
  return status;
}

}  // namespace toolkit
