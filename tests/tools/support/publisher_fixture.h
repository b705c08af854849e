#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "temporary_folder.h"

namespace tools::testing {

using testsupport::ChildOptions;
using testsupport::ProgramRun;
using testsupport::runProgram;

// A temporary folder and the real tool, run as a separate program on real files.
class PublisherTest : public ::testing::Test {
 protected:
  ProgramRun tool(const std::vector<std::string>& arguments, const ChildOptions& options = {});
  // A fresh key pair made by the tool; returns the private key file, sets `publicKeyHex`.
  std::filesystem::path makeKey(const std::string& name);
  // A gzip'd tar at `name` in `inside` laid out as a release: bin/app holding `content`.
  std::filesystem::path makeArchive(const std::filesystem::path& inside, const std::string& name,
                                    const std::string& content = "program");
  // Every file name in `inside`, hidden ones included.
  std::vector<std::string> fileNames(const std::filesystem::path& inside) const;

  updater::testing::TemporaryFolder folder;
  std::string publicKeyHex;
};

// The output of a run, for failure messages.
std::string describe(const ProgramRun& run);

}  // namespace tools::testing
