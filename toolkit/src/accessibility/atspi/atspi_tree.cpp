#include "accessibility/atspi/atspi_tree.h"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "foundation/uncaught_error.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"

namespace toolkit::detail {
namespace {

constexpr std::string_view kObjectPrefix = "/org/a11y/atspi/accessible/";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kObjectEvent = "org.a11y.atspi.Event.Object";
constexpr const char* kUnknownMethod = "org.freedesktop.DBus.Error.UnknownMethod";
constexpr const char* kUnknownObject = "org.freedesktop.DBus.Error.UnknownObject";

// Roles and states as the protocol numbers them.
enum Role : std::uint32_t {
  kRoleInvalid = 0,
  kRoleDialog = 16,
  kRoleFrame = 23,
  kRoleLabel = 29,
  kRoleProgressBar = 42,
  kRolePushButton = 43,
  kRoleApplication = 75,
  kRoleHeading = 83,
};
enum State : std::uint32_t {
  kStateDefunct = 6,
  kStateEnabled = 8,
  kStateFocusable = 11,
  kStateFocused = 12,
  kStateResizable = 21,
  kStateSensitive = 24,
  kStateShowing = 25,
  kStateVisible = 30,
};
constexpr std::uint32_t kCoordinatesOnScreen = 0;
constexpr std::uint32_t kLayerWidget = 3;
constexpr std::uint32_t kLayerWindow = 7;

Role roleOf(SemanticsRole role) {
  switch (role) {
    case SemanticsRole::label:
      return kRoleLabel;
    case SemanticsRole::heading:
      return kRoleHeading;
    case SemanticsRole::pushButton:
      return kRolePushButton;
    case SemanticsRole::progressBar:
      return kRoleProgressBar;
    case SemanticsRole::dialog:
      return kRoleDialog;
  }
  return kRoleInvalid;
}

GVariant* stateSet(const std::vector<State>& states) {
  std::array<std::uint32_t, 2> words{};
  for (State state : states) words.at(state / 32) |= 1u << (state % 32);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("au"));
  for (std::uint32_t word : words) g_variant_builder_add(&builder, "u", word);
  return g_variant_builder_end(&builder);
}

// The text between two character offsets (end -1: to the end), in UTF-8.
std::string characters(const std::string& text, int start, int end) {
  const glong length = g_utf8_strlen(text.c_str(), -1);
  const glong from = std::clamp<glong>(start, 0, length);
  const glong to = end < 0 ? length : std::clamp<glong>(end, from, length);
  const char* begin = g_utf8_offset_to_pointer(text.c_str(), from);
  const char* finish = g_utf8_offset_to_pointer(text.c_str(), to);
  return {begin, finish};
}

}  // namespace

struct AtspiTree::Target {
  enum class Kind { application, window, node, missing };
  Kind kind = Kind::missing;
  std::uint32_t viewId = 0;
  SemanticsId node = kWindowNode;
  WindowView* view = nullptr;

  SemanticsOwner& semantics() const { return view->semantics(); }
};

// Tells the bus what changes in one window.
class AtspiTree::WindowListener final : public SemanticsListener {
 public:
  WindowListener(AtspiTree& tree, std::uint32_t viewId) : _tree(tree), _viewId(viewId) {}

  void childrenChanged(SemanticsId parent, const std::vector<SemanticsId>& added,
                       const std::vector<SemanticsId>& removed) override {
    const std::string parentPath = path(parent);
    for (SemanticsId child : removed) {
      _tree.emit(parentPath, kObjectEvent, "ChildrenChanged", "remove", -1, 0,
                 _tree.referenceOfPath(path(child)));
    }
    WindowView* view = BindingAccess::view(_tree._binding, _viewId);
    if (view == nullptr) return;
    const auto& now = view->semantics().children(parent);
    for (SemanticsId child : added) {
      const auto index = std::find(now.begin(), now.end(), child) - now.begin();
      _tree.emit(parentPath, kObjectEvent, "ChildrenChanged", "add", static_cast<int>(index), 0,
                 _tree.referenceOfPath(path(child)));
    }
  }

