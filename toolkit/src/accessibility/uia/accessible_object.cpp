/*
 * Answers MSAA's IAccessible calls for a window's client area or one of its semantics nodes,
 * reading the tree at call time instead of keeping a copy. Methods that look up a child id go
 * through withChild, which enters the window with withView and turns the id into a node with
 * nodeNamed before the method's own lambda runs. Focus, hit test and navigation hand their node to
 * answerWith, which replies with CHILDID_SELF or a new object that the caller must release. The
 * one action, a press, is posted to the window's loop and runs after the call has answered.
 */
#include "accessibility/uia/accessible_object.h"

#include <algorithm>
#include <vector>

#include "accessibility/uia/node_facts.h"
#include "accessibility/uia/system_libraries.h"
#include "framework/window_view.h"

namespace toolkit::detail::uia {
namespace {

LONG roleOf(SemanticsRole role) {
  switch (role) {
    case SemanticsRole::label:
    // MSAA has no heading role, so a heading is reported as static text like a label.
    case SemanticsRole::heading:
      return ROLE_SYSTEM_STATICTEXT;
    case SemanticsRole::pushButton:
      return ROLE_SYSTEM_PUSHBUTTON;
    case SemanticsRole::progressBar:
      return ROLE_SYSTEM_PROGRESSBAR;
    case SemanticsRole::dialog:
      return ROLE_SYSTEM_DIALOG;
  }
  // Reached for a role that no case names. With no default label above, a compiler that checks
  // switches can point out a newly added role.
  return ROLE_SYSTEM_CLIENT;
}

// A button without a click handler keeps its button role but has no action. get_accDefaultAction
// and accDoDefaultAction share this test, so the "Press" that is offered and the press that is
// carried out agree.
bool invokable(const SemanticsProperties& properties) {
  return properties.role == SemanticsRole::pushButton && static_cast<bool>(properties.onClick);
}

// The S_FALSE answer of a property the object does not have.
HRESULT none(BSTR* text) {
  *text = nullptr;
  // S_FALSE passes SUCCEEDED, so a caller learns that the property is absent from the exact code
  // or the null string.
  return S_FALSE;
}

}  // namespace

AccessibleObject* AccessibleObject::create(NodeReference reference) {
  return new AccessibleObject(std::move(reference));
}

// ---- IUnknown and IDispatch ----

HRESULT AccessibleObject::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // IAccessible derives from IDispatch and that from IUnknown, so one pointer serves all three
  // ids.
  if (riid != __uuidof(IUnknown) && riid != __uuidof(IDispatch) && riid != __uuidof(IAccessible)) {
    return E_NOINTERFACE;
  }
  *object = static_cast<IAccessible*>(this);
  // The pointer handed out carries its own reference, which the caller releases.
  AddRef();
  return S_OK;
}

ULONG AccessibleObject::AddRef() {
  return ++_references;
}

ULONG AccessibleObject::Release() {
  // The result of the decrement is kept because _references must not be read again: another thread
  // may have changed it, or the object may be gone.
  const ULONG left = --_references;
  if (left == 0) delete this;
  return left;
}

HRESULT AccessibleObject::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT AccessibleObject::GetTypeInfo(UINT, LCID, ITypeInfo**) {
  return E_NOTIMPL;
}

HRESULT AccessibleObject::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) {
  return E_NOTIMPL;
}

HRESULT AccessibleObject::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                 UINT*) {
  return E_NOTIMPL;
}

// ---- finding nodes ----

std::optional<SemanticsId> AccessibleObject::nodeNamed(WindowView& view,
                                                       const VARIANT& child) const {
  // Ids arrive as VT_I4. Another variant type, VT_EMPTY for instance, names no node, and withChild
  // turns that into E_INVALIDARG.
  if (child.vt != VT_I4) return std::nullopt;
  SemanticsOwner& semantics = view.semantics();
  const LONG id = child.lVal;
  if (id == CHILDID_SELF) return _reference.node;
  if (id > 0) {
    const auto& children = semantics.children(_reference.node);
    // With three children, ids 1 to 3 map to indexes 0 to 2 and id 4 is refused. The id is known
    // to be positive here, so the cast to an unsigned size cannot wrap.
    if (static_cast<std::size_t>(id) > children.size()) return std::nullopt;
    return children[static_cast<std::size_t>(id) - 1];
  }
  // By id, from the client area only, for nodes that are objects of their own.
  const SemanticsId node = -static_cast<SemanticsId>(id);
  // An event for node 7 carries -7, which arrives here as node 7. The node may have left the tree
  // since the event was sent, so its presence is checked before its parent is asked for.
  if (!_reference.isWindow() || !semantics.contains(node) || !semantics.parent(node)) {
    return std::nullopt;
  }
  return node;
}

