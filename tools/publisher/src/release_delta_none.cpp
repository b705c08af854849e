/*
 * Answers the delta calls in a build without delta support. Making one throws, and checking
 * returns a reason, because an empty result would mean that the delta matched.
 */
#include "command_line.h"
#include "release_delta.h"

namespace publisher {

bool deltasSupported() {
  return false;
}

std::string makeDelta(const ReleaseArchive&, const ReleaseArchive&, updater::install::NameRules) {
  throw Failure("this build of the tool makes no deltas");
}

std::optional<std::string> checkDelta(const std::filesystem::path& delta, const ReleaseArchive&,
                                      const ReleaseArchive&, updater::install::NameRules) {
  return delta.string() + ": this build of the tool cannot check deltas";
}

}  // namespace publisher
