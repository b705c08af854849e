/*
 * Runs the real HttpClient against a local TLS server whose answer each test scripts, and checks
 * the returned result, the partial file on disk and the requests the server saw. A test sets the
 * reply and any existing partial file first, then starts the transfer. The partial file is what
 * links one attempt to the next, so the tests check which failures keep its bytes and which drop
 * them.
 */
#include "updater/http_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "check/check_failure_from.h"
#include "scripted_tls_server.h"
#include "temporary_folder.h"
#include "test_pki.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testsupport::httpResponse;
using testsupport::ScriptedTlsServer;

// A client that trusts the test's own authority, and a server with a certificate it issued.
struct TransportTest : ::testing::Test {
  // The order of these members matters, since they are initialised from top to bottom: the
  // authority writes into the folder, the certificate is issued by the authority, and the server
  // takes the certificate. The folder is destroyed last.
  testing::TemporaryFolder folder;
  testsupport::CertificateAuthority authority =
      testsupport::makeCertificateAuthority(folder / "pki", "Transport Test CA");
  testsupport::ServerCertificate certificate =
      testsupport::issueServerCertificate(authority, folder / "pki");
  ScriptedTlsServer::Reply reply;
  // The callback reads the fixture's reply when a request comes in, so a test can change the
  // answer between downloads without restarting the server.
  ScriptedTlsServer server{certificate, [this](const std::string&) { return reply; }};
  fs::path partial = folder / "release.tar.gz.part";

  TransportSettings settings() const {
    TransportSettings settings;
    settings.caFile = authority.certificate;
    settings.connectTimeout = std::chrono::seconds(5);
    settings.downloadTimeout = std::chrono::seconds(20);
    return settings;
  }
  // Takes the length of the whole release, even when resuming. Each call builds a new client, so
  // only the partial file carries over from an earlier attempt.
  Expected<std::uint64_t, TransportError> download(std::uint64_t length) {
    HttpClient client(settings());
    return client.download(server.url("/release.tar.gz"), partial, length, {});
  }
};

// 100 bytes that differ from each other, so that a misplaced part shows.
const std::string kRelease = [] {
  std::string bytes;
  // The remainder keeps the bytes between '0' (48) and 'z' (122); index 75 starts again at '0'.
  for (int index = 0; index < 100; ++index) bytes += static_cast<char>('0' + index % 75);
  return bytes;
}();

TEST_F(TransportTest, aResumedDownloadContinuesOnlyWhereThePartialFileEnds) {
  struct Case {
    const char* why;
    const char* status;
    std::vector<std::string> headers;
    std::string body;
    std::string expectedError;  // empty: the whole release arrives
  };
  const std::vector<Case> cases = {
      {"the part that continues the file",
       "206 Partial Content",
       {"Content-Range: bytes 10-99/100"},
       kRelease.substr(10),
       ""},
      {"the whole file from a server that ignores ranges", "200 OK", {}, kRelease, ""},
      {"a part from another place",
       "206 Partial Content",
       {"Content-Range: bytes 20-99/100"},
       kRelease.substr(20),
       "the server sent a part of the file at byte 20 where the download goes on at byte 10; the "
       "part already downloaded was dropped"},
      {"a part from the start",
       "206 Partial Content",
       {"Content-Range: bytes 0-99/100"},
       kRelease,
       "the server sent a part of the file at byte 0 where the download goes on at byte 10; the "
       "part already downloaded was dropped"},
      {"a part without its range",
       "206 Partial Content",
       {},
       kRelease.substr(10),
       "the server sent a part of the file with an unreadable Content-Range '' where the download "
       "goes on at byte 10; the part already downloaded was dropped"},
  };
  for (const Case& c : cases) {
    // Rewritten for each case, because the one before left the file either complete or empty. Ten
    // bytes on disk make byte 10 the place to resume.
    testing::writeFile(partial, kRelease.substr(0, 10));
    reply = {httpResponse(c.status, c.headers, c.body)};
    const auto received = download(kRelease.size());
    if (c.expectedError.empty()) {
      ASSERT_TRUE(received) << c.why << ": " << received.error().message;
      // The count is the size of the finished file, not of this transfer: in the first case 90
      // bytes arrive and 100 are reported.
      EXPECT_EQ(100u, *received);
      EXPECT_EQ(kRelease, testing::readFile(partial)) << c.why;
    } else {
      ASSERT_FALSE(received) << c.why;
      EXPECT_EQ(c.expectedError, received.error().message) << c.why;
      EXPECT_EQ("", testing::readFile(partial)) << c.why << ": the next attempt starts afresh";
    }
    // Checked for successes and failures alike, so the whole-file case also proves that the client
    // asked to resume and coped with being ignored. The server keeps requests from earlier cases,
    // hence back().
    EXPECT_NE(std::string::npos, server.requests().back().find("\r\nRange: bytes=10-")) << c.why;
  }
}