HRESULT AccessibleObject::withChild(const VARIANT& child,
                                    const std::function<HRESULT(WindowView&, SemanticsId)>& work) {
  // Finding the node and working on it happen in one visit to the window, so the tree cannot
  // change between the two steps. The lambda holds references to child and work and must not
  // outlive this call.
  return withView(_reference, [&](WindowView& view) {
    const std::optional<SemanticsId> node = nodeNamed(view, child);
    return node ? work(view, *node) : E_INVALIDARG;
  });
}

void AccessibleObject::answerWith(std::optional<SemanticsId> node, VARIANT* answer) const {
  // VariantInit does not free old contents, so the caller must pass a variant that owns nothing.
  // Without a node the answer stays VT_EMPTY.
  VariantInit(answer);
  if (!node) return;
  if (*node == _reference.node) {
    answer->vt = VT_I4;
    answer->lVal = CHILDID_SELF;
    return;
  }
  answer->vt = VT_DISPATCH;
  // The new object's single reference passes to the variant, and clearing the variant releases it.
  answer->pdispVal = create(_reference.withNode(*node));
}

// ---- IAccessible ----

HRESULT AccessibleObject::get_accParent(IDispatch** parent) {
  if (parent == nullptr) return E_POINTER;
  *parent = nullptr;
  if (_reference.isWindow()) {
    // The window's own object, which Windows makes.
    const SystemLibraries* system = systemLibraries();
    // The parent of the client area can only be made by the system call, so without it the answer
    // is a failure and not an empty parent.
    if (system == nullptr) return E_FAIL;
    return system->createStdAccessibleObject(_reference.window, OBJID_WINDOW, __uuidof(IDispatch),
                                             reinterpret_cast<void**>(parent));
  }
  return withView(_reference, [&](WindowView& view) {
    // A node with no recorded parent is treated as sitting directly under the client area.
    const SemanticsId above = view.semantics().parent(_reference.node).value_or(kWindowNode);
    *parent = create(_reference.withNode(above));
    return S_OK;
  });
}

HRESULT AccessibleObject::get_accChildCount(LONG* count) {
  if (count == nullptr) return E_POINTER;
  *count = 0;
  // The count is also the highest positive child id that nodeNamed accepts for this object.
  return withView(_reference, [&](WindowView& view) {
    *count = static_cast<LONG>(view.semantics().children(_reference.node).size());
    return S_OK;
  });
}

HRESULT AccessibleObject::get_accChild(VARIANT child, IDispatch** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  // CHILDID_SELF is accepted too and gives a second object for the same node.
  return withChild(child, [&](WindowView&, SemanticsId node) {
    *object = create(_reference.withNode(node));
    return S_OK;
  });
}

HRESULT AccessibleObject::get_accName(VARIANT child, BSTR* name) {
  if (name == nullptr) return E_POINTER;
  *name = nullptr;
  return withChild(child, [&](WindowView& view, SemanticsId node) {
    *name = bstrOf(node == kWindowNode ? view.title() : view.semantics().name(node));
    return S_OK;
  });
}

HRESULT AccessibleObject::get_accValue(VARIANT child, BSTR* value) {
  if (value == nullptr) return E_POINTER;
  *value = nullptr;
  return withChild(child, [&](WindowView& view, SemanticsId node) {
    if (node == kWindowNode) return none(value);
    const std::string& text = view.semantics().properties(node).value;
    // An empty value means the node has none: "40%" comes back with S_OK, an empty text as null
    // with S_FALSE.
    if (text.empty()) return none(value);
    *value = bstrOf(text);
    return S_OK;
  });
}

