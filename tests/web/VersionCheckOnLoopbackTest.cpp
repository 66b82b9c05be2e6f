// The version check without a window: CheckForNewerVersion over the Qt
// client against an HTTP server on loopback that the test starts, with its
// messages and the browser recorded. Needs Qt's event loop, not a display.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FeedbackView.h"
#include "QtHttpClient.h"
#include "TestHttpServer.h"
#include "VersionCheck.h"
#include "WebConstants.h"

namespace {

using zorv::web::WebMessageKind;
using zorvtest::HttpAnswer;

const std::string kPath = "/versionfinder/Z9DG-Firmware.txt";
const std::string kTitle = "Z9 Zazad Eravo Firmware Updater";

// Stands in for the message boxes. It records each box and answers true only to a yes/no box when
// pressYes is set, so an OK-only box always reads as false.
class RecordingMessages : public zorv::web::WebMessages {
 public:
  struct Box {
    std::string title;
    std::string text;
    bool yesNo;
    WebMessageKind kind;
  };
  std::vector<Box> boxes;
  bool pressYes = false;
  bool ShowWebMessage(const std::string& text, const std::string& title, bool yesNo, WebMessageKind kind) override {
    boxes.push_back({title, text, yesNo, kind});
    return yesNo && pressYes;
  }
};

struct Expected {
  const char* title;
  std::string text;
  bool yesNo;
  WebMessageKind kind;
};

// One row of the parameterised test: the server's answer, the version running now, the quiet flag,
// what the user and browser do, the expected return value, and the boxes and browser calls
// expected in order.
struct VersionCase {
  const char* name;
  QByteArray answer;  // empty: the server is closed
  int current;
  bool quiet;
  bool pressYes;
  bool browserWorks;
  int result;
  std::vector<Expected> boxes;
  std::vector<std::string> browsed;
};

const std::string kDownload = "There is newer version of " + kTitle +
                              " available for download.\n\nWould you like to download this new version with your web "
                              "browser now?";
const std::string kParse =
    "Error parsing the version information returned by \nZorvane's version check service.\n[error -1002]\n\nPlease "
    "try again or contact Zorvane for help.";
const std::string kLatest = "You are using the latest version of " + kTitle + ".";

// The rows show that a version is read as dotted (3.99 is 399) or whole (399), and a single digit
// counts as whole units (4 is 400). The address runs from after the version to the line end, and 0
// is returned on a parse failure. Quiet hides the latest, older and parse-error boxes but not a
// download offer or a browser failure. A second scheme after "http:" is refused.
std::vector<VersionCase> Cases() {
  const Expected download{"New Version Available", kDownload, true, WebMessageKind::Information};
  return {
      {"download_offer_quiet", "3.99 http://h.example/Z9DG-3-99.exe\r\n", 398, true, true, true, 399,
       {download}, {"http://h.example/Z9DG-3-99.exe"}},
      {"page_offer_declined",
       "399\nhttps://h.example/page.html\n",
       398,
       false,
       false,
       true,
       399,
       {{"New Version Available",
         "There is information about a newer version of " + kTitle +
             "\navailable at https://h.example/page.html\n\nWould you like to visit this page with your web browser "
             "now?",
         true, WebMessageKind::Information}},
       {}},
      {"browser_fails",
       "3.99 http://h.example/Z9DG.exe",
       398,
       true,
       true,
       false,
       399,
       {download,
        {"Web Browser Launch Error",
         kTitle + " had trouble launching your web browser.\nPlease try manually going to:\nhttp://h.example/Z9DG.exe",
         false, WebMessageKind::Warning}},
       {"http://h.example/Z9DG.exe"}},
      {"latest_not_quiet", "398\nhttp://h.example/p", 398, false, false, true, 398,
       {{"Version Finder", kLatest, false, WebMessageKind::Information}}, {}},
      {"latest_quiet", "398\nhttp://h.example/p", 398, true, false, true, 398, {}, {}},
      {"older_on_server", "3.97 http://h.example/p", 398, false, false, true, 397,
       {{"Version Finder", "You are running a newer version of " + kTitle + "\nthan is available from Zorvane's web site.",
         false, WebMessageKind::Information}},
       {}},
      {"older_on_server_quiet", "3.97 http://h.example/p", 398, true, false, true, 397, {}, {}},
      {"no_http", "3.99 nothing here", 398, false, false, true, 0,
       {{"Version Check Error", kParse, false, WebMessageKind::Error}}, {}},
      {"no_http_quiet", "3.99 nothing here", 398, true, false, true, 0, {}, {}},
      {"one_digit_is_whole_units", "4 http://h.example/p", 400, false, false, true, 400,
       {{"Version Finder", kLatest, false, WebMessageKind::Information}}, {}},
      {"javascript_address_refused", "3.99 http:javascript:alert(1)", 398, true, true, true, 0, {}, {}},
  };
}

class VersionCheckFixture : public ::testing::Test {
 protected:
  // Qt Network needs an application object. One is made once for the suite and never deleted, and
  // an application made earlier in the process is reused instead.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "web_presenter_tests";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
  }

  static QCoreApplication* app_;
  zorvtest::TestHttpServer server_;
  zorv::web::QtHttpClient client_;
  RecordingMessages messages_;
  std::vector<std::string> browsed_;
  bool browserWorks_ = true;

  // Builds the services for one call. It uses the fixture's client and recorder, a browser hook
  // that notes the address and reports browserWorks_, and the test server's base URL, so the
  // request reaches the loopback server at the given path.
  int Check(int current, const std::string& path, bool quiet) {
    const zorv::web::VersionCheckServices services{
        client_, messages_,
        [this](const std::string& address) {
          browsed_.push_back(address);
          return browserWorks_;
        },
        server_.Base().toString().toStdString()};
    return zorv::web::CheckForNewerVersion(services, current, path, quiet, kTitle);
  }
};

