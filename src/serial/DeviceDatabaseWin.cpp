// The port list's device database on Windows: the device-setup functions'
// "Ports" class, with each device's port name from its hardware key, its
// friendly name and its instance identifier; and the COM names the system
// knows outside it, from its DOS device names and its serial port map.
#include <windows.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "CommPortEnum.h"
#include "SerialBackend.h"

namespace zorv {

namespace {

constexpr const char* kPortsClass = "Ports";
constexpr const char* kPortNameValue = "PortName";
constexpr const char* kLegacyPortFormat = "COM%d";
// Windows NT before 2000 has no device-setup database worth asking.
constexpr DWORD kFirstVersionWithDatabase = 5;
// What the probe of a fixed port takes as "there, but held or not answering".
constexpr DWORD kProbeBusyErrors[] = {ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE, ERROR_SHARING_VIOLATION,
                                      ERROR_SEM_TIMEOUT};
// The serial port map: one value a port, its data the port's name.
constexpr const wchar_t* kSerialCommKey = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";
constexpr std::wstring_view kComPrefix = L"COM";
// The DOS device names come as one list whose size is known only by asking
// with a buffer: it grows from the first size to the last before giving up.
constexpr DWORD kDosNamesFirstChars = 16384;
constexpr DWORD kDosNamesLastChars = 1u << 22;

// "COM5" for COMn in any case, nothing for any other name.
void AddComName(std::wstring_view name, std::vector<std::string>* names) {
  while (!name.empty() && name.back() == L'\0') name.remove_suffix(1);
  if (name.size() <= kComPrefix.size() || name.size() > kCommPortNameChars) return;
  std::string narrow;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const wchar_t c = name[i];
    if (i < kComPrefix.size()) {
      if (c != kComPrefix[i] && c != kComPrefix[i] - L'A' + L'a') return;
      narrow += static_cast<char>(kComPrefix[i]);
    } else {
      if (c < L'0' || c > L'9') return;
      narrow += static_cast<char>(c);
    }
  }
  names->push_back(std::move(narrow));
}

void AddDosDeviceNames(std::vector<std::string>* names) {
  for (DWORD chars = kDosNamesFirstChars; chars <= kDosNamesLastChars; chars *= 2) {
    std::wstring all(chars, L'\0');
    const DWORD got = QueryDosDeviceW(nullptr, all.data(), chars);
    if (got == 0) {
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) continue;
      return;
    }
    all.resize(got);
    // Names, each ended by a zero, the list by another.
    for (std::size_t at = 0; at < all.size();) {
      std::size_t end = all.find(L'\0', at);
      if (end == std::wstring::npos) end = all.size();
      AddComName(std::wstring_view(all).substr(at, end - at), names);
      at = end + 1;
    }
    return;
  }
}

void AddSerialCommNames(std::vector<std::string>* names) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return;
  DWORD values = 0, longestName = 0, longestData = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, &longestName,
                       &longestData, nullptr, nullptr) == ERROR_SUCCESS) {
    std::wstring valueName(longestName + 1, L'\0');
    std::wstring data(longestData / sizeof(wchar_t) + 1, L'\0');
    for (DWORD i = 0; i < values; ++i) {
      DWORD nameChars = longestName + 1;
      DWORD bytes = longestData;
      DWORD type = 0;
      if (RegEnumValueW(key, i, valueName.data(), &nameChars, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                        &bytes) != ERROR_SUCCESS ||
          type != REG_SZ) {
        continue;
      }
      // A registry string need not end in a zero.
      AddComName(std::wstring_view(data.data(), bytes / sizeof(wchar_t)), names);
    }
  }
  RegCloseKey(key);
}

