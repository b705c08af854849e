// org.a11y.atspi.Action: a push button's one action, "click", which presses it as Enter does.

#include <array>

#include "accessibility/atspi/atspi_methods.h"
#include "accessibility/atspi/atspi_protocol.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"
#include "toolkit/binding.h"

namespace toolkit::detail {
namespace {

constexpr std::string_view kInterface = ATSPI_DBUS_INTERFACE_ACTION;
constexpr const char* kClick = "click";
constexpr const char* kClickDescription = "Presses the button";

// A disabled button has no action to offer.
bool clickable(const AtspiObject& object) {
  return static_cast<bool>(object.semantics().properties(object.node).onClick);
}

// Whether the call's action index names the click.
bool namesClick(const AtspiCall& call) {
  std::int32_t index = -1;
  g_variant_get(call.arguments, "(i)", &index);
  return index == 0 && clickable(call.object);
}

AtspiReply actions(const AtspiCall& call) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(sss)"));
  if (clickable(call.object)) {
    g_variant_builder_add(&builder, "(sss)", kClick, kClickDescription, "");
  }
  return g_variant_new("(@a(sss))", g_variant_builder_end(&builder));
}

AtspiReply actionName(const AtspiCall& call) {
  return g_variant_new("(s)", namesClick(call) ? kClick : "");
}

AtspiReply actionDescription(const AtspiCall& call) {
  return g_variant_new("(s)", namesClick(call) ? kClickDescription : "");
}

AtspiReply keyBinding(const AtspiCall&) {
  return g_variant_new("(s)", "");
}

AtspiReply doAction(const AtspiCall& call) {
  const bool click = namesClick(call);
  if (click) {
    // Pressed after the reply is on its way, so that what the press does (a dialog, say) never
    // keeps the reader waiting; by then the node may have gone.
    const std::uint32_t viewId = call.object.viewId;
    const SemanticsId node = call.object.node;
    Binding& binding = call.context.binding();
    binding.loop().post([&binding, viewId, node] {
      WindowView* view = BindingAccess::view(binding, viewId);
      if (view != nullptr && view->semantics().contains(node)) view->semantics().click(node);
    });
  }
  return g_variant_new("(b)", click ? TRUE : FALSE);
}

GVariant* actionCount(const AtspiCall& call) {
  if (call.object.kind != AtspiObject::Kind::node) return nullptr;
  return g_variant_new_int32(clickable(call.object) ? 1 : 0);
}

constexpr auto kNodes = AtspiHolders::nodes;
constexpr auto kMethods = std::to_array<AtspiMethod>({
    {kInterface, "GetActions", "()", actions, kNodes},
    {kInterface, "GetName", "(i)", actionName, kNodes},
    {kInterface, "GetLocalizedName", "(i)", actionName, kNodes},
    {kInterface, "GetDescription", "(i)", actionDescription, kNodes},
    {kInterface, "GetKeyBinding", "(i)", keyBinding, kNodes},
    {kInterface, "DoAction", "(i)", doAction, kNodes},
});

constexpr auto kProperties = std::to_array<AtspiProperty>({
    {kInterface, "NActions", actionCount},
});

}  // namespace

std::span<const AtspiMethod> actionMethods() {
  return kMethods;
}

std::span<const AtspiProperty> actionProperties() {
  return kProperties;
}

}  // namespace toolkit::detail
