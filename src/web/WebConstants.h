// Result codes, limits, time spans, stored-setting names and texts of the
// version check and the feedback form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zorv::web {

// Results.
inline constexpr int kFeedbackSent = 1;
inline constexpr int kFeedbackNotSent = 0;  // the user's file could not be added; already reported
inline constexpr int kFeedbackFailed = -1000;
inline constexpr int kVersionConnectError = -1001;
inline constexpr int kVersionParseError = -1002;

// The version finder's answer.
inline constexpr std::size_t kAddressMaxChars = 999;
// Integers below this are read again as a dotted version ("3.98").
inline constexpr unsigned kDottedVersionBelow = 10;
// Dotted versions below this are in whole units and scaled to hundredths.
inline constexpr double kHundredthsBelow = 100.0;
inline constexpr double kHundredths = 100.0;

// Any answer of either server larger than this is refused: a version text
// and an address, or a short script answer, never come near it.
inline constexpr std::int64_t kAnswerMaxBytes = 1 << 20;
// A request on which nothing moves for this long ends as a connection error;
// every byte sent or received starts the wait again, so a long upload that
// keeps moving is not cut.
inline constexpr int kRequestIdleLimitMs = 20000;

// The feedback form.
inline constexpr std::int64_t kSendFileMaxBytes = 8388608;
inline constexpr double kBytesPerMegabyte = 1048576.0;
inline constexpr std::int64_t kUploadBarAboveBytes = 2097152;
inline constexpr long kErrorFileTailBytes = 32768;
inline constexpr int kDescriptionMaxChars = 2048;
inline constexpr std::uint32_t kLauncherLogLevel = 10;

// Stored settings: the servers live beside the updater's own settings, so a
// test or a user can point them elsewhere; the form's fields have their own key.
inline constexpr const char* kSettingsOrganization = "Zorvane Devices, Inc";
inline constexpr const char* kSettingsApplication = "ZorvBSL";
inline constexpr const char* kFormSettingsApplication = "FeedbackForm";
inline constexpr const char* kKeyVersionFinderServer = "VersionFinderServer";
inline constexpr const char* kKeyFeedbackServer = "FeedbackServer";
inline constexpr const char* kDefaultVersionFinderServer = "https://versionfinder.zorvane.com";
inline constexpr const char* kDefaultFeedbackServer = "https://feedback.zorvane.com";
inline constexpr const char* kMakerWebSiteHost = "www.zorvane.com";
inline constexpr const char* kSupportEmail = "support@zorvane.com";
inline constexpr const char* kFeedbackScriptPath = "/php-bin/app_feedback.php";
inline constexpr const char* kFeedbackConnectionTestPath = "/";
inline constexpr const char* kScriptCompleted = "Script Completed";
inline constexpr const char* kAcceptHeader = "text/html, */*";

inline constexpr const char* kKeyName = "Name";
inline constexpr const char* kKeyCompany = "Company";
inline constexpr const char* kKeyPhone = "Phone";
inline constexpr const char* kKeyEmail = "Email";
inline constexpr const char* kKeyEmailTo = "EmailTo";

