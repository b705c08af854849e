// org.a11y.atspi.Accessible: what an object is, where it stands in the tree, and its states.

#include <algorithm>
#include <array>
#include <vector>

#include "accessibility/atspi/atspi_methods.h"
#include "accessibility/atspi/atspi_protocol.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"
#include "toolkit/binding.h"

namespace toolkit::detail {
namespace {

using Kind = AtspiObject::Kind;

// Answers a reader's questions about one object: its children, parent, role, states, name and
// interfaces. The two tables at the end tie member names to handlers, and a handler receives the
// object in its call and builds a GVariant, mostly by branching on the object's kind. Windows come
// from the binding and nodes from the semantics of the object's view, read afresh on each call, so
// nothing is kept between calls. An object's view may be used only once its kind is known to be
// window or node.
bool gone(const AtspiCall& call) {
  return call.object.kind == Kind::missing;
}

// The objects a reader sees below this one, in reading order.
std::vector<AtspiObject> childrenOf(const AtspiCall& call) {
  // Stays empty for a missing object, which has no view to ask; GetChildren and ChildCount then
  // report no children.
  std::vector<AtspiObject> children;
  const AtspiObject& object = call.object;
  if (object.kind == Kind::application) {
    BindingAccess::forEachView(call.context.binding(), [&](WindowView& view) {
      children.push_back(AtspiObject::windowOf(view));
    });
  } else if (object.kind != Kind::missing) {
    // A window goes through this branch too: windowOf sets its node to kWindowNode, so its
    // children are the top nodes of its tree.
    for (SemanticsId child : object.semantics().children(object.node)) {
      children.push_back(AtspiObject::nodeOf(*object.view, child));
    }
  }
  return children;
}

AtspiReply children(const AtspiCall& call) {
  GVariantBuilder builder;
  // The element type is fixed here, so ending the builder with nothing added still gives a valid
  // empty array.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(so)"));
  for (const AtspiObject& child : childrenOf(call)) {
    // The builder takes over the floating reference that referenceTo returns, so there is nothing
    // to release here.
    g_variant_builder_add_value(&builder, referenceTo(call.context.bus(), child));
  }
  return g_variant_new("(@a(so))", g_variant_builder_end(&builder));
}

AtspiReply childAtIndex(const AtspiCall& call) {
  std::int32_t index = 0;
  // Reading with "(i)" relies on the table below declaring the same type for this method; the two
  // must change together.
  g_variant_get(call.arguments, "(i)", &index);
  const std::vector<AtspiObject> all = childrenOf(call);
  // Out of range: the null reference, as the protocol has it.
  const bool inRange = index >= 0 && static_cast<std::size_t>(index) < all.size();
  // With three children, indexes 0 to 2 give a child, while -1 and 3 give a default AtspiObject,
  // whose kind is missing and which referenceTo turns into the null reference.
  return g_variant_new("(@(so))",
                       referenceTo(call.context.bus(),
                                   inRange ? all[static_cast<std::size_t>(index)] : AtspiObject{}));
}

// Finds the position by walking the same sequences as childrenOf, so the index given here leads
// back to the object through GetChildAtIndex. The application, and an object not found among its
// siblings, keep -1.
AtspiReply indexInParent(const AtspiCall& call) {
  const AtspiObject& object = call.object;
  std::int32_t index = -1;
  if (object.kind == Kind::window) {
    std::int32_t position = 0;
    BindingAccess::forEachView(call.context.binding(), [&](WindowView& view) {
      // Position advances for every view, matching or not: with views 4, 7 and 9, the window with
      // id 7 gets index 1.
      if (view.id() == object.viewId) index = position;
      ++position;
    });
  } else if (object.kind == Kind::node) {
    // A node with no parent recorded is looked up among the children of the window node, as
    // parent() below also does.
    const auto above = object.semantics().parent(object.node).value_or(kWindowNode);
    const auto& siblings = object.semantics().children(above);
    const auto found = std::find(siblings.begin(), siblings.end(), object.node);
    if (found != siblings.end()) index = static_cast<std::int32_t>(found - siblings.begin());
  }
  return g_variant_new("(i)", index);
}

AtspiReply relationSet(const AtspiCall&) {
  // An empty array has no element to take its type from, so the type is passed explicitly.
  return g_variant_new("(@a(ua(so)))", g_variant_new_array(G_VARIANT_TYPE("(ua(so))"), nullptr, 0));
}

// Kinds are listed without a default, so a compiler can warn when a new one is left out. A missing
// object leaves the switch and gets the invalid role, which GetRole needs because it also answers
// for objects that are gone.
AtspiRole roleOf(const AtspiObject& object) {
  switch (object.kind) {
    case Kind::application:
      return ATSPI_ROLE_APPLICATION;
    case Kind::window:
      return ATSPI_ROLE_FRAME;
    case Kind::node:
      return atspi::roleOf(object.semantics().properties(object.node).role);
    case Kind::missing:
      break;
  }
  return ATSPI_ROLE_INVALID;
}

AtspiReply role(const AtspiCall& call) {
  return g_variant_new("(u)", static_cast<std::uint32_t>(roleOf(call.object)));
}

AtspiReply roleName(const AtspiCall& call) {
  const AtspiObject& object = call.object;
  const char* spoken = "application";
  if (object.kind == Kind::window) spoken = "frame";
  if (object.kind == Kind::node) {
    spoken = toolkit::roleName(object.semantics().properties(object.node).role);
  }
  return g_variant_new("(s)", spoken);
}

// A missing object reports only the defunct state, which is how GetState tells a reader that the
// object has gone. Windows have a fixed set, and nodes translate their current flags.
std::vector<AtspiStateType> statesOf(const AtspiObject& object) {
  switch (object.kind) {
    case Kind::application:
      return {};
    case Kind::window:
      return {ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE, ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE,
              ATSPI_STATE_RESIZABLE};
    case Kind::missing:
      return {ATSPI_STATE_DEFUNCT};
    case Kind::node:
      break;
  }
  const SemanticsStates states = object.semantics().states(object.node);
  std::vector<AtspiStateType> set;
  // One flag sets two protocol states, here and for showing below: a node that is enabled, showing
  // and not focusable reports enabled, sensitive, showing and visible.
  if (states.enabled) set.insert(set.end(), {ATSPI_STATE_ENABLED, ATSPI_STATE_SENSITIVE});
  if (states.focusable) set.push_back(ATSPI_STATE_FOCUSABLE);
  if (states.focused) set.push_back(ATSPI_STATE_FOCUSED);
  if (states.showing) set.insert(set.end(), {ATSPI_STATE_SHOWING, ATSPI_STATE_VISIBLE});
  return set;
}

AtspiReply state(const AtspiCall& call) {
  return g_variant_new("(@au)", atspi::stateSet(statesOf(call.object)));
}

AtspiReply attributes(const AtspiCall& call) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{ss}"));
  if (call.object.kind == Kind::application) {
    // Only the application carries an attribute; other objects answer with an empty dictionary.
    g_variant_builder_add(&builder, "{ss}", "toolkit", "counter-toolkit");
  }
  return g_variant_new("(@a{ss})", g_variant_builder_end(&builder));
}

AtspiReply application(const AtspiCall& call) {
  return g_variant_new("(@(so))", referenceTo(call.context.bus(), atspi::kRootPath));
}

AtspiReply interfaces(const AtspiCall& call) {
  const AtspiObject& object = call.object;
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&builder, "s", atspi::kAccessible);
  // The root has no place on the screen, so it lists the application interface where windows and
  // nodes list the component one.
  g_variant_builder_add(&builder, "s",
                        object.kind == Kind::application ? atspi::kApplication : atspi::kComponent);
  if (object.kind == Kind::node) {
    const SemanticsRole nodeRole = object.semantics().properties(object.node).role;
    // The role decides, not whether the button can be pressed now: a push button without onClick
    // still lists the action interface, and its NActions is then 0.
    if (nodeRole == SemanticsRole::pushButton) g_variant_builder_add(&builder, "s", atspi::kAction);
    if (nodeRole == SemanticsRole::label || nodeRole == SemanticsRole::heading) {
      g_variant_builder_add(&builder, "s", atspi::kText);
    }
  }
  return g_variant_new("(@as)", g_variant_builder_end(&builder));
}

