// The Qt face's application object with its last resort: an error no part
// of the program handled is shown in a box captioned with the
// application's title, rather than Qt ending the program with a line on a
// terminal nobody reads.
#pragma once

#include <QApplication>

#include <exception>

namespace zorv::window {

class GuardedApplication : public QApplication {
 public:
  // Sets the application's name ("ZorvBSL"), which the desktop shows for
  // its windows, and shows errors that end the program before they do.
  GuardedApplication(int& argc, char** argv);

  // An event handler's exception is shown, and the program goes on.
  bool notify(QObject* receiver, QEvent* event) override;
};

// The box for error (null: none to tell), also written to the error output.
// Off the window's thread only the error output can tell it.
void ShowLastResort(std::exception_ptr error);

}  // namespace zorv::window
