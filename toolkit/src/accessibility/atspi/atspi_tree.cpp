/*
 * Publishes windows and their nodes on the accessibility bus in two directions. Outwards, a
 * listener on each attached window's semantics turns changes into signals, which all leave through
 * emit. Inwards, answer runs dispatch, which finds the object by path and the method by name,
 * checks the arguments and calls the handler, then sends the reply or the error. Both directions
 * share the connection and the lost flag: one failed send sets it, and nothing is sent after that.
 */
#include "accessibility/atspi/atspi_tree.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "accessibility/atspi/atspi_protocol.h"
#include "foundation/uncaught_error.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"

namespace toolkit::detail {
namespace {

using MethodKey = std::pair<std::string_view, std::string_view>;

// Keys and values point into the interfaces' method tables instead of copying them, so those
// tables must live as long as this map. If two entries share an interface and a member, the later
// one wins.
std::map<MethodKey, const AtspiMethod*> makeMethodTable() {
  std::map<MethodKey, const AtspiMethod*> table;
  for (auto methods : {accessibleMethods(), componentMethods(), actionMethods(), textMethods(),
                       applicationMethods(), propertiesMethods()}) {
    for (const AtspiMethod& method : methods) table[{method.interface, method.member}] = &method;
  }
  return table;
}

const AtspiMethod* methodFor(std::string_view interface, std::string_view member) {
  // Built at the first call and kept for the rest of the program.
  static const std::map<MethodKey, const AtspiMethod*> kTable = makeMethodTable();
  const auto found = kTable.find({interface, member});
  return found == kTable.end() ? nullptr : found->second;
}

// Tells whether an object of this kind has the method. A missing object would pass only under
// `any`, so dispatch leaves it out of this test and decides by answersWhenGone.
bool holds(AtspiHolders holders, AtspiObject::Kind kind) {
  switch (holders) {
    case AtspiHolders::any:
      return true;
    case AtspiHolders::placed:
      return kind == AtspiObject::Kind::window || kind == AtspiObject::Kind::node;
    case AtspiHolders::nodes:
      return kind == AtspiObject::Kind::node;
    case AtspiHolders::application:
      return kind == AtspiObject::Kind::application;
  }
  return false;
}

}  // namespace

// Both names come from the caller, so they are made valid UTF-8 before they go into the error's
// text.
AtspiError noSuchMethod(std::string_view interface, std::string_view member) {
  return {atspi::kUnknownMethod,
          "no such method: " + atspi::validUtf8(interface) + "." + atspi::validUtf8(member)};
}

// Tells the bus what changes in one window.
class AtspiTree::WindowListener final : public SemanticsListener {
 public:
  WindowListener(AtspiTree& tree, std::uint32_t viewId) : _tree(tree), _viewId(viewId) {}

  // Removals go out first and carry -1, as the child no longer has a place among its siblings. An
  // added child carries its index in the current list: if the children are now 7, 9, 12 and 9 was
  // added, the index is 1.
  void childrenChanged(SemanticsId parent, const std::vector<SemanticsId>& added,
                       const std::vector<SemanticsId>& removed) override {
    const std::string parentPath = path(parent);
    for (SemanticsId child : removed) {
      _tree.emit(parentPath, atspi::kObjectEvent, "ChildrenChanged", "remove", -1, 0,
                 referenceTo(_tree.bus(), path(child)));
    }
    // Only additions need the view, for the index; the removals above have been sent even if it is
    // gone.
    WindowView* view = BindingAccess::view(_tree._binding, _viewId);
    if (view == nullptr) return;
    const auto& now = view->semantics().children(parent);
    for (SemanticsId child : added) {
      const auto index = std::find(now.begin(), now.end(), child) - now.begin();
      _tree.emit(parentPath, atspi::kObjectEvent, "ChildrenChanged", "add", static_cast<int>(index),
                 0, referenceTo(_tree.bus(), path(child)));
    }
  }

  void nodeRemoved(SemanticsId node) override {
    if (node == kWindowNode) {
      // No member may be touched after this call, hence the immediate return.
      _tree.windowGone(_viewId);  // destroys this listener
      return;
    }
    _tree.emit(path(node), atspi::kObjectEvent, "StateChanged", "defunct", 1, 0,
               g_variant_new_int32(0));
  }

