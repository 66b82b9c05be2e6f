// A settings file or a kept snapshot as it may be found on disk: ours,
// damaged, or anything.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "SettingsStore.h"
#include "Zorv_protocol.h"
#include "ZorvSDI12.h"

namespace {
template <std::size_t N>
void CheckEnds(const std::array<char, N>& field) {
  if (strnlen(field.data(), N) >= N) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader hands the parser the file's bytes with a zero after them.
  const std::string text(reinterpret_cast<const char*>(data), size);
  ZorvSDI12 sdi(nullptr, nullptr);
  const ResultCode r = Zorv_protocol::ParseInfoText(text.c_str(), &sdi, nullptr);
  if (r != 1 && r != zorv::kErrNotUnderstood) __builtin_trap();
  CheckEnds(sdi.calibration);
  CheckEnds(sdi.calibration2);
  CheckEnds(sdi.serialNumber);
  if (r == 1 && sdi.address == '\0') __builtin_trap();

  // A snapshot is a settings file with lines of its own after it.
  zorv::SensorSnapshot snapshot;
  const bool parsed = zorv::SettingsStore::Parse(text, &snapshot);
  if (parsed != (r == 1)) __builtin_trap();
  if (parsed && (snapshot.notHeld & ~zorv::kSettingsRestored) != 0) __builtin_trap();
  return 0;
}
