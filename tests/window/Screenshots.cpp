// Renders the real window into PNG files: idle, during the upload, after a
// run on the given port (a simulator's terminal), and the update history
// with that run and two earlier ones. Run by scripts/screenshots.sh under a
// virtual X server.
//
//   zorvbsl-screenshots OUT_DIR PORT
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "MainWindow.h"
#include "RunNumbers.h"
#include "UpdateHistory.h"

#include "SaveShot.h"

using namespace zorv;

namespace {
constexpr int kPollMs = 20;
constexpr int kRunningShotAt = 55;  // bar value of the picture taken during the upload
constexpr int kGiveUpMs = 600000;

bool Save(QWidget& w, const QString& path) { return SaveShot(w, path, "zorvbsl-screenshots"); }

// Two runs before the pictured one, as a bench's record would hold them:
// one that found no sensor, one that updated a sensor.
void RecordEarlierRuns(const std::string& dataFolder) {
  const UpdateHistory history(dataFolder, kDefaultProductName);
  UpdateRecord failed;
  failed.date = "2026-12-11 09:12:40";
  failed.port = "/dev/ttyUSB0";
  failed.commDevice = "VCD";
  failed.commDeviceFirmware = "1.05";
  failed.mode = "normal";
  failed.code = "-82";
  failed.name = "kErrSDINoLoader";
  failed.settingsRestored = "no";
  failed.seconds = "41";
  history.Append(failed, nullptr);
  UpdateRecord updated = failed;
  updated.date = "2026-12-11 09:20:03";
  updated.identification = "113ZORVANE DGZ9 390";
  updated.serialNumber = "Z9-7719021";
  updated.address = "0";
  updated.firmwareBefore = "3.90";
  updated.firmwareAfter = "3.98";
  updated.image = "DGZ9 3.98 (carried)";
  updated.code = "1";
  updated.name = "kResultOK";
  updated.settingsRestored = "yes";
  updated.seconds = "318";
  history.Append(updated, nullptr);
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = QApplication::arguments();
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: zorvbsl-screenshots OUT_DIR PORT\n");
    return 2;
  }
  const QDir out(args[1]);
  zorv::window::MainWindow w({"--add-port", args[2]});
  // The controls the program works, found by their object names.
  auto* const startButton = w.findChild<QPushButton*>("startButton");
  auto* const progressBar = w.findChild<QProgressBar*>("progressBar");
  auto* const runStartTimer = w.findChild<QTimer*>("runStartTimer");
  auto* const historyAction = w.findChild<QAction*>("historyAction");
  if (!startButton || !progressBar || !runStartTimer || !historyAction) {
    std::fprintf(stderr, "zorvbsl-screenshots: the window lacks a control it works\n");
    return 1;
  }
  w.show();

  int status = 0;
  bool runningShot = false;
  bool started = false;
  bool done = false;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    // A message means the run did not go as a picture of success needs.
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
        std::fprintf(stderr, "zorvbsl-screenshots: the run showed \"%s\": %s\n", qPrintable(box->windowTitle()),
                     qPrintable(box->text()));
        status = 1;
        QApplication::exit(1);
        return;
      }
    }
    if (!started) {
      if (!w.isVisible() || !Save(w, out.filePath("zorvbsl-idle.png"))) return;
      started = true;
      RecordEarlierRuns(w.State().dataFolder);
      startButton->click();
      return;
    }
    if (w.State().updateRunning && !runningShot && progressBar->value() >= kRunningShotAt) {
      runningShot = Save(w, out.filePath("zorvbsl-running.png"));
    }
    if (!done && !w.State().updateRunning && !runStartTimer->isActive() && progressBar->value() == 100) {
      done = true;
      if (!Save(w, out.filePath("zorvbsl-done.png"))) {
        QApplication::exit(1);
        return;
      }
      // The history, with the run just done on top, from a slot of its own:
      // its modal loop must leave this timer free to fire.
      QTimer::singleShot(0, historyAction, [historyAction] { historyAction->trigger(); });
      return;
    }
    if (done) {
      auto* dialog = w.findChild<QDialog*>("historyDialog");
      if (!dialog || !dialog->isVisible()) return;
      poll.stop();
      status = Save(*dialog, out.filePath("zorvbsl-history.png")) ? 0 : 1;
      dialog->reject();
      QApplication::exit(status);
    }
  });
  poll.start(kPollMs);
  QTimer::singleShot(kGiveUpMs, [&] {
    std::fprintf(stderr, "zorvbsl-screenshots: the run did not end\n");
    QApplication::exit(1);
  });
  const int rc = app.exec();
  return rc != 0 ? rc : status;
}
