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

namespace {
bool Save(QWidget& w, const QString& path) { return SaveShot(w, path, "zorvbsl-web-screenshots"); }
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 2) {
    std::fprintf(stderr, "usage: zorvbsl-web-screenshots OUT_DIR\n");
    return 2;
  }
  const QDir out(args[1]);
  QWidget main;
  zorv::web::TfrmWeb form(&main);
  form.show();
  form.edName->setText("Ada Example");
  form.edCompany->setText("Example Farms");
  form.edEmail->setText("ada@example.com");
  form.cbFeedbackType->setCurrentIndex(2);
  form.reDescription->setPlainText("The sensor answered slowly after the update.");
  QApplication::processEvents();
  bool ok = Save(form, out.filePath("zorvbsl-feedback.png"));
  form.hide();

  QString offer = QString::fromLatin1(zorv::web::wtext::kOfferDownload);
  offer.replace(QLatin1String("{title}"), QStringLiteral("Z9 Zazad Eravo Firmware Updater"));
  QMessageBox box(QMessageBox::Information, QString::fromLatin1(zorv::web::wtext::kCapNewVersion), offer,
                  QMessageBox::Yes | QMessageBox::No);
  box.show();
  QApplication::processEvents();
  ok = Save(box, out.filePath("zorvbsl-version-offer.png")) && ok;
  return ok ? 0 : 1;
}
