// Verifies a 100 MB download (length, BLAKE2b-512 digest, Ed25519 signature) and times
// sha512sum over the same file in the same run; the first should reach 70% of the second's
// throughput. Both read a file that is already in the page cache.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "updater/signature.h"

namespace {

// Writes one pseudo-random file to a fresh temporary folder and signs its digest once with a
// throwaway key pair, outside the timing. The same timing helper then runs the updater's check and
// the external tool over that file, one after the other. The folder is removed before either
// result is judged, and a failed run on either side ends the program with exit code 1.
constexpr std::size_t kFileBytes = std::size_t{100} * 1024 * 1024;
constexpr int kRounds = 5;

double seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// Keeps the fastest round, since other load on the machine can only slow a round down. The first
// failed round ends the measurement with -1, which no real duration can equal.
template <typename Work>
double bestOf(Work work) {
  double best = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) return -1;
    best = std::min(best, seconds(std::chrono::steady_clock::now() - start));
  }
  return best;
}

}  // namespace

int main() {
  std::string folder = (std::filesystem::temp_directory_path() / "updater-verify-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place, so the string must be writable and holds the real folder
  // name afterwards.
  if (::mkdtemp(folder.data()) == nullptr) return 1;
  const std::filesystem::path file = std::filesystem::path(folder) / "release.bin";
  {
    // The file size is a whole number of these 1 MiB blocks (100), so the loop writes exactly the
    // length checked later. The closing brace flushes and closes the stream before the file is
    // read.
    std::vector<char> block(1 << 20);
    std::uint32_t value = 12345;
    std::ofstream out(file, std::ios::binary);
    for (std::size_t written = 0; written < kFileBytes; written += block.size()) {
      for (char& byte : block) {
        value = value * 1664525u + 1013904223u;
        byte = static_cast<char>(value >> 24);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }

  const updater::KeyPair publisher = updater::generateKeyPair();
  const auto digest = updater::digestOfFile(file);
  const updater::Signature signature =
      updater::signDigest(updater::SignedContent::download, *digest, publisher.secretKey);
  const std::vector<updater::PublicKey> trusted{publisher.publicKey};

  const double verify = bestOf([&] {
    if (std::filesystem::file_size(file) != kFileBytes) return false;
    const auto fileDigest = updater::digestOfFile(file);
    return fileDigest &&
           updater::verifyDigest(updater::SignedContent::download, *fileDigest, signature, trusted);
  });
  const std::string command = "sha512sum '" + file.string() + "' > /dev/null";
  const double sha512sum = bestOf([&] { return std::system(command.c_str()) == 0; });
  std::filesystem::remove_all(folder);
  if (verify < 0 || sha512sum < 0) {
    std::fprintf(stderr, "verification or sha512sum failed\n");
    return 1;
  }

  const double megabytes = static_cast<double>(kFileBytes) / (1024 * 1024);
  std::printf("verify 100 MB download (BLAKE2b-512 + Ed25519): %.1f ms, %.0f MB/s\n", verify * 1000,
              megabytes / verify);
  std::printf("sha512sum of the same file:                    %.1f ms, %.0f MB/s\n",
              sha512sum * 1000, megabytes / sha512sum);
  // Both sides read the same bytes, so the throughput ratio is the inverse ratio of the times: 200
  // ms against 150 ms for sha512sum gives 75%. Missing the target does not change the exit code.
  std::printf("verification throughput is %.0f%% of sha512sum's (target: at least 70%%)\n",
              100 * sha512sum / verify);
  return 0;
}
