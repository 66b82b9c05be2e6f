// A fresh folder of its own for a test, under the system's temporary folder.
#pragma once

#include <stdlib.h>

#include <filesystem>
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
  const std::string pattern = (base / (stem + "-XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!::mkdtemp(name.data())) return {};
  return std::filesystem::path(name.data());
}

}  // namespace zorvtest
