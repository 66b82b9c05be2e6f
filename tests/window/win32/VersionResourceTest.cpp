// The version the About box names: read from a program file's own
// "040904E4" block, and "" for anything else.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "VersionResource.h"

using zorv::window::win32::FileVersionOf;
using zorv::window::win32::ProgramFileVersion;

namespace {

// A file next to this test program, by its path inside the build tree.
std::wstring BesideThisProgram(const std::wstring& relative) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  folder.resize(folder.find_last_of(L"\\/") + 1);
  return folder + relative;
}

TEST(VersionResource, ThisProgramsOwnFileVersion) { EXPECT_EQ(ProgramFileVersion(), ZORV_FIXTURE_FILE_VERSION); }

TEST(VersionResource, TheUpdatersVersionIsTheProjects) {
  EXPECT_EQ(FileVersionOf(BesideThisProgram(L"..\\src\\window\\win32\\zorvbsl.exe")), ZORV_FILE_VERSION);
}

TEST(VersionResource, NothingButTheUsEnglishWindowsBlockCounts) {
  const struct {
    const wchar_t* file;
    const char* why;
  } cases[] = {
      {L"zorv_other_block_fixture.dll", "a resource with another block only"},
      {L"web_parts_tests.exe", "a program without a resource"},
      {L"no such program.exe", "no file"},
      {L"", "no name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(FileVersionOf(*c.file ? BesideThisProgram(c.file) : std::wstring()), "");
  }
}

}  // namespace
