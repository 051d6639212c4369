// The one-line descriptions shared by the recording and console presenters.
// Every line passes through redactSecrets(): URLs may carry tokens.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/ui/alert_presenter.h"
#include "lum/ui/incoming_url.h"
#include "lum/ui/navigation_presenter.h"

namespace lum::ui_lines {

// Uses NavigationEvent::describe() as it is, apart from redaction.
std::string navigation(const NavigationEvent& event);
std::string alertShown(const Alert& alert);
std::string alertDismissed(const Alert& alert);
// With a message, the quoted text follows "loading". nullopt gives just "loading".
std::string loadingShown(const std::optional<std::string>& message);
std::string loadingDismissed();
std::string messageShown(const ShortMessage& message);
std::string messageHidden(const ShortMessage& message);
std::string opened(std::string_view url);
std::string refused(std::string_view url);
std::string browser(std::string_view url, std::string_view over);
std::string webLoad(std::string_view owner, std::string_view url);
std::string webHTML(std::string_view owner, std::string_view baseURL);
// The line keeps only the first 200 characters of the script. A shorter script is kept whole.
std::string webScript(std::string_view owner, std::string_view script);
std::string webRefused(std::string_view owner, std::string_view url);
std::string webFailed(std::string_view owner, std::string_view url, const Error& error);
// true gives "purchase overlay shown" and false gives "purchase overlay dismissed".
std::string overlay(bool shown);
std::string control(std::string_view name, bool enabled);
std::string wordWindow(std::string_view word);
std::string wordWindowClosed();
std::string captchaShown(std::string_view over);
std::string captchaImage(std::string_view imageURL);
std::string captchaDismissed();
std::string ratingPrompt();
std::string appearance(std::string_view what, const Json& value);
// An empty takenBy is written as ", not taken" and an empty source application as "?".
std::string incoming(const IncomingURL& url, std::string_view takenBy);

}  // namespace lum::ui_lines
