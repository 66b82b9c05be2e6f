// The file dialogs of the window and the feedback form, on Qt's own (not
// the platform's) dialog, so that every machine shows the same one.
#pragma once

#include <string>

#include "ViewTypes.h"

class QWidget;

namespace zorv::window {

// Runs the dialog the request describes over parent; the chosen path, or
// false when none was chosen. Each purpose has its object name (openDialog,
// restoreDialog, saveDialog, sendFileDialog), by which tests find it.
bool RunFileDialog(QWidget* parent, const web::FileDialogRequest& request, std::string* path);

}  // namespace zorv::window
