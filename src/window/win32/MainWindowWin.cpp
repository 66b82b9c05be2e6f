/*
 * Builds the main Win32 window with its child controls, menus, accelerators and tooltip, and lays
 * them out from the window's DPI and the measured size of their texts. The presenter drives it
 * through the MainView calls: controls change directly, while menu items change in items_, after
 * which their popup is rebuilt. The person's actions come back through Proc, then Handle, then
 * OnCommand, and on to the presenter. Other threads hand work over with Post, which queues calls
 * under a lock and drains them on one window message. The expected order is construction, then
 * Create, then RunMessageLoop; the destructor drops the presenter before the window goes.
 */
#include "MainWindowWin.h"

#include <commctrl.h>

#include <algorithm>

#include "ControlIds.h"
#include "LastResortWin.h"
#include "RunNumbers.h"
#include "VersionResource.h"
#include "WideText.h"
#include "WindowConstants.h"

namespace zorv::window::win32 {
namespace {

using zorv::win32::Narrow;
using zorv::win32::Wide;

// A fixed single border with the system menu box alone.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
// WS_EX_CONTROLPARENT lets the dialog keys handled in PreTranslate (Tab in particular) move among
// the child controls.
constexpr DWORD kWindowExStyle = WS_EX_CONTROLPARENT;
// The icon of the program's resources (zorvbsl.rc).
constexpr int kProgramIconId = 1;
// The dropped list of ports shows this many entries before it scrolls.
constexpr int kPortListRows = 12;

// Timer IDs are kFirstTimerId plus the enum's position, so the Timer with value 2 gets
// kFirstTimerId + 2; Handle maps an ID back by subtracting after a range check.
int TimerId(Timer t) { return kFirstTimerId + static_cast<int>(t); }

// Control::X for an ID of ControlIds.h; Control::Count for none.
Control ControlOfId(int id) {
  // A linear search over every control, where the first match wins; IDs such as IDOK that belong
  // to no control give Count.
  for (int i = 0; i < kControlCount; ++i) {
    if (ControlId(static_cast<Control>(i)) == id) return static_cast<Control>(i);
  }
  return Control::Count;
}

// "Ctrl+Alt+D" into an accelerator for command.
bool ParseShortcut(const char* text, WORD command, ACCEL* out) {
  // Modifier prefixes are peeled off the front, repeatedly and in any order: "Ctrl+Alt+D" becomes
  // "Alt+D" and then "D", with FVIRTKEY, FCONTROL and FALT set.
  std::string rest = text;
  BYTE flags = FVIRTKEY;
  for (;;) {
    if (rest.rfind("Ctrl+", 0) == 0) {
      flags |= FCONTROL;
      rest.erase(0, 5);
    } else if (rest.rfind("Alt+", 0) == 0) {
      flags |= FALT;
      rest.erase(0, 4);
    } else if (rest.rfind("Shift+", 0) == 0) {
      flags |= FSHIFT;
      rest.erase(0, 6);
    } else {
      break;
    }
  }
  WORD key = 0;
  // An uppercase letter or a digit is its own virtual-key code; lowercase letters and other
  // punctuation are refused.
  if (rest.size() == 1 && ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= '0' && rest[0] <= '9'))) {
    key = static_cast<WORD>(rest[0]);
  } else if (rest.size() >= 2 && rest[0] == 'F') {
    const int n = std::atoi(rest.c_str() + 1);
    // "F5" gives atoi 5, which becomes VK_F1 + 4; "F0", "F25" or "Fx" leave key at 0. A bare "F"
    // is taken by the letter branch above.
    if (n >= 1 && n <= 24) key = static_cast<WORD>(VK_F1 + n - 1);
  }
  if (!key) return false;
  *out = ACCEL{flags, key, command};
  return true;
}

}  // namespace

// The feedback window is made first because the presenter is given feedback_->Presenter(); both
// receive the same opener of stored values.
MainWindowWin::MainWindowWin(HINSTANCE instance, std::vector<std::string> arguments, web::StoredValuesOpener openStored)
    : instance_(instance), arguments_(std::move(arguments)), openStored_(std::move(openStored)) {
  feedback_ = std::make_unique<FeedbackWindowWin>(instance_, openStored_);
  presenter_ = std::make_unique<MainPresenter>(*this, feedback_->Presenter(), openStored_, arguments_);
  // Every table entry seeds its text and flags here, so the first RebuildMenu starts from the
  // table's state.
  for (const ControlInfo& info : ControlTable()) {
    MenuItemState& item = items_[Index(info.control)];
    item.text = Wide(info.text);
    item.enabled = info.enabled;
    item.visible = info.visible;
    item.checked = info.checked;
  }
}

