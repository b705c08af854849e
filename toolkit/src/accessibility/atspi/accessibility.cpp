// AT-SPI on Linux desktops: readers talk to applications over the accessibility bus, a D-Bus bus
// of its own whose address the session bus hands out. Nothing happens until the first frame is
// drawn; then, only when there is a session bus, one short-lived thread asks it whether
// assistive technology is enabled. If so, the bridge connects to the accessibility bus and embeds
// the application in the registry's desktop; if not, it waits, asleep, for the session to say
// that it now is. The watch is in place before the question is asked, so that a reader switched on
// in between is not missed. Calls from readers arrive on GDBus's own thread and are answered on the
// user-interface thread, which the loop wakes for them only.

#include "accessibility/accessibility.h"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "accessibility/atspi/atspi_tree.h"
#include "toolkit/binding.h"

namespace toolkit::detail {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr int kCallTimeoutMs = 3000;
// Embedding may wait for the accessibility bus to start the registry, which is slow on a busy
// machine.
constexpr int kEmbedTimeoutMs = 25000;

// The session bus's address; empty when there is none. Never starts one (D-Bus's autolaunch
// would): no bus means no reader.
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
    const std::string socket = std::string(runtime) + "/bus";
    struct stat info {};
    if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

GDBusConnection* connectTo(const std::string& address, GCancellable* cancel) {
  return g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, nullptr);
}

// A method call and what it takes besides its arguments. On the session bus nothing is started
// for a call; the accessibility bus starts its registry when asked to.
struct Call {
  const char* name;
  const char* path;
  const char* interface;
  const char* member;
  const char* replyType;
  GDBusCallFlags flags = G_DBUS_CALL_FLAGS_NO_AUTO_START;
  int timeoutMs = kCallTimeoutMs;
};

// Returns the reply, or nullptr when the call failed for any reason or was cancelled.
GVariant* call(GDBusConnection* bus, const Call& what, GVariant* arguments, GCancellable* cancel) {
  return g_dbus_connection_call_sync(bus, what.name, what.path, what.interface, what.member,
                                     arguments, G_VARIANT_TYPE(what.replyType), what.flags,
                                     what.timeoutMs, cancel, nullptr);
}

bool statusFlag(GDBusConnection* session, const char* flag, GCancellable* cancel) {
  GVariant* reply =
      call(session, {kBusName, kBusPath, "org.freedesktop.DBus.Properties", "Get", "(v)"},
           g_variant_new("(ss)", kStatus, flag), cancel);
  if (reply == nullptr) return false;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  const bool set = g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) != FALSE &&
                   g_variant_get_boolean(value) != FALSE;
  g_variant_unref(value);
  g_variant_unref(reply);
  return set;
}

void closeBus(GDBusConnection*& bus, guint& filter) {
  if (bus == nullptr) return;
  if (filter != 0) g_dbus_connection_remove_filter(bus, filter);
  g_object_unref(bus);
  bus = nullptr;
  filter = 0;
}

// The accessibility bus once the application is embedded in the registry's desktop.
struct Connected {
  GDBusConnection* bus = nullptr;
  guint filter = 0;
  std::string desktopName;
  std::string desktopPath;
};

// What a probe found. The user-interface thread takes the connections out; whatever it never
// takes (the bridge went first) is closed here.
struct Probed {
  GDBusConnection* session = nullptr;  // set by the first probe only, watched already
  guint sessionFilter = 0;
  Connected connected;

  Probed() = default;
  ~Probed() {
    closeBus(connected.bus, connected.filter);
    closeBus(session, sessionFilter);
  }
  Probed(const Probed&) = delete;
  Probed& operator=(const Probed&) = delete;
};

// What GDBus's thread may reach: the loop to post to, while the bridge lives.
struct Relay {
  std::mutex mutex;
  foundation::EventLoop* loop = nullptr;  // null once the bridge has gone
  // Set on the user-interface thread only: work posted before the bridge went finds them empty.
  std::function<void(GDBusMessage*)> onCall;
  std::function<void()> onEnabled;
  std::function<void(std::uint32_t)> onWindowOpened;
  std::function<void(Probed&)> onProbed;

  void post(std::function<void()> work) {
    const std::lock_guard lock(mutex);
    if (loop != nullptr) loop->post(std::move(work));
  }
};

