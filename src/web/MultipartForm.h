// The body of a multipart/form-data post (the feedback form's), built
// without a toolkit so that every HTTP client sends the same bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "SystemError.h"

namespace zorv::web {

struct EncodedForm {
  // "multipart/form-data; boundary=..." for the request's Content-Type.
  std::string contentType;
  std::string body;
};

// A boundary that occurs in none of the parts' names, file names or
// contents, drawn from random until one does not.
std::string ChooseBoundary(const std::vector<FormPart>& parts, std::mt19937_64& random);

// The parts in their order, each with its Content-Disposition (name, and
// filename for a file part) and, for a file part, its Content-Type (the one
// its file name stands for when the part names none). Names keep their UTF-8
// bytes, as browsers send them; a quote or a line end in a name or file name
// is written as %22, %0D, %0A, so it cannot end the header early.
EncodedForm EncodeForm(const std::vector<FormPart>& parts, const std::string& boundary);
// The same with a boundary of its own.
EncodedForm EncodeForm(const std::vector<FormPart>& parts);

// The content type a file part carries, by the file name's extension (any
// case); "application/octet-stream" for anything not in the table. The one
// table of types: every client sends what it gives.
std::string ContentTypeForFile(const std::string& fileName);

// The part for the file at path (UTF-8): its name without folders as the
// field and file name, its bytes, and the type that name stands for. False,
// with *error the system's text (and *why, when given, its whole account),
// when the file cannot be read.
bool ReadFilePart(const std::string& path, FormPart* part, std::string* error, SystemError* why = nullptr);

}  // namespace zorv::web
