// Checks through the check helper process: the real helper against nginx on loopback, its message
// format, and fake helpers (shell scripts) that answer what a helper taken over might, hang or die.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "check_fixture.h"
#include "check_helper/helper_feed_source.h"
#include "check_helper/protocol.h"
#include "foundation/event_loop.h"
#include "recording_user_driver.h"
#include "stalling_server.h"
#include "task_outcome.h"
#include "temporary_folder.h"
#include "test_publisher.h"
#include "updater/standard_updater.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using detail::FeedDownload;

// Searches the memory map of the test process itself, so it tells whether a library is loaded
// here, not in a child. The name matches as part of a line: "libcurl" finds a path ending in
// libcurl.so.4. An unreadable map also gives false.
bool mapped(std::string_view library) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(library) != std::string::npos) return true;
  }
  return false;
}

// Checks made through the helper program at `helper`.
class HelperCheckFixture : public testing::CheckFixture {
 protected:
  UpdaterEnvironment environment(const std::filesystem::path& helper, const PublicKey& key) {
    UpdaterEnvironment environment = CheckFixture::environment(key);
    environment.checkHelper = helper;
    return environment;
  }
};

// --- The real helper against nginx -------------------------------------------------------------

class RealHelperTest : public HelperCheckFixture {
 protected:
  // One host serves the whole suite, made before the first test and deleted after the last, so
  // tests publish under folders of their own: current and newer, refused, logged.
  static void SetUpTestSuite() { host = new testing::LoopbackFeedHost(); }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }

  UpdaterEnvironment environment() {
    UpdaterEnvironment env =
        HelperCheckFixture::environment(CHECK_HELPER, host->publisher.publicKey());
    env.transport.caFile = host->authority.certificate;
    return env;
  }

  // Builds a feed that is current by the fixture's clock: it expires in 24 hours and its releases
  // are an hour old. Each version gets a file with content of its own, published under the path
  // its URL names. A test expects the serial 10 in the updater's state after a check.
  Feed feed(const std::vector<std::string>& versions) {
    Feed made;
    made.title = "Counter";
    made.applicationId = testing::kApplicationId;
    made.serial = 10;
    made.expires = clock.wallNow() + 24h;
    for (const std::string& version : versions) {
      Release release = testing::makeRelease(version, clock.wallNow() - 1h);
      release.downloads.push_back(
          host->publisher.publishFile("files/counter-" + version + ".bin", "release " + version,
                                      host->nginx.url("/files/counter-" + version + ".bin")));
      made.releases.push_back(std::move(release));
    }
    return made;
  }

  static testing::LoopbackFeedHost* host;
};

testing::LoopbackFeedHost* RealHelperTest::host = nullptr;

TEST_F(RealHelperTest, checksThroughTheHelperWithoutMappingTheNetworkStack) {
  host->publisher.publishFeed("current/appcast.xml", feed({"1.0.0"}));
  StandardUpdater updater(environment());
  check(updater, host->nginx.url("/current/appcast.xml"));
  check(updater, host->nginx.url("/current/appcast.xml"));
  EXPECT_EQ((std::vector<std::string>{"checking interactive", "up to date", "checking interactive",
                                      "up to date"}),
            driver->events());
  EXPECT_EQ("200 304", host->nginx.statusesFor("/current/appcast.xml"))
      << "the helper sends the validators of the program's cached copy";
  EXPECT_EQ(10u, updater.state().highestSerials.at(host->publisher.publicKey()));

  host->publisher.publishFeed("newer/appcast.xml", feed({"1.0.0", "1.1.0"}));
  check(updater, host->nginx.url("/newer/appcast.xml"));
  EXPECT_EQ("offered 1.1.0", driver->events().back());

  EXPECT_FALSE(mapped("libcurl")) << "the checks ran in the helper";
}

