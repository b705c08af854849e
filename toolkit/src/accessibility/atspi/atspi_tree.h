#pragma once

// The windows' semantics as AT-SPI objects on the accessibility bus: answers the calls readers
// make (on the user-interface thread) and sends the events they listen for. The application is
// the root object; each window is a frame below it, and each semantics node an object of its own.

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/semantics_owner.h"

namespace toolkit {
class Binding;
}

namespace toolkit::detail {

class WindowView;

class AtspiTree {
 public:
  // `bus` is the accessibility bus, `desktop` the registry's desktop the root is embedded in.
  AtspiTree(Binding& binding, GDBusConnection* bus, std::string desktopName,
            std::string desktopPath);
  ~AtspiTree();
  AtspiTree(const AtspiTree&) = delete;
  AtspiTree& operator=(const AtspiTree&) = delete;

  // Starts publishing the window's changes; windows opened earlier are attached by the
  // constructor.
  void attachWindow(std::uint32_t viewId);
  // Answers one method call addressed to an object of this application.
  void answer(GDBusMessage* call);
  // False once the bus has gone away: the tree then sends nothing more.
  bool connected() const;

 private:
  class WindowListener;
  struct Target;  // the object a path names

  Target resolve(const char* path) const;
  GVariant* reference(const Target& target) const;
  GVariant* referenceOfPath(const std::string& path) const;
  std::string pathOf(const Target& target) const;
  std::string applicationName() const;

  GVariant* accessibleCall(const Target& target, const char* member, GVariant* arguments);
  GVariant* componentCall(const Target& target, const char* member, GVariant* arguments);
  GVariant* actionCall(const Target& target, const char* member, GVariant* arguments);
  GVariant* textCall(const Target& target, const char* member, GVariant* arguments);
  GVariant* property(const Target& target, const std::string& interface, const std::string& name);
  GVariant* allProperties(const Target& target, const std::string& interface);

  void emit(const std::string& path, const char* interface, const char* member, const char* kind,
            int detail1, int detail2, GVariant* data);
  void windowGone(std::uint32_t viewId);

  Binding& _binding;
  GDBusConnection* _bus;
  std::string _desktopName;
  std::string _desktopPath;
  int _applicationId = 0;
  std::map<std::uint32_t, std::unique_ptr<WindowListener>> _listeners;
  bool _lost = false;
};

}  // namespace toolkit::detail
