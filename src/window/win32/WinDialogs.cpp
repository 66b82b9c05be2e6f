/*
 * Builds the Win32 face's dialogs: message boxes centred by a one-shot CBT hook, a list chooser
 * and an update-history table built from in-memory templates, a modeless quit box, and the
 * system's file and folder pickers. The in-memory dialogs share one path. DialogTemplate writes
 * rough sizes in dialog units, and the dialog procedure fills the controls from a state struct
 * passed as the init parameter. A layout function then measures the real texts at the window's
 * DPI, moves the controls and the frame, and centres the frame with CentredOn. Each state struct
 * is a local of the function that runs the modal dialog, so the procedures' pointers to it stay
 * valid until that dialog ends.
 */
#include "WinDialogs.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>

#include "ControlIds.h"
#include "WideText.h"
#include "WinMetrics.h"
#include "WindowConstants.h"

namespace zorv::window::win32 {
namespace {

using zorv::win32::Narrow;
using zorv::win32::Wide;

// Room for a long path in the file dialogs.
constexpr DWORD kFileNameChars = 32768;
// Atoms of the predefined dialog control classes.
constexpr WORD kButtonAtom = 0x0080;
constexpr WORD kStaticAtom = 0x0082;
constexpr WORD kListBoxAtom = 0x0083;
// The chooser is at least this wide (pixels at 96 DPI) and shows this many
// entries before its list scrolls.
constexpr int kChooserMinWidth = 320;
constexpr int kChooserRowsShown = 8;

// A dialog template in memory, for the few dialogs the face makes without
// resource files. Sizes are in dialog units of the template's font.
class DialogTemplate {
 public:
  // Writes the DLGTEMPLATE header word by word: style, extended style, item count, position, size,
  // then an empty menu and class, the title, and the message font's point size and face.
  // DS_SETFONT is what makes the dialog manager read those last two.
  DialogTemplate(DWORD style, const std::wstring& title, short cx, short cy) {
    const LOGFONTW font = MessageFont(kBaseDpi);
    Dword(style | DS_SETFONT);
    Dword(0);  // extended style
    // countAt_ records where the count word sits, so each Add can raise it in place.
    countAt_ = words_.size();
    words_.push_back(0);  // items, counted below
    Short(0);
    Short(0);
    Short(cx);
    Short(cy);
    words_.push_back(0);  // no menu
    words_.push_back(0);  // the standard dialog class
    Text(title);
    // Point size from the font's pixel height at the base DPI; with a base of 96, a height of -12
    // gives MulDiv(12, 72, 96) = 9 points.
    words_.push_back(static_cast<WORD>(MulDiv(std::abs(font.lfHeight), 72, kBaseDpi)));
    Text(font.lfFaceName);
  }

  // The 0xFFFF word tells the dialog manager that the next word is a class atom, not a class name
  // string.
  void Add(WORD id, WORD classAtom, const std::wstring& text, DWORD style, short x, short y, short cx, short cy) {
    Item(id, style, x, y, cx, cy);
    words_.push_back(0xFFFF);
    words_.push_back(classAtom);
    Text(text);
    words_.push_back(0);  // no creation data
    // The count must match the items written, or the dialog manager would misread the template.
    ++words_[countAt_];
  }

  // A control of a class the dialog manager does not know by atom (a
  // common control), by its class name.
  void Add(WORD id, const wchar_t* className, DWORD style, short x, short y, short cx, short cy) {
    Item(id, style, x, y, cx, cy);
    Text(className);
    // The control's window text follows its class name; empty text is a single null word.
    Text(L"");
    words_.push_back(0);  // no creation data
    ++words_[countAt_];
  }

  // Points into words_, so it stays valid only while this object lives and until an Add makes the
  // vector reallocate.
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

 private:
  void Item(WORD id, DWORD style, short x, short y, short cx, short cy) {
    // Offsets count from the start of words_, which operator new aligns, so an even word count is
    // a DWORD boundary.
    if (words_.size() % 2) words_.push_back(0);  // each item starts on a DWORD
    // Every control is a visible child, so callers pass only the style bits of its class.
    Dword(style | WS_CHILD | WS_VISIBLE);
    Dword(0);
    Short(x);
    Short(y);
    Short(cx);
    Short(cy);
    // A DLGITEMTEMPLATE id is one WORD, which is why ids are WORD here.
    words_.push_back(id);
  }
  void Dword(DWORD v) {
    // Low word first, the little-endian order of a DWORD in memory.
    words_.push_back(LOWORD(v));
    words_.push_back(HIWORD(v));
  }
  void Short(short v) { words_.push_back(static_cast<WORD>(v)); }
  // Each string ends in a null word; an empty string is that null alone, which the template reads
  // as no text.
  void Text(const std::wstring& s) {
    for (wchar_t c : s) words_.push_back(static_cast<WORD>(c));
    words_.push_back(0);
  }