  void nodeRemoved(SemanticsId node) override {
    if (node == kWindowNode) {
      _tree.windowGone(_viewId);  // destroys this listener
      return;
    }
    _tree.emit(path(node), kObjectEvent, "StateChanged", "defunct", 1, 0, g_variant_new_int32(0));
  }

  void nameChanged(SemanticsId node) override {
    WindowView* view = BindingAccess::view(_tree._binding, _viewId);
    if (view == nullptr) return;
    _tree.emit(path(node), kObjectEvent, "PropertyChange", "accessible-name", 0, 0,
               g_variant_new_string(view->semantics().name(node).c_str()));
  }

  void valueChanged(SemanticsId node) override {
    WindowView* view = BindingAccess::view(_tree._binding, _viewId);
    if (view == nullptr) return;
    _tree.emit(path(node), kObjectEvent, "PropertyChange", "accessible-description", 0, 0,
               g_variant_new_string(view->semantics().properties(node).value.c_str()));
  }

  void statesChanged(SemanticsId node, const SemanticsStates& before,
                     const SemanticsStates& now) override {
    const std::string nodePath = path(node);
    const auto report = [&](const char* name, bool was, bool is) {
      if (was != is) {
        _tree.emit(nodePath, kObjectEvent, "StateChanged", name, is ? 1 : 0, 0,
                   g_variant_new_int32(0));
      }
    };
    report("focused", before.focused, now.focused);
    report("focusable", before.focusable, now.focusable);
    report("enabled", before.enabled, now.enabled);
    report("sensitive", before.enabled, now.enabled);
    report("showing", before.showing, now.showing);
    report("visible", before.showing, now.showing);
  }

  void focusMoved(std::optional<SemanticsId>, std::optional<SemanticsId> to) override {
    if (to) {
      _tree.emit(path(*to), "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0,
                 g_variant_new_int32(0));
    }
  }

 private:
  std::string path(SemanticsId node) const {
    if (node == kWindowNode) return std::string(kObjectPrefix) + "w" + std::to_string(_viewId);
    return std::string(kObjectPrefix) + "n" + std::to_string(node);
  }

  AtspiTree& _tree;
  std::uint32_t _viewId;
};

AtspiTree::AtspiTree(Binding& binding, GDBusConnection* bus, std::string desktopName,
                     std::string desktopPath)
    : _binding(binding),
      _bus(bus),
      _desktopName(std::move(desktopName)),
      _desktopPath(std::move(desktopPath)) {
  g_object_ref(_bus);
  std::vector<std::uint32_t> open;
  BindingAccess::forEachView(_binding, [&](WindowView& view) { open.push_back(view.id()); });
  for (std::uint32_t id : open) attachWindow(id);
}

AtspiTree::~AtspiTree() {
  for (auto& [id, listener] : _listeners) {
    if (WindowView* view = BindingAccess::view(_binding, id))
      view->semantics().setListener(nullptr);
  }
  g_object_unref(_bus);
}

bool AtspiTree::connected() const {
  return !_lost && g_dbus_connection_is_closed(_bus) == FALSE;
}

void AtspiTree::attachWindow(std::uint32_t viewId) {
  WindowView* view = BindingAccess::view(_binding, viewId);
  if (view == nullptr || _listeners.contains(viewId)) return;
  auto listener = std::make_unique<WindowListener>(*this, viewId);
  view->semantics().setListener(listener.get());
  _listeners[viewId] = std::move(listener);
  const Target window{Target::Kind::window, viewId, kWindowNode, view};
  int index = 0;
  for (const auto& [id, unused] : _listeners) {
    if (id == viewId) break;
    ++index;
  }
  emit(kRootPath, kObjectEvent, "ChildrenChanged", "add", index, 0, reference(window));
}

