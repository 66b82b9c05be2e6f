// zorvbsl.exe's start-up, measured from another process as a person sees
// it: from CreateProcess to the main window shown and painted with its port
// list filled; then the peak working set, and the program ended through its
// own File > Exit, which must end it with status 0.
//
//   win32_startup [RUNS] [ZORVBSL.EXE] [-- ARGUMENTS...]
//
// RUNS defaults to 5, the program to zorvbsl.exe beside this one (as in the
// release zip) or in the build tree; ARGUMENTS go to it (--add-port COMn for
// a port where the machine has none). Prints one line per run and the
// medians; exits 1 when a run did not show its window or did not end well.
// The automatic version check is pointed at a closed loopback port, so no
// name lookup or network wait falls into the figure.
#include <windows.h>
#include <commctrl.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "ControlIds.h"
#include "WindowConstants.h"

using namespace zorv::window::win32;

namespace {

constexpr int kDefaultRuns = 5;
constexpr DWORD kStartLimitMs = 60000;
constexpr DWORD kExitLimitMs = 20000;
constexpr DWORD kLookMs = 2;
constexpr UINT kAskLimitMs = 5000;
constexpr const wchar_t* kTitle = L"Z9 Zazad Eravo Firmware Updater";
constexpr const wchar_t* kSettingsKey = L"Software\\Zorvane Devices, Inc\\ZorvBSL";
constexpr const wchar_t* kClosedServer = L"http://127.0.0.1:9/";

struct Run {
  double shownMs = 0;
  double peakKiB = 0;
  LRESULT ports = 0;
};

std::wstring Folder(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

std::wstring DefaultProgram() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring beside = Folder(self) + L"zorvbsl.exe";
  if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
  return Folder(self) + L"..\\src\\window\\win32\\zorvbsl.exe";
}

struct Search {
  DWORD pid;
  HWND found;
};

// The process's visible main window with the program's title.
HWND MainWindowOf(DWORD pid) {
  Search search{pid, nullptr};
  EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        wchar_t title[128] = {};
        GetWindowTextW(w, title, 128);
        if (owner == s->pid && IsWindowVisible(w) && std::wcscmp(title, kTitle) == 0) {
          s->found = w;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

LRESULT Ask(HWND w, UINT msg) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(w, msg, 0, 0, SMTO_ABORTIFHUNG, kAskLimitMs, &result)) return 0;
  return static_cast<LRESULT>(result);
}

// A port in the list, not the line that says there is none.
bool PortsListed(HWND list) {
  if (Ask(list, CB_GETCOUNT) <= 0) return false;
  wchar_t first[256] = {};
  DWORD_PTR got = 0;
  if (!SendMessageTimeoutW(list, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first), SMTO_ABORTIFHUNG, kAskLimitMs,
                           &got)) {
    return false;
  }
  char narrow[256] = {};
  WideCharToMultiByte(CP_UTF8, 0, first, -1, narrow, sizeof narrow, nullptr, nullptr);
  return std::strcmp(narrow, zorv::window::wtext::kNoCommPorts) != 0;
}

// Shown, ports listed, and nothing of the window or the list left to paint.
bool ShownAndPainted(HWND main) {
  HWND list = GetDlgItem(main, kPortListId);
  return list && PortsListed(list) && !GetUpdateRect(main, nullptr, FALSE) && !GetUpdateRect(list, nullptr, FALSE);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool PointVersionCheckAway() {
  return RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, L"VersionFinderServer", REG_SZ, kClosedServer,
                         static_cast<DWORD>((std::wcslen(kClosedServer) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool Measure(const std::wstring& program, const std::wstring& arguments, Run* run) {
  std::wstring line = L"\"" + program + L"\"" + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  LARGE_INTEGER frequency, t0, t1;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&t0);
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::fprintf(stderr, "could not start %ls: error %lu\n", program.c_str(), GetLastError());
    return false;
  }
  HWND main = nullptr;
  const ULONGLONG end = GetTickCount64() + kStartLimitMs;
  bool shown = false;
  while (GetTickCount64() < end && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
    if (!main) main = MainWindowOf(process.dwProcessId);
    if (main && ShownAndPainted(main)) {
      shown = true;
      break;
    }
    Sleep(kLookMs);
  }
  QueryPerformanceCounter(&t1);
  run->shownMs = 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) / static_cast<double>(frequency.QuadPart);
  bool ok = shown;
  if (shown) run->ports = Ask(GetDlgItem(main, kPortListId), CB_GETCOUNT);
  if (!shown && WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
    std::fprintf(stderr, "the program ended before it showed its window\n");
  } else if (!shown) {
    std::fprintf(stderr, "no painted window with a filled port list within %lu ms\n", kStartLimitMs);
  }

  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (ok && GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)) {
    run->peakKiB = static_cast<double>(counters.PeakWorkingSetSize) / 1024.0;
  } else if (ok) {
    std::fprintf(stderr, "no memory figures: error %lu\n", GetLastError());
    ok = false;
  }

  if (main) PostMessageW(main, WM_COMMAND, MAKEWPARAM(kExitItemId, 0), 0);
  DWORD code = 1;
  if (WaitForSingleObject(process.hProcess, kExitLimitMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "File > Exit did not end the program\n");
    TerminateProcess(process.hProcess, 1);
    ok = false;
  } else if (GetExitCodeProcess(process.hProcess, &code) && code != 0) {
    std::fprintf(stderr, "the program ended with status %lu\n", code);
    ok = false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = kDefaultRuns;
  std::wstring program = DefaultProgram();
  std::wstring arguments;
  int i = 1;
  if (i < argc && std::wcscmp(argv[i], L"--") != 0) runs = std::max(1, _wtoi(argv[i++]));
  if (i < argc && std::wcscmp(argv[i], L"--") != 0) program = argv[i++];
  if (i < argc && std::wcscmp(argv[i], L"--") == 0) {
    for (++i; i < argc; ++i) arguments += std::wstring(L" \"") + argv[i] + L"\"";
  }
  if (!PointVersionCheckAway()) {
    std::fprintf(stderr, "could not store the version check's server\n");
    return 1;
  }
  std::vector<double> shown, peak;
  for (int r = 0; r < runs; ++r) {
    Run run;
    if (!Measure(program, arguments, &run)) return 1;
    std::printf("run %d: shown and painted %.0f ms with %ld ports listed, peak working set %.0f KiB\n", r + 1,
                run.shownMs, static_cast<long>(run.ports), run.peakKiB);
    std::fflush(stdout);
    shown.push_back(run.shownMs);
    peak.push_back(run.peakKiB);
  }
  std::printf("median of %d: startup_ms=%.0f peak_working_set_kib=%.0f\n", runs, Median(shown), Median(peak));
  return 0;
}
