// The updater's single window on Qt Widgets: draws what the window logic
// (MainPresenter) decides and passes the person's actions on to it.
#pragma once

#include <QMainWindow>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "BusyCursor.h"
#include "MainPresenter.h"
#include "MainView.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QTimer;
class QUrl;

namespace zorv::window {

class FeedbackDialog;

// The controls, menu items and timers are private; each carries an object
// name (portList, startButton, exitAction, runStartTimer, ...) by which
// tests and tools find it.
class MainWindow : public QMainWindow, public MainView {
 public:
  using PortSource = MainPresenter::PortSource;

  // arguments: the command line after the program name.
  explicit MainWindow(QStringList arguments, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Where the port list comes from; unless replaced before the window is
  // shown, the machine's ports with their descriptions and busy marks.
  void SetPortSource(PortSource source) { presenter_->SetPortSource(std::move(source)); }

  MainPresenter& Presenter() { return *presenter_; }
  const WindowState& State() const { return presenter_->State(); }
  LogFile* Log() const { return presenter_->Log(); }
  UpdateRun* Run() const { return presenter_->Run(); }
  // The button Enter presses: Start until a run ended, then Close.
  QPushButton* DefaultButton() const;
  // The feedback form, created with the window; the version check uses its
  // HTTP client and message boxes.
  FeedbackDialog* Feedback() const { return feedback_; }
  // The shell's "open" of a local folder (the history dialog's folder
  // button); tests put a function of their own here, which must not start
  // a file browser.
  std::function<bool(const QUrl&)> folderOpener;

  // MainView.
  void SetText(Control control, const std::string& text) override;
  std::string Text(Control control) const override;
  void SetEnabled(Control control, bool enabled) override;
  void SetVisible(Control control, bool visible) override;
  void SetChecked(Control control, bool checked) override;
  void ShowStatus(const std::string& text) override;
  void SetBar(int value) override;
  void FillPortList(const std::vector<std::string>& items, int selected) override;
  void SetDefaultButton(Control button) override;
  void Focus(Control control) override;
  void ShowMessage(const std::string& text, const std::string& caption, MessageKind kind) override;
  QuestionAnswer Ask(const std::string& text, const std::string& caption) override;
  int Choose(const std::string& text, const std::string& caption, const std::vector<std::string>& choices) override;
  bool ChooseFile(const web::FileDialogRequest& request, std::string* path) override;
  void ShowHistory(const HistoryTable& table) override;
  void ShowQuitGuard(const std::string& text, const std::string& caption) override;
  void StartTimer(Timer timer, int ms) override;
  void StopTimer(Timer timer) override;
  void Beep(MessageKind kind) override;
  void SetBusyCursor(bool busy) override;
  void CloseWindow() override;
  void Post(std::function<void()> call) override;
  void FitWindow() override;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildControls();
  void BuildMenus();
  void BuildTimers();
  QWidget* WidgetOf(Control control) const { return widgets_[static_cast<std::size_t>(control)]; }
  QAction* ActionOf(Control control) const { return actions_[static_cast<std::size_t>(control)]; }

  std::array<QWidget*, kControlCount> widgets_{};
  std::array<QAction*, kControlCount> actions_{};
  std::array<QTimer*, kTimerCount> timers_{};
  QLabel* statusText_ = nullptr;
  QComboBox* portList_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QLineEdit* serialNumberEdit_ = nullptr;
  QPushButton* defaultButton_ = nullptr;
  QMessageBox* quitGuard_ = nullptr;
  FeedbackDialog* feedback_ = nullptr;
  std::unique_ptr<MainPresenter> presenter_;
  bool shown_ = false;
  BusyCursor busyCursor_;
  int fittedHeight_ = 0;
};

}  // namespace zorv::window