void AtspiTree::windowGone(std::uint32_t viewId) {
  const std::string path = std::string(kObjectPrefix) + "w" + std::to_string(viewId);
  emit(kRootPath, kObjectEvent, "ChildrenChanged", "remove", -1, 0, referenceOfPath(path));
  emit(path, kObjectEvent, "StateChanged", "defunct", 1, 0, g_variant_new_int32(0));
  _listeners.erase(viewId);
}

void AtspiTree::emit(const std::string& path, const char* interface, const char* member,
                     const char* kind, int detail1, int detail2, GVariant* data) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  GVariant* body = g_variant_new("(siiv@a{sv})", kind, detail1, detail2, data,
                                 g_variant_builder_end(&properties));
  if (!connected()) {
    g_variant_unref(g_variant_ref_sink(body));
    return;
  }
  GError* error = nullptr;
  if (g_dbus_connection_emit_signal(_bus, nullptr, path.c_str(), interface, member, body, &error) ==
      FALSE) {
    // The bus went away: the program carries on as without one, and says nothing.
    _lost = true;
    g_clear_error(&error);
  }
}

// ---- objects ----

AtspiTree::Target AtspiTree::resolve(const char* rawPath) const {
  const std::string_view path(rawPath != nullptr ? rawPath : "");
  if (path == kRootPath) return {Target::Kind::application};
  if (!path.starts_with(kObjectPrefix) || path.size() < kObjectPrefix.size() + 2) return {};
  const char kind = path[kObjectPrefix.size()];
  const std::string digits(path.substr(kObjectPrefix.size() + 1));
  if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) return {};
  const int number = std::stoi(digits);
  Target found;
  if (kind == 'w') {
    if (WindowView* view = BindingAccess::view(_binding, static_cast<std::uint32_t>(number))) {
      found = {Target::Kind::window, view->id(), kWindowNode, view};
    }
  } else if (kind == 'n') {
    BindingAccess::forEachView(_binding, [&](WindowView& view) {
      // A node folded into another is not an object of its own.
      if (view.semantics().contains(number) && view.semantics().parent(number)) {
        found = {Target::Kind::node, view.id(), number, &view};
      }
    });
  }
  return found;
}

std::string AtspiTree::pathOf(const Target& target) const {
  switch (target.kind) {
    case Target::Kind::application:
      return kRootPath;
    case Target::Kind::window:
      return std::string(kObjectPrefix) + "w" + std::to_string(target.viewId);
    case Target::Kind::node:
      return std::string(kObjectPrefix) + "n" + std::to_string(target.node);
    case Target::Kind::missing:
      break;
  }
  return kNullPath;
}

GVariant* AtspiTree::referenceOfPath(const std::string& path) const {
  return g_variant_new("(so)", g_dbus_connection_get_unique_name(_bus), path.c_str());
}

GVariant* AtspiTree::reference(const Target& target) const {
  if (target.kind == Target::Kind::missing) return g_variant_new("(so)", "", kNullPath);
  return referenceOfPath(pathOf(target));
}

std::string AtspiTree::applicationName() const {
  // The program's window names the program; a dialog opened later does not.
  if (auto main = _binding.applicationWindow()) {
    if (WindowView* view = BindingAccess::view(_binding, *main)) return view->title();
  }
  std::string name;
  BindingAccess::forEachView(_binding, [&](WindowView& view) {
    if (name.empty()) name = view.title();
  });
  return name;
}

// ---- answering ----