std::string PortNameOf(HDEVINFO set, SP_DEVINFO_DATA* device) {
  HKEY key = SetupDiOpenDevRegKey(set, device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return "";
  char value[kCommPortPortNameReadChars + 1] = {};
  DWORD size = sizeof value;
  DWORD type = 0;
  const LONG r = RegQueryValueExA(key, kPortNameValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  if (r != ERROR_SUCCESS || type != REG_SZ) return "";
  value[sizeof value - 1] = '\0';  // a registry string need not end in a zero
  return value;
}

std::optional<std::string> FriendlyNameOf(HDEVINFO set, SP_DEVINFO_DATA* device) {
  char value[kCommPortFriendlyNameChars + 1] = {};
  DWORD type = 0;
  if (!SetupDiGetDeviceRegistryPropertyA(set, device, SPDRP_FRIENDLYNAME, &type, reinterpret_cast<BYTE*>(value),
                                         sizeof value, nullptr)) {
    return std::nullopt;
  }
  value[sizeof value - 1] = '\0';
  return std::string(value);
}

std::optional<std::string> InstanceIdOf(HDEVINFO set, SP_DEVINFO_DATA* device) {
  char value[kCommPortInstanceIdChars + 1] = {};
  if (!SetupDiGetDeviceInstanceIdA(set, device, value, sizeof value, nullptr)) return std::nullopt;
  return std::string(value);
}

class DeviceDatabaseWin : public DeviceDatabase {
 public:
  explicit DeviceDatabaseWin(std::vector<std::string> extraPorts) : extraPorts_(std::move(extraPorts)) {}
  ~DeviceDatabaseWin() override { Release(); }
  DeviceDatabaseWin(const DeviceDatabaseWin&) = delete;
  DeviceDatabaseWin& operator=(const DeviceDatabaseWin&) = delete;

  bool Available() override {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (!GetVersionExA(&version)) return false;
#pragma GCC diagnostic pop
    return !(version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion < kFirstVersionWithDatabase);
  }

  bool ListPorts(std::vector<PortDevice>* devices) override {
    devices->clear();
    Release();
    const bool ok = ReadClass(devices);
    for (const std::string& name : extraPorts_) {
      bool known = false;
      for (const PortDevice& d : *devices) known = known || d.portName == name;
      if (!known) devices->push_back(PortDevice{name, std::nullopt, std::nullopt, ""});
    }
    return ok;
  }

  // Without administrator rights the system refuses; the caller goes on.
  bool WriteFriendlyName(const PortDevice& device, const std::string& friendlyName) override {
    if (set_ == INVALID_HANDLE_VALUE || device.handle.empty()) return false;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    char* end = nullptr;
    const unsigned long index = std::strtoul(device.handle.c_str(), &end, 10);
    if (*end != '\0' || !SetupDiEnumDeviceInfo(set_, static_cast<DWORD>(index), &data)) return false;
    const DWORD bytes = static_cast<DWORD>(friendlyName.size() + 1);
    return SetupDiSetDeviceRegistryPropertyA(set_, &data, SPDRP_FRIENDLYNAME,
                                             reinterpret_cast<const BYTE*>(friendlyName.c_str()), bytes) != FALSE;
  }

  bool PortBusy(const std::string& name) override { return CommPortHeldElsewhere(name); }

  LegacyPort LegacyPortAt(int index) override {
    char name[sizeof "COM" + 12];
    std::snprintf(name, sizeof name, kLegacyPortFormat, index + 1);
    return LegacyPort{name, index + 1};
  }

  ProbeResult ProbePort(const std::string& name) override {
    const int err = port::TryExclusive(name.c_str());
    if (err == 0) return ProbeResult::Free;
    for (DWORD busy : kProbeBusyErrors) {
      if (static_cast<DWORD>(err) == busy) return ProbeResult::Busy;
    }
    return ProbeResult::Absent;
  }

  // Both of the system's own registers: a port mapped by hand may be in
  // the one and not the other.
  std::vector<std::string> KnownPortNames() override {
    std::vector<std::string> names;
    AddDosDeviceNames(&names);
    AddSerialCommNames(&names);
    return names;
  }

 private:
  // The device list stays open until the next listing or the end of this
  // object, so that a device can be renamed by its place in it.
  bool ReadClass(std::vector<PortDevice>* devices) {
    DWORD needed = 0;
    GUID guid{};
    if (!SetupDiClassGuidsFromNameA(kPortsClass, &guid, 1, &needed) || needed == 0) return false;
    set_ = SetupDiGetClassDevsA(&guid, nullptr, nullptr, DIGCF_PRESENT);
    if (set_ == INVALID_HANDLE_VALUE) return false;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set_, index, &data); ++index) {
      PortDevice d;
      d.portName = PortNameOf(set_, &data);
      d.friendlyName = FriendlyNameOf(set_, &data);
      d.instanceId = InstanceIdOf(set_, &data);
      d.handle = std::to_string(index);
      devices->push_back(std::move(d));
    }
    return true;
  }

  void Release() {
    if (set_ != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(set_);
    set_ = INVALID_HANDLE_VALUE;
  }

  HDEVINFO set_ = INVALID_HANDLE_VALUE;
  std::vector<std::string> extraPorts_;
};

}  // namespace

std::unique_ptr<DeviceDatabase> MakeSystemDeviceDatabase(std::vector<std::string> extraPorts) {
  return std::make_unique<DeviceDatabaseWin>(std::move(extraPorts));
}

}  // namespace zorv
