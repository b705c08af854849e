#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/event_loop.h"
#include "updater/feed.h"
#include "updater/signature.h"

namespace updater::testing {

// Signs and publishes feeds and release files into a folder that a server serves, with a key
// pair made for the test.
class TestPublisher {
 public:
  explicit TestPublisher(std::filesystem::path root) : _root(std::move(root)) {}
  TestPublisher(std::filesystem::path root, KeyPair keys)
      : _root(std::move(root)), _keys(std::move(keys)) {}

  const PublicKey& publicKey() const { return _keys.publicKey; }
  const SecretKey& secretKey() const { return _keys.secretKey; }

  // Writes `content` at `path` under the root and describes it as a download at `url`.
  Download publishFile(const std::string& path, std::string_view content, const std::string& url,
                       const std::string& os = "linux", const std::string& arch = "x86_64") const;
  // Writes the feed's XML at `path` and its detached signature at `path` + ".sig".
  void publishFeed(const std::string& path, const Feed& feed) const;
  void publishFeedBytes(const std::string& path, std::string_view xml) const;

 private:
  std::filesystem::path _root;
  KeyPair _keys = generateKeyPair();
};

// A feed for `applicationId` with one release per version, each with a signed download
// published by `publisher` for linux/x86_64 unless a release is changed afterwards.
Release makeRelease(const std::string& version, foundation::WallTime published);

// Runs the loop, letting worker threads post to it, until `done` holds; false after 20 s.
bool pumpUntil(foundation::EventLoop& loop, const std::function<void()>& runPending,
               const std::function<bool()>& done);

}  // namespace updater::testing
