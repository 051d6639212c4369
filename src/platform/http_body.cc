/*
 * Builds request bodies paired with their content type: form-encoded fields, JSON text and
 * multipart form data. For multipart, the one-argument form draws random boundaries until one
 * appears in no part's bytes, name or file name, then passes it to the form that writes the parts.
 */
#include "lum/platform/http_body.h"

#include <random>

#include "lum/platform/url.h"

namespace lum {
namespace {

// Names and file names sit inside double quotes in Content-Disposition.
std::string quotedParameter(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      // Percent-escaping the quote, CR and LF keeps a name from closing its quoted parameter or
      // starting a new header line.
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

std::string randomBoundary() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device device;
  std::string out = "lum-boundary-";
  for (int i = 0; i < 4; ++i) {
    uint32_t word = device();
    // Each 32-bit word yields 8 hex digits, lowest nibble first, so the boundary carries 32 random
    // digits after its prefix.
    for (int j = 0; j < 8; ++j, word >>= 4) out += kHex[word & 0xf];
  }
  return out;
}

bool boundaryOccursIn(const std::vector<MultipartPart>& parts, const std::string& boundary) {
  for (const auto& p : parts) {
    if (p.bytes.find(boundary) != std::string::npos || p.name.find(boundary) != std::string::npos ||
        p.fileName.find(boundary) != std::string::npos)
      return true;
  }
  return false;
}

}  // namespace


std::string formURLEncodedString(const FormFields& fields) {
  std::string out;
  for (const auto& [key, value] : fields) {
    // Pairs are joined by '&' in the container's iteration order; no fields give an empty string.
    if (!out.empty()) out += '&';
    out += percentEncodeComponent(key);
    out += '=';
    out += percentEncodeComponent(value);
  }
  return out;
}

HttpBody formURLEncodedBody(const FormFields& fields) {
  return {"application/x-www-form-urlencoded", formURLEncodedString(fields)};
}

HttpBody jsonBody(const Json& value) { return {"application/json", toJsonText(value)}; }

HttpBody multipartBody(const std::vector<MultipartPart>& parts) {
  std::string boundary = randomBoundary();
  while (boundaryOccursIn(parts, boundary)) boundary = randomBoundary();
  return multipartBody(parts, boundary);
}

HttpBody multipartBody(const std::vector<MultipartPart>& parts, const std::string& boundary) {
  size_t size = boundary.size() + 8;
  // The size is only a capacity estimate: 128 bytes per part cover the fixed header text, so the
  // appends below seldom reallocate.
  for (const auto& p : parts) size += p.bytes.size() + p.name.size() + p.fileName.size() + boundary.size() + 128;
  std::string out;
  out.reserve(size);
  for (const auto& p : parts) {
    out += "--" + boundary + "\r\n";
    out += "Content-Disposition: form-data; name=\"" + quotedParameter(p.name) + "\"";
    if (!p.fileName.empty()) out += "; filename=\"" + quotedParameter(p.fileName) + "\"";
    out += "\r\n";
    // A Content-Type line is written only for files or for parts with an explicit type; a file
    // without one is labelled application/octet-stream, and CR and LF are removed so the type
    // stays on one line.
    if (!p.fileName.empty() || !p.contentType.empty()) {
      std::string type = p.contentType.empty() ? std::string("application/octet-stream") : p.contentType;
      std::erase_if(type, [](char c) { return c == '\r' || c == '\n'; });
      out += "Content-Type: " + type + "\r\n";
    }
    out += "\r\n";
    out += p.bytes;
    out += "\r\n";
  }
  out += "--" + boundary + "--\r\n";
  return {"multipart/form-data; boundary=" + boundary, std::move(out)};
}

}  // namespace lum
