/*
 * Stands in for the logging service. The constructor registers handle() for POST /eslog/log/ on
 * the service double, and handle() checks the form's shape, key, signature and batch, then records
 * the upload and answers in the mode chosen by setMode() or script(). State shared between the
 * server's handler threads and the test sits under mu_, and cv_ wakes both waiting tests and hung
 * handlers. Hang holds the answer until release() or destruction. Rejected requests go only to
 * rejections_ and never count as uploads.
 */
#include "support/loglum_double.h"

#include "lum/platform/encoding.h"

namespace lum::test {

LoglumDouble::LoglumDouble(std::string appKey, std::string secret, std::string platform, std::string codename)
    : appKey_(std::move(appKey)),
      secret_(std::move(secret)),
      platform_(std::move(platform)),
      codename_(std::move(codename)) {
  service_.on("POST", "/eslog/log/", [this](const RecordedRequest& request) { return handle(request); });
}

LoglumDouble::~LoglumDouble() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    // closing_ is set under the lock before the wake-up, so any handler hung in Hang returns
    // before the members go away.
    closing_ = true;
  }
  cv_.notify_all();
}

void LoglumDouble::setMode(Mode mode) {
  std::lock_guard<std::mutex> lock(mu_);
  mode_ = mode;
  // Choosing any mode but Hang clears an earlier release, so a Hang scripted afterwards blocks
  // until the next release().
  if (mode != Mode::Hang) released_ = false;
}

void LoglumDouble::script(std::vector<Mode> modes) {
  std::lock_guard<std::mutex> lock(mu_);
  // Scripted modes queue up behind any already waiting; each accepted upload uses one.
  scripted_.insert(scripted_.end(), modes.begin(), modes.end());
}

void LoglumDouble::hangAgain() {
  std::lock_guard<std::mutex> lock(mu_);
  released_ = false;
}

void LoglumDouble::release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    released_ = true;
    // A default Hang becomes Accept, and released_ also lets scripted Hangs through until
    // hangAgain().
    if (mode_ == Mode::Hang) mode_ = Mode::Accept;
  }
  cv_.notify_all();
}

namespace {

ScriptedResponse reject(const std::string& why) {
  ScriptedResponse r;
  r.status = 400;
  r.contentType = "text/plain";
  r.body = why;
  return r;
}

// The checks a real logging service makes; empty when the upload is sound.
std::string checkBatch(const Json& batch, size_t& entries) {
  // Checks the batch: an object of action names, each mapped to a non-empty list of object
  // entries, and each entry needs an integer diff.
  if (!batch.is_object() || batch.empty()) return "field_data is not a non-empty JSON object";
  for (const auto& [action, list] : batch.items()) {
    if (action.empty()) return "an empty action name";
    if (!list.is_array() || list.empty()) return "action " + action + " holds no list of entries";
    for (const Json& entry : list) {
      if (!entry.is_object()) return "an entry of " + action + " is not an object";
      const Json* diff = jsonMember(entry, "diff");
      if (!diff || !diff->is_number_integer()) return "an entry of " + action + " has no whole-second diff";
      ++entries;
    }
  }
  return {};
}

}  // namespace

ScriptedResponse LoglumDouble::handle(const RecordedRequest& request) {
  std::string why;
  // rfind at position 0 is a prefix test, so a charset suffix after the media type is accepted.
  if (request.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
    why = "not a form body";
  } else if (request.formFields.size() != 3) {
    why = "expected exactly three form fields, got " + std::to_string(request.formFields.size());
  } else if (request.formFields[0].first != "app_key" || request.formFields[1].first != "field_data" ||
             request.formFields[2].first != "signature") {
    why = "the form fields are not app_key, field_data, signature in order";
  }
  Upload upload;
  if (why.empty()) {
    const std::string& key = request.formFields[0].second;
    const std::string& fieldData = request.formFields[1].second;
    const std::string& signature = request.formFields[2].second;
    // The expected signature is the MD5 hex of the app key, platform, codename, field_data and
    // secret, joined by "||".
    const std::string expected = md5Hex(appKey_ + "||" + platform_ + "||" + codename_ + "||" + fieldData + "||" + secret_);
    std::optional<Json> batch = parseJson(fieldData);
    if (key != appKey_) {
      why = "unknown app key";
    } else if (signature != expected) {
      why = "the signature does not match field_data";
    } else if (!batch) {
      why = "field_data is not JSON";
    } else {
      // entryCount is filled even when a later entry fails, but a failing batch never reaches the
      // accepted total.
      why = checkBatch(*batch, upload.entryCount);
      upload.fieldData = std::move(*batch);
    }
  }
  std::unique_lock<std::mutex> lock(mu_);
  // Rejections return before uploads_ grows, so waitForUploads never counts them and they use no
  // scripted mode.
  if (!why.empty()) {
    rejections_.push_back(why);
    cv_.notify_all();
    return reject(why);
  }
  Mode mode = mode_;
  // A queued scripted mode takes precedence over mode_ for this one upload.
  if (!scripted_.empty()) {
    mode = scripted_.front();
    scripted_.pop_front();
  }
  upload.rawBody = request.body;
  upload.headers = request.headers;
  upload.answeredWith = mode;
  const size_t index = uploads_.size();
  uploads_.push_back(upload);
  cv_.notify_all();
  if (mode == Mode::Hang) {
    // Blocks this handler thread until release() or destruction; either way the upload is answered
    // and recorded as Accept.
    cv_.wait(lock, [this] { return released_ || closing_; });
    mode = Mode::Accept;
    uploads_[index].answeredWith = mode;
  }
  ScriptedResponse r;
  // With a charset the server library sends the body as it is; without one
  // it would spend far more on compressing these few bytes than on anything
  // else of the exchange.
  r.contentType = "application/json; charset=utf-8";
  switch (mode) {
    case Mode::Accept:
      // Only accepted uploads add their entries to the running total.
      acceptedEntries_ += upload.entryCount;
      r.body = R"({"status_code": 0})";
      break;
    case Mode::Refuse:
      r.status = 500;
      r.body = R"({"status_code": 500})";
      break;
    case Mode::Fail:
      // Keeps the response's default status but reports a non-zero status_code in the body.
      r.body = R"({"status_code": 1, "msg": "refused"})";
      break;
    case Mode::Garbage:
      r.contentType = "text/html";
      r.body = "<html>busy</html>";
      break;
    case Mode::Hang:
      break;
  }
  return r;
}

std::vector<LoglumDouble::Upload> LoglumDouble::uploads() const {
  std::lock_guard<std::mutex> lock(mu_);
  return uploads_;
}

size_t LoglumDouble::uploadCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return uploads_.size();
}

size_t LoglumDouble::rejectedCount() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rejections_.size();
}

std::vector<std::string> LoglumDouble::rejections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return rejections_;
}

size_t LoglumDouble::acceptedEntries() const {
  std::lock_guard<std::mutex> lock(mu_);
  return acceptedEntries_;
}

bool LoglumDouble::waitForUploads(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // Counts recorded uploads, including those still hung, and returns false if the count is not
  // reached in time.
  return cv_.wait_for(lock, timeout, [&] { return uploads_.size() >= count; });
}

Json LoglumDouble::settingsOverlay() const {
  // Routes both lumio hosts and kHost to the double and points loglumHost at it.
  Json root = service_.settings({"api.lumio.test", "www.lumio.test", kHost}).root();
  root["service"]["loglumHost"] = kHost;
  return root;
}

}  // namespace lum::test
