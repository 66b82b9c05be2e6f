// The Qt face's application object on the offscreen platform: its name, and
// an event handler's exception shown in the last resort's box, after which
// the program goes on.
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

#include "GuardedApplication.h"

namespace {

// Throws at the first event of the kind it is told, takes the rest.
class Thrower : public QObject {
 public:
  int taken = 0;
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    if (taken++ == 0) throw std::runtime_error("the handler broke");
    return true;
  }
};

TEST(GuardedApplication, AnEventHandlersErrorIsShownAndTheProgramGoesOn) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "last_resort_qt_tests";
  static char* argv[] = {name, nullptr};
  zorv::window::GuardedApplication app(argc, argv);
  EXPECT_EQ(QCoreApplication::applicationName().toStdString(), "ZorvBSL");

  // The box is answered from its own event loop, as a person would.
  QString caption, text;
  QTimer answer;
  answer.setInterval(20);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      caption = box->windowTitle();
      text = box->text();
      box->accept();
    }
  });
  answer.start();
  Thrower thrower;
  QEvent first(QEvent::User);
  QCoreApplication::sendEvent(&thrower, &first);
  EXPECT_EQ(caption.toStdString(), "ZorvBSL");
  EXPECT_EQ(text.toStdString(), "ZorvBSL met an error it could not handle:\n\nthe handler broke");

  QEvent second(QEvent::User);
  EXPECT_TRUE(QCoreApplication::sendEvent(&thrower, &second));
  EXPECT_EQ(thrower.taken, 2);
}

}  // namespace
