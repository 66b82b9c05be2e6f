#include "Files.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "WideText.h"
#endif

namespace zorv::files {

namespace fs = std::filesystem;

fs::path PathOf(std::string_view name) {
#ifdef _WIN32
  return fs::path(win32::Wide(name));
#else
  return fs::path(std::string(name));
#endif
}

std::string NameOf(const fs::path& path) {
#ifdef _WIN32
  return win32::Narrow(path.native());
#else
  return path.native();
#endif
}

std::string FileNameOf(std::string_view name) { return NameOf(PathOf(name).filename()); }

std::string FolderOf(std::string_view name) { return NameOf(PathOf(name).parent_path()); }

std::string Join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  return NameOf(PathOf(folder) / PathOf(name));
}

std::FILE* Open(const std::string& name, const char* mode, std::error_code* error) {
  errno = 0;
#ifdef _WIN32
  std::FILE* f = _wfopen(win32::Wide(name).c_str(), win32::Wide(mode).c_str());
#else
  std::FILE* f = std::fopen(name.c_str(), mode);
#endif
  if (!f) {
    if (errno == 0) errno = ENOENT;
    if (error) *error = std::error_code(errno, std::generic_category());
  }
  return f;
}

std::error_code Rename(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::rename(PathOf(from), PathOf(to), ec);
  return ec;
}

std::error_code Remove(const std::string& name) {
  std::error_code ec;
  fs::remove(PathOf(name), ec);
  return ec;
}

std::error_code MakeFolders(const std::string& name) {
  std::error_code ec;
  const fs::path path = PathOf(name);
  fs::create_directories(path, ec);
  if (ec && fs::is_directory(path)) ec.clear();
  return ec;
}

bool Exists(const std::string& name) {
  std::error_code ec;
  return fs::exists(PathOf(name), ec);
}

bool IsFolder(const std::string& name) {
  std::error_code ec;
  return fs::is_directory(PathOf(name), ec);
}

bool IsFile(const std::string& name) {
  std::error_code ec;
  return fs::is_regular_file(PathOf(name), ec);
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return fs::equivalent(PathOf(a), PathOf(b), ec) && !ec;
}

std::error_code SizeOf(const std::string& name, std::uintmax_t* size) {
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(PathOf(name), ec);
  if (!ec) *size = n;
  return ec;
}

std::error_code ListFolder(const std::string& name, std::vector<std::string>* entries) {
  std::error_code ec;
  std::vector<std::string> found;
  for (fs::directory_iterator it(PathOf(name), ec), end; !ec && it != end; it.increment(ec))
    found.push_back(NameOf(it->path().filename()));
  if (!ec) *entries = std::move(found);
  return ec;
}

std::string CurrentFolder() {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  return ec ? std::string() : NameOf(here);
}

std::vector<std::string> ArgumentsOf(int argc, char** argv) {
  std::vector<std::string> arguments;
#ifdef _WIN32
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
  }
#endif
  for (int i = 0; i < argc; ++i) arguments.push_back(argv[i] ? argv[i] : "");
  return arguments;
}

}  // namespace zorv::files