  std::vector<WORD> words_;
  // Index of the item count word in words_.
  std::size_t countAt_ = 0;
};

// Centres the next dialog box this thread activates on its owner.
thread_local HHOOK centringHook = nullptr;
// Per thread because a WH_CBT hook set for the current thread sees only that thread's windows;
// CenteredMessageBox sets both before showing its box.
thread_local HWND centringOwner = nullptr;

// The first window the thread activates while the hook is set is taken as the message box. It is
// moved to centre on centringOwner without being resized, and the hook removes itself at once so
// later windows keep their own place. Returning 0 lets the activation go on.
LRESULT CALLBACK CentreOnActivate(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wp);
    RECT r{};
    GetWindowRect(box, &r);
    const POINT at = CentredOn(centringOwner, r.right - r.left, r.bottom - r.top);
    SetWindowPos(box, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    UnhookWindowsHookEx(centringHook);
    centringHook = nullptr;
    return 0;
  }
  return CallNextHookEx(centringHook, code, wp, lp);
}

// What ChooseProc reads at WM_INITDIALOG; the pointers refer to ChooseFromList's arguments, which
// outlive the modal dialog.
struct ChooseState {
  const std::wstring* text;
  const std::vector<std::wstring>* choices;
  HWND owner;
};

// Places the chooser's controls for its texts: the question whole, the
// list wide enough for its longest entry (within the screen), the buttons
// under it.
void LayOutChooser(HWND hwnd, const ChooseState& state) {
  // Sizes here are pixels at this window's DPI, with the 96-DPI numbers passed through Scale.
  const UINT dpi = WindowDpi(hwnd);
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  HWND list = GetDlgItem(hwnd, kChooseListId);
  const int margin = Scale(11, dpi), gap = Scale(7, dpi);
  int width = Scale(kChooserMinWidth, dpi);
  int widest = 0;
  for (const std::wstring& c : *state.choices) {
    widest = std::max(widest, static_cast<int>(TextExtent(font, c, 0, DT_NOPREFIX).cx));
  }
  // At 96 DPI, a widest entry of 400 pixels with a 17-pixel scroll bar gives 400 + 17 + 12 = 429,
  // past the 320 minimum.
  width = std::max(width, widest + GetSystemMetrics(SM_CXVSCROLL) + Scale(12, dpi));
  // Capped at three quarters of the primary screen's width.
  width = std::min(width, GetSystemMetrics(SM_CXSCREEN) * 3 / 4);
  // Whatever the screen leaves out can still be scrolled to.
  SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + Scale(8, dpi)), 0);
  const int question = static_cast<int>(TextExtent(font, *state.text, width, DT_NOPREFIX).cy);
  // Space for at most kChooserRowsShown rows; longer lists scroll. ChooseFromList never gets here
  // with no choices.
  const int rows = std::min<int>(static_cast<int>(state.choices->size()), kChooserRowsShown);
  const int rowHeight = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
  // A horizontal bar's height is added only when the widest entry plus its padding overflows the
  // capped width, the same test that width was derived from.
  const int listHeight = rows * rowHeight + 2 * GetSystemMetrics(SM_CYEDGE) +
                         (widest + Scale(12, dpi) > width ? GetSystemMetrics(SM_CYHSCROLL) : 0);
  RECT ok{};
  // The buttons keep their template size; only their positions follow the layout.
  GetWindowRect(GetDlgItem(hwnd, IDOK), &ok);
  const int buttonWidth = ok.right - ok.left, buttonHeight = ok.bottom - ok.top;
  int y = margin;
  SetWindowPos(GetDlgItem(hwnd, kChooseQuestionId), nullptr, margin, y, width, question, SWP_NOZORDER);
  y += question + gap;
  SetWindowPos(list, nullptr, margin, y, width, listHeight, SWP_NOZORDER);
  y += listHeight + gap;
  // Cancel sits flush right under the list, with OK one gap to its left.
  SetWindowPos(GetDlgItem(hwnd, IDCANCEL), nullptr, margin + width - buttonWidth, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  SetWindowPos(GetDlgItem(hwnd, IDOK), nullptr, margin + width - 2 * buttonWidth - gap, y, 0, 0,
               SWP_NOZORDER | SWP_NOSIZE);
  // The client size is turned into a window size for the dialog's own styles, so the margins stay
  // client pixels.
  RECT frame{0, 0, width + 2 * margin, y + buttonHeight + margin};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  const POINT at = CentredOn(state.owner, w, h);
  SetWindowPos(hwnd, nullptr, at.x, at.y, w, h, SWP_NOZORDER);
}

