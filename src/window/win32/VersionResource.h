// The program's own version, from its version resource: the About box
// shows it, and "Unknown" when a build carries none.
#pragma once

#include <string>

namespace zorv::window::win32 {

// "FileVersion" of the file's "\StringFileInfo\040904E4\" block; "" when
// the file, its resource or the string is missing.
std::string FileVersionOf(const std::wstring& path);
// The same of the running program.
std::string ProgramFileVersion();

}  // namespace zorv::window::win32
