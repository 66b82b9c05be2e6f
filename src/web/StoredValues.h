// The person's stored settings, without a toolkit: one group of named values
// ("Zorvane Devices, Inc" / "ZorvBSL", or its "FeedbackForm"). The Qt face
// keeps them with QSettings, the Win32 face in the current user's registry
// under "Software\<organization>\<group>", with the same value names.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace zorv::web {

class StoredValues {
 public:
  virtual ~StoredValues() = default;

  virtual bool Has(const std::string& name) const = 0;
  // The stored text, or fallback when there is none.
  virtual std::string Text(const std::string& name, const std::string& fallback = {}) const = 0;
  // The stored number, or fallback when there is none or it is not a number.
  virtual int Number(const std::string& name, int fallback = 0) const = 0;
  virtual void SetText(const std::string& name, const std::string& value) = 0;
  virtual void SetNumber(const std::string& name, int value) = 0;
  // Writes what was set through to the store; false when it could not.
  virtual bool Flush() = 0;
};

// The platform's store for one group of an organization (the face's own).
std::unique_ptr<StoredValues> OpenStoredValues(const std::string& organization, const std::string& group);

// How the window logic opens a group when it reads or writes it: the face
// passes OpenStoredValues, tests a store of their own. Each call gives a
// fresh view of what is stored, so a value changed in between is seen.
using StoredValuesOpener =
    std::function<std::unique_ptr<StoredValues>(const std::string& organization, const std::string& group)>;

}  // namespace zorv::web
