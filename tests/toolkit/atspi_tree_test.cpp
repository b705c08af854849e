// The AT-SPI objects as a reader reaches them: a private D-Bus bus, the tree answering on the
// test's thread (as on the user-interface thread) and a second connection calling it with GDBus,
// as a reader's library does. GLib's criticals are fatal here, so a value GLib refuses, or a call
// whose missing arguments reach it, ends the test instead of passing by with a warning.

#include "accessibility/atspi/atspi_tree.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "accessibility/atspi/atspi_object.h"
#include "accessibility/atspi/atspi_protocol.h"
#include "accessibility/atspi/call_relay.h"
#include "accessibility/atspi/glib_owners.h"
#include "child_process.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"
#include "toolkit/testing/widget_tester.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/semantics.h"
#include "virtual_display.h"

namespace toolkit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using detail::DbusConnection;
using detail::Variant;
using testing::WidgetTester;

// Not UTF-8: a Latin-1 "é", and a sequence cut short at the end.
const std::string kLatin1Name = "caf\xe9";
const std::string kCutShortName = "price \xe2\x82";

// A message bus of the test's own, ended by its PID.
class PrivateBus {
 public:
  PrivateBus()
      : _folder(fs::temp_directory_path() / ("toolkit-atspi-" + std::to_string(getpid()))) {
    fs::create_directories(_folder);
    const fs::path socket = _folder / "bus";
    _address = "unix:path=" + socket.string();
    _daemon.emplace(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + _address},
        testsupport::ChildOptions{.endWithParent = true});
    if (!testsupport::eventually([&] { return fs::exists(socket); })) {
      throw std::runtime_error("the private bus did not start");
    }
  }
  ~PrivateBus() {
    _daemon.reset();
    std::error_code ignored;
    fs::remove_all(_folder, ignored);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  DbusConnection connect() const {
    DbusConnection connection(g_dbus_connection_new_for_address_sync(
        _address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr));
    if (connection == nullptr) throw std::runtime_error("cannot connect to the private bus");
    return connection;
  }

 private:
  fs::path _folder;
  std::string _address;
  std::optional<testsupport::ChildProcess> _daemon;
};

// Messages a connection's filter takes off GDBus's thread: calls to the application's objects on
// its side, signals on the reader's.
class MessageQueue {
 public:
  void push(GDBusMessage* message) {
    const std::lock_guard lock(_mutex);
    _messages.emplace_back(message);
    _arrived.notify_all();
  }
  detail::DbusMessage pop() {
    std::unique_lock lock(_mutex);
    if (!_arrived.wait_for(lock, 10s, [&] { return !_messages.empty(); })) return {};
    auto message = std::move(_messages.front());
    _messages.pop_front();
    return message;
  }

 private:
  std::mutex _mutex;
  std::condition_variable _arrived;
  std::deque<detail::DbusMessage> _messages;
};