  void nameChanged(SemanticsId node) override {
    WindowView* view = BindingAccess::view(_tree._binding, _viewId);
    if (view == nullptr) return;
    _tree.emit(path(node), atspi::kObjectEvent, "PropertyChange", "accessible-name", 0, 0,
               atspi::textVariant(view->semantics().name(node)));
  }

  // The value is published as the accessible description, so a new value is announced as a change
  // of that property.
  void valueChanged(SemanticsId node) override {
    WindowView* view = BindingAccess::view(_tree._binding, _viewId);
    if (view == nullptr) return;
    _tree.emit(path(node), atspi::kObjectEvent, "PropertyChange", "accessible-description", 0, 0,
               atspi::textVariant(view->semantics().properties(node).value));
  }

  void statesChanged(SemanticsId node, const SemanticsStates& before,
                     const SemanticsStates& now) override {
    const std::string nodePath = path(node);
    // Sends a signal only for a flag that differs, with 1 for set and 0 for cleared.
    const auto report = [&](const char* name, bool was, bool is) {
      if (was != is) {
        _tree.emit(nodePath, atspi::kObjectEvent, "StateChanged", name, is ? 1 : 0, 0,
                   g_variant_new_int32(0));
      }
    };
    report("focused", before.focused, now.focused);
    report("focusable", before.focusable, now.focusable);
    report("enabled", before.enabled, now.enabled);
    // One toolkit flag feeds two AT-SPI states: disabling a node sends both "enabled" 0 and
    // "sensitive" 0. The showing flag below does the same for "showing" and "visible".
    report("sensitive", before.enabled, now.enabled);
    report("showing", before.showing, now.showing);
    report("visible", before.showing, now.showing);
  }

  // When focus leaves without a new holder there is no object to name, so no Focus event is sent.
  void focusMoved(std::optional<SemanticsId>, std::optional<SemanticsId> to) override {
    if (to) {
      _tree.emit(path(*to), atspi::kFocusEvent, "Focus", "", 0, 0, g_variant_new_int32(0));
    }
  }

 private:
  // The window's own node takes its path from the view id; other nodes take theirs from their own
  // id.
  std::string path(SemanticsId node) const {
    return node == kWindowNode ? windowPath(_viewId) : nodePath(node);
  }

  AtspiTree& _tree;
  std::uint32_t _viewId;
};

AtspiTree::AtspiTree(Binding& binding, GDBusConnection* bus, std::string desktopName,
                     std::string desktopPath)
    : _binding(binding),
      _bus(static_cast<GDBusConnection*>(g_object_ref(bus))),
      _desktopName(std::move(desktopName)),
      _desktopPath(std::move(desktopPath)) {
  // The ids are collected first, so that attachWindow, which looks up each view again and emits,
  // does not run inside the iteration over the views.
  std::vector<std::uint32_t> open;
  BindingAccess::forEachView(_binding, [&](WindowView& view) { open.push_back(view.id()); });
  for (std::uint32_t id : open) attachWindow(id);
}

// The semantics hold plain pointers to the listeners, so these are cleared before the map destroys
// them. Views that have already gone are skipped.
AtspiTree::~AtspiTree() {
  for (auto& [id, listener] : _listeners) {
    if (WindowView* view = BindingAccess::view(_binding, id))
      view->semantics().setListener(nullptr);
  }
}

bool AtspiTree::connected() const {
  return !_lost && g_dbus_connection_is_closed(_bus.get()) == FALSE;
}

GVariant* AtspiTree::desktopReference() const {
  return g_variant_new("(so)", _desktopName.c_str(), _desktopPath.c_str());
}

// Does nothing for an unknown view or one already attached, so a window is neither announced twice
// nor given a second listener.
void AtspiTree::attachWindow(std::uint32_t viewId) {
  WindowView* view = BindingAccess::view(_binding, viewId);
  if (view == nullptr || _listeners.contains(viewId)) return;
  auto listener = std::make_unique<WindowListener>(*this, viewId);
  view->semantics().setListener(listener.get());
  _listeners[viewId] = std::move(listener);
  // The index is the window's position in the map, which is ordered by view id: attaching 5 beside
  // 2 and 9 gives 1.
  int index = 0;
  for (const auto& [id, unused] : _listeners) {
    if (id == viewId) break;
    ++index;
  }
  emit(atspi::kRootPath, atspi::kObjectEvent, "ChildrenChanged", "add", index, 0,
       referenceTo(bus(), AtspiObject::windowOf(*view)));
}

// Takes the id by value because the listener that calls it, and owns the original, is destroyed by
// the erase at the end. The path is built from the id alone, so the view need not exist any more.
void AtspiTree::windowGone(std::uint32_t viewId) {
  const std::string path = windowPath(viewId);
  emit(atspi::kRootPath, atspi::kObjectEvent, "ChildrenChanged", "remove", -1, 0,
       referenceTo(bus(), path));
  emit(path, atspi::kObjectEvent, "StateChanged", "defunct", 1, 0, g_variant_new_int32(0));
  _listeners.erase(viewId);
}

void AtspiTree::emit(const std::string& path, const char* interface, const char* member,
                     const char* kind, int detail1, int detail2, GVariant* data) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // Packing takes over `data` if it is floating. This happens before the connection is checked, so
  // that the value is freed with the body even when nothing is sent.
  const Variant body = ownVariant(g_variant_new("(siiv@a{sv})", kind, detail1, detail2, data,
                                                g_variant_builder_end(&properties)));
  if (!connected()) return;
  GError* rawError = nullptr;
  if (g_dbus_connection_emit_signal(_bus.get(), nullptr, path.c_str(), interface, member,
                                    body.get(), &rawError) == FALSE) {
    // The bus went away: the program carries on as without one, and says nothing.
    const Error error(rawError);
    _lost = true;
  }
}

