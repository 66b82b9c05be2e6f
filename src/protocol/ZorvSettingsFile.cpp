// The sensor settings snapshot and the settings file that keeps it across a
// failed update: the file is often the only copy of a sensor's calibration.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "Platform.h"
#include "ProductTypes.h"
#include "Zorv_protocol.h"
#include "ZorvSDI12.h"

using namespace zorv;

namespace {
constexpr const char* kModule = "Zorv_protocol";

// A settings file is a few hundred bytes; anything far larger is not one.
constexpr long kSettingsFileMaxBytes = 1L << 20;
// Written first, then renamed over the settings file.
constexpr const char* kTempSuffix = ".tmp";

constexpr const char* kHeader = "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n";
constexpr const char* kTypeLine = "type=\"Digital Sensor\"\r\n";
constexpr const char* kKeyType = "type";
constexpr const char* kTypeValue = "Digital Sensor\"";
constexpr const char* kKeyAddressInt = "addressInt";
constexpr const char* kKeyCalibration = "calibration";
constexpr const char* kKeyCalibration2 = "calibration2";
constexpr const char* kKeySerialNumber = "sn";
constexpr char kQuote = '"';
constexpr char kDefaultAddress = '0';

// System error numbers the restore reports under codes of its own.
constexpr int kSysNotFound = ENOENT;
constexpr int kSysAccessDenied = EACCES;
constexpr int kSysBadHandle = EBADF;

ResultCode LastSystemError() { return -(errno != 0 ? errno : EIO); }

template <std::size_t N>
int Length(const std::array<char, N>& field) {
  return static_cast<int>(strnlen(field.data(), N - 1));
}

template <std::size_t N>
ResultCode WriteText(FILE* f, const char* key, const std::array<char, N>& value) {
  return std::fprintf(f, "%s=\"%.*s\"\r\n", key, Length(value), value.data()) < 0 ? LastSystemError() : kResultOK;
}

ResultCode WriteRecord(FILE* f, const ZorvSDI12& sdi) {
  ResultCode r = std::fputs(kHeader, f) < 0 ? LastSystemError() : kResultOK;
  if (r > 0) r = std::fputs(kTypeLine, f) < 0 ? LastSystemError() : kResultOK;
  if (r > 0) r = WriteText(f, "identity", sdi.identification);
  if (r > 0) r = std::fprintf(f, "address=\"%c\"\r\n", sdi.address) < 0 ? LastSystemError() : kResultOK;
  // The character's code as a signed byte, whatever the signedness of char.
  if (r > 0) {
    r = std::fprintf(f, "addressInt=\"%i\"\r\n", static_cast<int>(static_cast<signed char>(sdi.address))) < 0
            ? LastSystemError()
            : kResultOK;
  }
  if (r > 0) r = WriteText(f, kKeyCalibration, sdi.calibration);
  if (r > 0) r = WriteText(f, kKeyCalibration2, sdi.calibration2);
  if (r > 0) r = WriteText(f, kKeySerialNumber, sdi.serialNumber);
  return r;
}

// Makes the written bytes durable before the rename publishes them.
int SyncFile(FILE* f) { return platform::SyncFile(f); }

// Where a key's value starts: a key counts only at the start of a line and
// directly followed by ="; the same characters inside another value (an
// identity such as "...snow...") or a longer key ("calibration2" for
// "calibration") are not the key.
const char* FindValue(const char* text, const char* key) {
  const std::size_t keyLength = std::strlen(key);
  for (const char* p = std::strstr(text, key); p; p = std::strstr(p + 1, key)) {
    const bool lineStart = p == text || p[-1] == '\n' || p[-1] == '\r';
    if (lineStart && p[keyLength] == '=' && p[keyLength + 1] == kQuote) return p + keyLength + 2;
  }
  return nullptr;
}

enum class TextValue { Missing, Found, Unterminated };

// A value ends at the next double quote, cut to the field. A value the text
// ends in has lost its end: the file was cut short.
template <std::size_t N>
TextValue ReadTextValue(const char* text, const char* key, std::array<char, N>& out) {
  out[0] = '\0';
  const char* v = FindValue(text, key);
  if (!v) return TextValue::Missing;
  const char* end = std::strchr(v, kQuote);
  if (!end) return TextValue::Unterminated;
  std::size_t n = static_cast<std::size_t>(end - v);
  if (n > N - 1) n = N - 1;
  std::memcpy(out.data(), v, n);
  out[n] = '\0';
  return TextValue::Found;
}

// A signed decimal number after leading white space; no digits give 0. Only
// the low byte is used, so the arithmetic wraps instead of overflowing.
std::uint32_t ReadIntValue(const char* v, bool* digits) {
  while (*v != '\0' && std::isspace(static_cast<unsigned char>(*v))) ++v;
  bool negative = false;
  if (*v == '-' || *v == '+') negative = *v++ == '-';
  std::uint32_t value = 0;
  *digits = false;
  for (; *v >= '0' && *v <= '9'; ++v) {
    value = value * 10u + static_cast<std::uint32_t>(*v - '0');
    *digits = true;
  }
  return negative ? 0u - value : value;
}
}  // namespace