void AtspiTree::answer(GDBusMessage* call) {
  const char* interface = g_dbus_message_get_interface(call);
  const char* member = g_dbus_message_get_member(call);
  GVariant* arguments = g_dbus_message_get_body(call);
  const std::string_view iface(interface != nullptr ? interface : "");
  const Target target = resolve(g_dbus_message_get_path(call));

  GVariant* result = nullptr;
  const char* errorName = kUnknownMethod;
  try {
    if (iface == "org.freedesktop.DBus.Properties" && arguments != nullptr) {
      const char* propertyInterface = nullptr;
      const char* name = nullptr;
      if (g_str_equal(member, "Get") != FALSE &&
          g_variant_is_of_type(arguments, G_VARIANT_TYPE("(ss)")) != FALSE) {
        g_variant_get(arguments, "(&s&s)", &propertyInterface, &name);
        if (GVariant* value = property(target, propertyInterface, name)) {
          result = g_variant_new("(v)", value);
        }
      } else if (g_str_equal(member, "GetAll") != FALSE &&
                 g_variant_is_of_type(arguments, G_VARIANT_TYPE("(s)")) != FALSE) {
        g_variant_get(arguments, "(&s)", &propertyInterface);
        result = g_variant_new("(@a{sv})", allProperties(target, propertyInterface));
      } else if (g_str_equal(member, "Set") != FALSE &&
                 g_variant_is_of_type(arguments, G_VARIANT_TYPE("(ssv)")) != FALSE) {
        // The registry numbers the application; nothing else is writable.
        GVariant* value = nullptr;
        g_variant_get(arguments, "(&s&sv)", &propertyInterface, &name, &value);
        if (target.kind == Target::Kind::application && g_str_equal(name, "Id") != FALSE &&
            g_variant_is_of_type(value, G_VARIANT_TYPE_INT32) != FALSE) {
          _applicationId = g_variant_get_int32(value);
          result = g_variant_new("()");
        }
        g_variant_unref(value);
      }
    } else if (iface == "org.a11y.atspi.Cache" && g_str_equal(member, "GetItems") != FALSE) {
      // Readers fill their cache by asking each object in turn instead.
      result =
          g_variant_new("(@a((so)(so)(so)iiassusau))",
                        g_variant_new_array(G_VARIANT_TYPE("((so)(so)(so)iiassusau)"), nullptr, 0));
    } else if (iface == "org.freedesktop.DBus.Peer" && g_str_equal(member, "Ping") != FALSE) {
      result = g_variant_new("()");
    } else if (iface == kAccessible) {
      result = accessibleCall(target, member, arguments);
    } else if (target.kind == Target::Kind::missing) {
      errorName = kUnknownObject;
    } else if (iface == kComponent) {
      result = componentCall(target, member, arguments);
    } else if (iface == kAction) {
      result = actionCall(target, member, arguments);
    } else if (iface == kText) {
      result = textCall(target, member, arguments);
    } else if (iface == kApplication && g_str_equal(member, "GetLocale") != FALSE) {
      result = g_variant_new("(s)", "");
    }
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }

  if ((g_dbus_message_get_flags(call) & G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED) != 0) {
    if (result != nullptr) g_variant_unref(g_variant_ref_sink(result));
    return;
  }
  GDBusMessage* reply = nullptr;
  if (result != nullptr) {
    reply = g_dbus_message_new_method_reply(call);
    g_dbus_message_set_body(reply, result);
  } else {
    const std::string message =
        target.kind == Target::Kind::missing
            ? "the object has left the window"
            : "no such method: " + std::string(iface) + "." + (member != nullptr ? member : "");
    reply = g_dbus_message_new_method_error_literal(call, errorName, message.c_str());
  }
  if (connected() && g_dbus_connection_send_message(_bus, reply, G_DBUS_SEND_MESSAGE_FLAGS_NONE,
                                                    nullptr, nullptr) == FALSE) {
    _lost = true;
  }
  g_object_unref(reply);
}

