/*
 * Tells which system and processor this build is for and which system version it runs on. The
 * platform's two names are fixed when compiling, so an x86_64 build run under emulation still says
 * x86_64; the version is asked of the running system at each call.
 */
#include "updater/platform.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/utsname.h>
#endif

namespace updater {

Platform currentPlatform() {
#if defined(_WIN32)
  const char* os = "windows";
#elif defined(__APPLE__)
  const char* os = "macos";
#else
  const char* os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  const char* arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const char* arch = "arm64";
#elif defined(__i386__) || defined(_M_IX86)
  const char* arch = "x86";
#else
  const char* arch = "unknown";
#endif
  return Platform{os, arch};
}

std::optional<Version> currentOsVersion() {
#if defined(_WIN32)
  // GetVersionEx lies to programs without a manifest; the kernel's own call does not.
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  const auto rtlGetVersion = reinterpret_cast<RtlGetVersionFunction>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion"));
  OSVERSIONINFOW info{};
  // The call reads this size to know which structure it was given, so it is set beforehand.
  info.dwOSVersionInfoSize = sizeof info;
  if (rtlGetVersion == nullptr || rtlGetVersion(&info) != 0) return std::nullopt;
  return Version::parse(std::to_string(info.dwMajorVersion) + "." +
                        std::to_string(info.dwMinorVersion) + "." +
                        std::to_string(info.dwBuildNumber));
#else
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  // Kernel releases look like "6.1.0-18-amd64": the numeric part before the first '-' counts.
  std::string release = name.release;
  // Without a '-', find() gives npos and the whole text is parsed. On macOS this is the Darwin
  // kernel's version, not the product's.
  return Version::parse(release.substr(0, release.find('-')));
#endif
}

}  // namespace updater
