// The feedback form's logic and the web addresses without a toolkit: the
// checks before sending, the size limit of a file, the form as posted, the
// messages for files that cannot be read, the upload bar, and the addresses
// the services build and hand to the browser. The client is scripted here;
// the form on the wire is tested against a loopback server (WebTest.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FeedbackPresenter.h"
#include "MemoryStore.h"
#include "RecordingFeedbackView.h"
#include "ScriptedHttpClient.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "WebAddress.h"
#include "WebConstants.h"

namespace {

namespace fs = std::filesystem;
using zorv::web::FeedbackField;
using zorv::web::FeedbackFields;
using zorv::web::FeedbackList;
using zorv::web::FeedbackPresenter;
using zorv::web::WebMessageKind;
using zorvtest::MemoryStore;
using zorvtest::RecordingFeedbackView;
using zorvtest::ScriptedHttpClient;

// The common start of both bad-email messages; a blank in the address adds one more sentence to
// it.
const std::string kBadEmail =
    "The email address you entered doesn't seem to be correct.\n\nPlease enter a complete email address "
    "including\nthe '@' symbol and domain name.";

// The checks before sending, in their order: the first that fails speaks.
struct CheckCase {
  const char* name;
  // Brace-initialized in the order name, email, telephone, representative's email, respond-via
  // index, as the cases show. Index 0 needs no contact details, while 1 and 3 need an email or a
  // phone number.
  FeedbackFields fields;
  bool refused;
  std::string title;
  std::string text;
  // The field to focus when the form is refused; it is ignored when the form passes.
  FeedbackField focus;
};

class SendCheckTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(SendCheckTest, FirstFailingCheckNamesItsFieldOrTheFormPasses) {
  const CheckCase& c = GetParam();
  const zorv::web::FeedbackRefusal r = zorv::web::CheckBeforeSending(c.fields);
  EXPECT_EQ(r.failed, c.refused);
  // On a pass the message fields are not compared, so passing cases fill them with placeholders.
  if (!c.refused) return;
  EXPECT_EQ(r.title, c.title);
  EXPECT_EQ(r.text, c.text);
  EXPECT_EQ(r.focus, c.focus);
}

// Case order shows the rules. A missing name wins over a bad representative address. The
// representative's address is only checked for an '@', while a blank refuses the person's own
// email, both alone and together with a missing '@'.
INSTANTIATE_TEST_SUITE_P(
    Checks, SendCheckTest,
    ::testing::Values(
        CheckCase{"no_name", {"", "a@b.c", "", "", 1}, true, "Missing Information",
                  "Please enter your name in the name field", FeedbackField::Name},
        CheckCase{"no_name_before_everything_else", {"", "", "", "no-at", 1}, true, "Missing Information",
                  "Please enter your name in the name field", FeedbackField::Name},
        CheckCase{"email_response_without_email_or_phone",
                  {"Ada", "", "", "", 1},
                  true,
                  "Missing Information",
                  "Please enter your phone number or email address so Zorvane can respond to your feedback.",
                  FeedbackField::Telephone},
        CheckCase{"phone_response_without_email_or_phone",
                  {"Ada", "", "", "", 3},
                  true,
                  "Missing Information",
                  "Please enter your phone number or email address so Zorvane can respond to your feedback.",
                  FeedbackField::Telephone},
        CheckCase{"no_response_necessary_passes", {"Ada", "", "", "", 0}, false, "", "", FeedbackField::Name},
        CheckCase{"a_phone_number_is_enough", {"Ada", "", "555", "", 1}, false, "", "", FeedbackField::Name},
        CheckCase{"representative_without_at",
                  {"Ada", "", "", "rep.example.com", 0},
                  true,
                  "Bad Email Address",
                  "The email address you entered for your Zorvane\nRepresentative isn't complete.\n\nPlease enter a "
                  "complete email address including\nthe '@' symbol and domain name.",
                  FeedbackField::EmailTo},
        CheckCase{"representative_with_blank_passes", {"Ada", "", "555", "rep @example.com", 1}, false, "", "",
                  FeedbackField::Name},
        CheckCase{"email_with_blank",
                  {"Ada", "ada @example.com", "", "", 1},
                  true,
                  "Bad Email Address",
                  kBadEmail + "\n\nPlease remove any space characters in the email address.",
                  FeedbackField::Email},
        CheckCase{"email_without_at", {"Ada", "ada.example.com", "555", "", 1}, true, "Bad Email Address", kBadEmail,
                  FeedbackField::Email},
        CheckCase{"email_with_blank_and_no_at",
                  {"Ada", "ada example.com", "", "", 1},
                  true,
                  "Bad Email Address",
                  kBadEmail + "\n\nPlease remove any space characters in the email address.",
                  FeedbackField::Email},
        CheckCase{"a_good_form", {"Ada", "ada@example.com", "", "rep@example.com", 1}, false, "", "",
                  FeedbackField::Name}),
    [](const auto& info) { return std::string(info.param.name); });

// The limit is 8388608 bytes (8 × 1048576), and at or below it the text is empty. The size is
// shown as bytes / 1048576 to one decimal: 8912896 gives 8.5, 12345678 gives 11.77, shown as 11.8,
// and 8388609 gives 8.0.
TEST(FileSizeText, OnlyOverTheLimitWithTheSizeInMegabytesToOneDecimal) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, ""},
      {8388608, ""},
      {8388609, "8.0"},
      {8912896, "8.5"},
      {9437184, "9.0"},
      {12345678, "11.8"},
      {1073741824, "1024.0"},
  };
  for (const auto& [size, shown] : cases) {
    const std::string text = zorv::web::FileTooBigText("big.bin", size);
    if (shown.empty()) {
      EXPECT_TRUE(text.empty()) << size;
    } else {
      // The whole message is compared, so any change to its wording must be made here too.
      EXPECT_EQ(text, "The file \"big.bin\" is too big.\n\nThe maximun file size you can send with your feedback\nis 8 "
                      "megabytes (this file is " + shown + " MB).\n\nPlease choose a different file to send.")
          << size;
    }
  }
}

