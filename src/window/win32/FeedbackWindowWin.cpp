/*
 * Builds the feedback form as a Win32 popup owned by the main window, lays its controls out from
 * the DPI and font sizes, and carries out the FeedbackView calls that FeedbackPresenter makes on
 * it. Create must run before any other call: it registers the class, makes the hidden window and
 * its controls, fills both lists and sizes everything through Layout. Every control is found again
 * by its fixed ID from ControlIds.h through GetDlgItem. The person's actions arrive through Proc
 * and Handle and go on to the presenter. Closing only hides the form, so the same window and its
 * contents serve each later ShowForm.
 */
#include "FeedbackWindowWin.h"

#include <commctrl.h>

#include <algorithm>

#include "ControlIds.h"
#include "LastResortWin.h"
#include "ShellOpen.h"
#include "SystemDescription.h"
#include "SystemVersionWin.h"
#include "WebConstants.h"
#include "WideText.h"
#include "WinDialogs.h"
#include "WindowConstants.h"

namespace zorv::window::win32 {
namespace {

using zorv::win32::Narrow;
using zorv::win32::Wide;

// Layout passes these same two styles to AdjustWindowRectEx, so that the frame fits the laid-out
// client area; a change here must suit both uses.
constexpr DWORD kFormStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// If the program's path does not fit, GetModuleFileNameW returns this full count, and
// ProgramFilePath then returns an empty string.
constexpr DWORD kPathChars = 32768;

// The form's controls in tab order (the order they are made in): each
// caption above its field, the two lists side by side.
struct Part {
  int id;
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
  const char* text;
};

// Each control starts at zero size and is placed later by Layout. Its ID goes in as the HMENU,
// which is what lets GetDlgItem find it. A null caption becomes empty text.
HWND Make(HWND parent, HINSTANCE instance, const Part& p) {
  return CreateWindowExW(p.exStyle, p.className, Wide(p.text ? p.text : "").c_str(), WS_CHILD | p.style, 0, 0, 0, 0,
                         parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(p.id)), instance, nullptr);
}

constexpr DWORD kLabel = WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
constexpr DWORD kEdit = WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kList = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST;

}  // namespace

// client_ is declared before presenter_, so it is built first and can be handed to the presenter
// by reference; swapping the two members would pass an unbuilt client.
FeedbackWindowWin::FeedbackWindowWin(HINSTANCE instance, web::StoredValuesOpener openStored)
    : instance_(instance),
      presenter_(*this, client_, std::move(openStored), [](const std::string& address) {
        return web::OpenWebAddress(address);
      }) {}

FeedbackWindowWin::~FeedbackWindowWin() {
  if (hwnd_) DestroyWindow(hwnd_);
}

