#include <windows.h>
#include <io.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "CliConstants.h"
#include "CliPlatform.h"
#include "UpdateRun.h"

namespace zorv {

namespace {

// The console calls the handler on a thread of its own.
std::atomic<UpdateRun*> gRunning{nullptr};
std::atomic<bool> gStopAsked{false};
std::atomic<ULONGLONG> gFirstPress{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  UpdateRun* run = gRunning.load();
  if (run == nullptr) return FALSE;  // the system's own handling: the program ends
  if (!gStopAsked.exchange(true)) {
    gFirstPress = GetTickCount64();
    run->Stop();
    DWORD ignored = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), kStopNote, sizeof kStopNote - 1, &ignored, nullptr);
    return TRUE;
  }
  if (GetTickCount64() - gFirstPress.load() < static_cast<ULONGLONG>(kSamePressMs)) return TRUE;
  return FALSE;
}

// A run of a parallel update: its parent's presses come as this event.
bool gFromParent = false;
HANDLE gParentPress = nullptr;
HANDLE gWatchEnds = nullptr;
HANDLE gWatcher = nullptr;

DWORD WINAPI WatchParent(LPVOID) {
  HANDLE either[2] = {gParentPress, gWatchEnds};
  while (WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0) {
    // A press the run does not take ends it at once, as the console would.
    if (!OnConsoleEvent(CTRL_BREAK_EVENT)) ExitProcess(static_cast<UINT>(kWindowsControlCExit));
  }
  return 0;
}

void StartWatchingParent() {
  const std::wstring name = kParallelStopEventPrefix + std::to_wstring(GetCurrentProcessId());
  // Made by whichever of parent and run comes first; the other opens it.
  if (gParentPress == nullptr) gParentPress = CreateEventW(nullptr, FALSE, FALSE, name.c_str());
  if (gWatchEnds == nullptr) gWatchEnds = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (gParentPress == nullptr || gWatchEnds == nullptr) return;
  ResetEvent(gWatchEnds);
  gWatcher = CreateThread(nullptr, 0, WatchParent, nullptr, 0, nullptr);
}

void StopWatchingParent() {
  if (gWatcher == nullptr) return;
  SetEvent(gWatchEnds);
  WaitForSingleObject(gWatcher, INFINITE);
  CloseHandle(gWatcher);
  gWatcher = nullptr;
}

}  // namespace

bool StdoutIsTerminal() { return _isatty(_fileno(stdout)) != 0; }
bool StdinIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

// The data folder is below the roaming application data, which a person
// finds as %APPDATA% in Explorer's address bar and the command prompt.
HelpWords PlatformHelpWords() { return {"a COM port such as COM3", "COMn", "%APPDATA%\\Zorvane\\ZorvBSL"}; }

void WatchInterrupts(UpdateRun* run) {
  gRunning = run;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  if (gFromParent) StartWatchingParent();
}

void StopWatchingInterrupts() {
  StopWatchingParent();
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  gRunning = nullptr;
}

// Windows has no SIGPIPE: a write to a closed pipe fails and the program goes on.
void IgnoreBrokenPipe() {}

// A console shows bytes in its output code page, by default the OEM one,
// which cannot show most letters of a name.
Utf8Console::Utf8Console() {
  const UINT current = GetConsoleOutputCP();  // 0 without a console
  if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) earlier_ = current;
}

Utf8Console::~Utf8Console() {
  if (earlier_ != 0) SetConsoleOutputCP(earlier_);
}

void TakeInterruptsFromParent() { gFromParent = true; }

}  // namespace zorv
