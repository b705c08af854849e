/*
 * Moves calls from GDBus's thread to the loop: the filter counts a call in, a PendingCall holds
 * the message and its place, and the posted work hands it to onCall.
 */
#include "accessibility/atspi/call_relay.h"

#include <string_view>
#include <utility>

#include "accessibility/atspi/atspi_protocol.h"

namespace toolkit::detail {
namespace {

// Refuses a call on GDBus's thread, for a reader that sends more than the bridge keeps.
void refuseAsTooMany(GDBusConnection* bus, GDBusMessage* call) {
  if ((g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0) return;
  const DbusMessage reply(g_dbus_message_new_method_error_literal(
      call, atspi::kLimitsExceeded, "too many calls are waiting for an answer"));
  g_dbus_connection_send_message(bus, reply.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr,
                                 nullptr);
}

// A message the filter keeps (returns nullptr for) is its own to release.
GDBusMessage* relayCalls(GDBusConnection* bus, GDBusMessage* message, gboolean incoming,
                         gpointer data) {
  if (incoming == FALSE ||
      g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
    return message;
  }
  const char* path = g_dbus_message_get_path(message);
  if (path == nullptr || !std::string_view(path).starts_with("/org/a11y/atspi/")) return message;
  const auto& relay = *static_cast<std::shared_ptr<Relay>*>(data);
  // fetch_add returns the count before the addition: with 255 waiting the call takes the last
  // place, with 256 it is refused and the addition undone.
  if (relay->waitingCalls.fetch_add(1) >= kMaxWaitingCalls) {
    --relay->waitingCalls;
    refuseAsTooMany(bus, message);
    g_object_unref(message);
    return nullptr;
  }
  // From here the PendingCall owns the message; if the work is dropped, its destructor still frees
  // both message and place.
  auto pending = std::make_shared<PendingCall>(message, relay);
  relay->post([relay, pending] {
    if (relay->onCall) relay->onCall(pending);
  });
  return nullptr;
}

void freeRelay(gpointer data) {
  delete static_cast<std::shared_ptr<Relay>*>(data);
}

}  // namespace

PendingCall::PendingCall(GDBusMessage* message, std::shared_ptr<Relay> relay)
    : _message(message), _relay(std::move(relay)) {}

PendingCall::~PendingCall() {
  // May run on GDBus's thread when post drops the work, which is why the count is atomic.
  --_relay->waitingCalls;
}

void Relay::post(std::function<void()> work) {
  // The lock spans the null check and the post, so a loop cleared under this mutex cannot go in
  // between.
  const std::lock_guard lock(mutex);
  if (loop != nullptr) loop->post(std::move(work));
}

guint addRelayFilter(GDBusConnection* bus, GDBusMessageFilterFunction filter,
                     const std::shared_ptr<Relay>& relay) {
  // The filter gets its own heap copy of the shared_ptr, which freeRelay deletes.
  return g_dbus_connection_add_filter(bus, filter, new std::shared_ptr<Relay>(relay), freeRelay);
}

guint relayCallsFrom(GDBusConnection* bus, const std::shared_ptr<Relay>& relay) {
  return addRelayFilter(bus, relayCalls, relay);
}

}  // namespace toolkit::detail
