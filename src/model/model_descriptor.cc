/*
 * Maps JSON objects onto model records through a key map and writes them back out. ModelDescriptor
 * keeps its entries with an objectId entry for "id" placed first, and map walks them in order,
 * handing each present, non-null member to its reader. MappingContext carries the class name used
 * in error texts and keeps only the first shape error until takeError hands it out and clears it.
 * toJSON reverses the walk, starting from a kept whole object when there is one. Parse failures
 * and model errors are logged between two rule lines and copied out through an optional Error
 * pointer.
 */
#include <string>

#include "lum/model/key_map.h"
#include "lum/model/value_conversion.h"
#include "lum/model/lm_model.h"
#include "lum/model/model_error.h"
#include "lum/platform/log.h"

namespace lum {
namespace {

constexpr std::string_view kModelErrorRule = "==============================";

std::string quotedKeyOf(std::string_view key, std::string_view className) {
  // An empty key names the whole value; otherwise the text reads like "\"age\" of SomeModel".
  if (key.empty()) return "the JSON value of " + std::string(className);
  std::string text = "\"";
  text.append(key).append("\" of ").append(className);
  return text;
}

}  // namespace

bool MappingContext::wrongShape(std::string_view key, const Json& found, std::string_view expected) {
  // Only the first error is kept, so an inner failure's message is not overwritten as outer
  // readers fail in turn; returning false lets a reader return this call directly.
  if (!error_) {
    std::string description = quotedKeyOf(key, className_);
    description.append(" holds ").append(describeJSONKind(found)).append(", expected ").append(expected);
    error_ = Error::make(kModelErrorDomain, kModelWrongShape, description);
  }
  return false;
}

bool MappingContext::wrongElement(std::string_view key, size_t index, const Json& found) {
  if (!error_) {
    // Without a key the element is described as part of "the array", e.g. "element 3 of the array
    // holds a string, expected an object".
    std::string description = "element " + std::to_string(index) + " of ";
    description.append(key.empty() ? std::string("the array") : quotedKeyOf(key, className_))
        .append(" holds ")
        .append(describeJSONKind(found))
        .append(", expected an object");
    error_ = Error::make(kModelErrorDomain, kModelWrongShape, description);
  }
  return false;
}

// Only logs: unlike wrongShape it records no error, so the field stays unset.
void MappingContext::unconvertible(std::string_view key, const Json& found, std::string_view wanted) const {
  Log::line(className_, ": \"", key, "\" holds ", describeJSONKind(found), " that does not convert to ", wanted,
            "; left unset");
}

namespace {

// Used when the record reads "id" itself: a numeric id still sets objectId, anything else leaves
// it unset, and it always returns true.
bool readObjectIdQuietly(LMModelBase& model, const Json& value, MappingContext&, std::string_view) {
  if (std::optional<Json> number = LMModelBase::objectIdJSONValueTransformer(value)) {
    int64_t id = 0;
    if (convertJSONToInt64(*number, id)) model.objectId = id;
  }
  return true;
}

}  // namespace

Error MappingContext::takeError() {
  // A reader may fail without recording an error, so a generic one is made; the stored error is
  // reset so the next mapping starts clean.
  Error error = error_ ? std::move(*error_)
                       : Error::make(kModelErrorDomain, kModelWrongShape, "the JSON does not fit the key map");
  error_.reset();
  return error;
}

ModelDescriptor::ModelDescriptor(KeyMap own) : className_(std::move(own.className)), nulls_(own.nulls) {
  entries_.reserve(own.entries.size() + 1);
  // The id entry goes first so objectId is read before the record's own entries, including one
  // that reads "id" into its own field.
  entries_.push_back(identifier<&LMModelBase::objectId>("id"));
  // A record that reads "id" into a field of its own (text ids) expects ids
  // that are not numbers: objectId then stays unset without a log line.
  for (const KeyEntry& entry : own.entries) {
    if (entry.kind == KeyEntry::Kind::kKey && entry.key == "id") {
      entries_.front().read = &readObjectIdQuietly;
      break;
    }
  }
  // own was taken by value, so its entries are moved after the id entry.
  for (KeyEntry& entry : own.entries) entries_.push_back(std::move(entry));
  // When several whole-object entries exist, the last one is the one toJSON uses.
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].kind == KeyEntry::Kind::kWholeObject) wholeObject_ = i;
  }
}

bool ModelDescriptor::map(const Json& object, LMModelBase& model, MappingContext& context) const {
  // Error texts from readers use this record's class name; the outer name is restored afterwards
  // so a nested record does not leave its name behind.
  const std::string_view outer = context.className_;
  context.className_ = className_;
  bool ok = true;
  for (const KeyEntry& entry : entries_) {
    if (entry.kind == KeyEntry::Kind::kWholeObject) {
      // A whole-object reader sees the entire object and its result is ignored, so it cannot fail
      // the mapping.
      entry.read(model, object, context, {});
      continue;
    }
    auto it = object.find(entry.key);
    // Absent and null members are skipped, leaving the field as it was.
    if (it == object.end() || it->is_null()) continue;
    // The first failing reader stops the walk; fields read before it keep the values they were
    // given.
    if (!entry.read(model, *it, context, entry.key)) {
      ok = false;
      break;
    }
  }
  context.className_ = outer;
  return ok;
}

Json ModelDescriptor::toJSON(const LMModelBase& model) const {
  Json out = Json::object();
  // Starting from the received object keeps keys the map does not know; mapped entries then
  // overwrite matching keys.
  if (wholeObject_) {
    Json received;
    if (entries_[*wholeObject_].write(model, received) && received.is_object()) out = std::move(received);
  }
  for (const KeyEntry& entry : entries_) {
    if (entry.kind == KeyEntry::Kind::kWholeObject) continue;
    Json value;
    if (entry.write(model, value)) {
      out[entry.key] = std::move(value);
    } else if (nulls_ == JSONNulls::kKeep && !out.contains(entry.key)) {
      out[entry.key] = nullptr;
    }
  }
  // A record without a stored form of its own gives no null entries, not even
  // the ones of an object it keeps as received.
  if (nulls_ == JSONNulls::kDrop) {
    for (auto it = out.begin(); it != out.end();) it = it->is_null() ? out.erase(it) : std::next(it);
  }
  return out;
}

namespace model_detail {

// Logs and reports only on failure; the returned value is empty exactly when parsing failed.
std::optional<Json> parseModelBytes(std::string_view bytes, std::string_view className, Error* error) {
  std::string reason;
  std::optional<Json> parsed = parseJson(bytes, &reason);
  // The parser quotes the text it stopped in; that may be part of a token.
  if (size_t quote = reason.find("; last read:"); quote != std::string::npos) reason.resize(quote);
  if (!parsed) reportModelError(Error::make(kModelErrorDomain, kModelInvalidJSON, reason), className, error);
  return parsed;
}

// Logs between two rule lines and copies the failure out only when a pointer is given.
void reportModelError(const Error& failure, std::string_view className, Error* error) {
  Log::write(kModelErrorRule);
  Log::line("model error: ", failure.localizedDescription(), " in class: ", className);
  Log::write(kModelErrorRule);
  if (error) *error = failure;
}

}  // namespace model_detail
}  // namespace lum
