/*
 * Answers readers' requests for the window's objects and passes the tree's changes on to them. The
 * first request that can be answered registers the publisher as the tree's listener; from then on
 * each change goes out as a WinEvent and, while a UI Automation client listens, as an event on a
 * provider made just for that call. When the tree goes, the view pointer is cleared, and later
 * requests are left to the default procedure.
 */
#include "accessibility/uia/window_publisher.h"

#include <array>

#include "accessibility/uia/accessible_object.h"
#include "accessibility/uia/element_provider.h"
#include "accessibility/uia/node_facts.h"
#include "accessibility/uia/system_libraries.h"
#include "framework/window_view.h"

namespace toolkit::detail::uia {

WindowPublisher::~WindowPublisher() {
  // Once the tree has gone, _view is null and there is no listener left to take back.
  if (_listening && _view != nullptr) _view->semantics().setListener(nullptr);
}

std::optional<LRESULT> WindowPublisher::answerGetObject(WPARAM flags, LPARAM objectId) {
  // The object id travels in the low 32 bits, sign and all.
  const auto id = static_cast<LONG>(static_cast<DWORD>(objectId));
  // Low bits of 0xFFFFFFE7 read as -25, which is kRootObjectId, whatever the upper half holds.
  if ((id != kRootObjectId && id != OBJID_CLIENT) || _view == nullptr) return std::nullopt;
  const SystemLibraries* system = systemLibraries();
  if (system == nullptr) return std::nullopt;
  startListening();
  if (id == kRootObjectId) {
    ElementProvider* provider = ElementProvider::create(_window);
    const LRESULT answer =
        system->returnRawElementProvider(_window.window, flags, objectId, provider);
    // Drops the reference create() gave; a reader that keeps the provider holds it through
    // references of its own.
    provider->Release();
    _providerReturned = true;
    return answer;
  }
  AccessibleObject* object = AccessibleObject::create(_window);
  const LRESULT answer = system->lresultFromObject(__uuidof(IAccessible), flags, object);
  object->Release();
  return answer;
}

void WindowPublisher::windowDestroyed() {
  // Documented as what a window that returned providers does as it goes.
  if (_providerReturned) systemLibraries()->returnRawElementProvider(_window.window, 0, 0, nullptr);
  // Cleared so that a second call does nothing. The flag is set only after the libraries have
  // loaded, which is why the call above needs no null check.
  _providerReturned = false;
}

void WindowPublisher::startListening() {
  if (_listening) return;
  _listening = true;
  _view->semantics().setListener(this);
}

void WindowPublisher::winEvent(DWORD event, SemanticsId node) const {
  // A reader that gets this event asks the window for OBJID_CLIENT and finds the node in it by the
  // child id.
  NotifyWinEvent(event, _window.window, OBJID_CLIENT, AccessibleObject::childIdOf(node));
}

// True also means that the libraries are loaded; the methods that raise events rely on this and
// use systemLibraries() unchecked.
bool WindowPublisher::automationClientsListening() const {
  const SystemLibraries* system = systemLibraries();
  return system != nullptr && system->clientsAreListening() != FALSE;
}

void WindowPublisher::raisePropertyChanged(SemanticsId node, PROPERTYID property,
                                           VARIANT now) const {
  ElementProvider* provider = ElementProvider::create(_window.withNode(node));
  VARIANT before;
  VariantInit(&before);
  // The old value is sent as VT_EMPTY, since it is not known here. What `now` holds stays the
  // caller's to free.
  systemLibraries()->raisePropertyChangedEvent(provider, property, before, now);
  provider->Release();
}

void WindowPublisher::childrenChanged(SemanticsId parent, const std::vector<SemanticsId>&,
                                      const std::vector<SemanticsId>&) {
  winEvent(EVENT_OBJECT_REORDER, parent);
  if (!automationClientsListening()) return;
  // Readers read the parent's children again; the client area is named by its window.
  ElementProvider* provider = ElementProvider::create(_window.withNode(parent));
  // For node 7 the id is {3, 7}, the form its runtime id has in UI Automation's events.
  std::array<int, 2> id{kAppendRuntimeId, static_cast<int>(parent)};
  const bool named = parent != kWindowNode;
  systemLibraries()->raiseStructureChangedEvent(provider, kChildrenInvalidated,
                                                named ? id.data() : nullptr, named ? 2 : 0);
  provider->Release();
}

void WindowPublisher::nodeRemoved(SemanticsId node) {
  if (node == kWindowNode) {
    // The tree goes before the window does; the window's own object reports its end.
    _view = nullptr;
    // With both fields reset, the destructor leaves the tree alone and the name and value reports
    // stop before reading it.
    _listening = false;
    return;
  }
  winEvent(EVENT_OBJECT_DESTROY, node);
}

void WindowPublisher::nameChanged(SemanticsId node) {
  winEvent(EVENT_OBJECT_NAMECHANGE, node);
  // The WinEvent needs only the window and the id; the text below has to be read from the tree.
  if (_view == nullptr || !automationClientsListening()) return;
  VARIANT name;
  name.vt = VT_BSTR;
  name.bstrVal = bstrOf(_view->semantics().name(node));
  raisePropertyChanged(node, UIA_NamePropertyId, name);
  // Frees the string bstrOf() made, after the event has been raised with it.
  VariantClear(&name);
}

void WindowPublisher::valueChanged(SemanticsId node) {
  winEvent(EVENT_OBJECT_VALUECHANGE, node);
  if (_view == nullptr || !automationClientsListening()) return;
  VARIANT value;
  value.vt = VT_BSTR;
  value.bstrVal = bstrOf(_view->semantics().properties(node).value);
  raisePropertyChanged(node, UIA_ValueValuePropertyId, value);
  VariantClear(&value);
}

void WindowPublisher::statesChanged(SemanticsId node, const SemanticsStates& before,
                                    const SemanticsStates& now) {
  winEvent(EVENT_OBJECT_STATECHANGE, node);
  if (!automationClientsListening()) return;
  const auto report = [&](PROPERTYID property, bool was, bool is) {
    // One change of states may touch several properties or none of these; only those that differ
    // are reported.
    if (was == is) return;
    VARIANT value;
    value.vt = VT_BOOL;
    value.boolVal = is ? VARIANT_TRUE : VARIANT_FALSE;
    raisePropertyChanged(node, property, value);
  };
  report(UIA_IsEnabledPropertyId, before.enabled, now.enabled);
  report(UIA_IsKeyboardFocusablePropertyId, before.focusable, now.focusable);
  report(UIA_HasKeyboardFocusPropertyId, before.focused, now.focused);
  // Offscreen is the opposite of showing, so both sides are negated: a node going from showing to
  // hidden reports true.
  report(UIA_IsOffscreenPropertyId, !before.showing, !now.showing);
}

void WindowPublisher::focusMoved(std::optional<SemanticsId>, std::optional<SemanticsId> to) {
  // Focus that leaves without a new holder is not reported, as there is no node to name.
  if (!to) return;
  winEvent(EVENT_OBJECT_FOCUS, *to);
  if (!automationClientsListening()) return;
  ElementProvider* provider = ElementProvider::create(_window.withNode(*to));
  systemLibraries()->raiseAutomationEvent(provider, kFocusChangedEvent);
  provider->Release();
}

}  // namespace toolkit::detail::uia
