// zorvbsl-cli: the firmware update without a window, for scripts, factory
// lines and machines without a display.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "AppPaths.h"
#include "CliConstants.h"
#include "CliReports.h"
#include "CliPlatform.h"
#include "ConsoleUI.h"
#include "Files.h"
#include "ParallelRun.h"
#include "UpdateRun.h"
#include "LogFile.h"
#include "Sdi12Sensor.h"
#include "InstrumentConnection.h"
#include "ResultCodes.h"
#include "RunTexts.h"
#include "TextFill.h"
#include "UpdateHistory.h"
#include "WholeFile.h"

using namespace zorv;
namespace fs = std::filesystem;

namespace {

// The help; UsageText puts in the words this system has for its ports and
// folders.
const char* kUsage =
    "Usage: zorvbsl-cli [options] [PORT...]\n"
    "\n"
    "Replaces the firmware of the digital sensor plugged into the comm device (VCD or\n"
    "Quickhand) on the serial port PORT ({portExample}).\n"
    "Given several ports, it updates their sensors at once (a parallel update).\n"
    "\n"
    "Options:\n"
    "  -p, --port {portValue}        a serial port (instead of PORT; may be repeated)\n"
    "      --ports-file FILE  the ports to update, one a line (blank lines and\n"
    "                         lines starting with # are skipped)\n"
    "  -factory, --factory    factory mode: firmware files, sensor type, forced updates\n"
    "  -rep, --rep            representative mode: firmware files, forced updates\n"
    "  -f, --firmware FILE    program this TI-Text file instead of the carried image\n"
    "                         (only with -factory or -rep)\n"
    "  -t, --sensor-type T    the sensor type to expect and write back: a number\n"
    "                         (117, or 260-262 for a family) or a type letter (u)\n"
    "                         (only with -factory)\n"
    "  -y, --yes              answer OK to every question\n"
    "  -n, --no               answer Cancel to every question\n"
    "                         (without either, questions are asked on the terminal;\n"
    "                         with no terminal a question is answered Cancel)\n"
    "      --log FILE         the error/log file (default: in the data folder)\n"
    "      --data-folder DIR  folder of the log and the settings file\n"
    "                         (default: {dataFolder})\n"
    "      --json             progress, messages and the result as JSON lines\n"
    "      --plain            plain lines even on a terminal\n"
    "      --settings-file FILE\n"
    "                         the settings to finish an interrupted update with,\n"
    "                         for a sensor found in its loader (default: its\n"
    "                         unfinished snapshot, see the README)\n"
    "      --restore-settings[=FILE]\n"
    "                         write the settings kept in FILE (default: the\n"
    "                         product's settings file in the data folder) back\n"
    "                         into the sensor, without touching its firmware\n"
    "      --list-ports       list the serial ports and exit\n"
    "      --history          print the record of the updates (the data folder's\n"
    "                         \"Z9 Zazad Eravo updates.csv\"), newest first: a table,\n"
    "                         or with --json one line a run; takes no port\n"
    "      --since DATE       with --history: only the runs started at DATE or later\n"
    "                         (YYYY-MM-DD, YYYY-MM-DD HH:MM or YYYY-MM-DD HH:MM:SS,\n"
    "                         local time)\n"
    "      --inspect FILE     check a TI-Text firmware file as an update would read\n"
    "                         it, and print what it would send, drop and leave\n"
    "                         erased, and whether it would accept it (exit status 0)\n"
    "                         or refuse it (1); with --json one line; takes no port\n"
    "  -h, --help             this text\n"
    "\n"
    "Ctrl+C stops the run at the next safe point: before the erase nothing is\n"
    "changed; during the erase or upload the sensor stays in its loader and the\n"
    "next run finishes the update from the saved settings.\n"
    "\n"
    "A parallel update runs each port's update as a process of its own. Its runs\n"
    "cannot ask on the terminal, so it needs --yes or --no. The terminal shows a\n"
    "progress line a port, --plain lines headed by the port, --json each run's\n"
    "events with a \"port\" member; a table (or a JSON \"summary\" line) ends it.\n"
    "Each run keeps its settings file in DATA-FOLDER/ports/PORT; the log is\n"
    "shared and each line names its port. Ctrl+C stops every run at its safe point.\n"
    "\n"
    "Exit status: 0 updated and the settings restored (or, with --restore-settings,\n"
    "the settings restored), 1 failed (the result code is printed), 2 wrong usage,\n"
    "3 the program could not start (damaged firmware image), 4 the firmware was\n"
    "updated but the settings were not all restored: they stay in the settings\n"
    "file, and running the update again (or --restore-settings) puts them back.\n"
    "A parallel update ends with 0 when every sensor was updated and its settings\n"
    "restored, 4 when every sensor got its firmware but at least one kept its\n"
    "settings in its file, and 1 otherwise.\n";

// Each brace-named placeholder in kUsage is replaced by this platform's own word, for example its
// form of a port name.
std::string UsageText() {
  const HelpWords words = PlatformHelpWords();
  return FillText(kUsage, {{"{portExample}", words.portExample},
                           {"{portValue}", words.portValue},
                           {"{dataFolder}", words.dataFolder}});
}

// Filled by ParseArguments and then checked and completed by CheckOptions, which sets port.
struct Options {
  std::string port;
  std::vector<std::string> ports;  // every port given, in order
  // The options a parallel update passes on to each port's run.
  std::vector<std::string> runArgs;
  // Set by kParallelChildOption. RunOnePort then tags its log lines with the port and takes its
  // interrupts from the parent.
  bool parallelChild = false;
  std::string firmware;
  std::string logFile;
  std::string dataFolder;
  std::string sensorType;
  bool factory = false;
  bool rep = false;
  bool json = false;
  bool plain = false;
  bool listPorts = false;
  bool history = false;
  std::string since;  // as given
  std::string inspectFile;
  bool restoreSettings = false;
  std::string restoreFile;  // empty: the product's settings file
  std::string settingsFile;
  AnswerPolicy answers = AnswerPolicy::Ask;
};

// Prints the reason, then the full help, to stderr. It returns kExitUsage so callers can return
// its result directly.
int Usage(const char* why) {
  std::fprintf(stderr, "zorvbsl-cli: %s\n\n%s", why, UsageText().c_str());
  return kExitUsage;
}

// One port a line; blank lines and lines starting with # are skipped.
bool ReadPortsFile(const std::string& path, std::vector<std::string>* ports) {
  // The ports are appended, so ports given earlier with -p or as words keep their places. For
  // example "  COM3 \r\n# spare\n\nCOM4" adds COM3 and then COM4, with spaces, tabs and the \r
  // trimmed from both ends.
  std::string text;
  if (!ReadWholeFile(path, &text)) return false;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // Past the last newline, start moves beyond the text and the loop ends; a last line with no
    // newline still counts.
    start = end + 1;
    const std::size_t from = line.find_first_not_of(" \t\r");
    if (from == std::string::npos || line[from] == '#') continue;
    const std::size_t to = line.find_last_not_of(" \t\r");
    ports->push_back(line.substr(from, to - from + 1));
  }
  return true;
}

