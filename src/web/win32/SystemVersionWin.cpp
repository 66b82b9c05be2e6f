/*
 * Reads the running Windows version, first through RtlGetVersion found in the already loaded
 * ntdll, then through GetVersionExW if that fails, and copies the numbers into a SystemVersion.
 */
#include "SystemVersionWin.h"

#include <windows.h>

#include "WideText.h"

namespace zorv::web {
namespace {

using RtlGetVersionCall = LONG(WINAPI*)(RTL_OSVERSIONINFOW*);
// RtlGetVersion returns an NTSTATUS, where zero means success.
constexpr LONG kStatusSuccess = 0;

// RTL_OSVERSIONINFOW is the same structure as OSVERSIONINFOW, so both ways share this copy; the
// service pack text is narrowed from wide.
SystemVersion FromInfo(const OSVERSIONINFOW& info) {
  SystemVersion v;
  v.platform = info.dwPlatformId;
  v.major = info.dwMajorVersion;
  v.minor = info.dwMinorVersion;
  v.build = info.dwBuildNumber;
  v.servicePack = win32::Narrow(info.szCSDVersion);
  return v;
}

}  // namespace

SystemVersion RunningSystemVersion() {
  RTL_OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    // Through a plain function pointer: a FARPROC cast straight to another
    // signature draws a warning of its own.
    const auto call = reinterpret_cast<RtlGetVersionCall>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")));
    if (call && call(&info) == kStatusSuccess) return FromInfo(info);
  }
  OSVERSIONINFOW fallback{};
  fallback.dwOSVersionInfoSize = sizeof fallback;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (GetVersionExW(&fallback)) return FromInfo(fallback);
#pragma GCC diagnostic pop
  // When both ways fail, the caller gets a default SystemVersion.
  return {};
}

}  // namespace zorv::web