GVariant* AtspiTree::accessibleCall(const Target& target, const char* member, GVariant* arguments) {
  const std::string_view call(member != nullptr ? member : "");
  // A gone object answers what a reader asks to see that it is gone, and nothing else.
  if (target.kind == Target::Kind::missing) {
    if (call == "GetState") return g_variant_new("(@au)", stateSet({kStateDefunct}));
    if (call == "GetRole") return g_variant_new("(u)", kRoleInvalid);
    if (call == "GetChildren")
      return g_variant_new("(@a(so))", g_variant_new_array(G_VARIANT_TYPE("(so)"), nullptr, 0));
    return nullptr;
  }
  std::vector<Target> children;
  if (target.kind == Target::Kind::application) {
    BindingAccess::forEachView(_binding, [&](WindowView& view) {
      children.push_back({Target::Kind::window, view.id(), kWindowNode, &view});
    });
  } else {
    for (SemanticsId child : target.semantics().children(target.node)) {
      children.push_back({Target::Kind::node, target.viewId, child, target.view});
    }
  }
  if (call == "GetChildren") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(so)"));
    for (const Target& child : children) g_variant_builder_add_value(&builder, reference(child));
    return g_variant_new("(@a(so))", g_variant_builder_end(&builder));
  }
  if (call == "GetChildAtIndex" && g_variant_is_of_type(arguments, G_VARIANT_TYPE("(i)"))) {
    int index = 0;
    g_variant_get(arguments, "(i)", &index);
    const bool inRange = index >= 0 && static_cast<std::size_t>(index) < children.size();
    return g_variant_new("(@(so))",
                         reference(inRange ? children[static_cast<std::size_t>(index)] : Target{}));
  }
  if (call == "GetIndexInParent") {
    int index = -1;
    if (target.kind == Target::Kind::window) {
      int position = 0;
      BindingAccess::forEachView(_binding, [&](WindowView& view) {
        if (view.id() == target.viewId) index = position;
        ++position;
      });
    } else if (target.kind == Target::Kind::node) {
      const auto parent = target.semantics().parent(target.node).value_or(kWindowNode);
      const auto& siblings = target.semantics().children(parent);
      const auto found = std::find(siblings.begin(), siblings.end(), target.node);
      if (found != siblings.end()) index = static_cast<int>(found - siblings.begin());
    }
    return g_variant_new("(i)", index);
  }
  if (call == "GetRelationSet") {
    return g_variant_new("(@a(ua(so)))",
                         g_variant_new_array(G_VARIANT_TYPE("(ua(so))"), nullptr, 0));
  }
  if (call == "GetRole") {
    Role role = kRoleApplication;
    if (target.kind == Target::Kind::window) role = kRoleFrame;
    if (target.kind == Target::Kind::node)
      role = roleOf(target.semantics().properties(target.node).role);
    return g_variant_new("(u)", role);
  }
  if (call == "GetRoleName" || call == "GetLocalizedRoleName") {
    const char* name = "application";
    if (target.kind == Target::Kind::window) name = "frame";
    if (target.kind == Target::Kind::node)
      name = roleName(target.semantics().properties(target.node).role);
    return g_variant_new("(s)", name);
  }
  if (call == "GetState") {
    if (target.kind == Target::Kind::application) return g_variant_new("(@au)", stateSet({}));
    if (target.kind == Target::Kind::window) {
      return g_variant_new("(@au)", stateSet({kStateEnabled, kStateSensitive, kStateShowing,
                                              kStateVisible, kStateResizable}));
    }
    const SemanticsStates states = target.semantics().states(target.node);
    std::vector<State> set;
    if (states.enabled) set.insert(set.end(), {kStateEnabled, kStateSensitive});
    if (states.focusable) set.push_back(kStateFocusable);
    if (states.focused) set.push_back(kStateFocused);
    if (states.showing) set.insert(set.end(), {kStateShowing, kStateVisible});
    return g_variant_new("(@au)", stateSet(set));
  }
  if (call == "GetAttributes") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
    if (target.kind == Target::Kind::application) {
      g_variant_builder_add(&builder, "{ss}", "toolkit", "counter-toolkit");
    }
    return g_variant_new("(@a{ss})", g_variant_builder_end(&builder));
  }
  if (call == "GetApplication") return g_variant_new("(@(so))", referenceOfPath(kRootPath));
  if (call == "GetInterfaces") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&builder, "s", kAccessible);
    if (target.kind == Target::Kind::application) {
      g_variant_builder_add(&builder, "s", kApplication);
    } else {
      g_variant_builder_add(&builder, "s", kComponent);
    }
    if (target.kind == Target::Kind::node) {
      const SemanticsProperties& properties = target.semantics().properties(target.node);
      if (properties.role == SemanticsRole::pushButton)
        g_variant_builder_add(&builder, "s", kAction);
      if (properties.role == SemanticsRole::label || properties.role == SemanticsRole::heading) {
        g_variant_builder_add(&builder, "s", kText);
      }
    }
    return g_variant_new("(@as)", g_variant_builder_end(&builder));
  }
  return nullptr;
}