// Returns the chosen index through EndDialog, or -1 for Cancel or no selection.
INT_PTR CALLBACK ChooseProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      const auto* state = reinterpret_cast<const ChooseState*>(lp);
      SetDlgItemTextW(hwnd, kChooseQuestionId, state->text->c_str());
      HWND list = GetDlgItem(hwnd, kChooseListId);
      for (const std::wstring& c : *state->choices) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.c_str()));
      // The first entry starts selected, so OK alone picks it.
      SendMessageW(list, LB_SETCURSEL, 0, 0);
      LayOutChooser(hwnd, *state);
      SetFocus(list);
      // FALSE because focus was set here; TRUE would let the dialog manager move it to the first
      // tabstop.
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      // A double-click on an entry counts as OK; the list sends LBN_DBLCLK only because it has
      // LBS_NOTIFY.
      const bool chosen = id == IDOK || (id == kChooseListId && HIWORD(wp) == LBN_DBLCLK);
      if (chosen) {
        const LRESULT sel = SendDlgItemMessageW(hwnd, kChooseListId, LB_GETCURSEL, 0, 0);
        EndDialog(hwnd, sel == LB_ERR ? -1 : sel);
        return TRUE;
      }
      if (id == IDCANCEL) {
        EndDialog(hwnd, -1);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

// Kept in DWLP_USER so the Open Folder button can reach the callback after WM_INITDIALOG.
struct HistoryState {
  const HistoryTable* table;
  const std::function<bool(const std::wstring&)>* openFolder;
  HWND owner;
};

// The history dialog sized to its table: every column as wide as its
// widest text (within most of the screen, the list scrolls beyond), a
// dozen rows, the note whole above it, the buttons under it.
void LayOutHistory(HWND hwnd, const HistoryState& state) {
  const UINT dpi = WindowDpi(hwnd);
  const HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
  HWND list = GetDlgItem(hwnd, kHistoryListId);
  const int margin = Scale(11, dpi), gap = Scale(7, dpi);
  // Each column as wide as its widest text, caption or value, with the
  // room a list view keeps around a text.
  auto textWidth = [&](const std::string& text) {
    // LVM_GETSTRINGWIDTHW measures in the list view's own font, the one its cells are drawn in.
    const std::wstring wide = Wide(text);
    return static_cast<int>(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, reinterpret_cast<LPARAM>(wide.c_str())));
  };
  int width = 0;
  // A row shorter than the columns adds nothing to the widths of the columns it lacks.
  for (std::size_t c = 0; c < state.table->columns.size(); ++c) {
    int widest = textWidth(state.table->columns[c]);
    for (const auto& row : state.table->rows)
      if (c < row.size()) widest = std::max(widest, textWidth(row[c]));
    const int column = widest + Scale(kHistoryCellPadding, dpi);
    SendMessageW(list, LVM_SETCOLUMNWIDTH, c, MAKELPARAM(column, 0));
    width += column;
  }
  // Room for the vertical scroll bar and the list's borders on top of the columns' sum.
  width += GetSystemMetrics(SM_CXVSCROLL) + 4 * GetSystemMetrics(SM_CXEDGE);
  width = std::max(width, Scale(kHistoryMinWidth, dpi));
  // At most nine tenths of the primary screen less the margins; wider tables scroll sideways.
  width = std::min(width, GetSystemMetrics(SM_CXSCREEN) * 9 / 10 - 2 * margin);
  // The note is measured word-wrapped at the list's width, so its static shows every line.
  const int note = static_cast<int>(TextExtent(font, Wide(state.table->note), width, DT_NOPREFIX | DT_WORDBREAK).cy);
  // The header, a dozen rows (one when there are none) and room for the
  // scroll bar the list needs when the screen is narrower than the table.
  const int rows = std::max<int>(1, std::min<int>(static_cast<int>(state.table->rows.size()), kHistoryRowsShown));
  // The header's height is read from its own window rather than guessed from the font.
  RECT header{};
  GetWindowRect(reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)), &header);
  RECT row{};
  // LVM_GETITEMRECT reads which part to measure from left; LVIR_BOUNDS asks for the whole row.
  row.left = LVIR_BOUNDS;
  const bool anyRow = SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row)) != FALSE;
  // With no rows there is no item to measure, so a row is one line of the dialog font plus 4
  // pixels at 96 DPI.
  const int rowHeight = anyRow ? row.bottom - row.top : TextExtent(font, L"Xg", 0, 0).cy + Scale(4, dpi);
  // The horizontal bar's height is always reserved, since whether it shows depends on the screen
  // cap above.
  const int listHeight = (header.bottom - header.top) + rows * rowHeight + GetSystemMetrics(SM_CYHSCROLL) +
                         4 * GetSystemMetrics(SM_CYEDGE);
  RECT close{};
  GetWindowRect(GetDlgItem(hwnd, IDCANCEL), &close);
  const int buttonHeight = close.bottom - close.top, closeWidth = close.right - close.left;
  HWND open = GetDlgItem(hwnd, kHistoryOpenFolderId);
  // Open Folder is as wide as its caption plus 24 pixels at 96 DPI, and never narrower than Close.
  const int openWidth =
      std::max(closeWidth, static_cast<int>(TextExtent(font, WindowText(open), 0, 0).cx) + Scale(24, dpi));
  int y = margin;
  SetWindowPos(GetDlgItem(hwnd, kHistoryNoteId), nullptr, margin, y, width, note, SWP_NOZORDER);
  y += note + gap;
  SetWindowPos(list, nullptr, margin, y, width, listHeight, SWP_NOZORDER);
  y += listHeight + gap;
  // Close is flush right; Open Folder is sized and placed one gap to its left.
  SetWindowPos(GetDlgItem(hwnd, IDCANCEL), nullptr, margin + width - closeWidth, y, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  SetWindowPos(open, nullptr, margin + width - closeWidth - gap - openWidth, y, openWidth, buttonHeight, SWP_NOZORDER);
  RECT frame{0, 0, width + 2 * margin, y + buttonHeight + margin};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  const POINT at = CentredOn(state.owner, w, h);
  SetWindowPos(hwnd, nullptr, at.x, at.y, w, h, SWP_NOZORDER);
}