ResultCode Zorv_protocol::ParseInfoText(const char* text, ZorvSDI12* sdi, ZorvLog* log) {
  if (!text || !sdi) return kErrMissingArgument;
  const char* type = FindValue(text, kKeyType);
  if (!type || std::strncmp(type, kTypeValue, std::strlen(kTypeValue)) != 0) return kErrNotUnderstood;

  // Everything is parsed before anything is stored, so a damaged file leaves
  // the held values as they were.
  std::array<char, kSDICalibrationMax + 1> calibration{};
  std::array<char, kSDICalibrationMax + 1> calibration2{};
  std::array<char, kSDISerialNumberMax + 1> serialNumber{};
  const TextValue found[] = {ReadTextValue(text, kKeyCalibration, calibration),
                             ReadTextValue(text, kKeyCalibration2, calibration2),
                             ReadTextValue(text, kKeySerialNumber, serialNumber)};
  for (TextValue t : found) {
    if (t == TextValue::Unterminated) {
      LogMessage(log, kLogError, kModule, "ReadInfoFile found a settings file cut short");
      return kErrNotUnderstood;
    }
  }

  char address = kDefaultAddress;
  bool digits = false;
  if (const char* v = FindValue(text, kKeyAddressInt)) {
    if (!std::strchr(v, kQuote)) {
      LogMessage(log, kLogError, kModule, "ReadInfoFile found a settings file cut short");
      return kErrNotUnderstood;
    }
    address = static_cast<char>(ReadIntValue(v, &digits) & 0xFFu);
  }
  if (!digits || address == '\0') {
    // The calibration is still worth restoring; the sensor keeps the address
    // every sensor starts with.
    LogMessage(log, kLogProgress, kModule, "ReadInfoFile found no usable addressInt, using address '%c'",
               kDefaultAddress);
    address = kDefaultAddress;
  }

  sdi->address = address;
  sdi->calibration = calibration;
  sdi->calibration2 = calibration2;
  sdi->serialNumber = serialNumber;
  return kResultOK;
}

