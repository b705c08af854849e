#pragma once

// What the bridge answers, interface by interface: a table from interface and member to the
// handler of a method call, and one from interface and name to the reader of a property. Each
// interface's file (accessible_interface.cpp, component_interface.cpp, ...) fills its part; the
// tree dispatches through them (atspi_tree.cpp, properties_interface.cpp).

#include <gio/gio.h>

#include <span>
#include <string>
#include <string_view>

#include "accessibility/atspi/atspi_object.h"
#include "foundation/expected.h"

namespace toolkit {
class Binding;
}

namespace toolkit::detail {

// What a handler may use beyond its object: the binding it reads, the bus it answers on.
class AtspiContext {
 public:
  virtual ~AtspiContext() = default;
  virtual Binding& binding() const = 0;
  virtual GDBusConnection* bus() const = 0;
  // Where the application is embedded: the registry's desktop.
  virtual GVariant* desktopReference() const = 0;
  virtual std::int32_t applicationId() const = 0;
  virtual void setApplicationId(std::int32_t id) = 0;
};

struct AtspiCall {
  AtspiContext& context;
  const AtspiObject& object;
  // The call's arguments, of the type its method declares ("()" when it takes none).
  GVariant* arguments;
};

struct AtspiError {
  std::string name;  // a D-Bus error name
  std::string message;
};

// A reply's body (a tuple), or the error to send instead.
using AtspiReply = foundation::Expected<GVariant*, AtspiError>;

// The objects that have a method; others refuse it as unknown.
enum class AtspiHolders {
  any,
  placed,  // windows and nodes: what has a place on the screen
  nodes,
  application,
};

struct AtspiMethod {
  std::string_view interface;
  std::string_view member;
  // The type its arguments must have; a call without them, or with others, is refused.
  const char* arguments;
  AtspiReply (*handler)(const AtspiCall& call);
  AtspiHolders holders = AtspiHolders::any;
  // Answered for an object that is gone, so that a reader sees it is gone; everything else is
  // refused for such an object.
  bool answersWhenGone = false;
};

struct AtspiProperty {
  std::string_view interface;
  std::string_view name;
  // The value, or nullptr when the object has no such property.
  GVariant* (*read)(const AtspiCall& call);
};

// The methods of one interface each.
std::span<const AtspiMethod> accessibleMethods();
std::span<const AtspiMethod> componentMethods();
std::span<const AtspiMethod> actionMethods();
std::span<const AtspiMethod> textMethods();
std::span<const AtspiMethod> applicationMethods();
std::span<const AtspiMethod> propertiesMethods();

// The properties of every interface.
std::span<const AtspiProperty> accessibleProperties();
std::span<const AtspiProperty> actionProperties();
std::span<const AtspiProperty> textProperties();
std::span<const AtspiProperty> applicationProperties();

// The error for a method this object does not have.
AtspiError noSuchMethod(std::string_view interface, std::string_view member);

}  // namespace toolkit::detail