// Columns go in first, because subitem text can only be set for columns that exist. Each row's
// first cell inserts the item, and later cells set subitem text on it.
void FillHistory(HWND list, const HistoryTable& table) {
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
               LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    std::wstring caption = Wide(table.columns[c]);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_SUBITEM;
    // caption stays alive across the SendMessageW that reads this pointer.
    column.pszText = caption.data();
    column.iSubItem = static_cast<int>(c);
    SendMessageW(list, LVM_INSERTCOLUMNW, c, reinterpret_cast<LPARAM>(&column));
  }
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    const auto& row = table.rows[r];
    // Cells past the last column are dropped; a short row leaves its later subitems blank.
    for (std::size_t c = 0; c < row.size() && c < table.columns.size(); ++c) {
      std::wstring text = Wide(row[c]);
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(r);
      item.iSubItem = static_cast<int>(c);
      item.pszText = text.data();
      // Inserting at iItem r with r counting up keeps table order; LVM_SETITEMTEXTW takes the row
      // index in wParam.
      SendMessageW(list, c == 0 ? LVM_INSERTITEMW : LVM_SETITEMTEXTW, c == 0 ? 0 : r, reinterpret_cast<LPARAM>(&item));
    }
  }
}

// Ends with 0 on Close; Open Folder leaves the dialog open.
INT_PTR CALLBACK HistoryProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      const auto* state = reinterpret_cast<const HistoryState*>(lp);
      // Messages before WM_INITDIALOG see 0 here, hence the null check in WM_COMMAND.
      SetWindowLongPtrW(hwnd, DWLP_USER, lp);
      SetDlgItemTextW(hwnd, kHistoryNoteId, Wide(state->table->note).c_str());
      FillHistory(GetDlgItem(hwnd, kHistoryListId), *state->table);
      // Open Folder is disabled when the table names no folder.
      EnableWindow(GetDlgItem(hwnd, kHistoryOpenFolderId), !state->table->folder.empty());
      LayOutHistory(hwnd, *state);
      // Focus goes to Close when the list is empty, as there is nothing in it to select.
      SetFocus(GetDlgItem(hwnd, state->table->rows.empty() ? IDCANCEL : kHistoryListId));
      return FALSE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wp);
      if (id == kHistoryOpenFolderId) {
        const auto* state = reinterpret_cast<const HistoryState*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        // An empty std::function is skipped; the callback's bool result is not used here.
        if (state && *state->openFolder) (*state->openFolder)(Wide(state->table->folder));
        return TRUE;
      }
      if (id == IDCANCEL || id == IDOK) {
        EndDialog(hwnd, 0);
        return TRUE;
      }
      break;
    }
  }
  return FALSE;
}

