// The application's wait cursor as one window asks for it: put on and taken
// off once whatever the order of the calls, and taken off when the window
// goes, so a window closed while busy does not leave the cursor waiting.
#pragma once

#include <QApplication>

namespace zorv::window {

class BusyCursor {
 public:
  BusyCursor() = default;
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  ~BusyCursor() { Set(false); }

  void Set(bool busy) {
    if (busy == shown_) return;
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
      QApplication::restoreOverrideCursor();
    }
    shown_ = busy;
  }

 private:
  bool shown_ = false;
};

}  // namespace zorv::window
