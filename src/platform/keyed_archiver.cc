/*
 * Wraps tagged-codec encodings of a PropertyValue or a Json in a six-byte header: "LUMK", a
 * version byte and a root marker, 'P' or 'J'. Unarchiving checks the header for the expected
 * marker and decodes the rest. On any mismatch or decode failure it logs the reason and returns
 * nothing.
 */
#include "lum/platform/keyed_archiver.h"

#include "lum/platform/log.h"
#include "platform/tagged_codec.h"

namespace lum {
namespace {

constexpr std::string_view kMagic = "LUMK";
constexpr char kVersion = 1;
constexpr size_t kHeaderSize = 6;  // magic, version, root marker

std::string header(char root) {
  std::string out(kMagic);
  out.push_back(kVersion);
  out.push_back(root);
  return out;
}

// The node bytes of an archive of `root`, or nothing with a logged reason.
std::optional<std::string_view> body(std::string_view data, char root) {
  // Checks run in order: length and magic, then version, then root marker; for example, a 'J'
  // archive given to the property-value reader is refused with "archive holds a JSON value".
  const char* problem = nullptr;
  if (data.size() < kHeaderSize || data.substr(0, kMagic.size()) != kMagic) problem = "not a keyed archive";
  else if (data[4] != kVersion) problem = "unknown archive version";
  else if (data[5] != root) problem = root == 'P' ? "archive holds a JSON value" : "archive holds a property value";
  if (problem) {
    Log::line("keyed archive: ", problem);
    return std::nullopt;
  }
  return data.substr(kHeaderSize);
}

}  // namespace

std::string KeyedArchiver::archivedDataWithRootObject(const PropertyValue& object) {
  std::string out = header('P');
  codec::encode(object, out);
  return out;
}

std::string KeyedArchiver::archivedDataWithRootObject(const Json& object) {
  std::string out = header('J');
  codec::encode(object, out);
  return out;
}

std::optional<PropertyValue> KeyedUnarchiver::unarchiveObjectWithData(std::string_view data) {
  std::optional<std::string_view> node = body(data, 'P');
  if (!node) return std::nullopt;
  std::string reason;
  // The codec's failure reason is logged here, because callers only see an empty result.
  std::optional<PropertyValue> value = codec::decodePropertyValue(*node, &reason);
  if (!value) Log::line("keyed archive: ", reason);
  return value;
}

std::optional<Json> KeyedUnarchiver::unarchiveJSONWithData(std::string_view data) {
  std::optional<std::string_view> node = body(data, 'J');
  if (!node) return std::nullopt;
  std::string reason;
  std::optional<Json> value = codec::decodeJson(*node, &reason);
  if (!value) Log::line("keyed archive: ", reason);
  return value;
}

}  // namespace lum
