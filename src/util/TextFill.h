// Texts with placeholders ("{caption}", "{name}", ...) filled in one pass, so
// a value that itself holds a placeholder's spelling - a file name, a text
// from a device - is put in as it is and never filled again.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zorv {

using TextValues = std::vector<std::pair<std::string, std::string>>;

// pattern with each placeholder of values replaced by its value; a
// placeholder not in values stays as written.
std::string FillText(const std::string& pattern, const TextValues& values);

}  // namespace zorv