// A file's name is the person's: one that spells a placeholder is shown as
// it is, never filled in turn.
TEST(FileSizeText, ANameSpellingAPlaceholderIsShownAsItIs) {
  // The name carries brace placeholders. The result must keep them as typed and still fill in the
  // real size.
  const std::string text = zorv::web::FileTooBigText("{size} {name}.bin", 8388609);
  // rfind from position 0 checks for a prefix.
  EXPECT_EQ(text.rfind("The file \"{size} {name}.bin\" is too big.", 0), 0u) << text;
  EXPECT_NE(text.find("(this file is 8.0 MB)"), std::string::npos) << text;
}

TEST(FileUnreadableText, TheSystemsWordsChooseTheSentence) {
  const std::string head = "Error sending the file \"a.txt\". ";
  const std::string missing =
      "\nThe file is empty or can't be found on the system.\n\nPlease check your file name and try again.";
  const std::string inUse = "\nThe file is open and in use with another application.\n\nPlease close the file and try again.";
  struct Case {
    bool exists;
    std::string error;
    std::string text;
    // The SystemError defaults to empty, so most cases are decided by exists and the text alone.
    zorv::SystemError why = {};
  };
  // A file that does not exist gets the missing sentence whatever the text says. Known system
  // texts pick the missing or in-use sentence. Any other non-empty text is added after "Error:",
  // and empty text adds nothing. With a SystemError given, numbers 32 and 33 choose the in-use
  // sentence only when the windows flag is set.
  const Case cases[] = {
      {false, "No such file or directory", head + missing},
      {true, "The system cannot find the file specified.", head + missing},
      {true, "The process cannot access the file because it is being used by another process.", head + inUse},
      {true, "Permission denied", head + "\n\nPlease try again.\n\nError: Permission denied"},
      {true, "", head + "\n\nPlease try again."},
      // Windows' sharing and lock violations, however the system words them.
      {true, "Sharing violation", head + inUse, {32, true, "Sharing violation"}},
      {true, "Lock violation", head + inUse, {33, true, "Lock violation"}},
      // The same numbers in errno's numbering are other faults.
      {true, "Broken pipe", head + "\n\nPlease try again.\n\nError: Broken pipe", {32, false, "Broken pipe"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zorv::web::FileUnreadableText("a.txt", c.exists, c.error, c.why), c.text) << c.error;
}

class FeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zorvtest::MakeTempFolder("zorvfeedback");
    // An empty path means no folder was made, and the test stops before any file is written.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  MemoryStore::Group& FormStored() {
    // The form's fields are kept in their own group, kFormSettingsApplication, apart from the
    // kSettingsApplication group that holds the server addresses.
    return store_.Of(zorv::web::kSettingsOrganization, zorv::web::kFormSettingsApplication);
  }
  std::string MakeFile(const std::string& name, std::uintmax_t size) {
    const fs::path path = dir_ / name;
    zorvtest::WriteFile(path, "");
    // resize_file grows the empty file to the wanted size, so large test files need no content
    // written.
    fs::resize_file(path, size);
    return path.string();
  }
  // A form the checks let through.
  void FillValidForm() {
    form_.ResetFields();
    // With a name, an email and a phone number set, every check in the CheckCase table passes.
    view_.fields[FeedbackField::Name] = "Ada Example";
    view_.fields[FeedbackField::Company] = "Example Farms";
    view_.fields[FeedbackField::Email] = "ada@example.com";
    view_.fields[FeedbackField::Telephone] = "+1 555 0100";
  }

  fs::path dir_;
  RecordingFeedbackView view_;
  ScriptedHttpClient client_;
  MemoryStore store_;
  std::vector<std::string> browsed_;
  // The browser callback records each address and reports success, so tests can see what would
  // have been opened.
  FeedbackPresenter form_{view_, client_, store_.Opener(), [this](const std::string& a) {
                            browsed_.push_back(a);
                            return true;
                          }};
};

