#include "SettingsFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <utility>

#include "Files.h"

namespace zorv {

namespace {
// The lines of the settings file have always been logged under this name.
constexpr const char* kModule = "Zorv_protocol";

// A settings file is a few hundred bytes; anything far larger is not one.
constexpr long kSettingsFileMaxBytes = 1L << 20;
// Written first, then renamed over the file.
constexpr const char* kTempSuffix = ".tmp";

constexpr const char* kHeader = "***** Auto-Generated Settings File -- DO NOT EDIT *****\r\n\r\n";
constexpr const char* kLineEnd = "\r\n";
constexpr std::string_view kKeyType = "type";
constexpr std::string_view kTypeValue = "Digital Sensor\"";
constexpr std::string_view kKeyIdentity = "identity";
constexpr std::string_view kKeyAddress = "address";
constexpr std::string_view kKeyAddressInt = "addressInt";
constexpr std::string_view kKeyCalibration = "calibration";
constexpr std::string_view kKeyCalibration2 = "calibration2";
constexpr std::string_view kKeySerialNumber = "sn";
constexpr char kQuote = '"';
constexpr char kAssign = '=';
constexpr char kDefaultAddress = '0';
constexpr unsigned kLowByte = 0xFFu;

// System error numbers a read reports under codes of its own.
constexpr int kSysNotFound = ENOENT;
constexpr int kSysAccessDenied = EACCES;
constexpr int kSysBadHandle = EBADF;

ResultCode NegatedErrno() { return -(errno != 0 ? errno : EIO); }

std::string Line(std::string_view key, std::string_view value) {
  std::string line(key);
  line += kAssign;
  line += kQuote;
  line += value;
  line += kQuote;
  return line + kLineEnd;
}

// Where a key's value starts, or npos: a key counts only at the start of a
// line and directly followed by ="; the same characters inside another value
// (an identity such as "...snow...") or a longer key ("calibration2" for
// "calibration") are not the key.
std::size_t ValueStart(std::string_view text, std::string_view key) {
  for (std::size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    const bool lineStart = at == 0 || text[at - 1] == '\n' || text[at - 1] == '\r';
    const std::size_t assign = at + key.size();
    if (lineStart && assign + 1 < text.size() && text[assign] == kAssign && text[assign + 1] == kQuote) {
      return assign + 2;
    }
  }
  return std::string_view::npos;
}

enum class TextValue { Missing, Found, Unterminated };

// A stored value ends at the next double quote, cut to max. A value the text
// ends in has lost its end: the file was cut short.
TextValue ReadTextValue(std::string_view text, std::string_view key, std::size_t max, std::string* out) {
  out->clear();
  const std::size_t start = ValueStart(text, key);
  if (start == std::string_view::npos) return TextValue::Missing;
  const std::size_t end = text.find(kQuote, start);
  if (end == std::string_view::npos) return TextValue::Unterminated;
  *out = text.substr(start, std::min(end - start, max));
  return TextValue::Found;
}

// A signed decimal number after leading white space; no digits give 0. Only
// the low byte is used, so the arithmetic wraps instead of overflowing.
std::uint32_t ReadIntValue(std::string_view v, bool* digits) {
  std::size_t i = 0;
  while (i < v.size() && std::isspace(static_cast<unsigned char>(v[i]))) ++i;
  bool negative = false;
  if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
  std::uint32_t value = 0;
  *digits = false;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) {
    value = value * 10u + static_cast<std::uint32_t>(v[i] - '0');
    *digits = true;
  }
  return negative ? 0u - value : value;
}
}  // namespace

SettingsFile::SettingsFile(std::string path, LogFile* log) : path_(std::move(path)), log_(log) {}

std::string SettingsFile::Text(const SensorSettings& s) {
  std::string text = kHeader;
  text += Line(kKeyType, std::string_view(kTypeValue.data(), kTypeValue.size() - 1));
  text += Line(kKeyIdentity, s.identity);
  text += Line(kKeyAddress, std::string(1, s.address));
  // The character's code as a signed byte, whatever the signedness of char.
  text += Line(kKeyAddressInt, std::to_string(static_cast<int>(static_cast<signed char>(s.address))));
  text += Line(kKeyCalibration, s.calibration);
  text += Line(kKeyCalibration2, s.calibration2);
  text += Line(kKeySerialNumber, s.serialNumber);
  return text;
}

