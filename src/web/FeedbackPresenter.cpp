/*
 * Holds the feedback logic apart from any toolkit: free functions check the fields and word the
 * file messages, and FeedbackPresenter drives a FeedbackView, posts through an HttpClient and
 * keeps settings through the StoredValuesOpener it is given. Launch sets the info and opens the
 * form after a connection test; the view then calls OnShown, OnChooseFile, OnSend and OnClosing.
 * OnSend runs CheckBeforeSending, stores the fields and calls PostForm, which gathers the parts in
 * BuildForm. The HTTP client is shared with the version check, so posting_ marks this presenter's
 * own post, and only that is aborted on closing.
 */
#include "FeedbackPresenter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <filesystem>
#include <system_error>

#include "Files.h"
#include "LogFile.h"
#include "MultipartForm.h"
#include "TextFill.h"
#include "VersionCheck.h"
#include "WebAddress.h"
#include "WebConstants.h"

namespace fs = std::filesystem;

namespace zorv::web {
namespace {

// Windows' numbers for a file another program holds open (winerror.h); the
// web logic names no system header.
constexpr int kWinSharingViolation = 32;
constexpr int kWinLockViolation = 33;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Works on copies, lowering each byte through std::tolower, so the caller's strings stay as they
// were.
bool ContainsIgnoringCase(std::string text, std::string part) {
  auto lower = [](std::string& s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  };
  lower(text);
  lower(part);
  return Contains(text, part);
}

// One decimal, whatever the locale the toolkit put in force.
std::string OneDecimal(double value) {
  char buffer[32];
  // Fixed notation with one decimal, rounded: 9.04 gives "9.0" and 9.96 gives "10.0"; a value too
  // wide for the buffer gives an empty string.
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Fits a byte count into int: negatives become 0 and 3000000000 becomes 2147483647.
int Clamped(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX)); }

}  // namespace

// Built once on first call; the order is that of the kind list, whose index OnKindChosen receives.
const std::vector<FeedbackKindEntry>& FeedbackKinds() {
  static const std::vector<FeedbackKindEntry> kinds = {
      {"General Feedback", "General Feedback", "Please describe the feedback below"},
      {"Feature Suggestion", "Feature Suggestion", "Please describe the feature suggestion below"},
      {"Bug Report", "Bug Report", "Please describe the bug or issue below"},
      {"Other", "Other Feedback", "Please describe the other feedback below"},
  };
  return kinds;
}

// Order matters: kRespondNone and kRespondEmail index into it, and BuildForm sends the entry at
// the chosen index.
const std::vector<const char*>& RespondViaChoices() {
  static const std::vector<const char*> choices = {"No response necessary", "Email", "Telephone (morning is best)",
                                                   "Telephone (mid day is best)", "Telephone (afternoon is best)"};
  return choices;
}

// The first failing check wins and names the field to focus; when all pass, {} is returned.
FeedbackRefusal CheckBeforeSending(const FeedbackFields& f) {
  auto refuse = [](const char* title, std::string text, FeedbackField focus) {
    return FeedbackRefusal{true, title, std::move(text), focus};
  };
  if (f.name.empty()) return refuse(wtext::kCapMissing, wtext::kMissingName, FeedbackField::Name);
  if (f.email.empty() && f.telephone.empty() && f.respondVia != kRespondNone)
    return refuse(wtext::kCapMissing, wtext::kMissingContact, FeedbackField::Telephone);
  // Only the "@" is asked of the representative's address.
  if (!f.emailTo.empty() && !Contains(f.emailTo, "@"))
    return refuse(wtext::kCapBadEmail, wtext::kBadEmailTo, FeedbackField::EmailTo);
  const bool blank = Contains(f.email, " ");
  if (!f.email.empty() && (!Contains(f.email, "@") || blank))
    return refuse(wtext::kCapBadEmail, std::string(wtext::kBadEmail) + (blank ? wtext::kEmailBlanks : ""),
                  FeedbackField::Email);
  return {};
}