TEST_F(FeedbackTest, AFreshFormShowsTheStoredFieldsAndTheRegisteredNames) {
  auto& stored = FormStored();
  // The group is filled before OnShown reads it. The false in each entry marks the value as text,
  // the same flag the send test reads as number.
  stored[zorv::web::kKeyName] = {"Stored Name", false};
  stored[zorv::web::kKeyCompany] = {"Stored Co", false};
  stored[zorv::web::kKeyPhone] = {"555 0199", false};
  stored[zorv::web::kKeyEmailTo] = {"rep@example.com", false};
  zorv::web::FeedbackInfo info;
  info.registeredCompany = "Registered Co";
  form_.SetInfo(info);
  view_.fields[FeedbackField::Email] = "left over";
  view_.fields[FeedbackField::SendFile] = "left over";
  view_.fields[FeedbackField::Description] = "left over";
  view_.barShown = true;
  // After OnShown the stored name, phone and representative address are shown. The registered
  // company takes the place of the stored one. Leftovers in the email, file and description fields
  // are cleared, the bar is hidden, and respond-via and kind start at their defaults.
  form_.OnShown();
  EXPECT_EQ(view_.fields[FeedbackField::Name], "Stored Name");
  EXPECT_EQ(view_.fields[FeedbackField::Company], "Registered Co");
  EXPECT_EQ(view_.fields[FeedbackField::Telephone], "555 0199");
  EXPECT_EQ(view_.fields[FeedbackField::Email], "");
  EXPECT_EQ(view_.fields[FeedbackField::EmailTo], "rep@example.com");
  EXPECT_EQ(view_.fields[FeedbackField::SendFile], "");
  EXPECT_EQ(view_.fields[FeedbackField::Description], "");
  EXPECT_EQ(view_.lists[FeedbackList::RespondVia], zorv::web::kRespondEmail);
  EXPECT_EQ(view_.lists[FeedbackList::Kind], 0);
  EXPECT_EQ(form_.FeedbackKind(), "General Feedback");
  EXPECT_EQ(view_.descriptionLabel, "Please describe the feedback below");
  EXPECT_FALSE(view_.barShown);
  // No application name given: the application's title.
  EXPECT_EQ(form_.Info().appName, "ZorvBSL");
}

TEST_F(FeedbackTest, EachKindNamesTheSubjectAndTheLabel) {
  // Indices outside 0 to 3 fall back to General Feedback.
  const std::pair<int, std::pair<const char*, const char*>> cases[] = {
      {0, {"General Feedback", "Please describe the feedback below"}},
      {1, {"Feature Suggestion", "Please describe the feature suggestion below"}},
      {2, {"Bug Report", "Please describe the bug or issue below"}},
      {3, {"Other Feedback", "Please describe the other feedback below"}},
      {-1, {"General Feedback", "Please describe the feedback below"}},
      {4, {"General Feedback", "Please describe the feedback below"}},
  };
  for (const auto& [index, expected] : cases) {
    // Choosing 3 first makes the fallback for -1 and 4 a fresh result rather than one left over
    // from the previous row.
    form_.OnKindChosen(3);  // something else first
    form_.OnKindChosen(index);
    EXPECT_EQ(form_.FeedbackKind(), expected.first) << index;
    EXPECT_EQ(view_.descriptionLabel, expected.second) << index;
  }
}

