// The body of a multipart/form-data post (the feedback form's), built
// without a toolkit so that every HTTP client sends the same bytes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "HttpClient.h"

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
// filename for a file part) and, for a file part, its Content-Type. A quote
// or a line end in a name or file name is written as %22, %0D, %0A, so it
// cannot end the header early.
EncodedForm EncodeForm(const std::vector<FormPart>& parts, const std::string& boundary);
// The same with a boundary of its own.
EncodedForm EncodeForm(const std::vector<FormPart>& parts);

// The content type a file part carries, by the file name's extension (any
// case); "application/octet-stream" for anything not in the table.
std::string ContentTypeForFile(const std::string& fileName);

}  // namespace zorv::web
