/*
 * Finds the per-DPI user32 functions at run time and falls back to the screen's DPI and unscaled
 * system metrics when they are absent. WindowDpi and MessageFont feed FontPair::Make, which
 * creates a normal and a bold font and measures their line heights on a screen DC. Release deletes
 * both fonts before each remake and in the destructor. TextExtent and WindowText measure text and
 * read a window's text.
 */
#include "WinMetrics.h"

namespace zorv::window::win32 {
namespace {

using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
using SystemParametersInfoForDpiCall = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);

// Windows 10 (1607) and later only; older systems scale as the screen does.
template <typename Call>
Call User32(const char* name) {
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  // Null when user32 is not loaded or lacks the export, which sends every caller to its fallback.
  return user32 ? reinterpret_cast<Call>(reinterpret_cast<void (*)()>(GetProcAddress(user32, name))) : nullptr;
}

UINT ScreenDpi() {
  HDC screen = GetDC(nullptr);
  // A failed DC or a non-positive LOGPIXELSY both end as kBaseDpi.
  const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : static_cast<int>(kBaseDpi);
  if (screen) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : kBaseDpi;
}

}  // namespace

UINT WindowDpi(HWND hwnd) {
  // Static, so the lookup runs once per process.
  static const auto forWindow = User32<GetDpiForWindowCall>("GetDpiForWindow");
  if (hwnd && forWindow) {
    const UINT dpi = forWindow(hwnd);
    if (dpi > 0) return dpi;
  }
  return ScreenDpi();
}

LOGFONTW MessageFont(UINT dpi) {
  static const auto forDpi = User32<SystemParametersInfoForDpiCall>("SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) return metrics.lfMessageFont;
  // This call gives the font at the screen's DPI, so it is rescaled: lfHeight -12 on a 96 DPI
  // screen with dpi 144 becomes -18.
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    // Given at the screen's DPI; the window may be on another monitor.
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi),
                                            static_cast<int>(ScreenDpi()));
    return metrics.lfMessageFont;
  }
  LOGFONTW fallback{};
  // A negative height asks for 9 points of character height: at 96 DPI this is -12 pixels.
  fallback.lfHeight = -MulDiv(9, static_cast<int>(dpi), 72);
  fallback.lfWeight = FW_NORMAL;
  lstrcpynW(fallback.lfFaceName, L"Segoe UI", LF_FACESIZE);
  return fallback;
}

FontPair::~FontPair() { Release(); }

void FontPair::Release() {
  if (normal_) DeleteObject(normal_);
  if (bold_) DeleteObject(bold_);
  normal_ = bold_ = nullptr;
}

void FontPair::Make(UINT dpi) {
  // Deleting the previous fonts first keeps a remake on a DPI change from leaking them.
  Release();
  LOGFONTW font = MessageFont(dpi);
  normal_ = CreateFontIndirectW(&font);
  font.lfWeight = FW_BOLD;
  bold_ = CreateFontIndirectW(&font);
  HDC dc = GetDC(nullptr);
  const auto lineOf = [dc](HFONT f) {
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    // Adds external leading, so lines set this far apart do not touch.
    return static_cast<int>(tm.tmHeight + tm.tmExternalLeading);
  };
  lineHeight_ = lineOf(normal_);
  boldLineHeight_ = lineOf(bold_);
  ReleaseDC(nullptr, dc);
}

SIZE TextExtent(HFONT font, const std::wstring& text, int width, UINT flags) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  RECT box{0, 0, width > 0 ? width : 0, 0};
  // Empty text is measured as one space, so the extent keeps one line's height instead of zero.
  const std::wstring shown = text.empty() ? std::wstring(L" ") : text;
  DrawTextW(dc, shown.c_str(), static_cast<int>(shown.size()), &box,
            flags | DT_CALCRECT | (width > 0 ? DT_WORDBREAK : 0));
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return {box.right - box.left, box.bottom - box.top};
}

std::wstring WindowText(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(hwnd, text.data(), length + 1);
  // Keeps only the characters actually copied, dropping the terminating null and any shortfall.
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

}  // namespace zorv::window::win32