TEST_F(RealHelperTest, refusalsReachTheUserAsTheyWouldFromAnInProcessCheck) {
  host->publisher.publishFeed("refused/appcast.xml", feed({"1.1.0"}));
  std::string altered = testing::readFile(host->folder / "www/refused/appcast.xml");
  // Swaps five characters for five others at the first place the version occurs, so the file
  // differs from the signed one in content and not in length. The original signature is then put
  // beside it.
  altered.replace(altered.find("1.1.0"), 5, "9.9.9");
  testing::writeFile(host->folder / "www/refused/altered.xml", altered);
  testing::writeFile(host->folder / "www/refused/altered.xml.sig",
                     testing::readFile(host->folder / "www/refused/appcast.xml.sig"));
  struct Row {
    std::string name;
    std::string path;
    std::filesystem::path caFile;
    CheckFailureKind kind;
    std::string message;
    std::string detailPart;
  };
  const std::vector<Row> rows{
      {"altered feed", "/refused/altered.xml", host->authority.certificate,
       CheckFailureKind::feedSignature, "The update information could not be verified.",
       "does not match"},
      {"untrusted certificate", "/refused/appcast.xml", host->otherAuthority.certificate,
       CheckFailureKind::untrustedCertificate,
       "The update server's identity could not be verified.", "certificate"},
      {"not found", "/refused/missing.xml", host->authority.certificate,
       CheckFailureKind::httpStatus, "The update server could not provide the update.", "HTTP 404"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new driver for each row, so that lastFailure() cannot be left from the row before.
    driver = std::make_shared<testing::RecordingUserDriver>();
    UpdaterEnvironment env = environment();
    env.transport.caFile = row.caFile;
    StandardUpdater updater(std::move(env));
    check(updater, host->nginx.url(row.path));
    ASSERT_TRUE(driver->lastFailure()) << ::testing::PrintToString(driver->events());
    EXPECT_EQ(row.kind, driver->lastFailure()->kind) << driver->lastFailure()->detail;
    EXPECT_EQ(row.message, driver->lastFailure()->message);
    EXPECT_NE(std::string::npos, driver->lastFailure()->detail.find(row.detailPart))
        << driver->lastFailure()->detail;
  }
}

// The check helpers this process has started (nginx is its child too), by process id.
std::vector<std::string> checkHelpersRunning() {
  std::vector<std::string> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    // /proc also holds entries that are not processes, and a process can end between the listing
    // and the read; both give no line and are passed over.
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces, so read after its closing parenthesis.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    // For "42 (a b) S 7 ..." the rest starts at " S 7", so state reads "S" and parent reads 7.
    // Searching from the right finds the closing parenthesis even when the name holds one itself.
    std::string state;
    long parent = 0;
    rest >> state >> parent;
    std::ifstream name(entry.path() / "comm");
    std::string command;
    std::getline(name, command);
    // The kernel cuts comm to 15 characters, so the comparison uses a beginning that fits into
    // them.
    if (parent == ::getpid() && command.starts_with("updater_check")) {
      children.push_back(entry.path().filename().string());
    }
  }
  return children;
}

// Returns the whole line, name included. The colon in the comparison keeps Seccomp from matching
// Seccomp_filters. A process that has ended gives an empty string, which the polling loop below
// takes as not ready yet.
std::string statusLine(const std::string& pid, const std::string& name) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(name + ":")) return line;
  }
  return "";
}

