// zorvbsl: the updater's window.
#include <QApplication>

#include "MainWindow.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt has taken its own options out already; the window ignores any
  // argument it does not know.
  QStringList arguments = QApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();
  zorv::window::MainWindow window(arguments);
  window.show();
  return app.exec();
}
