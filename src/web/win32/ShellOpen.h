// The shell's "open" for a page the version check offers: the person's own
// browser shows it. Only web addresses (IsBrowserAddress) are handed on; a file
// or program address from the network is refused.
#pragma once

#include <string>

namespace zorv::web {

// True when the shell took the address; false when it was refused or the
// shell could not start a browser.
bool OpenWebAddress(const std::string& address);

}  // namespace zorv::web
