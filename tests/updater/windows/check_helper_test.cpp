// The check helper started on Windows, under Wine: the request goes down its standard input and
// its answer comes back up its standard output, through the updater's pipes and the standard
// handles the child-process layer hands it.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "check_helper/helper_feed_source.h"
#include "foundation/executable_path.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

TEST(WindowsCheckHelper, theHelpersAnswerComesBackThroughItsPipes) {
  TransportSettings settings;
  settings.connectTimeout = 5s;
  settings.feedTimeout = 10s;
  std::vector<std::string> logged;
  detail::HelperFeedSource source(
      foundation::executablePath().parent_path() / L"updater_check_helper.exe", settings,
      [&](const std::string& words) { logged.push_back(words); });
  // Nothing listens on the port: the helper's own failure is the answer.
  auto answer = source.download({"https://127.0.0.1:9/appcast.xml", {}, {PublicKey{}}, {}}, {});
  ASSERT_FALSE(answer);
  EXPECT_EQ(CheckFailureKind::cannotConnect, answer.error().kind) << answer.error().detail;
  EXPECT_EQ("The update server could not be reached.", answer.error().message);
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(0u, logged.back().find("the update check helper's sandbox: none")) << logged.back();
}

TEST(WindowsCheckHelper, aHelperThatCannotBeStartedFailsTheCheck) {
  detail::HelperFeedSource source(
      foundation::executablePath().parent_path() / L"no_such_helper.exe", TransportSettings{},
      [](const std::string&) {});
  auto answer = source.download({"https://127.0.0.1:9/appcast.xml", {}, {PublicKey{}}, {}}, {});
  ASSERT_FALSE(answer);
  EXPECT_NE(std::string::npos, answer.error().detail.find("the update check helper failed"))
      << answer.error().detail;
}

}  // namespace
}  // namespace updater
