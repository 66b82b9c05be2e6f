// The port list's device database on Linux: udev's tty devices. A tty with a
// parent device is hardware (virtual consoles and pseudo-terminals have
// none); a serial-core port whose UART type is unknown is a node without a
// chip behind it, as most of /dev/ttyS* are.
#include <libudev.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "CommPortEnum.h"
#include "SerialBackend.h"

namespace zorv {

namespace {

constexpr const char* kTtySubsystem = "tty";
constexpr const char* kUartTypeAttr = "type";
constexpr const char* kUartTypeUnknown = "0";  // PORT_UNKNOWN
constexpr const char* kLegacyPortFormat = "/dev/ttyS%d";
constexpr const char* kDevPrefix = "/dev/";
constexpr const char* kSysTtyClass = "/sys/class/tty/";

// udev keeps a property's raw bytes in *_ENC with \xNN escapes; the plain
// property has blanks replaced by '_'.
std::string Unescape(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) &&
        std::isxdigit(static_cast<unsigned char>(p[3]))) {
      const char hex[3] = {p[2], p[3], '\0'};
      out += static_cast<char>(std::strtol(hex, nullptr, 16));
      p += 3;
    } else {
      out += *p;
    }
  }
  return out;
}

std::string Trimmed(std::string text) {
  const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && blank(text[first])) ++first;
  return text.substr(first);
}

std::string Property(udev_device* dev, const char* name) {
  const char* v = udev_device_get_property_value(dev, name);
  return v ? v : "";
}

// The device's own vendor or model string: the encoded property, the plain
// one, the hardware database's, and without udev's rules having run, the
// USB device's own attribute.
std::string Naming(udev_device* dev, udev_device* usb, const char* encoded, const char* plain, const char* fromDb,
                   const char* usbAttr) {
  if (const char* v = udev_device_get_property_value(dev, encoded)) return Trimmed(Unescape(v));
  std::string text = Property(dev, plain);
  if (!text.empty()) {
    std::replace(text.begin(), text.end(), '_', ' ');
    return Trimmed(text);
  }
  text = Property(dev, fromDb);
  if (!text.empty()) return Trimmed(text);
  if (usb) {
    if (const char* v = udev_device_get_sysattr_value(usb, usbAttr)) return Trimmed(v);
  }
  return "";
}

