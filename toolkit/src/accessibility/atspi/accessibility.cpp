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

#include "accessibility/atspi/atspi_protocol.h"
#include "accessibility/atspi/atspi_tree.h"
#include "accessibility/atspi/call_relay.h"
#include "accessibility/atspi/glib_owners.h"
#include "toolkit/binding.h"

namespace toolkit::detail {
namespace {

constexpr const char* kBusName = "org.a11y.Bus";
constexpr const char* kBusPath = "/org/a11y/bus";
constexpr const char* kStatus = "org.a11y.Status";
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

DbusConnection connectTo(const std::string& address, GCancellable* cancel) {
  return DbusConnection(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, nullptr));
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

// Returns the reply, or nothing when the call failed for any reason or was cancelled.
Variant call(GDBusConnection* bus, const Call& what, GVariant* arguments, GCancellable* cancel) {
  return Variant(g_dbus_connection_call_sync(bus, what.name, what.path, what.interface, what.member,
                                             arguments, G_VARIANT_TYPE(what.replyType), what.flags,
                                             what.timeoutMs, cancel, nullptr));
}

bool statusFlag(GDBusConnection* session, const char* flag, GCancellable* cancel) {
  const Variant reply =
      call(session, {kBusName, kBusPath, "org.freedesktop.DBus.Properties", "Get", "(v)"},
           g_variant_new("(ss)", kStatus, flag), cancel);
  if (reply == nullptr) return false;
  GVariant* rawValue = nullptr;
  g_variant_get(reply.get(), "(v)", &rawValue);
  const Variant value(rawValue);
  return g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) != FALSE &&
         g_variant_get_boolean(value.get()) != FALSE;
}

// A connection with the message filter the bridge put on it, both let go together.
class FilteredConnection {
 public:
  FilteredConnection() = default;
  FilteredConnection(DbusConnection bus, guint filter) : _bus(std::move(bus)), _filter(filter) {}
  ~FilteredConnection() { reset(); }
  FilteredConnection(FilteredConnection&& other) noexcept
      : _bus(std::move(other._bus)), _filter(std::exchange(other._filter, 0)) {}
  FilteredConnection& operator=(FilteredConnection&& other) noexcept {
    if (this != &other) {
      reset();
      _bus = std::move(other._bus);
      _filter = std::exchange(other._filter, 0);
    }
    return *this;
  }
  FilteredConnection(const FilteredConnection&) = delete;
  FilteredConnection& operator=(const FilteredConnection&) = delete;

  GDBusConnection* get() const { return _bus.get(); }
  explicit operator bool() const { return _bus != nullptr; }

 private:
  void reset() {
    if (_bus != nullptr && _filter != 0) g_dbus_connection_remove_filter(_bus.get(), _filter);
    _filter = 0;
    _bus.reset();
  }

  DbusConnection _bus;
  guint _filter = 0;
};

// The accessibility bus once the application is embedded in the registry's desktop.
struct Embedding {
  FilteredConnection bus;
  std::string desktopName;
  std::string desktopPath;
};

// What a probe found. The user-interface thread takes the connections out; whatever it never
// takes (the bridge went first) is let go with it.
struct Probed {
  FilteredConnection session;  // set by the first probe only, watched already
  Embedding embedding;
};

// The relay as the bridge uses it: besides the readers' calls, what its own threads and the
// session's watch tell the user-interface thread.
struct BridgeRelay final : Relay {
  std::function<void()> onEnabled;
  std::function<void(std::uint32_t)> onWindowOpened;
  std::function<void(Probed&)> onProbed;
};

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
  GVariant* rawChanged = nullptr;
  g_variant_get(body, "(&s@a{sv}@as)", &interface, &rawChanged, nullptr);
  const Variant changed(rawChanged);
  gboolean enabled = FALSE;
  gboolean reader = FALSE;
  if (g_strcmp0(interface, kStatus) == 0) {
    g_variant_lookup(changed.get(), "IsEnabled", "b", &enabled);
    g_variant_lookup(changed.get(), "ScreenReaderEnabled", "b", &reader);
  }
  if (enabled != FALSE || reader != FALSE) {
    const auto relay =
        std::static_pointer_cast<BridgeRelay>(*static_cast<std::shared_ptr<Relay>*>(data));
    relay->post([relay] {
      if (relay->onEnabled) relay->onEnabled();
    });
  }
  return message;
}

