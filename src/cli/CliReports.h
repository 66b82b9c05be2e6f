// What zorvbsl-cli reports without touching a port: the record of the
// updates, and a firmware file checked as an update would take it.
#pragma once

#include <cstdio>
#include <string>

namespace zorv {

// Prints the update record of dataFolder, newest first: a table, or one
// JSON line a run. since (normalised, "YYYY-MM-DD HH:MM:SS"; empty: all)
// keeps the runs that started then or later. The exit status: 0, or 1 when
// the record is there but cannot be read (the reason on standard error).
int PrintHistory(const std::string& dataFolder, bool json, const std::string& since, std::FILE* out = stdout);

// Prints the check of a firmware file (as text, or as one JSON line) with
// the carried image held. 0 when an update would take the file, 1 when it
// would refuse it.
int PrintFirmwareCheck(const std::string& path, bool json, std::FILE* out = stdout);

}  // namespace zorv
