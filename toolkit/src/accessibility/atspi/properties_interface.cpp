// org.freedesktop.DBus.Properties: the properties of every interface, read through one table.
// The only one a reader may write is the application's Id, which the registry gives it.

#include <array>
#include <vector>

#include "accessibility/atspi/atspi_methods.h"
#include "accessibility/atspi/atspi_protocol.h"
#include "accessibility/atspi/glib_owners.h"

namespace toolkit::detail {
namespace {

constexpr std::string_view kInterface = "org.freedesktop.DBus.Properties";

// Joins the interfaces' tables in this order, which is also the order in which get and getAll
// search them.
std::vector<AtspiProperty> allProperties() {
  std::vector<AtspiProperty> all;
  for (auto part :
       {accessibleProperties(), actionProperties(), textProperties(), applicationProperties()}) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

const std::vector<AtspiProperty>& properties() {
  // Joined once, at the first read, and then reused.
  static const std::vector<AtspiProperty> kAll = allProperties();
  return kAll;
}

// A reader returns null when the object does not have the property. CharacterCount on a window
// therefore ends the search and is answered with UnknownProperty, like a name found in no table.
AtspiReply get(const AtspiCall& call) {
  const char* interface = nullptr;
  const char* name = nullptr;
  // "&s" lends pointers into the arguments, so neither string is freed here.
  g_variant_get(call.arguments, "(&s&s)", &interface, &name);
  for (const AtspiProperty& property : properties()) {
    if (property.interface != interface || property.name != name) continue;
    if (GVariant* value = property.read(call)) return g_variant_new("(v)", value);
    break;
  }
  // Reached for gone objects too, so the error tells a vanished object from a wrong name.
  if (call.object.kind == AtspiObject::Kind::missing) {
    return AtspiError{atspi::kUnknownObject, "the object has left the window"};
  }
  return AtspiError{atspi::kUnknownProperty, "no such property: " + atspi::validUtf8(interface) +
                                                 "." + atspi::validUtf8(name)};
}

// Properties whose reader returns null are left out. An interface with nothing to offer gives an
// empty dictionary, not an error: asking a window for the Text properties is one such case.
AtspiReply getAll(const AtspiCall& call) {
  const char* interface = nullptr;
  g_variant_get(call.arguments, "(&s)", &interface);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const AtspiProperty& property : properties()) {
    if (property.interface != interface) continue;
    if (GVariant* value = property.read(call)) {
      g_variant_builder_add(&builder, "{sv}", std::string(property.name).c_str(), value);
    }
  }
  return g_variant_new("(@a{sv})", g_variant_builder_end(&builder));
}

AtspiReply set(const AtspiCall& call) {
  const char* interface = nullptr;
  const char* name = nullptr;
  GVariant* rawValue = nullptr;
  g_variant_get(call.arguments, "(&s&sv)", &interface, &name, &rawValue);
  // Unlike the two borrowed strings, "v" unpacks to a new reference, which this owner releases.
  const Variant value(rawValue);
  // The object, interface, name and type must all match; an Id sent as a uint32 gets the error
  // below.
  if (call.object.kind == AtspiObject::Kind::application &&
      std::string_view(interface) == ATSPI_DBUS_INTERFACE_APPLICATION &&
      std::string_view(name) == "Id" &&
      g_variant_is_of_type(value.get(), G_VARIANT_TYPE_INT32) != FALSE) {
    call.context.setApplicationId(g_variant_get_int32(value.get()));
    return g_variant_new("()");
  }
  return AtspiError{"org.freedesktop.DBus.Error.PropertyReadOnly",
                    "only the application's Id can be set"};
}

// Get and GetAll are also answered for objects that have gone, which is why get handles the
// missing kind itself.
constexpr auto kMethods = std::to_array<AtspiMethod>({
    {kInterface, "Get", "(ss)", get, AtspiHolders::any, true},
    {kInterface, "GetAll", "(s)", getAll, AtspiHolders::any, true},
    {kInterface, "Set", "(ssv)", set},
});

}  // namespace

std::span<const AtspiMethod> propertiesMethods() {
  return kMethods;
}

}  // namespace toolkit::detail
