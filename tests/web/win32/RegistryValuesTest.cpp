// The stored settings in the current user's registry, read back through the
// registry's own calls: the types and bytes an earlier updater's values
// have, and values others wrote read as the updater expects.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "StoredValues.h"

using zorv::web::OpenStoredValues;

namespace {

// Matches the last part of KeyPath, so the raw helpers read and write the same key that
// OpenStoredValues opens for this group.
constexpr const char* kGroup = "ZorvBSL";

class RegistryValues : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time in separate keys.
    organization_ = "Zorvane Test " + std::to_string(GetCurrentProcessId());
    // Clears anything a run with the same process id left behind, so the key-is-made test really
    // starts with no key.
    RegDeleteTreeW(HKEY_CURRENT_USER, OrganizationPath().c_str());
  }
  void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, OrganizationPath().c_str()); }

  // Widens each char on its own; the organization name is plain letters, spaces and digits, so the
  // result is the same text.
  std::wstring OrganizationPath() const { return L"Software\\" + std::wstring(organization_.begin(), organization_.end()); }
  std::wstring KeyPath() const { return OrganizationPath() + L"\\ZorvBSL"; }

  HKEY OpenRaw() const {
    HKEY key = nullptr;
    // A missing key gives nullptr rather than a failure, which lets TheKeyIsMadeWhenMissing check
    // that the key is absent.
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath().c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return nullptr;
    return key;
  }
  // The size is in bytes and goes to the registry as given, so the caller decides whether the
  // terminating null is stored.
  void WriteRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = OpenRaw();
    // A failed ASSERT here returns only from this helper, not from the test that called it.
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // The value's type and bytes as the registry holds them.
  bool ReadRaw(const wchar_t* name, DWORD* type, std::string* bytes) const {
    HKEY key = OpenRaw();
    if (!key) return false;
    DWORD size = 0;
    // The first query passes no buffer and only learns the size; if it fails, bytes stays empty
    // and the second query is skipped.
    bool ok = RegQueryValueExW(key, name, nullptr, type, nullptr, &size) == ERROR_SUCCESS;
    bytes->assign(size, '\0');
    ok = ok && RegQueryValueExW(key, name, nullptr, type, reinterpret_cast<BYTE*>(bytes->data()), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
  }

  std::string organization_;
};

TEST_F(RegistryValues, TheKeyIsMadeWhenMissing) {
  ASSERT_EQ(OpenRaw(), nullptr);
  auto stored = OpenStoredValues(organization_, kGroup);
  HKEY key = OpenRaw();
  EXPECT_NE(key, nullptr);
  if (key) RegCloseKey(key);
  EXPECT_FALSE(stored->Has("CommPort"));
  EXPECT_EQ(stored->Text("CommPort", "none"), "none");
  EXPECT_EQ(stored->Number("FindAllComms", 7), 7);
}

TEST_F(RegistryValues, NumbersAreDwordsAndTextsAreUtf16Strings) {
  {
    auto stored = OpenStoredValues(organization_, kGroup);
    stored->SetNumber("FindAllComms", 1);
    stored->SetNumber("Negative", -2);
    stored->SetText("CommPort", "COM4");
    stored->SetText("Name", "J\xC3\xBCrgen M\xC3\xBCller \xE2\x80\x94 \xE6\xB8\xA9");
    stored->SetText("Empty", "");
    EXPECT_TRUE(stored->Flush());
  }
  // REG_SZ sizes count the terminating null in UTF-16: "COM4" is 4 units plus 1, so 10 bytes, and
  // the empty text is the terminator alone, so 2 bytes.
  const struct {
    const wchar_t* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {L"FindAllComms", REG_DWORD, std::string("\x01\x00\x00\x00", 4)},
      {L"Negative", REG_DWORD, std::string("\xFE\xFF\xFF\xFF", 4)},
      {L"CommPort", REG_SZ, std::string("C\0O\0M\0" "4\0\0\0", 10)},
      {L"Name", REG_SZ,
       std::string("J\0\xFC\0r\0g\0e\0n\0 \0M\0\xFC\0l\0l\0" "e\0r\0 \0\x14\x20 \0\x29\x6E\0\0", 36)},
      {L"Empty", REG_SZ, std::string("\0\0", 2)},
  };
  for (const auto& c : cases) {
    // The names are ASCII, so narrowing each wide char gives a readable trace label.
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(ReadRaw(c.name, &type, &bytes));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(bytes, c.bytes);
  }
  // A fresh object has to decode the stored bytes again, which checks the read path as well as the
  // write path.
  auto again = OpenStoredValues(organization_, kGroup);
  EXPECT_EQ(again->Number("FindAllComms", 0), 1);
  EXPECT_EQ(again->Number("Negative", 0), -2);
  EXPECT_EQ(again->Text("CommPort"), "COM4");
  EXPECT_EQ(again->Text("Name"), "J\xC3\xBCrgen M\xC3\xBCller \xE2\x80\x94 \xE6\xB8\xA9");
  // An empty text counts as present, so Text returns "" rather than the fallback.
  EXPECT_TRUE(again->Has("Empty"));
  EXPECT_EQ(again->Text("Empty", "fallback"), "");
}

TEST_F(RegistryValues, ValuesWrittenByOthersReadAsTheyMean) {
  auto stored = OpenStoredValues(organization_, kGroup);
  const DWORD one = 1;
  WriteRaw(L"Dword", REG_DWORD, &one, sizeof one);
  // Sizes: L"12" is 6 bytes with its null, L"12a" is 8, and L"COM7" at 8 bytes has no null, which
  // must still read as "COM7".
  WriteRaw(L"NumberText", REG_SZ, L"12", 6);
  WriteRaw(L"NegativeText", REG_SZ, L"-3", 6);
  WriteRaw(L"NotNumber", REG_SZ, L"12a", 8);
  WriteRaw(L"Unterminated", REG_SZ, L"COM7", 8);
  WriteRaw(L"Expand", REG_EXPAND_SZ, L"%APPDATA%", 20);
  WriteRaw(L"Binary", REG_BINARY, "\x01\x02", 2);
  const struct {
    const char* name;
    std::string text;
    int number;
  } cases[] = {
      {"Dword", "1", 1},
      {"NumberText", "12", 12},
      {"NegativeText", "-3", -3},
      {"NotNumber", "12a", -99},
      {"Unterminated", "COM7", -99},
      {"Expand", "%APPDATA%", -99},
      {"Binary", "fallback", -99},
      {"Absent", "fallback", -99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stored->Text(c.name, "fallback"), c.text);
    EXPECT_EQ(stored->Number(c.name, -99), c.number);
  }
}

TEST_F(RegistryValues, TheGroupsOfOneOrganizationAreKeptApart) {
  auto window = OpenStoredValues(organization_, "ZorvBSL");
  // Both groups share one organization but each has its own "Name"; writing one must not change
  // the other.
  auto form = OpenStoredValues(organization_, "FeedbackForm");
  window->SetText("Name", "window");
  form->SetText("Name", "form");
  EXPECT_EQ(window->Text("Name"), "window");
  EXPECT_EQ(form->Text("Name"), "form");
}

}  // namespace
