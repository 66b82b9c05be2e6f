// A feedback form without a toolkit for the tests of its logic: it keeps
// what the presenter put into each field, list and bar, notes every box,
// beep and dialog, and answers boxes and file dialogs as the test scripts.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "FeedbackView.h"

namespace zorvtest {

struct SeenWebBox {
  std::string text;
  std::string title;
  bool yesNo;
  zorv::web::WebMessageKind kind;
  // The form was on screen under the box.
  bool overForm = false;
};

class RecordingFeedbackView : public zorv::web::FeedbackView {
 public:
  using Field = zorv::web::FeedbackField;
  using List = zorv::web::FeedbackList;
  using Kind = zorv::web::WebMessageKind;

  std::map<Field, std::string> fields;
  std::map<List, int> lists = {{List::Kind, -1}, {List::RespondVia, -1}};
  std::string descriptionLabel;
  std::vector<Field> focused;
  bool sendEnabled = true;
  bool barShown = false;
  int barMaximum = 0;
  int barValue = 0;
  // Every time the bar was shown.
  int barShowings = 0;
  std::vector<SeenWebBox> boxes;
  std::vector<Kind> beeps;
  // Answers to Yes/No boxes in turn; No once they run out.
  std::deque<bool> yesAnswers;
  std::vector<zorv::web::FileDialogRequest> dialogs;
  // Paths the file dialogs give in turn; an empty one, or none left, cancels.
  std::deque<std::string> chosenFiles;
  std::vector<bool> busy;
  bool visible = false;
  int shown = 0;
  int closed = 0;

  std::string FieldText(Field field) const override {
    const auto it = fields.find(field);
    return it == fields.end() ? std::string() : it->second;
  }
  void SetFieldText(Field field, const std::string& text) override { fields[field] = text; }
  int ListIndex(List list) const override { return lists.at(list); }
  void SetListIndex(List list, int index) override { lists[list] = index; }
  void SetDescriptionLabel(const std::string& text) override { descriptionLabel = text; }
  void Focus(Field field) override { focused.push_back(field); }
  void SetSendEnabled(bool enabled) override { sendEnabled = enabled; }
  void ShowUploadBar(bool on) override {
    if (on && !barShown) ++barShowings;
    barShown = on;
  }
  void SetUploadProgress(int maximum, int value) override {
    barMaximum = maximum;
    barValue = value;
  }
  bool ShowMessageBox(const std::string& text, const std::string& title, bool yesNo, Kind kind) override {
    boxes.push_back({text, title, yesNo, kind, visible});
    if (!yesNo || yesAnswers.empty()) return false;
    const bool yes = yesAnswers.front();
    yesAnswers.pop_front();
    return yes;
  }
  void Beep(Kind kind) override { beeps.push_back(kind); }
  bool ChooseFile(const zorv::web::FileDialogRequest& request, std::string* path) override {
    dialogs.push_back(request);
    if (chosenFiles.empty()) return false;
    *path = chosenFiles.front();
    chosenFiles.pop_front();
    return !path->empty();
  }
  void SetBusyCursor(bool on) override { busy.push_back(on); }
  void ShowForm() override {
    visible = true;
    ++shown;
  }
  void HideForm() override { visible = false; }
  void CloseForm() override {
    visible = false;
    ++closed;
  }
  bool FormVisible() const override { return visible; }
  std::string ComputerInformation() const override { return "Test System (Version 1.2.3)"; }
  std::string ProgramFilePath() const override { return "/opt/zorvbsl/bin/zorvbsl"; }
  std::string ApplicationTitle() const override { return "ZorvBSL"; }
};

}  // namespace zorvtest
