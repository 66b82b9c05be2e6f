// The port list's device database on Windows: the device-setup functions'
// "Ports" class, with each device's port name from its hardware key, its
// friendly name and its instance identifier.
#include <windows.h>
#include <setupapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>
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

  ProbeResult ProbeLegacyPort(const std::string& name) override {
    const int err = port::TryExclusive(name.c_str());
    if (err == 0) return ProbeResult::Free;
    for (DWORD busy : kProbeBusyErrors) {
      if (static_cast<DWORD>(err) == busy) return ProbeResult::Busy;
    }
    return ProbeResult::Absent;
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