GVariant* AtspiTree::componentCall(const Target& target, const char* member, GVariant* arguments) {
  const std::string_view call(member != nullptr ? member : "");
  if (target.kind == Target::Kind::application) return nullptr;
  const double scale = target.view->host().scale();
  const Rect logical = target.semantics().bounds(target.node);
  std::uint32_t coordinates = 1;  // the window's
  if (arguments != nullptr && g_variant_is_of_type(arguments, G_VARIANT_TYPE("(u)")) != FALSE) {
    g_variant_get(arguments, "(u)", &coordinates);
  }
  const Offset origin =
      coordinates == kCoordinatesOnScreen ? target.view->host().screenOrigin() : Offset{};
  const auto x = static_cast<int>(std::lround(origin.x + logical.left * scale));
  const auto y = static_cast<int>(std::lround(origin.y + logical.top * scale));
  const auto width = static_cast<int>(std::lround(logical.width * scale));
  const auto height = static_cast<int>(std::lround(logical.height * scale));
  if (call == "GetExtents") return g_variant_new("((iiii))", x, y, width, height);
  if (call == "GetPosition") return g_variant_new("(ii)", x, y);
  if (call == "GetSize") return g_variant_new("(ii)", width, height);
  if (call == "GetLayer") {
    return g_variant_new("(u)", target.kind == Target::Kind::window ? kLayerWindow : kLayerWidget);
  }
  if (call == "GetMDIZOrder") return g_variant_new("(n)", static_cast<gint16>(0));
  if (call == "GetAlpha") return g_variant_new("(d)", 1.0);
  if (call == "GrabFocus") return g_variant_new("(b)", FALSE);
  return nullptr;
}

GVariant* AtspiTree::actionCall(const Target& target, const char* member, GVariant* arguments) {
  const std::string_view call(member != nullptr ? member : "");
  if (target.kind != Target::Kind::node) return nullptr;
  const bool clickable = static_cast<bool>(target.semantics().properties(target.node).onClick);
  int index = -1;
  if (arguments != nullptr && g_variant_is_of_type(arguments, G_VARIANT_TYPE("(i)")) != FALSE) {
    g_variant_get(arguments, "(i)", &index);
  }
  const bool isClick = clickable && index == 0;
  if (call == "GetActions") {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sss)"));
    if (clickable) g_variant_builder_add(&builder, "(sss)", "click", "Presses the button", "");
    return g_variant_new("(@a(sss))", g_variant_builder_end(&builder));
  }
  if (call == "GetName" || call == "GetLocalizedName") {
    return g_variant_new("(s)", isClick ? "click" : "");
  }
  if (call == "GetDescription") return g_variant_new("(s)", isClick ? "Presses the button" : "");
  if (call == "GetKeyBinding") return g_variant_new("(s)", "");
  if (call == "DoAction") {
    // Pressed after the reply is on its way, so that what the press does (a dialog, say) never
    // keeps the reader waiting.
    if (isClick) {
      const std::uint32_t viewId = target.viewId;
      const SemanticsId node = target.node;
      Binding& binding = _binding;
      binding.loop().post([&binding, viewId, node] {
        WindowView* view = BindingAccess::view(binding, viewId);
        if (view != nullptr && view->semantics().contains(node)) view->semantics().click(node);
      });
    }
    return g_variant_new("(b)", isClick ? TRUE : FALSE);
  }
  return nullptr;
}

