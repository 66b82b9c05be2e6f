/*
 * Cases of the HttpClientContract suite, each run once per client maker, with the fixture's
 * loopback server and a fresh client. Each case sets a responder that shapes the answer: status,
 * redirects, cookies, stalls, slow pieces or size. It then calls Get or Post, which return only
 * when the request is done, and checks the returned bool, the body, the error text and what the
 * server recorded. Progress callbacks run during that call on the test's own thread, and some
 * cases call Busy, Abort or a second request from inside them, so a client must allow those calls
 * while a request is under way.
 */
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "HttpClientContract.h"
#include "MultipartForm.h"
#include "WebConstants.h"

using zorv::web::FormPart;
using zorv::web::kAnswerMaxBytes;
namespace wtext = zorv::web::wtext;

namespace zorvtest {
namespace {

// Long enough that a loaded machine never reads a moving transfer as a
// stalled one, short enough that a stall ends the test soon.
constexpr int kTestIdleLimitMs = 1500;
// How long the server may take to see the client go.
constexpr int kSeeCloseMs = 15000;

// One progress report as a callback received it; thread is kept so a case can check that each
// report ran on the thread that made the request.
struct Progress {
  std::int64_t done;
  std::int64_t total;
  std::thread::id thread;
};

// The responder puts a fixed prefix ending in a slash before the target, so the doubled slash in
// the expected body shows the target reached the server unchanged, query included. The Accept
// value must match exactly, and Busy must be false once Get has returned.
TEST_P(HttpClientContract, GetBringsTheBodyAndAsksForTextOrAnything) {
  server.SetResponder([](const RecordedRequest& r) { return Answer("398 https://example.com/" + r.target); });
  std::string body, error;
  ASSERT_TRUE(client->Get(server.Url("/versionfinder/Z9DG-Firmware.txt?from=398"), &body, &error)) << error;
  EXPECT_EQ(body, "398 https://example.com//versionfinder/Z9DG-Firmware.txt?from=398");
  EXPECT_EQ(error, "");
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/versionfinder/Z9DG-Firmware.txt?from=398");
  EXPECT_EQ(requests[0].Header("Accept"), "text/html, */*");
  EXPECT_FALSE(client->Busy());
}

// Each status comes with its reason phrase, and the error only has to contain that phrase. The
// body starts as "old" so the check proves a failed call empties it rather than leaving it alone
// or filling it with the error page.
TEST_P(HttpClientContract, AnAnswerOutside2xxIsAFailureThatSaysWhy) {
  const struct {
    int status;
    const char* reason;
  } cases[] = {{404, "Not Found"}, {403, "Forbidden"}, {500, "Internal Server Error"}, {503, "Service Unavailable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The responder holds c by reference, which works because each Get ends before the loop moves
    // to the next case.
    server.SetResponder([&](const RecordedRequest&) { return Answer("an error page", c.status, c.reason); });
    std::string body = "old", error;
    EXPECT_FALSE(client->Get(server.Url("/missing"), &body, &error));
    EXPECT_EQ(body, "");
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

// other listens on a port of its own. The last case redirects there with a full address, so here
// is asked only for /start, and the body comes from other.
TEST_P(HttpClientContract, RedirectsAreFollowedToTheEnd) {
  LoopbackHttpServer other([](const RecordedRequest& r) { return Answer("moved here: " + r.target); });
  ASSERT_TRUE(other.Listening());
  const struct {
    int status;
    std::string location;
    std::string body;
    std::vector<std::string> targetsHere;
  } cases[] = {
      {301, "/new", "final /new", {"/start", "/new"}},
      {302, "/new?x=1", "final /new?x=1", {"/start", "/new?x=1"}},
      {303, "/new", "final /new", {"/start", "/new"}},
      {307, "/new", "final /new", {"/start", "/new"}},
      {302, "/hop", "final /new", {"/start", "/hop", "/new"}},
      {302, other.Url("/elsewhere"), "moved here: /elsewhere", {"/start"}},
  };
  // Each case gets its own here server, so the targets compared below are that case's alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    SCOPED_TRACE(c.location);
    LoopbackHttpServer here([&](const RecordedRequest& r) {
      // For the /hop case the chain is 302 to /hop, then 301 to /new, giving three targets in
      // order.
      if (r.target == "/start") return Redirect(c.location, c.status);
      if (r.target == "/hop") return Redirect("/new", 301);
      return Answer("final " + r.target);
    });
    std::string body, error;
    ASSERT_TRUE(client->Get(here.Url("/start"), &body, &error)) << error;
    EXPECT_EQ(body, c.body);
    // The addresses asked for here, each once, in the order first asked.
    // Qt's client sometimes sends a GET of a chain again on a second
    // connection of its own; a GET may be repeated, and what matters is
    // that no step is skipped and nothing else is asked for.
    std::vector<std::string> targets;
    // Every request in a chain must be a GET, and repeats are dropped while the order of first
    // asking is kept.
    for (const auto& r : here.Requests()) {
      EXPECT_EQ(r.method, "GET");
      if (std::find(targets.begin(), targets.end(), r.target) == targets.end()) targets.push_back(r.target);
    }
    EXPECT_EQ(targets, c.targetsHere);
  }
}

// A form sent on with 307 or 308 is sent again as it was; the other
// redirects ask for the new address without it, as browsers do.
TEST_P(HttpClientContract, APostSentOnIsRepeatedOnlyWhereTheRedirectSaysSo) {
  // Each case gives the method the second request must use and whether it must carry the first
  // request's body again.
  const struct {
    int status;
    const char* method;
    bool bodyAgain;
  } cases[] = {{301, "GET", false}, {302, "GET", false}, {303, "GET", false}, {307, "POST", true}, {308, "POST", true}};
  // A plain field has an empty file name and type; the 100000-byte field makes the body that may
  // be repeated large.
  const std::vector<FormPart> form = {{"Name", "someone", "", ""}, {"Feedback", std::string(100000, 'f'), "", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    LoopbackHttpServer here([&](const RecordedRequest& r) {
      if (r.target == "/php-bin/app_feedback.php") return Redirect("/done", c.status);
      return Answer("Script Completed");
    });
    std::string body, error;
    ASSERT_TRUE(client->Post(here.Url("/php-bin/app_feedback.php"), form, &body, &error)) << error;
    EXPECT_EQ(body, "Script Completed");
    const auto requests = here.Requests();
    // Exactly two requests: the post itself and one request to /done.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].target, "/done");
    EXPECT_EQ(requests[1].method, c.method);
    if (c.bodyAgain) {
      // Comparing with == and checking for true keeps gtest from printing both 100000-byte bodies
      // when they differ.
      EXPECT_EQ(requests[1].body == requests[0].body, true);
      EXPECT_EQ(requests[1].Header("Content-Type"), requests[0].Header("Content-Type"));
    } else {
      EXPECT_EQ(requests[1].body, "");
    }
  }
}

// Each answer redirects to the target with one more "x", so /loop leads to /loopx, /loopxx and on
// without end. The client has to stop on its own and fail with an error and an empty body.
TEST_P(HttpClientContract, RedirectsWithoutEndAreAFailure) {
  server.SetResponder([](const RecordedRequest& r) { return Redirect(r.target + "x"); });
  std::string body, error;
  EXPECT_FALSE(client->Get(server.Url("/loop"), &body, &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(body, "");
}

// The cookie comes on the redirect from /login, so it must be sent on the redirected request to
// /home and on the later /page. A second client from the same maker has its own cookies, and the
// server shows it an empty Cookie value.
TEST_P(HttpClientContract, CookiesComeBackOnTheClientsLaterRequestsOnly) {
  server.SetResponder([](const RecordedRequest& r) {
    if (r.target == "/login") {
      HttpReply reply = Redirect("/home");
      reply.headers.push_back({"Set-Cookie", "session=abc123; Path=/"});
      return reply;
    }
    return Answer("cookie: " + r.Header("Cookie"));
  });
  std::string body, error;
  ASSERT_TRUE(client->Get(server.Url("/login"), &body, &error)) << error;
  // Set on the redirect, sent to where it leads.
  EXPECT_EQ(body, "cookie: session=abc123");
  ASSERT_TRUE(client->Get(server.Url("/page"), &body, &error)) << error;
  EXPECT_EQ(body, "cookie: session=abc123");

  auto stranger = GetParam().make();
  ASSERT_TRUE(stranger->Get(server.Url("/page"), &body, &error)) << error;
  EXPECT_EQ(body, "cookie: ");
}

// A body of exactly kAnswerMaxBytes passes, and one byte more fails. With withoutLength the server
// announces no length, so the client can only find the excess by counting as it reads. A refusal
// must give exactly kTooLarge and an empty body.
TEST_P(HttpClientContract, AnswersAboveTheLimitAreRefused) {
  const struct {
    const char* name;
    std::int64_t size;
    bool withoutLength;
    bool accepted;
  } cases[] = {
      {"exactly the limit", kAnswerMaxBytes, false, true},
      {"one byte more, announced", kAnswerMaxBytes + 1, false, false},
      {"one byte more, unannounced", kAnswerMaxBytes + 1, true, false},
      {"far more, unannounced", 3 * kAnswerMaxBytes, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.SetResponder([&](const RecordedRequest&) {
      HttpReply r = Answer(std::string(static_cast<std::size_t>(c.size), 'v'));
      r.withoutLength = c.withoutLength;
      return r;
    });
    std::string body, error;
    EXPECT_EQ(client->Get(server.Url("/big"), &body, &error), c.accepted) << error;
    if (c.accepted) {
      EXPECT_EQ(body.size(), static_cast<std::size_t>(c.size));
    } else {
      EXPECT_EQ(error, wtext::kTooLarge);
      EXPECT_EQ(body, "");
    }
  }
}

// With stall the server takes the request and never answers. After 1500 ms of silence the client
// must fail with kTimedOut, and the server must then see the connection closed within kSeeCloseMs.
TEST_P(HttpClientContract, AServerThatSaysNothingIsLeftAtTheIdleLimit) {
  client->SetIdleLimitMs(kTestIdleLimitMs);
  server.SetResponder([](const RecordedRequest&) {
    HttpReply r;
    r.stall = true;
    return r;
  });
  std::string body, error;
  EXPECT_FALSE(client->Get(server.Url("/silent"), &body, &error));
  EXPECT_EQ(error, wtext::kTimedOut);
  EXPECT_TRUE(server.WaitForClosedEarly(1, kSeeCloseMs)) << "the connection was not closed";
}

// Every byte restarts the wait: an answer that keeps coming, however slowly,
// is not cut.
TEST_P(HttpClientContract, AnAnswerThatKeepsMovingOutlastsTheIdleLimit) {
  client->SetIdleLimitMs(kTestIdleLimitMs);
  const std::string text = "398 http://x/";
  server.SetResponder([&](const RecordedRequest&) {
    HttpReply r = Answer(text);
    // The pieces come a sixth of the idle limit apart, which is 250 ms, so no gap between them
    // ever reaches the limit.
    r.dripMs = kTestIdleLimitMs / 6;
    return r;
  });
  std::string body, error;
  ASSERT_TRUE(client->Get(server.Url("/slow"), &body, &error)) << error;
  EXPECT_EQ(body, text);
}

TEST_P(HttpClientContract, AnUploadTheServerStopsTakingIsLeftAtTheIdleLimit) {
  client->SetIdleLimitMs(kTestIdleLimitMs);
  // With bodies no longer read, a 48 MiB upload (50331648 bytes) fills the socket buffers on both
  // ends. The client's writes then stop moving, and the idle limit must end the send with
  // kTimedOut.
  server.SetReadBodies(false);
  // More than the system's socket buffers hold on both ends.
  const std::vector<FormPart> form = {{"big.bin", std::string(48u << 20, 'b'), "big.bin", "application/octet-stream"}};
  std::string body, error;
  EXPECT_FALSE(client->Post(server.Url("/php-bin/app_feedback.php"), form, &body, &error));
  EXPECT_EQ(error, wtext::kTimedOut);
}

// gone is stopped once its address is taken, so nothing listens at that port. The error must be
// non-empty and must not be kTimedOut, so a refused connection is told apart from a wait that ran
// out.
TEST_P(HttpClientContract, NoServerIsAFailureOfItsOwn) {
  LoopbackHttpServer gone;
  const std::string url = gone.Url("/");
  gone.Stop();
  std::string body, error;
  EXPECT_FALSE(client->Get(url, &body, &error));
  EXPECT_NE(error, "");
  EXPECT_NE(error, wtext::kTimedOut);
}

TEST_P(HttpClientContract, OnlyWebAddressesAreRequested) {
  // Other schemes, an address without a scheme, and the empty string must each fail with an error,
  // and the fixture server must count no connection.
  for (const char* url : {"ftp://127.0.0.1/file", "file:///C:/Windows/win.ini", "127.0.0.1/page", ""}) {
    SCOPED_TRACE(url);
    std::string body, error;
    EXPECT_FALSE(client->Get(url, &body, &error));
    EXPECT_NE(error, "");
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST_P(HttpClientContract, TheFormArrivesWholeWithUploadProgressOnTheCallersThread) {
  // Each byte is i * 131 % 251. Since 251 is prime, every value from 0 to 250 appears, NUL, LF and
  // CR among them; for example i=2 gives 262 % 251 = 11. A client that treats the file as text or
  // stops at a NUL breaks the comparison.
  std::string big(3u << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 % 251);
  // The plain fields carry UTF-8 and a CRLF inside their content. The two file parts each have a
  // file name and a type of their own.
  const std::vector<FormPart> form = {
      {"EmailTo", "support@zorvane.com", "", ""},
      {"Name", "J\xC3\xBCrgen", "", ""},
      {"Feedback", "line 1\r\nline 2", "", ""},
      {"Z9 Zazad Eravo Firmware Updater.errors.txt", "log text", "Z9 Zazad Eravo Firmware Updater.errors.txt",
       "text/plain"},
      {"shot.png", big, "shot.png", "image/png"},
  };
  server.SetResponder([](const RecordedRequest&) { return Answer("<p>Script Completed</p>"); });
  std::vector<Progress> seen;
  // Each report is recorded, and Busy must be true while the post is under way.
  client->SetUploadProgress([&](std::int64_t done, std::int64_t total) {
    seen.push_back({done, total, std::this_thread::get_id()});
    EXPECT_TRUE(client->Busy());
  });
  std::string body, error;
  ASSERT_TRUE(client->Post(server.Url("/php-bin/app_feedback.php"), form, &body, &error)) << error;
  EXPECT_EQ(body, "<p>Script Completed</p>");

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  // The announced length must equal the body that arrived. The rfind at position 0 is a
  // starts-with test for the multipart type.
  EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
  EXPECT_EQ(r.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u) << r.Header("Content-Type");
  const auto parts = ParseMultipart(r.Header("Content-Type"), r.body);
  ASSERT_EQ(parts.size(), form.size());
  for (std::size_t i = 0; i < form.size(); ++i) {
    SCOPED_TRACE(form[i].name);
    EXPECT_EQ(parts[i].name, form[i].name);
    EXPECT_EQ(parts[i].fileName, form[i].fileName);
    // A plain field must arrive with no filename attribute at all, not with an empty one.
    EXPECT_EQ(parts[i].hasFileName, !form[i].fileName.empty());
    EXPECT_EQ(parts[i].content == form[i].content, true);
    if (!form[i].fileName.empty()) {
      EXPECT_EQ(parts[i].contentType, form[i].contentType);
    }
  }

  // In pieces, never backwards, to the whole body.
  ASSERT_GT(seen.size(), 2u);
  // Every report comes on the test's thread, names the full body size as its total, and never goes
  // back. The last one reports the whole body sent.
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].thread, std::this_thread::get_id());
    EXPECT_EQ(seen[i].total, static_cast<std::int64_t>(r.body.size()));
    if (i > 0) {
      EXPECT_GE(seen[i].done, seen[i - 1].done);
    }
  }
  EXPECT_EQ(seen.back().done, static_cast<std::int64_t>(r.body.size()));
  EXPECT_FALSE(client->Busy());
}

// The type of each file part comes from the form's one table, whichever
// client sends it: a part that names none gets the same type from the client.
// The files lie in a folder a person might have, and their names reach the
// server in UTF-8, byte for byte.
TEST_P(HttpClientContract, EachFileArrivesWithItsNameItsBytesAndTheTypeItsNameStandsFor) {
  // Made is false when the folder could not be created, and the case stops there.
  LetteredFolder folder;
  ASSERT_TRUE(folder.Made());
  const struct {
    const char* name;
    const char* type;
  } cases[] = {
      {"Z9 Zazad Eravo Firmware Updater.errors.txt", "text/plain"},
      {"trace.LOG", "text/plain"},
      {"screen shot.png", "image/png"},
      {"photo.jpg", "image/jpeg"},
      {"sensor.dump", "application/octet-stream"},
      {"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87 \xC5\x81\xC3\xB3" "d\xC5\xBA.txt", "text/plain"},
  };
  // expectedTypes runs parallel to form; the plain field first expects no type.
  std::vector<FormPart> form = {{"Name", "\xC5\x81ukasz", "", ""}};
  std::vector<std::string> expectedTypes = {""};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each file holds its own name, a newline, and three rounds of all 256 byte values (768
    // bytes).
    const std::string path = folder.Write(c.name, std::string(c.name) + "\n" + EveryByte(3));
    ASSERT_NE(path, "");
    FormPart part;
    std::string error;
    ASSERT_TRUE(zorv::web::ReadFilePart(path, &part, &error)) << error;
    // The type follows the extension regardless of case, as trace.LOG shows, and an extension not
    // in the table gets application/octet-stream.
    EXPECT_EQ(part.contentType, c.type);
    form.push_back(part);
    expectedTypes.push_back(c.type);
    // The same file is added a second time with no type, so the client must pick, from the name,
    // the same type that ReadFilePart chose.
    part.contentType.clear();
    form.push_back(part);
    expectedTypes.push_back(c.type);
  }
  server.SetResponder([](const RecordedRequest&) { return Answer("Script Completed"); });
  std::string body, error;
  ASSERT_TRUE(client->Post(server.Url("/php-bin/app_feedback.php"), form, &body, &error)) << error;
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto parts = ParseMultipart(requests[0].Header("Content-Type"), requests[0].body);
  ASSERT_EQ(parts.size(), form.size());
  for (std::size_t i = 0; i < form.size(); ++i) {
    SCOPED_TRACE(form[i].name);
    SCOPED_TRACE(i);
    EXPECT_EQ(parts[i].name, form[i].name);
    EXPECT_EQ(parts[i].fileName, form[i].fileName);
    EXPECT_EQ(parts[i].contentType, expectedTypes[i]);
    EXPECT_EQ(parts[i].content == form[i].content, true);
  }
}

// A file's name is the person's: a quote or a line end in it must not end
// its header and start another, whichever client sends it.
TEST_P(HttpClientContract, AQuoteOrALineEndInANameCannotEndItsHeader) {
  // The first part's name holds a quote, and its file name holds a quote, a CRLF and a header
  // line. The second part's name holds a CRLF and it has no file name.
  const std::vector<FormPart> form = {
      {"a\"b.txt", "x", "evil\".txt\r\nContent-Type: text/html", ""},
      {"c\r\nd", "y", "", ""},
  };
  server.SetResponder([](const RecordedRequest&) { return Answer("Script Completed"); });
  std::string body, error;
  ASSERT_TRUE(client->Post(server.Url("/php-bin/app_feedback.php"), form, &body, &error)) << error;
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto parts = ParseMultipart(requests[0].Header("Content-Type"), requests[0].body);
  ASSERT_EQ(parts.size(), 2u);
  // Quote, CR and LF arrive as %22, %0D and %0A, while the other characters stay as sent. The
  // would-be Content-Type remains text inside the file name, and the part's real type is
  // application/octet-stream.
  EXPECT_EQ(parts[0].name, "a%22b.txt");
  EXPECT_EQ(parts[0].fileName, "evil%22.txt%0D%0AContent-Type: text/html");
  EXPECT_EQ(parts[0].contentType, "application/octet-stream");
  EXPECT_EQ(parts[0].content, "x");
  EXPECT_EQ(parts[1].name, "c%0D%0Ad");
  EXPECT_EQ(parts[1].content, "y");
}

// One client serves the version check and the feedback form: a post begun
// while a slow answer is still coming in (here from its progress report, as
// a click is handled during the wait) is sent and answered, and the first
// request still ends well, though its answer was complete long before the
// second's.
TEST_P(HttpClientContract, ASecondRequestRunsWhileTheFirstWaitsOnASlowServer) {
  client->SetIdleLimitMs(kTestIdleLimitMs);
  const std::string slowText = "399 http://x/";
  const std::string scriptText = "Script Completed";
  server.SetResponder([&](const RecordedRequest& r) {
    // Only the version check's GET gets the slow text, and every other request is answered with
    // the script text.
    HttpReply reply = Answer(r.target == "/versionfinder/Z9DG-Firmware.txt" ? slowText : scriptText);
    reply.dripMs = kTestIdleLimitMs / 6;
    // The first answer is in after two pieces; the second takes more than
    // the idle limit after that.
    reply.dripBytes = r.method == "GET" ? (slowText.size() + 1) / 2 : 1;
    // The GET's 13 bytes come as 7 and 6, 250 ms apart. The post's 16 bytes come one per piece, so
    // their 15 gaps of 250 ms take 3750 ms, well past the 1500 ms limit. All that time, the
    // finished GET's Get call cannot return yet.
    return reply;
  });
  const std::vector<FormPart> form = {{"Name", "someone", "", ""}, {"Feedback", "sent during the check", "", ""}};
  bool secondBegun = false;
  bool secondOk = false;
  std::string secondBody, secondError;
  // Reports from the nested post's own answer also reach this callback, and secondBegun makes them
  // return at once. Busy stays true after the nested post because the first Get has not yet
  // returned.
  client->SetDownloadProgress([&](std::int64_t, std::int64_t) {
    if (secondBegun) return;
    secondBegun = true;
    EXPECT_TRUE(client->Busy());
    secondOk = client->Post(server.Url("/php-bin/app_feedback.php"), form, &secondBody, &secondError);
    EXPECT_TRUE(client->Busy()) << "the first request is still under way";
  });
  std::string body, error;
  // Get returns only after the callback's nested Post has finished.
  const bool firstOk = client->Get(server.Url("/versionfinder/Z9DG-Firmware.txt"), &body, &error);
  ASSERT_TRUE(secondBegun);
  EXPECT_TRUE(secondOk) << secondError;
  EXPECT_EQ(secondBody, scriptText);
  EXPECT_TRUE(firstOk) << error;
  EXPECT_EQ(body, slowText);
  EXPECT_FALSE(client->Busy());
  const auto requests = server.Requests();
  // The server records the GET first and then the POST, and the POST's second part is the Feedback
  // field.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[1].method, "POST");
  const auto parts = ParseMultipart(requests[1].Header("Content-Type"), requests[1].body);
  ASSERT_EQ(parts.size(), form.size());
  EXPECT_EQ(parts[1].content, "sent during the check");
}

TEST_P(HttpClientContract, DownloadProgressOnTheCallersThreadToTheEnd) {
  // The 700000 bytes arrive over several reads. Each report must come on the test's thread, must
  // never go back, and must end at the full size.
  const std::string text(700000, 'd');
  server.SetResponder([&](const RecordedRequest&) { return Answer(text); });
  std::vector<Progress> seen;
  client->SetDownloadProgress([&](std::int64_t done, std::int64_t total) {
    seen.push_back({done, total, std::this_thread::get_id()});
  });
  std::string body, error;
  ASSERT_TRUE(client->Get(server.Url("/"), &body, &error)) << error;
  EXPECT_EQ(body.size(), text.size());
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].thread, std::this_thread::get_id());
    if (i > 0) {
      EXPECT_GE(seen[i].done, seen[i - 1].done);
    }
  }
  EXPECT_EQ(seen.back().done, static_cast<std::int64_t>(text.size()));
}

TEST_P(HttpClientContract, AbortFromUploadProgressClosesTheConnection) {
  // The 8 MiB upload (8388608 bytes) is aborted at the first report with done above zero. The post
  // must fail, empty the "old" body, and close its connection before the server has a whole
  // request to record.
  const std::vector<FormPart> form = {{"big.bin", std::string(8u << 20, 'a'), "big.bin", "application/octet-stream"}};
  int reports = 0;
  client->SetUploadProgress([&](std::int64_t done, std::int64_t) {
    ++reports;
    if (done > 0) client->Abort();
  });
  std::string body = "old", error;
  EXPECT_FALSE(client->Post(server.Url("/php-bin/app_feedback.php"), form, &body, &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(body, "");
  EXPECT_GT(reports, 0);
  EXPECT_TRUE(server.WaitForClosedEarly(1, kSeeCloseMs)) << "the connection was not closed";
  EXPECT_TRUE(server.Requests().empty()) << "the whole upload arrived";

  // The client is ready for the next request.
  client->SetUploadProgress(nullptr);
  server.SetResponder([](const RecordedRequest&) { return Answer("again"); });
  ASSERT_TRUE(client->Get(server.Url("/"), &body, &error)) << error;
  EXPECT_EQ(body, "again");
}

TEST_P(HttpClientContract, AbortFromDownloadProgressClosesTheConnection) {
  // 900000 bytes in pieces of 32768, 40 ms apart, make 28 pieces, 27 full and one of 15264 bytes,
  // taking about a second. The abort at the first report therefore comes long before the answer
  // ends.
  server.SetResponder([](const RecordedRequest&) {
    HttpReply r = Answer(std::string(900000, 'x'));
    r.dripMs = 40;
    r.dripBytes = 32768;
    return r;
  });
  client->SetDownloadProgress([&](std::int64_t, std::int64_t) { client->Abort(); });
  std::string body, error;
  EXPECT_FALSE(client->Get(server.Url("/"), &body, &error));
  EXPECT_NE(error, "");
  EXPECT_EQ(body, "");
  EXPECT_TRUE(server.WaitForClosedEarly(1, kSeeCloseMs)) << "the connection was not closed";
}

}  // namespace
}  // namespace zorvtest
