// The version check and the feedback form against a real HTTP server on
// loopback. Message boxes are answered by finding them on a timer.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "TestHttpServer.h"
#include "FeedbackDialog.h"
#include "VersionAnswer.h"
#include "VersionCheck.h"
#include "WebConstants.h"
#include "LogFile.h"

using namespace zorv;

using namespace zorv::web;
using zorv::window::ComputerInformation;
using zorv::window::FeedbackDialog;
using zorvtest::HttpAnswer;
using zorvtest::TestHttpServer;

namespace {

const std::string kPath = "/versionfinder/Z9DG-Firmware.txt";
const std::string kTitle = "Z9 Zazad Eravo Firmware Updater";

// What BoxAnswerer noted about one box; yesNo is true when the box has a Yes button.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  bool yesNo;
};

// Notes every message box that appears and presses `press` (or OK).
class BoxAnswerer {
 public:
  // The boxes are modal and run their own event loop. A 10 ms timer keeps firing inside that loop,
  // which lets Poll find each box and press it.
  BoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(10);
  }
  QMessageBox::StandardButton press = QMessageBox::Ok;
  std::vector<SeenBox> seen;

 private:
  void Poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      // The zorvSeen property marks a box once, so a box still visible on the next tick is neither
      // recorded nor pressed a second time.
      if (!box || !box->isVisible() || box->property("zorvSeen").toBool()) continue;
      box->setProperty("zorvSeen", true);
      seen.push_back({box->windowTitle(), box->text(), box->icon(), box->button(QMessageBox::Yes) != nullptr});
      QAbstractButton* button = box->button(press);
      // Falls back to OK for a box without the requested button, for example a plain information
      // box while press is Yes or No.
      if (!button) button = box->button(QMessageBox::Ok);
      if (button) button->click();
    }
  }
  QTimer timer_;
};

// Notes whether a widget was ever shown.
class ShowWatch : public QObject {
 public:
  // Only watches the widget's events. Returning false lets each event, Show included, go on to the
  // widget as usual.
  explicit ShowWatch(QWidget* w) { w->installEventFilter(this); }
  bool shown = false;
  std::function<void()> onShow;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) {
      shown = true;
      // onShow runs inside the Show event, before the code that showed the widget carries on.
      if (onShow) onShow();
    }
    return false;
  }
};

// Two stores under the same organization: Stored holds the server addresses and FormStored the
// form's remembered fields.
QSettings Stored() {
  return QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kSettingsApplication));
}
QSettings FormStored() {
  return QSettings(QString::fromLatin1(kSettingsOrganization), QString::fromLatin1(kFormSettingsApplication));
}

// A child of the form, found by its object name.
template <class T>
T* Child(QObject* parent, const char* name) {
  // Stops the whole program when a name is not found, since every later step would use a null
  // pointer.
  T* found = parent->findChild<T*>(QString::fromLatin1(name));
  if (!found) qFatal("no child named %s", name);
  return found;
}

// Both keys get the same base, so the version check and the feedback form in these tests reach the
// loopback server that init starts.
void PointServersAt(const QUrl& base) {
  QSettings s = Stored();
  s.setValue(kKeyVersionFinderServer, base.toString());
  s.setValue(kKeyFeedbackServer, base.toString());
}

// Writes size copies of fill and returns the path. The file lives in the given temporary directory
// and goes when that directory is removed.
QString MakeFile(const QTemporaryDir& dir, const QString& name, qint64 size, char fill = 'x') {
  const QString path = dir.filePath(name);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
  f.write(QByteArray(static_cast<qsizetype>(size), fill));
  return path;
}

}  // namespace

class WebTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<TestHttpServer> server_;
  std::unique_ptr<QWidget> main_;
  // Owned through main_ as its Qt parent, so resetting main_ also deletes the form.
  FeedbackDialog* web_ = nullptr;
  // The form's fields, found by their object names.
  QLineEdit* nameEdit_ = nullptr;
  QLineEdit* companyEdit_ = nullptr;
  QLineEdit* emailEdit_ = nullptr;
  QLineEdit* telephoneEdit_ = nullptr;
  QComboBox* kindList_ = nullptr;
  QComboBox* respondViaList_ = nullptr;
  QLabel* descriptionLabel_ = nullptr;
  QPlainTextEdit* descriptionEdit_ = nullptr;
  QLineEdit* sendFileEdit_ = nullptr;
  QLineEdit* emailToEdit_ = nullptr;
  QProgressBar* uploadBar_ = nullptr;
  QPushButton* sendButton_ = nullptr;
  QList<QUrl> browsed_;
  bool browserWorks_ = true;
  // One directory for the whole test object, shared by every test function, so files of different
  // tests sit side by side.
  QTemporaryDir dir_;

  // A form ready to send: the checks pass.
  void FillValidForm() {
    // Reset first, so values typed by an earlier step do not leak into the form.
    web_->ResetFields();
    nameEdit_->setText("Ada Example");
    companyEdit_->setText("Example Farms");
    emailEdit_->setText("ada@example.com");
    telephoneEdit_->setText("+1 555 0100");
  }

 private slots:
  // QtTest runs this before every test function. It clears both stores, starts a new server,
  // points the settings at it and builds a fresh form, so no state carries from one test to the
  // next. It also swaps the real browser for a recorder whose success is set by browserWorks_.
  void init() {
    Stored().clear();
    FormStored().clear();
    server_ = std::make_unique<TestHttpServer>();
    PointServersAt(server_->Base());
    main_ = std::make_unique<QWidget>();
    web_ = new FeedbackDialog(main_.get());
    nameEdit_ = Child<QLineEdit>(web_, "nameEdit");
    companyEdit_ = Child<QLineEdit>(web_, "companyEdit");
    emailEdit_ = Child<QLineEdit>(web_, "emailEdit");
    telephoneEdit_ = Child<QLineEdit>(web_, "telephoneEdit");
    kindList_ = Child<QComboBox>(web_, "kindList");
    respondViaList_ = Child<QComboBox>(web_, "respondViaList");
    descriptionLabel_ = Child<QLabel>(web_, "descriptionLabel");
    descriptionEdit_ = Child<QPlainTextEdit>(web_, "descriptionEdit");
    sendFileEdit_ = Child<QLineEdit>(web_, "sendFileEdit");
    emailToEdit_ = Child<QLineEdit>(web_, "emailToEdit");
    uploadBar_ = Child<QProgressBar>(web_, "uploadBar");
    sendButton_ = Child<QPushButton>(web_, "sendButton");
    browsed_.clear();
    browserWorks_ = true;
    web_->browser = [this](const QUrl& url) {
      browsed_ << url;
      return browserWorks_;
    };
  }
  // Deleting main_ removes the form and anything it holds before the server it was talking to is
  // stopped.
  void cleanup() {
    main_.reset();
    server_.reset();
  }

  // The rows show how VersionFromText works. A dotted number below 100 is multiplied by 100 and
  // rounded (3.985 gives 399), a single digit counts as whole units, and other integers, negatives
  // included, are kept as they are. A dotted number of 100 or more is not scaled. Anything
  // unparsable, outside int, or written with a comma gives kVersionParseError.
  void versionText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("version");
    QTest::newRow("integer") << "398" << 398;
    QTest::newRow("dotted") << "3.98" << 398;
    QTest::newRow("one digit is whole units") << "4" << 400;
    QTest::newRow("0.5") << "0.5" << 50;
    QTest::newRow("12 taken as it is") << "12" << 12;
    QTest::newRow("10 taken as it is") << "10" << 10;
    QTest::newRow("dotted 100 and above not scaled") << "123.4" << 123;
    QTest::newRow("rounded") << "3.985" << 399;
    QTest::newRow("negative integer as it is") << "-5" << -5;
    QTest::newRow("not a number") << "abc" << kVersionParseError;
    QTest::newRow("empty") << "" << kVersionParseError;
    QTest::newRow("comma") << "3,98" << kVersionParseError;
    QTest::newRow("beyond int") << "99999999999" << kVersionParseError;
    QTest::newRow("exponent") << "1e400" << kVersionParseError;
  }
  void versionText() {
    QFETCH(QString, text);
    QFETCH(int, version);
    QCOMPARE(VersionFromText(text.toStdString()), version);
  }

  void versionCheck_data() {
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("quiet");
    QTest::addColumn<bool>("pressYes");
    QTest::addColumn<bool>("browserWorks");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("boxes");  // "title|text" of each box in order
    const QString download = "New Version Available|There is newer version of " + QString::fromStdString(kTitle) +
                             " available for download.\n\nWould you like to download this new version with your web "
                             "browser now?";
    // The same answers as the loopback test, but here the real message boxes appear and the timer
    // presses them.
    QTest::newRow("download offer, quiet") << QByteArray("3.99 http://h.example/Z9DG-3-99.exe\r\n") << 398 << true
                                           << true << true << 399 << QStringList{download};
    QTest::newRow("download offer, not quiet") << QByteArray("3.99 http://h.example/Z9DG-3-99.exe") << 398 << false
                                               << true << true << 399 << QStringList{download};
    QTest::newRow("page offer declined")
        << QByteArray("399\nhttps://h.example/page.html\n") << 398 << false << false << true << 399
        << QStringList{"New Version Available|There is information about a newer version of " +
                       QString::fromStdString(kTitle) +
                       "\navailable at https://h.example/page.html\n\nWould you like to visit this page with your web "
                       "browser now?"};
    QTest::newRow("browser fails")
        << QByteArray("3.99 http://h.example/Z9DG.exe") << 398 << true << true << false << 399
        << QStringList{download, "Web Browser Launch Error|" + QString::fromStdString(kTitle) +
                                     " had trouble launching your web browser.\nPlease try manually going "
                                     "to:\nhttp://h.example/Z9DG.exe"};
    const QString latest = "Version Finder|You are using the latest version of " + QString::fromStdString(kTitle) + ".";
    QTest::newRow("latest, not quiet") << QByteArray("398\nhttp://h.example/p") << 398 << false << false << true << 398
                                       << QStringList{latest};
    QTest::newRow("latest, quiet") << QByteArray("398\nhttp://h.example/p") << 398 << true << false << true << 398
                                   << QStringList{};
    QTest::newRow("older on server, not quiet")
        << QByteArray("3.97 http://h.example/p") << 398 << false << false << true << 397
        << QStringList{"Version Finder|You are running a newer version of " + QString::fromStdString(kTitle) +
                       "\nthan is available from Zorvane's web site."};
    QTest::newRow("older on server, quiet") << QByteArray("3.97 http://h.example/p") << 398 << true << false << true
                                            << 397 << QStringList{};
    const QString parse =
        "Version Check Error|Error parsing the version information returned by \nZorvane's version check "
        "service.\n[error -1002]\n\nPlease try again or contact Zorvane for help.";
    QTest::newRow("no http, not quiet") << QByteArray("3.99 nothing here") << 398 << false << false << true << 0
                                        << QStringList{parse};
    QTest::newRow("no http, quiet") << QByteArray("3.99 nothing here") << 398 << true << false << true << 0
                                    << QStringList{};
    QTest::newRow("unreadable version") << QByteArray("three http://h.example/p") << 398 << false << false << true
                                        << 0 << QStringList{parse};
    QTest::newRow("0.5 is 50") << QByteArray("0.5 http://h.example/p") << 50 << false << false << true << 50
                               << QStringList{latest};
    QTest::newRow("12 is 12") << QByteArray("12 http://h.example/p") << 12 << false << false << true << 12
                              << QStringList{latest};
    // A version followed by "http:" and then another scheme is refused like a missing address: the
    // result is 0 and the parse-error box shows.
    QTest::newRow("file address refused") << QByteArray("3.99 http:file:///etc/passwd") << 398 << false << false
                                          << true << 0 << QStringList{parse};
    QTest::newRow("javascript address refused") << QByteArray("3.99 http:javascript:alert(1)") << 398 << true << true
                                                << true << 0 << QStringList{};
    // An extra line after the address makes the whole answer fail even with Yes ready, so nothing
    // reaches the browser.
    QTest::newRow("text after the address refused")
        << QByteArray("3.99 http://h.example/a.exe\nfile:///x") << 398 << false << true << true << 0
        << QStringList{parse};
  }
  void versionCheck() {
    QFETCH(QByteArray, answer);
    QFETCH(int, current);
    QFETCH(bool, quiet);
    QFETCH(bool, pressYes);
    QFETCH(bool, browserWorks);
    QFETCH(int, result);
    QFETCH(QStringList, boxes);
    server_->respond = [answer](const zorvtest::HttpRequest&) { return HttpAnswer(answer); };
    browserWorks_ = browserWorks;
    BoxAnswerer answerer;
    answerer.press = pressYes ? QMessageBox::Yes : QMessageBox::No;
    // The call does not return until the check is over. BoxAnswerer presses every box it shows on
    // the way.
    QCOMPARE(web_->Presenter().CheckForNewerVersion(current, kPath, quiet, kTitle), result);

    QCOMPARE(server_->requests.size(), 1);
    QCOMPARE(server_->requests[0].method, QByteArray("GET"));
    QCOMPARE(server_->requests[0].path, QByteArray::fromStdString(kPath));
    QCOMPARE(server_->requests[0].headers.value("accept"), QByteArray("text/html, */*"));
    QStringList seen;
    for (const SeenBox& b : answerer.seen) seen << b.title + "|" + b.text;
    QCOMPARE(seen, boxes);
    // Only a new-version offer answered Yes may reach the browser. For a download offer the
    // address handed over must be the .exe file.
    const bool offered = !boxes.isEmpty() && boxes[0].startsWith("New Version Available");
    if (offered && pressYes) {
      QCOMPARE(browsed_.size(), 1);
      QVERIFY(boxes[0].contains("exe") ? browsed_[0].toString().endsWith(".exe") : true);
    } else {
      QVERIFY(browsed_.isEmpty());
    }
  }

  void versionCheckSkipped() {
    BoxAnswerer answerer;
    QCOMPARE(web_->Presenter().CheckForNewerVersion(398, "", false, kTitle), 0);
    QCOMPARE(web_->Presenter().CheckForNewerVersion(0, kPath, false, kTitle), 0);
    // connections counts incoming connections, so zero shows no request was even started.
    QCOMPARE(server_->connections, 0);
    QVERIFY(answerer.seen.empty());
  }

  void serverDown() {
    server_->Close();
    BoxAnswerer answerer;
    QCOMPARE(web_->Presenter().CheckForNewerVersion(398, kPath, true, kTitle), 0);
    QVERIFY(answerer.seen.empty());
    QCOMPARE(web_->Presenter().CheckForNewerVersion(398, kPath, false, kTitle), 0);
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].title, "Version Check Error");
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    QVERIFY(answerer.seen[0].text.startsWith(
        "Error connecting to Zorvane's version check service.\nThis feature requires your computer to be connected "
        "\nto the internet.\n\n\nPlease make a connection to the internet and try again.\n\nError: "));
    QVERIFY(answerer.seen[0].text.size() > QString("...\n\nError: ").size() + 150);
  }

  void redirectFollowed() {
    server_->respond = [](const zorvtest::HttpRequest& r) {
      if (r.path == "/moved.txt") return HttpAnswer("", "302 Found", "Location: /now-here.txt\r\n");
      return HttpAnswer("3.98 http://h.example/p");
    };
    BoxAnswerer answerer;
    QCOMPARE(web_->Presenter().CheckForNewerVersion(398, "/moved.txt", false, kTitle), 398);
    QCOMPARE(server_->requests.size(), 2);
    QCOMPARE(server_->requests[1].path, QByteArray("/now-here.txt"));
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].title, "Version Finder");
  }

  void silentServer() {
    // An empty reply from respond plus a 300 ms idle limit on the form's client makes each call
    // give up and return 0. The limit applies only to this test, because init builds a new form
    // each time.
    server_->respond = [](const zorvtest::HttpRequest&) { return QByteArray(); };
    web_->Client().SetIdleLimitMs(300);
    BoxAnswerer answerer;
    QCOMPARE(web_->Presenter().CheckForNewerVersion(398, kPath, true, kTitle), 0);
    QVERIFY(answerer.seen.empty());
    QCOMPARE(web_->Presenter().CheckForNewerVersion(398, kPath, false, kTitle), 0);
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    // The box ends with the client's timed-out text, which shows the failure came from the idle
    // limit.
    QVERIFY(answerer.seen[0].text.endsWith(QString("\n\nError: ") + wtext::kTimedOut));
  }

  void oversizedAnswer() {
    QByteArray big = "3.99 http://h.example/a.exe";
    // kAnswerMaxBytes spaces after a valid answer push it past the limit, so an answer that would
    // otherwise offer a download is rejected as too large and nothing is browsed.
    big += QByteArray(static_cast<qsizetype>(kAnswerMaxBytes), ' ');
    server_->respond = [big](const zorvtest::HttpRequest&) { return HttpAnswer(big); };
    BoxAnswerer answerer;
    QCOMPARE(web_->Presenter().CheckForNewerVersion(398, kPath, false, kTitle), 0);
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QVERIFY(answerer.seen[0].text.endsWith(QString("\n\nError: ") + wtext::kTooLarge));
    QVERIFY(browsed_.isEmpty());
  }

  // OpenInBrowser checks the address before calling the hook, so none of the refused addresses
  // reach browsed_, while an https address does.
  void browserRefusal() {
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "ftp://h.example/a.exe", "http:"})
      QVERIFY2(!web_->OpenInBrowser(QUrl(QString::fromLatin1(address))), address);
    QVERIFY(browsed_.isEmpty());
    QVERIFY(web_->OpenInBrowser(QUrl("https://h.example/a.exe")));
    QCOMPARE(browsed_.size(), 1);
  }

  // Each row fails one send check and names the field that should get focus. The row names show
  // which checks pass on the way: with respond-via index 0 no e-mail or phone is needed, and a
  // space is allowed in the representative's address but not in the user's own.
  void sendChecks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<int>("respondVia");
    QTest::addColumn<QString>("emailTo");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("focus");
    const QString bad = "The email address you entered doesn't seem to be correct.\n\nPlease enter a complete email "
                        "address including\nthe '@' symbol and domain name.";
    QTest::newRow("no name") << "" << "a@b.c" << "" << 1 << "" << "Missing Information"
                             << "Please enter your name in the name field" << "nameEdit";
    QTest::newRow("Email without e-mail or phone")
        << "Ada" << "" << "" << 1 << "" << "Missing Information"
        << "Please enter your phone number or email address so Zorvane can respond to your feedback."
        << "telephoneEdit";
    QTest::newRow("no response necessary passes; representative without @")
        << "Ada" << "" << "" << 0 << "rep.example.com" << "Bad Email Address"
        << "The email address you entered for your Zorvane\nRepresentative isn't complete.\n\nPlease enter a "
           "complete email address including\nthe '@' symbol and domain name."
        << "emailToEdit";
    QTest::newRow("representative with a blank passes; e-mail with a blank")
        << "Ada" << "ada @example.com" << "" << 1 << "rep @example.com" << "Bad Email Address"
        << bad + "\n\nPlease remove any space characters in the email address." << "emailEdit";
    QTest::newRow("e-mail without @") << "Ada" << "ada.example.com" << "555" << 1 << "" << "Bad Email Address" << bad
                                      << "emailEdit";
  }
  void sendChecks() {
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, phone);
    QFETCH(int, respondVia);
    QFETCH(QString, emailTo);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(QString, focus);
    web_->ResetFields();
    nameEdit_->setText(name);
    emailEdit_->setText(email);
    telephoneEdit_->setText(phone);
    respondViaList_->setCurrentIndex(respondVia);
    emailToEdit_->setText(emailTo);
    BoxAnswerer answerer;
    // The click runs the checks; its warning box is pressed by the answerer while the click is
    // still running.
    sendButton_->click();
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].title, title);
    QCOMPARE(answerer.seen[0].text, text);
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Warning);
    const QMap<QString, QWidget*> fields{{"nameEdit", nameEdit_},
                                         {"emailEdit", emailEdit_},
                                         {"telephoneEdit", telephoneEdit_},
                                         {"emailToEdit", emailToEdit_}};
    // Focus moves to the field that failed, so the user can correct it straight away.
    QCOMPARE(web_->focusWidget(), fields.value(focus));
    // Failing checks stop the send before any connection is opened.
    QCOMPARE(server_->connections, 0);
    QVERIFY(!FormStored().contains(kKeyName));  // nothing is stored before the checks pass
  }

  void postedForm() {
    server_->respond = [](const zorvtest::HttpRequest&) { return HttpAnswer("<html>Script Completed</html>"); };
    // MakeFile only creates the file under that name in dir_; WriteFile then gives it its text
    // lines.
    const QString log = MakeFile(dir_, "Z9 Zazad Eravo Firmware Updater.errors.txt", 0);
    zorvtest::WriteFile(log.toStdString(), "line one\nline two\n");
    const QString own = MakeFile(dir_, "photo.png", 1000, 'p');
    FeedbackInfo info;
    info.appName = "Z9 Zazad Eravo Firmware Updater";
    info.appVersion = "Z9 Zazad Eravo 3.98";
    info.defaultEmailTo = "support@zorvane.com";
    info.attachment1 = log.toStdString();
    info.attachment2 = dir_.filePath("missing.txt").toStdString();  // skipped without a word
    web_->SetInfo(info);
    web_->show();
    FillValidForm();
    kindList_->setCurrentIndex(2);
    // Choosing kind index 2 rewrites the description label at once.
    QCOMPARE(descriptionLabel_->text(), "Please describe the bug or issue below");
    respondViaList_->setCurrentIndex(3);
    descriptionEdit_->setPlainText("It beeps twice.");
    // ChooseSendFile accepts the file and shows only its name, not its folder.
    QVERIFY(web_->ChooseSendFile(own));
    QCOMPARE(sendFileEdit_->text(), "photo.png");
    BoxAnswerer answerer;
    sendButton_->click();

    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].title, "Feedback Successfully Sent");
    QCOMPARE(answerer.seen[0].text, "Thank you for submitting your Bug Report.");
    // On success the form hides itself after the thank-you box.
    QVERIFY(!web_->isVisible());
    QCOMPARE(server_->requests.size(), 1);
    const zorvtest::HttpRequest& r = server_->requests[0];
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.path, QByteArray(kFeedbackScriptPath));
    QVERIFY(r.headers.value("content-type").startsWith("multipart/form-data"));
    const QList<zorvtest::FormPart> parts = TestHttpServer::Parts(r);
    const QList<QPair<QByteArray, QByteArray>> fields{
        {"EmailTo", "support@zorvane.com"},
        {"EmailSubject", "Z9 Zazad Eravo Firmware Updater Bug Report"},
        {"Name", "Ada Example"},
        {"Company Name", "Example Farms"},
        {"Email", "ada@example.com"},
        {"Telephone", "+1 555 0100"},
        {"Respond Via", "Telephone (mid day is best)"},
        {"Registered Name", ""},
        {"Registered Company", ""},
        {"Software Version", "Z9 Zazad Eravo Firmware Updater version Z9 Zazad Eravo 3.98"},
        {"Installation Path", QCoreApplication::applicationFilePath().toUtf8()},
        {"Computer Information", ComputerInformation().toUtf8()},
        {"Feedback", "It beeps twice."},
    };
    // Thirteen plain fields come first, then the two files: attachment1, then the chosen file. The
    // missing attachment2 adds no part.
    QCOMPARE(parts.size(), fields.size() + 2);
    for (qsizetype i = 0; i < fields.size(); ++i) {
      QCOMPARE(parts[i].name, fields[i].first);
      QCOMPARE(parts[i].content, fields[i].second);
      QVERIFY(parts[i].fileName.isEmpty());
    }
    QCOMPARE(parts[13].name, QByteArray("Z9 Zazad Eravo Firmware Updater.errors.txt"));
    // A file part uses its file name as its part name too.
    QCOMPARE(parts[13].fileName, parts[13].name);
    QCOMPARE(parts[13].content, QByteArray("line one\nline two\n"));
    QCOMPARE(parts[13].contentType, QByteArray("text/plain"));
    QCOMPARE(parts[14].name, QByteArray("photo.png"));
    QCOMPARE(parts[14].contentType, QByteArray("image/png"));
    QCOMPARE(parts[14].content, QByteArray(1000, 'p'));

    // The fields are kept for the next time.
    QSettings stored = FormStored();
    // The fields are stored only after a successful send.
    QCOMPARE(stored.value(kKeyName).toString(), "Ada Example");
    QCOMPARE(stored.value(kKeyCompany).toString(), "Example Farms");
    QCOMPARE(stored.value(kKeyPhone).toString(), "+1 555 0100");
    QCOMPARE(stored.value(kKeyEmail).toString(), "ada@example.com");
    // The e-mail-to field was left empty, so EmailTo fell back to the default address but that
    // default is not stored.
    QCOMPARE(stored.value(kKeyEmailTo).toString(), "");
  }

  void fileSizeLimit() {
    // A file of exactly kSendFileMaxBytes is accepted; one byte more is refused with an error box,
    // and the field is cleared.
    const QString exact = MakeFile(dir_, "exact.bin", kSendFileMaxBytes);
    const QString over = MakeFile(dir_, "over.bin", kSendFileMaxBytes + 1);
    web_->ResetFields();
    BoxAnswerer answerer;
    QVERIFY(web_->ChooseSendFile(exact));
    QCOMPARE(sendFileEdit_->text(), "exact.bin");
    QVERIFY(answerer.seen.empty());
    QVERIFY(!web_->ChooseSendFile(over));
    QVERIFY(sendFileEdit_->text().isEmpty());
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].title, "File Size Error");
    QCOMPARE(answerer.seen[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.seen[0].text,
             "The file \"over.bin\" is too big.\n\nThe maximun file size you can send with your feedback\nis 8 "
             "megabytes (this file is 8.0 MB).\n\nPlease choose a different file to send.");
  }

  void scriptCompleted() {
    server_->respond = [](const zorvtest::HttpRequest&) { return HttpAnswer("<html>Thanks</html>"); };
    web_->show();
    FillValidForm();
    BoxAnswerer answerer;
    // A reply without the success text counts as failed. Calling PostForm directly shows no box,
    // so the single box seen comes from the Send button.
    QCOMPARE(web_->PostForm(), kFeedbackFailed);
    sendButton_->click();
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].title, "Error Sending Feedback");
    QCOMPARE(answerer.seen[0].text,
             "There was an error trying to send your General Feedback to Zorvane.\n\nPlease try again.");
    // After a failed send the form stays open with everything the user typed.
    QVERIFY(web_->isVisible());
    QCOMPARE(nameEdit_->text(), "Ada Example");
    // A failed post names the client's error.
    server_->Close();
    sendButton_->click();
    QCOMPARE(answerer.seen.size(), std::size_t{2});
    // With the server closed, the error text now ends with the client's own error after "Error: ".
    QVERIFY(answerer.seen[1].text.contains("Please try again.\n\nError: "));
  }

  // The bar shows for a 3 MB file but not for a 1 MB one.
  void progressBar_data() {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("barShown");
    QTest::newRow("3 MB") << qint64{3 * 1048576} << true;
    QTest::newRow("1 MB") << qint64{1048576} << false;
  }
  void progressBar() {
    QFETCH(qint64, size);
    QFETCH(bool, barShown);
    server_->respond = [](const zorvtest::HttpRequest&) { return HttpAnswer("Script Completed"); };
    web_->show();
    FillValidForm();
    QVERIFY(web_->ChooseSendFile(MakeFile(dir_, "upload.bin", size)));
    // ShowWatch catches even a brief showing, since the bar is hidden again once the post ends.
    ShowWatch watch(uploadBar_);
    const int result = web_->PostForm();
    // The error text is printed if the post failed, so a failure explains itself.
    QVERIFY2(web_->LastErrorText().isEmpty(), qPrintable(web_->LastErrorText()));
    QCOMPARE(result, kFeedbackSent);
    QCOMPARE(watch.shown, barShown);
    QVERIFY(!uploadBar_->isVisible());
    QVERIFY(!web_->Uploading());
    QCOMPARE(server_->requests.size(), 1);
    // The body is larger than the file because the form fields and the multipart framing travel
    // with it.
    QVERIFY(server_->requests[0].body.size() > size);
  }

  void closeAborts() {
    // With readBodies off the server stops reading, so a full-size upload stays in progress long
    // enough to be closed.
    server_->readBodies = false;
    web_->show();
    FillValidForm();
    QVERIFY(web_->ChooseSendFile(MakeFile(dir_, "large.bin", kSendFileMaxBytes)));
    ShowWatch watch(uploadBar_);
    // singleShot with 0 delays the close until control is back in the event loop, outside the Show
    // event that triggered it.
    watch.onShow = [this] { QTimer::singleShot(0, web_, [this] { web_->close(); }); };
    BoxAnswerer answerer;
    sendButton_->click();
    QVERIFY(watch.shown);
    QVERIFY(!web_->isVisible());
    QVERIFY(!web_->Uploading());
    QVERIFY(answerer.seen.empty());
    // Reading again lets the server notice that the connection was dropped before the body was
    // complete; QTRY_COMPARE waits for that.
    server_->ResumeReading();
    QTRY_COMPARE(server_->closedEarly, 1);
    // No request was ever completed, so the aborted upload delivered nothing.
    QVERIFY(server_->requests.isEmpty());
  }

  // Showing the form loads the stored name, phone and e-mail-to. The company comes from
  // registeredCompany rather than the stored value, and the e-mail and send-file fields are
  // cleared of leftovers.
  void storedFields() {
    QSettings stored = FormStored();
    stored.setValue(kKeyName, "Stored Name");
    stored.setValue(kKeyCompany, "Stored Co");
    stored.setValue(kKeyPhone, "555 0199");
    stored.setValue(kKeyEmailTo, "rep@example.com");
    stored.sync();
    FeedbackInfo info;
    info.registeredCompany = "Registered Co";
    web_->SetInfo(info);
    emailEdit_->setText("left over");
    sendFileEdit_->setText("left over");
    web_->show();
    QCOMPARE(web_->windowTitle(), "Send Feedback to Zorvane");
    QCOMPARE(nameEdit_->text(), "Stored Name");
    QCOMPARE(companyEdit_->text(), "Registered Co");
    QCOMPARE(telephoneEdit_->text(), "555 0199");
    QCOMPARE(emailEdit_->text(), "");
    QCOMPARE(emailToEdit_->text(), "rep@example.com");
    QCOMPARE(sendFileEdit_->text(), "");
    // Respond-via starts on Email and the kind on General Feedback whatever was stored.
    QCOMPARE(respondViaList_->currentText(), "Email");
    QCOMPARE(kindList_->currentText(), "General Feedback");
    QCOMPARE(web_->FeedbackKind(), "General Feedback");
    QVERIFY(!uploadBar_->isVisible());
    const QStringList kinds{"General Feedback", "Feature Suggestion", "Bug Report", "Other Feedback"};
    for (int i = 0; i < kinds.size(); ++i) {
      kindList_->setCurrentIndex(i);
      QCOMPARE(web_->FeedbackKind(), kinds[i]);
    }
    QCOMPARE(descriptionLabel_->text(), "Please describe the other feedback below");
    // Text longer than kDescriptionMaxChars is cut down to exactly that many characters.
    descriptionEdit_->setPlainText(QString(kDescriptionMaxChars + 10, 'd'));
    QCOMPARE(descriptionEdit_->toPlainText().size(), kDescriptionMaxChars);
  }

  void launcher() {
    const std::string logPath = dir_.filePath("launch.errors.txt").toStdString();
    std::string lines;
    // Grows the log to at least 40000 bytes so Launch has something to trim.
    for (int i = 0; lines.size() < 40000; ++i) lines += "log line " + std::to_string(i) + "\n";
    zorvtest::WriteFile(logPath, lines);
    LogFile log(logPath.c_str(), 30);
    FeedbackInfo info;
    info.attachment1 = logPath;
    web_->Presenter().Launch(info, &log, "Caption");
    QVERIFY(web_->isVisible());
    QCOMPARE(web_->Info().attachment1, info.attachment1);
    // Launch makes one request to "/" on the feedback server before showing the form.
    QCOMPARE(server_->requests.size(), 1);
    QCOMPARE(server_->requests[0].path, QByteArray("/"));
    const std::string kept = zorvtest::ReadFile(logPath);
    // The kept file is at most kErrorFileTailBytes and less than 100 bytes short of it, and it is
    // the end of the original, so the newest lines survive.
    QVERIFY(kept.size() <= static_cast<std::size_t>(kErrorFileTailBytes));
    QVERIFY(kept.size() > static_cast<std::size_t>(kErrorFileTailBytes) - 100);
    QVERIFY(lines.ends_with(kept));

    // An empty file is not trimmed; the log says so.
    web_->hide();
    const std::string emptyPath = dir_.filePath("empty.errors.txt").toStdString();
    zorvtest::WriteFile(emptyPath, "");
    zorv::LogFile emptyLog(emptyPath.c_str(), 30);
    web_->Presenter().Launch(info, &emptyLog, "Caption");
    QVERIFY(web_->isVisible());
    const std::string written = zorvtest::ReadFile(emptyPath);
    QVERIFY2(written.find("Launching web feedback with an empty error file.") != std::string::npos, written.c_str());
  }

  void openingTest() {
    server_->Close();
    BoxAnswerer answerer;
    // With the server closed, OpenForm returns false, the form stays hidden, and the access error
    // box is shown instead.
    QVERIFY(!web_->OpenForm());
    QVERIFY(!web_->isVisible());
    QCOMPARE(answerer.seen.size(), std::size_t{1});
    QCOMPARE(answerer.seen[0].title, "Internet Access Error");
    QVERIFY(answerer.seen[0].text.startsWith(
        "Error connecting to Zorvane's customer feedback internet service.\n\nThis feature requires your computer to "
        "be connected to the internet\nand be able to contact Zorvane's Web Site (www.zorvane.com).\n\nPlease make a "
        "connection to the internet and try again.\n\nError: "));
  }
};

int main(int argc, char** argv) {
  QTemporaryDir home;
  // Sends Qt's settings to a temporary directory, so that on systems reading XDG_CONFIG_HOME the
  // stores cleared in init are not the user's own.
  qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toLocal8Bit());
  // The offscreen platform lets widgets and boxes be shown with no display, unless the caller has
  // already chosen a platform.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  WebTest test;
  // qExec calls init and cleanup around each private slot and runs every _data slot before its
  // test.
  return QTest::qExec(&test, argc, argv);
}

#include "WebTest.moc"