GVariant* AtspiTree::textCall(const Target& target, const char* member, GVariant* arguments) {
  const std::string_view call(member != nullptr ? member : "");
  if (target.kind != Target::Kind::node) return nullptr;
  const std::string text = target.semantics().name(target.node);
  if (call == "GetText" && g_variant_is_of_type(arguments, G_VARIANT_TYPE("(ii)")) != FALSE) {
    int start = 0;
    int end = -1;
    g_variant_get(arguments, "(ii)", &start, &end);
    return g_variant_new("(s)", characters(text, start, end).c_str());
  }
  return nullptr;
}

GVariant* AtspiTree::property(const Target& target, const std::string& interface,
                              const std::string& name) {
  if (target.kind == Target::Kind::missing) {
    if (interface == kAccessible && name == "Name") return g_variant_new_string("");
    if (interface == kAccessible && name == "ChildCount") return g_variant_new_int32(0);
    return nullptr;
  }
  if (interface == kAccessible) {
    if (name == "Name") {
      if (target.kind == Target::Kind::application) {
        return g_variant_new_string(applicationName().c_str());
      }
      if (target.kind == Target::Kind::window)
        return g_variant_new_string(target.view->title().c_str());
      return g_variant_new_string(target.semantics().name(target.node).c_str());
    }
    if (name == "Description") {
      return g_variant_new_string(target.kind == Target::Kind::node
                                      ? target.semantics().properties(target.node).value.c_str()
                                      : "");
    }
    if (name == "Parent") {
      if (target.kind == Target::Kind::application) {
        return g_variant_new("(so)", _desktopName.c_str(), _desktopPath.c_str());
      }
      if (target.kind == Target::Kind::window) return referenceOfPath(kRootPath);
      const SemanticsId parent = target.semantics().parent(target.node).value_or(kWindowNode);
      return reference(parent == kWindowNode
                           ? Target{Target::Kind::window, target.viewId, kWindowNode, target.view}
                           : Target{Target::Kind::node, target.viewId, parent, target.view});
    }
    if (name == "ChildCount") {
      if (target.kind == Target::Kind::application) {
        return g_variant_new_int32(static_cast<int>(_binding.windowCount()));
      }
      return g_variant_new_int32(static_cast<int>(target.semantics().children(target.node).size()));
    }
    if (name == "Locale") return g_variant_new_string("");
    if (name == "AccessibleId" || name == "HelpText") return g_variant_new_string("");
  }
  if (interface == kApplication && target.kind == Target::Kind::application) {
    if (name == "ToolkitName") return g_variant_new_string("counter-toolkit");
    if (name == "Version") return g_variant_new_string("1.0");
    if (name == "AtspiVersion") return g_variant_new_string("2.1");
    if (name == "Id") return g_variant_new_int32(_applicationId);
  }
  if (interface == kAction && target.kind == Target::Kind::node) {
    if (name == "NActions") {
      return g_variant_new_int32(target.semantics().properties(target.node).onClick ? 1 : 0);
    }
  }
  if (interface == kText && target.kind == Target::Kind::node) {
    if (name == "CharacterCount") {
      return g_variant_new_int32(
          static_cast<int>(g_utf8_strlen(target.semantics().name(target.node).c_str(), -1)));
    }
    if (name == "CaretOffset") return g_variant_new_int32(-1);
  }
  return nullptr;
}

GVariant* AtspiTree::allProperties(const Target& target, const std::string& interface) {
  static const std::map<std::string, std::vector<std::string>> kNames{
      {kAccessible, {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId"}},
      {kApplication, {"ToolkitName", "Version", "AtspiVersion", "Id"}},
      {kAction, {"NActions"}},
      {kText, {"CharacterCount", "CaretOffset"}},
  };
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  auto names = kNames.find(interface);
  if (names != kNames.end()) {
    for (const std::string& name : names->second) {
      if (GVariant* value = property(target, interface, name)) {
        g_variant_builder_add(&builder, "{sv}", name.c_str(), value);
      }
    }
  }
  return g_variant_builder_end(&builder);
}

}  // namespace toolkit::detail
