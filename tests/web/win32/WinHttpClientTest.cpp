// The WinHTTP client: the contract every client keeps, and what only a
// Win32 face needs of it: window messages handled while a request waits, a
// request stopped from a window, a quit passed on, and the shell's "open"
// given web addresses only.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FeedbackPresenter.h"
#include "HttpClientContract.h"
#include "MemoryStore.h"
#include "RecordingFeedbackView.h"
#include "ShellOpen.h"
#include "WebConstants.h"
#include "WinHttpClient.h"

using zorv::web::WinHttpClient;
namespace wtext = zorv::web::wtext;

namespace zorvtest {

INSTANTIATE_TEST_SUITE_P(WinHttp, HttpClientContract,
                         ::testing::Values(ClientMaker{"WinHttp", [] { return std::make_unique<WinHttpClient>(); }}),
                         ClientMakerName);

namespace {

constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerMs = 50;
constexpr int kQuitCode = 42;
constexpr int kSeeCloseMs = 15000;
constexpr int kStoppedIdleLimitMs = 4000;

// A message-only window whose timer does what the test says on each tick.
class TickingWindow {
 public:
  explicit TickingWindow(std::function<void(int tick)> onTick) : onTick_(std::move(onTick)) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &TickingWindow::Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"ZorvHttpTestWindow";
    RegisterClassW(&wc);
    hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetTimer(hwnd_, kTimerId, kTimerMs, nullptr);
  }
  ~TickingWindow() {
    KillTimer(hwnd_, kTimerId);
    DestroyWindow(hwnd_);
  }
  bool Made() const { return hwnd_ != nullptr; }
  int Ticks() const { return ticks_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<TickingWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (msg == WM_TIMER && self) {
      ++self->ticks_;
      self->onTick_(self->ticks_);
      return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  std::function<void(int)> onTick_;
  HWND hwnd_ = nullptr;
  int ticks_ = 0;
};

HttpReply Slow(const std::string& text, int dripMs) {
  HttpReply r = Answer(text);
  r.dripMs = dripMs;
  return r;
}

HttpReply Silent() {
  HttpReply r;
  r.stall = true;
  return r;
}

TEST(WinHttpClient, WindowMessagesAreHandledWhileARequestWaits) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Slow("0123456789", 100); });
  ASSERT_TRUE(server.Listening());
  WinHttpClient client;
  TickingWindow window([](int) {});
  ASSERT_TRUE(window.Made());
  std::string body, error;
  ASSERT_TRUE(client.Get(server.Url("/"), &body, &error)) << error;
  EXPECT_EQ(body, "0123456789");
  EXPECT_GE(window.Ticks(), 3);
}

TEST(WinHttpClient, AWindowCanStopTheRequest) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Silent(); });
  ASSERT_TRUE(server.Listening());
  WinHttpClient client;
  // wine lets go of a stalled connection only when its read's time limit
  // ends, which the idle limit sets; Windows at once.
  client.SetIdleLimitMs(kStoppedIdleLimitMs);
  TickingWindow window([&](int tick) {
    if (tick == 2) client.Abort();
  });
  std::string body, error;
  EXPECT_FALSE(client.Get(server.Url("/"), &body, &error));
  // Stopped, not left at the idle limit.
  EXPECT_NE(error, wtext::kTimedOut);
  EXPECT_NE(error, "");
  EXPECT_TRUE(server.WaitForClosedEarly(1, kSeeCloseMs));
  EXPECT_FALSE(client.Busy());
}

TEST(WinHttpClient, AQuitEndsTheRequestAndIsPassedOn) {
  LoopbackHttpServer server([](const RecordedRequest&) { return Silent(); });
  ASSERT_TRUE(server.Listening());
  WinHttpClient client;
  TickingWindow window([](int tick) {
    if (tick == 1) PostQuitMessage(kQuitCode);
  });
  std::string body, error;
  EXPECT_FALSE(client.Get(server.Url("/"), &body, &error));
  EXPECT_NE(error, wtext::kTimedOut);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(msg.wParam, static_cast<WPARAM>(kQuitCode));
}