// this is passed as the creation parameter for WindowOwner in Proc. hwnd_ is set only after
// CreateWindowExW returns, so messages sent during creation reach DefWindowProcW.
bool FeedbackWindowWin::Create(HWND mainWindow) {
  mainWindow_ = mainWindow;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &FeedbackWindowWin::Proc;
  wc.hInstance = instance_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour given as a class brush must be the colour index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
  wc.lpszClassName = kFeedbackWindowClass;
  RegisterClassExW(&wc);
  hwnd_ = CreateWindowExW(kFormExStyle, kFeedbackWindowClass, Wide(web::wtext::kFormCaption).c_str(), kFormStyle,
                          CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, mainWindow, nullptr, instance_, this);
  if (!hwnd_) return false;
  // The description's caption starts empty; the presenter fills it through SetDescriptionLabel.
  const Part parts[] = {
      {kFeedbackNameLabelId, WC_STATICW, kLabel, 0, web::wtext::kLabelName},
      {kFeedbackNameId, WC_EDITW, kEdit, WS_EX_CLIENTEDGE, ""},
      {kFeedbackCompanyLabelId, WC_STATICW, kLabel, 0, web::wtext::kLabelCompany},
      {kFeedbackCompanyId, WC_EDITW, kEdit, WS_EX_CLIENTEDGE, ""},
      {kFeedbackEmailLabelId, WC_STATICW, kLabel, 0, web::wtext::kLabelEmail},
      {kFeedbackEmailId, WC_EDITW, kEdit, WS_EX_CLIENTEDGE, ""},
      {kFeedbackTelephoneLabelId, WC_STATICW, kLabel, 0, web::wtext::kLabelTelephone},
      {kFeedbackTelephoneId, WC_EDITW, kEdit, WS_EX_CLIENTEDGE, ""},
      {kFeedbackKindLabelId, WC_STATICW, kLabel, 0, web::wtext::kLabelKind},
      {kFeedbackKindId, WC_COMBOBOXW, kList, 0, ""},
      {kFeedbackRespondViaLabelId, WC_STATICW, kLabel, 0, web::wtext::kLabelRespondVia},
      {kFeedbackRespondViaId, WC_COMBOBOXW, kList, 0, ""},
      {kFeedbackDescriptionLabelId, WC_STATICW, kLabel, 0, ""},
      {kFeedbackDescriptionId, WC_EDITW, WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN |
                                             ES_AUTOVSCROLL, WS_EX_CLIENTEDGE, ""},
      {kFeedbackSendFileLabelId, WC_STATICW, kLabel, 0, web::wtext::kLabelSendFile},
      {kFeedbackSendFileId, WC_EDITW, kEdit | ES_READONLY, WS_EX_CLIENTEDGE, ""},
      {kFeedbackChooseFileId, WC_BUTTONW, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, web::wtext::kChooseFileButton},
      {kFeedbackEmailToLabelId, WC_STATICW, kLabel, 0, web::wtext::kLabelEmailTo},
      {kFeedbackEmailToId, WC_EDITW, kEdit, WS_EX_CLIENTEDGE, ""},
      {kFeedbackUploadBarId, PROGRESS_CLASSW, PBS_SMOOTH, 0, ""},
      {kFeedbackSendId, WC_BUTTONW, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, web::wtext::kSendButton},
  };
  for (const Part& p : parts) Make(hwnd_, instance_, p);
  // The lists are unsorted, so CB_ADDSTRING appends and each list index equals the position in
  // FeedbackKinds or RespondViaChoices.
  for (const auto& k : web::FeedbackKinds()) {
    SendDlgItemMessageW(hwnd_, kFeedbackKindId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(k.entry).c_str()));
  }
  for (const char* r : web::RespondViaChoices()) {
    SendDlgItemMessageW(hwnd_, kFeedbackRespondViaId, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(r).c_str()));
  }
  SendDlgItemMessageW(hwnd_, kFeedbackDescriptionId, EM_LIMITTEXT, web::kDescriptionMaxChars, 0);
  // The DPI must be known before the fonts are made, and Layout needs those fonts for its
  // measures.
  dpi_ = WindowDpi(hwnd_);
  fonts_.Make(dpi_);
  Layout();
  return true;
}