// The checks run from general to specific: unknown method, method the object does not have, object
// gone, wrong argument types. A handler can therefore unpack its arguments without checking their
// types again.
AtspiReply AtspiTree::dispatch(GDBusMessage* call) {
  // A message may lack this header, and a string_view cannot be made from null.
  const std::string_view interface =
      g_dbus_message_get_interface(call) != nullptr ? g_dbus_message_get_interface(call) : "";
  const std::string_view member =
      g_dbus_message_get_member(call) != nullptr ? g_dbus_message_get_member(call) : "";
  const AtspiObject object = resolveObject(_binding, g_dbus_message_get_path(call));
  const AtspiMethod* method = methodFor(interface, member);
  if (method == nullptr ||
      (object.kind != AtspiObject::Kind::missing && !holds(method->holders, object.kind))) {
    return noSuchMethod(interface, member);
  }
  if (object.kind == AtspiObject::Kind::missing && !method->answersWhenGone) {
    return AtspiError{atspi::kUnknownObject, "the object has left the window"};
  }
  // A call without a body has no arguments: "()" to the method's declared type.
  GVariant* body = g_dbus_message_get_body(call);
  const Variant none = body == nullptr ? ownVariant(g_variant_new("()")) : Variant();
  GVariant* arguments = body != nullptr ? body : none.get();
  // A GetText call sent with "(i)" is refused here with "GetText takes (ii), not (i)".
  if (g_variant_is_of_type(arguments, G_VARIANT_TYPE(method->arguments)) == FALSE) {
    return AtspiError{atspi::kInvalidArgs, std::string(member) + " takes " + method->arguments +
                                               ", not " + g_variant_get_type_string(arguments)};
  }
  return method->handler({*this, object, arguments});
}

// An exception from a handler is reported and becomes an error reply, so the caller is not left
// waiting and nothing is thrown into the code that delivered the call.
void AtspiTree::answer(GDBusMessage* call) {
  std::optional<AtspiReply> reply;
  try {
    reply.emplace(dispatch(call));
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
    reply.emplace(AtspiError{"org.freedesktop.DBus.Error.Failed", "the call failed"});
  }
  // Taken whether or not it is sent, so that a reply nobody waits for is freed all the same.
  const Variant body = reply->hasValue() ? ownVariant(reply->value()) : Variant();
  // Tested only after dispatch, because a call that wants no reply must still have its effect.
  if ((g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0) return;
  DbusMessage message;
  if (reply->hasValue()) {
    message.reset(g_dbus_message_new_method_reply(call));
    g_dbus_message_set_body(message.get(), body.get());
  } else {
    message.reset(g_dbus_message_new_method_error_literal(call, reply->error().name.c_str(),
                                                          reply->error().message.c_str()));
  }
  // The connection is checked again here, since a signal sent while handling the call may have
  // found it lost.
  if (connected() &&
      g_dbus_connection_send_message(_bus.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                     nullptr, nullptr) == FALSE) {
    _lost = true;
  }
}

}  // namespace toolkit::detail