// Starts watching the session's accessibility status.
FilteredConnection watchSession(DbusConnection session, const std::shared_ptr<BridgeRelay>& relay,
                                GCancellable* cancel) {
  const guint filter = addRelayFilter(session.get(), watchStatus, relay);
  call(session.get(),
       {"org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch", "()"},
       g_variant_new("(s)",
                     "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                     "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged'"),
       cancel);
  return {std::move(session), filter};
}

// Runs on the probing thread: connects, starts relaying calls and embeds the application.
Embedding embedInRegistry(GDBusConnection* session, const std::shared_ptr<BridgeRelay>& relay,
                          GCancellable* cancel) {
  std::string address;
  if (const char* given = std::getenv("AT_SPI_BUS_ADDRESS")) {
    address = given;
  } else if (const Variant reply =
                 call(session, {kBusName, kBusPath, "org.a11y.Bus", "GetAddress", "(s)"}, nullptr,
                      cancel)) {
    const char* text = nullptr;
    g_variant_get(reply.get(), "(&s)", &text);
    address = text;
  }
  if (address.empty()) return {};
  DbusConnection connection = connectTo(address, cancel);
  if (connection == nullptr) return {};
  // Calls may come while the registry is still answering ours: they wait for the UI thread.
  const guint filter = relayCallsFrom(connection.get(), relay);
  FilteredConnection bus(std::move(connection), filter);
  // The registry may not be running yet: the accessibility bus starts it for this call.
  const Variant desktop =
      call(bus.get(),
           {"org.a11y.atspi.Registry", atspi::kRootPath, atspi::kSocket, "Embed", "((so))",
            G_DBUS_CALL_FLAGS_NONE, kEmbedTimeoutMs},
           g_variant_new("((so))", g_dbus_connection_get_unique_name(bus.get()), atspi::kRootPath),
           cancel);
  if (desktop == nullptr) return {};
  const char* name = nullptr;
  const char* path = nullptr;
  g_variant_get(desktop.get(), "((&s&o))", &name, &path);
  return {std::move(bus), name, path};
}

class AtspiBridge final : public AccessibilityBridge {
 public:
  AtspiBridge(Binding& binding, std::string sessionAddress)
      : _binding(binding), _sessionAddress(std::move(sessionAddress)) {
    _relay->loop = &binding.loop();
    _relay->onCall = [this](const std::shared_ptr<PendingCall>& call) { answer(call); };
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
    g_cancellable_cancel(_cancel.get());
    if (_prober.joinable()) _prober.join();
    _early.clear();
    _tree.reset();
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
    _prober = std::thread([address = _sessionAddress, relay = _relay, known = _session.get(),
                           cancel = _cancel.get()] {
      auto result = std::make_shared<Probed>();
      GDBusConnection* session = known;
      if (session == nullptr) {
        if (DbusConnection connected = connectTo(address, cancel)) {
          result->session = watchSession(std::move(connected), relay, cancel);
          session = result->session.get();
        }
      }
      if (session != nullptr && (statusFlag(session, "IsEnabled", cancel) ||
                                 statusFlag(session, "ScreenReaderEnabled", cancel))) {
        result->embedding = embedInRegistry(session, relay, cancel);
      }
      relay->post([relay, result] {
        if (relay->onProbed) relay->onProbed(*result);
      });
    });
  }

  void probed(Probed& result) {
    _probing = false;
    if (result.session) _session = std::move(result.session);
    if (result.embedding.bus) {
      _accessibilityBus = std::move(result.embedding.bus);
      _tree =
          std::make_unique<AtspiTree>(_binding, _accessibilityBus.get(),
                                      result.embedding.desktopName, result.embedding.desktopPath);
    }
    for (const auto& call : std::exchange(_early, {})) answer(call);
    if (!_tree && _probeAgain) probe();
  }

  void answer(const std::shared_ptr<PendingCall>& call) {
    if (!_tree) {
      // A reader that saw the application embedded may ask before the probe is back with the bus.
      // Such calls keep their places among the waiting ones, so they are bounded with them.
      if (_probing) _early.push_back(call);
      return;
    }
    _tree->answer(call->message());
    if (!_tree->connected()) {
      // The bus went away: drop everything of it, quietly, and carry on as without one.
      _tree.reset();
      _accessibilityBus = {};
    }
  }

  Binding& _binding;
  std::string _sessionAddress;
  std::shared_ptr<BridgeRelay> _relay = std::make_shared<BridgeRelay>();
  Cancellable _cancel{g_cancellable_new()};
  std::thread _prober;
  bool _probing = false;
  bool _probeAgain = false;
  FilteredConnection _session;
  FilteredConnection _accessibilityBus;
  std::unique_ptr<AtspiTree> _tree;
  // Calls that came before the tree, held until it is there.
  std::vector<std::shared_ptr<PendingCall>> _early;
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
