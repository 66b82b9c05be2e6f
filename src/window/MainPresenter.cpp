#include "MainPresenter.h"

#include <algorithm>

#include "AppConstants.h"
#include "AppPaths.h"
#include "FeedbackPresenter.h"
#include "Files.h"
#include "FirmwareCheck.h"
#include "LoaderHost.h"
#include "Platform.h"
#include "RunTexts.h"
#include "SerialPort.h"
#include "UpdateHistory.h"
#include "WebConstants.h"
#include "WindowConstants.h"

namespace zorv::window {

namespace {

// The commands a run turns off (see SetRunning for why each is there).
constexpr Control kRunCommands[] = {Control::OpenFirmwareItem, Control::RestoreSettingsItem,
                                    Control::DataFolderItem, Control::DontEraseDataItem,
                                    Control::ReplaceSerialNumberItem};

// What the factory switches and items hide or show.
constexpr Control kFactoryItems[] = {Control::DontEraseDataItem, Control::ReplaceSerialNumberItem,
                                     Control::FactorySeparator, Control::SensorTypeHeading};

constexpr int TimerDelayMs(Timer timer) {
  switch (timer) {
    case Timer::RunStart: return kRunStartDelayMs;
    case Timer::SetupError: return kSetupErrorDelayMs;
    case Timer::VersionCheck: return kVersionCheckDelayMs;
    case Timer::EraseWarning: return kEraseWarningDelayMs;
  }
  return 0;
}

std::string Trimmed(const std::string& s) {
  constexpr const char* kBlanks = " \t\r\n\v\f";
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

// The lines of a firmware check that help a person tell the right file:
// its size, the upload, what is left out, the vectors, the instrument, the
// flash and the verdict, without the lists under them (segments, pieces,
// vector words); warnings among those stay.
std::string CheckSummary(const std::string& checkText) {
  std::string summary;
  std::size_t at = 0;
  while (at < checkText.size()) {
    std::size_t end = checkText.find('\n', at);
    if (end == std::string::npos) end = checkText.size();
    const std::string line = checkText.substr(at, end - at);
    at = end + 1;
    const bool listed = line.starts_with(" ");
    const bool heading = !line.empty() && line.back() == ':';
    if (line.empty() || heading || (listed && line.find("Warning:") == std::string::npos)) continue;
    summary += line.substr(line.find_first_not_of(' '));
    summary += '\n';
  }
  return summary;
}

}  // namespace

const std::array<SensorTypeChoice, kSensorTypeItemCount>& SensorTypeChoices() {
  static const std::array<SensorTypeChoice, kSensorTypeItemCount> choices = {{
      {"Q7A", 122},
      {"Q7B", 120},
      {"QP4", 119},
      {"QP5", 118},
      {"HX-1 && HX-4", kSensorFamilyHX},
      {"Z9DG", kSensorZ9ZazadEravo},
      {"LQ3 Family", kSensorFamilyLQ3},
      {"YC-5", 113},
      {"YC-5W", 109},
      {"AH-6", 112},
      {"FLQ Family", kSensorFamilyFLQ},
  }};
  return choices;
}

MainPresenter::MainPresenter(MainView& view, web::FeedbackPresenter& feedback, web::StoredValuesOpener openStored,
                             std::vector<std::string> arguments)
    : view_(view),
      feedback_(feedback),
      openStored_(std::move(openStored)),
      arguments_(std::move(arguments)),
      controls_(static_cast<std::size_t>(kControlCount)),
      driver_([this](std::function<void()> call) { view_.Post(std::move(call)); }, *this) {
  // The window starts as its table builds it.
  for (const ControlInfo& info : ControlTable()) {
    ControlState& c = controls_[Index(info.control)];
    c.text = info.text;
    c.enabled = info.enabled;
    c.visible = info.visible;
    c.checked = info.checked;
  }
}

// The program never ends with a run's thread still there: the run is asked
// to stop (it ends at its next report) and waited for.
MainPresenter::~MainPresenter() {
  if (run_) run_->Stop();
  driver_.Close();
}

// What the window is told, kept so that the rules below can read it back.

void MainPresenter::SetText(Control control, const std::string& text) {
  controls_[Index(control)].text = text;
  view_.SetText(control, text);
}

void MainPresenter::Enable(Control control, bool enabled) {
  controls_[Index(control)].enabled = enabled;
  view_.SetEnabled(control, enabled);
}

void MainPresenter::Show(Control control, bool visible) {
  controls_[Index(control)].visible = visible;
  view_.SetVisible(control, visible);
}

void MainPresenter::Check(Control control, bool checked) {
  controls_[Index(control)].checked = checked;
  view_.SetChecked(control, checked);
}

void MainPresenter::StartTimer(Timer timer) {
  timers_[static_cast<std::size_t>(timer)] = true;
  view_.StartTimer(timer, TimerDelayMs(timer));
}

void MainPresenter::StopTimer(Timer timer) {
  timers_[static_cast<std::size_t>(timer)] = false;
  view_.StopTimer(timer);
}

void MainPresenter::SetDefaultButton(Control button) {
  defaultButton_ = button;
  view_.SetDefaultButton(button);
}

std::string MainPresenter::Fill(const char* pattern) const {
  return FillText(pattern, {{"{productName}", state_.productName},
                            {"{caption}", caption_},
                            {"{connectionName}", kConnectionName},
                            {"{commDeviceName}", kCommDeviceName}});
}

// Start-up.

void MainPresenter::OnFirstShow() {
  if (shown_) return;
  shown_ = true;
  SelectSensorType(kDefaultSensorType);
  // The caption keeps the product of this moment; a sensor type chosen
  // later does not change it.
  caption_ = state_.productName + kCaptionSuffix;
  SetText(Control::Window, caption_);
  SetText(Control::AboutItem, Fill(wtext::kAboutCaption));

  ScanArguments();
  Enable(Control::OpenFirmwareItem, state_.repMode);
  Show(Control::RestoreSettingsItem, state_.repMode);
  for (Control item : kFactoryItems) Show(item, state_.factoryMode);
  for (int i = 0; i < kSensorTypeItemCount; ++i) Show(SensorTypeItem(i), state_.factoryMode);

  bool portRemembered = false;
  ReadSettings(&portRemembered);
  PickDataFolderAtStart();
  log_ = std::make_unique<LogFile>(state_.errorFilePath.c_str(), state_.verboseLog ? kLogDetail : kLogError);

  run_ = std::make_unique<UpdateRun>(log_.get(), driver_);
  SetText(Control::ImageTitleLabel, run_->ImageTitle());
  FillPortListAtStart(portRemembered);

  SetText(Control::PurposeLabel, Fill(wtext::kUpdatesFirmwareTo));
  SetText(Control::PortLabel, Fill(wtext::kCommLabel));
  SetText(Control::InstructionLabel, Fill(wtext::kConnectDevice));

  if (kBuildErasesData && !state_.repMode && !state_.factoryMode) {
    StartTimer(Timer::EraseWarning);
  } else {
    StartTimer(Timer::VersionCheck);
  }
  if (run_->ConstructorResult() < 0) StartTimer(Timer::SetupError);
  view_.FitWindow();
}

void MainPresenter::ScanArguments() {
  for (std::size_t i = 0; i < arguments_.size(); ++i) {
    const std::string& a = arguments_[i];
    if (a == kOptionFactory) {
      state_.factoryMode = state_.repMode = true;
    } else if (a == kOptionRep) {
      state_.repMode = true;
    } else if (a == kOptionAddPort && i + 1 < arguments_.size()) {
      addedPorts_.push_back(arguments_[++i]);
    }
  }
}

void MainPresenter::ReadSettings(bool* portRemembered) {
  const auto stored = openStored_(kSettingsOrganization, kSettingsApplication);
  state_.findAllComms = stored && stored->Has(kKeyFindAllComms) && stored->Number(kKeyFindAllComms) != 0;
  Check(Control::FindAllPortsItem, state_.findAllComms);
  // The error file always records in detail, whatever was stored.
  state_.verboseLog = true;
  Check(Control::VerboseLogItem, true);
  *portRemembered = stored && stored->Has(kKeyCommPort);
  state_.commPortName = *portRemembered ? stored->Text(kKeyCommPort) : std::string();
  state_.chosenDataFolder = stored && stored->Has(kKeyDataFolder) ? stored->Text(kKeyDataFolder) : std::string();
}

void MainPresenter::PickDataFolderAtStart() {
  // The command line's own default: a run cut off in one program is
  // finished from the same snapshots by the other.
  const std::string defaultFolder = DefaultDataFolder();
  const std::string& chosen = state_.chosenDataFolder;
  if (chosen.empty() || files::IsFolder(chosen)) {
    UseDataFolder(chosen.empty() ? defaultFolder : chosen);
    return;
  }
  UseDataFolder(defaultFolder);
  ShowStatusLine(FillText(wtext::kDataFolderMissing, {{"{folder}", chosen}, {"{defaultFolder}", defaultFolder}}));
}

void MainPresenter::UseDataFolder(const std::string& folder) {
  state_.dataFolder = folder;
  state_.errorFilePath = files::Join(folder, caption_ + kErrorFileSuffix);
  // The runs read the folder from the settings each run is given, and the
  // history dialog and the feedback form from the state; only the log
  // holds a name of its own.
  if (log_) log_->MoveTo(state_.errorFilePath);
}

void MainPresenter::ShowStatusLine(const std::string& text) {
  view_.ShowStatus(text);
  ControlState& status = controls_[Index(Control::StatusText)];
  status.text = text;
  status.visible = true;
  view_.FitWindow();
}

void MainPresenter::StoreSettings() {
  const auto stored = openStored_(kSettingsOrganization, kSettingsApplication);
  if (!stored) return;
  stored->SetNumber(kKeyFindAllComms, state_.findAllComms ? 1 : 0);
  stored->SetNumber(kKeyVerboseLog, state_.verboseLog ? 1 : 0);
  stored->SetText(kKeyCommPort, state_.commPortName);
  // Never set unless a folder was chosen: a window that never offered the
  // choice leaves no value behind.
  if (!state_.chosenDataFolder.empty()) stored->SetText(kKeyDataFolder, state_.chosenDataFolder);
  stored->Flush();
}

void MainPresenter::SelectSensorType(SensorType type) {
  for (int i = 0; i < kSensorTypeItemCount; ++i)
    Check(SensorTypeItem(i), SensorTypeChoices()[static_cast<std::size_t>(i)].type == type);
  state_.selectedSensorType = type;
  if (const char* path = GetSensorVersionFinderPath(type)) state_.versionFinderPath = path;
  state_.productName = GetSensorName(type);
  SetText(Control::PurposeLabel, Fill(wtext::kUpdatesFirmwareTo));
}

// Closing.

bool MainPresenter::OnCloseRequest() {
  // The window's own Close command meets the same guard as Exit, also
  // between a run's last report and its thread's end.
  if (state_.updateRunning || driver_.Busy()) {
    ShowQuitGuard();
    return false;
  }
  if (run_) run_->Stop();
  // Settings never read are not written over.
  if (shown_) StoreSettings();
  return true;
}

void MainPresenter::OnExit() {
  if (state_.updateRunning || driver_.Busy()) {
    ShowQuitGuard();
    return;
  }
  view_.CloseWindow();
}

void MainPresenter::ShowQuitGuard() {
  // Shown without a modal loop of its own: nothing waits for the answer,
  // and whatever it is, the run goes on.
  view_.Beep(MessageKind::Warning);
  view_.ShowQuitGuard(Fill(wtext::kDontQuit), wtext::kCapDontQuit);
}

// Close is disabled during a run, so it never meets the guard.
void MainPresenter::OnClose() { view_.CloseWindow(); }

// Commands.

void MainPresenter::OnCommand(Control control) {
  if (const int index = SensorTypeIndex(control); index >= 0) return OnSensorType(index);
  switch (control) {
    case Control::StartButton:
    case Control::UpdateFirmwareItem: return OnStart();
    case Control::CloseButton: return OnClose();
    case Control::ExitItem: return OnExit();
    case Control::OpenFirmwareItem: return OnOpenFirmware();
    case Control::RestoreSettingsItem: return OnRestoreSettings();
    case Control::HistoryItem: return OnHistory();
    case Control::DataFolderItem: return OnChooseDataFolder();
    case Control::DumpImageItem: return OnDumpImage();
    case Control::FindAllPortsItem: return OnFindAllPorts();
    case Control::DontEraseDataItem: return OnDontEraseData();
    case Control::ReplaceSerialNumberItem: return OnReplaceSerialNumber();
    case Control::HelpItem: return OnHelp();
    case Control::AboutItem: return OnAbout();
    case Control::CheckVersionItem: return CheckVersion(false);
    case Control::FeedbackItem: return OnSendFeedback();
    // The verbose switch is never enabled: the error file always records
    // in detail. Its check mark stays.
    case Control::VerboseLogItem: return Check(Control::VerboseLogItem, state_.verboseLog);
    default: return;
  }
}

// A main window has no default or cancel button of its own: Enter presses
// the default button, Esc the Close button, each only when it is on.
void MainPresenter::OnEnter() {
  if (Enabled(defaultButton_) && Visible(defaultButton_)) OnCommand(defaultButton_);
}

void MainPresenter::OnEscape() {
  if (Enabled(Control::CloseButton)) OnCommand(Control::CloseButton);
}

bool MainPresenter::RunUnderway() const {
  return state_.updateRunning || TimerArmed(Timer::RunStart) || driver_.Busy();
}

void MainPresenter::OnStart() {
  if (RunUnderway()) return;
  // The run starts from the timer, so these are drawn disabled before its
  // thread starts.
  Enable(Control::StartButton, false);
  Enable(Control::CloseButton, false);
  Enable(Control::UpdateFirmwareItem, false);
  Enable(Control::PortList, false);
  EnableRunCommands(false);
  StartTimer(Timer::RunStart);
}

void MainPresenter::OnTimer(Timer timer) {
  // One-shot: each handler first turns its own timer off.
  StopTimer(timer);
  switch (timer) {
    case Timer::RunStart:
      if (!run_) return;
      Enable(Control::PortList, false);
      FillRunSettings();
      StartRun([this] { run_->Run(); });
      return;
    case Timer::SetupError:
      if (run_) run_->ReportConstructorError();
      view_.CloseWindow();
      return;
    case Timer::EraseWarning:
      if (run_) run_->ErrorOK(Fill(wtext::kDataErase), wtext::kCapDataErase, MessageKind::Warning);
      StartTimer(Timer::VersionCheck);
      return;
    case Timer::VersionCheck: CheckVersion(true); return;
  }
}

void MainPresenter::FillRunSettings() {
  UpdateSettings s = run_->Settings();
  s.newSerialNumber = state_.replaceSerialNumber ? Trimmed(view_.Text(Control::SerialNumberEdit)) : std::string();
  s.productName = state_.productName;
  s.selectedSensorType = static_cast<std::uint32_t>(state_.selectedSensorType);
  s.factoryMode = state_.factoryMode;
  s.repMode = state_.repMode;
  s.commPortName = state_.commPortName;
  s.portDescription.clear();
  const auto at = static_cast<std::size_t>(selectedPort_);
  if (selectedPort_ >= 0 && at < portEntries_.size() && portEntries_[at].name == state_.commPortName &&
      at < portItems_.size()) {
    s.portDescription = portItems_[at];
  }
  s.dataFolder = state_.dataFolder;
  s.orChooseDataFolder = text::kOrChooseDataFolderMenu;
  s.caption = caption_;
  run_->Configure(s);
}

void MainPresenter::StartRun(std::function<void()> work) {
  // The run's own end (SetRunning) has put the window right by the time its
  // thread is joined; nothing else is left to do then.
  driver_.Start(std::move(work), {});
}

void MainPresenter::CheckVersion(bool quiet) {
  feedback_.CheckForNewerVersion(static_cast<int>(updaterFirmwareVersion_), state_.versionFinderPath, quiet,
                                 state_.productName + kCaptionSuffix);
}

void MainPresenter::OnOpenFirmware() {
  if (RunUnderway() || !run_) return;
  web::FileDialogRequest request;
  request.purpose = web::FileDialogPurpose::OpenFirmware;
  request.title = wtext::kOpenDialogTitle;
  // The process's current folder, looked up each time.
  request.folder = files::CurrentFolder();
  request.filters = {{kFirmwareFileLabel, kFirmwareFilePattern}, {kAnyFileLabel, kAnyFilePattern}};
  request.defaultSuffix = kFirmwareFileSuffix;
  std::string path;
  if (!view_.ChooseFile(request, &path)) return;

  // Checked as an update would take it, before it replaces the image held:
  // a file whose pieces all go elsewhere loads, and an update would stop on
  // it only after erasing the sensor.
  const FirmwareFileCheck check = CheckFirmwareFile(path, run_->Host().ImageType(), caption_);
  if (!check.verdict.accepted) {
    std::string text = check.verdict.message;
    if (check.inspection.Loaded()) text += "\n\n" + check.verdict.line;
    run_->ErrorOK(text, check.verdict.caption, MessageKind::Error);
    return;
  }
  const ResultCode r = run_->LoadFirmwareFile(path);
  if (r < 0) {
    run_->ErrorOK(FirmwareFileErrorText(r, path, caption_), text::kCapFileError, MessageKind::Error);
    return;
  }
  // The run took the image's instrument name and version.
  const std::string typeName = run_->Settings().productName;
  SetText(Control::ImageTitleLabel, run_->ImageTitle());
  SetText(Control::PurposeLabel, FillText(wtext::kUpdatesFirmwareTo, {{"{productName}", typeName}}));
  SetText(Control::PortLabel, FillText(wtext::kCommLabelImage, {{"{typeName}", typeName}}));
  state_.productName = typeName;
  SetText(Control::InstructionLabel, Fill(wtext::kConnectProduct));
  updaterFirmwareVersion_ = run_->Settings().updaterFirmwareVersion;
  view_.Beep(MessageKind::Information);
  // What was loaded, for the person to tell it is the file meant; the beep
  // above is its sound.
  LogMessage(log_.get(), kLogDetail, kModuleHost, "Firmware file %s: %s", path.c_str(), check.verdict.line.c_str());
  view_.ShowMessage(CheckSummary(FirmwareCheckText(check)), wtext::kCapFirmwareLoaded, MessageKind::Information);
  Enable(Control::StartButton, true);
  Enable(Control::UpdateFirmwareItem, true);
}

void MainPresenter::OnRestoreSettings() {
  if (RunUnderway() || !run_) return;
  web::FileDialogRequest request;
  request.purpose = web::FileDialogPurpose::RestoreSettings;
  request.title = wtext::kRestoreDialogTitle;
  request.folder = state_.dataFolder;
  request.filters = {{kSettingsFileLabel, kSettingsFilePattern}, {kAnyFileLabel, kAnyFilePattern}};
  std::string path;
  if (!view_.ChooseFile(request, &path)) return;
  FillRunSettings();
  // The person's own file stays: only snapshots the run made go.
  StartRun([this, path] { run_->RestoreSettings(path, false); });
}

HistoryTable MainPresenter::ReadHistory() const {
  // One file holds every run, named after the product this updater is
  // built for, whatever image a run loaded.
  const UpdateHistory history(state_.dataFolder, kDefaultProductName);
  HistoryTable table;
  table.caption = wtext::kCapHistory;
  table.folder = state_.dataFolder;
  for (const UpdateRecordColumn& column : UpdateRecordColumns()) table.columns.push_back(column.header);
  SystemError unread;
  for (const UpdateRecord& record : history.Read(&unread)) {
    std::vector<std::string> row;
    for (const UpdateRecordColumn& column : UpdateRecordColumns()) row.push_back(record.*column.field);
    table.rows.push_back(std::move(row));
  }
  const char* note = unread ? wtext::kHistoryUnreadable : table.rows.empty() ? wtext::kHistoryEmpty : wtext::kHistoryNote;
  table.note = FillText(note, {{"{count}", std::to_string(table.rows.size())},
                               {"{path}", history.Path()},
                               {"{reason}", unread.text}});
  return table;
}

// Only reads the record, which a run appends to when it ends: on in every
// mode and during a run too.
void MainPresenter::OnHistory() {
  if (!shown_) return;
  view_.ShowHistory(ReadHistory());
}

// Changes where a run keeps the sensor's settings: off during a run.
void MainPresenter::OnChooseDataFolder() {
  if (RunUnderway() || !shown_) return;
  web::FileDialogRequest request;
  request.purpose = web::FileDialogPurpose::ChooseDataFolder;
  request.title = wtext::kDataFolderDialogTitle;
  request.folder = state_.dataFolder;
  std::string folder;
  if (!view_.ChooseFile(request, &folder) || folder.empty()) return;
  const std::string before = state_.dataFolder;
  state_.chosenDataFolder = folder;
  UseDataFolder(folder);
  // The new log starts by saying where the earlier lines are.
  LogMessage(log_.get(), kLogProgress, kModuleHost, "Data folder chosen: %s (was %s)", folder.c_str(),
             before.c_str());
  // Kept at once: a window that does not close normally still starts with
  // the folder its runs left their snapshots in.
  if (const auto stored = openStored_(kSettingsOrganization, kSettingsApplication)) {
    stored->SetText(kKeyDataFolder, folder);
    stored->Flush();
  }
  ShowStatusLine(FillText(wtext::kDataFolderChosen, {{"{folder}", folder}}));
}

// Only reads the image, which a run cannot replace while it holds it: on
// during a run too.
void MainPresenter::OnDumpImage() {
  if (!run_) return;
  web::FileDialogRequest request;
  request.purpose = web::FileDialogPurpose::SaveFirmwareImage;
  request.title = wtext::kSaveDialogTitle;
  request.defaultSuffix = kFirmwareFileSuffix;
  request.save = true;
  std::string path;
  if (!view_.ChooseFile(request, &path)) return;
  const ResultCode r = run_->Host().SaveImage(path.c_str());
  if (r < 0) {
    // The code is the negated system error of writing the file.
    const std::string reason = SystemErrorOfErrno(-r).text;
    run_->ErrorOK(FillText(wtext::kDumpFailed, {{"{code}", std::to_string(r)}}) +
                      FillText(wtext::kDumpFailedReason, {{"{file}", path}, {"{reason}", reason}}),
                  wtext::kCapError, MessageKind::Warning);
  }
}

// Read only when the port list opens again, which a run keeps closed: on
// during a run too.
void MainPresenter::OnFindAllPorts() {
  state_.findAllComms = !state_.findAllComms;
  Check(Control::FindAllPortsItem, state_.findAllComms);
}

// The switches below change what a run reads: during one they keep their
// check mark as it was, whatever the menu did with it.
void MainPresenter::OnDontEraseData() {
  if (!RunUnderway()) state_.dontEraseData = !state_.dontEraseData;
  Check(Control::DontEraseDataItem, state_.dontEraseData);
}

void MainPresenter::OnReplaceSerialNumber() {
  if (RunUnderway()) {
    Check(Control::ReplaceSerialNumberItem, state_.replaceSerialNumber);
    return;
  }
  state_.replaceSerialNumber = !state_.replaceSerialNumber;
  Check(Control::ReplaceSerialNumberItem, state_.replaceSerialNumber);
  Show(Control::SerialNumberLabel, state_.replaceSerialNumber);
  Show(Control::SerialNumberEdit, state_.replaceSerialNumber);
  if (state_.replaceSerialNumber) view_.Focus(Control::SerialNumberEdit);
}

void MainPresenter::OnSensorType(int index) {
  if (RunUnderway()) {
    for (int i = 0; i < kSensorTypeItemCount; ++i)
      Check(SensorTypeItem(i), SensorTypeChoices()[static_cast<std::size_t>(i)].type == state_.selectedSensorType);
    return;
  }
  SelectSensorType(SensorTypeChoices()[static_cast<std::size_t>(index)].type);
}

std::string MainPresenter::HelpText() const {
  std::string text = Fill(wtext::kHelpIntro);
  if (kBuildErasesData) text += Fill(wtext::kHelpEraseWarning);
  return text + Fill(wtext::kHelpSteps) + wtext::kMakerContact;
}

void MainPresenter::OnHelp() {
  if (run_) run_->ErrorOK(HelpText(), wtext::kCapHelp, MessageKind::Custom);
}

std::string MainPresenter::AboutText() const {
  // The program's own version as its face reads it; an empty one is a
  // program without it.
  const std::string version = view_.ProgramVersion();
  const std::string engine = version.empty() ? wtext::kUnknownVersion : version;
  return FillText(wtext::kAboutText, {{"{engineVersion}", engine}, {"{protocolVersion}", kProtocolVersion}});
}

void MainPresenter::OnAbout() {
  if (run_) run_->ErrorOK(AboutText(), Fill(wtext::kAboutCaption), MessageKind::Information);
}

void MainPresenter::OnSendFeedback() {
  web::FeedbackInfo info;
  info.appName = caption_;
  info.appVersion = Text(Control::ImageTitleLabel);
  info.defaultEmailTo = web::kSupportEmail;
  info.attachment1 = state_.errorFilePath;
  info.initialFolder = platform::ProgramFolder();
  // The form cuts the error file to its tail by writing a shorter copy in
  // its place; a run under way appends to the same file from its own
  // thread, and would lose lines written meanwhile. The file is cut at the
  // next opening after the run.
  feedback_.Launch(info, RunUnderway() ? nullptr : log_.get(), caption_);
}

// Port list.

int MainPresenter::FillPortEntries() {
  portEntries_.clear();
  for (const auto& path : addedPorts_) portEntries_.push_back({path, {}});
  std::vector<PortListEntry> found;
  if (portSource_) {
    for (const auto& path : portSource_()) found.push_back({path, {}});
  } else {
    for (const auto& e : ListSerialPorts(state_.findAllComms)) found.push_back({e.name.data(), PortDescription(e)});
  }
  for (auto& entry : found) {
    const bool listed = std::any_of(portEntries_.begin(), portEntries_.end(),
                                    [&](const PortListEntry& e) { return e.name == entry.name; });
    if (!listed) portEntries_.push_back(std::move(entry));
  }
  if (portEntries_.size() > kPortEntriesMax) portEntries_.resize(kPortEntriesMax);
  return static_cast<int>(portEntries_.size());
}

void MainPresenter::ShowPortEntries(int selected) {
  portItems_.clear();
  for (const auto& entry : portEntries_)
    portItems_.push_back(entry.description.empty() ? entry.name
                                                   : entry.name + kPortDescriptionSeparator + entry.description);
  if (portEntries_.empty()) portItems_.push_back(wtext::kNoCommPorts);
  view_.FillPortList(portItems_, selected);
}

void MainPresenter::FillPortListAtStart(bool portRemembered) {
  const int count = FillPortEntries();
  selectedPort_ = 0;
  if (portRemembered) {
    for (int i = 0; i < count; ++i) {
      if (portEntries_[static_cast<std::size_t>(i)].name == state_.commPortName) {
        selectedPort_ = i;
        break;
      }
    }
  }
  ShowPortEntries(selectedPort_);
  if (count > 0) {
    state_.commPortName = portEntries_[static_cast<std::size_t>(selectedPort_)].name;
  } else {
    state_.commPortName.clear();
    Enable(Control::StartButton, false);
  }
}

// Looks again each time the list opens; the choice and Start stay as they
// were.
void MainPresenter::OnPortListOpening() {
  const int count = FillPortEntries();
  ShowPortEntries(count > 0 && selectedPort_ < count ? selectedPort_ : 0);
}

void MainPresenter::OnPortChosen(int index) {
  if (index < 0) return;
  selectedPort_ = index;
  const auto at = static_cast<std::size_t>(index);
  state_.commPortName = at < portEntries_.size() ? portEntries_[at].name : std::string();
  if (!state_.commPortName.empty()) Enable(Control::StartButton, true);
}

// UpdateUI.

void MainPresenter::StatusStep(const std::string& text) {
  view_.ShowStatus(text);
  ControlState& status = controls_[Index(Control::StatusText)];
  status.text = text;
  status.visible = true;
  view_.FitWindow();
}

void MainPresenter::HideStatus() { Show(Control::StatusText, false); }

void MainPresenter::SetProgress(int value) { view_.SetBar(value); }

void MainPresenter::SetConnectLabel(const std::string& text) { SetText(Control::InstructionLabel, text); }

// What a person may do while a run is under way on its own thread:
// - Start, Close, the port list and "Update Firmware" (Ctrl+F) are off: a
//   second run, or a port taken from under this one.
// - "Open Firmware File..." (Ctrl+O), "Restore Settings...", "Choose Data
//   Folder...", the sensor types, "Replace Serial Number" and "Don't Erase
//   Data" are off: each changes what the run is reading (the image being
//   uploaded, the folder of its snapshot and log, the sensor type it writes
//   back, the serial number it restores).
// - "Dump Firmware Image..." and its Ctrl+Alt+D shortcut (the item itself is
//   hidden), "Update History...", "Help" (F1), "About...", "Check for Newer
//   Firmware Version" and "Send Feedback to Zorvane..." stay: they only read
//   (the image cannot be replaced while the run holds it; the record gets
//   the run's line only when it ends). Their dialogs and web requests are
//   the window thread's own: the run goes on beside them.
// - Exit (Ctrl+Q) and the window's own Close stay: they meet the quit
//   guard, which is shown without a modal loop.
// - "Force Find All Comm Ports" stays: it is a check mark read only when the
//   port list is opened again, and the list is off until the run ends.
// - "Verbose Error File" and the "Set Digital Sensor to:" heading are never
//   enabled. Enter and Esc press only enabled buttons.
// Each handler of an item that is off also does nothing during a run, for
// an event queued before the item was turned off, and from Start until the
// run's thread is joined.
void MainPresenter::SetRunning(bool running) {
  if (running) {
    state_.updateRunning = true;
    Enable(Control::StartButton, false);
    Enable(Control::CloseButton, false);
    Enable(Control::UpdateFirmwareItem, false);
    Enable(Control::PortList, false);
    EnableRunCommands(false);
    if (!busy_) view_.SetBusyCursor(true);
    busy_ = true;
    return;
  }
  Enable(Control::StartButton, true);
  Enable(Control::CloseButton, true);
  SetDefaultButton(Control::CloseButton);
  Enable(Control::UpdateFirmwareItem, true);
  // Every run's end takes a replacement serial number away.
  Check(Control::ReplaceSerialNumberItem, false);
  state_.replaceSerialNumber = false;
  Show(Control::SerialNumberEdit, false);
  Show(Control::SerialNumberLabel, false);
  SetText(Control::SerialNumberEdit, {});
  Enable(Control::PortList, true);
  if (busy_) view_.SetBusyCursor(false);
  busy_ = false;
  state_.updateRunning = false;
  EnableRunCommands(true);
}

void MainPresenter::EnableRunCommands(bool idle) {
  for (Control item : kRunCommands) Enable(item, idle);
  for (int i = 0; i < kSensorTypeItemCount; ++i) Enable(SensorTypeItem(i), idle);
  // Loading another image is for "-rep" and "-factory" only.
  Enable(Control::OpenFirmwareItem, idle && state_.repMode);
}

void MainPresenter::ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) {
  view_.Beep(kind);
  view_.ShowMessage(text, caption, kind);
}

QuestionAnswer MainPresenter::Ask(const std::string& text, const std::string& caption) {
  return view_.Ask(text, caption);
}

int MainPresenter::Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) {
  if (choices.empty()) return -1;
  return view_.Choose(text, caption, choices);
}

void MainPresenter::Beep() { view_.Beep(MessageKind::Information); }

}  // namespace zorv::window