ResultCode Zorv_protocol::WriteInfoFile(const char* path) {
  if (!path || path[0] == '\0') return kErrMissingArgument;
  if (instrumentType != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  if (!sdi12) return kErrOutOfMemory;

  const std::string temp = std::string(path) + kTempSuffix;
  errno = 0;
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    const ResultCode r = LastSystemError();
    LogMessage(log, kLogError, kModule, "WriteInfoFile got error %d trying to open settings file %s", -r, path);
    return r;
  }
  errno = 0;
  ResultCode r = WriteRecord(f, *sdi12);
  // A full disk often shows only when the buffered lines reach it.
  if (std::fflush(f) != 0 && r > 0) r = LastSystemError();
  if (r > 0 && SyncFile(f) != 0) r = LastSystemError();
  if (std::fclose(f) != 0 && r > 0) r = LastSystemError();
  if (r > 0) {
    std::error_code ec;
    std::filesystem::rename(temp, path, ec);
    if (ec) r = -(ec.value() != 0 ? ec.value() : EIO);
  }
  if (r < 0) {
    LogMessage(log, kLogError, kModule, "WriteInfoFile got error %d trying to write settings file %s", -r, path);
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return r;
}

ResultCode Zorv_protocol::ReadInfoFile(const char* path) {
  if (!path || path[0] == '\0') return kErrMissingArgument;
  if (instrumentType != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  if (!sdi12) return kErrOutOfMemory;

  // A folder opens for reading on some systems; where it does not, the
  // system calls it access denied.
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return kErrFileAccessDenied;

  errno = 0;
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    switch (errno) {
      case kSysNotFound:
        return kErrFileNotFound;
      case kSysAccessDenied:
        return kErrFileAccessDenied;
      case kSysBadHandle:
        return kErrFileBadHandle;
      default:
        return LastSystemError();
    }
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    const ResultCode r = LastSystemError();
    std::fclose(f);
    return r;
  }
  if (size > kSettingsFileMaxBytes) {
    std::fclose(f);
    LogMessage(log, kLogError, kModule, "ReadInfoFile refused %s: %ld bytes is no settings file", path, size);
    return kErrNotUnderstood;
  }
  std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<std::size_t>(size) + 1]);
  if (!text) {
    std::fclose(f);
    return kErrOutOfMemory;
  }
  std::memset(text.get(), 0, static_cast<std::size_t>(size) + 1);
  errno = 0;
  std::fread(text.get(), 1, static_cast<std::size_t>(size), f);
  const bool failed = std::ferror(f) != 0;
  const ResultCode readError = failed ? LastSystemError() : kResultOK;
  std::fclose(f);
  if (failed) return readError;
  return ParseInfoText(text.get(), sdi12, log);
}

ResultCode Zorv_protocol::ZPSaveInfo(const char* path) {
  if (instrumentType != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  if (!sdi12) return kErrOutOfMemory;
  const ResultCode r = sdi12->SDIGetSensorSettings();
  if (r < 0 && r != kErrIdentification) {
    LogMessage(log, kLogError, kModule, "ZPSaveInfo received error %d trying to collect device settings", r);
    return r;
  }
  snapshotTaken = true;
  const ResultCode w = WriteInfoFile(path);
  if (w < 0) {
    LogMessage(log, kLogError, kModule, "ZPSaveInfo received error %d trying to save device settings to a temp file",
               w);
    return w;
  }
  LogMessage(log, kLogProgress, kModule, "ZPSaveInfo successfully retreived and saved device settings to a temp file");
  return kResultOK;
}

void Zorv_protocol::ReplaceHeldSerialNumber() {
  serialNumberReplaced.reset();
  if (!sdi12 || serialNumberReplacement.empty()) return;
  auto& held = sdi12->serialNumber;
  LogMessage(log, kLogError, kModule, "ReplaceHeldSerialNumber writes serial number \"%s\" in place of \"%s\"",
             serialNumberReplacement.c_str(), held.data());
  serialNumberReplaced = held.data();
  const std::size_t n = std::min(serialNumberReplacement.size(), held.size() - 1);
  std::memcpy(held.data(), serialNumberReplacement.data(), n);
  held[n] = '\0';
}

ResultCode Zorv_protocol::ZPRestoreInfo(const char* path) {
  if (instrumentType != kInstrumentDigitalSensor) return kErrNoSnapshotForType;
  if (!sdi12) return kErrOutOfMemory;
  if (!snapshotTaken) {
    const ResultCode e = ReadInfoFile(path);
    if (e < 0) {
      LogMessage(log, kLogError, kModule, "ZPRestoreInfo received error %d trying to read device settings from %s", e,
                 path ? path : "");
      return e;
    }
    snapshotTaken = true;
    // The file does not keep the sensor type, yet the calibration write needs
    // it to tell whether the sensor keeps a second calibration; without it a
    // restore from the file would drop that calibration. The sensor, running
    // again, tells its type; the address stays the file's.
    const char address = sdi12->address;
    sdi12->SDIGetSensorType();
    sdi12->address = address;
  }
  ReplaceHeldSerialNumber();
  const ResultCode r = sdi12->SDISetSensorSettings();
  if (r >= 0) LogMessage(log, kLogProgress, kModule, "ZPRestoreInfo successfully restored device setting");
  return r;
}