TEST_F(FeedbackTest, ARefusedFormFocusesItsFieldAndNeitherStoresNorSends) {
  form_.ResetFields();
  view_.fields[FeedbackField::Name] = "Ada";
  view_.fields[FeedbackField::Email] = "ada @example.com";
  // OnSend runs the checks first. A refusal shows one warning box, beeps once and focuses the
  // failing field, and nothing is sent or stored.
  form_.OnSend();
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].title, "Bad Email Address");
  EXPECT_EQ(view_.boxes[0].kind, WebMessageKind::Warning);
  EXPECT_FALSE(view_.boxes[0].yesNo);
  EXPECT_EQ(view_.beeps, std::vector<WebMessageKind>{WebMessageKind::Warning});
  EXPECT_EQ(view_.focused, std::vector<FeedbackField>{FeedbackField::Email});
  EXPECT_TRUE(client_.requests.empty());
  EXPECT_TRUE(FormStored().empty());
}

TEST_F(FeedbackTest, TheFileSizeLimitIsInclusive) {
  // A file of exactly kSendFileMaxBytes is accepted; one byte more is refused with an error box
  // whose size rounds to 8.0 MB.
  const std::string exact = MakeFile("exact.bin", zorv::web::kSendFileMaxBytes);
  const std::string over = MakeFile("over.bin", zorv::web::kSendFileMaxBytes + 1);
  form_.ResetFields();
  EXPECT_TRUE(form_.ChooseSendFile(exact));
  EXPECT_EQ(view_.fields[FeedbackField::SendFile], "exact.bin");
  EXPECT_TRUE(view_.boxes.empty());
  // The refused choice also clears the field that the earlier accepted file had filled.
  EXPECT_FALSE(form_.ChooseSendFile(over));
  EXPECT_EQ(view_.fields[FeedbackField::SendFile], "");
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].title, "File Size Error");
  EXPECT_EQ(view_.boxes[0].kind, WebMessageKind::Error);
  EXPECT_EQ(view_.beeps, std::vector<WebMessageKind>{WebMessageKind::Error});
  EXPECT_NE(view_.boxes[0].text.find("(this file is 8.0 MB)"), std::string::npos);
  // Refused, the file is not sent either.
  FillValidForm();
  std::vector<zorv::web::FormPart> form;
  ASSERT_TRUE(form_.BuildForm(&form));
  // 13 parts are the form's text fields alone, so no file part is sent: the refused choice also
  // dropped the earlier exact file.
  EXPECT_EQ(form.size(), 13u);
}

TEST_F(FeedbackTest, TheFileDialogStartsInTheGivenFolder) {
  zorv::web::FeedbackInfo info;
  info.initialFolder = dir_.string();
  form_.SetInfo(info);
  view_.chosenFiles = {MakeFile("photo.png", 10)};
  // OnChooseFile opens one dialog through the view, starting in initialFolder with a single
  // match-all filter, and takes the file the view returns. The second call finds no chosen file
  // and acts as a cancel.
  form_.OnChooseFile();
  ASSERT_EQ(view_.dialogs.size(), 1u);
  EXPECT_EQ(view_.dialogs[0].title, "Send File with Feedback");
  EXPECT_EQ(view_.dialogs[0].folder, dir_.string());
  ASSERT_EQ(view_.dialogs[0].filters.size(), 1u);
  EXPECT_EQ(view_.dialogs[0].filters[0].label, "Any File Type");
  EXPECT_EQ(view_.dialogs[0].filters[0].pattern, "*");
  EXPECT_EQ(view_.fields[FeedbackField::SendFile], "photo.png");
  // Cancelled: the field stays empty.
  form_.OnChooseFile();
  EXPECT_EQ(view_.fields[FeedbackField::SendFile], "");
}

