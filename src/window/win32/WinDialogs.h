// The Win32 face's dialogs: message boxes centred on their owner, with the
// icon of their kind and no sound of their own (the window logic sounds the
// kind's beep itself); the sensor chooser (a list with OK and Cancel); the
// "Don't Quit Now!" box, which has no modal loop of its own; and the
// system's open and save dialogs.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "MainView.h"
#include "UpdateUI.h"
#include "ViewTypes.h"

namespace zorv::window::win32 {

// The stock icon of a message kind (nullptr: none) and the sound
// MessageBeep gives it: error the stop sound, information the asterisk,
// any other kind the exclamation.
LPCWSTR IconOf(MessageKind kind);
LPCWSTR IconOf(web::WebMessageKind kind);
UINT SoundOf(MessageKind kind);
UINT SoundOf(web::WebMessageKind kind);

// A modal message box over owner, centred on it; buttons as MessageBox's
// (MB_OK, MB_OKCANCEL, MB_YESNO); icon a stock icon or nullptr. Returns
// MessageBox's answer (IDOK, IDCANCEL, IDYES, IDNO).
int CenteredMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT buttons, LPCWSTR icon,
                       bool topmost);

// One of choices (the first selected), in a modal list over owner; -1 when
// none was chosen.
int ChooseFromList(HWND owner, const std::wstring& text, const std::wstring& caption,
                   const std::vector<std::wstring>& choices);

// The update history in a modal dialog over owner: the note, the table in
// a read-only list view (report mode), "Open Folder" (hands table.folder to
// openFolder) and Close.
void ShowHistoryDialog(HWND owner, const HistoryTable& table, const std::function<bool(const std::wstring&)>& openFolder);

// The shell's "open" of a folder of the local disk: the file browser shows it.
bool OpenFolderInShell(const std::wstring& folder);

// The "Don't Quit Now!" box: shown without a modal loop (the window's own
// loop, or a modal box's, serves it), in front again when shown again.
class QuitGuard {
 public:
  QuitGuard() = default;
  ~QuitGuard();
  QuitGuard(const QuitGuard&) = delete;
  QuitGuard& operator=(const QuitGuard&) = delete;
  void Show(HWND owner, const std::wstring& text, const std::wstring& caption);
  // Null while the box is not open.
  HWND Handle() const { return hwnd_; }

 private:
  static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  HWND hwnd_ = nullptr;
  std::wstring text_;
  std::wstring caption_;
};

// The system's open or save dialog for request, or its folder picker for a
// data folder; false when none was chosen.
bool RunFileDialog(HWND owner, const web::FileDialogRequest& request, std::string* path);

// owner's centre, for a window of size width x height, kept on owner's monitor.
POINT CentredOn(HWND owner, int width, int height);

}  // namespace zorv::window::win32