// A click handled while a request waits (feedback sent during a version
// check) begins a request of its own, which runs and ends; the first one ends
// well too, though its answer was in long before the second's.
TEST(WinHttpClient, ARequestBegunFromAWindowMessageRunsBesideTheFirst) {
  constexpr int kIdleLimitMs = 1500;
  LoopbackHttpServer server([](const RecordedRequest& r) {
    return r.target == "/outer" ? Slow("abc", 100) : Slow("Script Completed", kIdleLimitMs / 6);
  });
  ASSERT_TRUE(server.Listening());
  WinHttpClient client;
  client.SetIdleLimitMs(kIdleLimitMs);
  std::string innerBody, innerError;
  bool innerResult = false;
  bool innerBegun = false;
  TickingWindow window([&](int tick) {
    if (tick != 1) return;
    innerBegun = true;
    EXPECT_TRUE(client.Busy());
    innerResult = client.Get(server.Url("/inner"), &innerBody, &innerError);
  });
  ASSERT_TRUE(window.Made());
  std::string body, error;
  EXPECT_TRUE(client.Get(server.Url("/outer"), &body, &error)) << error;
  EXPECT_EQ(body, "abc");
  ASSERT_TRUE(innerBegun);
  EXPECT_TRUE(innerResult) << innerError;
  EXPECT_EQ(innerBody, "Script Completed");
  EXPECT_FALSE(client.Busy());
}

// The feedback form on Windows, with the person's files in a user folder
// whose name the system's ANSI code page cannot hold: the size limit sees
// the real size, and the error file and the chosen file reach the server
// with their names and bytes.
TEST(FeedbackOnWindows, FilesInALetteredFolderAreMeasuredAndSentWhole) {
  using zorv::web::FeedbackField;
  LetteredFolder folder;
  ASSERT_TRUE(folder.Made());
  const std::string logText = "line one\r\n" + EveryByte(2);
  const std::string picture = EveryByte(40);
  const std::string log = folder.Write("Z9 Zazad Eravo Firmware Updater.errors.txt", logText);
  const std::string own = folder.Write("\xC5\x81\xC3\xB3" "d\xC5\xBA zdj\xC4\x99\x63ie.png", picture);
  const std::string big = folder.Write("Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.bin",
                                       std::string(static_cast<std::size_t>(zorv::web::kSendFileMaxBytes) + 1, 'b'));
  ASSERT_NE(log, "");
  ASSERT_NE(own, "");
  ASSERT_NE(big, "");

  LoopbackHttpServer server([](const RecordedRequest&) { return Answer("<p>Script Completed</p>"); });
  ASSERT_TRUE(server.Listening());
  WinHttpClient client;
  RecordingFeedbackView view;
  MemoryStore store;
  store.Of(zorv::web::kSettingsOrganization, zorv::web::kSettingsApplication)[zorv::web::kKeyFeedbackServer] = {
      server.Base(), false};
  zorv::web::FeedbackPresenter form{view, client, store.Opener(), [](const std::string&) { return true; }};
  zorv::web::FeedbackInfo info;
  info.appName = "Z9 Zazad Eravo Firmware Updater";
  info.attachment1 = log;
  form.SetInfo(info);
  form.ResetFields();
  view.fields[FeedbackField::Name] = "\xC5\x81ukasz";
  view.fields[FeedbackField::Email] = "lukasz@example.com";

  EXPECT_FALSE(form.ChooseSendFile(big));
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].title, "File Size Error");
  EXPECT_NE(view.boxes[0].text.find("\"Za\xC5\xBC\xC3\xB3\xC5\x82\xC4\x87.bin\" is too big"), std::string::npos)
      << view.boxes[0].text;
  EXPECT_NE(view.boxes[0].text.find("(this file is 8.0 MB)"), std::string::npos) << view.boxes[0].text;

  ASSERT_TRUE(form.ChooseSendFile(own));
  EXPECT_EQ(view.fields[FeedbackField::SendFile], "\xC5\x81\xC3\xB3" "d\xC5\xBA zdj\xC4\x99\x63ie.png");
  EXPECT_EQ(form.PostForm(), zorv::web::kFeedbackSent) << form.LastErrorText();
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  std::vector<SeenPart> files;
  for (const SeenPart& part : ParseMultipart(requests[0].Header("Content-Type"), requests[0].body)) {
    if (part.hasFileName) files.push_back(part);
  }
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].fileName, "Z9 Zazad Eravo Firmware Updater.errors.txt");
  EXPECT_EQ(files[0].contentType, "text/plain");
  EXPECT_EQ(files[0].content == logText, true);
  EXPECT_EQ(files[1].name, "\xC5\x81\xC3\xB3" "d\xC5\xBA zdj\xC4\x99\x63ie.png");
  EXPECT_EQ(files[1].fileName, files[1].name);
  EXPECT_EQ(files[1].contentType, "image/png");
  EXPECT_EQ(files[1].content == picture, true);
}

TEST(OpenWebAddress, AnythingButAWebPageIsRefusedBeforeTheShellSeesIt) {
  for (const char* address : {"file:///C:/windows/system32/notepad.exe", "C:\\windows\\system32\\notepad.exe",
                              "notepad.exe", "mailto:support@zorvane.com", "http://", "http://host/ notepad.exe",
                              "javascript:alert(1)", ""}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(zorv::web::OpenWebAddress(address));
  }
}

}  // namespace
}  // namespace zorvtest
