/*
 * Wraps file and folder calls over std::filesystem and C stdio, turning UTF-8 names into wide
 * paths on Windows. A test-only fault set, guarded by one mutex, sits in front of them. Open,
 * Rename, Remove and MakeFolders ask OpenFault before touching the system. Open records which
 * files opened for writing lie under the fault folder, and Write draws their bytes from one shared
 * budget, failing partway as a full disk would. ClearFaults drops the fault set and the recorded
 * files together.
 */
#include "Files.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#ifndef _WIN32
#include <unistd.h>
#else
#include <io.h>
#endif

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include "WideText.h"
#endif

namespace zorv::files {

namespace fs = std::filesystem;

namespace {

// Guards faults and faultyFiles; Faulty takes no lock itself, so each caller holds this one.
std::mutex faultsLock;
std::optional<Faults> faults;
// The files open for writing under the faults' folder: the disk they fill.
std::set<std::FILE*> faultyFiles;

// The fault that holds for name, if any.
bool Faulty(const std::string& name) {
  // An empty folder matches every name; otherwise it is a plain prefix test, so folder "logs/a"
  // also matches "logs/ab".
  if (!faults) return false;
  const std::string& folder = faults->folder;
  return folder.empty() || name.compare(0, folder.size(), folder) == 0;
}

int OpenFault(const std::string& name) {
  const std::lock_guard<std::mutex> hold(faultsLock);
  return Faulty(name) ? faults->openError : 0;
}

// Any of w, a or + in the mode means the file can be written; "r" or "rb" alone cannot.
bool Writes(const char* mode) { return std::strpbrk(mode, "wa+") != nullptr; }

std::error_code Errno(int number) { return std::error_code(number, std::generic_category()); }

}  // namespace

void SetFaults(const Faults& set) {
  const std::lock_guard<std::mutex> hold(faultsLock);
  faults = set;
}

void ClearFaults() {
  const std::lock_guard<std::mutex> hold(faultsLock);
  faults.reset();
  faultyFiles.clear();
}

namespace {
// A file just opened: whether its writes fill the faults' disk. Also forgets
// a closed file whose address the system gave again.
void NoteOpened(std::FILE* f, const std::string& name, const char* mode) {
  const std::lock_guard<std::mutex> hold(faultsLock);
  if (faults && Writes(mode) && Faulty(name)) {
    faultyFiles.insert(f);
  } else {
    faultyFiles.erase(f);
  }
}
}  // namespace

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
  // Only writing modes meet the open fault; a read-only open always goes on to the system.
  if (const int fault = Writes(mode) ? OpenFault(name) : 0) {
    errno = fault;
    if (error) *error = Errno(fault);
    return nullptr;
  }
  // Cleared so that a failed open which sets no errno can be spotted below.
  errno = 0;
#ifdef _WIN32
  SetLastError(0);
  std::FILE* f = _wfopen(win32::Wide(name).c_str(), win32::Wide(mode).c_str());
  // errno folds several of the system's reasons into one (a file another
  // program holds open is "permission denied"): the system's own number
  // says which, when there is one.
  const DWORD windowsError = f ? 0 : GetLastError();
#else
  std::FILE* f = std::fopen(name.c_str(), mode);
#endif
  if (f) NoteOpened(f, name, mode);
  if (!f) {
    // A failure that left errno at 0 is reported as ENOENT, so a null file never comes with a zero
    // error.
    if (errno == 0) errno = ENOENT;
    if (error) *error = Errno(errno);
#ifdef _WIN32
    // The Windows number, when there is one, replaces the errno one in *error; errno keeps the C
    // library's value.
    if (error && windowsError != 0) *error = std::error_code(static_cast<int>(windowsError), std::system_category());
#endif
  }
  return f;
}

