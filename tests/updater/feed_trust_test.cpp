/*
 * Pins down two separate checks on an update feed: one over its raw bytes and signature file, the
 * other over its application, serial and expiry. They report in opposite ways: checkFeedSignature
 * yields the signing key on success, while checkFeedIdentity yields an error or nothing, so
 * EXPECT_FALSE there means the feed was accepted. Both tests show accepted input first and then
 * walk a table of refusals.
 */
#include "updater/feed_trust.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

using std::chrono::hours;

TEST(FeedSignature, acceptsOnlyTheExactSignedBytes) {
  const KeyPair publisher = generateKeyPair();
  const std::vector<PublicKey> trusted{publisher.publicKey};
  const std::string feed = "<rss>feed</rss>";
  const std::string signatureFile =
      formatSignatureFile(signBytes(SignedContent::feed, feed, publisher.secretKey));

  // A second trusted key gives the result something to tell apart: it must name the key that
  // verified the bytes.
  const KeyPair nextKey = generateKeyPair();
  const std::vector<PublicKey> bothKeys{publisher.publicKey, nextKey.publicKey};
  const auto signer = checkFeedSignature(feed, signatureFile, bothKeys);
  ASSERT_TRUE(signer);
  EXPECT_EQ(publisher.publicKey, *signer) << "the key that made the signature";
  struct Row {
    std::string feed;
    std::string signatureFile;
    const char* why;
  };
  // The last two rows carry well-formed signatures over the unchanged feed, so only the content
  // kind or the key can cause the refusal.
  for (const Row& row : std::vector<Row>{
           {"<rss>feed</rss> ", signatureFile, "one byte appended to the feed"},
           {"<rss>Feed</rss>", signatureFile, "one byte changed"},
           {feed, "", "empty signature file"},
           {feed, "not base64\n", "signature file holds no signature"},
           {feed,
            formatSignatureFile(signBytes(SignedContent::download, feed, publisher.secretKey)),
            "a download signature over the same bytes"},
           {feed,
            formatSignatureFile(signBytes(SignedContent::feed, feed, generateKeyPair().secretKey)),
            "signed by an untrusted key"}}) {
    const auto refused = checkFeedSignature(row.feed, row.signatureFile, trusted);
    ASSERT_FALSE(refused) << row.why;
    EXPECT_EQ(TrustErrorKind::badSignature, refused.error().kind) << row.why;
  }
}

TEST(FeedIdentity, refusesOtherApplicationsReplaysAndExpiredFeeds) {
  const foundation::WallTime now{hours(500'000)};
  Feed feed;
  feed.applicationId = "org.example.counter";
  feed.serial = 5;
  feed.expires = now + hours(1);

  // Serial 5 passes against no record, 5 and 4, so only a higher recorded serial counts as a
  // replay.
  EXPECT_FALSE(checkFeedIdentity(feed, "org.example.counter", std::nullopt, now)) << "first feed";
  EXPECT_FALSE(checkFeedIdentity(feed, "org.example.counter", 5, now)) << "same feed again";
  EXPECT_FALSE(checkFeedIdentity(feed, "org.example.counter", 4, now)) << "newer feed";

  struct Row {
    std::string application;
    std::optional<std::uint64_t> highestSeen;
    foundation::WallTime now;
    TrustErrorKind kind;
    std::string messagePart;
    const char* why;
  };
  // The last row's clock equals feed.expires exactly, so a feed is already expired at that
  // instant, not just after it.
  for (const Row& row :
       std::vector<Row>{{"org.example.other", std::nullopt, now, TrustErrorKind::wrongApplication,
                         "org.example.counter", "feed of another application"},
                        {"org.example.counter", 6, now, TrustErrorKind::replayed, "serial 5",
                         "older serial than seen before"},
                        {"org.example.counter", std::nullopt, now + hours(1),
                         TrustErrorKind::expired, "expired", "expiry time reached"}}) {
    const auto error = checkFeedIdentity(feed, row.application, row.highestSeen, row.now);
    ASSERT_TRUE(error) << row.why;
    EXPECT_EQ(row.kind, error->kind) << row.why;
    EXPECT_NE(std::string::npos, error->message.find(row.messagePart)) << error->message;
  }
}

}  // namespace
}  // namespace updater