std::optional<std::string> FriendlyName(udev_device* dev, udev_device* usb) {
  const std::string vendor =
      Naming(dev, usb, "ID_VENDOR_ENC", "ID_VENDOR", "ID_VENDOR_FROM_DATABASE", "manufacturer");
  const std::string model = Naming(dev, usb, "ID_MODEL_ENC", "ID_MODEL", "ID_MODEL_FROM_DATABASE", "product");
  if (vendor.empty() && model.empty()) return std::nullopt;
  if (vendor.empty()) return model;
  // Many adapters repeat the maker in the product string.
  if (model.empty() || model.rfind(vendor, 0) == 0) return model.empty() ? vendor : model;
  return vendor + " " + model;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Built as the Windows device manager names a USB device, so that the
// maker's cable is recognised by the same rule on both systems.
std::optional<std::string> InstanceId(udev_device* dev, udev_device* usb) {
  std::string vid = Property(dev, "ID_VENDOR_ID");
  std::string pid = Property(dev, "ID_MODEL_ID");
  std::string serial = Property(dev, "ID_SERIAL_SHORT");
  if (usb) {
    const auto attr = [usb](const char* name) {
      const char* v = udev_device_get_sysattr_value(usb, name);
      return std::string(v ? v : "");
    };
    if (vid.empty()) vid = attr("idVendor");
    if (pid.empty()) pid = attr("idProduct");
    if (serial.empty()) serial = Trimmed(attr("serial"));
  }
  if (vid.empty() || pid.empty()) return std::nullopt;
  return Upper("USB\\VID_" + vid + "&PID_" + pid + "\\" + serial);
}

bool HasUart(udev_device* dev) {
  const char* type = udev_device_get_sysattr_value(dev, kUartTypeAttr);
  return !type || Trimmed(type) != kUartTypeUnknown;
}

bool SamePath(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code ea, eb;
  const auto ca = std::filesystem::canonical(a, ea);
  const auto cb = std::filesystem::canonical(b, eb);
  return !ea && !eb && ca == cb;
}

class DeviceDatabaseUdev : public DeviceDatabase {
 public:
  explicit DeviceDatabaseUdev(std::vector<std::string> extraPorts)
      : udev_(udev_new()), extraPorts_(std::move(extraPorts)) {}
  ~DeviceDatabaseUdev() override {
    if (udev_) udev_unref(udev_);
  }
  DeviceDatabaseUdev(const DeviceDatabaseUdev&) = delete;
  DeviceDatabaseUdev& operator=(const DeviceDatabaseUdev&) = delete;

  bool Available() override { return udev_ != nullptr; }

  bool ListPorts(std::vector<PortDevice>* devices) override {
    devices->clear();
    udev_enumerate* e = udev_enumerate_new(udev_);
    if (!e) return false;
    bool ok = udev_enumerate_add_match_subsystem(e, kTtySubsystem) >= 0 && udev_enumerate_scan_devices(e) >= 0;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, ok ? udev_enumerate_get_list_entry(e) : nullptr) {
      udev_device* dev = udev_device_new_from_syspath(udev_, udev_list_entry_get_name(entry));
      if (!dev) continue;
      const char* node = udev_device_get_devnode(dev);
      // In a container sysfs may show ports whose nodes were never made.
      if (node && ::access(node, F_OK) == 0 && udev_device_get_parent(dev) && HasUart(dev)) {
        // The USB device is owned by dev, which is released below.
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
        PortDevice d;
        d.portName = node;
        d.friendlyName = FriendlyName(dev, usb);
        d.instanceId = InstanceId(dev, usb);
        d.handle = udev_device_get_syspath(dev);
        devices->push_back(std::move(d));
      }
      udev_device_unref(dev);
    }
    udev_enumerate_unref(e);
    for (const std::string& path : extraPorts_) {
      const bool known = std::any_of(devices->begin(), devices->end(),
                                     [&](const PortDevice& d) { return SamePath(d.portName, path); });
      if (!known) devices->push_back(PortDevice{path, std::nullopt, std::nullopt, path});
    }
    return ok;
  }

  // udev's names come from the device and its rules; nothing here may change
  // them, so the write fails as it does for a user without the rights.
  bool WriteFriendlyName(const PortDevice&, const std::string&) override { return false; }

  bool PortBusy(const std::string& name) override { return CommPortHeldElsewhere(name); }

  LegacyPort LegacyPortAt(int index) override {
    char name[sizeof("/dev/ttyS") + 12];
    std::snprintf(name, sizeof name, kLegacyPortFormat, index);
    return LegacyPort{name, index};
  }

  ProbeResult ProbePort(const std::string& name) override {
    // The node exists whether or not a chip answers behind it; the kernel
    // knows which UART it found.
    if (name.rfind(kDevPrefix, 0) != 0) return ProbeResult::Absent;
    std::ifstream typeFile(std::string(kSysTtyClass) + name.substr(std::string(kDevPrefix).size()) + "/" +
                           kUartTypeAttr);
    std::string type;
    if (!(typeFile >> type) || type == kUartTypeUnknown) return ProbeResult::Absent;
    switch (port::TryExclusive(name.c_str())) {
      case 0:
        return ProbeResult::Free;
      case port::kInUse:
      case port::kNoPermission:  // (EIO, a chip that does not work, reads as kInUse too)
        return ProbeResult::Busy;
      default:
        return ProbeResult::Absent;
    }
  }

  // Every port the kernel made is in udev's list already: there is no other
  // register of names to fall back on.
  std::vector<std::string> KnownPortNames() override { return {}; }

 private:
  udev* udev_;
  std::vector<std::string> extraPorts_;
};

}  // namespace

std::unique_ptr<DeviceDatabase> MakeSystemDeviceDatabase(std::vector<std::string> extraPorts) {
  return std::make_unique<DeviceDatabaseUdev>(std::move(extraPorts));
}

}  // namespace zorv
