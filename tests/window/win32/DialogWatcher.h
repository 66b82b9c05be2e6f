// Answers the modal boxes and dialogs of this process from a thread of its
// own, as a person would, and keeps what each one said: its caption and the
// texts of its controls. The test says beforehand how to answer (OK,
// Cancel, Yes, No, or an entry of a list), in the order the boxes come.
#pragma once

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "WideText.h"
#include "WinMetrics.h"

namespace zorvtest {

struct SeenDialog {
  std::string caption;
  std::vector<std::string> texts;  // every child's text, in Z order
  // The texts of its labels that do not fit their label, in its own font.
  std::vector<std::string> cutOff;
  // Whether a text is among them (in part).
  bool Says(const std::string& part) const {
    for (const std::string& t : texts) {
      if (t.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

struct DialogAnswer {
  int command = IDOK;   // sent as WM_COMMAND
  int listId = 0;       // when set, select listIndex in this list box first
  int listIndex = 0;
  // When set, typed into the first of these controls the box has, as a
  // person types a file's name into the open dialog's name box.
  std::vector<int> typeInto;
  std::wstring typed;
};

class DialogWatcher {
 public:
  DialogWatcher() : thread_([this] { Watch(); }) {}
  ~DialogWatcher() {
    stop_ = true;
    thread_.join();
  }

  // How the next box is answered; a box with no answer waiting gets IDCANCEL.
  void Answer(DialogAnswer a) {
    std::lock_guard<std::mutex> hold(lock_);
    answers_.push_back(a);
  }
  void Answer(int command) { Answer(DialogAnswer{command, 0, 0, {}, {}}); }

  std::vector<SeenDialog> Seen() const {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }
  void Forget() {
    std::lock_guard<std::mutex> hold(lock_);
    seen_.clear();
  }

 private:
  static constexpr int kLookMs = 30;
  static constexpr UINT kTextWaitMs = 2000;

  static std::string TextOf(HWND w) {
    wchar_t text[4096] = {};
    DWORD_PTR got = 0;
    SendMessageTimeoutW(w, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kTextWaitMs, &got);
    return zorv::win32::Narrow(text);
  }

  // The entries of a list that are wider than it and cannot be scrolled to.
  static std::vector<std::string> CutEntries(HWND list) {
    std::vector<std::string> cut;
    DWORD_PTR font = 0, count = 0, extent = 0;
    SendMessageTimeoutW(list, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, kTextWaitMs, &font);
    SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, kTextWaitMs, &count);
    SendMessageTimeoutW(list, LB_GETHORIZONTALEXTENT, 0, 0, SMTO_ABORTIFHUNG, kTextWaitMs, &extent);
    RECT r{};
    GetClientRect(list, &r);
    for (DWORD_PTR i = 0; i < count; ++i) {
      wchar_t text[1024] = {};
      SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kTextWaitMs, nullptr);
      const LONG width = zorv::window::win32::TextExtent(reinterpret_cast<HFONT>(font), text, 0, DT_NOPREFIX).cx;
      if (width > r.right && static_cast<LONG>(extent) < width) cut.push_back(zorv::win32::Narrow(text));
    }
    return cut;
  }

  // A visible label whose text needs more room than it has.
  static bool CutOff(HWND c, const std::string& text) {
    wchar_t cls[32] = {};
    GetClassNameW(c, cls, 32);
    if (text.empty() || !IsWindowVisible(c) || lstrcmpiW(cls, L"Static") != 0) return false;
    if ((GetWindowLongPtrW(c, GWL_STYLE) & SS_TYPEMASK) > SS_RIGHT) return false;  // icons and frames
    DWORD_PTR font = 0;
    SendMessageTimeoutW(c, WM_GETFONT, 0, 0, SMTO_ABORTIFHUNG, kTextWaitMs, &font);
    RECT r{};
    GetClientRect(c, &r);
    const SIZE need = zorv::window::win32::TextExtent(reinterpret_cast<HFONT>(font), zorv::win32::Wide(text), r.right,
                                                      DT_NOPREFIX | DT_EXPANDTABS);
    return need.cx > r.right || need.cy > r.bottom;
  }

  void Watch() {
    while (!stop_) {
      std::vector<HWND> found;
      EnumWindows(
          [](HWND w, LPARAM p) -> BOOL {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            wchar_t cls[64] = {};
            GetClassNameW(w, cls, 64);
            if (pid == GetCurrentProcessId() && IsWindowVisible(w) && lstrcmpW(cls, L"#32770") == 0) {
              reinterpret_cast<std::vector<HWND>*>(p)->push_back(w);
            }
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&found));
      // A box that went away may have its handle given to a later one.
      for (auto it = handled_.begin(); it != handled_.end();) {
        it = std::find(found.begin(), found.end(), *it) == found.end() ? handled_.erase(it) : std::next(it);
      }
      for (HWND box : found) {
        if (handled_.count(box)) continue;
        // Let it finish drawing its controls first.
        std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs * 3));
        SeenDialog seen;
        seen.caption = TextOf(box);
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
          seen.texts.push_back(TextOf(c));
          wchar_t cls[32] = {};
          GetClassNameW(c, cls, 32);
          if (lstrcmpiW(cls, L"ListBox") == 0) {
            for (const std::string& entry : CutEntries(c)) seen.cutOff.push_back(entry);
          } else if (CutOff(c, seen.texts.back())) {
            seen.cutOff.push_back(seen.texts.back());
          }
        }
        DialogAnswer answer{IDCANCEL, 0, 0, {}, {}};
        {
          std::lock_guard<std::mutex> hold(lock_);
          seen_.push_back(seen);
          if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
          }
        }
        handled_.insert(box);
        if (answer.listId) {
          SendMessageTimeoutW(GetDlgItem(box, answer.listId), LB_SETCURSEL, static_cast<WPARAM>(answer.listIndex), 0,
                              SMTO_ABORTIFHUNG, kTextWaitMs, nullptr);
        }
        for (const int id : answer.typeInto) {
          if (HWND field = GetDlgItem(box, id)) {
            SendMessageTimeoutW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.typed.c_str()), SMTO_ABORTIFHUNG,
                                kTextWaitMs, nullptr);
            break;
          }
        }
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(answer.command, BN_CLICKED), 0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
    }
  }

  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::deque<DialogAnswer> answers_;
  std::vector<SeenDialog> seen_;
  std::set<HWND> handled_;
  std::thread thread_;
};

}  // namespace zorvtest