TEST_F(FeedbackTest, TheFormsFieldsInOrderThenTheFilesThatCanBeRead) {
  const fs::path log = dir_ / "Z9 Zazad Eravo Firmware Updater.errors.txt";
  zorvtest::WriteFile(log, "line one\nline two\n");
  const fs::path own = dir_ / "photo.png";
  zorvtest::WriteFile(own, std::string(1000, 'p'));
  zorv::web::FeedbackInfo info;
  info.appName = "Z9 Zazad Eravo Firmware Updater";
  info.appVersion = "DGZ9 3.98";
  info.registeredName = "Reg Name";
  info.defaultEmailTo = "support@zorvane.com";
  info.attachment1 = log.string();
  info.attachment2 = (dir_ / "missing.txt").string();  // left out without a word
  info.attachment3 = log.string();
  form_.SetInfo(info);
  FillValidForm();
  // The typed name wins over registeredName, which is sent as a field of its own.
  view_.fields[FeedbackField::Name] = "Ada Example";  // over the registered name
  form_.OnKindChosen(2);
  // Respond-via index 3 is posted as "Telephone (mid day is best)".
  view_.lists[FeedbackList::RespondVia] = 3;
  view_.fields[FeedbackField::Description] = "It beeps twice.";
  ASSERT_TRUE(form_.ChooseSendFile(own.string()));

  std::vector<zorv::web::FormPart> form;
  ASSERT_TRUE(form_.BuildForm(&form));
  // The 13 text parts come first, in this fixed order. EmailSubject is appName followed by the
  // name of the chosen kind, and Software Version joins appName, " version " and appVersion.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"EmailTo", "support@zorvane.com"},
      {"EmailSubject", "Z9 Zazad Eravo Firmware Updater Bug Report"},
      {"Name", "Ada Example"},
      {"Company Name", "Example Farms"},
      {"Email", "ada@example.com"},
      {"Telephone", "+1 555 0100"},
      {"Respond Via", "Telephone (mid day is best)"},
      {"Registered Name", "Reg Name"},
      {"Registered Company", ""},
      {"Software Version", "Z9 Zazad Eravo Firmware Updater version DGZ9 3.98"},
      {"Installation Path", "/opt/zorvbsl/bin/zorvbsl"},
      {"Computer Information", "Test System (Version 1.2.3)"},
      {"Feedback", "It beeps twice."},
  };
  // Three file parts follow: attachment1, then attachment3 (the same log, so it is sent twice),
  // then the chosen file. The missing attachment2 is dropped.
  ASSERT_EQ(form.size(), fields.size() + 3);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(form[i].name, fields[i].first) << i;
    EXPECT_EQ(form[i].content, fields[i].second) << i;
    EXPECT_TRUE(form[i].fileName.empty()) << i;
  }
  const std::string logName = log.filename().string();
  const std::string expectedFiles[][3] = {{logName, "line one\nline two\n", "text/plain"},
                                          {logName, "line one\nline two\n", "text/plain"},
                                          {"photo.png", std::string(1000, 'p'), "image/png"}};
  for (std::size_t i = 0; i < 3; ++i) {
    const zorv::web::FormPart& part = form[fields.size() + i];
    EXPECT_EQ(part.name, expectedFiles[i][0]) << i;
    EXPECT_EQ(part.fileName, expectedFiles[i][0]) << i;
    EXPECT_EQ(part.content, expectedFiles[i][1]) << i;
    // Each file carries its type from the form itself, whichever client sends it.
    EXPECT_EQ(part.contentType, expectedFiles[i][2]) << i;
  }

  // A representative's address goes in place of the maker's; no respond-via
  // choice is named as such.
  view_.fields[FeedbackField::EmailTo] = "rep@example.com";
  // -1 lies outside the respond-via list.
  view_.lists[FeedbackList::RespondVia] = -1;
  ASSERT_TRUE(form_.BuildForm(&form));
  EXPECT_EQ(form[0].content, "rep@example.com");
  // form[6] is the Respond Via part, and the form is rebuilt from the current view each time.
  EXPECT_EQ(form[6].content, "Unknown RespondVia");
}

TEST_F(FeedbackTest, AnOwnFileGoneSinceItWasChosenIsReportedAndNothingIsPosted) {
  // PostForm reads the chosen file again at send time. Removing it after it was chosen makes that
  // read fail, so PostForm reports not sent with an error box and makes no request.
  const std::string path = MakeFile("gone.txt", 10);
  FillValidForm();
  ASSERT_TRUE(form_.ChooseSendFile(path));
  fs::remove(path);
  EXPECT_EQ(form_.PostForm(), zorv::web::kFeedbackNotSent);
  EXPECT_TRUE(client_.requests.empty());
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].title, "Error Reading File");
  EXPECT_EQ(view_.boxes[0].kind, WebMessageKind::Error);
  EXPECT_EQ(view_.boxes[0].text,
            "Error sending the file \"gone.txt\". \nThe file is empty or can't be found on the system.\n\nPlease check "
            "your file name and try again.");
}

