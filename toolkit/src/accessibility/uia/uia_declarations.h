#pragma once

// What Windows' UI Automation headers declare and mingw-w64's do not (yet): the pattern
// interfaces the bridge implements, and the control types, events, errors and object ids it
// names. Values and identifiers as Windows documents them. (mingw-w64's uiautomationcoreapi.h
// cannot be compiled as C++: a parameter there is named `new`.)

#include <ole2.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>
#include <windows.h>

namespace toolkit::detail::uia {

inline constexpr LONG kRootObjectId = -25;  // UiaRootObjectId: WM_GETOBJECT for the provider
inline constexpr int kAppendRuntimeId = 3;  // UiaAppendRuntimeId

inline constexpr auto kElementNotEnabled = static_cast<HRESULT>(0x80040200);
inline constexpr auto kElementNotAvailable = static_cast<HRESULT>(0x80040201);
inline constexpr auto kNotSupported = static_cast<HRESULT>(0x80040204);
inline constexpr auto kInvalidOperation = static_cast<HRESULT>(0x80131509);
inline constexpr auto kTimeout = static_cast<HRESULT>(0x80131505);

inline constexpr CONTROLTYPEID kButtonControlType = 50000;
inline constexpr CONTROLTYPEID kProgressBarControlType = 50012;
inline constexpr CONTROLTYPEID kTextControlType = 50020;
inline constexpr CONTROLTYPEID kWindowControlType = 50032;
inline constexpr CONTROLTYPEID kPaneControlType = 50033;

inline constexpr EVENTID kStructureChangedEvent = 20002;
inline constexpr EVENTID kFocusChangedEvent = 20005;
inline constexpr EVENTID kInvokedEvent = 20009;

inline constexpr int kHeadingLevel1 = 80051;

// StructureChangeType
inline constexpr int kChildAdded = 0;
inline constexpr int kChildRemoved = 1;
inline constexpr int kChildrenInvalidated = 2;

}  // namespace toolkit::detail::uia

// COM objects are destroyed by their own Release, never deleted through an interface.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
// The interfaces' names are COM's.
// NOLINTBEGIN(readability-identifier-naming)

MIDL_INTERFACE("54fcb24b-e18e-47a2-b4d3-eccbe77599a2")
IInvokeProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
__CRT_UUID_DECL(IInvokeProvider, 0x54fcb24b, 0xe18e, 0x47a2, 0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75,
                0x99, 0xa2)

MIDL_INTERFACE("c7935180-6fb3-4201-b174-7df73adbf64a")
IValueProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR * value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL * readOnly) = 0;
};
__CRT_UUID_DECL(IValueProvider, 0xc7935180, 0x6fb3, 0x4201, 0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb,
                0xf6, 0x4a)

// NOLINTEND(readability-identifier-naming)
#pragma GCC diagnostic pop
