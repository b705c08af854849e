#pragma once

// How readers' calls reach the user-interface thread: a filter on GDBus's own thread takes each
// method call for the application's objects off the accessibility bus and posts it to the loop.
// What waits is bounded, and freed whether it is answered or dropped.

#include <gio/gio.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "accessibility/atspi/glib_owners.h"
#include "foundation/event_loop.h"

namespace toolkit::detail {

// Readers' calls taken but not yet answered. Any client on the accessibility bus may call, so
// past this many the next is refused at once (LimitsExceeded) instead of waiting in memory.
inline constexpr std::size_t kMaxWaitingCalls = 256;

struct Relay;

// A reader's call taken from the bus and not yet answered. It holds one of the relay's places for
// waiting calls, and gives it back when it goes, answered or not.
class PendingCall {
 public:
  // Takes the reference to `message` that GDBus handed the filter.
  PendingCall(GDBusMessage* message, std::shared_ptr<Relay> relay);
  ~PendingCall();
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  GDBusMessage* message() const { return _message.get(); }

 private:
  DbusMessage _message;
  std::shared_ptr<Relay> _relay;
};

// What GDBus's thread may reach: the loop to post to, while the bridge lives. Shared by the
// bridge and the filters it puts on connections.
struct Relay {
  virtual ~Relay() = default;

  std::mutex mutex;
  foundation::EventLoop* loop = nullptr;  // null once the bridge has gone
  std::atomic<std::size_t> waitingCalls = 0;
  // Set on the user-interface thread only: work posted before the bridge went finds it empty.
  std::function<void(const std::shared_ptr<PendingCall>&)> onCall;

  // Work that is never run (the bridge went first) is dropped with what it holds.
  void post(std::function<void()> work);
};

// Puts `filter` on `bus` with the relay as its data, which the connection holds until the filter
// is removed.
guint addRelayFilter(GDBusConnection* bus, GDBusMessageFilterFunction filter,
                     const std::shared_ptr<Relay>& relay);

// Relays the method calls for /org/a11y/atspi/ objects that come in on `bus` to the relay's
// onCall; everything else (replies to our own calls, signals) goes on to GDBus. Returns the filter.
guint relayCallsFrom(GDBusConnection* bus, const std::shared_ptr<Relay>& relay);

}  // namespace toolkit::detail