// Two names of one device are one port: a sensor cannot be updated twice at once.
bool SamePort(const std::string& a, const std::string& b) {
  // Three tests are tried in turn: the same string, the same file, and then the same normalised
  // absolute path. That makes "/dev/ttyUSB0" and "/dev/../dev/ttyUSB0" equal even when SameFile
  // cannot tell. If absolute fails, the names count as different.
  if (a == b) return true;
  if (files::SameFile(a, b)) return true;
  std::error_code ec;
  const fs::path pa = fs::absolute(files::PathOf(a), ec), pb = fs::absolute(files::PathOf(b), ec);
  return !ec && pa.lexically_normal() == pb.lexically_normal();
}

// A single non-digit character stands for its own byte value, so "u" gives 117. Otherwise the
// whole text must be a decimal number from 1 to 65535: "0", "70000" and "12x" are refused.
bool ParseSensorType(const std::string& text, std::uint32_t* type) {
  if (text.size() == 1 && !std::isdigit(static_cast<unsigned char>(text[0]))) {
    *type = static_cast<unsigned char>(text[0]);
    return true;
  }
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v == 0 || v > 0xFFFF) return false;
  *type = static_cast<std::uint32_t>(v);
  return true;
}

// What a step of main returns when main is to go on.
constexpr int kGoOn = -1;

