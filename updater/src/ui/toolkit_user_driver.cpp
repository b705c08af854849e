#include "updater/ui/toolkit_user_driver.h"

#include <coroutine>

#include "check/printable_text.h"
#include "foundation/waiting_frame.h"
#include "toolkit/material/material_app.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/paint.h"
#include "updater/ui/update_dialogs.h"

namespace updater::ui {

using namespace toolkit;

// What the updater's window shows; the driver changes it and the window's state rebuilds.
struct ToolkitUserDriver::Screen {
  std::string title;  // names the step, so that a person or a script can tell them apart
  WidgetPtr dialog;
  std::function<void()> rebuild;  // set while the window is on screen
  std::function<void()> onGone;   // the window went away, whoever closed it
};

// The user's answer to an offer, awaited by the check.
struct ToolkitUserDriver::PendingChoice {
  std::optional<UpdateChoice> choice;
  std::optional<foundation::WaitingFrame> waiting;
};

namespace {

// Most of a failure's detail shown: enough for any the updater writes.
constexpr std::size_t kMaxDetailBytes = 16384;

class UpdateWindow final : public StatefulWidget {
 public:
  explicit UpdateWindow(std::shared_ptr<ToolkitUserDriver::Screen> screen)
      : _screen(std::move(screen)) {}
  std::unique_ptr<StateBase> createState() const override;

  std::shared_ptr<ToolkitUserDriver::Screen> _screen;
};

class UpdateWindowState final : public State<UpdateWindow> {
 public:
  WidgetPtr build(BuildContext&) override {
    const auto& screen = widget()._screen;
    const ThemeData theme = ThemeData::fromSwatch(Colors::blue);
    return make<MaterialApp>(MaterialApp::Options{
        .title = screen->title,
        .theme = theme,
        .home =
            make<Surface>(SurfaceStyle{.color = theme.background}, make<Center>(screen->dialog))});
  }

