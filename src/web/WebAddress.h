// Which addresses the updater hands to the system's browser: only web pages.
// A version finder's answer comes from the network, and the shell's "open"
// runs whatever a file or program address names; both faces ask this first.
#pragma once

#include <string_view>

namespace zorv::web {

// True for an http or https address (scheme in any case) with a host, and
// nothing in it that a shell or a browser would read as a second argument or
// a second line: no blanks, no control characters.
bool IsWebAddress(std::string_view address);

}  // namespace zorv::web