MainWindowWin::~MainWindowWin() {
  // The run's thread ends (the presenter waits for it) while the window it
  // posts to is still there.
  presenter_.reset();
  // The presenter was given the feedback's presenter, so the feedback is released after it.
  feedback_.reset();
  // WM_DESTROY posts the quit message; Handle touches no presenter on that path.
  if (hwnd_) DestroyWindow(hwnd_);
  if (accelerators_) DestroyAcceleratorTable(accelerators_);
}

// Common controls are registered before the progress bar and tooltip classes are used. The icons
// are loaded at the system's large and small sizes.
bool MainWindowWin::Create(int showCommand) {
  INITCOMMONCONTROLSEX common{sizeof common, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&common);
  bigIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                           GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
  smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
                                             GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &MainWindowWin::Proc;
  wc.hInstance = instance_;
  wc.hIcon = bigIcon_;
  wc.hIconSm = smallIcon_;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_3DFACE + 1);
  wc.lpszClassName = kMainWindowClass;
  RegisterClassExW(&wc);
  // The menus exist before the window, so the bar is attached when the window is created.
  BuildMenus();
  // Passing this as the creation parameter lets Proc find the object. hwnd_ is set only once this
  // call returns, so messages sent during creation go to DefWindowProcW.
  hwnd_ = CreateWindowExW(kWindowExStyle, kMainWindowClass, L"", kWindowStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menuBar_, instance_, this);
  if (!hwnd_) return false;
  // DPI is taken from the window itself, because the window's monitor decides it.
  dpi_ = WindowDpi(hwnd_);
  fonts_.Make(dpi_);
  // Controls must exist before ApplyFonts and the accelerators are built; fonts_ must be made
  // before ApplyFonts.
  BuildControls();
  BuildAccelerators();
  ApplyFonts();
  if (!feedback_->Create(hwnd_)) return false;
  // The form's web requests keep this window's keys and shortcuts working.
  feedback_->Client().messageFilter = [this](void* msg) { return PreTranslate(static_cast<MSG*>(msg)); };

  // The presenter sets the first texts before FitWindow measures them.
  presenter_->OnFirstShow();
  // The window is sized first, so that centring uses its final outer size.
  FitWindow();
  RECT r{};
  GetWindowRect(hwnd_, &r);
  const POINT at = CentredOn(nullptr, r.right - r.left, r.bottom - r.top);
  SetWindowPos(hwnd_, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  ShowWindow(hwnd_, showCommand);
  UpdateWindow(hwnd_);
  return true;
}

void MainWindowWin::BuildControls() {
  // The port list is created with no text because its table text serves as the tooltip. The
  // control ID goes in the HMENU slot, as child windows require.
  auto make = [&](Control c, const wchar_t* className, DWORD style, DWORD exStyle = 0) {
    const ControlInfo& info = InfoOf(c);
    DWORD visible = info.visible ? WS_VISIBLE : 0;
    HWND w = CreateWindowExW(exStyle, className, Wide(info.kind == ControlKind::PortList ? "" : info.text).c_str(),
                             WS_CHILD | visible | style, 0, 0, 0, 0, hwnd_,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(c))), instance_, nullptr);
    if (!info.enabled) EnableWindow(w, FALSE);
    controls_[Index(c)] = w;
    return w;
  };
  const DWORD label = SS_LEFT | SS_NOPREFIX;
  // Made in tab order: the port list, the serial number, Close, Start.
  make(Control::ProductImage, WC_STATICW, SS_OWNERDRAW);
  make(Control::PurposeLabel, WC_STATICW, label);
  make(Control::ImageTitleLabel, WC_STATICW, label);
  make(Control::InstructionLabel, WC_STATICW, label);
  make(Control::PortLabel, WC_STATICW, label);
  make(Control::PortList, WC_COMBOBOXW, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST);
  make(Control::StatusCaption, WC_STATICW, label);
  make(Control::StatusText, WC_STATICW, label | SS_EDITCONTROL);
  make(Control::ProgressBar, PROGRESS_CLASSW, PBS_SMOOTH);
  make(Control::SerialNumberLabel, WC_STATICW, label);
  make(Control::SerialNumberEdit, WC_EDITW, WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE);
  make(Control::CloseButton, WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON);
  make(Control::StartButton, WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON);
  // The close button sits right of Start, though it comes first in tab order.
  SendMessageW(ControlWindow(Control::ProgressBar), PBM_SETRANGE32, 0, kBarMax);
  SendMessageW(ControlWindow(Control::ProgressBar), PBM_SETSTEP, kBarStep, 0);
  SendMessageW(ControlWindow(Control::SerialNumberEdit), EM_LIMITTEXT, kNewSerialNumberMaxChars, 0);

  // TTS_ALWAYSTIP shows the hint even while the window is not active.
  tooltip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance_, nullptr);
  std::wstring hint = Wide(InfoOf(Control::PortList).text);
  TTTOOLINFOW tool{};
  tool.cbSize = sizeof tool;
  // TTF_IDISHWND makes uId the port list's handle, and TTF_SUBCLASS lets the tooltip see that
  // control's mouse moves itself.
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = hwnd_;
  tool.uId = reinterpret_cast<UINT_PTR>(ControlWindow(Control::PortList));
  tool.lpszText = hint.data();
  SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  // The buttons exist by now, so the presenter's first default can be applied.
  SetDefaultButton(presenter_->DefaultButton());
}