// Empty for a size within the limit, inclusive, which ChooseSendFile takes as passing; FillText's
// single pass keeps a file named "{size}.bin" from having its name filled again.
std::string FileTooBigText(const std::string& fileName, std::int64_t size) {
  if (size <= kSendFileMaxBytes) return {};
  return FillText(wtext::kFileTooBig,
                  {{"{name}", fileName}, {"{size}", OneDecimal(static_cast<double>(size) / kBytesPerMegabyte)}});
}

std::string FileUnreadableText(const std::string& fileName, bool exists, const std::string& error,
                               const SystemError& why) {
  std::string text = FillText(wtext::kReadFileHead, {{"{name}", fileName}});
  // The Windows numbers count only when the error is a Windows one; otherwise the message text
  // alone decides.
  const bool heldOpen = why.windows && (why.number == kWinSharingViolation || why.number == kWinLockViolation);
  // A missing file comes first, then one held open, then any other cause with the error text
  // added.
  if (!exists || ContainsIgnoringCase(error, "cannot find the file")) {
    text += wtext::kReadFileMissing;
  } else if (heldOpen || ContainsIgnoringCase(error, "used by another process")) {
    text += wtext::kReadFileInUse;
  } else {
    text += wtext::kReadFileOther;
    if (!error.empty()) text += wtext::kErrorSuffix + error;
  }
  return text;
}

// Hooks the shared client's progress reports to this presenter, and starts with the first kind
// before any reset.
FeedbackPresenter::FeedbackPresenter(FeedbackView& view, HttpClient& client, StoredValuesOpener openStored,
                                     BrowserLauncher browser)
    : view_(view), client_(client), openStored_(std::move(openStored)), browser_(std::move(browser)) {
  client_.SetUploadProgress([this](std::int64_t sent, std::int64_t total) { UploadProgress(sent, total); });
  // The request's own wait keeps the windows going; pumping events from
  // inside a progress report would stall some clients' uploads.
  client_.SetDownloadProgress([this](std::int64_t done, std::int64_t total) {
    // A fully received answer ends the upload even if no upload report reached the total.
    if (total > 0 && done >= total) uploading_ = false;
  });
  feedbackKind_ = FeedbackKinds().front().kind;
}

// Read from the stored settings on each call; when they cannot be opened, the fallback is used.
std::string FeedbackPresenter::Server(const char* key, const char* fallback) const {
  const auto stored = openStored_(kSettingsOrganization, kSettingsApplication);
  return stored ? stored->Text(key, fallback) : std::string(fallback);
}

bool FeedbackPresenter::ShowWebMessage(const std::string& text, const std::string& title, bool yesNo,
                                       WebMessageKind kind) {
  view_.Beep(kind);
  return view_.ShowMessageBox(text, title, yesNo, kind);
}

bool FeedbackPresenter::OpenInBrowser(const std::string& address) { return web::OpenInBrowser(address, browser_); }

// Lends the shared client, this presenter for messages and the browser to the version check, with
// the server read from settings now.
int FeedbackPresenter::CheckForNewerVersion(int currentVersion, const std::string& versionFinderPath, bool quiet,
                                            const std::string& productTitle) {
  const VersionCheckServices services{client_, *this, browser_,
                                      Server(kKeyVersionFinderServer, kDefaultVersionFinderServer)};
  return web::CheckForNewerVersion(services, currentVersion, versionFinderPath, quiet, productTitle);
}

// SetInfo comes before OpenForm so the reset on show sees the registered name and attachments.
void FeedbackPresenter::Launch(const FeedbackInfo& info, LogFile* log, const std::string& caption) {
  SetInfo(info);
  if (log && log->GetLogSize() > 0) {
    log->TrimToTail(kErrorFileTailBytes);
  } else {
    LogMessage(log, kLauncherLogLevel, caption.c_str(), "%s", wtext::kEmptyErrorFile);
  }
  OpenForm();
}

