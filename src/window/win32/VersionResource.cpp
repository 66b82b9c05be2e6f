/*
 * Reads the FileVersion string from a file's version resource, from the fixed language block
 * kFileVersionKey names. It sizes the resource, loads it, queries the string, trims trailing nulls
 * and narrows it. ProgramFileVersion finds the running program's path and passes it on. Any
 * failure gives an empty string.
 */
#include "VersionResource.h"

#include <windows.h>

#include <vector>

#include "WideText.h"

namespace zorv::window::win32 {
namespace {
// US English, Windows Latin-1: the block the updater's resource has always had.
constexpr const wchar_t* kFileVersionKey = L"\\StringFileInfo\\040904E4\\FileVersion";
constexpr DWORD kPathMax = 32768;
}  // namespace

std::string FileVersionOf(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};
  void* value = nullptr;
  UINT chars = 0;
  if (!VerQueryValueW(block.data(), kFileVersionKey, &value, &chars) || !value || chars == 0) return {};
  // chars counts wide characters and can include the terminator, which is why the trim below is
  // needed.
  std::wstring text(static_cast<const wchar_t*>(value), chars);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return zorv::win32::Narrow(text);
}

std::string ProgramFileVersion() {
  std::wstring path(kPathMax, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), kPathMax);
  // A length equal to the buffer means the path was cut short, so no version is read from a wrong
  // path.
  if (length == 0 || length >= kPathMax) return {};
  path.resize(length);
  return FileVersionOf(path);
}

}  // namespace zorv::window::win32
