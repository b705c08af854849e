/*
 * Names the system and processor the program was built for. The preprocessor chooses, so an x86_64
 * build reports x86_64 even when an arm64 machine runs it under emulation.
 */
#include "updater/platform.h"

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

}  // namespace updater
