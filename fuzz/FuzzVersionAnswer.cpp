// The version finder's answer as the server sends it: the version text, then
// the page address. Only http and https addresses may come out of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "VersionAnswer.h"
#include "WebConstants.h"

using namespace zorv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const zorv::web::VersionAnswer a = zorv::web::ParseVersionAnswer(text);
  if (a.version == zorv::web::kVersionParseError) return 0;
  if (a.address.size() > zorv::web::kAddressMaxChars) std::abort();
  if (!(a.address.starts_with("http://") || a.address.starts_with("https://"))) std::abort();
  for (char c : a.address) {
    if (static_cast<unsigned char>(c) < 0x20) std::abort();
  }
  if (a.directDownload != (a.address.find(".exe") != std::string::npos)) std::abort();
  (void)zorv::web::VersionFromText(a.versionText);
  return 0;
}
