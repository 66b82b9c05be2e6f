// The sensor firmware this updater carries, converted at build time from its
// TI-Text source under firmware/. The expected length and character sum are
// kept here, apart from the data, so that the check catches data that do not
// match what was meant to be shipped.
#pragma once

#include <cstdint>

namespace zorv {

extern const char kCarriedImageHeader[];               // "DGZ9 3.98"
extern const char kCarriedImageText[];                 // image text, zero-terminated
inline constexpr std::uint32_t kCarriedImageLength = 63436;
inline constexpr std::uint32_t kCarriedImageSum = 3691577;
extern const std::uint16_t kCarriedImageVectors[16];   // 0xFFE0..0xFFFE

}  // namespace zorv
