// The feedback form as a plain Win32 window, made once with the main window
// and shown when asked: draws what the form's logic (FeedbackPresenter)
// decides and passes the person's actions on. Its WinHTTP client and
// message boxes also serve the version check.
#pragma once

#include <windows.h>

#include <string>

#include "FeedbackPresenter.h"
#include "FeedbackView.h"
#include "StoredValues.h"
#include "WinHttpClient.h"
#include "WinMetrics.h"

namespace zorv::window::win32 {

class FeedbackWindowWin final : public web::FeedbackView {
 public:
  FeedbackWindowWin(HINSTANCE instance, web::StoredValuesOpener openStored);
  ~FeedbackWindowWin() override;
  FeedbackWindowWin(const FeedbackWindowWin&) = delete;
  FeedbackWindowWin& operator=(const FeedbackWindowWin&) = delete;

  // Makes the (hidden) form, owned by the main window.
  bool Create(HWND mainWindow);
  HWND Handle() const { return hwnd_; }
  web::FeedbackPresenter& Presenter() { return presenter_; }
  web::WinHttpClient& Client() { return client_; }
  HFONT Font() const { return fonts_.Normal(); }
  // The default button of the form's keys (Enter).
  int DefaultId() const;

  // FeedbackView.
  std::string FieldText(web::FeedbackField field) const override;
  void SetFieldText(web::FeedbackField field, const std::string& text) override;
  int ListIndex(web::FeedbackList list) const override;
  void SetListIndex(web::FeedbackList list, int index) override;
  void SetDescriptionLabel(const std::string& text) override;
  void Focus(web::FeedbackField field) override;
  void SetSendEnabled(bool enabled) override;
  void ShowUploadBar(bool shown) override;
  void SetUploadProgress(int maximum, int value) override;
  bool ShowMessageBox(const std::string& text, const std::string& title, bool yesNo,
                      web::WebMessageKind kind) override;
  void Beep(web::WebMessageKind kind) override;
  bool ChooseFile(const web::FileDialogRequest& request, std::string* path) override;
  void SetBusyCursor(bool busy) override;
  void ShowForm() override;
  void HideForm() override;
  void CloseForm() override;
  bool FormVisible() const override;
  std::string ComputerInformation() const override;
  std::string ProgramFilePath() const override;
  std::string ApplicationTitle() const override;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp);
  HWND Field(web::FeedbackField field) const;
  HWND List(web::FeedbackList list) const;
  void Layout();

  HINSTANCE instance_;
  HWND hwnd_ = nullptr;
  HWND mainWindow_ = nullptr;
  FontPair fonts_;
  UINT dpi_ = kBaseDpi;
  bool busy_ = false;
  web::WinHttpClient client_;
  web::FeedbackPresenter presenter_;
};

}  // namespace zorv::window::win32