namespace wtext {
inline constexpr const char* kCapVersionError = "Version Check Error";
inline constexpr const char* kConnectError =
    "Error connecting to Zorvane's version check service.\nThis feature requires your computer to be connected \nto "
    "the internet.\n\n\nPlease make a connection to the internet and try again.";
// The server was reached but refused the request (an error status, an
// answer too large): the connection works, the service does not.
inline constexpr const char* kServiceRefused =
    "Zorvane's version check service was reached, but did not give the version information.\n\nPlease try "
    "again later or contact Zorvane for help.";
inline constexpr const char* kParseError =
    "Error parsing the version information returned by \nZorvane's version check service.\n[error {code}]\n\nPlease "
    "try again or contact Zorvane for help.";
inline constexpr const char* kErrorSuffix = "\n\nError: ";
inline constexpr const char* kCapNewVersion = "New Version Available";
inline constexpr const char* kOfferDownload =
    "There is newer version of {title} available for download.\n\nWould you like to download this new version with "
    "your web browser now?";
inline constexpr const char* kOfferPage =
    "There is information about a newer version of {title}\navailable at {address}\n\nWould you like to visit this "
    "page with your web browser now?";
inline constexpr const char* kCapBrowserError = "Web Browser Launch Error";
inline constexpr const char* kBrowserError =
    "{title} had trouble launching your web browser.\nPlease try manually going to:\n{address}";
inline constexpr const char* kCapVersionFinder = "Version Finder";
inline constexpr const char* kLatest = "You are using the latest version of {title}.";
inline constexpr const char* kNewerThanServer =
    "You are running a newer version of {title}\nthan is available from Zorvane's web site.";

inline constexpr const char* kFormCaption = "Send Feedback to Zorvane";
// The form's captions, as every face shows them.
inline constexpr const char* kLabelName = "Name (required)";
inline constexpr const char* kLabelCompany = "Company Name";
inline constexpr const char* kLabelEmail = "Email Address";
inline constexpr const char* kLabelTelephone = "Telephone (include area code)";
inline constexpr const char* kLabelKind = "Type of feedback";
inline constexpr const char* kLabelRespondVia = "Please respond via";
inline constexpr const char* kLabelSendFile = "Send the following file (file size can be up to 8 MB):";
inline constexpr const char* kLabelEmailTo = "Send the feedback to my Zorvane Representative's email address:";
inline constexpr const char* kChooseFileButton = "...";
inline constexpr const char* kSendButton = "Send";
inline constexpr const char* kAnyFileType = "Any File Type";
inline constexpr const char* kCapInternet = "Internet Access Error";
inline constexpr const char* kInternetError =
    "Error connecting to Zorvane's customer feedback internet service.\n\nThis feature requires your computer to be "
    "connected to the internet\nand be able to contact Zorvane's Web Site ({site}).\n\nPlease make a connection to "
    "the internet and try again.";
// As kServiceRefused, for the feedback service.
inline constexpr const char* kFeedbackServiceRefused =
    "Zorvane's customer feedback internet service ({site}) was reached, but did not answer as it should.\n\n"
    "Please try again later or contact Zorvane for help.";
inline constexpr const char* kCapMissing = "Missing Information";
inline constexpr const char* kMissingName = "Please enter your name in the name field";
inline constexpr const char* kMissingContact =
    "Please enter your phone number or email address so Zorvane can respond to your feedback.";
inline constexpr const char* kCapBadEmail = "Bad Email Address";
inline constexpr const char* kBadEmailTo =
    "The email address you entered for your Zorvane\nRepresentative isn't complete.\n\nPlease enter a complete email "
    "address including\nthe '@' symbol and domain name.";
inline constexpr const char* kBadEmail =
    "The email address you entered doesn't seem to be correct.\n\nPlease enter a complete email address "
    "including\nthe '@' symbol and domain name.";
inline constexpr const char* kEmailBlanks = "\n\nPlease remove any space characters in the email address.";
inline constexpr const char* kCapSent = "Feedback Successfully Sent";
inline constexpr const char* kSent = "Thank you for submitting your {kind}.";
inline constexpr const char* kCapSendError = "Error Sending Feedback";
inline constexpr const char* kSendError = "There was an error trying to send your {kind} to Zorvane.\n\nPlease try again.";
inline constexpr const char* kCapFileSize = "File Size Error";
inline constexpr const char* kFileTooBig =
    "The file \"{name}\" is too big.\n\nThe maximun file size you can send with your feedback\nis 8 megabytes (this "
    "file is {size} MB).\n\nPlease choose a different file to send.";
inline constexpr const char* kCapReadFile = "Error Reading File";
inline constexpr const char* kReadFileHead = "Error sending the file \"{name}\". ";
inline constexpr const char* kReadFileMissing =
    "\nThe file is empty or can't be found on the system.\n\nPlease check your file name and try again.";
inline constexpr const char* kReadFileInUse =
    "\nThe file is open and in use with another application.\n\nPlease close the file and try again.";
inline constexpr const char* kReadFileOther = "\n\nPlease try again.";
inline constexpr const char* kFileDialogTitle = "Send File with Feedback";
inline constexpr const char* kEmptyErrorFile = "Launching web feedback with an empty error file.";
inline constexpr const char* kUnknownRespondVia = "Unknown RespondVia";
inline constexpr const char* kTimedOut = "The server did not answer in time.";
inline constexpr const char* kTooLarge = "The server's answer is larger than expected.";
inline constexpr const char* kNotWebAddress = "only http and https addresses are opened";
}  // namespace wtext

}  // namespace zorv::web