bool FeedbackPresenter::OpenForm() {
  std::string body;
  std::string error;
  if (!client_.Get(At(Server(kKeyFeedbackServer, kDefaultFeedbackServer), kFeedbackConnectionTestPath), &body,
                   &error)) {
    // When the client reports that its last failure was answered, the refusal text is used instead
    // of the internet-connection one.
    const char* pattern = client_.LastFailureAnswered() ? wtext::kFeedbackServiceRefused : wtext::kInternetError;
    std::string text = FillText(pattern, {{"{site}", kMakerWebSiteHost}});
    if (!error.empty()) text += wtext::kErrorSuffix + error;
    ShowWebMessage(text, wtext::kCapInternet, false, WebMessageKind::Error);
    return false;
  }
  view_.ShowForm();
  return true;
}

// Every show the view reports resets the form.
void FeedbackPresenter::OnShown() { ResetFields(); }

void FeedbackPresenter::ResetFields() {
  // An opener that yields nothing leaves the stored fields empty.
  const auto stored = openStored_(kSettingsOrganization, kFormSettingsApplication);
  auto value = [&stored](const char* key) { return stored ? stored->Text(key) : std::string(); };
  view_.SetFieldText(FeedbackField::Name, value(kKeyName));
  view_.SetFieldText(FeedbackField::Company, value(kKeyCompany));
  view_.SetFieldText(FeedbackField::Telephone, value(kKeyPhone));
  view_.SetFieldText(FeedbackField::Email, value(kKeyEmail));
  const std::string emailTo = value(kKeyEmailTo);
  // Registration overwrites the stored name and company when set.
  if (!info_.registeredName.empty()) view_.SetFieldText(FeedbackField::Name, info_.registeredName);
  if (!info_.registeredCompany.empty()) view_.SetFieldText(FeedbackField::Company, info_.registeredCompany);
  // Filled once; later resets keep it.
  if (info_.appName.empty()) info_.appName = view_.ApplicationTitle();
  view_.SetFieldText(FeedbackField::EmailTo, emailTo);
  view_.SetFieldText(FeedbackField::SendFile, {});
  sendFilePath_.clear();
  view_.SetFieldText(FeedbackField::Description, {});
  view_.SetListIndex(FeedbackList::RespondVia, kRespondEmail);
  view_.SetListIndex(FeedbackList::Kind, 0);
  // Called directly so feedbackKind_ and the caption reset even when the view reports no change of
  // index.
  OnKindChosen(0);
  ShowBar(false);
  uploading_ = false;
}

void FeedbackPresenter::OnKindChosen(int index) {
  const auto& kinds = FeedbackKinds();
  const FeedbackKindEntry& k =
      index >= 0 && static_cast<std::size_t>(index) < kinds.size() ? kinds[static_cast<std::size_t>(index)] : kinds[0];
  feedbackKind_ = k.kind;
  view_.SetDescriptionLabel(k.label);
}

void FeedbackPresenter::OnChooseFile() {
  // The old choice is cleared first, so a cancelled dialog leaves no file.
  view_.SetFieldText(FeedbackField::SendFile, {});
  sendFilePath_.clear();
  FileDialogRequest request;
  request.purpose = FileDialogPurpose::SendWithFeedback;
  request.title = wtext::kFileDialogTitle;
  request.folder = info_.initialFolder;
  request.filters = {{wtext::kAnyFileType, "*"}};
  std::string path;
  if (!view_.ChooseFile(request, &path)) return;
  ChooseSendFile(path);
}

