/*
 * Checks that libsodium is in the process only while something uses it, by looking for it in the
 * process's own memory mappings. One test follows two overlapping holders and then calls the
 * signature functions with no holder of its own. The other makes such calls from several threads
 * at once. Both end by requiring that the library is gone, which the next test to run relies on.
 */
#include "crypto/sodium_library.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "updater/signature.h"

namespace updater::detail {
namespace {

// Whether the process maps libsodium now, from the kernel's list of its mappings.
bool sodiumIsMapped() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libsodium") != std::string::npos) return true;
  }
  return false;
}

TEST(SodiumLibrary, isLoadedWhileHeldAndGoneWhenTheLastHolderGoes) {
  ASSERT_FALSE(sodiumIsMapped()) << "the test program must not link libsodium";
  {
    const SodiumLibrary first;
    EXPECT_TRUE(sodiumIsMapped());
    // An optional lets this second holder end before the first, which a plain local declared later
    // could not do without another scope.
    std::optional<SodiumLibrary> second{std::in_place};
    const KeyPair pair = generateKeyPair();
    const Digest digest = digestOf("content");
    EXPECT_TRUE(verifyDigest(SignedContent::feed, digest,
                             signDigest(SignedContent::feed, digest, pair.secretKey),
                             std::vector{pair.publicKey}));
    second.reset();
    EXPECT_TRUE(sodiumIsMapped()) << "one holder is left";
  }
  EXPECT_FALSE(sodiumIsMapped());

  // Loaded again, it works as the first time: what a fresh load needs is set up again.
  const KeyPair pair = keyPairFromSeed(KeySeed{7});
  // No holder is declared from here on, so each call must see to the loading itself. The key pair
  // and the digest still exist at the last check, so they must not keep the library mapped.
  const Digest digest = digestOf("content");
  EXPECT_TRUE(verifyDigest(SignedContent::download, digest,
                           signDigest(SignedContent::download, digest, pair.secretKey),
                           std::vector{pair.publicKey}));
  EXPECT_FALSE(sodiumIsMapped());
}

TEST(SodiumLibrary, threadsLoadAndUnloadItWithoutHarm) {
  const KeyPair pair = keyPairFromSeed(KeySeed{9});
  const Digest digest = digestOf("content");
  const Signature signature = signDigest(SignedContent::feed, digest, pair.secretKey);
  std::vector<std::thread> threads;
  threads.reserve(4);
  std::vector<int> verified(4, 0);
  // Each thread counts in its own element, so no lock is needed. The vector isn't resized while
  // they run, which keeps the references valid, and the counts are read only after every join.
  for (int& count : verified) {
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        if (verifyDigest(SignedContent::feed, digestOf("content"), signature,
                         std::vector{pair.publicKey})) {
          ++count;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(4, 50), verified);
  EXPECT_FALSE(sodiumIsMapped());
}

}  // namespace
}  // namespace updater::detail
