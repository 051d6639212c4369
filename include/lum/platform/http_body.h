// Request bodies: form-urlencoded, JSON and multipart/form-data, each with
// the Content-Type that goes with it.
//
// Form encoding keeps only the unreserved characters of RFC 3986 (letters,
// digits, "-", ".", "_", "~") and percent-encodes every other byte of the
// UTF-8 text, spaces included ("%20", never "+"), so a value holding "&", "=",
// "+" or a Chinese word arrives exactly as given.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lum/platform/json.h"

namespace lum {

struct HttpBody {
  std::string contentType;
  std::string bytes;
};

using FormFields = std::vector<std::pair<std::string, std::string>>;

// One part of a multipart/form-data body: a plain field when `fileName` is
// empty, else a file part with its file name and content type.
struct MultipartPart {
  std::string name;
  std::string fileName;
  std::string contentType;
  std::string bytes;

  static MultipartPart field(std::string name, std::string value) {
    return {std::move(name), {}, {}, std::move(value)};
  }
  static MultipartPart file(std::string name, std::string fileName, std::string contentType,
                            std::string bytes) {
    return {std::move(name), std::move(fileName), std::move(contentType), std::move(bytes)};
  }
};

// "k1=v1&k2=v2" with keys and values percent-encoded; also the query string
// of a GET request built from the same fields.
std::string formURLEncodedString(const FormFields& fields);

// "application/x-www-form-urlencoded" body of `fields`, in order.
HttpBody formURLEncodedBody(const FormFields& fields);

// "application/json" body holding the compact JSON text of `value`.
HttpBody jsonBody(const Json& value);

// "multipart/form-data; boundary=..." body of `parts`, in order. The boundary
// is random and checked not to occur in any part. Quotes and line breaks in
// names and file names are percent-encoded, as browsers do.
HttpBody multipartBody(const std::vector<MultipartPart>& parts);
// The same with a caller-chosen boundary (tests and reproducible output).
HttpBody multipartBody(const std::vector<MultipartPart>& parts, const std::string& boundary);

}  // namespace lum
