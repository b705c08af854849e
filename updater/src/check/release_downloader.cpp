/*
 * Fetches the file for an offered release and yields its path once it matches what the offer
 * declares. downloadRelease decides between delta and whole release, and sends both through
 * download. That method writes to a partial file, has verify check it and then renames it, so a
 * caller works with a finished file or a CheckFailure. The staging folder is the memory between
 * calls: a file found there is verified again and reused.
 */
#include "check/release_downloader.h"

#include <system_error>

#include "check/check_failure_from.h"
#include "system/private_folder.h"

namespace updater::detail {
namespace {

// The last path segment of the address, reduced to characters that are safe in a file name, so
// that a feed can never steer the file outside the staging folder.
std::string fileNameOf(std::string_view url) {
  // The query and fragment go first, because a slash inside them would otherwise count as the last
  // separator: "a/App-1.2.zip?x=/y" gives "App-1.2.zip".
  url = url.substr(0, url.find_first_of("?#"));
  // Without a slash, npos + 1 wraps to 0 and the whole text is kept, which is how a plain version
  // text passes through.
  std::string name(url.substr(url.find_last_of('/') + 1));
  for (char& c : name) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    if (!safe) c = '_';
  }
  // An empty name becomes "update" and ".." becomes "update..", so the result cannot name the
  // folder itself or its parent.
  if (name.empty() || name.front() == '.') name.insert(0, "update");
  return name;
}

// A failed removal is ignored, so that it does not hide the failure the caller is about to report.
void removeQuietly(const std::filesystem::path& file) {
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
}

}  // namespace

std::filesystem::path ReleaseDownloader::stagedFileOf(const UpdateOffer& offer) const {
  // Each version has a subfolder, because releases often reuse one file name.
  return _stagingFolder / fileNameOf(offer.release.version.text()) / fileNameOf(offer.download.url);
}

Expected<std::filesystem::path, CheckFailure> ReleaseDownloader::download(
    const UpdateOffer& offer, const ProgressCallback& progress, std::stop_token stop) {
  const std::filesystem::path staged = stagedFileOf(offer);
  // The suffix is added to the full name, so both files share a folder and the later rename stays
  // within it.
  const std::filesystem::path partial = staged.string() + ".part";
  if (auto unsafe = ensurePrivateFolder(staged.parent_path())) return unsafeFolderFailure(*unsafe);
  std::error_code error;

  if (std::filesystem::exists(staged, error)) {
    // verify returns nothing on success, so the negation means the file is good and no request is
    // needed.
    if (!verify(staged, offer.download)) return staged;
    removeQuietly(staged);
  }

  auto received =
      _http.download(offer.download.url, partial, offer.download.length, progress, std::move(stop));
  if (!received) {
    CheckFailure failure = failureFrom(received.error(), "the download");
    // A partial file that is already too large cannot be completed by resuming, so it goes; after
    // other transport failures it stays.
    if (received.error().kind == TransportErrorKind::tooLarge) {
      removeQuietly(partial);
      failure.kind = CheckFailureKind::downloadTooLarge;
      failure.message = detail::sentenceFor(failure.kind);
    }
    return failure;
  }
  // Verification comes before the rename, so that a file which failed it is not given the final
  // name.
  if (auto rejected = verify(partial, offer.download)) {
    removeQuietly(partial);
    return *rejected;
  }
  std::filesystem::rename(partial, staged, error);
  if (error) {
    removeQuietly(partial);
    return storageFailure("cannot move the verified download into place: " + error.message());
  }
  return staged;
}

Expected<StagedRelease, CheckFailure> ReleaseDownloader::downloadRelease(
    const UpdateOffer& offer, const Version& running, const DeltaTrial& tryDelta,
    const ProgressCallback& progress, const std::stop_token& stop) {
  // Stays empty when no delta was tried, which tells the caller that there is nothing to explain.
  std::optional<std::string> passedOver;
  if (const Delta* delta = deltaFrom(offer.download, running); delta && tryDelta) {
    // The delta is fetched, resumed and verified as a download of its own.
    UpdateOffer viaDelta = offer;
    // The address, length and signature are replaced together, so download checks the delta
    // against its own values while the version, and with it the subfolder, stays the release's.
    viaDelta.download.url = delta->url;
    viaDelta.download.length = delta->length;
    viaDelta.download.signature = delta->signature;
    auto fetched = download(viaDelta, progress, stop);
    if (!fetched && fetched.error().kind == CheckFailureKind::cancelled) return fetched.error();
    if (fetched) {
      UpdateOffer staged = offer;
      staged.delta = *delta;
      // tryDelta returns the reason the delta does not apply, or nothing when it does.
      passedOver = tryDelta(*fetched, staged);
      if (!passedOver) return StagedRelease{*fetched, std::move(staged), std::nullopt};
      removeQuietly(*fetched);
    } else {
      passedOver = fetched.error().message + " (" + fetched.error().detail + ")";
    }
  }
  auto whole = download(offer, progress, stop);
  if (!whole) return whole.error();
  return StagedRelease{*whole, offer, std::move(passedOver)};
}

std::optional<CheckFailure> ReleaseDownloader::verify(const std::filesystem::path& file,
                                                      const Download& download) const {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return storageFailure("cannot read " + file.string() + ": " + error.message());
  // Comparing lengths first spares reading the whole file for its digest when the size already
  // rules it out.
  if (size != download.length) {
    return CheckFailure{CheckFailureKind::downloadLength,
                        std::string(detail::sentenceFor(CheckFailureKind::downloadLength)),
                        "the download has " + std::to_string(size) + " bytes, the feed declares " +
                            std::to_string(download.length)};
  }
  auto digest = digestOfFile(file);
  if (!digest) return storageFailure(digest.error());
  if (!verifyDigest(SignedContent::download, *digest, download.signature, _trustedKeys)) {
    return CheckFailure{CheckFailureKind::downloadSignature,
                        std::string(detail::sentenceFor(CheckFailureKind::downloadSignature)),
                        "the download's signature does not match under any trusted key"};
  }
  return std::nullopt;
}

}  // namespace updater::detail
