// Renders the real window into PNG files: idle, during the upload, and after
// a run on the given port (a simulator's terminal). Run by
// scripts/screenshots.sh under a virtual X server.
//
//   zorvbsl-screenshots OUT_DIR PORT
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

#include "MainWindow.h"

#include "SaveShot.h"

using namespace zorv;

namespace {
constexpr int kPollMs = 20;
constexpr int kRunningShotAt = 55;  // bar value of the picture taken during the upload
constexpr int kGiveUpMs = 600000;

bool Save(QWidget& w, const QString& path) { return SaveShot(w, path, "zorvbsl-screenshots"); }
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
  if (!startButton || !progressBar || !runStartTimer) {
    std::fprintf(stderr, "zorvbsl-screenshots: the window lacks a control it works\n");
    return 1;
  }
  w.show();

  int status = 0;
  bool runningShot = false;
  bool started = false;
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
      startButton->click();
      return;
    }
    if (w.State().updateRunning && !runningShot && progressBar->value() >= kRunningShotAt) {
      runningShot = Save(w, out.filePath("zorvbsl-running.png"));
    }
    if (!w.State().updateRunning && !runStartTimer->isActive() && progressBar->value() == 100) {
      poll.stop();
      status = Save(w, out.filePath("zorvbsl-done.png")) ? 0 : 1;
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
