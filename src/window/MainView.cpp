/*
 * Builds, once, the table a face makes its window and menus from, and supplies the menu titles and
 * the text of the last-resort error box. Widget, Item, Switch and Separator fill in the fields
 * each kind of entry shares, so MakeTable lists only what differs. InfoOf indexes the table by the
 * enum's value, so MakeTable must add the entries in exactly the enum's order; a control inserted
 * in the enum needs its entry at the same place here.
 */
#include "MainView.h"

#include <cstddef>
#include <stdexcept>

#include "TextFill.h"
#include "WindowConstants.h"

namespace zorv::window {

namespace {

// A control outside the menus: Menu::None, no shortcut, enabled, not checkable. Only its
// visibility varies (the status text, the serial-number label and the edit start hidden).
ControlInfo Widget(Control c, ControlKind kind, const char* text, bool visible = true) {
  return {c, kind, Menu::None, text, "", true, visible, false, false};
}

// A plain menu item that is never checkable; only the caption, shortcut, enabled and visible flags
// vary.
ControlInfo Item(Control c, Menu menu, const char* text, const char* shortcut = "", bool enabled = true,
                 bool visible = true) {
  return {c, ControlKind::MenuItem, menu, text, shortcut, enabled, visible, false, false};
}

// A checkable item, always in the Settings menu, since every check mark of the window lives there.
ControlInfo Switch(Control c, const char* text, bool enabled = true, bool visible = true, bool checked = false) {
  return {c, ControlKind::MenuItem, Menu::Settings, text, "", enabled, visible, true, checked};
}

// Text and shortcut stay empty and the separator counts as enabled; only its menu and visibility
// matter.
ControlInfo Separator(Control c, Menu menu, bool visible = true) {
  return {c, ControlKind::MenuSeparator, menu, "", "", true, visible, false, false};
}

// The factory's sensor-type choices, in menu order; their types are the
// presenter's (SensorTypeChoices).
constexpr const char* kSensorTypeCaptions[kSensorTypeItemCount] = {
    "Q7A", "Q7B", "QP4", "QP5", "HX-1 && HX-4", "Z9DG", "LQ3 Family", "YC-5", "YC-5W", "AH-6", "FLQ Family",
};

// The list below ends at SensorTypeHeading (index 27), so the loop's first item lands at
// FirstSensorTypeItem (28) and the eleventh at 38. HelpItem is then 39, which agrees with
// FirstSensorTypeItem + 11 in the enum.
std::vector<ControlInfo> MakeTable() {
  std::vector<ControlInfo> t = {
      Widget(Control::Window, ControlKind::Window, ""),
      Widget(Control::ProductImage, ControlKind::Picture, ""),
      Widget(Control::PurposeLabel, ControlKind::Label, "This utility updates instrument firmware to"),
      Widget(Control::ImageTitleLabel, ControlKind::Label, "Instrument x.yy"),
      Widget(Control::InstructionLabel, ControlKind::Label, "Connect instrument to computer comm port."),
      Widget(Control::PortLabel, ControlKind::Label, "Use computer comm port:"),
      Widget(Control::PortList, ControlKind::PortList, "Pick your comm port from this list."),
      Widget(Control::StatusCaption, ControlKind::Label, "Status:"),
      Widget(Control::StatusText, ControlKind::Label, "statusText", false),
      Widget(Control::ProgressBar, ControlKind::ProgressBar, ""),
      Widget(Control::SerialNumberLabel, ControlKind::Label, "New Serial Number", false),
      Widget(Control::SerialNumberEdit, ControlKind::Edit, "", false),
      Widget(Control::StartButton, ControlKind::Button, "Start"),
      Widget(Control::CloseButton, ControlKind::Button, "Close"),
      Item(Control::OpenFirmwareItem, Menu::File, "&Open Firmware File...", "Ctrl+O", false),
      Item(Control::UpdateFirmwareItem, Menu::File, "&Update Firmware", "Ctrl+F"),
      // Reached through its shortcut only.
      Item(Control::DumpImageItem, Menu::File, "&Dump Firmware Image...", "Ctrl+Alt+D", true, false),
      // Factory and "-rep" mode: settings from a file back into a sensor.
      Item(Control::RestoreSettingsItem, Menu::File, "&Restore Settings...", "", true, false),
      // Only reads the record: on in every mode, during a run too.
      Item(Control::HistoryItem, Menu::File, "Update &History..."),
      // Where the settings files, the log and the record go.
      Item(Control::DataFolderItem, Menu::File, "Choose Data &Folder..."),
      Separator(Control::FileSeparator, Menu::File),
      Item(Control::ExitItem, Menu::File, "&Exit", "Ctrl+Q"),
      // The error file always records in detail.
      Switch(Control::VerboseLogItem, "&Verbose Error File", false),
      Switch(Control::FindAllPortsItem, "Force Find All &Comm Ports"),
      Switch(Control::DontEraseDataItem, "&Don't Erase Data", true, false),
      Switch(Control::ReplaceSerialNumberItem, "&Replace Serial Number", true, false),
      Separator(Control::FactorySeparator, Menu::Settings, false),
      Item(Control::SensorTypeHeading, Menu::Settings, "Set Digital Sensor to:", "", false, false),
  };
  // Each sensor-type item is built checkable, enabled and unchecked but hidden; for example,
  // SensorTypeItem(2) is entry 30 with the caption "QP4".
  for (int i = 0; i < kSensorTypeItemCount; ++i)
    t.push_back(Switch(SensorTypeItem(i), kSensorTypeCaptions[i], true, false));
  t.push_back(Item(Control::HelpItem, Menu::Help, "&Help", "F1"));
  t.push_back(Item(Control::FeedbackItem, Menu::Help, "Send Feedback to Zorvane..."));
  t.push_back(Item(Control::CheckVersionItem, Menu::Help, "Check for Newer Firmware Version"));
  t.push_back(Separator(Control::HelpSeparator, Menu::Help));
  t.push_back(Item(Control::AboutItem, Menu::Help, "&About..."));
  return t;
}

}  // namespace

// The function-local static is built on the first call, with initialisation that C++ makes
// thread-safe; every later call returns the same vector.
const std::vector<ControlInfo>& ControlTable() {
  static const std::vector<ControlInfo> table = MakeTable();
  return table;
}

// There is no range check: control must lie below Control::Count, or the index runs past the
// table's end.
const ControlInfo& InfoOf(Control control) { return ControlTable()[static_cast<std::size_t>(control)]; }

// Menu::None, which menu-less controls carry, has no title. The return after the switch covers a
// value outside the four enumerators.
const char* MenuTitle(Menu menu) {
  switch (menu) {
    case Menu::File: return "&File";
    case Menu::Settings: return "&Settings";
    case Menu::Help: return "&Help";
    case Menu::None: break;
  }
  return "";
}

// Rethrowing is the only way to reach the exception's message. A std::exception supplies its
// what(); a null pointer, a non-standard exception or an empty what() leave wtext::kUnknownError.
std::string LastResortText(std::exception_ptr error) {
  std::string what = wtext::kUnknownError;
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      // An empty message keeps the fallback, so the box always names some error.
      if (*e.what()) what = e.what();
    } catch (...) {
    }
  }
  return FillText(wtext::kLastResort, {{"{application}", kApplicationTitle}, {"{error}", what}});
}

}  // namespace zorv::window