 protected:
  void initState() override {
    widget()._screen->rebuild = [this] { setState([] {}); };
  }
  void dispose() override {
    auto screen = widget()._screen;
    screen->rebuild = nullptr;
    if (auto gone = screen->onGone) gone();
  }
};

std::unique_ptr<StateBase> UpdateWindow::createState() const {
  return std::make_unique<UpdateWindowState>();
}

}  // namespace

ToolkitUserDriver::ToolkitUserDriver(std::string applicationName, std::string runningVersion,
                                     InstallAction install)
    : _applicationName(std::move(applicationName)),
      _runningVersion(std::move(runningVersion)),
      _install(std::move(install)),
      _screen(std::make_shared<Screen>()) {}

ToolkitUserDriver::~ToolkitUserDriver() {
  stopCheckingTimer();
  _screen->onGone = nullptr;
  close();
}

void ToolkitUserDriver::show(const std::string& step, WidgetPtr dialog, Size size) {
  _screen->title = _applicationName + " — " + step;
  _screen->dialog = std::move(dialog);
  if (_window) {
    resizeWindow(size);
    if (_screen->rebuild) _screen->rebuild();
    return;
  }
  Binding* binding = Binding::instance();
  if (binding == nullptr) return;
  // Each window has its screen: a window closed late (its close is posted) concerns only itself.
  auto screen = std::make_shared<Screen>();
  screen->title = std::move(_screen->title);
  screen->dialog = std::move(_screen->dialog);
  screen->onGone = [this, window = screen.get()] {
    if (_screen.get() == window) windowGone();
  };
  _screen = std::move(screen);
  _window = binding->openWindow(
      make<UpdateWindow>(_screen),
      WindowOptions{.size = size, .minimumSize = size, .kind = WindowKind::dialog});
  _windowSize = size;
}

void ToolkitUserDriver::resizeWindow(Size size) {
  Binding* binding = Binding::instance();
  if (!_window || size == _windowSize || binding == nullptr) return;
  binding->resizeWindow(*_window, size, size);
  _windowSize = size;
}

void ToolkitUserDriver::showFailure(ErrorView view) {
  // Details name paths and carry what servers and helpers said: shown as text, never as controls.
  view.message = detail::printableText(view.message);
  view.detail = detail::printableText(view.detail, kMaxDetailBytes, detail::LineBreaks::kept);
  view.onDetailShown = [this] { resizeWindow(kAlertWithDetailWindowSize); };
  show("Update failed", errorDialog(std::move(view)));
}

void ToolkitUserDriver::close() {
  _showingInstallFailure = false;
  if (!_window) return;
  const WindowId id = *std::exchange(_window, std::nullopt);
  _screen->onGone = nullptr;  // closing it ourselves is not the user dismissing it
  // Closed from the loop: a button of the window may be the one asking, mid-handler.
  if (Binding* binding = Binding::instance()) {
    binding->loop().post([id] {
      if (Binding* b = Binding::instance()) b->closeWindow(id);
    });
  }
}

void ToolkitUserDriver::windowGone() {
  _window.reset();
  _showingInstallFailure = false;
  dismiss();
  // Closing the window while an offer waits answers "later": nothing is skipped or fetched.
  answer(UpdateChoice::later);
}

void ToolkitUserDriver::dismiss() {
  _dismissed = true;
  if (auto cancel = std::exchange(_cancelDownload, nullptr)) cancel();
  close();
}

void ToolkitUserDriver::answer(UpdateChoice choice) {
  auto pending = std::exchange(_pending, nullptr);
  if (!pending || pending->choice) return;
  pending->choice = choice;
  if (auto waiting = std::exchange(pending->waiting, std::nullopt)) {
    // Resumed from the loop rather than from inside the button's handler, which is still running.
    Binding::instance()->loop().post([waiting = *waiting] { waiting.resume(); });
  }
}

void ToolkitUserDriver::checkingStarted(CheckMode mode) {
  _dismissed = false;
  _cancelDownload = nullptr;
  stopCheckingTimer();
  if (mode != CheckMode::interactive || _showingInstallFailure) return;
  Binding* binding = Binding::instance();
  // A window that is up already (an earlier outcome) turns to the new check at once.
  if (_window || binding == nullptr) {
    showChecking();
    return;
  }
  _checkingTimer = binding->loop().startTimer(binding->loop().now() + kCheckingWindowDelay, [this] {
    _checkingTimer.reset();
    if (!_dismissed) showChecking();
  });
}

void ToolkitUserDriver::showChecking() {
  show("Checking for updates", checkingDialog(_applicationName, [this] { dismiss(); }));
}

void ToolkitUserDriver::stopCheckingTimer() {
  if (!_checkingTimer) return;
  if (Binding* binding = Binding::instance()) binding->loop().cancelTimer(*_checkingTimer);
  _checkingTimer.reset();
}

void ToolkitUserDriver::upToDate(CheckMode mode) {
  stopCheckingTimer();
  if (_showingInstallFailure) return;
  if (mode != CheckMode::interactive || _dismissed) {
    close();
    return;
  }
  show("Up to date", upToDateDialog(_applicationName, _runningVersion, [this] { close(); }));
}

foundation::Task<UpdateChoice> ToolkitUserDriver::updateFound(const UpdateOffer& offer,
                                                              CheckMode mode) {
  stopCheckingTimer();
  // An offer would hide the failed install; the next scheduled check offers it again.
  if (_showingInstallFailure) co_return UpdateChoice::later;
  if (_dismissed && mode == CheckMode::interactive) co_return UpdateChoice::later;
  _dismissed = false;
  _offeredVersion = offer.release.displayVersion;
  auto pending = std::make_shared<PendingChoice>();
  _pending = pending;
  show("Update available",
       updateAvailableDialog(UpdateAvailableView{
           .applicationName = _applicationName,
           .newVersion = offer.release.displayVersion,
           .runningVersion = _runningVersion,
           .releaseNotes = offer.release.releaseNotes,
           .critical = offer.release.critical,
           .managedByPackageManager = offer.managedByPackageManager,
           .onSkip =
               [this] {
                 answer(UpdateChoice::skip);
                 close();
               },
           .onLater =
               [this] {
                 answer(UpdateChoice::later);
                 close();
               },
           .onInstall = [this] { answer(UpdateChoice::install); },
       }),
       kLargeWindowSize);
  struct Awaiter {
    std::shared_ptr<PendingChoice> pending;
    std::optional<foundation::WaitingFrame> waiting;
    // The check's frame destroyed while the offer is up (its updater went away): an answer
    // resumes nothing.
    ~Awaiter() {
      if (waiting) waiting->forget();
    }
    bool await_ready() const noexcept { return pending->choice.has_value(); }
    void await_suspend(std::coroutine_handle<> awaiting) {
      pending->waiting = waiting.emplace(awaiting);
    }
    UpdateChoice await_resume() {
      waiting.reset();
      return *pending->choice;
    }
  };
  Awaiter awaiter{pending, std::nullopt};
  co_return co_await awaiter;
}

void ToolkitUserDriver::downloadStarted(const UpdateOffer& offer, std::function<void()> cancel) {
  _cancelDownload = std::move(cancel);
  if (_dismissed) return;
  showDownload(0, offer.download.length);
}

void ToolkitUserDriver::downloadProgress(std::uint64_t received, std::uint64_t total) {
  if (_dismissed || !_window) return;
  showDownload(received, total);
}

void ToolkitUserDriver::showDownload(std::uint64_t received, std::uint64_t total) {
  show("Downloading update",
       downloadDialog(_applicationName, received, total, [this] { dismiss(); }), kLargeWindowSize);
}

void ToolkitUserDriver::readyToInstall(const UpdateOffer& offer,
                                       const std::filesystem::path& file) {
  _cancelDownload = nullptr;
  if (_dismissed) return;
  show("Ready to install",
       readyToInstallDialog(
           _applicationName, offer.release.displayVersion, [this] { close(); },
           [this, offer, file] {
             auto refused = _install ? _install(offer, file)
                                     : std::optional<std::string>("no installer is configured");
             if (refused) {
               showFailure({.message = "The update could not be installed.",
                            .detail = *refused,
                            .onOk = [this] { close(); }});
             }
           }));
}

void ToolkitUserDriver::checkFailed(CheckMode mode, const CheckFailure& failure) {
  stopCheckingTimer();
  _cancelDownload = nullptr;
  if (_showingInstallFailure) return;
  // A background check that has shown nothing fails quietly; one the user follows says why.
  const bool following = (mode == CheckMode::interactive || _window) && !_dismissed;
  if (!following) {
    close();
    return;
  }
  showFailure({.message = failure.message, .detail = failure.detail, .onOk = [this] { close(); }});
}

void ToolkitUserDriver::installFailed(const CheckFailure& failure, std::function<void()> tryAgain) {
  stopCheckingTimer();
  _dismissed = false;
  showFailure({.message = failure.message,
               .detail = failure.detail,
               .onOk = [this] { close(); },
               .onTryAgain =
                   [this, tryAgain = std::move(tryAgain)] {
                     _showingInstallFailure = false;
                     const auto retry = tryAgain;  // the dialog holding it is replaced
                     // A check that runs already shows its outcome from here.
                     showChecking();
                     retry();
                   }});
  _showingInstallFailure = true;
}

}  // namespace updater::ui
