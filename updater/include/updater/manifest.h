#pragma once

// The application's identity (id, name, version, trusted keys), fixed by the build. Start in
// CMake with `updater_add_manifest(<target> APP_ID ... PUBLIC_KEYS ...)`; the code reads it with
// `updater::applicationManifest()`.

#include <string>
#include <vector>

#include "updater/signature.h"

namespace updater {

// The application's identity, fixed by the build (updater_add_manifest in CMake).
struct AppManifest {
  std::string applicationId;
  std::string displayName;
  std::string version;
  // Every key a feed or download may be signed with; more than one while a key is rotated.
  std::vector<PublicKey> publicKeys;
  // Release channels this build follows besides the default one.
  std::vector<std::string> channels;
  // A file of certificate authorities to trust for the feed and downloads instead of the
  // system's (a host with a private authority); empty for the system's.
  std::string caFile;
};

// Defined by the source file that updater_add_manifest() generates into the application.
const AppManifest& applicationManifest();

}  // namespace updater