HRESULT AccessibleObject::get_accDescription(VARIANT child, BSTR* description) {
  if (description == nullptr) return E_POINTER;
  // The child is still looked up, so an id that names no node gives E_INVALIDARG and not S_FALSE.
  return withChild(child, [&](WindowView&, SemanticsId) { return none(description); });
}

HRESULT AccessibleObject::get_accRole(VARIANT child, VARIANT* role) {
  if (role == nullptr) return E_POINTER;
  // Stays VT_EMPTY if the child cannot be found, because the type is set inside the work.
  VariantInit(role);
  return withChild(child, [&](WindowView& view, SemanticsId node) {
    role->vt = VT_I4;
    role->lVal =
        node == kWindowNode ? ROLE_SYSTEM_CLIENT : roleOf(view.semantics().properties(node).role);
    return S_OK;
  });
}

HRESULT AccessibleObject::get_accState(VARIANT child, VARIANT* state) {
  if (state == nullptr) return E_POINTER;
  VariantInit(state);
  return withChild(child, [&](WindowView& view, SemanticsId node) {
    state->vt = VT_I4;
    state->lVal = 0;
    // The client area reports no state bits at all.
    if (node == kWindowNode) return S_OK;
    const SemanticsStates states = view.semantics().states(node);
    if (states.focusable) state->lVal |= STATE_SYSTEM_FOCUSABLE;
    if (states.focused) state->lVal |= STATE_SYSTEM_FOCUSED;
    if (!states.enabled) state->lVal |= STATE_SYSTEM_UNAVAILABLE;
    // One flag feeds both bits, so a hidden node and one scrolled out of view look the same to the
    // client. A disabled label that is not showing ends up unavailable, invisible, offscreen and
    // read-only.
    if (!states.showing) state->lVal |= STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN;
    if (view.semantics().properties(node).role == SemanticsRole::label ||
        view.semantics().properties(node).role == SemanticsRole::heading) {
      state->lVal |= STATE_SYSTEM_READONLY;
    }
    return S_OK;
  });
}

HRESULT AccessibleObject::get_accHelp(VARIANT child, BSTR* help) {
  if (help == nullptr) return E_POINTER;
  return withChild(child, [&](WindowView&, SemanticsId) { return none(help); });
}

HRESULT AccessibleObject::get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) {
  if (file == nullptr || topic == nullptr) return E_POINTER;
  *topic = -1;
  return none(file);
}

HRESULT AccessibleObject::get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) {
  if (shortcut == nullptr) return E_POINTER;
  return withChild(child, [&](WindowView&, SemanticsId) { return none(shortcut); });
}

HRESULT AccessibleObject::get_accFocus(VARIANT* focused) {
  if (focused == nullptr) return E_POINTER;
  VariantInit(focused);
  return withView(_reference, [&](WindowView& view) {
    // The search climbs from the focused node. If node 9 has the focus inside dialog 4, the object
    // for 4 answers with an object for 9, the object for 9 answers CHILDID_SELF, and an object
    // beside 4 finds no match and gives S_FALSE.
    std::optional<SemanticsId> node = view.semantics().focusedNode();
    // Only this object or a node below it answers.
    for (std::optional<SemanticsId> at = node; at && node; at = view.semantics().parent(*at)) {
      if (*at == _reference.node) {
        answerWith(node, focused);
        return S_OK;
      }
      // The window is the top of the climb. This test comes after the comparison so that the
      // client area's own object can still match.
      if (*at == kWindowNode) break;
    }
    return S_FALSE;
  });
}

HRESULT AccessibleObject::get_accSelection(VARIANT* selected) {
  if (selected == nullptr) return E_POINTER;
  VariantInit(selected);
  return S_FALSE;  // nothing is selectable
}

HRESULT AccessibleObject::get_accDefaultAction(VARIANT child, BSTR* action) {
  if (action == nullptr) return E_POINTER;
  *action = nullptr;
  return withChild(child, [&](WindowView& view, SemanticsId node) {
    // The same condition as in accDoDefaultAction; change both together.
    if (node == kWindowNode || !invokable(view.semantics().properties(node))) return none(action);
    *action = SysAllocString(L"Press");
    return S_OK;
  });
}

HRESULT AccessibleObject::accSelect(LONG, VARIANT) {
  return DISP_E_MEMBERNOTFOUND;  // nothing is selectable
}