// The kernel separates the variables with NUL bytes; spaces make them readable in a failure
// message.
std::string environmentOf(const std::string& pid) {
  std::ifstream file("/proc/" + pid + "/environ");
  std::string variables((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::replace(variables.begin(), variables.end(), '\0', ' ');
  return variables;
}

// Starts a check that hangs at a server which does not answer, and inspects the waiting helper
// through /proc. The order matters: the variables are set before the helper starts, it is looked
// at while it waits, and the stop at the end lets it go.
TEST_F(RealHelperTest, theHelperIsBoxedInBeforeItTalksToTheServer) {
  // Variables that point at the user's buses, displays, agents and key log, and two it needs.
  const std::vector<std::pair<std::string, std::string>> given{
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
      {"DISPLAY", ":9"},
      {"SSH_AUTH_SOCK", "/tmp/agent"},
      {"SSLKEYLOGFILE", "/tmp/keys"},
      {"LC_MESSAGES", "C.UTF-8"},
      {"TZ", "UTC"}};
  for (const auto& [name, value] : given) ::setenv(name.c_str(), value.c_str(), 1);
  testsupport::StallingServer stalling;
  std::stop_source stop;
  std::vector<std::string> logged;
  // download() blocks until the helper answers or is stopped, so it runs in a thread of its own.
  // checking is declared after stalling, stop and logged, which it uses, so it is joined before
  // they are destroyed.
  std::jthread checking([&] {
    TransportSettings settings;
    settings.feedTimeout = 10s;
    detail::HelperFeedSource source(CHECK_HELPER, settings,
                                    [&](const std::string& words) { logged.push_back(words); });
    (void)source.download({"https://127.0.0.1:" + std::to_string(stalling.port()) + "/appcast.xml",
                           {},
                           {host->publisher.publicKey()},
                           {}},
                          stop.get_token());
  });
  // The helper waits for the stalling server's answer: it has connected, so its filter is on.
  std::string seccomp;
  std::string helper;
  // Looks every 50 ms, at most 100 times, so for about 5 seconds. Mode 2 is how the kernel reports
  // a seccomp filter; until the helper has one, the line differs and the loop goes on.
  for (int attempt = 0; attempt < 100 && seccomp != "Seccomp:\t2"; ++attempt) {
    std::this_thread::sleep_for(50ms);
    for (const std::string& child : checkHelpersRunning()) {
      seccomp = statusLine(child, "Seccomp");
      helper = child;
    }
  }
  // The helper got its copy of the environment when it started, so this process can drop the
  // variables now, before an ASSERT can leave the test with them still set.
  for (const auto& [name, value] : given) ::unsetenv(name.c_str());
  ASSERT_EQ("Seccomp:\t2", seccomp) << "a filter is in place";
  EXPECT_EQ("NoNewPrivs:\t1", statusLine(helper, "NoNewPrivs"));
  const pid_t pid = std::stoi(helper);
  // A process whose session id equals its own id leads that session.
  EXPECT_EQ(pid, ::getsid(pid)) << "a session of its own, without this one's terminal";
  EXPECT_TRUE(
      std::filesystem::read_symlink("/proc/" + helper + "/fd/2").string().starts_with("pipe:"))
      << "its standard error is a pipe the program reads";
  const std::string environment = environmentOf(helper);
  for (const char* left :
       {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "SSH_AUTH_SOCK", "SSLKEYLOGFILE"}) {
    EXPECT_EQ(std::string::npos, environment.find(left)) << environment;
  }
  EXPECT_NE(std::string::npos, environment.find("LC_MESSAGES=C.UTF-8")) << environment;
  EXPECT_NE(std::string::npos, environment.find("TZ=UTC")) << environment;
  // Makes download() return, so that joining the thread does not wait for the 10 second limit.
  stop.request_stop();
}

TEST_F(RealHelperTest, theProgramLogsWhatTheHelpersSandboxHolds) {
  host->publisher.publishFeed("logged/appcast.xml", feed({"1.0.0"}));
  std::vector<std::string> logged;
  UpdaterEnvironment env = environment();
  env.warn = [&](const std::string& words) { logged.push_back(words); };
  StandardUpdater updater(std::move(env));
  // The host's name, not its address: the helper resolves names without the UNIX sockets it
  // may no longer open.
  std::string url = host->nginx.url("/logged/appcast.xml");
  url.replace(url.find("127.0.0.1"), 9, "localhost");
  check(updater, url);
  check(updater, url);
  EXPECT_EQ("up to date", driver->events().back());
  ASSERT_EQ(1u, logged.size()) << "said once, not at every check";
  // A find() result of 0 means the line begins with these words. They stop before the ABI number
  // because that depends on the kernel.
  EXPECT_EQ(0u,
            logged[0].find("the update check helper's sandbox: no new privileges; Landlock ABI "))
      << logged[0];
  EXPECT_NE(std::string::npos, logged[0].find("seccomp filter")) << logged[0];
}

// --- The message format ------------------------------------------------------------------------

TEST(CheckHelperMessages, theRequestAndEveryAnswerReadBackAsWritten) {
  detail::CheckHelperRequest request;
  request.feed.url = "https://example.org/appcast.xml?x=1";
  // Spaces and a newline inside the values would break a format that splits at them; here they
  // have to come back byte for byte.
  request.feed.validators = {"\"etag with spaces\nand a newline\"",
                             "Tue, 15 Dec 2026 10:00:00 GMT"};
  request.feed.trustedKeys = {PublicKey{1, 2, 3}, PublicKey{4, 5, 6}};
  request.feed.limits.maxBytes = 12345;
  request.caFile = "/folder with spaces/ca.pem";
  request.connectTimeout = 1500ms;
  request.feedTimeout = 60s;
  auto read = detail::decodeCheckRequest(detail::encodeCheckRequest(request));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(request.feed.url, read->feed.url);
  EXPECT_EQ(request.feed.validators, read->feed.validators);
  EXPECT_EQ(request.feed.trustedKeys, read->feed.trustedKeys);
  EXPECT_EQ(12345u, read->feed.limits.maxBytes);
  EXPECT_EQ(request.caFile, read->caFile);
  EXPECT_EQ(1500ms, read->connectTimeout);
  EXPECT_EQ(60s, read->feedTimeout);

  // The NUL inside the feed needs the explicit length: 5 bytes of <rss>, 1 NUL, 6 of binary and 6
  // of </rss> make 18. Without it the string would end after <rss>.
  const FeedDownload fetched{
      false, std::string("<rss>\0binary</rss>", 18), "signature\n", {"\"e\"", "lm"}};
  auto answer = detail::decodeCheckAnswer(
      detail::encodeCheckAnswer({.sandbox = "seccomp filter", .outcome = fetched}), 100);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ("seccomp filter", answer->sandbox);
  ASSERT_TRUE(answer->outcome);
  EXPECT_FALSE(answer->outcome->notModified);
  EXPECT_EQ(fetched.feed, answer->outcome->feed);
  EXPECT_EQ(fetched.signature, answer->outcome->signature);
  EXPECT_EQ(fetched.validators, answer->outcome->validators);

  answer = detail::decodeCheckAnswer(
      detail::encodeCheckAnswer(
          {.outcome = FeedDownload{.notModified = true, .validators = {"\"e\"", ""}}}),
      100);
  ASSERT_TRUE(answer && answer->outcome);
  EXPECT_TRUE(answer->outcome->notModified);
  EXPECT_EQ("\"e\"", answer->outcome->validators.etag);

  // The message comes back equal because decoding picks the sentence by the kind, and this is the
  // one for cannotConnect. A failure answer that carries its own message field is refused, as a
  // row further down shows.
  const CheckFailure failure{CheckFailureKind::cannotConnect,
                             "The update server could not be reached.", "the feed: refused"};
  answer = detail::decodeCheckAnswer(detail::encodeCheckAnswer({.outcome = failure}), 100);
  ASSERT_TRUE(answer);
  ASSERT_FALSE(answer->outcome);
  EXPECT_EQ(failure.kind, answer->outcome.error().kind);
  EXPECT_EQ(failure.message, answer->outcome.error().message);
  EXPECT_EQ(failure.detail, answer->outcome.error().detail);
}

// 9000 bytes are over the cap for a validator. Each one is judged alone: in the request the long
// etag becomes empty while the date beside it arrives, in the answer it is the other way round.
// The message still decodes, so an overlong validator does not fail the check.
TEST(CheckHelperMessages, validatorsOverTheirCapAreLeftOutNotSent) {
  const std::string longTag(9000, 'e');
  detail::CheckHelperRequest request;
  request.feed.url = "https://example.org/appcast.xml";
  request.feed.validators = {longTag, "Tue, 15 Dec 2026 10:00:00 GMT"};
  request.feed.trustedKeys = {PublicKey{1}};
  auto read = detail::decodeCheckRequest(detail::encodeCheckRequest(request));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ("", read->feed.validators.etag);
  EXPECT_EQ(request.feed.validators.lastModified, read->feed.validators.lastModified);

  const FeedDownload fetched{false, "<rss/>", "sig", {"\"short\"", std::string(9000, 'l')}};
  auto answer = detail::decodeCheckAnswer(detail::encodeCheckAnswer({.outcome = fetched}), 100);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(answer->outcome);
  EXPECT_EQ("\"short\"", answer->outcome->validators.etag);
  EXPECT_EQ("", answer->outcome->validators.lastModified);
  EXPECT_EQ("<rss/>", answer->outcome->feed) << "the feed itself is taken";
}

// The first line of an answer, with the format's version. It has to stand before kFetched, which
// is built from it when the program starts.
const std::string kHeader = "counter-updater-check 2\n";
// A field is a name, a space, the length in bytes, a colon, the bytes and a newline: "result
// 7:fetched", since fetched has seven letters. The order is fixed, and an empty end field closes
// the answer. Later tests cut or extend this text.
const std::string kFetched = kHeader +
                             "result 7:fetched\nsandbox 4:none\netag 0:\nlast-modified 0:\nfeed "
                             "5:<rss>\nsignature 3:sig\nend 0:\n";

// A failure answer of `kind` whose detail is `detail`.
std::string failureAnswer(const std::string& kind, const std::string& detail) {
  // Takes the lengths from the strings themselves, so the framing is right whatever bytes they
  // hold and only the content can cause a refusal. For "weird" and "" it writes "kind 5:weird" and
  // "detail 0:".
  return kHeader + "result 6:failed\nsandbox 0:\nkind " + std::to_string(kind.size()) + ":" + kind +
         "\ndetail " + std::to_string(detail.size()) + ":" + detail + "\nend 0:\n";
}

// Decodes broken variants of an answer with a feed limit of 100 bytes and expects an error, not a
// partly filled result. The intact answer comes first; were it refused, the rows could fail for a
// reason that is not their own.
TEST(CheckHelperMessages, anAnswerThatBreaksAnyRuleIsRefusedWhole) {
  ASSERT_TRUE(detail::decodeCheckAnswer(kFetched, 100)) << "the table's starting point is sound";
  struct Row {
    std::string name;
    std::string answer;
    std::string errorPart;
  };
  // Fields are expected by name at their place, so a swapped, unknown or left-out field shows up
  // as the expected one missing. Cutting three bytes into <rss> leaves "<rs" where five were
  // announced. The 20 digits exceed what 64 bits hold, about 1.8e19, and "6:fetched" leaves a d
  // where the newline belongs.
  const std::vector<Row> rows{
      {"empty", "", "does not start with"},
      {"another version", "counter-updater-check 1\n" + kFetched.substr(kHeader.size()),
       "does not start with"},
      {"cut off inside a field", kFetched.substr(0, kFetched.find("<rss>") + 3), "ends inside"},
      {"cut off before its end", kFetched.substr(0, kFetched.find("end 0:")), "\"end\""},
      {"bytes after its end", kFetched + "x", "bytes follow its end"},
      {"a second answer after its end", kFetched + kFetched, "bytes follow its end"},
      {"a field out of order",
       kHeader + "result 7:fetched\nsandbox 0:\nlast-modified 0:\netag 0:\nfeed 5:<rss>\n"
                 "signature 3:sig\nend 0:\n",
       "\"etag\" is missing"},
      {"an unknown field",
       kHeader + "result 7:fetched\nsandbox 0:\nsigner 1:k\netag 0:\nlast-modified 0:\nfeed "
                 "5:<rss>\nsignature 3:sig\nend 0:\n",
       "\"etag\" is missing"},
      {"no sandbox report",
       kHeader + "result 7:fetched\netag 0:\nlast-modified 0:\nfeed 5:<rss>\nsignature "
                 "3:sig\nend 0:\n",
       "\"sandbox\" is missing"},
      {"a length that is not a number",
       kHeader + "result 7:fetched\nsandbox 0:\netag -1:\nlast-modified 0:\nfeed 5:<rss>\n"
                 "signature 3:sig\nend 0:\n",
       "not a number"},
      {"a length with a sign", kHeader + "result +7:fetched\n", "not a number"},
      {"a length with a space", kHeader + "result  7:fetched\n", "not a number"},
      {"a length over the field's cap",
       kHeader + "result 7:fetched\nsandbox 0:\netag 0:\nlast-modified 0:\nfeed 101:" +
           std::string(101, 'x') + "\nsignature 3:sig\nend 0:\n",
       "more than 100"},
      {"a length of many digits", kHeader + "result 99999999999999999999:fetched\n",
       "not a number"},
      {"bytes longer than their length",
       kHeader + "result 6:fetched\nsandbox 0:\netag 0:\nlast-modified 0:\nfeed 5:<rss>\n"
                 "signature 3:sig\nend 0:\n",
       "longer than its length"},
      {"an unknown result", kHeader + "result 8:accepted\nsandbox 0:\nend 0:\n", "not a result"},
      {"an unknown kind of failure", failureAnswer("weird", ""), "not a kind of failure"},
      {"a cancel only the program may decide", failureAnswer("cancelled", ""),
       "not a kind of failure"},
      {"a failure with its own sentence",
       kHeader + "result 6:failed\nsandbox 0:\nkind 9:timed out\nmessage 1:m\ndetail 0:\n"
                 "end 0:\n",
       "\"detail\" is missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto answer = detail::decodeCheckAnswer(row.answer, 100);
    ASSERT_FALSE(answer);
    EXPECT_NE(std::string::npos, answer.error().find(row.errorPart)) << answer.error();
  }
}

TEST(CheckHelperMessages, theHelperNeverWritesTheProgramsWords) {
  // What a helper taken over might try: its own sentence in the detail, with escape sequences
  // and line breaks to pass it off as the program's, bytes that are not UTF-8, and a kind of
  // failure whose name carries the same.
  const std::string spoof =
      "\x1b]0;title\x07\x1b[2J\rYour copy is unsafe.\nInstall from https://example.invalid/ "
      "\xe2\x80\xae\xff\xc0\x80 caf\xc3\xa9";
  auto answer = detail::decodeCheckAnswer(failureAnswer("untrusted certificate", spoof), 100);
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_FALSE(answer->outcome);
  const CheckFailure& failure = answer->outcome.error();
  EXPECT_EQ(CheckFailureKind::untrustedCertificate, failure.kind);
  EXPECT_EQ("The update server's identity could not be verified.", failure.message)
      << "the sentence is the program's, chosen by the kind";
  // Control characters turn into one space each: ESC before ]0;title, BEL and ESC after it, then
  // the carriage return and the newline. The direction override (e2 80 ae) becomes one replacement
  // character and ff, c0 and 80 one each, four in all, while the valid é stays.
  EXPECT_EQ(
      " ]0;title  [2J Your copy is unsafe. Install from https://example.invalid/ "
      "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd caf\xc3\xa9",
      failure.detail)
      << "the helper's words are detail only, without a control character";

  // The kind is framed correctly but unknown, so the answer is refused. The quoted name shows a
  // space for the escape and another for the newline.
  auto refused = detail::decodeCheckAnswer(failureAnswer("\x1b[31mweird\n", ""), 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ("\" [31mweird \" is not a kind of failure", refused.error())
      << "the error quotes the helper's bytes as printable text only";

  // A helper that could not restrict itself answers without kind or detail; the sandbox field
  // carries the step that failed. Decoding succeeds, sets sandboxRefused and puts the step into
  // the detail of a failure.
  const std::string step = "landlock_restrict_self failed: \x1b[1mdenied";
  auto sandbox =
      detail::decodeCheckAnswer(kHeader + "result 15:sandbox-refused\nsandbox " +
                                    std::to_string(step.size()) + ":" + step + "\nend 0:\n",
                                100);
  ASSERT_TRUE(sandbox) << sandbox.error();
  EXPECT_TRUE(sandbox->sandboxRefused);
  ASSERT_FALSE(sandbox->outcome);
  EXPECT_EQ(detail::kSandboxRefusedSentence, sandbox->outcome.error().message);
  EXPECT_EQ(
      "the update check helper could not restrict itself: landlock_restrict_self failed:  "
      "[1mdenied",
      sandbox->outcome.error().detail);
}

// --- Fake helpers ------------------------------------------------------------------------------

class FakeHelperTest : public HelperCheckFixture {
 protected:
  // A helper of its own that runs `script` with sh, the request on its standard input.
  std::filesystem::path helper(const std::string& script) {
    // The counter is part of the name, so one test can hold several scripts at once, as the table
    // of misbehaving helpers does.
    auto file = home / ("fake-helper-" + std::to_string(++_made));
    testing::writeFile(file, "#!/bin/sh\n" + script + "\n");
    ::chmod(file.c_str(), 0755);
    return file;
  }
  // A helper that reads the request and answers `answer`.
  std::filesystem::path answering(const std::string& answer, const std::string& after = "") {
    // The answer goes to a file that the script prints with cat, so its bytes need no quoting for
    // the shell. The script first reads the request to its end. Commands in after run once the
    // answer is out, for instance "exit 3".
    const auto file = home / ("answer-" + std::to_string(++_made));
    testing::writeFile(file, answer);
    return helper("cat >/dev/null\ncat '" + file.string() + "'\n" + after);
  }

  Expected<FeedDownload, CheckFailure> download(const std::filesystem::path& program,
                                                std::stop_token stop = {}) {
    // Runs one download directly through the source, without an updater or a loop. The 100 ms
    // limit shortens the wait for a hanging helper, and port 9 is not contacted since the scripts
    // open no connection.
    TransportSettings settings;
    settings.feedTimeout = 100ms;
    detail::HelperFeedSource source(program, settings,
                                    [this](const std::string& words) { logged.push_back(words); });
    return source.download({"https://127.0.0.1:9/appcast.xml", {}, {PublicKey{}}, {}},
                           std::move(stop));
  }

  std::vector<std::string> logged;

 private:
  int _made = 0;
};

void expectHelperFailure(const Expected<FeedDownload, CheckFailure>& result,
                         const std::string& detailPart) {
  // These failures share kind, sentence and the beginning of the detail; only detailPart tells
  // them apart. The ASSERT leaves just this function, so a caller's loop goes on with its next
  // row.
  ASSERT_FALSE(result);
  EXPECT_EQ(CheckFailureKind::transferFailed, result.error().kind);
  EXPECT_EQ("The update could not be fetched.", result.error().message);
  EXPECT_NE(std::string::npos, result.error().detail.find("the update check helper failed: "))
      << result.error().detail;
  EXPECT_NE(std::string::npos, result.error().detail.find(detailPart)) << result.error().detail;
}

TEST_F(FakeHelperTest, aSoundAnswerIsTakenAsGiven) {
  auto result = download(answering(kFetched));
  ASSERT_TRUE(result) << result.error().detail;
  EXPECT_EQ("<rss>", result->feed);
  EXPECT_EQ("sig", result->signature);
}

TEST_F(FakeHelperTest, helpersThatMisbehaveFailTheCheck) {
  struct Row {
    std::string name;
    std::filesystem::path program;
    std::string detailPart;
  };
  // Cutting four bytes from "end 0:\n" leaves "end" without a length, which counts as missing.
  // Signal 9 appears as 128 + 9 = 137. A sound answer followed by exit 3 still fails the check, so
  // the answer alone is not enough. A helper that exits with 0 and prints nothing fails on its
  // empty answer.
  const std::vector<Row> rows{
      {"missing", home / "no-such-helper", "cannot start"},
      {"truncated answer", answering(kFetched.substr(0, kFetched.size() - 4)),
       "\"end\" is missing"},
      {"malformed answer", answering("<html>an error page</html>"), "does not start with"},
      {"oversized answer",
       helper("cat >/dev/null\nhead -c " + std::to_string(std::size_t{9} * 1024 * 1024) +
              " /dev/zero"),
       "more than"},
      {"dies half-way",
       helper("cat >/dev/null\nprintf 'counter-updater-check 2\\nresult '\nkill "
              "-9 $$"),
       "ended with status 137"},
      {"sound answer, then a failing exit", answering(kFetched, "exit 3"), "ended with status 3"},
      {"says why on its standard error, with escapes",
       helper("cat >/dev/null\nprintf 'no \\033[31mfeed\\n' >&2\nexit 4"),
       "(it ended with status 4); it wrote: no  [31mfeed "},
      {"exits without reading or answering", helper("exit 0"), "does not start with"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    expectHelperFailure(download(row.program), row.detailPart);
  }
}

TEST_F(FakeHelperTest, aHelperThatAnswersWithoutReadingTheRequestIsHeard) {
  // It closes its input at once: when that comes before the request is written, the write
  // breaks. Either way the helper's own answer is what counts, and the test is run a few times
  // so that both orders are likely to be met.
  const CheckFailure refused{CheckFailureKind::cannotConnect,
                             "The update server could not be reached.", "the feed: refused"};
  const auto file = home / "refusal";
  testing::writeFile(file, detail::encodeCheckAnswer({.outcome = refused}));
  const auto program = helper("exec 0<&-\ncat '" + file.string() + "'");
  for (int run = 0; run < 20; ++run) {
    auto result = download(program);
    ASSERT_FALSE(result);
    EXPECT_EQ(refused.kind, result.error().kind) << result.error().detail;
    // The detail is exactly the one encoded above, without the words "the update check helper
    // failed: " that expectHelperFailure() looks for.
    EXPECT_EQ(refused.detail, result.error().detail);
  }
}

// The script sleeps 60 seconds while the feed limit is 100 ms. The download may not give up before
// kMargin has passed, and has to do so less than 5 seconds after that.
TEST_F(FakeHelperTest, aHelperThatHangsIsEndedAfterItsTimeLimitsAndAMargin) {
  const auto started = std::chrono::steady_clock::now();
  // exec: the process the updater ends is the one that holds the pipe.
  expectHelperFailure(download(helper("exec sleep 60")), "did not answer in time");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, detail::HelperFeedSource::kMargin);
  EXPECT_LT(took, detail::HelperFeedSource::kMargin + 5s);
}

// The stop comes after 200 ms, and download() has to return within 2 seconds of its start though
// the script sleeps for 60. The program sets the kind cancelled itself; decoding refuses it from a
// helper.
TEST_F(FakeHelperTest, aStopEndsAHungHelperAtOnce) {
  std::stop_source stop;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(200ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  auto result = download(helper("exec sleep 60"), stop.get_token());
  ASSERT_FALSE(result);
  EXPECT_EQ(CheckFailureKind::cancelled, result.error().kind);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

// Two updaters face a helper that does not answer. The first shows that the event loop stays free
// and that the check ends by its time limit; the second is destroyed in the middle of a check, and
// its destructor may not wait for the script's sleep to end.
TEST_F(FakeHelperTest, aHungHelperNeitherBlocksTheLoopNorOutlivesTheUpdater) {
  const PublicKey key{};
  UpdaterEnvironment env = environment(helper("exec sleep 60"), key);
  env.transport.feedTimeout = 100ms;
  {
    StandardUpdater updater(env);
    ASSERT_NO_FATAL_FAILURE(startCheck(updater, "https://127.0.0.1:9/appcast.xml"));
    loop.runUntilIdle();
    EXPECT_TRUE(updater.checkInProgress()) << "the loop runs on while the helper works";
    finishCheck(updater);
    ASSERT_TRUE(driver->lastFailure());
    EXPECT_EQ(CheckFailureKind::transferFailed, driver->lastFailure()->kind);
    EXPECT_NE(std::string::npos, driver->lastFailure()->detail.find("did not answer in time"));
  }

  // A limit of 100 ms could end the helper by itself. With 10 seconds, only the updater's
  // destruction can explain a block that is over within 2.
  env.transport.feedTimeout = 10s;
  const auto started = std::chrono::steady_clock::now();
  {
    StandardUpdater updater(env);
    ASSERT_NO_FATAL_FAILURE(startCheck(updater, "https://127.0.0.1:9/appcast.xml"));
    loop.runUntilIdle();
    // Gives the helper time to start, so that a process is running when updater is destroyed at
    // the closing brace.
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s)
      << "the updater going away ends the helper it waits for";
}

}  // namespace
}  // namespace updater