TEST_F(FeedbackTest, SendingStoresTheFieldsPostsAndThanks) {
  FillValidForm();
  view_.fields[FeedbackField::EmailTo] = "rep@example.com";
  form_.OnKindChosen(1);
  // An answer holding "Script Completed" is what makes the post count as sent. The failed-post
  // test shows that a successful request with any other answer still fails.
  client_.answer = "<html>Script Completed</html>";
  view_.visible = true;
  form_.OnSend();
  ASSERT_EQ(client_.requests.size(), 1u);
  EXPECT_EQ(client_.requests[0].method, "POST");
  // With no FeedbackServer stored, the default server is used with the script's path set in place
  // by At.
  EXPECT_EQ(client_.requests[0].url, "https://feedback.zorvane.com/php-bin/app_feedback.php");
  auto& stored = FormStored();
  const std::pair<const char*, const char*> kept[] = {{zorv::web::kKeyName, "Ada Example"},
                                                      {zorv::web::kKeyCompany, "Example Farms"},
                                                      {zorv::web::kKeyPhone, "+1 555 0100"},
                                                      {zorv::web::kKeyEmail, "ada@example.com"},
                                                      {zorv::web::kKeyEmailTo, "rep@example.com"}};
  for (const auto& [key, value] : kept) {
    EXPECT_EQ(stored[key].text, value) << key;
    EXPECT_FALSE(stored[key].number) << key;
  }
  // Busy is set on for the request and off after it, and the send button is enabled again.
  EXPECT_EQ(view_.busy, (std::vector<bool>{true, false}));
  EXPECT_TRUE(view_.sendEnabled);
  ASSERT_EQ(view_.boxes.size(), 1u);
  EXPECT_EQ(view_.boxes[0].title, "Feedback Successfully Sent");
  EXPECT_EQ(view_.boxes[0].text, "Thank you for submitting your Feature Suggestion.");
  EXPECT_EQ(view_.boxes[0].kind, WebMessageKind::Information);
  // The form is hidden and closed exactly once.
  EXPECT_FALSE(view_.visible);
  EXPECT_EQ(view_.closed, 1);
  // The thanks stand alone: the form went before the box came.
  EXPECT_FALSE(view_.boxes[0].overForm);
}

// The form's connection test: a server that cannot be reached asks for a
// connection; one that answered with an error status has one already.
TEST_F(FeedbackTest, OpeningTellsAMissingConnectionFromARefusingServer) {
  struct Case {
    bool answered;
    std::string error;
    std::string text;
  };
  const Case cases[] = {
      {false, "connection refused",
       "Error connecting to Zorvane's customer feedback internet service.\n\nThis feature requires your computer to "
       "be connected to the internet\nand be able to contact Zorvane's Web Site (www.zorvane.com).\n\nPlease make a "
       "connection to the internet and try again.\n\nError: connection refused"},
      {true, "The server answered 503 Service Unavailable.",
       "Zorvane's customer feedback internet service (www.zorvane.com) was reached, but did not answer as it "
       "should.\n\nPlease try again later or contact Zorvane for help.\n\nError: The server answered 503 Service "
       "Unavailable."},
  };
  for (const Case& c : cases) {
    view_.boxes.clear();
    // ok false makes the request fail, answered picks which of the two messages is shown, and the
    // client's error text is added after "Error:".
    client_.ok = false;
    client_.answered = c.answered;
    client_.error = c.error;
    // OpenForm returns false and leaves the form hidden in both cases.
    EXPECT_FALSE(form_.OpenForm());
    ASSERT_EQ(view_.boxes.size(), 1u) << c.error;
    EXPECT_EQ(view_.boxes[0].title, "Internet Access Error");
    EXPECT_EQ(view_.boxes[0].text, c.text);
    EXPECT_FALSE(view_.visible);
  }
}

TEST_F(FeedbackTest, AFailedPostSaysSoWhileTheFormIsOpen) {
  struct Case {
    bool ok;
    std::string answer;
    std::string text;
  };
  const std::string failed = "There was an error trying to send your General Feedback to Zorvane.\n\nPlease try again.";
  const Case cases[] = {
      {true, "<html>Thanks</html>", failed},
      {false, "", failed + "\n\nError: connection refused"},
  };
  for (const Case& c : cases) {
    view_.boxes.clear();
    FillValidForm();
    view_.visible = true;
    client_.ok = c.ok;
    client_.answer = c.answer;
    form_.OnSend();
    ASSERT_EQ(view_.boxes.size(), 1u) << c.answer;
    EXPECT_EQ(view_.boxes[0].title, "Error Sending Feedback");
    EXPECT_EQ(view_.boxes[0].text, c.text);
    EXPECT_EQ(view_.boxes[0].kind, WebMessageKind::Warning);
    // The form stays visible with its fields kept, so the person can send again.
    EXPECT_TRUE(view_.visible);
    EXPECT_EQ(view_.fields[FeedbackField::Name], "Ada Example");
  }
}

