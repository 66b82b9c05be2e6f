/*
 * Routes exceptions that nothing else handled to ShowLastResort. notify catches those thrown out
 * of event handlers and lets the program go on, while the terminate handler set in the constructor
 * shows the error and aborts. The text always goes to stderr first, because a message box can only
 * be made on the application's thread.
 */
#include "GuardedApplication.h"

#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <cstdlib>

#include "MainView.h"
#include "WindowConstants.h"

namespace zorv::window {

namespace {

// Called by the runtime on the thread whose error ends the program.
[[noreturn]] void ShowAndEnd() {
  ShowLastResort(std::current_exception());
  // A terminate handler must not return, so the program ends here once the box is closed.
  std::abort();
}

}  // namespace

GuardedApplication::GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QString::fromUtf8(kApplicationTitle));
  std::set_terminate(ShowAndEnd);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowLastResort(std::current_exception());
    return false;
  }
}

void ShowLastResort(std::exception_ptr error) {
  const std::string text = LastResortText(error);
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  QCoreApplication* app = QCoreApplication::instance();
  // Before the application object exists, or on another thread, no widget may be made, so only
  // stderr carries the text.
  if (!app || QThread::currentThread() != app->thread()) return;
  QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle), QString::fromStdString(text));
}

}  // namespace zorv::window