TEST_F(TransportTest, anErrorPageIsNeverTakenForThePartialFile) {
  reply = {httpResponse("404 Not Found", {"Content-Type: text/html"}, "<h1>not here</h1>")};
  const auto received = download(kRelease.size());
  ASSERT_FALSE(received);
  EXPECT_EQ(TransportErrorKind::httpStatus, received.error().kind);
  EXPECT_EQ("", testing::readFile(partial)) << "a later resume would build on the page";
}

TEST_F(TransportTest, aConnectionResetMidwayIsABrokenConnectionNotAnUnreachableServer) {
  std::string cutOff = httpResponse("200 OK", {}, kRelease);
  // Cuts only into the body: 100 bytes less 60 leaves the headers and the first 40 bytes, which
  // the partial file must hold at the end.
  cutOff.resize(cutOff.size() - 60);
  reply = {cutOff, /*resetAfter=*/true};
  const auto received = download(kRelease.size());
  ASSERT_FALSE(received);
  EXPECT_EQ(TransportErrorKind::connectionLost, received.error().kind) << received.error().message;
  EXPECT_EQ("The connection to the update server broke off before the transfer was complete.",
            detail::failureFrom(received.error(), "the download").message);
  EXPECT_EQ(kRelease.substr(0, 40), testing::readFile(partial)) << "kept for the next attempt";
}

TEST_F(TransportTest, aSettingLibcurlRefusesStopsTheTransferBeforeAnythingIsSent) {
  // A good answer stands ready, so a client that skipped the refused option and carried on would
  // succeed and fail this test.
  reply = {httpResponse("200 OK", {}, "<rss/>")};
  TransportSettings refused = settings();
  refused.maxRedirects = -5;  // libcurl takes -1 (no limit) and up
  HttpClient client(refused);
  const auto fetched = client.fetch(server.url("/appcast.xml"), 1000);
  ASSERT_FALSE(fetched) << "fetched with a setting missing";
  EXPECT_EQ(TransportErrorKind::failed, fetched.error().kind);
  // Only the start and end of the message are fixed; the text between them is left open.
  EXPECT_TRUE(fetched.error().message.starts_with("libcurl refused the option CURLOPT_MAXREDIRS: "))
      << fetched.error().message;
  EXPECT_TRUE(fetched.error().message.ends_with("; nothing was sent"));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TransportTest, aPartialFileThatIsALinkIsNotFollowed) {
  // Writing through the link would replace this content with the release, so the file doubles as
  // the evidence that nothing followed it.
  testing::writeFile(folder / "victim", "precious");
  fs::create_symlink(folder / "victim", partial);
  reply = {httpResponse("200 OK", {}, kRelease)};
  const auto received = download(kRelease.size());
  ASSERT_FALSE(received);
  EXPECT_EQ(TransportErrorKind::localFile, received.error().kind) << received.error().message;
  EXPECT_EQ("precious", testing::readFile(folder / "victim"));
  // The local file is refused before any request goes out, even though the server had a complete
  // release to send.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace updater
