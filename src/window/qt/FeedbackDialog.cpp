/*
 * Builds the feedback form as a non-modal Qt dialog that serves as the view for the web presenter.
 * The presenter reads and writes the form through FieldText, SetFieldText, ListIndex and the other
 * view methods. The dialog in turn forwards list choices, the Choose File and Send buttons,
 * showing and closing to the presenter. The HTTP client is a child of the dialog and is handed to
 * the presenter together with the stored-values opener and a function that opens addresses through
 * the browser member. Message boxes are parented to the main window when one was given, and the
 * form centres itself over that window each time it is shown.
 */
#include "FeedbackDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSysInfo>

#include "FileDialogs.h"
#include "QtHttpClient.h"
#include "StoredValues.h"
#include "WebConstants.h"

namespace zorv::window {

namespace {
// Texts from the constant tables are UTF-8, so they are converted as such rather than as Latin-1.
QString L(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }
}  // namespace

// Yields the system's pretty name followed by " (Version ", the kernel version and ")".
QString ComputerInformation() {
  // The name and the kernel's version stand where a Windows system gives its
  // name and version numbers.
  return QSysInfo::prettyProductName() + QStringLiteral(" (Version ") + QSysInfo::kernelVersion() +
         QStringLiteral(")");
}

FeedbackDialog::FeedbackDialog(QWidget* mainWindow)
    : QDialog(mainWindow),
      mainWindow_(mainWindow),
      client_(new web::QtHttpClient(this)),
      presenter_(*this, *client_, &web::OpenStoredValues, [this](const std::string& address) {
        // If browser is empty, as it is until the end of this constructor, opening an address
        // reports false rather than calling an empty function.
        return browser && browser(QUrl(Q(address)));
      }) {
  setObjectName("feedbackDialog");
  setWindowTitle(L(web::wtext::kFormCaption));
  setModal(false);
  auto* layout = new QGridLayout(this);
  // Puts a caption in the given row and its field in the row below, so the three pairs of fields
  // fill rows 0 to 5 in two columns.
  auto labelled = [&](int row, int column, const char* caption, QWidget* field) {
    layout->addWidget(new QLabel(L(caption), this), row, column);
    layout->addWidget(field, row + 1, column);
  };
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName("nameEdit");
  companyEdit_ = new QLineEdit(this);
  companyEdit_->setObjectName("companyEdit");
  emailEdit_ = new QLineEdit(this);
  emailEdit_->setObjectName("emailEdit");
  telephoneEdit_ = new QLineEdit(this);
  telephoneEdit_->setObjectName("telephoneEdit");
  kindList_ = new QComboBox(this);
  kindList_->setObjectName("kindList");
  for (const auto& k : web::FeedbackKinds()) kindList_->addItem(L(k.entry));
  respondViaList_ = new QComboBox(this);
  respondViaList_->setObjectName("respondViaList");
  for (const char* r : web::RespondViaChoices()) respondViaList_->addItem(L(r));
  labelled(0, 0, web::wtext::kLabelName, nameEdit_);
  labelled(0, 1, web::wtext::kLabelCompany, companyEdit_);
  labelled(2, 0, web::wtext::kLabelEmail, emailEdit_);
  labelled(2, 1, web::wtext::kLabelTelephone, telephoneEdit_);
  labelled(4, 0, web::wtext::kLabelKind, kindList_);
  labelled(4, 1, web::wtext::kLabelRespondVia, respondViaList_);
  descriptionLabel_ = new QLabel(this);
  descriptionLabel_->setObjectName("descriptionLabel");
  layout->addWidget(descriptionLabel_, 6, 0, 1, 2);
  descriptionEdit_ = new QPlainTextEdit(this);
  descriptionEdit_->setObjectName("descriptionEdit");
  descriptionEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(descriptionEdit_, 7, 0, 1, 2);
  layout->addWidget(new QLabel(L(web::wtext::kLabelSendFile), this), 8, 0, 1, 2);
  sendFileEdit_ = new QLineEdit(this);
  sendFileEdit_->setObjectName("sendFileEdit");
  sendFileEdit_->setReadOnly(true);
  chooseFileButton_ = new QPushButton(L(web::wtext::kChooseFileButton), this);
  chooseFileButton_->setObjectName("chooseFileButton");
  // Width is capped at twice the advance of "....", which keeps the button narrow beside the
  // stretching file path box.
  chooseFileButton_->setMaximumWidth(chooseFileButton_->fontMetrics().horizontalAdvance(QStringLiteral("....")) * 2);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(sendFileEdit_, 1);
  fileRow->addWidget(chooseFileButton_);
  layout->addLayout(fileRow, 9, 0, 1, 2);
  layout->addWidget(new QLabel(L(web::wtext::kLabelEmailTo), this), 10, 0, 1, 2);
  emailToEdit_ = new QLineEdit(this);
  emailToEdit_->setObjectName("emailToEdit");
  layout->addWidget(emailToEdit_, 11, 0, 1, 2);
  uploadBar_ = new QProgressBar(this);
  uploadBar_->setObjectName("uploadBar");
  uploadBar_->hide();
  layout->addWidget(uploadBar_, 12, 0, 1, 2);
  sendButton_ = new QPushButton(L(web::wtext::kSendButton), this);
  sendButton_->setObjectName("sendButton");
  sendButton_->setDefault(true);
  layout->addWidget(sendButton_, 13, 1, Qt::AlignRight);
  // Sizes the dialog to its layout and stops the person from resizing it.
  layout->setSizeConstraint(QLayout::SetFixedSize);  // a fixed single border

  connect(kindList_, &QComboBox::currentIndexChanged, this, [this](int i) { presenter_.OnKindChosen(i); });
  // A plain text box has no limit of its own.
  connect(descriptionEdit_, &QPlainTextEdit::textChanged, this, [this] {
    const QString text = descriptionEdit_->toPlainText();
    // Cuts the text back to kDescriptionMaxChars and puts the cursor at the end; for example,
    // pasting ten characters past the limit keeps only the first kDescriptionMaxChars.
    // setPlainText fires textChanged again, but the text is now within the limit, so the second
    // pass changes nothing.
    if (text.size() > web::kDescriptionMaxChars) {
      descriptionEdit_->setPlainText(text.left(web::kDescriptionMaxChars));
      descriptionEdit_->moveCursor(QTextCursor::End);
    }
  });
  connect(chooseFileButton_, &QPushButton::clicked, this, [this] { presenter_.OnChooseFile(); });
  connect(sendButton_, &QPushButton::clicked, this, [this] { presenter_.OnSend(); });
  // The default opens an address with the desktop's handler for its scheme.
  browser = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QWidget* FeedbackDialog::FieldWidget(web::FeedbackField field) const {
  switch (field) {
    case web::FeedbackField::Name: return nameEdit_;
    case web::FeedbackField::Company: return companyEdit_;
    case web::FeedbackField::Email: return emailEdit_;
    case web::FeedbackField::Telephone: return telephoneEdit_;
    case web::FeedbackField::Description: return descriptionEdit_;
    case web::FeedbackField::SendFile: return sendFileEdit_;
    case web::FeedbackField::EmailTo: return emailToEdit_;
  }
  // Reached only for a value outside the cases listed.
  return nullptr;
}

std::string FeedbackDialog::FieldText(web::FeedbackField field) const {
  if (field == web::FeedbackField::Description) return descriptionEdit_->toPlainText().toStdString();
  // Every field in FieldWidget's switch other than Description is a QLineEdit, which is what makes
  // this cast hold.
  return static_cast<QLineEdit*>(FieldWidget(field))->text().toStdString();
}

void FeedbackDialog::SetFieldText(web::FeedbackField field, const std::string& text) {
  if (field == web::FeedbackField::Description) {
    descriptionEdit_->setPlainText(Q(text));
  } else {
    static_cast<QLineEdit*>(FieldWidget(field))->setText(Q(text));
  }
}

int FeedbackDialog::ListIndex(web::FeedbackList list) const {
  // Kind selects the kind list; any other list value selects the respond-via list.
  return (list == web::FeedbackList::Kind ? kindList_ : respondViaList_)->currentIndex();
}

// Changing the kind list's index here emits currentIndexChanged, so OnKindChosen runs just as it
// does for a choice the person makes.
void FeedbackDialog::SetListIndex(web::FeedbackList list, int index) {
  (list == web::FeedbackList::Kind ? kindList_ : respondViaList_)->setCurrentIndex(index);
}

void FeedbackDialog::SetDescriptionLabel(const std::string& text) { descriptionLabel_->setText(Q(text)); }

void FeedbackDialog::Focus(web::FeedbackField field) { FieldWidget(field)->setFocus(); }

void FeedbackDialog::SetSendEnabled(bool enabled) { sendButton_->setEnabled(enabled); }

void FeedbackDialog::ShowUploadBar(bool shown) { uploadBar_->setVisible(shown); }

void FeedbackDialog::SetUploadProgress(int maximum, int value) {
  uploadBar_->setMaximum(maximum);
  uploadBar_->setValue(value);
}

bool FeedbackDialog::ShowMessageBox(const std::string& text, const std::string& title, bool yesNo,
                                    web::WebMessageKind kind) {
  // Any kind other than Error or Warning gets the information icon.
  const QMessageBox::Icon icon = kind == web::WebMessageKind::Error     ? QMessageBox::Critical
                                 : kind == web::WebMessageKind::Warning ? QMessageBox::Warning
                                                                        : QMessageBox::Information;
  // Parented to the main window when there is one, so the box is placed over it rather than over
  // the form. Only a Yes answer returns true, so an Ok box always returns false.
  QMessageBox box(icon, Q(title), Q(text), yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                  mainWindow_ ? mainWindow_ : this);
  box.setObjectName("ShowWebMessage");
  return box.exec() == QMessageBox::Yes;
}

// Qt has one sound for every kind.
void FeedbackDialog::Beep(web::WebMessageKind) { QApplication::beep(); }

bool FeedbackDialog::ChooseFile(const web::FileDialogRequest& request, std::string* path) {
  return RunFileDialog(this, request, path);
}

void FeedbackDialog::SetBusyCursor(bool busy) { busyCursor_.Set(busy); }

// raise and activateWindow bring a form that is already open to the front, since show alone does
// nothing to a visible window.
void FeedbackDialog::ShowForm() {
  show();
  raise();
  activateWindow();
}

void FeedbackDialog::HideForm() { hide(); }

void FeedbackDialog::CloseForm() { close(); }

std::string FeedbackDialog::ComputerInformation() const { return window::ComputerInformation().toStdString(); }

std::string FeedbackDialog::ProgramFilePath() const { return QCoreApplication::applicationFilePath().toStdString(); }

std::string FeedbackDialog::ApplicationTitle() const { return QApplication::applicationDisplayName().toStdString(); }

void FeedbackDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only shows made by the program, not those the window system sends (such as restoring from
  // minimized), tell the presenter. The form is then moved so that its centre lies on the main
  // window's centre: a main window centred at (500, 400) and a form whose rect centre is (200,
  // 150) give a position of (300, 250).
  if (!event->spontaneous()) presenter_.OnShown();
  if (mainWindow_) move(mainWindow_->geometry().center() - rect().center());
}

void FeedbackDialog::closeEvent(QCloseEvent* event) {
  presenter_.OnClosing();
  QDialog::closeEvent(event);
}

void FeedbackDialog::reject() {
  // Escape and other rejections arrive here without a close event, so the presenter is told from
  // this path as well.
  presenter_.OnClosing();
  QDialog::reject();
}

}  // namespace zorv::window
