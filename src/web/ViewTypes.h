// What the window logic hands its faces besides texts and flags: the kinds
// of message and the file dialogs. Plain values, so that a Qt face and a
// Win32 face read them alike. Every text is UTF-8.
#pragma once

#include <string>
#include <vector>

namespace zorv::web {

// The web form's message kinds, each with its own icon and sound.
enum class WebMessageKind { Warning, Error, Information };

// One entry of a file dialog's type list: "Firmware File" with "*.txt".
// The pattern "*" is any file; each face writes it in its own way ("*",
// "*.*"), and shows the entry as "<label> (<pattern>)".
struct FileFilter {
  std::string label;
  std::string pattern;
};

// Which dialog is asked for; a face may give each its own name or memory.
// ChooseDataFolder picks an existing folder, not a file: no type list, no
// suffix, and save is false.
enum class FileDialogPurpose { OpenFirmware, RestoreSettings, SaveFirmwareImage, SendWithFeedback, ChooseDataFolder };

struct FileDialogRequest {
  FileDialogPurpose purpose = FileDialogPurpose::OpenFirmware;
  std::string title;
  // Where the dialog starts; empty: wherever the face's dialogs start.
  std::string folder;
  // Empty: no type list.
  std::vector<FileFilter> filters;
  // Added to a name given without one ("txt", no dot); empty: none.
  std::string defaultSuffix;
  // A save dialog (any name) rather than an open dialog (an existing file).
  bool save = false;
};

}  // namespace zorv::web
