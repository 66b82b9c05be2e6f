// zorvbsl.exe: the updater's window on Windows.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "MainWindowWin.h"
#include "WideText.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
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
}
