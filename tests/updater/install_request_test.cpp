// The install helper's command line: what the program writes is read back exactly, and every value
// that is not exactly what its option takes is refused, naming the option.

#include "updater/install/install_request.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace updater::install {
namespace {

// A request that parses as it stands, so a test can spoil one option and know what caused the
// refusal. Length and installed size differ, as do the two keys, so a mix-up shows in the
// comparison. The exit timeout sits exactly on kLongestTimeout, which must still be accepted; the
// refusal table tries one second more.
InstallRequest sampleRequest() {
  InstallRequest r;
  r.file = "/cache/updates/app-2.0.tar.gz";
  r.download.length = 12345;
  r.download.installedSize = 67890;
  r.download.type = "application/gzip";
  r.download.signature.fill(7);
  r.trustedKeys = {PublicKey{}, PublicKey{}};
  r.trustedKeys[1].fill(0xab);
  r.installedTree = "/opt/app";
  r.relaunch = "/opt/app/bin/app";
  r.resultFile = "/cache/updates/last-install";
  r.waitFor = 4321;
  r.inheritedLock = 5;
  r.healthTimeout = std::chrono::seconds(30);
  r.exitTimeout = std::chrono::seconds(kLongestTimeout);
  r.releaseVersion = "2.0";
  r.releaseFingerprint = "00ff";
  return r;
}

// The sample's arguments with `option` given `value` (added when the sample has no such option).
std::vector<std::string> withValue(const std::string& option, const std::string& value) {
  std::vector<std::string> args = toArguments(sampleRequest());
  // Relies on each option being followed by its value as a separate argument. The search stops at
  // the first match, so if an option is repeated only its first value changes.
  auto found = std::ranges::find(args, option);
  if (found == args.end()) {
    args.insert(args.end(), {option, value});
  } else {
    *(found + 1) = value;
  }
  return args;
}

TEST(InstallRequestTest, whatTheProgramWritesIsReadBackExactly) {
  const InstallRequest sent = sampleRequest();
  auto read = parseArguments(toArguments(sent));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(sent.file, read->file);
  EXPECT_EQ(sent.download.length, read->download.length);
  EXPECT_EQ(sent.download.installedSize, read->download.installedSize);
  EXPECT_EQ(sent.download.signature, read->download.signature);
  EXPECT_EQ(sent.trustedKeys, read->trustedKeys);
  EXPECT_EQ(sent.waitFor, read->waitFor);
  EXPECT_EQ(sent.inheritedLock, read->inheritedLock);
  EXPECT_EQ(sent.healthTimeout, read->healthTimeout);
  EXPECT_EQ(sent.exitTimeout, read->exitTimeout);
  EXPECT_EQ(sent.releaseFingerprint, read->releaseFingerprint);

  // Without a program to wait for or a lock handed down, neither option is written.
  InstallRequest byHand = sent;
  // Zero stands for no process in the struct, and it is expressed by leaving the option out.
  // Writing it out would not work, since the parser refuses "--wait-for 0".
  byHand.waitFor = 0;
  byHand.inheritedLock.reset();
  const auto args = toArguments(byHand);
  EXPECT_EQ(args.end(), std::ranges::find(args, "--wait-for"));
  EXPECT_EQ(args.end(), std::ranges::find(args, "--lock-fd"));
  read = parseArguments(args);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(0, read->waitFor);
  EXPECT_EQ(std::nullopt, read->inheritedLock);
}

TEST(InstallRequestTest, aValueThatIsNotExactlyWhatItsOptionTakesIsRefused) {
  struct Case {
    const char* option;
    std::string value;
    const char* why;
  };
  // The numeric limits are tried just past the edge: 4294967297 is 2^32 + 1 and would become 1 if
  // cut to 32 bits, 2147483648 is 2^31, one more than a signed 32-bit number holds, and
  // 18446744073709551616 is 2^64. A key takes 64 hex digits, so one row is too short and another
  // has the right length but wrong digits.
  const std::vector<Case> cases = {
      {"--wait-for", "-1", "a negative process id means every process, or none"},
      {"--wait-for", "0", "no process"},
      {"--wait-for", " 12", "a leading space"},
      {"--wait-for", "12x", "trailing characters"},
      {"--wait-for", "+7", "a sign"},
      {"--wait-for", "4294967297", "wraps to process 1 in 32 bits"},
      {"--wait-for", "2147483648", "past the largest process id"},
      {"--wait-for", "", "nothing"},
      {"--lock-fd", "-1", "a negative descriptor"},
      {"--lock-fd", "3 ", "a trailing space"},
      {"--lock-fd", "0x3", "not decimal"},
      {"--length", "-1", "wraps to the largest length"},
      {"--length", "0", "an empty download"},
      {"--length", "18446744073709551616", "past 64 bits"},
      {"--installed-size", "1e6", "not a plain number"},
      {"--health-timeout", "0", "no time at all"},
      {"--health-timeout", "-5", "a negative time"},
      {"--exit-timeout", "-1", "a negative time, which waited for ever"},
      {"--exit-timeout", std::to_string(kLongestTimeout.count() + 1), "past a day"},
      {"--key", std::string(63, 'a'), "a digit short"},
      {"--key", std::string(64, 'g'), "not hex"},
      {"--signature", "AAAA", "not 64 bytes"},
  };
  for (const Case& c : cases) {
    const auto parsed = parseArguments(withValue(c.option, c.value));
    ASSERT_FALSE(parsed) << c.option << " '" << c.value << "': " << c.why;
    // Position 0 means the message must begin with the option and the value exactly as given. For
    // "3 " it starts "--lock-fd 3  is not ", with both spaces, so the value is quoted untrimmed.
    EXPECT_EQ(0U, parsed.error().find(std::string(c.option) + " " + c.value + " is not "))
        << c.why << ": " << parsed.error();
  }
}

}  // namespace
}  // namespace updater::install
