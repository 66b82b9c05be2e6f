// Sizes and fonts of the Win32 face: the system's message font (the one
// its message boxes use) at the window's own DPI, and the room a text needs.
#pragma once

#include <windows.h>

#include <string>

namespace zorv::window::win32 {

inline constexpr UINT kBaseDpi = 96;

// The DPI the window is drawn at (its monitor's, with a per-monitor aware
// program), or the screen's on systems before Windows 10.
UINT WindowDpi(HWND hwnd);
inline int Scale(int pixelsAt96, UINT dpi) { return MulDiv(pixelsAt96, static_cast<int>(dpi), kBaseDpi); }

// The system message font as the person set it, for dpi.
LOGFONTW MessageFont(UINT dpi);

// The message font and its bold face, remade when the DPI changes.
class FontPair {
 public:
  FontPair() = default;
  ~FontPair();
  FontPair(const FontPair&) = delete;
  FontPair& operator=(const FontPair&) = delete;
  void Make(UINT dpi);
  HFONT Normal() const { return normal_; }
  HFONT Bold() const { return bold_; }
  // The height of one line of the normal font, and of the bold one: a
  // bold face may stand taller than its normal one.
  int LineHeight() const { return lineHeight_; }
  int BoldLineHeight() const { return boldLineHeight_; }

 private:
  void Release();
  HFONT normal_ = nullptr;
  HFONT bold_ = nullptr;
  int lineHeight_ = 0;
  int boldLineHeight_ = 0;
};

// The size text takes in font, broken into lines no wider than width
// (0: broken only at its own line ends); flags as DrawText's, DT_CALCRECT added.
SIZE TextExtent(HFONT font, const std::wstring& text, int width, UINT flags);

// The window's own text.
std::wstring WindowText(HWND hwnd);

// The object a window procedure serves: handed to CreateWindowExW as its
// parameter and kept in the window's user data from WM_NCCREATE on; null for
// the few messages that come before.
template <class Owner>
Owner* WindowOwner(HWND hwnd, UINT msg, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lp);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  return reinterpret_cast<Owner*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

}  // namespace zorv::window::win32
