// The Win32 face's fixed control and command IDs, window class names and
// timer IDs: one list, so that tests and tools can find a control with
// GetDlgItem, press it with BM_CLICK or WM_COMMAND, and read it back with
// WM_GETTEXT, in this process or from another.
#pragma once

#include <windows.h>

#include "MainView.h"

namespace zorv::window::win32 {

inline constexpr const wchar_t* kMainWindowClass = L"ZorvBSLMainWindow";
inline constexpr const wchar_t* kFeedbackWindowClass = L"ZorvBSLFeedbackForm";

// The main window's controls and menu commands (WM_COMMAND's ID), in the
// order of the Control list. A gap separates the menu items from the
// window's own controls.
inline constexpr int kWindowCaptionId = 1000;  // no control: the caption
inline constexpr int kProductImageId = 1001;
inline constexpr int kPurposeLabelId = 1002;
inline constexpr int kImageTitleLabelId = 1003;
inline constexpr int kInstructionLabelId = 1004;
inline constexpr int kPortLabelId = 1005;
inline constexpr int kPortListId = 1006;
inline constexpr int kStatusCaptionId = 1007;
inline constexpr int kStatusTextId = 1008;
inline constexpr int kProgressBarId = 1009;
inline constexpr int kSerialNumberLabelId = 1010;
inline constexpr int kSerialNumberEditId = 1011;
inline constexpr int kStartButtonId = 1012;
inline constexpr int kCloseButtonId = 1013;

inline constexpr int kOpenFirmwareItemId = 1101;
inline constexpr int kUpdateFirmwareItemId = 1102;
inline constexpr int kDumpImageItemId = 1103;
inline constexpr int kRestoreSettingsItemId = 1104;
inline constexpr int kFileSeparatorId = 1105;
inline constexpr int kExitItemId = 1106;
inline constexpr int kHistoryItemId = 1107;
inline constexpr int kDataFolderItemId = 1108;
inline constexpr int kVerboseLogItemId = 1110;
inline constexpr int kFindAllPortsItemId = 1111;
inline constexpr int kDontEraseDataItemId = 1112;
inline constexpr int kReplaceSerialNumberItemId = 1113;
inline constexpr int kFactorySeparatorId = 1114;
inline constexpr int kSensorTypeHeadingId = 1115;
// The eleven sensor types follow from here, in menu order.
inline constexpr int kFirstSensorTypeItemId = 1120;
inline constexpr int kHelpItemId = 1140;
inline constexpr int kFeedbackItemId = 1141;
inline constexpr int kCheckVersionItemId = 1142;
inline constexpr int kHelpSeparatorId = 1143;
inline constexpr int kAboutItemId = 1144;

constexpr int ControlId(Control c) {
  if (const int i = SensorTypeIndex(c); i >= 0) return kFirstSensorTypeItemId + i;
  switch (c) {
    case Control::Window: return kWindowCaptionId;
    case Control::ProductImage: return kProductImageId;
    case Control::PurposeLabel: return kPurposeLabelId;
    case Control::ImageTitleLabel: return kImageTitleLabelId;
    case Control::InstructionLabel: return kInstructionLabelId;
    case Control::PortLabel: return kPortLabelId;
    case Control::PortList: return kPortListId;
    case Control::StatusCaption: return kStatusCaptionId;
    case Control::StatusText: return kStatusTextId;
    case Control::ProgressBar: return kProgressBarId;
    case Control::SerialNumberLabel: return kSerialNumberLabelId;
    case Control::SerialNumberEdit: return kSerialNumberEditId;
    case Control::StartButton: return kStartButtonId;
    case Control::CloseButton: return kCloseButtonId;
    case Control::OpenFirmwareItem: return kOpenFirmwareItemId;
    case Control::UpdateFirmwareItem: return kUpdateFirmwareItemId;
    case Control::DumpImageItem: return kDumpImageItemId;
    case Control::RestoreSettingsItem: return kRestoreSettingsItemId;
    case Control::HistoryItem: return kHistoryItemId;
    case Control::DataFolderItem: return kDataFolderItemId;
    case Control::FileSeparator: return kFileSeparatorId;
    case Control::ExitItem: return kExitItemId;
    case Control::VerboseLogItem: return kVerboseLogItemId;
    case Control::FindAllPortsItem: return kFindAllPortsItemId;
    case Control::DontEraseDataItem: return kDontEraseDataItemId;
    case Control::ReplaceSerialNumberItem: return kReplaceSerialNumberItemId;
    case Control::FactorySeparator: return kFactorySeparatorId;
    case Control::SensorTypeHeading: return kSensorTypeHeadingId;
    case Control::HelpItem: return kHelpItemId;
    case Control::FeedbackItem: return kFeedbackItemId;
    case Control::CheckVersionItem: return kCheckVersionItemId;
    case Control::HelpSeparator: return kHelpSeparatorId;
    case Control::AboutItem: return kAboutItemId;
    default: return 0;
  }
}

// The feedback form's controls; its captions are plain labels after their
// fields' IDs.
inline constexpr int kFeedbackNameId = 2001;
inline constexpr int kFeedbackCompanyId = 2002;
inline constexpr int kFeedbackEmailId = 2003;
inline constexpr int kFeedbackTelephoneId = 2004;
inline constexpr int kFeedbackKindId = 2005;
inline constexpr int kFeedbackRespondViaId = 2006;
inline constexpr int kFeedbackDescriptionLabelId = 2007;
inline constexpr int kFeedbackDescriptionId = 2008;
inline constexpr int kFeedbackSendFileId = 2009;
inline constexpr int kFeedbackChooseFileId = 2010;
inline constexpr int kFeedbackEmailToId = 2011;
inline constexpr int kFeedbackUploadBarId = 2012;
inline constexpr int kFeedbackSendId = 2013;
inline constexpr int kFeedbackNameLabelId = 2021;
inline constexpr int kFeedbackCompanyLabelId = 2022;
inline constexpr int kFeedbackEmailLabelId = 2023;
inline constexpr int kFeedbackTelephoneLabelId = 2024;
inline constexpr int kFeedbackKindLabelId = 2025;
inline constexpr int kFeedbackRespondViaLabelId = 2026;
inline constexpr int kFeedbackSendFileLabelId = 2029;
inline constexpr int kFeedbackEmailToLabelId = 2031;

// The sensor chooser (a dialog: OK and Cancel are IDOK and IDCANCEL) and
// the "Don't Quit Now!" box (its OK is IDOK).
inline constexpr int kChooseQuestionId = 3001;
inline constexpr int kChooseListId = 3002;
inline constexpr int kQuitGuardIconId = 3011;
inline constexpr int kQuitGuardTextId = 3012;
// The update history (Close is IDCANCEL).
inline constexpr int kHistoryNoteId = 3021;
inline constexpr int kHistoryListId = 3022;
inline constexpr int kHistoryOpenFolderId = 3023;

// The one-shot timers, SetTimer's IDs on the main window.
inline constexpr int kFirstTimerId = 1;

// The main window's private message: calls posted from the update run's
// thread are waiting.
inline constexpr UINT kPostedCallsMessage = WM_APP + 1;

}  // namespace zorv::window::win32
