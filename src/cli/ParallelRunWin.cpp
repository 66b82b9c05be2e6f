// The parallel update's processes on Windows: CreateProcessW with the
// arguments as one quoted wide command line, the runs' output through
// anonymous pipes (which cannot be waited on, so they are peeked at), and
// Ctrl+C passed on through each run's own named event.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

#include "CliConstants.h"
#include "ParallelRunPlatform.h"
#include "WideText.h"
#include "WindowsCommandLine.h"

namespace zorv {

namespace {

// The console calls the handler on a thread of its own.
std::atomic<int> gPresses{0};
// Set at each press, so that a wait ends at once; made once and kept, as the
// handler's thread may still hold it after the runs.
HANDLE gPressed = nullptr;

BOOL WINAPI OnParentConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (gPresses.fetch_add(1) == 0) {
    DWORD ignored = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kParallelStopNote, sizeof kParallelStopNote - 1, &ignored, nullptr);
  }
  if (gPressed != nullptr) SetEvent(gPressed);
  return TRUE;
}

// Exit codes of this size are the system's status codes: the process was
// ended by an exception, or by Ctrl+C it did not handle, not by itself.
constexpr DWORD kSystemEndedFrom = 0xC0000000;

std::string LastErrorText(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// This program's own file, however long its name.
std::wstring ThisProgram() {
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return std::wstring();
    if (n < name.size()) {
      name.resize(n);
      return name;
    }
    name.resize(name.size() * 2);
  }
}

struct Child {
  HANDLE process = nullptr;
  HANDLE stop = nullptr;  // set to pass a Ctrl+C on
  HANDLE out = nullptr;   // the run's JSON lines
  HANDLE err = nullptr;   // its stderr
};

void CloseIfOpen(HANDLE* h) {
  if (*h != nullptr) CloseHandle(*h);
  *h = nullptr;
}

// A pipe whose write end alone the run inherits.
bool MakePipe(HANDLE* readEnd, HANDLE* writeEnd) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  if (!CreatePipe(readEnd, writeEnd, &inherit, 0)) return false;
  SetHandleInformation(*readEnd, HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

struct RunProcesses::Impl {
  std::vector<Child> children;
};

RunProcesses::RunProcesses(std::size_t count) : impl_(std::make_unique<Impl>()) { impl_->children.resize(count); }

RunProcesses::~RunProcesses() {
  for (auto& c : impl_->children) {
    CloseIfOpen(&c.out);
    CloseIfOpen(&c.err);
    CloseIfOpen(&c.process);
    CloseIfOpen(&c.stop);
  }
}

bool RunProcesses::Start(std::size_t i, const std::vector<std::string>& args, std::string* error) {
  Child& c = impl_->children[i];
  const std::wstring program = ThisProgram();
  if (program.empty()) {
    *error = LastErrorText("GetModuleFileNameW");
    return false;
  }
  std::wstring line = win32::Wide(WindowsCommandLine(win32::Narrow(program), args));
  HANDLE outWrite = nullptr, errWrite = nullptr;
  if (!MakePipe(&c.out, &outWrite)) {
    *error = LastErrorText("CreatePipe");
    return false;
  }
  if (!MakePipe(&c.err, &errWrite)) {
    *error = LastErrorText("CreatePipe");
    CloseIfOpen(&c.out);
    CloseIfOpen(&outWrite);
    return false;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing == INVALID_HANDLE_VALUE ? nullptr : nothing;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION info{};
  // A process group of its own, in which the console's Ctrl+C is off: it
  // reaches the parent only, which passes it on once to every run. The runs are started
  // one after the other from this thread, so each inherits its own pipe ends
  // only: the others' are closed by then.
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
  if (!started) *error = LastErrorText("CreateProcessW");
  if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (!started) {
    CloseIfOpen(&c.out);
    CloseIfOpen(&c.err);
    return false;
  }
  CloseHandle(info.hThread);
  c.process = info.hProcess;
  const std::wstring stopName = kParallelStopEventPrefix + std::to_wstring(info.dwProcessId);
  c.stop = CreateEventW(nullptr, FALSE, FALSE, stopName.c_str());
  return true;
}

void RunProcesses::Wait(int waitMs, const Output& output) {
  const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(waitMs);
  for (;;) {
    bool came = false;
    for (std::size_t i = 0; i < impl_->children.size(); ++i) {
      for (const bool fromStderr : {false, true}) {
        HANDLE* pipe = fromStderr ? &impl_->children[i].err : &impl_->children[i].out;
        if (*pipe == nullptr) continue;
        DWORD available = 0;
        // Fails once the run's end is closed and everything in it was read.
        if (!PeekNamedPipe(*pipe, nullptr, 0, nullptr, &available, nullptr)) {
          CloseIfOpen(pipe);
          output(i, fromStderr, std::string_view());
          came = true;
          continue;
        }
        if (available == 0) continue;
        char buf[kParallelReadChunk];
        DWORD n = 0;
        const DWORD want = available < sizeof buf ? available : static_cast<DWORD>(sizeof buf);
        if (ReadFile(*pipe, buf, want, &n, nullptr) && n > 0) {
          output(i, fromStderr, std::string_view(buf, n));
          came = true;
        }
      }
    }
    const ULONGLONG now = GetTickCount64();
    if (came || now >= until) return;
    const DWORD nap = static_cast<DWORD>(std::min<ULONGLONG>(until - now, kParallelPeekMs));
    if (gPressed == nullptr) {
      Sleep(nap);
    } else if (WaitForSingleObject(gPressed, nap) == WAIT_OBJECT_0) {
      return;  // the caller passes the press on
    }
  }
}

bool RunProcesses::Reading(std::size_t i) const {
  const Child& c = impl_->children[i];
  return c.out != nullptr || c.err != nullptr;
}

RunEnd RunProcesses::Collect(std::size_t i) {
  RunEnd end;
  Child& c = impl_->children[i];
  if (c.process == nullptr) return end;
  WaitForSingleObject(c.process, INFINITE);
  DWORD code = 0;
  const BOOL known = GetExitCodeProcess(c.process, &code);
  CloseIfOpen(&c.process);
  if (!known) return end;
  if (code < kSystemEndedFrom) {
    end.exitStatus = static_cast<int>(code);
  } else if (code == kWindowsControlCExit) {
    end.endedBy = "Ctrl+C";
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "exception 0x%08lX", static_cast<unsigned long>(code));
    end.endedBy = text;
  }
  return end;
}

void RunProcesses::Interrupt(std::size_t i) {
  if (impl_->children[i].stop != nullptr) SetEvent(impl_->children[i].stop);
}

void WatchParentInterrupts() {
  gPresses = 0;
  if (gPressed == nullptr) gPressed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnParentConsoleEvent, TRUE);
}

int ParentInterrupts() { return gPresses.load(); }

void StopWatchingParentInterrupts() {
  SetConsoleCtrlHandler(OnParentConsoleEvent, FALSE);
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return columns;
  }
  return kDefaultTerminalColumns;
}

}  // namespace zorv
