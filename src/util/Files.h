// Every file and folder operation the updater and its tools make, in one
// place. A name inside the program is UTF-8 text; on Windows each call here
// turns it into the system's wide form, so that a user folder such as
// "C:\Users\Łukasz" works whatever the system's code page. On other systems
// a name is bytes and passes through unchanged.
//
// Failures come back as std::error_code: the system's own number and text
// (ec.message()), never an exception.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace zorv::files {

// The path a UTF-8 name stands for, and back. Bytes that are not UTF-8
// become U+FFFD on Windows rather than an exception.
std::filesystem::path PathOf(std::string_view name);
std::string NameOf(const std::filesystem::path& path);

// The last component of a name ("snapshot.txt" of "C:\Łukasz\snapshot.txt").
std::string FileNameOf(std::string_view name);
// The folder a name lies in; "" for a bare file name.
std::string FolderOf(std::string_view name);
// folder joined with name by the system's separator.
std::string Join(std::string_view folder, std::string_view name);

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// std::fopen for a UTF-8 name (modes as fopen's). Null with errno set when
// the file cannot be opened; *error, when given, is then that error.
std::FILE* Open(const std::string& name, const char* mode, std::error_code* error = nullptr);

// Writes all of bytes to f. When the system takes fewer (a full disk), the
// error says why; what it did take stays written.
std::error_code Write(std::FILE* f, std::string_view bytes);
// Hands what f holds in its buffer to the system and has the system put it
// on the disk, so that a rename after it never publishes bytes still on their
// way (a full disk often shows only here).
std::error_code Flush(std::FILE* f);

// Renames from to to, replacing to when it exists, in one step where the
// system allows it.
std::error_code Rename(const std::string& from, const std::string& to);
// Removes a file or an empty folder; a name that does not exist is no error.
std::error_code Remove(const std::string& name);
// Makes the folder and any missing folder above it; an existing folder is no error.
std::error_code MakeFolders(const std::string& name);

bool Exists(const std::string& name);
bool IsFolder(const std::string& name);
// A plain file: not a folder, nor a device or a pipe.
bool IsFile(const std::string& name);
// Whether two names reach one existing file or folder.
bool SameFile(const std::string& a, const std::string& b);
// The size of a file in bytes.
std::error_code SizeOf(const std::string& name, std::uintmax_t* size);
// The names (not paths) of the entries in a folder, in no set order.
std::error_code ListFolder(const std::string& name, std::vector<std::string>* entries);

// The working folder; "" when the system cannot say.
std::string CurrentFolder();

// The program's arguments as UTF-8, argv[0] first. Windows hands main its
// arguments in the system's code page, where a letter that page lacks is
// lost; there they are read again from the wide command line. Elsewhere
// argv as it came.
std::vector<std::string> ArgumentsOf(int argc, char** argv);

// Fault points, for tests only: the disk's own faults (a full disk, a
// read-only or vanished folder) made to happen on any file system and
// without root. While set, they hold for every name under folder ("": every
// name).
struct Faults {
  std::string folder;
  // Bytes Write may still put on the disk, over all files opened for
  // writing under folder; beyond them it fails with writeError, as a disk
  // fills.
  std::uintmax_t bytesLeft = UINTMAX_MAX;
  int writeError = 0;
  // When not 0: opening for writing, making a folder, renaming and removing
  // fail with this errno value.
  int openError = 0;
};
void SetFaults(const Faults& faults);
void ClearFaults();

}  // namespace zorv::files