void MainWindowWin::BuildMenus() {
  // popups_ has a slot for each Menu value; slots never made stay null, and RebuildMenu skips
  // them.
  menuBar_ = CreateMenu();
  for (Menu m : {Menu::File, Menu::Settings, Menu::Help}) {
    HMENU popup = CreatePopupMenu();
    popups_[static_cast<std::size_t>(m)] = popup;
    AppendMenuW(menuBar_, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), Wide(MenuTitle(m)).c_str());
    // At this point hwnd_ is still null, so RebuildMenu does not redraw a bar that is not yet
    // shown.
    RebuildMenu(m);
  }
}

// Windows menus have no hidden items: a menu is made again from what is
// shown whenever an item comes or goes or changes.
void MainWindowWin::RebuildMenu(Menu menu) {
  HMENU popup = popups_[static_cast<std::size_t>(menu)];
  if (!popup) return;
  while (GetMenuItemCount(popup) > 0) DeleteMenu(popup, 0, MF_BYPOSITION);
  // Table order is menu order; each item's ID is its control's ID, so WM_COMMAND maps back through
  // ControlOfId.
  for (const ControlInfo& info : ControlTable()) {
    if (info.menu != menu) continue;
    const MenuItemState& item = items_[Index(info.control)];
    if (!item.visible) continue;
    if (info.kind == ControlKind::MenuSeparator) {
      AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    std::wstring text = item.text;
    // Text after a tab is drawn right-aligned as the shortcut column.
    if (*info.shortcut) text += L"\t" + Wide(info.shortcut);
    UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED) | (item.checked ? MF_CHECKED : MF_UNCHECKED);
    AppendMenuW(popup, flags, static_cast<UINT_PTR>(ControlId(info.control)), text.c_str());
  }
  if (hwnd_) DrawMenuBar(hwnd_);
}

// Every table entry with a shortcut is considered, not only menu items; a shortcut that does not
// parse is dropped without notice.
void MainWindowWin::BuildAccelerators() {
  std::vector<ACCEL> table;
  for (const ControlInfo& info : ControlTable()) {
    ACCEL a{};
    // An accelerator's WM_COMMAND carries a null lParam, which OnCommand takes as a menu command.
    if (*info.shortcut && ParseShortcut(info.shortcut, static_cast<WORD>(ControlId(info.control)), &a)) {
      table.push_back(a);
    }
  }
  accelerators_ = CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

void MainWindowWin::ApplyFonts() {
  for (int i = 0; i < kControlCount; ++i) {
    HWND w = controls_[static_cast<std::size_t>(i)];
    if (!w) continue;
    const Control c = static_cast<Control>(i);
    // The bold set here must match the fonts Layout and FillPortList measure with.
    const bool bold = c == Control::ImageTitleLabel || c == Control::InstructionLabel || c == Control::PortList ||
                      c == Control::StatusCaption;
    // FALSE skips the redraw; FitWindow invalidates the whole window afterwards.
    SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(bold ? fonts_.Bold() : fonts_.Normal()), FALSE);
  }
  SendMessageW(tooltip_, WM_SETFONT, reinterpret_cast<WPARAM>(fonts_.Normal()), FALSE);
  // The closed list's height follows its font; the height given to it is
  // the dropped list's.
  HWND list = ControlWindow(Control::PortList);
  // The width is a placeholder until Layout places the list.
  SetWindowPos(list, nullptr, 0, 0, Scale(kClientWidth, dpi_), fonts_.LineHeight() * kPortListRows,
               SWP_NOZORDER | SWP_NOMOVE | SWP_NOACTIVATE);
  RECT r{};
  GetWindowRect(list, &r);
  // comboHeight_ is the closed list's height for the new font; Layout advances y by it, not by the
  // dropped height.
  comboHeight_ = r.bottom - r.top;
}