// Hands method calls for the application's objects to the user-interface thread; everything else
// (replies to our own calls, signals) goes on to GDBus.
GDBusMessage* relayCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                         gpointer data) {
  if (incoming == FALSE ||
      g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  const char* path = g_dbus_message_get_path(message);
  if (path == nullptr || !std::string_view(path).starts_with("/org/a11y/atspi/")) return message;
  auto& relay = *static_cast<std::shared_ptr<Relay>*>(data);
  relay->post([relay, message] {
    if (relay->onCall) relay->onCall(message);
    g_object_unref(message);
  });
  return nullptr;
}

// Watches the session for assistive technology being switched on.
GDBusMessage* watchStatus(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                          gpointer data) {
  if (incoming == FALSE || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_SIGNAL ||
      g_strcmp0(g_dbus_message_get_member(message), "PropertiesChanged") != 0 ||
      g_strcmp0(g_dbus_message_get_path(message), kBusPath) != 0) {
    return message;
  }
  GVariant* body = g_dbus_message_get_body(message);
  if (body == nullptr || g_variant_is_of_type(body, G_VARIANT_TYPE("(sa{sv}as)")) == FALSE) {
    return message;
  }
  const char* interface = nullptr;
  GVariant* changed = nullptr;
  g_variant_get(body, "(&s@a{sv}@as)", &interface, &changed, nullptr);
  gboolean enabled = FALSE;
  gboolean reader = FALSE;
  if (g_strcmp0(interface, kStatus) == 0) {
    g_variant_lookup(changed, "IsEnabled", "b", &enabled);
    g_variant_lookup(changed, "ScreenReaderEnabled", "b", &reader);
  }
  g_variant_unref(changed);
  if (enabled != FALSE || reader != FALSE) {
    auto& relay = *static_cast<std::shared_ptr<Relay>*>(data);
    relay->post([relay] {
      if (relay->onEnabled) relay->onEnabled();
    });
  }
  return message;
}

void freeRelay(gpointer data) {
  delete static_cast<std::shared_ptr<Relay>*>(data);
}

// Starts watching the session's accessibility status; returns the filter that hears it.
guint watchSession(GDBusConnection* session, const std::shared_ptr<Relay>& relay,
                   GCancellable* cancel) {
  const guint filter = g_dbus_connection_add_filter(session, watchStatus,
                                                    new std::shared_ptr<Relay>(relay), freeRelay);
  GVariant* added = call(
      session,
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch", "()"},
      g_variant_new("(s)",
                    "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                    "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'"),
      cancel);
  if (added != nullptr) g_variant_unref(added);
  return filter;
}

class AtspiBridge final : public AccessibilityBridge {
 public:
  AtspiBridge(Binding& binding, std::string sessionAddress)
      : _binding(binding), _sessionAddress(std::move(sessionAddress)) {
    _relay->loop = &binding.loop();
    _relay->onCall = [this](GDBusMessage* message) { answer(message); };
    _relay->onEnabled = [this] { probe(); };
    _relay->onProbed = [this](Probed& result) { probed(result); };
    _relay->onWindowOpened = [this](std::uint32_t viewId) {
      if (_tree) _tree->attachWindow(viewId);
    };
    probe();
  }

  ~AtspiBridge() override {
    {
      const std::lock_guard lock(_relay->mutex);
      _relay->loop = nullptr;
    }
    _relay->onCall = nullptr;
    _relay->onEnabled = nullptr;
    _relay->onWindowOpened = nullptr;
    _relay->onProbed = nullptr;
    // A probe waiting on a slow bus gives up at once.
    g_cancellable_cancel(_cancel);
    if (_prober.joinable()) _prober.join();
    g_object_unref(_cancel);
    for (GDBusMessage* message : _early) g_object_unref(message);
    _tree.reset();
    closeBus(_a11yBus, _a11yFilter);
    closeBus(_session, _sessionFilter);
  }

  AtspiBridge(const AtspiBridge&) = delete;
  AtspiBridge& operator=(const AtspiBridge&) = delete;

  void windowOpened(std::uint32_t viewId) override {
    // The window's view exists once the code that opens it has returned.
    _relay->post([relay = _relay, viewId] {
      if (relay->onWindowOpened) relay->onWindowOpened(viewId);
    });
  }

 private:
  // Asks, off the user-interface thread, whether a reader is there, and connects if so. The first
  // probe connects to the session and watches it before it asks, so that assistive technology
  // switched on at any moment is either seen by the question or heard of afterwards.
  void probe() {
    if (_tree) return;
    if (_probing) {
      // Switched on while a probe is out, perhaps after it asked: ask again once it is back.
      _probeAgain = true;
      return;
    }
    if (_prober.joinable()) _prober.join();
    _probing = true;
    _probeAgain = false;
    _prober = std::thread([this, relay = _relay, known = _session, cancel = _cancel] {
      auto result = std::make_shared<Probed>();
      GDBusConnection* session = known;
      if (session == nullptr) {
        session = connectTo(_sessionAddress, cancel);
        result->session = session;
        if (session != nullptr) result->sessionFilter = watchSession(session, relay, cancel);
      }
      if (session != nullptr && (statusFlag(session, "IsEnabled", cancel) ||
                                 statusFlag(session, "ScreenReaderEnabled", cancel))) {
        connectAccessibilityBus(session, result->connected, cancel);
      }
      relay->post([relay, result] {
        if (relay->onProbed) relay->onProbed(*result);
      });
    });
  }

  void probed(Probed& result) {
    _probing = false;
    if (result.session != nullptr) {
      _session = std::exchange(result.session, nullptr);
      _sessionFilter = std::exchange(result.sessionFilter, 0);
    }
    if (result.connected.bus != nullptr) {
      attach(result.connected);
      result.connected.bus = nullptr;
      result.connected.filter = 0;
    }
    for (GDBusMessage* message : std::exchange(_early, {})) {
      answer(message);
      g_object_unref(message);
    }
    if (!_tree && _probeAgain) probe();
  }

  // Runs on the probing thread: connects, starts relaying calls and embeds the application.
  void connectAccessibilityBus(GDBusConnection* session, Connected& result, GCancellable* cancel) {
    std::string address;
    if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS")) {
      address = given;
    } else if (GVariant* reply =
                   call(session, {kBusName, kBusPath, "org.a11y.Bus", "GetAddress", "(s)"}, nullptr,
                        cancel)) {
      const char* text = nullptr;
      g_variant_get(reply, "(&s)", &text);
      address = text;
      g_variant_unref(reply);
    }
    if (address.empty()) return;
    GDBusConnection* bus = connectTo(address, cancel);
    if (bus == nullptr) return;
    // Calls may come while the registry is still answering ours: they wait for the UI thread.
    guint filter = g_dbus_connection_add_filter(bus, relayCalls, new std::shared_ptr<Relay>(_relay),
                                                freeRelay);
    // The registry may not be running yet: the accessibility bus starts it for this call.
    GVariant* desktop =
        call(bus,
             {"org.a11y.atspi.Registry", kRootPath, "org.a11y.atspi.Socket", "Embed", "((so))",
              G_DBUS_CALL_FLAGS_NONE, kEmbedTimeoutMs},
             g_variant_new("((so))", g_dbus_connection_get_unique_name(bus), kRootPath), cancel);
    if (desktop == nullptr) {
      closeBus(bus, filter);
      return;
    }
    const char* name = nullptr;
    const char* path = nullptr;
    g_variant_get(desktop, "((&s&o))", &name, &path);
    result = {bus, filter, name, path};
    g_variant_unref(desktop);
  }

  void attach(const Connected& connected) {
    closeBus(_a11yBus, _a11yFilter);
    _a11yBus = connected.bus;
    _a11yFilter = connected.filter;
    _tree = std::make_unique<AtspiTree>(_binding, _a11yBus, connected.desktopName,
                                        connected.desktopPath);
  }

  void answer(GDBusMessage* message) {
    if (!_tree) {
      // A reader that saw the application embedded may ask before the probe is back with the bus.
      if (_probing) _early.emplace_back(static_cast<GDBusMessage*>(g_object_ref(message)));
      return;
    }
    _tree->answer(message);
    if (!_tree->connected()) {
      // The bus went away: drop everything of it, quietly, and carry on as without one.
      _tree.reset();
      closeBus(_a11yBus, _a11yFilter);
    }
  }

  Binding& _binding;
  std::string _sessionAddress;
  std::shared_ptr<Relay> _relay = std::make_shared<Relay>();
  GCancellable* _cancel = g_cancellable_new();
  std::thread _prober;
  bool _probing = false;
  bool _probeAgain = false;
  GDBusConnection* _session = nullptr;
  guint _sessionFilter = 0;
  GDBusConnection* _a11yBus = nullptr;
  guint _a11yFilter = 0;
  std::unique_ptr<AtspiTree> _tree;
  std::vector<GDBusMessage*> _early;  // calls that came before the tree, held until it is there
};

}  // namespace

std::unique_ptr<AccessibilityBridge> startAccessibilityBridge(Binding& binding) {
  // The variable the desktop's own toolkits honour for switching the bridge off.
  const char* off = std::getenv("NO_AT_BRIDGE");
  if (off != nullptr && std::string_view(off) == "1") return nullptr;
  std::string address = sessionBusAddress();
  if (address.empty()) return nullptr;
  return std::make_unique<AtspiBridge>(binding, std::move(address));
}

}  // namespace toolkit::detail