TEST_F(FeedbackTest, ClosingTheFormDuringTheUploadAbortsItWithoutAWord) {
  FillValidForm();
  view_.visible = true;
  // A total of 5000000 bytes is above the 2 MB bar threshold, so an upload is in progress while
  // the request runs.
  client_.uploadReports = {{0, 5000000}, {1000000, 5000000}};
  // OnClosing is called from inside the request while Uploading is true. The client must be
  // aborted exactly once, no box is shown, and after OnSend no upload remains and the bar is
  // hidden.
  client_.duringRequest = [this] {
    EXPECT_TRUE(form_.Uploading());
    view_.visible = false;
    form_.OnClosing();
  };
  form_.OnSend();
  EXPECT_EQ(client_.aborts, 1);
  EXPECT_TRUE(view_.boxes.empty());
  EXPECT_FALSE(form_.Uploading());
  EXPECT_FALSE(view_.barShown);
}

// A client whose GET lasts while the test acts, as a version check that
// waits on a slow server does; what it was asked to stop is counted.
class WaitingGetClient : public ScriptedHttpClient {
 public:
  std::function<void()> duringGet;
  int getAborts = 0;

  bool Get(const std::string& url, std::string* body, std::string* err) override {
    // getting_ is true only while duringGet runs, so an Abort in that window counts as stopping
    // the GET.
    getting_ = true;
    if (duringGet) duringGet();
    getting_ = false;
    return ScriptedHttpClient::Get(url, body, err);
  }
  void Abort() override {
    if (getting_) ++getAborts;
    ScriptedHttpClient::Abort();
  }
  // Busy also reports the pending GET, so anything asking the shared client sees it in use.
  bool Busy() const override { return getting_ || ScriptedHttpClient::Busy(); }

 private:
  bool getting_ = false;
};

// The form shares its client with the version check: closing the form ends
// its own upload, never a check that happens to be waiting.
TEST(FeedbackClosing, ClosingTheFormLeavesAWaitingVersionCheckAlone) {
  RecordingFeedbackView view;
  WaitingGetClient client;
  MemoryStore store;
  // A fresh presenter over the waiting client, not the fixture's one.
  FeedbackPresenter form{view, client, store.Opener(), [](const std::string&) { return true; }};
  // The answer's leading number equals the current version 398, so the check returns 398 and shows
  // its Version Finder box.
  client.answer = "398 https://www.zorvane.com/firmware";
  view.visible = true;
  client.duringGet = [&] {
    view.visible = false;
    // The form started no upload, so closing it during the GET must not abort the GET; getAborts
    // stays 0.
    form.OnClosing();
  };
  EXPECT_EQ(form.CheckForNewerVersion(398, "/versionfinder/Z9DG-Firmware.txt", false, "Z9 Firmware Updater"), 398);
  EXPECT_EQ(client.getAborts, 0);
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].title, "Version Finder");
}

// The upload bar shows only for a body above 2 MB, follows what was sent,
// and goes once sending ends.
TEST_F(FeedbackTest, TheUploadBarShowsOnlyAboveTwoMegabytes) {
  struct Case {
    std::int64_t total;
    int showings;
  };
  // The threshold 2097152 (2 × 1048576) shows no bar; one byte more shows it once.
  const Case cases[] = {{2097152, 0}, {2097153, 1}, {3 * 1048576, 1}, {1048576, 0}};
  for (const Case& c : cases) {
    view_.barShowings = 0;
    FillValidForm();
    client_.answer = "Script Completed";
    // An unknown total is no start; then the sending, half of it, and (from
    // inside the request) its end.
    client_.uploadReports = {{0, -1}, {0, c.total}, {c.total / 2, c.total}};
    bool barDuringUpload = false;
    int barValue = -1;
    // Inside the request the bar's maximum is the total and its value is half of it, from the last
    // report. A report of total out of total ends the upload and hides the bar at once.
    client_.duringRequest = [&, total = c.total] {
      barDuringUpload = view_.barShown;
      barValue = view_.barValue;
      EXPECT_EQ(view_.barMaximum, static_cast<int>(total));
      EXPECT_TRUE(form_.Uploading());
      client_.SendUploadReport(total, total);
      EXPECT_FALSE(view_.barShown);
      EXPECT_FALSE(form_.Uploading());
    };
    EXPECT_EQ(form_.PostForm(), zorv::web::kFeedbackSent) << c.total;
    EXPECT_EQ(view_.barShowings, c.showings) << c.total;
    EXPECT_EQ(barDuringUpload, c.showings > 0) << c.total;
    // The bar value follows the reports even when the bar is never shown.
    EXPECT_EQ(barValue, static_cast<int>(c.total / 2)) << c.total;
    EXPECT_FALSE(view_.barShown);
  }
}