// The result is the widest of three: the designed width inside the margins, the image plus the
// title, and the serial column plus a gap plus both buttons.
int MainWindowWin::ContentWidth() const {
  // Wider than laid out for only where this system's fonts need the room.
  const int margin = Scale(kMargin, dpi_);
  int width = Scale(kClientWidth, dpi_) - 2 * margin;
  const int image = Scale(kImageSize, dpi_) + Scale(6, dpi_);
  width = std::max(width, image + Scale(kImageTitleWidth, dpi_));
  // Must match Layout's button width. For example, if Start measures 60 and the scaled padding is
  // 24, each button is max(75, 84) = 84 and the pair with its gap is 174.
  const int buttons = 2 * std::max(Scale(75, dpi_), static_cast<int>(TextExtent(fonts_.Normal(), L"Start", 0, 0).cx) + Scale(24, dpi_)) +
                      Scale(6, dpi_);
  const int serial = std::max(static_cast<int>(TextExtent(fonts_.Normal(), Wide(InfoOf(Control::SerialNumberLabel).text), 0, 0).cx),
                              Scale(100, dpi_));
  return std::max(width, serial + Scale(12, dpi_) + buttons);
}

// Controls are placed top to bottom with y accumulating. The bottom row is anchored to
// max(clientHeight, needed), so any spare height falls between the bar and the buttons.
int MainWindowWin::Layout(int clientWidth, int clientHeight) {
  auto S = [&](int v) { return Scale(v, dpi_); };
  const int margin = S(kMargin), gap = S(6), line = fonts_.LineHeight(), boldLine = fonts_.BoldLineHeight();
  const int width = clientWidth - 2 * margin;
  auto place = [&](Control c, int x, int y, int w, int h) {
    SetWindowPos(ControlWindow(c), nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  // The wrapped text height at width w, but never less than minimum. Status text is measured with
  // DT_EDITCONTROL to match its SS_EDITCONTROL drawing.
  auto heightOf = [&](Control c, HFONT font, int w, int minimum) {
    return std::max(minimum, static_cast<int>(TextExtent(font, WindowText(ControlWindow(c)), w,
                                                         DT_NOPREFIX | (c == Control::StatusText ? DT_EDITCONTROL : 0))
                                                  .cy));
  };

  int y = margin;
  const int image = S(kImageSize);
  place(Control::ProductImage, margin, y, image, image);
  const int titlesX = margin + image + gap;
  const int titlesWidth = clientWidth - margin - titlesX;
  const int purposeHeight = heightOf(Control::PurposeLabel, fonts_.Normal(), titlesWidth, line);
  place(Control::PurposeLabel, titlesX, y, titlesWidth, purposeHeight);
  const int titleHeight = heightOf(Control::ImageTitleLabel, fonts_.Bold(), titlesWidth, S(kImageTitleHeight));
  place(Control::ImageTitleLabel, titlesX, y + purposeHeight + S(2), titlesWidth, titleHeight);
  // The next row starts below whichever is taller: the image, or the purpose and title stacked.
  y = std::max(y + image, y + purposeHeight + S(2) + titleHeight) + gap;

  // The instruction and the status keep room for two lines, so the window
  // does not jump when a step's text takes a second one.
  const int instructionHeight =
      heightOf(Control::InstructionLabel, fonts_.Bold(), width, boldLine * kInstructionLinesKept);
  place(Control::InstructionLabel, margin, y, width, instructionHeight);
  y += instructionHeight + gap;
  const int portLabelHeight = heightOf(Control::PortLabel, fonts_.Normal(), width, line);
  place(Control::PortLabel, margin, y, width, portLabelHeight);
  y += portLabelHeight + S(3);
  // The list is given its dropped height, but only comboHeight_ of it occupies the row.
  place(Control::PortList, margin, y, width, line * kPortListRows);
  y += comboHeight_ + gap;

  const int captionWidth = static_cast<int>(TextExtent(fonts_.Bold(), WindowText(ControlWindow(Control::StatusCaption)), 0, 0).cx);
  // The status text begins 4 scaled units after the caption's measured width.
  const int statusX = margin + captionWidth + S(4);
  const int statusWidth = clientWidth - margin - statusX;
  const int statusHeight = heightOf(Control::StatusText, fonts_.Normal(), statusWidth, line * kStatusLinesKept);
  // The caption's own measure, in its bold face, not the normal line's.
  const int captionHeight = heightOf(Control::StatusCaption, fonts_.Bold(), 0, boldLine);
  place(Control::StatusCaption, margin, y, captionWidth, captionHeight);
  place(Control::StatusText, statusX, y, statusWidth, statusHeight);
  y += std::max(statusHeight, captionHeight) + gap;
  // The bar is at least 15 scaled units tall, or one text line if that is taller.
  const int barHeight = std::max(S(15), line);
  place(Control::ProgressBar, margin, y, width, barHeight);
  y += barHeight + gap;

  const int buttonHeight = std::max(S(23), line + S(10));
  const int buttonWidth = std::max(S(75), static_cast<int>(TextExtent(fonts_.Normal(), L"Start", 0, 0).cx) + S(24));
  const int editHeight = line + S(8);
  // The serial column is its label line, a 2-unit gap, and the edit box.
  const int serialHeight = line + S(2) + editHeight;
  const int bottomHeight = std::max(buttonHeight, serialHeight);
  const int needed = y + bottomHeight + margin;
  const int height = std::max(clientHeight, needed);
  const int bottom = height - margin;
  place(Control::CloseButton, clientWidth - margin - buttonWidth, bottom - buttonHeight, buttonWidth, buttonHeight);
  // Start sits one button width and a gap to the left of Close.
  place(Control::StartButton, clientWidth - margin - 2 * buttonWidth - gap, bottom - buttonHeight, buttonWidth,
        buttonHeight);
  const int serialWidth = std::max(
      S(100), static_cast<int>(TextExtent(fonts_.Normal(), WindowText(ControlWindow(Control::SerialNumberLabel)), 0, 0).cx));
  // The label sits directly above the edit box, and both share the bottom edge of the buttons.
  place(Control::SerialNumberLabel, margin, bottom - editHeight - S(2) - line, serialWidth, line);
  place(Control::SerialNumberEdit, margin, bottom - editHeight, serialWidth, editHeight);
  return needed;
}

// Layout runs twice: with height 0 to learn what the contents need, then with the chosen height so
// the bottom row is anchored there.
void MainWindowWin::FitWindow() {
  if (!hwnd_) return;
  const int width = ContentWidth() + 2 * Scale(kMargin, dpi_);
  // Never smaller than it was: a window that jumps between steps is
  // harder to read.
  const int height = std::max({Scale(kClientHeight, dpi_), fittedHeight_, Layout(width, 0)});
  // Remembering the height keeps later fits from shrinking the window; WM_DPICHANGED clears it.
  fittedHeight_ = height;
  Layout(width, height);
  RECT frame{0, 0, width, height};
  // TRUE counts one line of menu bar in the frame.
  AdjustWindowRectEx(&frame, kWindowStyle, TRUE, kWindowExStyle);
  SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // A menu bar that breaks into two lines takes client room the frame
  // above did not count.
  RECT client{};
  GetClientRect(hwnd_, &client);
  if (client.bottom < height) {
    // For example, if 400 was wanted but the client came out 380, the window grows by 20.
    SetWindowPos(hwnd_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top + height - client.bottom,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  InvalidateRect(hwnd_, nullptr, TRUE);
}

// GetMessageW returns 0 on WM_QUIT, whose wParam is the 0 from PostQuitMessage, and -1 on failure,
// which becomes 1.
int MainWindowWin::RunMessageLoop() {
  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(msg.wParam);
    if (got < 0) return 1;
    if (PreTranslate(&msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

bool MainWindowWin::PreTranslate(MSG* msg) {
  // The quit guard comes first, then the feedback form, then this window. Messages for other
  // windows pass through unhandled.
  if (HWND guard = quitGuard_.Handle(); guard && IsDialogMessageW(guard, msg)) return true;
  HWND form = feedback_ ? feedback_->Handle() : nullptr;
  // Only messages for the form or its children are given to the form.
  if (form && (msg->hwnd == form || IsChild(form, msg->hwnd)) && IsDialogMessageW(form, msg)) return true;
  if (!hwnd_ || (msg->hwnd != hwnd_ && !IsChild(hwnd_, msg->hwnd))) return false;
  // Shortcuts are tried before dialog keys, so they take precedence.
  if (accelerators_ && TranslateAcceleratorW(hwnd_, accelerators_, msg)) return true;
  // Enter and Esc come back as WM_COMMAND IDOK and IDCANCEL, which OnCommand passes on as OnEnter
  // and OnEscape.
  return IsDialogMessageW(hwnd_, msg) != FALSE;
}

// One message stands for every call queued behind it, so that a long upload
// cannot fill the thread's message queue however long a modal box holds it.
void MainWindowWin::Post(std::function<void()> call) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> hold(postedLock_);
    posted_.push_back(std::move(call));
    // Only the first call since the last drain posts a message; later calls ride on it.
    wake = !wakePosted_;
    wakePosted_ = true;
  }
  // The post is made outside the lock; a failed post leaves the call queued.
  if (wake && !PostMessageW(hwnd_, kPostedCallsMessage, 0, 0)) {
    // Tried again at the next call.
    std::lock_guard<std::mutex> hold(postedLock_);
    wakePosted_ = false;
  }
}

// One at a time, each taken from the queue only when the one before has
// returned: a call that opens a modal box (the run waits for it) leaves
// the rest queued behind it, in order.
void MainWindowWin::MakePostedCalls() {
  // The lock is released before each call, so a call may Post more, which is appended and made in
  // this same round. wakePosted_ stays true throughout, so those Posts send no extra message.
  for (;;) {
    std::function<void()> call;
    {
      std::lock_guard<std::mutex> hold(postedLock_);
      if (posted_.empty()) {
        wakePosted_ = false;
        return;
      }
      call = std::move(posted_.front());
      posted_.pop_front();
    }
    call();
  }
}

LRESULT CALLBACK MainWindowWin::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // WindowOwner returns the object passed at creation; until hwnd_ is set, messages get the
  // default handling.
  auto* self = WindowOwner<MainWindowWin>(hwnd, msg, lp);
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

LRESULT MainWindowWin::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // LOWORD is the ID, HIWORD the notification code, and lParam the sending control, which is
    // null for menus and accelerators.
    case WM_COMMAND: OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)); return 0;
    case WM_TIMER: {
      const int id = static_cast<int>(wp);
      if (id >= kFirstTimerId && id < kFirstTimerId + kTimerCount) {
        // The timer is killed before the presenter hears of it, so each StartTimer fires once
        // unless restarted.
        KillTimer(hwnd_, wp);
        presenter_->OnTimer(static_cast<Timer>(id - kFirstTimerId));
      }
      return 0;
    }
    case kPostedCallsMessage: MakePostedCalls(); return 0;
    case WM_CLOSE:
      // The presenter may refuse to close, for example while a run must finish.
      if (presenter_->OnCloseRequest()) DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      // Every timer in the range is killed; PostQuitMessage ends RunMessageLoop with 0.
      for (int t = 0; t < kTimerCount; ++t) KillTimer(hwnd_, static_cast<UINT_PTR>(kFirstTimerId + t));
      PostQuitMessage(0);
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (item->CtlID == static_cast<UINT>(kProductImageId)) {
        const int size = item->rcItem.right - item->rcItem.left;
        // The icon is loaded at the control's width on each paint, so it follows a DPI change; it
        // is filled first and destroyed after drawing.
        HICON icon = static_cast<HICON>(
            LoadImageW(instance_, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON, size, size, 0));
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_3DFACE));
        if (icon) {
          DrawIconEx(item->hDC, item->rcItem.left, item->rcItem.top, icon, size, size, 0, nullptr, DI_NORMAL);
          DestroyIcon(icon);
        }
        return TRUE;
      }
      break;
    }
    case WM_SETCURSOR:
      // Without this, the class cursor would replace the wait cursor each time the mouse moves.
      if (busy_) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        return TRUE;
      }
      break;
    case WM_DPICHANGED: {
      // The new DPI is in HIWORD(wp). fittedHeight_ is cleared so the window may shrink at the new
      // scale; only the suggested position is used, and FitWindow sets the size.
      dpi_ = HIWORD(wp);
      fonts_.Make(dpi_);
      ApplyFonts();
      fittedHeight_ = 0;
      const RECT* suggested = reinterpret_cast<const RECT*>(lp);
      SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      FitWindow();
      return 0;
    }
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

