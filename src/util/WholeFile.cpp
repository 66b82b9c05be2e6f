/*
 * Reads in fixed chunks into a local string, with the handle closed by FileCloser on any return,
 * and moves the string into *bytes only after an error-free read.
 */
#include "WholeFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "Files.h"

namespace zorv {

namespace {

constexpr std::size_t kChunkSize = 4096;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

bool Fail(int* error, int code) {
  if (error) *error = code;
  return false;
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::string* bytes, std::size_t maxBytes, int* error) {
  errno = 0;
  const std::unique_ptr<std::FILE, FileCloser> f(files::Open(path, "rb"));
  if (!f) return Fail(error, errno ? errno : ENOENT);
  std::string read;
  try {
    char chunk[kChunkSize];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
      // Cannot overflow: each append keeps read.size() within maxBytes, so the room left is exact;
      // with maxBytes 5000 and 4096 held, any chunk over 904 fails.
      if (n > maxBytes - read.size()) return Fail(error, EFBIG);
      read.append(chunk, n);
    }
  } catch (const std::bad_alloc&) {
    return Fail(error, ENOMEM);
  }
  if (std::ferror(f.get())) return Fail(error, errno ? errno : EIO);
  *bytes = std::move(read);
  return true;
}

}  // namespace zorv
