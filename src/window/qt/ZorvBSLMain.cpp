// zorvbsl: the updater's window.
#include <exception>

#include "GuardedApplication.h"
#include "MainWindow.h"

namespace {
// What the program ends with when an error no part of it handled reached here.
constexpr int kLastResortExitCode = 1;
}  // namespace

int main(int argc, char** argv) {
  zorv::window::GuardedApplication app(argc, argv);
  try {
    // Qt has taken its own options out already; the window ignores any
    // argument it does not know.
    QStringList arguments = QApplication::arguments();
    if (!arguments.isEmpty()) arguments.removeFirst();
    zorv::window::MainWindow window(arguments);
    window.show();
    return app.exec();
  } catch (...) {
    zorv::window::ShowLastResort(std::current_exception());
    return kLastResortExitCode;
  }
}