bool MainWindowWin::IsMenuControl(Control c) const {
  const ControlKind kind = InfoOf(c).kind;
  return kind == ControlKind::MenuItem || kind == ControlKind::MenuSeparator;
}

void MainWindowWin::OnCommand(int id, int code, HWND from) {
  // Enter and Esc, from the dialog keys of the message loop.
  if (id == IDOK) {
    presenter_->OnEnter();
    return;
  }
  if (id == IDCANCEL) {
    presenter_->OnEscape();
    return;
  }
  const Control c = ControlOfId(id);
  // IDs that belong to no control are ignored.
  if (c == Control::Count) return;
  if (c == Control::PortList) {
    HWND list = ControlWindow(Control::PortList);
    if (code == CBN_DROPDOWN) {
      presenter_->OnPortListOpening();
    } else if (code == CBN_SELENDOK || (code == CBN_SELCHANGE && !SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0))) {
      const LRESULT index = SendMessageW(list, CB_GETCURSEL, 0, 0);
      if (index != CB_ERR) presenter_->OnPortChosen(static_cast<int>(index));
    }
    return;
  }
  if (IsMenuControl(c)) {
    // A menu command or its shortcut; a hidden item's shortcut still works,
    // a greyed one's does not.
    if (from == nullptr && items_[Index(c)].enabled) presenter_->OnCommand(c);
    return;
  }
  if ((c == Control::StartButton || c == Control::CloseButton) && code == BN_CLICKED) {
    // The enabled check covers a click that was queued before the button was disabled.
    if (IsWindowEnabled(ControlWindow(c))) presenter_->OnCommand(c);
  }
}