// ---- properties ----

GVariant* name(const AtspiCall& call) {
  const AtspiObject& object = call.object;
  switch (object.kind) {
    case Kind::application: {
      // The program's window names the program; a dialog opened earlier or later does not.
      Binding& binding = call.context.binding();
      // Both steps can fail, as there may be no application window or its view may not be found;
      // either way the search below takes over.
      if (auto main = binding.applicationWindow()) {
        if (WindowView* view = BindingAccess::view(binding, *main)) {
          return atspi::textVariant(view->title());
        }
      }
      // Takes the first title that isn't empty: titles "", "Notes" and "Find" give "Notes". With
      // no titled window the name is empty.
      std::string first;
      BindingAccess::forEachView(binding, [&](WindowView& view) {
        if (first.empty()) first = view.title();
      });
      return atspi::textVariant(first);
    }
    case Kind::window:
      return atspi::textVariant(object.view->title());
    case Kind::node:
      return atspi::textVariant(object.semantics().name(object.node));
    case Kind::missing:
      break;
  }
  return g_variant_new_string("");
}

GVariant* description(const AtspiCall& call) {
  const AtspiObject& object = call.object;
  // A null pointer tells the caller that the object has no such property, whereas an empty string
  // is a real value.
  if (object.kind == Kind::missing) return nullptr;
  return atspi::textVariant(
      object.kind == Kind::node ? object.semantics().properties(object.node).value : "");
}

