#pragma once

// The windows' semantics as AT-SPI objects on the accessibility bus: answers the calls readers
// make (on the user-interface thread) through the interfaces' tables (atspi_methods.h), and sends
// the events they listen for.

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "accessibility/atspi/atspi_methods.h"
#include "accessibility/atspi/glib_owners.h"

namespace toolkit {
class Binding;
}

namespace toolkit::detail {

class AtspiTree final : public AtspiContext {
 public:
  // `bus` is the accessibility bus, `desktop` the registry's desktop the root is embedded in.
  AtspiTree(Binding& binding, GDBusConnection* bus, std::string desktopName,
            std::string desktopPath);
  ~AtspiTree() override;
  AtspiTree(const AtspiTree&) = delete;
  AtspiTree& operator=(const AtspiTree&) = delete;

  // Starts publishing the window's changes; windows opened earlier are attached by the
  // constructor.
  void attachWindow(std::uint32_t viewId);
  // Answers one method call addressed to an object of this application.
  void answer(GDBusMessage* call);
  // False once the bus has gone away: the tree then sends nothing more.
  bool connected() const;

  // ---- AtspiContext ----
  Binding& binding() const override { return _binding; }
  GDBusConnection* bus() const override { return _bus.get(); }
  GVariant* desktopReference() const override;
  std::int32_t applicationId() const override { return _applicationId; }
  void setApplicationId(std::int32_t id) override { _applicationId = id; }

 private:
  class WindowListener;

  // The reply's body, or the error that answers the call.
  AtspiReply dispatch(GDBusMessage* call);
  void emit(const std::string& path, const char* interface, const char* member, const char* kind,
            int detail1, int detail2, GVariant* data);
  void windowGone(std::uint32_t viewId);

  Binding& _binding;
  DbusConnection _bus;
  std::string _desktopName;
  std::string _desktopPath;
  std::int32_t _applicationId = 0;
  std::map<std::uint32_t, std::unique_ptr<WindowListener>> _listeners;
  bool _lost = false;
};

}  // namespace toolkit::detail
