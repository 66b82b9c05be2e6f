# What every test may use, on both systems: regular expressions compiled
# here once (TextPattern.h), and where the checkout and zorvbsl-cli are
# (TestPaths.h), written into one generated file of the build.
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/tests/TestPathsOfThisBuild.cpp CONTENT
"// Made by CMake: where this build's tests find the checkout and zorvbsl-cli.
namespace zorvtest::build {
extern const char kCheckout[];
extern const char kCliProgram[];
const char kCheckout[] = \"${PROJECT_SOURCE_DIR}\";
const char kCliProgram[] = \"$<TARGET_FILE:zorvbsl-cli>\";
}  // namespace zorvtest::build
")
add_library(zorv_testhelp STATIC ${CMAKE_CURRENT_LIST_DIR}/TextPattern.cpp ${CMAKE_CURRENT_LIST_DIR}/TestPaths.cpp
  ${CMAKE_BINARY_DIR}/tests/TestPathsOfThisBuild.cpp)
target_include_directories(zorv_testhelp PUBLIC ${CMAKE_CURRENT_LIST_DIR})
