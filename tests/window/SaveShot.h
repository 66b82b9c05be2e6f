// Writes a widget as it is drawn now into a PNG file and prints the file's
// name; the screenshot tools share it.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdio>

inline bool SaveShot(QWidget& w, const QString& path, const char* program) {
  w.repaint();
  if (!w.grab().save(path)) {
    std::fprintf(stderr, "%s: cannot write %s\n", program, qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}
