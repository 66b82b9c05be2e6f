#include "TestPaths.h"

namespace zorvtest {
namespace build {
// In the build's generated file.
extern const char kCheckout[];
extern const char kCliProgram[];
}  // namespace build

std::string CheckoutPath(const std::string& under) { return std::string(build::kCheckout) + "/" + under; }

const char* CliProgram() { return build::kCliProgram; }

}  // namespace zorvtest
