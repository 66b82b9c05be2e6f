// A file read in one piece, for the small text files the updater and its
// tools keep (settings, snapshots, firmware images).
#pragma once

#include <cstddef>
#include <limits>
#include <string>

namespace zorv {

inline constexpr std::size_t kAnyFileSize = std::numeric_limits<std::size_t>::max();

// Reads the whole file at path into *bytes, as bytes (no line-end
// translation). False, with *bytes untouched, when it cannot be opened or
// read (a folder cannot be read), when it holds more than maxBytes, or when
// no buffer could be had; *error (when given) is then the system's error
// number, EFBIG for a file over maxBytes and ENOMEM for no buffer.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::size_t maxBytes = kAnyFileSize,
                   int* error = nullptr);

}  // namespace zorv
