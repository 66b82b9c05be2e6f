/*
 * Opens an address through OpenInBrowser, which decides whether the lambda runs; the lambda widens
 * the text and asks the shell to open it.
 */
#include "ShellOpen.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "WebAddress.h"
#include "WideText.h"

namespace zorv::web {
namespace {
// ShellExecute's results up to this one are errors.
constexpr std::intptr_t kShellExecuteLastError = 32;
}  // namespace

bool OpenWebAddress(const std::string& address) {
  return OpenInBrowser(address, [](const std::string& checked) {
    const std::wstring wide = win32::Wide(checked);
    const HINSTANCE result = ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW packs its result code into an HINSTANCE; 2 gives false, 42 true.
    return reinterpret_cast<std::intptr_t>(result) > kShellExecuteLastError;
  });
}

}  // namespace zorv::web