GVariant* parent(const AtspiCall& call) {
  const AtspiObject& object = call.object;
  GDBusConnection* bus = call.context.bus();
  switch (object.kind) {
    case Kind::application:
      return call.context.desktopReference();
    case Kind::window:
      return referenceTo(bus, atspi::kRootPath);
    case Kind::node: {
      // No parent and a parent equal to kWindowNode come to the same thing: the window is the
      // parent. It must be named by its window path, since kWindowNode stands for the window and
      // not for a node object.
      const SemanticsId above = object.semantics().parent(object.node).value_or(kWindowNode);
      return referenceTo(bus, above == kWindowNode ? AtspiObject::windowOf(*object.view)
                                                   : AtspiObject::nodeOf(*object.view, above));
    }
    case Kind::missing:
      break;
  }
  return nullptr;
}

GVariant* childCount(const AtspiCall& call) {
  // Counts the very list GetChildren sends, so the two agree.
  return g_variant_new_int32(static_cast<std::int32_t>(childrenOf(call).size()));
}

GVariant* emptyText(const AtspiCall& call) {
  return gone(call) ? nullptr : g_variant_new_string("");
}

constexpr std::string_view kInterface = ATSPI_DBUS_INTERFACE_ACCESSIBLE;

// Rows that stop after the handler take the defaults: any object has the method, and it is refused
// once the object is gone. The three marked true have a meaningful answer for a gone object: no
// children, the invalid role and the defunct state.
constexpr auto kMethods = std::to_array<AtspiMethod>({
    {kInterface, "GetChildren", "()", children, AtspiHolders::any, true},
    {kInterface, "GetChildAtIndex", "(i)", childAtIndex},
    {kInterface, "GetIndexInParent", "()", indexInParent},
    {kInterface, "GetRelationSet", "()", relationSet},
    {kInterface, "GetRole", "()", role, AtspiHolders::any, true},
    {kInterface, "GetRoleName", "()", roleName},
    {kInterface, "GetLocalizedRoleName", "()", roleName},
    {kInterface, "GetState", "()", state, AtspiHolders::any, true},
    {kInterface, "GetAttributes", "()", attributes},
    {kInterface, "GetApplication", "()", application},
    {kInterface, "GetInterfaces", "()", interfaces},
});

constexpr auto kProperties = std::to_array<AtspiProperty>({
    {kInterface, "Name", name},
    {kInterface, "Description", description},
    {kInterface, "Parent", parent},
    {kInterface, "ChildCount", childCount},
    {kInterface, "Locale", emptyText},
    {kInterface, "AccessibleId", emptyText},
    {kInterface, "HelpText", emptyText},
});

}  // namespace

// The span points into a constexpr table at namespace scope, so it stays valid for the whole run.
std::span<const AtspiMethod> accessibleMethods() {
  return kMethods;
}

std::span<const AtspiProperty> accessibleProperties() {
  return kProperties;
}

}  // namespace toolkit::detail
