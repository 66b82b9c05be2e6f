/*
 * Builds a file dialog from a FileDialogRequest and runs it modally over the given parent. Each
 * filter becomes a "label (pattern)" entry, and the entries are joined with ";;", the separator
 * Qt's filter string uses. The purpose sets the dialog's object name, and for the data folder it
 * also sets a folders-only mode. Otherwise the save flag chooses between save and open mode, and
 * only the first selected path is handed back.
 */
#include "FileDialogs.h"

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace zorv::window {

namespace {

// An enum value that none of the cases match gives an empty object name.
const char* DialogObjectName(web::FileDialogPurpose purpose) {
  switch (purpose) {
    case web::FileDialogPurpose::OpenFirmware: return "openDialog";
    case web::FileDialogPurpose::RestoreSettings: return "restoreDialog";
    case web::FileDialogPurpose::SaveFirmwareImage: return "saveDialog";
    case web::FileDialogPurpose::SendWithFeedback: return "sendFileDialog";
    case web::FileDialogPurpose::ChooseDataFolder: return "dataFolderDialog";
  }
  return "";
}

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

bool RunFileDialog(QWidget* parent, const web::FileDialogRequest& request, std::string* path) {
  QStringList filters;
  // For example, label "Firmware" with pattern "*.bin" gives "Firmware (*.bin)", and Qt reads the
  // pattern from inside the parentheses.
  for (const web::FileFilter& f : request.filters) filters << Q(f.label) + QStringLiteral(" (") + Q(f.pattern) + ')';
  QFileDialog dialog(parent, Q(request.title), Q(request.folder), filters.join(QStringLiteral(";;")));
  dialog.setObjectName(DialogObjectName(request.purpose));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  // The data folder is tested before the save flag, so a folder request never becomes a save
  // dialog, whatever its save flag says.
  if (request.purpose == web::FileDialogPurpose::ChooseDataFolder) {
    // As QFileDialog::getExistingDirectory builds it, kept an object of its
    // own so that the dialog has a name to be found by.
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
  } else if (request.save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  if (!request.defaultSuffix.empty()) dialog.setDefaultSuffix(Q(request.defaultSuffix));
  // The firmware files' names can be long.
  if (request.purpose == web::FileDialogPurpose::OpenFirmware) dialog.setSizeGripEnabled(true);
  // If the dialog is cancelled, or accepted with nothing selected, *path is left untouched and the
  // result is false.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  *path = dialog.selectedFiles().first().toStdString();
  return true;
}

}  // namespace zorv::window
