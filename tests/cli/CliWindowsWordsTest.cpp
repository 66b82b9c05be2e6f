// zorvbsl-cli.exe as a Windows user reads it, run as a program of its own:
// its help speaks of COM ports and %APPDATA%, and its port list names the
// COM port wine maps to a simulator (ZORV_TEST_PORT, scripts/windows-check.sh),
// which no device database entry announces.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Upper bound on the wait for the child to exit once its output has ended; if it is still running
// then, GetExitCodeProcess reports STILL_ACTIVE and the exit-code assertions fail.
constexpr DWORD kProgramMs = 60000;

struct Ran {
  // Starts at 1, so a pipe or process that could not be created reads as a failed run and not as
  // success.
  DWORD exitCode = 1;
  std::string output;
};

// Returns the running test executable's folder, up to and including its last slash or backslash,
// followed by the relative path.
std::wstring BesideThisProgram(const std::wstring& relative) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring folder = self;
  // With no separator, npos + 1 wraps to 0, so only the relative path is returned.
  folder.resize(folder.find_last_of(L"\\/") + 1);
  return folder + relative;
}

// zorvbsl-cli.exe with arguments, its standard output and error read to
// their end.
Ran RunCli(const std::wstring& arguments) {
  Ran ran;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return ran;
  // Only the write end goes to the child; the read end stays with the test.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  const std::wstring program = BesideThisProgram(L"..\\src\\cli\\zorvbsl-cli.exe");
  // The program path is quoted so a folder with spaces stays one word, while the arguments are
  // appended exactly as given.
  std::wstring line = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  // Both streams share one pipe, so the output holds them interleaved in the order they were
  // written.
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                      &startup, &process);
  // Closing this copy of the write end lets ReadFile see the end of the pipe once the child's
  // copies close; if it stayed open, the read loop would never end.
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return ran;
  }
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) ran.output.append(buffer, got);
  CloseHandle(readEnd);
  WaitForSingleObject(process.hProcess, kProgramMs);
  GetExitCodeProcess(process.hProcess, &ran.exitCode);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return ran;
}

// Drops a trailing '\r' from each line, so CRLF console output compares equal to plain strings; a
// last line without a newline is still kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

TEST(CliWindowsWords, HelpNamesComPortsAndTheRoamingDataFolder) {
  const Ran ran = RunCli(L"--help");
  ASSERT_EQ(ran.exitCode, 0u) << ran.output;
  for (const char* says : {"on the serial port PORT (a COM port such as COM3).",
                           "  -p, --port COMn        a serial port (instead of PORT; may be repeated)",
                           "(default: %APPDATA%\\Zorvane\\ZorvBSL)"}) {
    EXPECT_NE(ran.output.find(says), std::string::npos) << says;
  }
  // These POSIX-style words must not appear anywhere in the Windows help.
  for (const char* posixWord : {"/dev/", "~/", ".local/share", "PATH"}) {
    EXPECT_EQ(ran.output.find(posixWord), std::string::npos) << posixWord;
  }
  // The same help follows a usage error.
  const Ran wrong = RunCli(L"--bogus");
  // An unknown option is a usage error and must end with exit code 2, not 0.
  EXPECT_EQ(wrong.exitCode, 2u);
  EXPECT_NE(wrong.output.find("%APPDATA%\\Zorvane\\ZorvBSL"), std::string::npos) << wrong.output;
}

TEST(CliWindowsWords, PortListNamesTheMappedPort) {
  const char* port = std::getenv("ZORV_TEST_PORT");
  // Skipped, not failed, when the variable is unset or empty.
  if (!port || !*port) GTEST_SKIP() << "ZORV_TEST_PORT is not set: no COM port mapped to a simulator";
  const Ran ran = RunCli(L"--list-ports");
  ASSERT_EQ(ran.exitCode, 0u) << ran.output;
  int seen = 0;
  for (const std::string& line : Lines(ran.output)) {
    // rfind at position 0 is a prefix test; requiring the space after the name keeps a COM1 line
    // from matching COM11.
    if (line.rfind(std::string(port) + " ", 0) != 0) continue;
    ++seen;
    // No device database entry names the mapped port, so only the generic description may follow
    // its name.
    EXPECT_EQ(line, std::string(port) + " Communications Port");
  }
  // The port must be listed exactly once.
  EXPECT_EQ(seen, 1) << ran.output;
}

}  // namespace