// Sets the normal font on every child, then stacks the rows top to bottom while y tracks the next
// free row. Called from Create and again after each DPI change.
void FeedbackWindowWin::Layout() {
  for (HWND child = GetWindow(hwnd_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.Normal()), FALSE);
  }
  auto S = [&](int v) { return Scale(v, dpi_); };
  const int margin = S(10), gap = S(10), line = fonts_.LineHeight(), captionGap = S(2), rowGap = S(6);
  const int editHeight = line + S(8);
  auto widthOf = [&](const char* text) { return static_cast<int>(TextExtent(fonts_.Normal(), Wide(text), 0, DT_NOPREFIX).cx); };
  // Worked case with a gap of 10: if the widest caption measures 200, column is 200 and
  // contentWidth 410; a send-file caption of 500 widens contentWidth to 500, and column becomes
  // (500 - 10) / 2 = 245.
  int column = S(170);
  for (const char* t : {web::wtext::kLabelName, web::wtext::kLabelCompany, web::wtext::kLabelEmail,
                        web::wtext::kLabelTelephone, web::wtext::kLabelKind, web::wtext::kLabelRespondVia}) {
    column = std::max(column, widthOf(t));
  }
  int contentWidth = 2 * column + gap;
  for (const char* t : {web::wtext::kLabelSendFile, web::wtext::kLabelEmailTo}) contentWidth = std::max(contentWidth, widthOf(t));
  column = (contentWidth - gap) / 2;
  auto place = [&](int id, int x, int y, int w, int h) {
    SetWindowPos(GetDlgItem(hwnd_, id), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  int comboHeight = editHeight;
  {
    // For a drop-down list the height set here becomes the extent of the open list. GetWindowRect
    // then reports the closed box's height, which the system takes from its font; that height is
    // the row height used for the combo row.
    HWND kind = GetDlgItem(hwnd_, kFeedbackKindId);
    SetWindowPos(kind, nullptr, 0, 0, column, S(200), SWP_NOZORDER | SWP_NOMOVE);
    RECT r{};
    GetWindowRect(kind, &r);
    comboHeight = r.bottom - r.top;
  }
  int y = margin;
  const int left = margin, right = margin + column + gap;
  // A nonzero listHeight gives the combo windows their open-list height, yet y moves down only by
  // fieldHeight, so the open list may overlap the rows below.
  auto pair = [&](int leftLabel, int leftField, int rightLabel, int rightField, int fieldHeight, int listHeight) {
    place(leftLabel, left, y, column, line);
    place(rightLabel, right, y, column, line);
    y += line + captionGap;
    place(leftField, left, y, column, listHeight ? listHeight : fieldHeight);
    place(rightField, right, y, column, listHeight ? listHeight : fieldHeight);
    y += fieldHeight + rowGap;
  };
  pair(kFeedbackNameLabelId, kFeedbackNameId, kFeedbackCompanyLabelId, kFeedbackCompanyId, editHeight, 0);
  pair(kFeedbackEmailLabelId, kFeedbackEmailId, kFeedbackTelephoneLabelId, kFeedbackTelephoneId, editHeight, 0);
  pair(kFeedbackKindLabelId, kFeedbackKindId, kFeedbackRespondViaLabelId, kFeedbackRespondViaId, comboHeight, S(200));
  place(kFeedbackDescriptionLabelId, left, y, contentWidth, line);
  y += line + captionGap;
  // The description box shows seven text lines plus padding, and y skips the same height.
  place(kFeedbackDescriptionId, left, y, contentWidth, line * 7 + S(8));
  y += line * 7 + S(8) + rowGap;
  place(kFeedbackSendFileLabelId, left, y, contentWidth, line);
  y += line + captionGap;
  // The choose-file button gets at least S(30); the read-only path box takes the rest of the
  // width, less a gap of S(4).
  const int buttonWidth = std::max(S(30), widthOf(web::wtext::kChooseFileButton) + S(16));
  place(kFeedbackSendFileId, left, y, contentWidth - buttonWidth - S(4), editHeight);
  place(kFeedbackChooseFileId, left + contentWidth - buttonWidth, y, buttonWidth, editHeight);
  y += editHeight + rowGap;
  place(kFeedbackEmailToLabelId, left, y, contentWidth, line);
  y += line + captionGap;
  place(kFeedbackEmailToId, left, y, contentWidth, editHeight);
  y += editHeight + rowGap;
  // The upload bar's row is kept while it is hidden: the form does not
  // change its size under the person's eyes.
  const int barHeight = std::max(S(15), line);
  place(kFeedbackUploadBarId, left, y, contentWidth, barHeight);
  y += barHeight + rowGap;
  // Send is at least S(75) wide and S(23) high, or its caption plus padding if larger, and sits at
  // the right edge.
  const int sendWidth = std::max(S(75), widthOf(web::wtext::kSendButton) + S(24));
  const int sendHeight = std::max(S(23), line + S(10));
  place(kFeedbackSendId, left + contentWidth - sendWidth, y, sendWidth, sendHeight);
  y += sendHeight + margin;

  // y now holds the client height. FALSE tells AdjustWindowRectEx the form has no menu bar.
  RECT frame{0, 0, contentWidth + 2 * margin, y};
  AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int FeedbackWindowWin::DefaultId() const { return kFeedbackSendId; }

// The two lists are not fields; List returns them. A value outside the switch gives a null handle.
HWND FeedbackWindowWin::Field(web::FeedbackField field) const {
  switch (field) {
    case web::FeedbackField::Name: return GetDlgItem(hwnd_, kFeedbackNameId);
    case web::FeedbackField::Company: return GetDlgItem(hwnd_, kFeedbackCompanyId);
    case web::FeedbackField::Email: return GetDlgItem(hwnd_, kFeedbackEmailId);
    case web::FeedbackField::Telephone: return GetDlgItem(hwnd_, kFeedbackTelephoneId);
    case web::FeedbackField::Description: return GetDlgItem(hwnd_, kFeedbackDescriptionId);
    case web::FeedbackField::SendFile: return GetDlgItem(hwnd_, kFeedbackSendFileId);
    case web::FeedbackField::EmailTo: return GetDlgItem(hwnd_, kFeedbackEmailToId);
  }
  return nullptr;
}

HWND FeedbackWindowWin::List(web::FeedbackList list) const {
  return GetDlgItem(hwnd_, list == web::FeedbackList::Kind ? kFeedbackKindId : kFeedbackRespondViaId);
}

// Example: the box's text "a\r\nb" comes back as "a\nb".
std::string FeedbackWindowWin::FieldText(web::FeedbackField field) const {
  std::wstring text = WindowText(Field(field));
  // The multi-line box keeps the system's line ends; the form posts "\n".
  if (field == web::FeedbackField::Description) {
    std::wstring plain;
    for (wchar_t c : text) {
      if (c != L'\r') plain.push_back(c);
    }
    text.swap(plain);
  }
  return Narrow(text);
}

// Example: "a\nb" is shown as "a\r\nb", the line ends the multi-line edit box displays.
void FeedbackWindowWin::SetFieldText(web::FeedbackField field, const std::string& text) {
  std::wstring wide = Wide(text);
  if (field == web::FeedbackField::Description) {
    std::wstring withReturns;
    for (wchar_t c : wide) {
      if (c == L'\n') withReturns.push_back(L'\r');
      withReturns.push_back(c);
    }
    wide.swap(withReturns);
  }
  SetWindowTextW(Field(field), wide.c_str());
}

// CB_ERR, which means no selection, becomes -1.
int FeedbackWindowWin::ListIndex(web::FeedbackList list) const {
  const LRESULT i = SendMessageW(List(list), CB_GETCURSEL, 0, 0);
  return i == CB_ERR ? -1 : static_cast<int>(i);
}

// CB_SETCURSEL sends no CBN_SELCHANGE, so the presenter is told here, and only when the selection
// really changed. An index of -1 clears the selection.
void FeedbackWindowWin::SetListIndex(web::FeedbackList list, int index) {
  const int before = ListIndex(list);
  SendMessageW(List(list), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  // A change made by code is a change of kind too, as a person's is.
  if (list == web::FeedbackList::Kind && ListIndex(list) != before) presenter_.OnKindChosen(ListIndex(list));
}

void FeedbackWindowWin::SetDescriptionLabel(const std::string& text) {
  SetDlgItemTextW(hwnd_, kFeedbackDescriptionLabelId, Wide(text).c_str());
}

void FeedbackWindowWin::Focus(web::FeedbackField field) { SetFocus(Field(field)); }

void FeedbackWindowWin::SetSendEnabled(bool enabled) { EnableWindow(GetDlgItem(hwnd_, kFeedbackSendId), enabled); }

void FeedbackWindowWin::ShowUploadBar(bool shown) {
  ShowWindow(GetDlgItem(hwnd_, kFeedbackUploadBarId), shown ? SW_SHOW : SW_HIDE);
}

void FeedbackWindowWin::SetUploadProgress(int maximum, int value) {
  HWND bar = GetDlgItem(hwnd_, kFeedbackUploadBarId);
  // The range runs from 0 to maximum.
  SendMessageW(bar, PBM_SETRANGE32, 0, maximum);
  SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

bool FeedbackWindowWin::ShowMessageBox(const std::string& text, const std::string& title, bool yesNo,
                                       web::WebMessageKind kind) {
  // The box is owned by the main window when one was given, and by the form otherwise. Only IDYES
  // yields true, so an OK box always returns false.
  HWND owner = mainWindow_ ? mainWindow_ : hwnd_;
  return CenteredMessageBox(owner, Wide(text), Wide(title), yesNo ? MB_YESNO : MB_OK, IconOf(kind), false) == IDYES;
}

void FeedbackWindowWin::Beep(web::WebMessageKind kind) { MessageBeep(SoundOf(kind)); }

bool FeedbackWindowWin::ChooseFile(const web::FileDialogRequest& request, std::string* path) {
  return RunFileDialog(hwnd_, request, path);
}

void FeedbackWindowWin::SetBusyCursor(bool busy) {
  // WM_SETCURSOR reads busy_, which keeps the wait cursor while the pointer moves.
  busy_ = busy;
  SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

void FeedbackWindowWin::ShowForm() {
  // A form already on screen is only brought forward: it is not recentred, and OnShown is not
  // called again.
  if (IsWindowVisible(hwnd_)) {
    SetForegroundWindow(hwnd_);
    return;
  }
  RECT r{};
  GetWindowRect(hwnd_, &r);
  // The form keeps the size Layout gave it and is only moved to be centred on the main window.
  const POINT at = CentredOn(mainWindow_, r.right - r.left, r.bottom - r.top);
  SetWindowPos(hwnd_, HWND_TOP, at.x, at.y, 0, 0, SWP_NOSIZE);
  ShowWindow(hwnd_, SW_SHOW);
  SetForegroundWindow(hwnd_);
  presenter_.OnShown();
}

void FeedbackWindowWin::HideForm() { ShowWindow(hwnd_, SW_HIDE); }

// Goes through WM_CLOSE, so a close from code takes the same path as the person's: OnClosing, then
// hide.
void FeedbackWindowWin::CloseForm() { SendMessageW(hwnd_, WM_CLOSE, 0, 0); }

bool FeedbackWindowWin::FormVisible() const { return IsWindowVisible(hwnd_) != FALSE; }

std::string FeedbackWindowWin::ComputerInformation() const {
  return web::DescribeSystem(web::RunningSystemVersion());
}

std::string FeedbackWindowWin::ProgramFilePath() const {
  std::wstring path(kPathChars, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), kPathChars);
  path.resize(length < kPathChars ? length : 0);
  return Narrow(path);
}

std::string FeedbackWindowWin::ApplicationTitle() const { return kApplicationTitle; }

LRESULT CALLBACK FeedbackWindowWin::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = WindowOwner<FeedbackWindowWin>(hwnd, msg, lp);
  // Before Create has stored hwnd_, and for a window with no owning object, messages get the
  // default handling.
  if (!self || !self->hwnd_) return DefWindowProcW(hwnd, msg, wp, lp);
  // An exception must not unwind through the system's frames, which may
  // drop it unseen: it is shown here, and the window goes on.
  try {
    return self->Handle(msg, wp, lp);
  } catch (...) {
    ShowLastResort(std::current_exception());
    return 0;
  }
}

LRESULT FeedbackWindowWin::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND: {
      const int id = LOWORD(wp), code = HIWORD(wp);
      // IDCANCEL closes the form just as the caption's close button does.
      if (id == IDCANCEL) {
        CloseForm();
      } else if (id == IDOK || (id == kFeedbackSendId && code == BN_CLICKED)) {
        // The enabled check keeps IDOK, the Enter key's command, from sending while the presenter
        // has Send disabled.
        if (IsWindowEnabled(GetDlgItem(hwnd_, kFeedbackSendId))) presenter_.OnSend();
      } else if (id == kFeedbackChooseFileId && code == BN_CLICKED) {
        presenter_.OnChooseFile();
      } else if (id == kFeedbackKindId && code == CBN_SELCHANGE) {
        presenter_.OnKindChosen(ListIndex(web::FeedbackList::Kind));
      }
      return 0;
    }
    // Names Send as the default button, with DC_HASDEFID marking the reply as valid.
    case DM_GETDEFID: return MAKELRESULT(kFeedbackSendId, DC_HASDEFID);
    // The window is hidden, not destroyed, so its fields keep their text; only the destructor
    // destroys it.
    case WM_CLOSE:
      presenter_.OnClosing();
      ShowWindow(hwnd_, SW_HIDE);
      return 0;
    case WM_SETCURSOR:
      // While busy the wait cursor is set and TRUE stops DefWindowProcW from resetting it to the
      // class's arrow.
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_DPICHANGED: {
      // HIWORD of wp is the new vertical DPI. From the suggested rectangle only the position is
      // used; Layout then works out the size from the new fonts.
      dpi_ = HIWORD(wp);
      fonts_.Make(dpi_);
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      Layout();
      return 0;
    }
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace zorv::window::win32
