// The stored settings of the Win32 face: one key of the current user's
// registry per group, "Software\<organization>\<group>", made when missing.
// Numbers are REG_DWORD and texts REG_SZ, so the values read the same as
// those an earlier updater left there.
#include <windows.h>

#include <charconv>
#include <cstring>
#include <cstdint>
#include <vector>

#include "StoredValues.h"
#include "WideText.h"

namespace zorv::web {
namespace {

using win32::Narrow;
using win32::Wide;

constexpr int kReadAttempts = 3;

class RegistryValues final : public StoredValues {
 public:
  explicit RegistryValues(HKEY key) : key_(key) {}
  ~RegistryValues() override {
    if (key_) RegCloseKey(key_);
  }
  RegistryValues(const RegistryValues&) = delete;
  RegistryValues& operator=(const RegistryValues&) = delete;

  bool Has(const std::string& name) const override {
    DWORD type = 0;
    return key_ && RegQueryValueExW(key_, Wide(name).c_str(), nullptr, &type, nullptr, nullptr) == ERROR_SUCCESS;
  }

  std::string Text(const std::string& name, const std::string& fallback) const override {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!Read(name, &type, &data)) return fallback;
    switch (type) {
      case REG_SZ:
      case REG_EXPAND_SZ: return Narrow(AsText(data));
      case REG_DWORD: return std::to_string(static_cast<std::int32_t>(AsDword(data)));
      default: return fallback;
    }
  }

  int Number(const std::string& name, int fallback) const override {
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!Read(name, &type, &data)) return fallback;
    if (type == REG_DWORD && data.size() == sizeof(DWORD)) return static_cast<std::int32_t>(AsDword(data));
    if (type != REG_SZ && type != REG_EXPAND_SZ) return fallback;
    // A number kept as text (by hand, or by a tool) counts when it is one whole.
    const std::string text = Narrow(AsText(data));
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty() ? value : fallback;
  }

  void SetText(const std::string& name, const std::string& value) override {
    const std::wstring wide = Wide(value);
    const DWORD bytes = static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t));
    Write(name, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()), bytes);
  }

  void SetNumber(const std::string& name, int value) override {
    const DWORD dword = static_cast<DWORD>(value);
    Write(name, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), sizeof dword);
  }

  bool Flush() override {
    const bool ok = key_ && !writeFailed_ && RegFlushKey(key_) == ERROR_SUCCESS;
    writeFailed_ = false;
    return ok;
  }

 private:
  bool Read(const std::string& name, DWORD* type, std::vector<BYTE>* data) const {
    if (!key_) return false;
    const std::wstring wide = Wide(name);
    DWORD size = 0;
    if (RegQueryValueExW(key_, wide.c_str(), nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
    // First the size, then the value; it may grow in between.
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
      data->resize(size);
      if (size == 0) return true;
      const LONG r = RegQueryValueExW(key_, wide.c_str(), nullptr, type, data->data(), &size);
      if (r == ERROR_SUCCESS) {
        data->resize(size);
        return true;
      }
      if (r != ERROR_MORE_DATA) return false;
    }
    return false;
  }

  static std::wstring AsText(const std::vector<BYTE>& data) {
    std::wstring text(data.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
    // A stored string may or may not carry its terminating zeros.
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return text;
  }

  static DWORD AsDword(const std::vector<BYTE>& data) {
    DWORD value = 0;
    if (data.size() >= sizeof value) std::memcpy(&value, data.data(), sizeof value);
    return value;
  }

  void Write(const std::string& name, DWORD type, const BYTE* data, DWORD size) {
    if (!key_ || RegSetValueExW(key_, Wide(name).c_str(), 0, type, data, size) != ERROR_SUCCESS) writeFailed_ = true;
  }

  HKEY key_;
  bool writeFailed_ = false;
};

}  // namespace

std::unique_ptr<StoredValues> OpenStoredValues(const std::string& organization, const std::string& group) {
  const std::wstring path = L"Software\\" + Wide(organization) + L"\\" + Wide(group);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    // Without the key the defaults hold and nothing is kept.
    key = nullptr;
  }
  return std::make_unique<RegistryValues>(key);
}

}  // namespace zorv::web