// Reads the command line into *opt: kGoOn, or the status to exit with (the
// help asked for, or an option that cannot be used).
int ParseArguments(const std::vector<std::string>& args, Options* opt) {
  // args[0] is the program itself and is skipped.
  const std::size_t argc = args.size();
  for (std::size_t i = 1; i < argc; ++i) {
    const std::string& a = args[i];
    // Remembers where this option starts, so that its value, which value() moves i past, is copied
    // into runArgs with it.
    const std::size_t first = i;
    // Options that a parallel update sets for each run itself are not passed on.
    bool passOn = true;
    // Takes the next argument as the value and moves i onto it; returns false when the option is
    // the last argument.
    auto value = [&](std::string* into) {
      if (i + 1 >= argc) return false;
      *into = args[++i];
      return true;
    };
    if (a == "-h" || a == "--help") {
      std::fputs(UsageText().c_str(), stdout);
      return kExitOK;
    } else if (a == "-factory" || a == "--factory") {
      // Factory mode also turns on representative mode, so later checks that need -rep also accept
      // -factory.
      opt->factory = opt->rep = true;
    } else if (a == "-rep" || a == "--rep") {
      opt->rep = true;
    } else if (a == "-p" || a == "--port") {
      std::string port;
      if (!value(&port)) return Usage("--port needs a device path");
      opt->ports.push_back(port);
      passOn = false;
    } else if (a == "--ports-file") {
      std::string file;
      if (!value(&file)) return Usage("--ports-file needs a file");
      if (!ReadPortsFile(file, &opt->ports)) return Usage(("cannot read the ports file " + file).c_str());
      passOn = false;
    } else if (a == kParallelChildOption) {
      opt->parallelChild = true;
      passOn = false;
    } else if (a == "-f" || a == "--firmware") {
      if (!value(&opt->firmware)) return Usage("--firmware needs a file");
    } else if (a == "-t" || a == "--sensor-type") {
      if (!value(&opt->sensorType)) return Usage("--sensor-type needs a type");
    } else if (a == "--log") {
      if (!value(&opt->logFile)) return Usage("--log needs a file");
      passOn = false;
    } else if (a == "--data-folder") {
      if (!value(&opt->dataFolder)) return Usage("--data-folder needs a folder");
      passOn = false;
    } else if (a == "-y" || a == "--yes") {
      opt->answers = AnswerPolicy::Yes;
    } else if (a == "-n" || a == "--no") {
      opt->answers = AnswerPolicy::No;
    } else if (a == "--json") {
      opt->json = true;
      passOn = false;
    } else if (a == "--plain") {
      opt->plain = true;
      passOn = false;
    } else if (a == "--settings-file") {
      if (!value(&opt->settingsFile)) return Usage("--settings-file needs a file");
    } else if (a == "--restore-settings") {
      opt->restoreSettings = true;
      // A file may follow; a port never is a plain file.
      if (i + 1 < argc && args[i + 1].rfind('-', 0) != 0 && files::IsFile(args[i + 1])) opt->restoreFile = args[++i];
    } else if (a.rfind("--restore-settings=", 0) == 0) {
      opt->restoreSettings = true;
      opt->restoreFile = a.substr(std::strlen("--restore-settings="));
      if (opt->restoreFile.empty()) return Usage("--restore-settings= needs a file");
    } else if (a == "--list-ports") {
      opt->listPorts = true;
    } else if (a == "--history") {
      opt->history = true;
    } else if (a == "--since") {
      if (!value(&opt->since)) return Usage("--since needs a date");
    } else if (a == "--inspect") {
      if (!value(&opt->inspectFile)) return Usage("--inspect needs a file");
    } else if (!a.empty() && a[0] == '-') {
      return Usage(("unknown option " + a).c_str());
    } else {
      opt->ports.push_back(a);
      passOn = false;
    }
    // For example "-y -f fw.txt COM3 COM4" leaves runArgs as "-y -f fw.txt", while the ports stay
    // in ports.
    if (passOn) {
      // An option and the value it took.
      for (std::size_t k = first; k <= i; ++k) opt->runArgs.push_back(args[k]);
    }
  }
  return kGoOn;
}

