/*
 * Builds multipart/form-data bodies. ReadFilePart turns a file into a part holding its bytes and a
 * type that ContentTypeForFile picks from the extension table. EncodeForm writes the parts in
 * order between boundary lines and closes with the final delimiter. The overload without a
 * boundary seeds a generator and lets ChooseBoundary draw one that occurs in no part. Quotes and
 * line ends in names are escaped so they cannot end a header.
 */
#include "MultipartForm.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Files.h"
#include "SystemError.h"

namespace zorv::web {
namespace {

constexpr const char* kBoundaryStem = "zorvbsl-form-";
// A file to send is read in pieces of this many bytes.
constexpr std::size_t kReadChunkBytes = 65536;
// A boundary is the stem followed by this many 16-digit hex words, so 32 random hex digits in all.
constexpr int kBoundaryRandomWords = 2;
constexpr const char* kCrLf = "\r\n";
constexpr const char* kAnyBytes = "application/octet-stream";

struct ExtensionType {
  const char* extension;
  const char* type;
};
// What a feedback may carry: the error file, screenshots, documents, archives.
constexpr ExtensionType kTypes[] = {
    {"txt", "text/plain"},        {"log", "text/plain"},       {"csv", "text/csv"},
    {"htm", "text/html"},         {"html", "text/html"},       {"xml", "application/xml"},
    {"json", "application/json"}, {"png", "image/png"},        {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"gif", "image/gif"},        {"bmp", "image/bmp"},
    {"pdf", "application/pdf"},   {"zip", "application/zip"},
};

// Fills the digits from the right, one nibble at a time, keeping leading zeros: 0x1F gives
// "000000000000001f".
std::string HexWord(std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out;
}

bool Contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// A header's quoted value: the quote and line ends would end it early.
std::string HeaderValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

// Each try draws fresh 64-bit words, and the loop returns the first boundary found in no content,
// name or file name.
std::string ChooseBoundary(const std::vector<FormPart>& parts, std::mt19937_64& random) {
  for (;;) {
    std::string boundary = kBoundaryStem;
    for (int i = 0; i < kBoundaryRandomWords; ++i) boundary += HexWord(random());
    const bool clash = std::any_of(parts.begin(), parts.end(), [&](const FormPart& p) {
      return Contains(p.content, boundary) || Contains(p.name, boundary) || Contains(p.fileName, boundary);
    });
    if (!clash) return boundary;
  }
}

EncodedForm EncodeForm(const std::vector<FormPart>& parts, const std::string& boundary) {
  EncodedForm form;
  form.contentType = "multipart/form-data; boundary=" + boundary;
  std::size_t size = 0;
  // The size is only a reservation hint: 128 bytes per part covers its header lines, and the
  // string grows if the guess is short.
  for (const FormPart& p : parts) size += p.content.size() + p.name.size() + p.fileName.size() + 128;
  form.body.reserve(size + boundary.size() * (parts.size() + 1) + 8);
  for (const FormPart& p : parts) {
    form.body += "--" + boundary + kCrLf;
    form.body += "Content-Disposition: form-data; name=\"" + HeaderValue(p.name) + "\"";
    // For a plain field, the CRLF below ends the disposition line and the next CRLF is the blank
    // line. For a file, the CRLF here ends the disposition, and the one below ends Content-Type.
    if (!p.fileName.empty()) {
      form.body += "; filename=\"" + HeaderValue(p.fileName) + "\"" + kCrLf;
      form.body += "Content-Type: " + (p.contentType.empty() ? ContentTypeForFile(p.fileName) : p.contentType);
    }
    form.body += kCrLf;
    form.body += kCrLf;
    form.body += p.content;
    form.body += kCrLf;
  }
  // The closing delimiter is the boundary with a trailing "--", which tells the server no part
  // follows.
  form.body += "--" + boundary + "--" + kCrLf;
  return form;
}

EncodedForm EncodeForm(const std::vector<FormPart>& parts) {
  std::random_device seed;
  // Two 32-bit draws make a 64-bit seed, the first in the high half.
  std::mt19937_64 random((static_cast<std::uint64_t>(seed()) << 32) ^ seed());
  return EncodeForm(parts, ChooseBoundary(parts, random));
}

std::string ContentTypeForFile(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  const std::size_t slash = fileName.find_last_of("/\\");
  // A dot before the last slash belongs to a folder, so "logs.d/error" gets octet-stream.
  // "shot.PNG" is lowered to "png" and gets image/png.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return kAnyBytes;
  std::string extension = fileName.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const ExtensionType& t : kTypes) {
    if (extension == t.extension) return t.type;
  }
  return kAnyBytes;
}

bool ReadFilePart(const std::string& path, FormPart* part, std::string* error, SystemError* why) {
  // Opened through the file helper for the system's own reason: on Windows
  // a file another program holds open is a sharing violation there ("being
  // used by another process"), where the C library says only "Permission
  // denied".
  std::error_code opened;
  const files::FilePtr f(files::Open(path, "rb", &opened));
  if (!f) {
    const SystemError failure = SystemErrorOf(opened);
    *error = failure.text;
    if (why) *why = failure;
    return false;
  }
  std::string bytes;
  char chunk[kReadChunkBytes];
  std::size_t n;
  // errno is cleared so that the cause of a read error can be told apart. When the read set none,
  // EIO is reported.
  errno = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) bytes.append(chunk, n);
  if (std::ferror(f.get())) {
    const SystemError failure = SystemErrorOfErrno(errno != 0 ? errno : EIO);
    *error = failure.text;
    if (why) *why = failure;
    return false;
  }
  // The bare file name serves as both the field name and the file name, and the bytes are moved
  // rather than copied.
  part->name = files::FileNameOf(path);
  part->fileName = part->name;
  part->content = std::move(bytes);
  part->contentType = ContentTypeForFile(part->fileName);
  return true;
}

}  // namespace zorv::web
