// Renders the feedback form and the version check's download offer into PNG
// files for the README. Run by scripts/screenshots.sh under a virtual X server.
//
//   zorvbsl-web-screenshots OUT_DIR
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <cstdio>

#include "FeedbackDialog.h"
#include "WebConstants.h"

#include "SaveShot.h"

using namespace zorv;

namespace {
// Tags any write failure with this tool's name on stderr. On success, SaveShot prints the written
// path to stdout.
bool Save(QWidget& w, const QString& path) { return SaveShot(w, path, "zorvbsl-web-screenshots"); }
}  // namespace

// Fills the feedback form with sample entries and grabs it, then grabs a download offer built from
// the texts the version check uses. Returns 2 on a wrong argument count, 1 when a field is missing
// or either PNG could not be written, and 0 otherwise.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zorvbsl-web-screenshots OUT_DIR\n");
    return 2;
  }
  const QDir out(args[1]);
  // The form's parent is never shown, so only the form and, later, the box appear on screen.
  QWidget main;
  zorv::window::FeedbackDialog form(&main);
  form.show();
  // Fields are looked up by object name and cast. A renamed or retyped field yields null and ends
  // the tool with exit code 1 before anything is filled.
  auto field = [&form](const char* name) { return form.findChild<QWidget*>(QString::fromLatin1(name)); };
  auto* name = qobject_cast<QLineEdit*>(field("nameEdit"));
  auto* company = qobject_cast<QLineEdit*>(field("companyEdit"));
  auto* email = qobject_cast<QLineEdit*>(field("emailEdit"));
  auto* kind = qobject_cast<QComboBox*>(field("kindList"));
  auto* description = qobject_cast<QPlainTextEdit*>(field("descriptionEdit"));
  if (!name || !company || !email || !kind || !description) {
    std::fprintf(stderr, "zorvbsl-web-screenshots: the feedback form lacks a field it fills\n");
    return 1;
  }
  name->setText("Ada Example");
  company->setText("Example Farms");
  email->setText("ada@example.com");
  kind->setCurrentIndex(2);
  description->setPlainText("The sensor answered slowly after the update.");
  // Lets pending layout and paint events run, so the grab shows the filled fields rather than an
  // empty form.
  QApplication::processEvents();
  bool ok = Save(form, out.filePath("zorvbsl-feedback.png"));
  form.hide();

  // The offer text carries a {title} placeholder, which is filled here with the updater's title.
  QString offer = QString::fromLatin1(zorv::web::wtext::kOfferDownload);
  offer.replace(QLatin1String("{title}"), QStringLiteral("Z9 Zazad Eravo Firmware Updater"));
  QMessageBox box(QMessageBox::Information, QString::fromLatin1(zorv::web::wtext::kCapNewVersion), offer,
                  QMessageBox::Yes | QMessageBox::No);
  box.show();
  QApplication::processEvents();
  // Save runs before ok is read, so the offer is written even when the form's shot failed. Either
  // failure alone makes the exit code 1.
  ok = Save(box, out.filePath("zorvbsl-version-offer.png")) && ok;
  return ok ? 0 : 1;
}