// Options that cannot go together, or values that cannot be used: the usage
// status with the reason, before anything touches a port. kGoOn otherwise.
int CheckOptions(Options* opt, std::uint32_t* sensorType) {
  // Every pair is compared before the empty check, so the first repeated port in the given order
  // is the one named.
  for (std::size_t i = 0; i < opt->ports.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (SamePort(opt->ports[i], opt->ports[j]))
        return Usage(("the port " + opt->ports[i] + " is given twice").c_str());
  if (opt->ports.empty()) return Usage("no serial port given (see --list-ports)");
  // A single-port run uses the first port; a parallel update uses the whole list.
  opt->port = opt->ports[0];
  if (!opt->firmware.empty() && !opt->rep) return Usage("--firmware needs -factory or -rep");
  if (opt->restoreSettings && !opt->firmware.empty()) return Usage("--restore-settings programs no firmware");
  // The type is parsed here, before the factory check, so a malformed value is reported as
  // malformed even without -factory.
  if (!opt->sensorType.empty() && !ParseSensorType(opt->sensorType, sensorType))
    return Usage("--sensor-type must be a number or one letter");
  // Choosing the type a sensor is programmed as is a factory option.
  if (!opt->sensorType.empty() && !opt->factory) return Usage("--sensor-type needs -factory");
  if (!opt->settingsFile.empty() && !files::IsFile(opt->settingsFile))
    return Usage(("--settings-file: no such file " + opt->settingsFile).c_str());
  // Any second port makes this a parallel update; each run then gets its own port.
  const bool parallel = opt->ports.size() > 1;
  if (parallel && opt->answers == AnswerPolicy::Ask)
    return Usage("more than one port given: a parallel update needs --yes or --no, since its runs cannot ask");
  // One file of settings holds one sensor's values; it never goes into several.
  if (parallel && opt->restoreSettings) return Usage("--restore-settings takes one port");
  if (parallel && !opt->settingsFile.empty()) return Usage("--settings-file takes one port");
  return kGoOn;
}

// The record of the updates and the check of a firmware file need no port:
// their status, or kGoOn when neither was asked for.
int ReportWithoutPort(const Options& opt) {
  // This runs before CheckOptions, so --history and --inspect work without a port and never reach
  // the "no serial port given" check.
  if (!opt.since.empty() && !opt.history) return Usage("--since goes with --history");
  if (!opt.history && opt.inspectFile.empty()) return kGoOn;
  if (opt.history && !opt.inspectFile.empty()) return Usage("--history and --inspect are two commands: one at a time");
  if (!opt.ports.empty()) return Usage(opt.history ? "--history takes no port" : "--inspect takes no port");
  // The exit status comes from the check itself: 0 if the file would be accepted, 1 if refused.
  if (!opt.inspectFile.empty()) return PrintFirmwareCheck(opt.inspectFile, opt.json);
  std::string since;
  // An empty `since` means no filter. Otherwise NormalHistoryDate rewrites any of the three
  // accepted forms into the one PrintHistory compares with.
  if (!opt.since.empty() && !NormalHistoryDate(opt.since, &since))
    return Usage(("--since: not a date: " + opt.since + " (YYYY-MM-DD, optionally HH:MM or HH:MM:SS)").c_str());
  const std::string dataFolder = opt.dataFolder.empty() ? DefaultDataFolder() : opt.dataFolder;
  return PrintHistory(dataFolder, opt.json, since);
}

// One port's update (or restore of its settings) with its console and log.
int RunOnePort(const Options& opt, std::uint32_t sensorType, ConsoleMode mode, bool terminal,
               const std::string& caption, const std::string& dataFolder, const std::string& logPath) {
  // Questions are asked only when stdin and stdout are both terminals; otherwise the answer policy
  // decides.
  ConsoleUI ui(mode, opt.answers, StdinIsTerminal() && terminal);
  LogFile log(logPath.c_str(), kLogDetail);
  if (opt.parallelChild) {
    log.SetTag(opt.port);
    // A run whose parent is gone goes on to its end rather than stop
    // half-way at its first line of output.
    IgnoreBrokenPipe();
    TakeInterruptsFromParent();
  }

  // The run's defaults are read, overwritten field by field, and applied with Configure before
  // anything reads productName or the image.
  UpdateRun run(&log, ui);
  UpdateSettings chosen = run.Settings();
  chosen.caption = caption;
  chosen.commPortName = opt.port;
  chosen.dataFolder = dataFolder;
  chosen.orChooseDataFolder = text::kOrChooseDataFolder;
  chosen.factoryMode = opt.factory;
  chosen.repMode = opt.rep;
  chosen.selectedSensorType = sensorType;
  chosen.settingsFile = opt.settingsFile;
  run.Configure(chosen);
  // A negative constructor result means the carried firmware image could not be used, and this
  // ends with exit status 3 before any port is touched.
  if (run.ConstructorResult() < 0) {
    run.ReportConstructorError();
    RunOutcome outcome;
    outcome.code = run.ConstructorResult();
    ui.Result(outcome);
    return kExitStartup;
  }
  // A firmware file given with -f is loaded and checked before the port is opened, so a bad file
  // changes nothing on the sensor.
  if (!opt.firmware.empty()) {
    const ResultCode r = run.LoadFirmwareFile(opt.firmware);
    if (r < 0) {
      run.ErrorOK(FirmwareFileErrorText(r, opt.firmware, caption), text::kCapFileError, MessageKind::Error);
      RunOutcome outcome;
      outcome.code = r;
      outcome.name = FirmwareFileErrorName(r);
      ui.Result(outcome);
      return kExitFailed;
    }
  }
  // The product's name comes from the configured run, so this path is built only after Configure.
  const std::string defaultSettingsFile = files::Join(dataFolder, run.Settings().productName + kSettingsFileSuffix);
  const bool restoreDefault = opt.restoreFile.empty() && opt.settingsFile.empty();
  // The file is chosen in this order: the file after --restore-settings, then --settings-file,
  // then the product's file in the data folder.
  const std::string restoreFile = !opt.restoreFile.empty()    ? opt.restoreFile
                                  : !opt.settingsFile.empty() ? opt.settingsFile
                                                              : defaultSettingsFile;
  if (opt.restoreSettings) {
    ui.Info("Restoring the settings from " + restoreFile + " on " + opt.port + " (log: " + logPath + ")");
  } else {
    ui.Info("Updating to " + run.ImageTitle() + " on " + opt.port + " (log: " + logPath + ")");
  }

  // Ctrl+C from here on stops the run at its next safe point and does not end the process at once.
  WatchInterrupts(&run);
  // The product's own settings file is no longer needed once every value is
  // back in the sensor; a file the person named is theirs to keep.
  const ResultCode r = opt.restoreSettings ? run.RestoreSettings(restoreFile, restoreDefault) : run.Run();
  StopWatchingInterrupts();

  // The sensor's address, identity and serial number are shown even after a failure, as far as the
  // connection learned them.
  const SensorSettings& sensor = run.Connection().Settings();
  ui.Sensor(sensor.address, sensor.identity, sensor.serialNumber);
  RunOutcome outcome;
  outcome.code = r;
  outcome.seconds = run.ElapsedSeconds();
  outcome.settingsFile = run.SettingsKeptIn();
  outcome.settingsFileKept = run.SettingsFileKept();
  outcome.settingsRestored = run.SettingsRestored();
  // A run that did not get every setting back says so after what it did.
  const bool restored = outcome.settingsRestored;
  if (opt.restoreSettings) {
    outcome.done = restored ? "settings restored" : "settings written";
    outcome.failed = "restore failed";
  } else if (run.RestoredWithoutUpdate()) {
    outcome.done = restored ? "settings restored, the firmware was already up to date," : "firmware already up to date";
  }
  ui.Result(outcome);
  // A result of zero or below is a failure. A success ends with 0 only if every setting went back,
  // and with 4 otherwise.
  if (r <= 0) return kExitFailed;
  return run.SettingsRestored() ? kExitOK : kExitSettingsNotRestored;
}

}  // namespace

