// The stored settings on QSettings: the user's native store (an ini file
// under the configuration folder on Linux) for one organization and group.
#include <QSettings>
#include <QString>
#include <QVariant>

#include "StoredValues.h"

namespace zorv::web {

namespace {

// Each setting sits in QSettings under the caller's name unchanged, so the names the shared code
// uses and the keys in the native store are the same text.
class QtStoredValues : public StoredValues {
 public:
  QtStoredValues(const std::string& organization, const std::string& group)
      : settings_(QString::fromStdString(organization), QString::fromStdString(group)) {}

  bool Has(const std::string& name) const override { return settings_.contains(Key(name)); }
  std::string Text(const std::string& name, const std::string& fallback) const override {
    // Has is checked first so that a stored empty text comes back as empty, while only a missing
    // name gives the fallback.
    return Has(name) ? settings_.value(Key(name)).toString().toStdString() : fallback;
  }
  int Number(const std::string& name, int fallback) const override {
    bool ok = false;
    // A missing name gives an invalid QVariant, which fails the conversion just as text like "abc"
    // does, so both give the fallback; "12" gives 12.
    const int value = settings_.value(Key(name)).toInt(&ok);
    return ok ? value : fallback;
  }
  void SetText(const std::string& name, const std::string& value) override {
    settings_.setValue(Key(name), QString::fromStdString(value));
  }
  void SetNumber(const std::string& name, int value) override { settings_.setValue(Key(name), value); }
  bool Flush() override {
    // sync writes pending changes out and rereads the store; status then reports an access or
    // format failure of that write.
    settings_.sync();
    return settings_.status() == QSettings::NoError;
  }

 private:
  static QString Key(const std::string& name) { return QString::fromStdString(name); }
  QSettings settings_;
};

}  // namespace

std::unique_ptr<StoredValues> OpenStoredValues(const std::string& organization, const std::string& group) {
  return std::make_unique<QtStoredValues>(organization, group);
}

}  // namespace zorv::web
