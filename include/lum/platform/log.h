// Free-text log lines, without levels.
//
// Lines go to one process-wide sink: standard error by default, a capturing
// sink in tests. Anything that may hold a secret (a request body, a header, a
// cookie) passes through redactSecrets() before it reaches a line.
//
// Thread safety: every function may be called from any thread; the sink is
// called under a lock, one line at a time.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace lum {

class Log {
 public:
  using Sink = std::function<void(std::string_view line)>;

  static void write(std::string_view line);

  // Joins the arguments with operator<< into one line.
  template <typename... Args>
  static void line(const Args&... args) {
    std::ostringstream out;
    (out << ... << args);
    write(out.str());
  }

  // Replaces the sink; an empty function restores standard error.
  static void setSink(Sink sink);
};

// Masks the values of passwords, tokens, secrets and cookies in free text:
// form and query pairs ("password=..."), JSON members ("token": "..."),
// header lines ("Cookie: ...", "X-CSRFToken: ...").
std::string redactSecrets(std::string_view text);

// Test helper: captures every line written while it lives.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const;
  bool contains(std::string_view fragment) const;
  void clear();

 private:
  struct State;
  State* state_;
};

}  // namespace lum