GDBusMessage* takeCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                        gpointer queue) {
  if (incoming == FALSE ||
      g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  static_cast<MessageQueue*>(queue)->push(message);
  return nullptr;
}

GDBusMessage* copySignals(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                          gpointer queue) {
  if (incoming != FALSE && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_SIGNAL &&
      g_strcmp0(g_dbus_message_get_member(message), "PropertyChange") == 0) {
    static_cast<MessageQueue*>(queue)->push(static_cast<GDBusMessage*>(g_object_ref(message)));
  }
  return message;
}

// A node named as the test says, which it renames.
class Named final : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

class NamedState final : public State<Named> {
 public:
  WidgetPtr build(BuildContext&) override {
    return make<Column>(Column::Options{
        .children = {make<Semantics>(
                         SemanticsProperties{.role = SemanticsRole::label, .name = name},
                         make<SizedBox>(SizedBox::Options{.width = 80, .height = 20})),
                     make<Semantics>(SemanticsProperties{.role = SemanticsRole::pushButton,
                                                         .name = "Press",
                                                         .onClick = [this] { ++presses; }},
                                     make<SizedBox>(SizedBox::Options{.width = 80, .height = 20}))},
        .mainAxisSize = MainAxisSize::min});
  }
  void rename(std::string to) {
    setState([&] { name = std::move(to); });
  }
  std::string name = kLatin1Name;
  int presses = 0;
};

std::unique_ptr<StateBase> Named::createState() const {
  return std::make_unique<NamedState>();
}

// What the reader got back: the reply's body, or the error's name.
struct Answer {
  Variant body;
  std::string error;
};

class AtspiTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR));
    _callFilter = g_dbus_connection_add_filter(_application.get(), takeCalls, &_calls, nullptr);
    _signalFilter = g_dbus_connection_add_filter(_reader.get(), copySignals, &_signals, nullptr);
    // A reader listens for the application's events: its bus sends them only on a match.
    _subscription = g_dbus_connection_signal_subscribe(
        _reader.get(), nullptr, ATSPI_DBUS_INTERFACE_EVENT_OBJECT, nullptr, nullptr, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, [](auto...) {}, nullptr, nullptr);
    _tester.pumpWidget(make<Named>());
    _tree.emplace(_tester.binding(), _application.get(), ":1.0", "/org/a11y/atspi/accessible/root");
  }

  // The filters go before the queues they fill.
  void TearDown() override {
    _tree.reset();
    g_dbus_connection_signal_unsubscribe(_reader.get(), _subscription);
    g_dbus_connection_remove_filter(_reader.get(), _signalFilter);
    g_dbus_connection_remove_filter(_application.get(), _callFilter);
  }

  // Calls the application from the reader's side, and answers on this thread.
  Answer ask(const std::string& path, const char* interface, const char* member,
             GVariant* arguments) {
    Answer answer;
    std::thread reader([&] {
      GError* rawError = nullptr;
      answer.body.reset(g_dbus_connection_call_sync(
          _reader.get(), g_dbus_connection_get_unique_name(_application.get()), path.c_str(),
          interface, member, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
          &rawError));
      if (rawError != nullptr) {
        const detail::Error error(rawError);
        const detail::COwner<gchar, g_free> name(g_dbus_error_get_remote_error(error.get()));
        answer.error = name != nullptr ? name.get() : error->message;
      }
    });
    const detail::DbusMessage call = _calls.pop();
    if (call != nullptr) _tree->answer(call.get());
    reader.join();
    return answer;
  }

  std::string stringOf(const Answer& answer) const {
    if (answer.body == nullptr) return "error " + answer.error;
    const gchar* text = nullptr;
    if (g_variant_is_of_type(answer.body.get(), G_VARIANT_TYPE("(s)")) != FALSE) {
      g_variant_get(answer.body.get(), "(&s)", &text);
    } else {
      GVariant* inner = nullptr;
      g_variant_get(answer.body.get(), "(v)", &inner);
      const Variant value(inner);
      return g_variant_get_string(value.get(), nullptr);
    }
    return text;
  }

  detail::SemanticsId nodeNamed(const std::string& name) {
    detail::WindowView* view = nullptr;
    detail::BindingAccess::forEachView(_tester.binding(),
                                       [&](detail::WindowView& v) { view = &v; });
    for (detail::SemanticsId node : view->semantics().children(detail::kWindowNode)) {
      if (view->semantics().name(node) == name) return node;
    }
    throw std::runtime_error("no node named " + name);
  }

  NamedState& state() { return _tester.state<NamedState>(); }

  PrivateBus _bus;
  DbusConnection _application = _bus.connect();
  DbusConnection _reader = _bus.connect();
  MessageQueue _calls;
  MessageQueue _signals;
  WidgetTester _tester;
  std::optional<detail::AtspiTree> _tree;
  guint _callFilter = 0;
  guint _signalFilter = 0;
  guint _subscription = 0;
};