// The order matters: parse, list ports, the portless reports, the checks, and only then folders,
// the log and the port run. Each step before the run may end the program with its own status.
int main(int argc, char** argv) {
  const Utf8Console console;
  Options opt;
  int status = ParseArguments(files::ArgumentsOf(argc, argv), &opt);
  if (status != kGoOn) return status;
  if (opt.listPorts) {
    for (const auto& p : ListSerialPorts()) std::printf("%s\n", PortListLine(p).c_str());
    return kExitOK;
  }
  status = ReportWithoutPort(opt);
  if (status != kGoOn) return status;
  std::uint32_t sensorType = kDefaultSensorType;
  status = CheckOptions(&opt, &sensorType);
  if (status != kGoOn) return status;

  const bool terminal = StdoutIsTerminal();
  // --json outranks everything; the terminal mode also needs stdout to be a terminal and no
  // --plain.
  const ConsoleMode mode = opt.json ? ConsoleMode::Json
                           : (terminal && !opt.plain) ? ConsoleMode::Terminal
                                                      : ConsoleMode::Plain;

  const std::string caption = std::string(kDefaultProductName) + kCaptionSuffix;
  const std::string dataFolder = opt.dataFolder.empty() ? DefaultDataFolder() : opt.dataFolder;
  // The data folder is created before the log path inside it is used by any run.
  files::MakeFolders(dataFolder);
  const std::string logPath = opt.logFile.empty() ? files::Join(dataFolder, caption + kErrorFileSuffix) : opt.logFile;
  // The parsed sensorType is not handed on here: each run parses the -t kept in runArgs again,
  // after CheckOptions has already accepted it once.
  if (opt.ports.size() > 1) {
    ParallelOptions p;
    p.ports = opt.ports;
    p.runArgs = opt.runArgs;
    p.mode = mode;
    p.logPath = logPath;
    p.dataFolder = dataFolder;
    return RunParallel(p);
  }

  return RunOnePort(opt, sensorType, mode, terminal, caption, dataFolder, logPath);
}
