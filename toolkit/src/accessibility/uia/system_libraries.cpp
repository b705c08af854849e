#include "accessibility/uia/system_libraries.h"

#include <optional>

namespace toolkit::detail::uia {
namespace {

// The system folder only: a DLL of the same name beside the program or on PATH is never taken.
HMODULE loadSystemLibrary(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <typename Function>
bool resolve(HMODULE library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return function != nullptr;
}

std::optional<SystemLibraries> load() {
  HMODULE core = loadSystemLibrary(L"uiautomationcore.dll");
  HMODULE oleacc = loadSystemLibrary(L"oleacc.dll");
  if (core == nullptr || oleacc == nullptr) return std::nullopt;
  SystemLibraries functions{};
  const bool complete =
      resolve(core, "UiaReturnRawElementProvider", functions.returnRawElementProvider) &&
      resolve(core, "UiaHostProviderFromHwnd", functions.hostProviderFromHwnd) &&
      resolve(core, "UiaRaiseAutomationEvent", functions.raiseAutomationEvent) &&
      resolve(core, "UiaRaiseAutomationPropertyChangedEvent",
              functions.raisePropertyChangedEvent) &&
      resolve(core, "UiaRaiseStructureChangedEvent", functions.raiseStructureChangedEvent) &&
      resolve(core, "UiaClientsAreListening", functions.clientsAreListening) &&
      resolve(oleacc, "LresultFromObject", functions.lresultFromObject) &&
      resolve(oleacc, "CreateStdAccessibleObject", functions.createStdAccessibleObject);
  if (!complete) return std::nullopt;
  // Kept for the life of the process: providers handed out may be called until it ends.
  return functions;
}

}  // namespace

const SystemLibraries* systemLibraries() {
  static const std::optional<SystemLibraries> kLoaded = load();
  return kLoaded ? &*kLoaded : nullptr;
}

}  // namespace toolkit::detail::uia