QCoreApplication* VersionCheckFixture::app_ = nullptr;

class VersionCheckTest : public VersionCheckFixture, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionCheckTest, OutcomeMessagesAndBrowser) {
  const VersionCase& c = GetParam();
  const QByteArray answer = c.answer;
  // The answer is copied into the handler so it does not hang on the parameter object's lifetime.
  server_.respond = [answer](const zorvtest::HttpRequest&) { return HttpAnswer(answer); };
  messages_.pressYes = c.pressYes;
  browserWorks_ = c.browserWorks;
  EXPECT_EQ(Check(c.current, kPath, c.quiet), c.result);

  // Exactly one GET with the path and Accept header is expected in every case, so no outcome, not
  // even a parse error, causes a second request.
  ASSERT_EQ(server_.requests.size(), 1);
  EXPECT_EQ(server_.requests[0].method, QByteArray("GET"));
  EXPECT_EQ(server_.requests[0].path, QByteArray::fromStdString(kPath));
  EXPECT_EQ(server_.requests[0].headers.value("accept"), QByteArray("text/html, */*"));
  ASSERT_EQ(messages_.boxes.size(), c.boxes.size());
  for (std::size_t i = 0; i < c.boxes.size(); ++i) {
    EXPECT_EQ(messages_.boxes[i].title, c.boxes[i].title) << i;
    EXPECT_EQ(messages_.boxes[i].text, c.boxes[i].text) << i;
    EXPECT_EQ(messages_.boxes[i].yesNo, c.boxes[i].yesNo) << i;
    EXPECT_EQ(messages_.boxes[i].kind, c.boxes[i].kind) << i;
  }
  // browsed_ lists every address handed to the hook, including one whose launch fails.
  EXPECT_EQ(browsed_, c.browsed);
}

INSTANTIATE_TEST_SUITE_P(Answers, VersionCheckTest, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VersionCheckFixture, NoPathOrNoVersionAsksNothing) {
  EXPECT_EQ(Check(398, "", false), 0);
  EXPECT_EQ(Check(0, kPath, false), 0);
  // Zero connections shows that both calls return 0 before any network use when the path is empty
  // or the current version is 0.
  EXPECT_EQ(server_.connections, 0);
  EXPECT_TRUE(messages_.boxes.empty());
}

TEST_F(VersionCheckFixture, AnUnreachableServerIsReportedOnlyWhenAsked) {
  server_.Close();
  // Quiet hides the connection error; only the second, non-quiet call shows it.
  EXPECT_EQ(Check(398, kPath, true), 0);
  EXPECT_TRUE(messages_.boxes.empty());
  EXPECT_EQ(Check(398, kPath, false), 0);
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].title, "Version Check Error");
  EXPECT_EQ(messages_.boxes[0].kind, WebMessageKind::Error);
  const std::string head =
      "Error connecting to Zorvane's version check service.\nThis feature requires your computer to be connected "
      "\nto the internet.\n\n\nPlease make a connection to the internet and try again.\n\nError: ";
  EXPECT_EQ(messages_.boxes[0].text.rfind(head, 0), 0u) << messages_.boxes[0].text;
  // What follows the fixed head is the client's own error, whose wording varies by system, so only
  // that it is present is checked.
  EXPECT_GT(messages_.boxes[0].text.size(), head.size());
}

// A server that answers with an error status was reached: the connection
// works, so the message does not ask for one, and says what the server said.
TEST_F(VersionCheckFixture, AnErrorStatusIsNoMissingConnection) {
  server_.respond = [](const zorvtest::HttpRequest&) { return HttpAnswer("gone", "404 Not Found"); };
  EXPECT_EQ(Check(398, kPath, false), 0);
  // LastFailureAnswered tells a failure where the server did reply apart from one where it could
  // not be reached.
  EXPECT_TRUE(client_.LastFailureAnswered());
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].title, "Version Check Error");
  const std::string& text = messages_.boxes[0].text;
  EXPECT_EQ(text.rfind("Zorvane's version check service was reached, but did not give the version information.\n\n"
                       "Please try again later or contact Zorvane for help.\n\nError: ",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("Not Found"), std::string::npos) << text;
  EXPECT_EQ(text.find("make a connection"), std::string::npos) << text;

  // Unreachable afterwards: the flag follows the last request.
  server_.Close();
  EXPECT_EQ(Check(398, kPath, true), 0);
  EXPECT_FALSE(client_.LastFailureAnswered());
}

TEST_F(VersionCheckFixture, ARedirectIsFollowed) {
  server_.respond = [](const zorvtest::HttpRequest& r) {
    if (r.path == "/moved.txt") return HttpAnswer("", "302 Found", "Location: /now-here.txt\r\n");
    return HttpAnswer("3.98 http://h.example/p");
  };
  // The relative Location is resolved against the server base and fetched with a second request.
  // Its answer 3.98 equals the current 398, so the check returns 398 and shows the latest-version
  // box.
  EXPECT_EQ(Check(398, "/moved.txt", false), 398);
  ASSERT_EQ(server_.requests.size(), 2);
  EXPECT_EQ(server_.requests[1].path, QByteArray("/now-here.txt"));
  ASSERT_EQ(messages_.boxes.size(), 1u);
  EXPECT_EQ(messages_.boxes[0].title, "Version Finder");
}

}  // namespace
