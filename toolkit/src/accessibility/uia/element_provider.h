#pragma once

// A window's client area or one of its semantics nodes as a UI Automation element. The client
// area is the fragment root, hosted by the window (UI Automation adds what it knows of the window
// itself); nodes are fragments below it in the order the tree gives. Push buttons with an action
// have the Invoke pattern, nodes with a value the Value pattern (read only).

#include <atomic>

#include "accessibility/uia/node_reference.h"

namespace toolkit::detail::uia {

// COM objects are destroyed by their own Release, never deleted through an interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class ElementProvider final : public IRawElementProviderSimple,
                              public IRawElementProviderFragment,
                              public IRawElementProviderFragmentRoot,
                              public IInvokeProvider,
                              public IValueProvider {
 public:
  // A new provider with one reference, which the caller owns.
  static ElementProvider* create(NodeReference reference);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IRawElementProviderSimple
  HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override;
  HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** provider) override;
  HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* value) override;
  HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) override;

  // IRawElementProviderFragment
  HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction,
                                     IRawElementProviderFragment** found) override;
  HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** id) override;
  HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* bounds) override;
  HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** roots) override;
  HRESULT STDMETHODCALLTYPE SetFocus() override;
  HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** root) override;

  // IRawElementProviderFragmentRoot (the client area only)
  HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y,
                                                     IRawElementProviderFragment** found) override;
  HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** focused) override;

  // IInvokeProvider (push buttons with an action)
  HRESULT STDMETHODCALLTYPE Invoke() override;

  // IValueProvider (nodes with a value)
  HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Value(BSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* readOnly) override;

  // The node's runtime id as UI Automation's events name it: {kAppendRuntimeId, node}.
  static SAFEARRAY* runtimeIdOf(SemanticsId node);

 private:
  explicit ElementProvider(NodeReference reference) : _reference(std::move(reference)) {}
  ~ElementProvider() = default;
  HRESULT property(WindowView& view, PROPERTYID property, VARIANT* value) const;
  // Hands out the provider of `node` (nullptr for none) as a fragment.
  HRESULT fragmentOf(std::optional<SemanticsId> node, IRawElementProviderFragment** result) const;

  std::atomic<ULONG> _references{1};
  NodeReference _reference;
};
#pragma GCC diagnostic pop

}  // namespace toolkit::detail::uia
