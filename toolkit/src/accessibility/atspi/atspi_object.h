#pragma once

// The objects a reader sees, and their paths on the bus: the application is the root object, each
// window a frame below it, and each semantics node an object of its own.
//   /org/a11y/atspi/accessible/root   the application
//   /org/a11y/atspi/accessible/w<id>  a window
//   /org/a11y/atspi/accessible/n<id>  a semantics node

#include <gio/gio.h>

#include <cstdint>
#include <string>

#include "framework/semantics_owner.h"

namespace toolkit {
class Binding;
}

namespace toolkit::detail {

class WindowView;

struct AtspiObject {
  enum class Kind { application, window, node, missing };
  Kind kind = Kind::missing;
  std::uint32_t viewId = 0;
  SemanticsId node = kWindowNode;
  WindowView* view = nullptr;

  SemanticsOwner& semantics() const;
  static AtspiObject windowOf(WindowView& view);
  static AtspiObject nodeOf(WindowView& view, SemanticsId node);
};

// The object a path names now; `missing` for a path that names nothing (or no longer does).
AtspiObject resolveObject(const Binding& binding, const char* path);

std::string windowPath(std::uint32_t viewId);
std::string nodePath(SemanticsId node);
std::string pathOf(const AtspiObject& object);

// An object reference as the protocol sends it: the bus name of the application and the path.
GVariant* referenceTo(GDBusConnection* bus, const std::string& path);
// The null reference for a missing object.
GVariant* referenceTo(GDBusConnection* bus, const AtspiObject& object);

}  // namespace toolkit::detail
