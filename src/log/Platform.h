// The few system calls outside the serial port that differ between Windows
// and POSIX systems. One implementation file per platform, chosen by CMake,
// so that the layers above stay free of platform switches.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>

namespace zorv::platform {

// The local calendar time of t; false when the system cannot give it.
bool LocalTime(std::time_t t, std::tm* out);

// Makes what was written to f durable on disk. 0, or the system's error number.
int SyncFile(std::FILE* f);

// The folder under which a user's programs keep their data: an absolute
// $XDG_DATA_HOME or ~/.local/share, or the roaming application data on
// Windows; "" when the system names none.
std::string UserDataBase();

// The folder the running program was started from; "" when unknown.
std::string ProgramFolder();

}  // namespace zorv::platform
