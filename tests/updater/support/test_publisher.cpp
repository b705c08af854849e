/*
 * Signs content with the test's secret key and writes it under the served folder. A release file's
 * signature travels in the returned Download, which the caller puts into a feed; a feed's
 * signature goes into a file beside it.
 */
#include "test_publisher.h"

#include <thread>

#include "temporary_folder.h"
#include "updater/feed_trust.h"
#include "updater/feed_writer.h"

namespace updater::testing {

Download TestPublisher::publishFile(const std::string& path, std::string_view content,
                                    const std::string& url, const std::string& os,
                                    const std::string& arch) const {
  writeFile(_root / path, content);
  Download download;
  download.os = os;
  download.arch = arch;
  download.url = url;
  download.length = content.size();
  download.type = "application/octet-stream";
  // Downloads and feeds are signed as different kinds of content.
  download.signature = signBytes(SignedContent::download, content, _keys.secretKey);
  return download;
}

void TestPublisher::publishFeed(const std::string& path, const Feed& feed) const {
  publishFeedBytes(path, writeFeed(feed));
}

void TestPublisher::publishFeedBytes(const std::string& path, std::string_view xml) const {
  // The signature covers exactly the bytes written here, so the XML must not be written out anew
  // in between.
  writeFile(_root / path, xml);
  writeFile(_root / (path + ".sig"),
            formatSignatureFile(signBytes(SignedContent::feed, xml, _keys.secretKey)));
}

Release makeRelease(const std::string& version, foundation::WallTime published) {
  Release release;
  release.title = "Version " + version;
  // The text must be one that Version::parse accepts, such as "1.2.0".
  release.version = *Version::parse(version);
  release.displayVersion = version;
  release.published = published;
  release.releaseNotes = "Fixes and improvements.";
  return release;
}

bool pumpUntil(foundation::EventLoop&, const std::function<void()>& runPending,
               const std::function<bool()>& done) {
  // This is real time, unaffected by a virtual clock, because the work waited for runs on other
  // threads.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace updater::testing