// A lone "*" becomes "*.*" in the common dialog's filter; any other pattern passes through as
// written.
std::wstring FilterPattern(const std::string& pattern) { return pattern == "*" ? L"*.*" : Wide(pattern); }

}  // namespace

// Stock icon resources, shown by CenteredMessageBox through MB_USERICON; Custom has none.
LPCWSTR IconOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return IDI_EXCLAMATION;
    case MessageKind::Error: return IDI_HAND;
    case MessageKind::Information: return IDI_ASTERISK;
    case MessageKind::Confirmation: return IDI_QUESTION;
    case MessageKind::Custom: return nullptr;
  }
  return nullptr;
}

LPCWSTR IconOf(web::WebMessageKind kind) {
  switch (kind) {
    case web::WebMessageKind::Warning: return IDI_EXCLAMATION;
    case web::WebMessageKind::Error: return IDI_HAND;
    case web::WebMessageKind::Information: return IDI_ASTERISK;
  }
  return nullptr;
}

// Error and information get their own sounds; every other kind, Confirmation and Custom included,
// gets the exclamation.
UINT SoundOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Error: return MB_ICONHAND;
    case MessageKind::Information: return MB_ICONASTERISK;
    default: return MB_ICONEXCLAMATION;
  }
}

UINT SoundOf(web::WebMessageKind kind) {
  switch (kind) {
    case web::WebMessageKind::Error: return MB_ICONHAND;
    case web::WebMessageKind::Information: return MB_ICONASTERISK;
    default: return MB_ICONEXCLAMATION;
  }
}

// Falls back to the primary screen when owner is null, hidden or unreadable. The centred point is
// then clamped into the work area of the monitor nearest that rect, so the box's top left stays on
// it even when the box is larger. A 400x300 owner at (100,100) and a 200x100 box give (200,200).
POINT CentredOn(HWND owner, int width, int height) {
  RECT around{};
  if (!owner || !IsWindowVisible(owner) || !GetWindowRect(owner, &around)) {
    around = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  }
  POINT at{around.left + (around.right - around.left - width) / 2, around.top + (around.bottom - around.top - height) / 2};
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromRect(&around, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    at.x = std::max(work.left, std::min(at.x, work.right - width));
    at.y = std::max(work.top, std::min(at.y, work.bottom - height));
  }
  return at;
}

int CenteredMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT buttons, LPCWSTR icon,
                       bool topmost) {
  MSGBOXPARAMSW box{};
  box.cbSize = sizeof box;
  box.hwndOwner = owner;
  box.lpszText = text.c_str();
  box.lpszCaption = caption.c_str();
  // A stock icon given as the box's own: the MB_ICON* styles would sound
  // their own beep as well.
  box.dwStyle = buttons | (icon ? MB_USERICON : 0) | (topmost ? MB_TOPMOST : 0) | (owner ? 0 : MB_TASKMODAL);
  box.hInstance = nullptr;
  box.lpszIcon = icon;
  // Skipped while a hook is still pending, so only one hook and one owner are in play at a time.
  if (owner && IsWindowVisible(owner) && !centringHook) {
    centringOwner = owner;
    centringHook = SetWindowsHookExW(WH_CBT, CentreOnActivate, nullptr, GetCurrentThreadId());
  }
  const int answer = MessageBoxIndirectW(&box);
  // If the hook never fired it is removed here, so it cannot move some later window on this
  // thread.
  if (centringHook) {
    UnhookWindowsHookEx(centringHook);
    centringHook = nullptr;
  }
  return answer;
}

