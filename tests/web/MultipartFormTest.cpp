/*
 * Checks the multipart/form-data encoder from four sides: the exact bytes for a fixed boundary, a
 * round trip through the loopback server's parser, escaping of quotes and line ends in names, and
 * a boundary that never occurs in the posted text. It also checks the content type chosen from a
 * file's extension. Field and File build FormPart values in the order name, content, file name,
 * type. ChooseBoundary takes its random engine from the caller, so a test can replay one seed and
 * watch the choice move.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "MultipartForm.h"

using zorv::web::ChooseBoundary;
using zorv::web::ContentTypeForFile;
using zorv::web::EncodeForm;
using zorv::web::FormPart;

namespace {

// File name and type stay empty, so the encoder writes neither a filename attribute nor a
// Content-Type line, as the first test's expected body shows.
FormPart Field(std::string name, std::string value) { return {std::move(name), std::move(value), {}, {}}; }
FormPart File(std::string name, std::string content, std::string fileName, std::string type) {
  return {std::move(name), std::move(content), std::move(fileName), std::move(type)};
}

TEST(MultipartForm, WritesEachPartWithItsHeadersInOrder) {
  const std::vector<FormPart> parts = {
      Field("EmailTo", "support@zorvane.com"),
      File("log.txt", "line 1\r\nline 2", "log.txt", "text/plain"),
      Field("Feedback", ""),
  };
  // A given boundary makes the body fully predictable. Even an empty value, as in the last part,
  // still gets its blank header line and the CRLF that ends the part before the next delimiter.
  const auto form = EncodeForm(parts, "XyZ");
  EXPECT_EQ(form.contentType, "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(form.body,
            "--XyZ\r\n"
            "Content-Disposition: form-data; name=\"EmailTo\"\r\n"
            "\r\n"
            "support@zorvane.com\r\n"
            "--XyZ\r\n"
            "Content-Disposition: form-data; name=\"log.txt\"; filename=\"log.txt\"\r\n"
            "Content-Type: text/plain\r\n"
            "\r\n"
            "line 1\r\nline 2\r\n"
            "--XyZ\r\n"
            "Content-Disposition: form-data; name=\"Feedback\"\r\n"
            "\r\n"
            "\r\n"
            "--XyZ--\r\n");
}

TEST(MultipartForm, AServerReadsBackEveryByteOfEveryPart) {
  std::string binary;
  // Every byte value from 0 to 255, doubled, so the part holds zeros, CR, LF and dashes that a
  // parser must pass through uncut.
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  const std::vector<FormPart> parts = {
      Field("Name", "J\xC3\xBCrgen"),
      Field("Feedback", "text with\r\n--dashes--\r\nand a line end last\r\n"),
      Field("Empty", ""),
      File("picture.png", binary + binary, "picture.png", "image/png"),
      File("notes", "no type given", "notes", ""),
  };
  // No boundary is given here, so EncodeForm picks one itself and the parser has to read it back
  // from contentType.
  const auto form = EncodeForm(parts);
  const auto seen = zorvtest::ParseMultipart(form.contentType, form.body);
  ASSERT_EQ(seen.size(), parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(parts[i].name);
    EXPECT_EQ(seen[i].name, parts[i].name);
    EXPECT_EQ(seen[i].content, parts[i].content);
    // hasFileName lets the parser tell a missing filename attribute apart from an empty one, so
    // plain fields must come back without it.
    EXPECT_EQ(seen[i].hasFileName, !parts[i].fileName.empty());
    EXPECT_EQ(seen[i].fileName, parts[i].fileName);
  }
  EXPECT_EQ(seen[3].contentType, "image/png");
  // A file part always says what it is.
  EXPECT_EQ(seen[4].contentType, "application/octet-stream");
  // A plain field is sent with no Content-Type line at all, while a file part with an empty type
  // is sent as application/octet-stream.
  EXPECT_EQ(seen[0].contentType, "");
}

// A name from the person (a file's name) must not be able to end its
// header and start another part or header.
TEST(MultipartForm, QuotesAndLineEndsInNamesCannotEndTheHeader) {
  const std::vector<FormPart> parts = {
      File("a\"b", "x", "evil\".txt\r\nContent-Type: text/html", "text/plain"),
      Field("c\r\nd", "y"),
  };
  const auto form = EncodeForm(parts, "BND");
  // Quote, CR and LF become %22, %0D and %0A, so the extra Content-Type text stays inside the
  // quoted filename and the part's real type still reads text/plain.
  EXPECT_NE(form.body.find("name=\"a%22b\"; filename=\"evil%22.txt%0D%0AContent-Type: text/html\"\r\n"),
            std::string::npos);
  EXPECT_NE(form.body.find("name=\"c%0D%0Ad\"\r\n"), std::string::npos);
  const auto seen = zorvtest::ParseMultipart(form.contentType, form.body);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].contentType, "text/plain");
  EXPECT_EQ(seen[0].content, "x");
  EXPECT_EQ(seen[1].content, "y");
}

TEST(MultipartForm, TheBoundaryIsNeverInsideThePostedText) {
  struct Case {
    const char* where;
    void (*plant)(FormPart&, const std::string&);
  };
  const Case cases[] = {
      {"content", [](FormPart& p, const std::string& b) { p.content = "before " + b + " after"; }},
      {"name", [](FormPart& p, const std::string& b) { p.name = b; }},
      {"file name", [](FormPart& p, const std::string& b) { p.fileName = "x" + b; }},
  };
  constexpr std::uint64_t kSeed = 4711;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // The first draw for seed 4711 comes from a form that contains nothing of it. Replaying the
    // same seed on a form that does contain it shows whether the encoder rejects a candidate found
    // in the text and draws again.
    std::mt19937_64 first(kSeed);
    const std::string firstChoice = ChooseBoundary({Field("a", "b")}, first);
    std::vector<FormPart> parts = {Field("a", "b"), File("f", "data", "f.txt", "text/plain")};
    c.plant(parts[1], firstChoice);
    std::mt19937_64 again(kSeed);
    const std::string chosen = ChooseBoundary(parts, again);
    // With the same seed the first candidate would simply repeat, so a different result proves the
    // planted copy was seen in that field.
    EXPECT_NE(chosen, firstChoice);
    for (const FormPart& p : parts) {
      EXPECT_EQ(p.content.find(chosen), std::string::npos);
      EXPECT_EQ(p.name.find(chosen), std::string::npos);
      EXPECT_EQ(p.fileName.find(chosen), std::string::npos);
    }
  }
}

TEST(MultipartForm, EachFormHasABoundaryOfItsOwn) {
  const std::vector<FormPart> parts = {Field("a", "b")};
  // Two encodings of the same parts must differ, so the boundary is drawn fresh on every call.
  EXPECT_NE(EncodeForm(parts).contentType, EncodeForm(parts).contentType);
}

TEST(MultipartForm, ContentTypeByExtension) {
  const struct {
    const char* file;
    const char* type;
  } cases[] = {
      {"Z9 Zazad Eravo Firmware Updater.errors.txt", "text/plain"},
      {"SHOT.PNG", "image/png"},
      {"photo.JpEg", "image/jpeg"},
      {"report.pdf", "application/pdf"},
      {"logs.zip", "application/zip"},
      {"data.csv", "text/csv"},
      {"settings.xml", "application/xml"},
      {"firmware.hex", "application/octet-stream"},
      {"README", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
      {"folder.txt\\file", "application/octet-stream"},
      {"folder.png/file", "application/octet-stream"},
      {"trailing.", "application/octet-stream"},
  };
  // The cases show that matching ignores letter case and uses only the last extension, so .tar.gz
  // is unknown. A dot in a folder before either kind of slash does not count, and anything
  // unmatched falls back to application/octet-stream.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(ContentTypeForFile(c.file), c.type);
  }
}

}  // namespace
