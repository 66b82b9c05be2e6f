#pragma once
// Where the tests find the checkout's files and the programs they start. The
// folders are written into one generated file of each build (see
// tests/support/CMakeLists.txt), not into the test files' objects: those hold
// no folder name, so a compiler cache serves them to clones in any folder.
#include <string>

namespace zorvtest {

// A file or folder under the checkout's top folder, given with forward
// slashes: CheckoutPath("firmware/DGZ9 3-98.txt").
std::string CheckoutPath(const std::string& under);
// This build's zorvbsl-cli.
const char* CliProgram();

}  // namespace zorvtest