TEST_F(AtspiTreeTest, textThatIsNotUtf8ReachesTheReaderWithItsBadBytesReplaced) {
  const std::string path = detail::nodePath(nodeNamed(kLatin1Name));
  EXPECT_EQ("caf\uFFFD",
            stringOf(ask(path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", ATSPI_DBUS_INTERFACE_ACCESSIBLE, "Name"))));
  EXPECT_EQ("f\uFFFD", stringOf(ask(path, ATSPI_DBUS_INTERFACE_TEXT, "GetText",
                                    g_variant_new("(ii)", 2, -1))));

  // Renamed to text cut short: the event carries it made valid, and the text ends where it ends.
  state().rename(kCutShortName);
  _tester.pump();
  const detail::DbusMessage event = _signals.pop();
  ASSERT_NE(nullptr, event);
  GVariant* rawValue = nullptr;
  g_variant_get(g_dbus_message_get_body(event.get()), "(&siiv@a{sv})", nullptr, nullptr, nullptr,
                &rawValue, nullptr);
  const Variant value(rawValue);
  // Each byte of the cut sequence is replaced.
  EXPECT_EQ("price \uFFFD\uFFFD", std::string(g_variant_get_string(value.get(), nullptr)));
  EXPECT_EQ("\uFFFD\uFFFD",
            stringOf(ask(detail::nodePath(nodeNamed(kCutShortName)), ATSPI_DBUS_INTERFACE_TEXT,
                         "GetText", g_variant_new("(ii)", 6, 100))));
}

// Every call that needs arguments, sent without them or with others: refused with a D-Bus error,
// and nothing reaches GLib that it would refuse.
TEST_F(AtspiTreeTest, callsWithoutTheArgumentsTheyNeedAreRefused) {
  const std::string label = detail::nodePath(nodeNamed(kLatin1Name));
  const std::string button = detail::nodePath(nodeNamed("Press"));
  struct Case {
    const char* why;
    std::string path;
    const char* interface;
    const char* member;
    GVariant* (*arguments)();
  };
  const auto none = []() -> GVariant* { return nullptr; };
  const auto text = []() -> GVariant* { return g_variant_new("(s)", "0"); };
  const std::vector<Case> cases{
      {"child at no index", label, ATSPI_DBUS_INTERFACE_ACCESSIBLE, "GetChildAtIndex", none},
      {"text of no range", label, ATSPI_DBUS_INTERFACE_TEXT, "GetText", none},
      {"extents in no coordinates", label, ATSPI_DBUS_INTERFACE_COMPONENT, "GetExtents", none},
      {"no action named", button, ATSPI_DBUS_INTERFACE_ACTION, "DoAction", none},
      {"an action named by text", button, ATSPI_DBUS_INTERFACE_ACTION, "DoAction", text},
      {"no property named", label, "org.freedesktop.DBus.Properties", "Get", none},
      {"no interface named", label, "org.freedesktop.DBus.Properties", "GetAll", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Answer answer = ask(c.path, c.interface, c.member, c.arguments());
    EXPECT_EQ(nullptr, answer.body);
    EXPECT_EQ("org.freedesktop.DBus.Error.InvalidArgs", answer.error);
  }
  EXPECT_EQ(0, state().presses);
  // And with them, the same calls are answered.
  EXPECT_EQ("",
            ask(button, ATSPI_DBUS_INTERFACE_ACTION, "DoAction", g_variant_new("(i)", 0)).error);
  _tester.pump();
  EXPECT_EQ(1, state().presses);
}

// Paths name objects strictly: a number that does not fit, a sign or a space names nothing, and
// the ids of nodes are 64-bit, so none is ever out of a path's reach.
TEST_F(AtspiTreeTest, pathsNameOnlyTheObjectsTheyWriteOut) {
  const detail::SemanticsId node = nodeNamed("Press");
  EXPECT_EQ(detail::AtspiObject::Kind::node,
            detail::resolveObject(_tester.binding(), detail::nodePath(node).c_str()).kind);
  const std::string prefix = "/org/a11y/atspi/accessible/";
  const std::string id = std::to_string(node);
  // Each after the prefix, or in place of the path (the empty one).
  for (const std::string& rest :
       {"n-" + id, "n+" + id, "n " + id, "n" + id + " ", std::string("n"),
        std::string("n99999999999999999999"), std::string("n9223372036854775807"),
        std::string("w4294967296"), std::string("w0"), "x" + id}) {
    std::string path = prefix;
    path += rest;
    SCOPED_TRACE(path);
    EXPECT_EQ(detail::AtspiObject::Kind::missing,
              detail::resolveObject(_tester.binding(), path.c_str()).kind);
  }
  EXPECT_EQ(detail::AtspiObject::Kind::missing, detail::resolveObject(_tester.binding(), "").kind);
  EXPECT_EQ("error org.freedesktop.DBus.Error.UnknownObject",
            stringOf(ask(prefix + "n99999999999999999999", ATSPI_DBUS_INTERFACE_TEXT, "GetText",
                         g_variant_new("(ii)", 0, -1))));
}

// What the reader's asynchronous calls came back with.
struct Replies {
  std::size_t answered = 0;
  std::vector<std::string> refusals;
};

void takeReply(GObject* source, GAsyncResult* result, gpointer replies) {
  GError* rawError = nullptr;
  const Variant body(
      g_dbus_connection_call_finish(reinterpret_cast<GDBusConnection*>(source), result, &rawError));
  auto& into = *static_cast<Replies*>(replies);
  if (rawError == nullptr) {
    ++into.answered;
    return;
  }
  const detail::Error error(rawError);
  const detail::COwner<gchar, g_free> name(g_dbus_error_get_remote_error(error.get()));
  into.refusals.emplace_back(name != nullptr ? name.get() : error->message);
}

// A reader that sends more calls than may wait for the user-interface thread has the rest
// refused at once, on GDBus's thread; the ones that waited are answered once the thread runs.
TEST_F(AtspiTreeTest, callsBeyondTheOnesThatMayWaitAreRefusedAtOnce) {
  const DbusConnection relayed = _bus.connect();
  auto relay = std::make_shared<detail::Relay>();
  relay->loop = &_tester.binding().loop();
  relay->onCall = [&](const std::shared_ptr<detail::PendingCall>& call) {
    const detail::DbusMessage reply(g_dbus_message_new_method_reply(call->message()));
    g_dbus_connection_send_message(relayed.get(), reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                   nullptr, nullptr);
  };
  const guint filter = detail::relayCallsFrom(relayed.get(), relay);

  // The replies come back on this thread's own context, which the test runs.
  const detail::COwner<GMainContext, g_main_context_unref> context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  const auto runUntil = [&](const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      g_main_context_iteration(context.get(), FALSE);
      std::this_thread::sleep_for(1ms);
    }
  };
  constexpr std::size_t kTooMany = 44;
  Replies replies;
  for (std::size_t i = 0; i < detail::kMaxWaitingCalls + kTooMany; ++i) {
    g_dbus_connection_call(_reader.get(), g_dbus_connection_get_unique_name(relayed.get()),
                           "/org/a11y/atspi/accessible/root", "org.freedesktop.DBus.Peer", "Ping",
                           nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, takeReply,
                           &replies);
  }
  runUntil([&] { return replies.refusals.size() == kTooMany; });
  EXPECT_EQ(std::vector<std::string>(kTooMany, "org.freedesktop.DBus.Error.LimitsExceeded"),
            replies.refusals);
  EXPECT_EQ(0u, replies.answered);
  EXPECT_EQ(detail::kMaxWaitingCalls, relay->waitingCalls.load());

  _tester.pump();
  runUntil([&] { return replies.answered == detail::kMaxWaitingCalls; });
  EXPECT_EQ(detail::kMaxWaitingCalls, replies.answered);
  EXPECT_EQ(0u, relay->waitingCalls.load()) << "every call answered gave its place back";
  g_main_context_pop_thread_default(context.get());
  g_dbus_connection_remove_filter(relayed.get(), filter);
}

}  // namespace
}  // namespace toolkit