int ChooseFromList(HWND owner, const std::wstring& text, const std::wstring& caption,
                   const std::vector<std::wstring>& choices) {
  // An empty list returns -1 without showing anything.
  if (choices.empty()) return -1;
  // Dialog units; at WM_INITDIALOG, LayOutChooser replaces every position and the list's and
  // question's sizes in pixels, keeping only the buttons' sizes.
  constexpr short kWidth = 220, kHeight = 150, kMargin = 7, kButtonWidth = 50, kButtonHeight = 14;
  DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, caption, kWidth, kHeight);
  t.Add(kChooseQuestionId, kStaticAtom, L"", SS_LEFT | SS_NOPREFIX, kMargin, kMargin, kWidth - 2 * kMargin, 32);
  // LBS_NOINTEGRALHEIGHT keeps the exact height the layout computes instead of rounding it to
  // whole rows.
  t.Add(kChooseListId, kListBoxAtom, L"", WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
        kMargin, 44, kWidth - 2 * kMargin, kHeight - 44 - kButtonHeight - 2 * kMargin);
  t.Add(IDOK, kButtonAtom, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, kWidth - 2 * (kButtonWidth + kMargin) + 3,
        kHeight - kButtonHeight - kMargin, kButtonWidth, kButtonHeight);
  t.Add(IDCANCEL, kButtonAtom, L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, kWidth - kButtonWidth - kMargin,
        kHeight - kButtonHeight - kMargin, kButtonWidth, kButtonHeight);
  ChooseState state{&text, &choices, owner};
  const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), owner, ChooseProc,
                                            reinterpret_cast<LPARAM>(&state));
  // Any result outside choices, including the -1 for Cancel or no selection, becomes -1.
  return r < 0 || r >= static_cast<INT_PTR>(choices.size()) ? -1 : static_cast<int>(r);
}

void ShowHistoryDialog(HWND owner, const HistoryTable& table, const std::function<bool(const std::wstring&)>& openFolder) {
  INITCOMMONCONTROLSEX common{sizeof common, ICC_LISTVIEW_CLASSES};
  // The list view is a common control, so its class is registered before the template names
  // WC_LISTVIEWW.
  InitCommonControlsEx(&common);
  // Laid out again from the table's own size when it opens.
  constexpr short kWidth = 320, kHeight = 200, kMargin = 7, kButtonWidth = 60, kButtonHeight = 14;
  DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, Wide(table.caption), kWidth, kHeight);
  t.Add(kHistoryNoteId, kStaticAtom, L"", SS_LEFT | SS_NOPREFIX, kMargin, kMargin, kWidth - 2 * kMargin, 16);
  // Added by class name, as the list view has no predefined atom.
  t.Add(kHistoryListId, WC_LISTVIEWW,
        WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER, kMargin, 28,
        kWidth - 2 * kMargin, kHeight - 28 - kButtonHeight - 2 * kMargin);
  t.Add(kHistoryOpenFolderId, kButtonAtom, L"Open &Folder", BS_PUSHBUTTON | WS_TABSTOP,
        kWidth - 2 * (kButtonWidth + kMargin), kHeight - kButtonHeight - kMargin, kButtonWidth, kButtonHeight);
  // Close carries IDCANCEL, so Escape and the caption's close box end the dialog through the same
  // branch.
  t.Add(IDCANCEL, kButtonAtom, L"Close", BS_DEFPUSHBUTTON | WS_TABSTOP, kWidth - kButtonWidth - kMargin,
        kHeight - kButtonHeight - kMargin, kButtonWidth, kButtonHeight);
  HistoryState state{&table, &openFolder, owner};
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), owner, HistoryProc, reinterpret_cast<LPARAM>(&state));
}

bool OpenFolderInShell(const std::wstring& folder) {
  // Returns false for an empty path or one that does not exist; any existing path, file or folder,
  // goes on to the shell.
  if (folder.empty() || GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) return false;
  // ShellExecute's own way of saying it succeeded: a value above 32.
  constexpr INT_PTR kShellOpened = 32;
  const auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return r > kShellOpened;
}

QuitGuard::~QuitGuard() {
  // DestroyWindow runs WM_DESTROY, which clears hwnd_ through the pointer kept in DWLP_USER.
  if (hwnd_) DestroyWindow(hwnd_);
}

