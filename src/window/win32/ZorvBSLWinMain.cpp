// zorvbsl.exe: the updater's window on Windows.
#include <windows.h>
#include <shellapi.h>

#include <exception>
#include <string>
#include <vector>

#include "LastResortWin.h"
#include "MainWindowWin.h"
#include "WideText.h"

namespace {
// What the program ends with when an error no part of it handled reached here.
constexpr int kLastResortExitCode = 1;
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
  zorv::window::win32::ShowErrorsThatEndTheProgram();
  try {
    // The arguments as the system split them, in UTF-8; the window ignores
    // any it does not know.
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count)) {
      for (int i = 1; i < count; ++i) arguments.push_back(zorv::win32::Narrow(args[i]));
      LocalFree(args);
    }
    zorv::window::win32::MainWindowWin window(instance, std::move(arguments));
    if (!window.Create(showCommand)) return 1;
    return window.RunMessageLoop();
  } catch (...) {
    zorv::window::win32::ShowLastResort(std::current_exception());
    return kLastResortExitCode;
  }
}
