#include "LastResortWin.h"

#include <windows.h>

#include <cstdlib>

#include "MainView.h"
#include "WideText.h"
#include "WindowConstants.h"

namespace zorv::window::win32 {

namespace {

// Called by the runtime on the thread whose error ends the program.
[[noreturn]] void ShowAndEnd() {
  ShowLastResort(std::current_exception());
  std::abort();
}

}  // namespace

void ShowLastResort(std::exception_ptr error) {
  // Task-modal: the box answers for every window of this thread, whichever
  // of them met the error.
  MessageBoxW(nullptr, zorv::win32::Wide(LastResortText(error)).c_str(), zorv::win32::Wide(kApplicationTitle).c_str(),
              MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
}

void ShowErrorsThatEndTheProgram() { std::set_terminate(ShowAndEnd); }

}  // namespace zorv::window::win32