// Texts are kept in members because Proc reads them at WM_INITDIALOG. A box already open only gets
// the new texts and is brought to the front.
void QuitGuard::Show(HWND owner, const std::wstring& text, const std::wstring& caption) {
  text_ = text;
  caption_ = caption;
  if (hwnd_) {
    SetWindowTextW(hwnd_, caption_.c_str());
    SetDlgItemTextW(hwnd_, kQuitGuardTextId, text_.c_str());
    SetForegroundWindow(hwnd_);
    return;
  }
  // Laid out again from the text's own size when it opens.
  DialogTemplate t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, caption_, 200, 100);
  t.Add(kQuitGuardIconId, kStaticAtom, L"", SS_ICON, 7, 7, 21, 20);
  t.Add(kQuitGuardTextId, kStaticAtom, L"", SS_LEFT | SS_NOPREFIX, 36, 7, 157, 60);
  t.Add(IDOK, kButtonAtom, L"OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 75, 79, 50, 14);
  // Modeless: the call returns at once and the caller's message loop serves the box; this is
  // passed so Proc can reach text_ and hwnd_.
  hwnd_ = CreateDialogIndirectParamW(GetModuleHandleW(nullptr), t.Get(), owner, Proc, reinterpret_cast<LPARAM>(this));
  if (hwnd_) ShowWindow(hwnd_, SW_SHOW);
}

INT_PTR CALLBACK QuitGuard::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* self = reinterpret_cast<QuitGuard*>(lp);
      // Stored so WM_DESTROY can clear hwnd_ whoever destroys the window.
      SetWindowLongPtrW(hwnd, DWLP_USER, lp);
      const UINT dpi = WindowDpi(hwnd);
      HICON icon = LoadIconW(nullptr, IDI_EXCLAMATION);
      SendDlgItemMessageW(hwnd, kQuitGuardIconId, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      SetDlgItemTextW(hwnd, kQuitGuardTextId, self->text_.c_str());
      // The text decides the box's size, as a message box's does.
      const HFONT font = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
      const int margin = Scale(11, dpi), iconSize = GetSystemMetrics(SM_CXICON), gap = Scale(10, dpi);
      // Measured with tabs expanded, as the static draws them.
      const SIZE text = TextExtent(font, self->text_, 0, DT_NOPREFIX | DT_EXPANDTABS);
      RECT ok{};
      GetWindowRect(GetDlgItem(hwnd, IDOK), &ok);
      const int buttonWidth = ok.right - ok.left, buttonHeight = ok.bottom - ok.top;
      // At 96 DPI with 32-pixel icons, a text 300 pixels wide gives 22 + 32 + 10 + 300 = 364,
      // which is wider than the button plus margins.
      const int clientWidth = std::max(margin * 2 + iconSize + gap + static_cast<int>(text.cx), buttonWidth + 2 * margin);
      const int textTop = margin;
      // The text row is as tall as the taller of the icon and the text.
      const int clientHeight = textTop + std::max<int>(iconSize, text.cy) + gap + buttonHeight + margin;
      SetWindowPos(GetDlgItem(hwnd, kQuitGuardIconId), nullptr, margin, margin, iconSize, iconSize, SWP_NOZORDER);
      SetWindowPos(GetDlgItem(hwnd, kQuitGuardTextId), nullptr, margin + iconSize + gap, textTop, text.cx, text.cy,
                   SWP_NOZORDER);
      SetWindowPos(GetDlgItem(hwnd, IDOK), nullptr, (clientWidth - buttonWidth) / 2,
                   clientHeight - margin - buttonHeight, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
      RECT frame{0, 0, clientWidth, clientHeight};
      AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                         static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
      const int width = frame.right - frame.left, height = frame.bottom - frame.top;
      // Centred on the owner the box was created with, read back from the window.
      const POINT at = CentredOn(GetWindow(hwnd, GW_OWNER), width, height);
      SetWindowPos(hwnd, HWND_TOP, at.x, at.y, width, height, 0);
      // TRUE lets the dialog manager put focus on the first tabstop, the OK button.
      return TRUE;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
        // Modeless, so DestroyWindow rather than EndDialog; IDCANCEL comes from Escape and the
        // close box.
        DestroyWindow(hwnd);
        return TRUE;
      }
      break;
    case WM_DESTROY: {
      auto* self = reinterpret_cast<QuitGuard*>(GetWindowLongPtrW(hwnd, DWLP_USER));
      // Clearing hwnd_ lets the next Show create a fresh box and keeps the destructor off a
      // destroyed handle.
      if (self) self->hwnd_ = nullptr;
      break;
    }
  }
  return FALSE;
}