HRESULT AccessibleObject::accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                      VARIANT child) {
  if (left == nullptr || top == nullptr || width == nullptr || height == nullptr) return E_POINTER;
  *left = *top = *width = *height = 0;
  return withChild(child, [&](WindowView& view, SemanticsId node) {
    // RECT holds edges while MSAA wants a size: edges 10, 20, 110, 60 give left 10, top 20, width
    // 100, height 40.
    const RECT box = screenBounds(view, _reference.window, node);
    *left = box.left;
    *top = box.top;
    *width = box.right - box.left;
    *height = box.bottom - box.top;
    return S_OK;
  });
}

HRESULT AccessibleObject::accNavigate(LONG direction, VARIANT start, VARIANT* found) {
  if (found == nullptr) return E_POINTER;
  VariantInit(found);
  return withChild(start, [&](WindowView& view, SemanticsId node) -> HRESULT {
    SemanticsOwner& semantics = view.semantics();
    std::optional<SemanticsId> target;
    // Going down to a child works from any node, the client area included, so this comes before
    // the tests that set the window apart.
    if (direction == NAVDIR_FIRSTCHILD || direction == NAVDIR_LASTCHILD) {
      const auto& children = semantics.children(node);
      if (!children.empty()) {
        target = direction == NAVDIR_FIRSTCHILD ? children.front() : children.back();
      }
    } else if (node != kWindowNode && (direction == NAVDIR_NEXT || direction == NAVDIR_PREVIOUS ||
                                       direction == NAVDIR_DOWN || direction == NAVDIR_UP)) {
      // Siblings in reading order: next and down alike, previous and up alike.
      const auto& siblings = semantics.children(semantics.parent(node).value_or(kWindowNode));
      // With siblings 4, 7, 9 and a start at 7, next finds 9 and previous finds 4. Next from 9 or
      // previous from 4 leaves the target empty, which ends as S_FALSE with VT_EMPTY.
      auto at = std::find(siblings.begin(), siblings.end(), node);
      const bool forward = direction == NAVDIR_NEXT || direction == NAVDIR_DOWN;
      if (at != siblings.end() && forward && at + 1 != siblings.end()) target = *(at + 1);
      if (at != siblings.end() && !forward && at != siblings.begin()) target = *(at - 1);
    } else if (node == kWindowNode) {
      return DISP_E_MEMBERNOTFOUND;  // the window's own object navigates among windows
    }
    answerWith(target, found);
    return target ? S_OK : S_FALSE;
  });
}

HRESULT AccessibleObject::accHitTest(LONG x, LONG y, VARIANT* found) {
  if (found == nullptr) return E_POINTER;
  VariantInit(found);
  return withView(_reference, [&](WindowView& view) {
    // A hit on this object's own node becomes CHILDID_SELF, another node becomes its own object,
    // and a miss gives S_FALSE.
    const std::optional<SemanticsId> node = nodeAt(view, _reference.window, POINT{x, y});
    answerWith(node, found);
    return node ? S_OK : S_FALSE;
  });
}

HRESULT AccessibleObject::accDoDefaultAction(VARIANT child) {
  return withChild(child, [&](WindowView& view, SemanticsId node) -> HRESULT {
    if (node == kWindowNode || !invokable(view.semantics().properties(node))) {
      return DISP_E_MEMBERNOTFOUND;
    }
    // Pressed once the caller has its answer, as UI Automation's Invoke is.
    const NodeReference reference = _reference.withNode(node);
    // The task copies the reference and not this object, which the client may release before the
    // task runs. The view is looked up again then, and a null view drops the press. S_OK therefore
    // means the press was queued, not that it took effect.
    _reference.state->binding->loop().post([reference] {
      if (WindowView* target = reference.view()) target->semantics().click(reference.node);
    });
    return S_OK;
  });
}

HRESULT AccessibleObject::put_accName(VARIANT, BSTR) {
  return DISP_E_MEMBERNOTFOUND;  // names come from the program
}

HRESULT AccessibleObject::put_accValue(VARIANT, BSTR) {
  return DISP_E_MEMBERNOTFOUND;  // values are shown, never edited
}

}  // namespace toolkit::detail::uia
