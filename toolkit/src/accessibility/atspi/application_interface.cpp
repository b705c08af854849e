// org.a11y.atspi.Application, on the root object, and what every object answers besides: a
// ping, and the cache a reader may ask for first.

#include <array>

#include "accessibility/atspi/atspi_methods.h"
#include "accessibility/atspi/atspi_protocol.h"

namespace toolkit::detail {
namespace {

constexpr std::string_view kInterface = ATSPI_DBUS_INTERFACE_APPLICATION;

AtspiReply locale(const AtspiCall&) {
  return g_variant_new("(s)", "");
}

// Readers fill their cache by asking each object in turn instead.
AtspiReply cacheItems(const AtspiCall&) {
  return g_variant_new("(@a((so)(so)(so)iiassusau))",
                       g_variant_new_array(G_VARIANT_TYPE("((so)(so)(so)iiassusau)"), nullptr, 0));
}

AtspiReply ping(const AtspiCall&) {
  return g_variant_new("()");
}

bool onApplication(const AtspiCall& call) {
  return call.object.kind == AtspiObject::Kind::application;
}

GVariant* toolkitName(const AtspiCall& call) {
  return onApplication(call) ? g_variant_new_string("counter-toolkit") : nullptr;
}

GVariant* version(const AtspiCall& call) {
  return onApplication(call) ? g_variant_new_string("1.0") : nullptr;
}

// The version of the protocol spoken.
GVariant* atspiVersion(const AtspiCall& call) {
  return onApplication(call) ? g_variant_new_string("2.1") : nullptr;
}

GVariant* applicationId(const AtspiCall& call) {
  return onApplication(call) ? g_variant_new_int32(call.context.applicationId()) : nullptr;
}

constexpr auto kMethods = std::to_array<AtspiMethod>({
    {kInterface, "GetLocale", "(u)", locale, AtspiHolders::application},
    {ATSPI_DBUS_INTERFACE_CACHE, "GetItems", "()", cacheItems, AtspiHolders::any, true},
    {"org.freedesktop.DBus.Peer", "Ping", "()", ping, AtspiHolders::any, true},
});

constexpr auto kProperties = std::to_array<AtspiProperty>({
    {kInterface, "ToolkitName", toolkitName},
    {kInterface, "Version", version},
    {kInterface, "AtspiVersion", atspiVersion},
    {kInterface, "Id", applicationId},
});

}  // namespace

std::span<const AtspiMethod> applicationMethods() {
  return kMethods;
}

std::span<const AtspiProperty> applicationProperties() {
  return kProperties;
}

}  // namespace toolkit::detail