namespace {

// Releases a COM interface when it goes out of scope.
template <typename T>
struct Released {
  T* p = nullptr;
  ~Released() {
    if (p) p->Release();
  }
};

// The system's folder picker (the open dialog asked for folders): the
// common dialog of GetOpenFileName has no folder mode, and the older folder
// browser cannot start in a folder by name or take a typed one.
bool RunFolderDialog(HWND owner, const web::FileDialogRequest& request, std::string* path) {
  // The thread may have COM started already, in whatever mode; only a start
  // made here is ended here.
  const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  bool chosen = false;
  {
    // The inner scope releases every interface before CoUninitialize below.
    Released<IFileOpenDialog> dialog;
    if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                   reinterpret_cast<void**>(&dialog.p)))) {
      FILEOPENDIALOGOPTIONS options = 0;
      // The existing options are kept and folder picking is added; FOS_FORCEFILESYSTEM limits the
      // choice to items with a file system path.
      dialog.p->GetOptions(&options);
      dialog.p->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR);
      dialog.p->SetTitle(Wide(request.title).c_str());
      // A start folder that cannot be parsed is not set, and the dialog opens in its own default
      // place.
      if (!request.folder.empty()) {
        Released<IShellItem> start;
        if (SUCCEEDED(SHCreateItemFromParsingName(Wide(request.folder).c_str(), nullptr, IID_IShellItem,
                                                  reinterpret_cast<void**>(&start.p)))) {
          dialog.p->SetFolder(start.p);
        }
      }
      Released<IShellItem> result;
      // Show fails when the user cancels, so chosen stays false.
      if (SUCCEEDED(dialog.p->Show(owner)) && SUCCEEDED(dialog.p->GetResult(&result.p))) {
        PWSTR name = nullptr;
        // SIGDN_FILESYSPATH gives a plain path, allocated by COM and freed here with
        // CoTaskMemFree.
        if (SUCCEEDED(result.p->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name) {
          *path = Narrow(name);
          // An empty conversion counts as nothing chosen.
          chosen = !path->empty();
          CoTaskMemFree(name);
        }
      }
    }
  }
  // S_FALSE (COM already started in this mode) is a success and is balanced too;
  // RPC_E_CHANGED_MODE is a failure and must not be.
  if (SUCCEEDED(started)) CoUninitialize();
  return chosen;
}

}  // namespace

bool RunFileDialog(HWND owner, const web::FileDialogRequest& request, std::string* path) {
  // Data folders go to the folder picker; every other purpose goes to GetOpenFileNameW or
  // GetSaveFileNameW.
  if (request.purpose == web::FileDialogPurpose::ChooseDataFolder) return RunFolderDialog(owner, request, path);
  // "Label (pattern)\0pattern\0...\0"
  std::wstring filter;
  for (const web::FileFilter& f : request.filters) {
    const std::wstring pattern = FilterPattern(f.pattern);
    filter += Wide(f.label) + L" (" + pattern + L")";
    filter.push_back(L'\0');
    filter += pattern;
    filter.push_back(L'\0');
  }
  // The extra null ends the list; label "Logs" with pattern "*.log" gives "Logs
  // (*.log)\0*.log\0\0".
  filter.push_back(L'\0');
  // All nulls, so the dialog opens with no name filled in; its length is what nMaxFile reports.
  std::wstring name(kFileNameChars, L'\0');
  // Wide copies are kept in locals so the pointers stored in ofn live through the dialog call.
  const std::wstring title = Wide(request.title);
  const std::wstring folder = Wide(request.folder);
  const std::wstring suffix = Wide(request.defaultSuffix);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  // With no filters the dialog gets none, rather than a list holding only the terminator.
  ofn.lpstrFilter = request.filters.empty() ? nullptr : filter.c_str();
  // Filter indexes count from 1, so this selects the first filter.
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = kFileNameChars;
  ofn.lpstrTitle = title.c_str();
  ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
  ofn.lpstrDefExt = suffix.empty() ? nullptr : suffix.c_str();
  // The process's own folder stays where it was: the open dialog starts in
  // it each time.
  ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  BOOL chosen = FALSE;
  if (request.save) {
    // The save dialog asks before replacing an existing file.
    ofn.Flags |= OFN_OVERWRITEPROMPT;
    chosen = GetSaveFileNameW(&ofn);
  } else {
    ofn.Flags |= OFN_FILEMUSTEXIST;
    // Only the firmware open dialog can be resized.
    if (request.purpose == web::FileDialogPurpose::OpenFirmware) ofn.Flags |= OFN_ENABLESIZING;
    chosen = GetOpenFileNameW(&ofn);
  }
  if (!chosen) return false;
  // The buffer keeps its full length after the call, so it is cut at the first null before
  // narrowing.
  name.resize(wcslen(name.c_str()));
  *path = Narrow(name);
  return true;
}

}  // namespace zorv::window::win32
