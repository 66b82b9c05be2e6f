// The Win32 face's last resort: an error no part of the program handled is
// shown in a box, captioned with the application's title, rather than the
// program ending (or a click doing nothing) without a word.
#pragma once

#include <exception>

namespace zorv::window::win32 {

// The box for error (null: none to tell), over whatever window is in front.
void ShowLastResort(std::exception_ptr error);

// From here on, an error that ends the program (an exception nothing
// catches, on any thread) is shown before it ends.
void ShowErrorsThatEndTheProgram();

}  // namespace zorv::window::win32