bool FeedbackPresenter::ChooseSendFile(const std::string& path) {
  view_.SetFieldText(FeedbackField::SendFile, {});
  sendFilePath_.clear();
  std::uintmax_t bytes = 0;
  // A file that cannot be measured passes here; reading it when the form
  // is sent reports what is wrong with it.
  const std::int64_t size =
      files::SizeOf(path, &bytes) ? 0 : static_cast<std::int64_t>(std::min<std::uintmax_t>(bytes, INT64_MAX));
  const std::string name = files::FileNameOf(path);
  const std::string tooBig = FileTooBigText(name, size);
  if (tooBig.empty()) {
    // The field shows the bare name, while sendFilePath_ keeps the full path for reading at send
    // time.
    view_.SetFieldText(FeedbackField::SendFile, name);
    std::error_code ec;
    const fs::path absolute = fs::absolute(files::PathOf(path), ec);
    // Absolute and lexically normal, so with /home/u as working folder, dir/../a.txt becomes
    // /home/u/a.txt; if that fails, the path stays as given.
    sendFilePath_ = ec ? path : files::NameOf(absolute.lexically_normal());
    return true;
  }
  ShowWebMessage(tooBig, wtext::kCapFileSize, false, WebMessageKind::Error);
  return false;
}

void FeedbackPresenter::OnSend() {
  lastErrorText_.clear();
  FeedbackFields fields;
  fields.name = view_.FieldText(FeedbackField::Name);
  fields.email = view_.FieldText(FeedbackField::Email);
  fields.telephone = view_.FieldText(FeedbackField::Telephone);
  fields.emailTo = view_.FieldText(FeedbackField::EmailTo);
  fields.respondVia = view_.ListIndex(FeedbackList::RespondVia);
  const FeedbackRefusal refusal = CheckBeforeSending(fields);
  // A refusal shows a warning, focuses the named field and sends nothing.
  if (refusal.failed) {
    ShowWebMessage(refusal.text, refusal.title, false, WebMessageKind::Warning);
    view_.Focus(refusal.focus);
    return;
  }

  // The post blocks; sending stays disabled and the cursor busy until it returns.
  view_.SetSendEnabled(false);
  view_.SetBusyCursor(true);
  // Kept before posting, so a failed post loses nothing typed.
  if (const auto stored = openStored_(kSettingsOrganization, kFormSettingsApplication)) {
    stored->SetText(kKeyName, fields.name);
    stored->SetText(kKeyCompany, view_.FieldText(FeedbackField::Company));
    stored->SetText(kKeyPhone, fields.telephone);
    stored->SetText(kKeyEmail, fields.email);
    stored->SetText(kKeyEmailTo, fields.emailTo);
    stored->Flush();
  }
  const int result = PostForm();
  view_.SetSendEnabled(true);
  view_.SetBusyCursor(false);

  const std::string kind = feedbackKind_;
  if (result == kFeedbackSent) {
    view_.HideForm();
    ShowWebMessage(FillText(wtext::kSent, {{"{kind}", kind}}), wtext::kCapSent, false, WebMessageKind::Information);
    view_.CloseForm();
  } else if (result == kFeedbackFailed && view_.FormVisible()) {
    // A form closed during the upload ended it on purpose: nothing to say.
    std::string text = FillText(wtext::kSendError, {{"{kind}", kind}});
    if (!lastErrorText_.empty()) text += wtext::kErrorSuffix + lastErrorText_;
    ShowWebMessage(text, wtext::kCapSendError, false, WebMessageKind::Warning);
  }
}