std::error_code Write(std::FILE* f, std::string_view bytes) {
  std::size_t allowed = bytes.size();
  int fault = 0;
  {
    const std::lock_guard<std::mutex> hold(faultsLock);
    if (faults && faultyFiles.count(f) != 0) {
      // Example: with bytesLeft 10, writeError ENOSPC and 25 bytes asked, 10 are written,
      // bytesLeft drops to 0 and ENOSPC is returned; a later call writes nothing and fails the
      // same way.
      if (faults->writeError != 0 && faults->bytesLeft < allowed) {
        allowed = static_cast<std::size_t>(faults->bytesLeft);
        fault = faults->writeError;
      }
      // UINTMAX_MAX stands for no limit and is never counted down.
      if (faults->bytesLeft != UINTMAX_MAX) faults->bytesLeft -= allowed;
    }
  }
  errno = 0;
  const std::size_t wrote = allowed == 0 ? 0 : std::fwrite(bytes.data(), 1, allowed, f);
  // A short fwrite reports the system's error ahead of any injected one.
  if (wrote != allowed) return Errno(errno != 0 ? errno : EIO);
  if (fault != 0) {
    errno = fault;
    return Errno(fault);
  }
  return {};
}

std::error_code Flush(std::FILE* f) {
  errno = 0;
  if (std::fflush(f) != 0) return Errno(errno != 0 ? errno : EIO);
#ifdef _WIN32
  if (!FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)))))
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
  if (fsync(fileno(f)) != 0) return Errno(errno);
#endif
  return {};
}

std::error_code Rename(const std::string& from, const std::string& to) {
  // The target is checked first, so renaming into the fault folder fails even when from lies
  // outside it.
  int fault = OpenFault(to);
  if (fault == 0) fault = OpenFault(from);
  if (fault != 0) return Errno(fault);
#ifdef _WIN32
  // The system's own number: a file another program holds open is a
  // sharing violation, which the C library would call a refused permission.
  const std::wstring target = win32::Wide(to);
  if (MoveFileExW(win32::Wide(from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return {};
  DWORD error = GetLastError();
  // Replacing a file another program holds open is refused as access
  // denied; asking for the file itself tells the sharing violation apart.
  if (error == ERROR_ACCESS_DENIED) {
    // Asking for delete access with full sharing fails with a sharing violation when another
    // handle refuses to share; a handle it does get is closed at once.
    const HANDLE h = CreateFileW(target.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) error = ERROR_SHARING_VIOLATION;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return std::error_code(static_cast<int>(error), std::system_category());
#else
  std::error_code ec;
  fs::rename(PathOf(from), PathOf(to), ec);
  return ec;
#endif
}

std::error_code Remove(const std::string& name) {
  if (const int fault = OpenFault(name)) return Errno(fault);
  std::error_code ec;
  fs::remove(PathOf(name), ec);
  return ec;
}

std::error_code MakeFolders(const std::string& name) {
  if (const int fault = OpenFault(name)) {
    // An existing folder gets past the open fault, keeping the rule that an existing folder is no
    // error.
    if (!IsFolder(name)) return Errno(fault);
  }
  std::error_code ec;
  const fs::path path = PathOf(name);
  fs::create_directories(path, ec);
  // An error is dropped when the folder is there afterwards, whoever made it.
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
  // An error from equivalent, such as a name that does not exist, gives false.
  return fs::equivalent(PathOf(a), PathOf(b), ec) && !ec;
}

std::error_code SizeOf(const std::string& name, std::uintmax_t* size) {
  std::error_code ec;
  const std::uintmax_t n = fs::file_size(PathOf(name), ec);
  // On failure *size is left untouched.
  if (!ec) *size = n;
  return ec;
}

std::error_code ListFolder(const std::string& name, std::vector<std::string>* entries) {
  std::error_code ec;
  std::vector<std::string> found;
  // The loop stops at the first error from opening or stepping; *entries then stays as it was,
  // with no partial list.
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
  // If the wide command line cannot be split, the narrow argv below is used instead.
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 0; i < count; ++i) arguments.push_back(win32::Narrow(wide[i]));
    LocalFree(wide);
    return arguments;
  }
#endif
  // A null argv entry becomes an empty string.
  for (int i = 0; i < argc; ++i) arguments.push_back(argv[i] ? argv[i] : "");
  return arguments;
}

}  // namespace zorv::files
