#pragma once

#include <filesystem>
#include <stop_token>
#include <vector>

#include "updater/check_failure.h"
#include "updater/expected.h"
#include "updater/http_client.h"
#include "updater/release_selection.h"
#include "updater/standard_updater.h"

namespace updater::detail {

// What a check leaves ready to install: the verified file, and the offer it stands for, whose
// `delta` is set when the file is that delta rather than the whole release.
struct StagedRelease {
  std::filesystem::path file;
  UpdateOffer offer;
  // Why the feed's delta from the running version was passed over for the whole release.
  std::optional<std::string> deltaPassedOver;
};

// Downloads a release into the staging folder and hands it out only once its length and its
// Ed25519 signature check out; a file that fails either is deleted. A partial download is kept
// as "<name>.part" and resumed next time, also when it was cancelled. Blocking; runs on the worker
// thread.
class ReleaseDownloader {
 public:
  ReleaseDownloader(HttpClient& http, std::filesystem::path stagingFolder,
                    std::vector<PublicKey> trustedKeys)
      : _http(http),
        _stagingFolder(std::move(stagingFolder)),
        _trustedKeys(std::move(trustedKeys)) {}

  [[nodiscard]] Expected<std::filesystem::path, CheckFailure> download(
      const UpdateOffer& offer, const ProgressCallback& progress, std::stop_token stop);

  // Downloads the feed's delta from `running` when there is one and `tryDelta` is given, and
  // keeps it when it verifies and `tryDelta` finds that it applies; otherwise, in the same call,
  // the whole release. Only a cancelled delta ends the call without the whole release.
  [[nodiscard]] Expected<StagedRelease, CheckFailure> downloadRelease(
      const UpdateOffer& offer, const Version& running, const DeltaTrial& tryDelta,
      const ProgressCallback& progress, const std::stop_token& stop);

  // Where a release's verified file goes.
  std::filesystem::path stagedFileOf(const UpdateOffer& offer) const;

 private:
  [[nodiscard]] std::optional<CheckFailure> verify(const std::filesystem::path& file,
                                                   const Download& download) const;

  HttpClient& _http;
  std::filesystem::path _stagingFolder;
  std::vector<PublicKey> _trustedKeys;
};

}  // namespace updater::detail
