// A fresh folder of its own for a test, under the system's temporary folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace zorvtest {

using namespace zorv;

// Makes "<stem>-XXXXXX" (six random characters) and returns its path; empty
// when no folder could be made. The caller removes it.
inline std::filesystem::path MakeTempFolder(const std::string& stem) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
#ifdef _WIN32
  // No mkdtemp here: a folder that is made is one nobody else had.
  std::random_device random;
  constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kTries = 100;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::string tail;
    for (int i = 0; i < 6; ++i) tail += kLetters[random() % (sizeof kLetters - 1)];
    const std::filesystem::path folder = base / (stem + "-" + tail);
    if (std::filesystem::create_directory(folder, ec) && !ec) return folder;
  }
  return {};
#else
  const std::string pattern = (base / (stem + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) return {};
  return std::filesystem::path(name.data());
#endif
}

}  // namespace zorvtest
