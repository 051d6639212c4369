/*
 * Sends log lines to a replaceable sink, or to stderr with a prefix when none is set, under one
 * mutex. It also masks secrets in text with three case-insensitive ICU patterns, and LogCapture
 * installs a sink that collects lines for inspection.
 */
#include "lum/platform/log.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace lum {
namespace {

// Allocated once and never freed, so logging still works during static destruction.
std::mutex& sinkMutex() {
  static auto* mu = new std::mutex;
  return *mu;
}

Log::Sink& currentSink() {
  static auto* sink = new Log::Sink;
  return *sink;
}

struct Redactor {
  std::unique_ptr<icu::RegexPattern> cookieHeader;
  std::unique_ptr<icu::RegexPattern> jsonMember;
  std::unique_ptr<icu::RegexPattern> pair;

  // A pattern that fails to compile yields null, and apply then skips it, so redaction silently
  // does less.
  static std::unique_ptr<icu::RegexPattern> compile(const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> p(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
    if (U_FAILURE(status)) return nullptr;
    return p;
  }

  // The patterns mask the whole value of a Cookie or Set-Cookie header; a JSON string value whose
  // key names a password, token, secret, cookie or csrf; and a name=value or name: value pair for
  // the same words except cookie, ending at &, whitespace, ;, a comma or a quote.
  Redactor()
      : cookieHeader(compile(R"re(((?:set-)?cookie\s*:\s*)[^\r\n]*)re")),
        jsonMember(compile(
            R"re(("[^"]*(?:password|passwd|token|secret|cookie|csrf)[^"]*"\s*:\s*)"(?:[^"\\]|\\.)*")re")),
        pair(compile(
            R"re(([A-Za-z0-9_.-]*(?:password|passwd|token|secret|csrf)[A-Za-z0-9_.-]*\s*[=:]\s*)[^&\s;,"]+)re")) {}

  static void apply(const icu::RegexPattern* pattern, icu::UnicodeString& text, const char* replacement) {
    if (!pattern) return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(pattern->matcher(text, status));
    if (U_FAILURE(status)) return;
    icu::UnicodeString out = m->replaceAll(icu::UnicodeString::fromUTF8(replacement), status);
    if (U_SUCCESS(status)) text = out;
  }
};

}  // namespace

// The sink runs with the mutex held, so a sink must not log again; std::mutex is not reentrant.
void Log::write(std::string_view line) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  Sink& sink = currentSink();
  if (sink) {
    sink(line);
  } else {
    std::fprintf(stderr, "LumFoundation: %.*s\n", static_cast<int>(line.size()), line.data());
  }
}

void Log::setSink(Sink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex());
  currentSink() = std::move(sink);
}

std::string redactSecrets(std::string_view text) {
  static const Redactor* redactor = new Redactor;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Applied in this order; for example "password=abc&x=1" becomes "password=[redacted]&x=1".
  Redactor::apply(redactor->cookieHeader.get(), u, "$1[redacted]");
  Redactor::apply(redactor->jsonMember.get(), u, "$1\"[redacted]\"");
  Redactor::apply(redactor->pair.get(), u, "$1[redacted]");
  std::string out;
  u.toUTF8String(out);
  return out;
}

struct LogCapture::State {
  mutable std::mutex mu;
  std::vector<std::string> lines;
};

// Replaces whatever sink was set, and the destructor sets it to none, so later lines go to stderr
// even if an earlier capture is still alive.
LogCapture::LogCapture() : state_(new State) {
  State* s = state_;
  Log::setSink([s](std::string_view line) {
    std::lock_guard<std::mutex> lock(s->mu);
    s->lines.emplace_back(line);
  });
}

LogCapture::~LogCapture() {
  Log::setSink(nullptr);
  delete state_;
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->lines;
}

bool LogCapture::contains(std::string_view fragment) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  for (const auto& l : state_->lines)
    if (l.find(fragment) != std::string::npos) return true;
  return false;
}

void LogCapture::clear() {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->lines.clear();
}

}  // namespace lum