// MainView.

void MainWindowWin::SetText(Control control, const std::string& text) {
  if (control == Control::Window) {
    SetWindowTextW(hwnd_, Wide(text).c_str());
    return;
  }
  if (IsMenuControl(control)) {
    items_[Index(control)].text = Wide(text);
    RebuildMenu(InfoOf(control).menu);
    return;
  }
  HWND w = ControlWindow(control);
  // The port list's entries come from FillPortList, and its table text is the tooltip.
  if (!w || control == Control::PortList) return;
  SetWindowTextW(w, Wide(text).c_str());
  // A label's new text may need another line.
  if (InfoOf(control).kind == ControlKind::Label && IsWindowVisible(hwnd_)) FitWindow();
}

std::string MainWindowWin::Text(Control control) const {
  HWND w = ControlWindow(control);
  // Menu items and Window have no entry in controls_, so they read as an empty string.
  return w ? Narrow(WindowText(w)) : std::string();
}

void MainWindowWin::SetEnabled(Control control, bool enabled) {
  if (IsMenuControl(control)) {
    MenuItemState& item = items_[Index(control)];
    // An unchanged state returns early, so the menu is not rebuilt needlessly; SetVisible and
    // SetChecked do the same.
    if (item.enabled == enabled) return;
    item.enabled = enabled;
    RebuildMenu(InfoOf(control).menu);
  } else if (HWND w = ControlWindow(control)) {
    EnableWindow(w, enabled);
  }
}