std::string SettingsFile::Value(std::string_view text, std::string_view key) {
  const std::size_t start = ValueStart(text, key);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find(kQuote, start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

ResultCode SettingsFile::Parse(std::string_view text, SensorSettings* out, LogFile* log) {
  if (!out) return kErrMissingArgument;
  // The values that go back into a sensor end at a zero byte, as they always
  // have; the identity, which never goes back, is read from the whole text
  // like the lines a snapshot adds.
  const std::string_view stored = text.substr(0, text.find('\0'));
  const std::size_t type = ValueStart(stored, kKeyType);
  if (type == std::string_view::npos || stored.substr(type, kTypeValue.size()) != kTypeValue) {
    return kErrNotUnderstood;
  }

  SensorSettings parsed;
  const TextValue found[] = {
      ReadTextValue(stored, kKeyCalibration, kSDICalibrationMax, &parsed.calibration),
      ReadTextValue(stored, kKeyCalibration2, kSDICalibrationMax, &parsed.calibration2),
      ReadTextValue(stored, kKeySerialNumber, kSDISerialNumberMax, &parsed.serialNumber)};
  for (TextValue t : found) {
    if (t == TextValue::Unterminated) {
      LogMessage(log, kLogError, kModule, "ReadInfoFile found a settings file cut short");
      return kErrNotUnderstood;
    }
  }

  char address = kDefaultAddress;
  bool digits = false;
  const std::size_t addressInt = ValueStart(stored, kKeyAddressInt);
  if (addressInt != std::string_view::npos) {
    if (stored.find(kQuote, addressInt) == std::string_view::npos) {
      LogMessage(log, kLogError, kModule, "ReadInfoFile found a settings file cut short");
      return kErrNotUnderstood;
    }
    address = static_cast<char>(ReadIntValue(stored.substr(addressInt), &digits) & kLowByte);
  }
  if (!digits || address == '\0') {
    // The calibration is still worth restoring; the sensor keeps the address
    // every sensor starts with.
    LogMessage(log, kLogProgress, kModule, "ReadInfoFile found no usable addressInt, using address '%c'",
               kDefaultAddress);
    address = kDefaultAddress;
  }
  parsed.address = address;
  parsed.identity = Value(text, kKeyIdentity);
  *out = std::move(parsed);
  return kResultOK;
}

ResultCode SettingsFile::Read(SensorSettings* out) const {
  if (path_.empty() || !out) return kErrMissingArgument;
  // A folder opens for reading on some systems; where it does not, the
  // system calls it access denied.
  if (files::IsFolder(path_)) return kErrFileAccessDenied;

  errno = 0;
  FILE* f = files::Open(path_, "rb");
  if (!f) {
    switch (errno) {
      case kSysNotFound:
        return kErrFileNotFound;
      case kSysAccessDenied:
        return kErrFileAccessDenied;
      case kSysBadHandle:
        return kErrFileBadHandle;
      default:
        return NegatedErrno();
    }
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    const ResultCode r = NegatedErrno();
    std::fclose(f);
    return r;
  }
  if (size > kSettingsFileMaxBytes) {
    std::fclose(f);
    LogMessage(log_, kLogError, kModule, "ReadInfoFile refused %s: %ld bytes is no settings file", path_.c_str(),
               size);
    return kErrNotUnderstood;
  }
  const std::size_t length = static_cast<std::size_t>(size);
  std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
  if (!text) {
    std::fclose(f);
    return kErrOutOfMemory;
  }
  std::memset(text.get(), 0, length + 1);
  errno = 0;
  std::fread(text.get(), 1, length, f);
  const bool failed = std::ferror(f) != 0;
  const ResultCode readError = failed ? NegatedErrno() : kResultOK;
  std::fclose(f);
  if (failed) return readError;
  return Parse(std::string_view(text.get(), length), out, log_);
}

ResultCode SettingsFile::Write(const SensorSettings& settings, SystemError* why) const {
  if (path_.empty()) return kErrMissingArgument;
  bool opened = false;
  SystemError error;
  const ResultCode r = PutInPlace(Text(settings), &opened, &error);
  if (r < 0) {
    LogMessage(log_, kLogError, kModule,
               opened ? "WriteInfoFile got error %d trying to write settings file %s"
                      : "WriteInfoFile got error %d trying to open settings file %s",
               -r, path_.c_str());
    if (error) LogMessage(log_, kLogError, kModule, "%s: %s", path_.c_str(), Describe(error).c_str());
  }
  if (why) *why = error;
  return r;
}

ResultCode SettingsFile::WriteWhole(std::string_view text, SystemError* why) const {
  if (path_.empty()) return kErrMissingArgument;
  bool opened = false;
  SystemError error;
  const ResultCode r = PutInPlace(text, &opened, &error);
  if (why) *why = error;
  return r;
}

namespace {
// The code a failed write has always returned: the negated errno value. A
// Windows number has its own account in why, and the errno value the C
// library set for it (a file held open is EACCES) as the code.
ResultCode Negated(const std::error_code& ec, SystemError* why) {
  const int number = ec.category() == std::generic_category() ? ec.value() : errno;
  *why = SystemErrorOf(ec);
  return -(number > 0 ? number : EIO);
}
}  // namespace

ResultCode SettingsFile::PutInPlace(std::string_view text, bool* opened, SystemError* why) const {
  const std::string temp = path_ + kTempSuffix;
  std::error_code ec;
  FILE* f = files::Open(temp, "wb", &ec);
  *opened = f != nullptr;
  if (!f) return Negated(ec, why);
  // A full disk often shows only when the buffered bytes reach it, and the
  // bytes reach the disk before the rename publishes them: a computer that
  // dies right after, or a disk that filled on the way, must never leave a
  // file cut short under the name.
  ec = files::Write(f, text);
  if (!ec) ec = files::Flush(f);
  errno = 0;
  if (std::fclose(f) != 0 && !ec) ec = std::error_code(errno != 0 ? errno : EIO, std::generic_category());
  if (!ec) ec = files::Rename(temp, path_);
  if (!ec) return kResultOK;
  files::Remove(temp);
  return Negated(ec, why);
}

}  // namespace zorv
