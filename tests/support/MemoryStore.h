// Stored settings kept in memory for the window logic's tests: one map per
// organization and group, each value marked as written as text or as a
// number, as the platform's stores tell them apart.
#pragma once

#include <charconv>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "StoredValues.h"

namespace zorvtest {

struct StoredValue {
  std::string text;
  bool number = false;
};

class MemoryStore {
 public:
  using Group = std::map<std::string, StoredValue>;

  Group& Of(const std::string& organization, const std::string& group) { return groups_[{organization, group}]; }
  // How many times a group was written through (Flush).
  int flushes = 0;
  // How many times a group was opened.
  int opened = 0;

  zorv::web::StoredValuesOpener Opener() {
    return [this](const std::string& organization, const std::string& group) {
      ++opened;
      return std::unique_ptr<zorv::web::StoredValues>(new View(*this, Of(organization, group)));
    };
  }

 private:
  class View : public zorv::web::StoredValues {
   public:
    View(MemoryStore& store, Group& group) : store_(store), group_(group) {}
    bool Has(const std::string& name) const override { return group_.count(name) != 0; }
    std::string Text(const std::string& name, const std::string& fallback) const override {
      const auto it = group_.find(name);
      return it == group_.end() ? fallback : it->second.text;
    }
    int Number(const std::string& name, int fallback) const override {
      const auto it = group_.find(name);
      if (it == group_.end()) return fallback;
      const std::string& t = it->second.text;
      int value = 0;
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
      return ec == std::errc() && end == t.data() + t.size() && !t.empty() ? value : fallback;
    }
    void SetText(const std::string& name, const std::string& value) override { group_[name] = {value, false}; }
    void SetNumber(const std::string& name, int value) override { group_[name] = {std::to_string(value), true}; }
    bool Flush() override {
      ++store_.flushes;
      return true;
    }

   private:
    MemoryStore& store_;
    Group& group_;
  };

  std::map<std::pair<std::string, std::string>, Group> groups_;
};

}  // namespace zorvtest