void MainWindowWin::SetVisible(Control control, bool visible) {
  if (IsMenuControl(control)) {
    MenuItemState& item = items_[Index(control)];
    if (item.visible == visible) return;
    item.visible = visible;
    RebuildMenu(InfoOf(control).menu);
  } else if (HWND w = ControlWindow(control)) {
    ShowWindow(w, visible ? SW_SHOW : SW_HIDE);
  }
}

void MainWindowWin::SetChecked(Control control, bool checked) {
  // Only menu items carry a check mark here.
  if (!IsMenuControl(control)) return;
  MenuItemState& item = items_[Index(control)];
  if (item.checked == checked) return;
  item.checked = checked;
  RebuildMenu(InfoOf(control).menu);
}

void MainWindowWin::ShowStatus(const std::string& text) {
  HWND status = ControlWindow(Control::StatusText);
  // A path has no blanks to break at; the status line breaks it where it
  // must, as an edit box would (SS_EDITCONTROL).
  SetWindowTextW(status, Wide(text).c_str());
  // Showing the text as well as setting it covers status text that starts hidden.
  ShowWindow(status, SW_SHOW);
}

void MainWindowWin::SetBar(int value) {
  SendMessageW(ControlWindow(Control::ProgressBar), PBM_SETPOS, static_cast<WPARAM>(value), 0);
}