// Rebuilds the part list from the view and info_; false only when the chosen file cannot be read,
// after showing why.
bool FeedbackPresenter::BuildForm(std::vector<FormPart>* form) {
  form->clear();
  // A plain field has a name and a value and leaves the last two members empty.
  auto field = [form](const char* name, std::string value) { form->push_back({name, std::move(value), {}, {}}); };
  const std::string emailTo = view_.FieldText(FeedbackField::EmailTo);
  const int respondVia = view_.ListIndex(FeedbackList::RespondVia);
  const auto& choices = RespondViaChoices();
  field("EmailTo", emailTo.empty() ? info_.defaultEmailTo : emailTo);
  field("EmailSubject", info_.appName + " " + feedbackKind_);
  field("Name", view_.FieldText(FeedbackField::Name));
  field("Company Name", view_.FieldText(FeedbackField::Company));
  field("Email", view_.FieldText(FeedbackField::Email));
  field("Telephone", view_.FieldText(FeedbackField::Telephone));
  // An index outside the list, such as -1, sends kUnknownRespondVia.
  field("Respond Via", respondVia >= 0 && static_cast<std::size_t>(respondVia) < choices.size()
                           ? choices[static_cast<std::size_t>(respondVia)]
                           : wtext::kUnknownRespondVia);
  field("Registered Name", info_.registeredName);
  field("Registered Company", info_.registeredCompany);
  field("Software Version", info_.appName + " version " + info_.appVersion);
  field("Installation Path", view_.ProgramFilePath());
  field("Computer Information", view_.ComputerInformation());
  field("Feedback", view_.FieldText(FeedbackField::Description));

  std::string error;
  // The silent attachments go when they can; one that cannot be read is
  // left out without a word.
  for (const std::string* silent : {&info_.attachment1, &info_.attachment2, &info_.attachment3}) {
    FormPart part;
    if (!silent->empty() && ReadFilePart(*silent, &part, &error)) form->push_back(std::move(part));
  }
  // The shown name decides, as ChooseSendFile sets it together with sendFilePath_.
  if (view_.FieldText(FeedbackField::SendFile).empty()) return true;
  FormPart own;
  SystemError why;
  if (ReadFilePart(sendFilePath_, &own, &error, &why)) {
    form->push_back(std::move(own));
    return true;
  }
  ShowWebMessage(FileUnreadableText(files::FileNameOf(sendFilePath_), files::Exists(sendFilePath_), error, why),
                 wtext::kCapReadFile, false, WebMessageKind::Error);
  return false;
}

int FeedbackPresenter::PostForm() {
  std::vector<FormPart> form;
  if (!BuildForm(&form)) return kFeedbackNotSent;
  std::string answer;
  sendingStarted_ = false;
  // posting_ is true only while this post runs, so OnClosing aborts it and not a version check on
  // the same client.
  posting_ = true;
  const bool ok = client_.Post(At(Server(kKeyFeedbackServer, kDefaultFeedbackServer), kFeedbackScriptPath), form,
                               &answer, &lastErrorText_);
  posting_ = false;
  // Hidden after any outcome, as the last report may not reach the total.
  ShowBar(false);
  uploading_ = false;
  if (!ok) return kFeedbackFailed;
  // Success needs kScriptCompleted in the answer, not just a completed request.
  return Contains(answer, kScriptCompleted) ? kFeedbackSent : kFeedbackFailed;
}

void FeedbackPresenter::ShowBar(bool shown) {
  // barShown_ mirrors what the view was last told.
  barShown_ = shown;
  view_.ShowUploadBar(shown);
}

void FeedbackPresenter::UploadProgress(std::int64_t sent, std::int64_t total) {
  if (!sendingStarted_ && total > 0) {
    sendingStarted_ = true;
    // A small upload is over before a bar could say anything.
    if (total > kUploadBarAboveBytes) ShowBar(true);
    uploading_ = true;
  }
  // Clamped to int for the view; a total of 3000000000 bytes shows as 2147483647.
  if (total > 0) view_.SetUploadProgress(Clamped(total), Clamped(sent));
  // Reaching the total hides the bar and ends the upload state.
  if (total > 0 && sent >= total) {
    ShowBar(false);
    uploading_ = false;
  }
}

void FeedbackPresenter::OnClosing() {
  // Closing the connection is all there is to stop an upload; what it
  // reports is of no interest. The shared client may be busy with a version
  // check alone, which the form's closing leaves to finish.
  if (uploading_ || posting_) client_.Abort();
}

}  // namespace zorv::web
