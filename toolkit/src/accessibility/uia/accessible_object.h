#pragma once

// A window's client area or one of its semantics nodes as an MSAA object (IAccessible), for the
// readers and tools that still speak the older protocol. Child ids 1 to n name an object's
// children in order; a negative child id names any node of the window by its id (-id), as the
// window's events (NotifyWinEvent) name them.

#include <oleacc.h>

#include <atomic>
#include <optional>

#include "accessibility/uia/node_reference.h"

namespace toolkit::detail::uia {

// COM objects are destroyed by their own Release, never deleted through an interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class AccessibleObject final : public IAccessible {
 public:
  // A new object with one reference, which the caller owns.
  static AccessibleObject* create(NodeReference reference);
  // The child id a window event names the node by. Node ids count up from 1 in the process and
  // stay far below the 32-bit limit that MSAA's ids and UI Automation's runtime ids have.
  static LONG childIdOf(SemanticsId node) {
    return node == kWindowNode ? CHILDID_SELF : -static_cast<LONG>(node);
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch: nothing is offered through it; MSAA's clients call IAccessible directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                   UINT*) override;

  // IAccessible
  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override;
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override;
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** object) override;
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override;
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override;
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override;
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override;
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override;
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override;
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override;
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focused) override;
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selected) override;
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override;
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accLocation(LONG* left, LONG* top, LONG* width, LONG* height,
                                        VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* found) override;
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* found) override;
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override;
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override;
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override;

 private:
  explicit AccessibleObject(NodeReference reference) : _reference(std::move(reference)) {}
  ~AccessibleObject() = default;
  // Runs `work` on the window thread with the node `child` names; E_INVALIDARG when it names none.
  HRESULT withChild(const VARIANT& child,
                    const std::function<HRESULT(WindowView&, SemanticsId)>& work);
  // The node `child` names, seen from this object.
  std::optional<SemanticsId> nodeNamed(WindowView& view, const VARIANT& child) const;
  // `node` as a VARIANT answer: CHILDID_SELF for this object, else the node's own object.
  void answerWith(std::optional<SemanticsId> node, VARIANT* answer) const;

  std::atomic<ULONG> _references{1};
  NodeReference _reference;
};
#pragma GCC diagnostic pop

}  // namespace toolkit::detail::uia