void MainWindowWin::FillPortList(const std::vector<std::string>& items, int selected) {
  HWND list = ControlWindow(Control::PortList);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  int widest = 0;
  for (const std::string& item : items) {
    const std::wstring text = Wide(item);
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    // Each entry is measured in bold, the list's font from ApplyFonts.
    widest = std::max(widest, static_cast<int>(TextExtent(fonts_.Bold(), text, 0, DT_NOPREFIX).cx));
  }
  // Passing -1 as selected leaves nothing selected.
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
  // The dropped list shows every entry whole, however narrow the window.
  SendMessageW(list, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest + GetSystemMetrics(SM_CXVSCROLL) + Scale(8, dpi_)),
               0);
}

void MainWindowWin::SetDefaultButton(Control button) {
  for (Control b : {Control::StartButton, Control::CloseButton}) {
    // TRUE redraws each button, so the old default loses its border at once.
    SendMessageW(ControlWindow(b), BM_SETSTYLE, b == button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
  }
  defaultButton_ = button;
}

void MainWindowWin::Focus(Control control) {
  if (HWND w = ControlWindow(control)) SetFocus(w);
}

void MainWindowWin::ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) {
  CenteredMessageBox(hwnd_, Wide(text), Wide(caption), MB_OK, IconOf(kind), true);
}

QuestionAnswer MainWindowWin::Ask(const std::string& text, const std::string& caption) {
  // Only OK counts as OK; closing the box counts as Cancel.
  return CenteredMessageBox(hwnd_, Wide(text), Wide(caption), MB_OKCANCEL, IDI_EXCLAMATION, false) == IDOK
             ? QuestionAnswer::OK
             : QuestionAnswer::Cancel;
}

int MainWindowWin::Choose(const std::string& text, const std::string& caption,
                          const std::vector<std::string>& choices) {
  std::vector<std::wstring> wide;
  for (const std::string& c : choices) wide.push_back(Wide(c));
  return ChooseFromList(hwnd_, Wide(text), Wide(caption), wide);
}

bool MainWindowWin::ChooseFile(const web::FileDialogRequest& request, std::string* path) {
  return RunFileDialog(hwnd_, request, path);
}

// folderOpener is passed along, so tests can replace the shell call.
void MainWindowWin::ShowHistory(const HistoryTable& table) { ShowHistoryDialog(hwnd_, table, folderOpener); }

void MainWindowWin::ShowQuitGuard(const std::string& text, const std::string& caption) {
  // While the guard is open, PreTranslate gives its keys first claim.
  quitGuard_.Show(hwnd_, Wide(text), Wide(caption));
}

void MainWindowWin::StartTimer(Timer timer, int ms) {
  // A negative delay is clamped to 0.
  SetTimer(hwnd_, static_cast<UINT_PTR>(TimerId(timer)), static_cast<UINT>(std::max(0, ms)), nullptr);
}

void MainWindowWin::StopTimer(Timer timer) { KillTimer(hwnd_, static_cast<UINT_PTR>(TimerId(timer))); }

void MainWindowWin::Beep(MessageKind kind) { MessageBeep(SoundOf(kind)); }

void MainWindowWin::SetBusyCursor(bool busy) {
  busy_ = busy;
  // The cursor is set at once; WM_SETCURSOR keeps it while busy_ holds.
  SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
}

// The message is sent, so this goes through OnCloseRequest just as the close box does.
void MainWindowWin::CloseWindow() { SendMessageW(hwnd_, WM_CLOSE, 0, 0); }

std::string MainWindowWin::ProgramVersion() const { return ProgramFileVersion(); }

}  // namespace zorv::window::win32
