#pragma once

// The AT-SPI names and numbers the bridge speaks, as the protocol's own header gives them, and the
// one rule for text: whatever reaches the bus is valid UTF-8.

#include <atspi/atspi-constants.h>
#include <gio/gio.h>

#include <string>
#include <string_view>
#include <vector>

#include "toolkit/widgets/semantics.h"

namespace toolkit::detail::atspi {

inline constexpr std::string_view kObjectPrefix = "/org/a11y/atspi/accessible/";
inline constexpr const char* kRootPath = ATSPI_DBUS_PATH_ROOT;
inline constexpr const char* kNullPath = ATSPI_DBUS_PATH_NULL;

inline constexpr const char* kAccessible = ATSPI_DBUS_INTERFACE_ACCESSIBLE;
inline constexpr const char* kAction = ATSPI_DBUS_INTERFACE_ACTION;
inline constexpr const char* kApplication = ATSPI_DBUS_INTERFACE_APPLICATION;
inline constexpr const char* kCache = ATSPI_DBUS_INTERFACE_CACHE;
inline constexpr const char* kComponent = ATSPI_DBUS_INTERFACE_COMPONENT;
inline constexpr const char* kText = ATSPI_DBUS_INTERFACE_TEXT;
inline constexpr const char* kObjectEvent = ATSPI_DBUS_INTERFACE_EVENT_OBJECT;
inline constexpr const char* kFocusEvent = "org.a11y.atspi.Event.Focus";
inline constexpr const char* kSocket = ATSPI_DBUS_INTERFACE_SOCKET;
inline constexpr const char* kRegistry = ATSPI_DBUS_INTERFACE_REGISTRY;
inline constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
inline constexpr const char* kPeer = "org.freedesktop.DBus.Peer";

// D-Bus's own error names.
inline constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
inline constexpr const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";
inline constexpr const char* kUnknownProperty = "org.freedesktop.DBus.Error.UnknownProperty";
inline constexpr const char* kInvalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
inline constexpr const char* kLimitsExceeded = "org.freedesktop.DBus.Error.LimitsExceeded";

// The toolkit's roles as the protocol numbers them.
AtspiRole roleOf(SemanticsRole role);

// A state set as the protocol sends it: two 32-bit words of flags.
GVariant* stateSet(const std::vector<AtspiStateType>& states);

// `text` with every byte that is not part of valid UTF-8 replaced (U+FFFD), and cut at a NUL:
// GLib takes nothing else for a string, and a name may come from anywhere (a path on disk, what
// a server said).
std::string validUtf8(std::string_view text);
// A string value made of `text`, made valid first.
GVariant* textVariant(std::string_view text);

}  // namespace toolkit::detail::atspi