// At replaces the server's own path with the given one. The old query is kept when the new path
// has none, the fragment is always kept, and a path without a leading slash gets one.
TEST(WebAddress, APathTakesThePlaceOfTheServersOwn) {
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"https://versionfinder.zorvane.com", "/versionfinder/Z9DG-Firmware.txt"},
       "https://versionfinder.zorvane.com/versionfinder/Z9DG-Firmware.txt"},
      {{"http://127.0.0.1:8080", "/"}, "http://127.0.0.1:8080/"},
      {{"http://127.0.0.1:8080/old/path", "/new"}, "http://127.0.0.1:8080/new"},
      {{"http://h.example/base?x=1", "/p"}, "http://h.example/p?x=1"},
      {{"http://h.example/base?x=1", "/p?y=2"}, "http://h.example/p?y=2"},
      {{"http://h.example/base#part", "/p?y=2"}, "http://h.example/p?y=2#part"},
      {{"http://h.example", "p.txt"}, "http://h.example/p.txt"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(zorv::web::At(in.first, in.second), out) << in.first << " " << in.second;
}

TEST(WebAddress, OnlyHttpAndHttpsAddressesWithAHostGoToTheBrowser) {
  // Accepted: http or https in any letter case, with a non-empty host that may be a bracketed IPv6
  // address, and with an optional user and port. Refused: other schemes, no host, a port with an
  // empty host, and blanks or line breaks anywhere.
  const std::pair<const char*, bool> cases[] = {
      {"https://h.example/a.exe", true},
      {"http://h.example", true},
      {"HTTP://h.example/page", true},
      {"http://user@h.example:8080/p", true},
      {"http://[::1]:8080/p", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://h.example/a.exe", false},
      {"http:", false},
      {"http://", false},
      {"http:///path", false},
      {"http://:80/", false},
      {"http://h.example/a b", false},
      {"http://h.example/a\nfile:///x", false},
      {"", false},
  };
  for (const auto& [address, ok] : cases) {
    EXPECT_EQ(zorv::web::IsBrowserAddress(address), ok) << address;
    int launched = 0;
    // OpenInBrowser calls the launcher once, only for an accepted address, and returns its result.
    EXPECT_EQ(zorv::web::OpenInBrowser(address, [&](const std::string&) { return ++launched > 0; }), ok) << address;
    EXPECT_EQ(launched, ok ? 1 : 0) << address;
  }
  // An empty launcher and a launcher that fails both give false.
  EXPECT_FALSE(zorv::web::OpenInBrowser("https://h.example", {}));
  EXPECT_FALSE(zorv::web::OpenInBrowser("https://h.example", [](const std::string&) { return false; }));
}

TEST(WebAddress, TheServersAreStoredBesideTheUpdatersSettingsWithHttpsDefaults) {
  MemoryStore store;
  // With no keys stored, both servers fall back to https defaults; text stored under their keys
  // takes their place.
  auto stored = store.Opener()(zorv::web::kSettingsOrganization, zorv::web::kSettingsApplication);
  EXPECT_EQ(zorv::web::VersionFinderServer(*stored), "https://versionfinder.zorvane.com");
  EXPECT_EQ(zorv::web::FeedbackServer(*stored), "https://feedback.zorvane.com");
  stored->SetText("VersionFinderServer", "http://127.0.0.1:1");
  stored->SetText("FeedbackServer", "http://127.0.0.1:2");
  EXPECT_EQ(zorv::web::VersionFinderServer(*stored), "http://127.0.0.1:1");
  EXPECT_EQ(zorv::web::FeedbackServer(*stored), "http://127.0.0.1:2");
}

}  // namespace
