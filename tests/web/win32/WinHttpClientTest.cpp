// The WinHTTP client: the contract every client keeps, and what only a
// Win32 face needs of it: window messages handled while a request waits, a
// request stopped from a window, a quit passed on, and the shell's "open"
// given web addresses only.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HttpClientContract.h"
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
