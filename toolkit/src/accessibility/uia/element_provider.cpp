/*
 * Serves a window's client area and its semantics nodes to UI Automation, with one provider object
 * per request and the tree read at call time. Methods that need the tree enter the window through
 * withView, and navigation, hit test and focus wrap the node they find in a new provider through
 * fragmentOf. A provider for the client area acts as the fragment root and leaves its runtime id,
 * bounds and outer neighbours to the window's host provider. Node providers answer for themselves
 * and offer Invoke or Value when the node's role, handler and value allow it. Invoke posts the
 * press to the window's loop and raises its event from there.
 */
#include "accessibility/uia/element_provider.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "accessibility/uia/node_facts.h"
#include "accessibility/uia/system_libraries.h"
#include "framework/binding_access.h"
#include "framework/window_view.h"

namespace toolkit::detail::uia {
namespace {

constexpr const char* kFrameworkId = "counter-toolkit";

CONTROLTYPEID controlTypeOf(SemanticsRole role) {
  switch (role) {
    case SemanticsRole::label:
    case SemanticsRole::heading:
      return kTextControlType;
    case SemanticsRole::pushButton:
      return kButtonControlType;
    case SemanticsRole::progressBar:
      return kProgressBarControlType;
    case SemanticsRole::dialog:
      // The control type alone does not tell a dialog from another pane; property() adds that
      // through the IsDialog property and a localized type name.
      return kPaneControlType;
  }
  return kPaneControlType;
}

void setBool(VARIANT* value, bool flag) {
  value->vt = VT_BOOL;
  // VARIANT_TRUE is -1, not 1, so a C++ bool cannot be stored directly.
  value->boolVal = flag ? VARIANT_TRUE : VARIANT_FALSE;
}

void setInt(VARIANT* value, int number) {
  value->vt = VT_I4;
  value->lVal = number;
}

void setText(VARIANT* value, const std::string& text) {
  value->vt = VT_BSTR;
  // The string belongs to the variant from here on, and whoever clears the variant frees it.
  value->bstrVal = bstrOf(text);
}

// GetPatternProvider, the IsInvokePatternAvailable property and Invoke all rely on this test, so
// what is advertised matches what is accepted.
bool invokable(const SemanticsProperties& properties) {
  return properties.role == SemanticsRole::pushButton && static_cast<bool>(properties.onClick);
}

}  // namespace

ElementProvider* ElementProvider::create(NodeReference reference) {
  return new ElementProvider(std::move(reference));
}

// Node 7 gives the two-part id {kAppendRuntimeId, 7}. The same node gives the same id from any
// provider object, which lets a client recognise it although providers are created afresh. The
// caller owns the array.
SAFEARRAY* ElementProvider::runtimeIdOf(SemanticsId node) {
  SAFEARRAY* id = SafeArrayCreateVector(VT_I4, 0, 2);
  if (id == nullptr) return nullptr;
  std::array<LONG, 2> parts{kAppendRuntimeId, static_cast<LONG>(node)};
  // SafeArrayPutElement copies the value behind the pointer, so the local array may go away
  // afterwards.
  for (LONG index = 0; index < 2; ++index) SafeArrayPutElement(id, &index, &parts.at(index));
  return id;
}

// ---- IUnknown ----

HRESULT ElementProvider::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // The interfaces are separate bases with pointers of their own, so each cast must match the id
  // asked for. IUnknown takes the same base every time because COM compares that pointer to tell
  // objects apart. Root is for the client area, Invoke and Value are for nodes; whether a node
  // really has those patterns is decided in GetPatternProvider.
  if (riid == __uuidof(IUnknown) || riid == __uuidof(IRawElementProviderSimple)) {
    *object = static_cast<IRawElementProviderSimple*>(this);
  } else if (riid == __uuidof(IRawElementProviderFragment)) {
    *object = static_cast<IRawElementProviderFragment*>(this);
  } else if (riid == __uuidof(IRawElementProviderFragmentRoot) && _reference.isWindow()) {
    *object = static_cast<IRawElementProviderFragmentRoot*>(this);
  } else if (riid == __uuidof(IInvokeProvider) && !_reference.isWindow()) {
    *object = static_cast<IInvokeProvider*>(this);
  } else if (riid == __uuidof(IValueProvider) && !_reference.isWindow()) {
    *object = static_cast<IValueProvider*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG ElementProvider::AddRef() {
  return ++_references;
}

ULONG ElementProvider::Release() {
  // Keeps the decremented count, since _references must not be touched once another thread could
  // have deleted the object.
  const ULONG left = --_references;
  if (left == 0) delete this;
  return left;
}

// ---- IRawElementProviderSimple ----

HRESULT ElementProvider::get_ProviderOptions(ProviderOptions* options) {
  if (options == nullptr) return E_POINTER;
  // Calls may come on any thread; the provider takes them to the window's thread itself.
  *options = static_cast<ProviderOptions>(ProviderOptions_ServerSideProvider |
                                          ProviderOptions_UseComThreading);
  return S_OK;
}

HRESULT ElementProvider::GetPatternProvider(PATTERNID pattern, IUnknown** provider) {
  if (provider == nullptr) return E_POINTER;
  *provider = nullptr;
  // The client area has no patterns. Null with S_OK is how a provider says that a pattern is not
  // supported.
  if (_reference.isWindow()) return S_OK;
  return withView(_reference, [&](WindowView& view) {
    const SemanticsProperties& properties = view.semantics().properties(_reference.node);
    // The pattern depends on the node as it is now: a button needs a click handler, and a value
    // pattern needs a non-empty value.
    if (pattern == UIA_InvokePatternId && invokable(properties)) {
      *provider = static_cast<IInvokeProvider*>(this);
    } else if (pattern == UIA_ValuePatternId && !properties.value.empty()) {
      *provider = static_cast<IValueProvider*>(this);
    }
    // Counts the reference handed out, whichever interface was chosen above.
    if (*provider != nullptr) AddRef();
    return S_OK;
  });
}

HRESULT ElementProvider::GetPropertyValue(PROPERTYID property, VARIANT* value) {
  if (value == nullptr) return E_POINTER;
  // Properties that property() does not fill in stay VT_EMPTY, which tells UI Automation that this
  // provider has no answer.
  VariantInit(value);
  return withView(_reference,
                  [&](WindowView& view) { return this->property(view, property, value); });
}

HRESULT ElementProvider::property(WindowView& view, PROPERTYID property, VARIANT* value) const {
  // Comes before the window test so that the client area and the nodes give the same framework id.
  if (property == UIA_FrameworkIdPropertyId) {
    setText(value, kFrameworkId);
    return S_OK;
  }
  // The client area is read as its window. UI Automation's host provider says the same of a window
  // where it is complete; Wine's says nothing.
  if (_reference.isWindow()) {
    if (property == UIA_NamePropertyId) setText(value, view.title());
    if (property == UIA_ControlTypePropertyId) setInt(value, kWindowControlType);
    return S_OK;
  }
  // From here on the provider stands for a node, so its properties and states can be read.
  const SemanticsOwner& semantics = view.semantics();
  const SemanticsId node = _reference.node;
  const SemanticsProperties& properties = semantics.properties(node);
  const SemanticsStates states = semantics.states(node);
  switch (property) {
    case UIA_ControlTypePropertyId:
      setInt(value, controlTypeOf(properties.role));
      break;
    case UIA_LocalizedControlTypePropertyId:
      // UI Automation names the others after their control type.
      if (properties.role == SemanticsRole::heading || properties.role == SemanticsRole::dialog) {
        setText(value, roleName(properties.role));
      }
      break;
    case UIA_NamePropertyId:
      setText(value, semantics.name(node));
      break;
    case UIA_HeadingLevelPropertyId:
      // The role carries no level, so every heading is reported as level 1, and other roles leave
      // the property empty.
      if (properties.role == SemanticsRole::heading) setInt(value, kHeadingLevel1);
      break;
    case UIA_IsDialogPropertyId:
      setBool(value, properties.role == SemanticsRole::dialog);
      break;
    case UIA_HasKeyboardFocusPropertyId:
      setBool(value, states.focused);
      break;
    case UIA_IsKeyboardFocusablePropertyId:
      setBool(value, states.focusable);
      break;
    case UIA_IsEnabledPropertyId:
      setBool(value, states.enabled);
      break;
    case UIA_IsOffscreenPropertyId:
      // The tree records what is showing and UI Automation asks for the opposite.
      setBool(value, !states.showing);
      break;
    case UIA_IsControlElementPropertyId:
    case UIA_IsContentElementPropertyId:
      // Every node belongs to both the control view and the content view, so readers that walk
      // either one meet them all.
      setBool(value, true);
      break;
    case UIA_IsInvokePatternAvailablePropertyId:
      setBool(value, invokable(properties));
      break;
    case UIA_IsValuePatternAvailablePropertyId:
      // The three value properties and GetPatternProvider use the same non-empty test. A value of
      // "40%" gives available, the text and read-only; an empty one gives not available and leaves
      // the other two unanswered.
      setBool(value, !properties.value.empty());
      break;
    case UIA_ValueValuePropertyId:
      if (!properties.value.empty()) setText(value, properties.value);
      break;
    case UIA_ValueIsReadOnlyPropertyId:
      if (!properties.value.empty()) setBool(value, true);
      break;
    default:
      break;  // not supported: VT_EMPTY, and UI Automation uses its default
  }
  return S_OK;
}

HRESULT ElementProvider::get_HostRawElementProvider(IRawElementProviderSimple** host) {
  if (host == nullptr) return E_POINTER;
  *host = nullptr;
  // A node has no window handle of its own, so it has no host provider, and null with S_OK says
  // so.
  if (!_reference.isWindow()) return S_OK;
  const SystemLibraries* system = systemLibraries();
  return system != nullptr ? system->hostProviderFromHwnd(_reference.window, host) : E_FAIL;
}

// ---- IRawElementProviderFragment ----

HRESULT ElementProvider::fragmentOf(std::optional<SemanticsId> node,
                                    IRawElementProviderFragment** result) const {
  *result = node ? static_cast<IRawElementProviderFragment*>(create(_reference.withNode(*node)))
                 : nullptr;
  // No node is still a success: a null fragment tells UI Automation that nothing lies in that
  // direction or at that point. A non-null result carries a reference that the caller releases.
  return S_OK;
}

HRESULT ElementProvider::Navigate(NavigateDirection direction,
                                  IRawElementProviderFragment** found) {
  if (found == nullptr) return E_POINTER;
  *found = nullptr;
  return withView(_reference, [&](WindowView& view) {
    SemanticsOwner& semantics = view.semantics();
    const SemanticsId node = _reference.node;
    std::optional<SemanticsId> target;
    if (direction == NavigateDirection_FirstChild || direction == NavigateDirection_LastChild) {
      const auto& children = semantics.children(node);
      // A leaf leaves the target empty, which also keeps front and back from being called on an
      // empty list.
      if (!children.empty()) {
        target = direction == NavigateDirection_FirstChild ? children.front() : children.back();
      }
    } else if (!_reference.isWindow()) {
      // The client area's parent and siblings are the window's, which UI Automation knows.
      const SemanticsId parent = semantics.parent(node).value_or(kWindowNode);
      if (direction == NavigateDirection_Parent) {
        target = parent;
      } else {
        const auto& siblings = semantics.children(parent);
        // With siblings 4, 7, 9 and this node at 7, next is 9 and previous is 4. The ends are
        // tested before the iterator is moved and read, so next from 9 gives null.
        auto at = std::find(siblings.begin(), siblings.end(), node);
        if (at != siblings.end()) {
          if (direction == NavigateDirection_NextSibling && at + 1 != siblings.end()) {
            target = *(at + 1);
          } else if (direction == NavigateDirection_PreviousSibling && at != siblings.begin()) {
            target = *(at - 1);
          }
        }
      }
    }
    return fragmentOf(target, found);
  });
}

HRESULT ElementProvider::GetRuntimeId(SAFEARRAY** id) {
  if (id == nullptr) return E_POINTER;
  // The client area takes its window's, from the host provider.
  *id = _reference.isWindow() ? nullptr : runtimeIdOf(_reference.node);
  // Null here is a valid answer for the root. A null array for a node means that it could not be
  // allocated.
  return S_OK;
}

HRESULT ElementProvider::get_BoundingRectangle(UiaRect* bounds) {
  if (bounds == nullptr) return E_POINTER;
  *bounds = {};
  // The host provider gives the window's.
  if (_reference.isWindow()) return S_OK;
  return withView(_reference, [&](WindowView& view) {
    // UiaRect takes a corner and a size where RECT holds four edges: 10, 20, 110, 60 becomes left
    // 10, top 20, width 100, height 40.
    const RECT box = screenBounds(view, _reference.window, _reference.node);
    *bounds = {static_cast<double>(box.left), static_cast<double>(box.top),
               static_cast<double>(box.right - box.left),
               static_cast<double>(box.bottom - box.top)};
    return S_OK;
  });
}

HRESULT ElementProvider::GetEmbeddedFragmentRoots(SAFEARRAY** roots) {
  if (roots == nullptr) return E_POINTER;
  *roots = nullptr;
  // Null with S_OK says that no other fragment roots are nested in this one.
  return S_OK;
}

HRESULT ElementProvider::SetFocus() {
  // Focus moves with the keyboard and the pointer only; a reader cannot move it.
  return kNotSupported;
}

HRESULT ElementProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** root) {
  // The root is a new provider built from the shared reference, so this needs no visit to the
  // window. The caller releases it.
  if (root == nullptr) return E_POINTER;
  *root = create(_reference.withNode(kWindowNode));
  return S_OK;
}

// ---- IRawElementProviderFragmentRoot ----

HRESULT ElementProvider::ElementProviderFromPoint(double x, double y,
                                                  IRawElementProviderFragment** found) {
  if (found == nullptr) return E_POINTER;
  *found = nullptr;
  return withView(_reference, [&](WindowView& view) {
    // The casts drop the fraction, so 120.9 becomes 120.
    const POINT point{static_cast<LONG>(x), static_cast<LONG>(y)};
    return fragmentOf(nodeAt(view, _reference.window, point), found);
  });
}

HRESULT ElementProvider::GetFocus(IRawElementProviderFragment** focused) {
  if (focused == nullptr) return E_POINTER;
  *focused = nullptr;
  return withView(_reference, [&](WindowView& view) {
    // Answers with the focused node of the whole window, or null when there is none.
    // AccessibleObject::get_accFocus differs: it limits the answer to its own subtree.
    return fragmentOf(view.semantics().focusedNode(), focused);
  });
}

// ---- IInvokeProvider ----

HRESULT ElementProvider::Invoke() {
  return withView(_reference, [&](WindowView& view) -> HRESULT {
    // Checked again here because a client can hold this interface from earlier, or get it from
    // QueryInterface, while the button has lost its handler.
    if (!invokable(view.semantics().properties(_reference.node))) {
      return kElementNotEnabled;
    }
    // Pressed once the reader has its answer, so that what the press does (a dialog, say) never
    // keeps the reader waiting.
    const NodeReference reference = _reference;
    // The task takes a copy of the reference because this provider may be released before it runs.
    _reference.state->binding->loop().post([reference] {
      WindowView* target = reference.view();
      // The window is looked up again when the task runs. If it is gone, or click returns false,
      // no event is raised, so listeners do not hear of a press that did not happen.
      if (target == nullptr || !target->semantics().click(reference.node)) return;
      const SystemLibraries* system = systemLibraries();
      // Skips making a provider when no client would receive the event.
      if (system == nullptr || system->clientsAreListening() == FALSE) return;
      // A new provider stands in as the event's source, and the reference from its creation is
      // given back once the event is raised.
      ElementProvider* provider = create(reference);
      system->raiseAutomationEvent(provider, kInvokedEvent);
      provider->Release();
    });
    return S_OK;
  });
}

// ---- IValueProvider ----

HRESULT ElementProvider::SetValue(LPCWSTR) {
  return kInvalidOperation;  // values are shown, never edited
}

HRESULT ElementProvider::get_Value(BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  // Unlike the value property, which stays empty for a node without a value, this converts
  // whatever text the node holds and answers S_OK.
  return withView(_reference, [&](WindowView& view) {
    *value = bstrOf(view.semantics().properties(_reference.node).value);
    return S_OK;
  });
}

HRESULT ElementProvider::get_IsReadOnly(BOOL* readOnly) {
  if (readOnly == nullptr) return E_POINTER;
  *readOnly = TRUE;
  // The answer is the same for each node, so it is given on the calling thread without entering
  // the window.
  return S_OK;
}

}  // namespace toolkit::detail::uia
