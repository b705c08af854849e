#pragma once

#include <filesystem>
#include <stop_token>
#include <vector>

#include "updater/check_failure.h"
#include "updater/expected.h"
#include "updater/http_client.h"
#include "updater/release_selection.h"

namespace updater::detail {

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
