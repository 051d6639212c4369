/*
 * Builds the one-line text records for presenter events: navigation, alerts, loading, short
 * messages, URL opens, web view activity, the word window, captcha, appearance and incoming URLs.
 * Caller-supplied titles, messages and words are written as JSON strings, so quotes and line
 * breaks inside them come out escaped and the record stays on one line. Most builders pass their
 * finished line through redactSecrets before returning it.
 */
#include "presentation_lines.h"

#include <cstdio>

#include "lum/platform/error.h"
#include "lum/platform/log.h"

namespace lum::ui_lines {
namespace {

// Serializes the text as a JSON string, so it comes back wrapped in double quotes with JSON
// escaping.
std::string inQuotes(std::string_view text) { return toJsonText(Json(std::string(text))); }

std::string clean(std::string line) { return redactSecrets(line); }

}  // namespace

std::string navigation(const NavigationEvent& event) { return clean(event.describe()); }

std::string alertShown(const Alert& alert) {
  std::string line = "alert " + inQuotes(alert.title()) + " " + inQuotes(alert.message()) + " [";
  const auto titles = alert.buttonTitles();
  // Button titles are joined with "|", e.g. {"OK","Cancel"} gives [OK|Cancel], and no buttons give
  // [].
  for (size_t i = 0; i < titles.size(); ++i) line += (i ? "|" : "") + titles[i];
  line += "]";
  // A zero tag is left out of the line.
  if (alert.tag() != 0) line += " tag " + std::to_string(alert.tag());
  return clean(line);
}

std::string alertDismissed(const Alert& alert) { return clean("alert dismissed " + inQuotes(alert.message())); }

std::string loadingShown(const std::optional<std::string>& message) {
  return clean(message ? "loading " + inQuotes(*message) : std::string("loading"));
}

std::string loadingDismissed() { return "loading done"; }

std::string messageShown(const ShortMessage& message) {
  char seconds[32];
  // One decimal place, e.g. 3 seconds shows as "3.0 s".
  std::snprintf(seconds, sizeof seconds, "%.1f", message.seconds);
  std::string line = "message " + inQuotes(message.text) + " (" + seconds + " s";
  if (!message.imageName.empty()) line += ", " + message.imageName;
  return clean(line + ")");
}

std::string messageHidden(const ShortMessage& message) { return clean("message hidden " + inQuotes(message.text)); }

std::string opened(std::string_view url) { return clean("open " + std::string(url)); }
std::string refused(std::string_view url) { return clean("cannot open " + std::string(url)); }
std::string browser(std::string_view url, std::string_view over) {
  // An empty over is written as "nothing".
  return clean("browser " + std::string(url) + " over " + std::string(over.empty() ? "nothing" : over));
}

std::string webLoad(std::string_view owner, std::string_view url) {
  return clean("web " + std::string(owner) + " load " + std::string(url));
}
std::string webHTML(std::string_view owner, std::string_view baseURL) {
  return clean("web " + std::string(owner) + " html base " + std::string(baseURL));
}
std::string webScript(std::string_view owner, std::string_view script) {
  return clean("web " + std::string(owner) + " script " + std::string(script.substr(0, 200)));
}
std::string webRefused(std::string_view owner, std::string_view url) {
  return clean("web " + std::string(owner) + " kept " + std::string(url) + " out");
}
std::string webFailed(std::string_view owner, std::string_view url, const Error& error) {
  return clean("web " + std::string(owner) + " failed " + std::string(url) + ": " + describe(error));
}

std::string overlay(bool shown) { return shown ? "purchase overlay shown" : "purchase overlay dismissed"; }

std::string control(std::string_view name, bool enabled) {
  return "control " + std::string(name) + (enabled ? " enabled" : " disabled");
}

std::string wordWindow(std::string_view word) { return clean("word window " + inQuotes(word)); }
std::string wordWindowClosed() { return "word window closed"; }

std::string captchaShown(std::string_view over) { return "captcha view over " + std::string(over); }
std::string captchaImage(std::string_view imageURL) { return clean("captcha " + std::string(imageURL)); }
std::string captchaDismissed() { return "captcha view dismissed"; }

std::string ratingPrompt() { return "rating prompt"; }

std::string appearance(std::string_view what, const Json& value) {
  return "appearance " + std::string(what) + " " + toJsonText(value);
}

std::string incoming(const IncomingURL& url, std::string_view takenBy) {
  std::string line = "incoming " + url.url + " from " + (url.sourceApplication.empty() ? "?" : url.sourceApplication);
  line += takenBy.empty() ? std::string(", not taken") : ", taken by " + std::string(takenBy);
  return clean(line);
}

}  // namespace lum::ui_lines
