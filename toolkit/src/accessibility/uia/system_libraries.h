#pragma once

// The functions of Windows' accessibility libraries the bridge calls. They are loaded on first use,
// from the system folder only, when a reader first asks a window for its objects: a program
// nobody reads never maps them.

#include "accessibility/uia/uia_declarations.h"

namespace toolkit::detail::uia {

struct SystemLibraries {
  // uiautomationcore.dll
  LRESULT(WINAPI* returnRawElementProvider)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
  HRESULT(WINAPI* hostProviderFromHwnd)(HWND, IRawElementProviderSimple**);
  HRESULT(WINAPI* raiseAutomationEvent)(IRawElementProviderSimple*, EVENTID);
  HRESULT(WINAPI* raisePropertyChangedEvent)
  (IRawElementProviderSimple*, PROPERTYID, VARIANT, VARIANT);
  HRESULT(WINAPI* raiseStructureChangedEvent)(IRawElementProviderSimple*, int, int*, int);
  BOOL(WINAPI* clientsAreListening)();
  // oleacc.dll
  LRESULT(WINAPI* lresultFromObject)(REFIID, WPARAM, LPUNKNOWN);
  HRESULT(WINAPI* createStdAccessibleObject)(HWND, LONG, REFIID, void**);
};

// Loads the libraries the first time it is called; nullptr when one of them or one of the
// functions is missing (the bridge then answers nothing, as a window without one does).
const SystemLibraries* systemLibraries();

}  // namespace toolkit::detail::uia
