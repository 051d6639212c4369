// What every lumctl command shares: reading its options, waiting for an
// asynchronous answer, signing in first, and printing errors and objects as
// JSON.
//
// lumctl is single-threaded: each helper runs on the main thread, the one
// that runs the main queue, and the library's completions arrive there while
// `await` or `signIn` runs the queue. Standard output carries only the
// command's JSON (`printJson`, `printObject`); usage errors and a failed
// sign-in go to standard error, one "lumctl: ..." line each. Nothing here
// persists anything (signing in keeps the session, as the library does, in
// the settings' data directory).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lum/platform/error.h"
#include "lum/platform/json.h"
#include "lum/platform/main_queue.h"

namespace lumctl {

using Timeout = std::chrono::milliseconds;

// Which options a command takes besides `--user NAME --password PW`, which
// every command that signs in accepts (the two go together).
struct OptionSpec {
  std::set<std::string> valued{};      // `--name VALUE`, at most once
  std::set<std::string> repeatable{};  // `--name VALUE`, any number of times
  std::set<std::string> flags{};       // `--name`
  bool signIn = true;                  // accepts `--user` and `--password`
};

// Why a command line was refused; `text()` is the line lumctl prints for it.
struct OptionProblem {
  enum class Kind {
    MissingValue,  // "--user needs a value"
    Unknown,       // "unknown option --frobnicate"
    Repeated,      // "--password given twice"
    Unpaired,      // "--user and --password go together"
  };
  Kind kind;
  std::string option;
  std::string text() const;
};

// A parsed command line. Positional arguments keep their order in `rest`;
// an argument that starts with "--" is always an option. The value after a
// valued option is taken as it is, even when it starts with "--" (passwords
// may).
struct Options {
  std::map<std::string, std::vector<std::string>> values;
  std::set<std::string> flags;
  std::vector<std::string> rest;
  std::optional<OptionProblem> problem;  // set when the line was refused

  bool ok() const { return !problem; }
  bool has(const std::string& flag) const { return flags.count(flag) > 0; }
  // The value of a valued option (the last one of a repeatable option).
  std::optional<std::string> value(const std::string& name) const;
  // Every value of a repeatable option, in order.
  std::vector<std::string> all(const std::string& name) const;
  // Whether the line asks to sign in first.
  bool signsIn() const { return values.count("--user") > 0; }
};

// Reads `args` by `spec`. Stops at the first problem, which it records; the
// pairing of `--user` and `--password` is checked last.
Options parseOptions(const std::vector<std::string>& args, const OptionSpec& spec = {});

// A whole decimal number of at most 63 bits, digits only (no sign, no
// spaces, nothing after it).
std::optional<int64_t> parseNumber(std::string_view text);

// Prints "lumctl: PROBLEM" and then `help` (usage lines, each ending in a
// newline) on standard error; returns exit status 2.
int usage(std::string_view problem, std::string_view help = {});

// {"domain", "code", "description"} of an error; null for no error.
lum::Json errorJson(const lum::Error& error);
lum::Json errorJson(const lum::OptionalError& error);

// Copies the "error" of member `key` of `out` to the top, unless `out` has
// one already, so `printObject` reports the first failed part.
void liftError(lum::Json& out, const std::string& key);

// Prints `value` and a newline on standard output (`indent` as toJsonText:
// -1 for one line). Text that is not UTF-8 is printed with replacement
// characters rather than failing.
void printJson(const lum::Json& value, int indent = -1);

// Prints `out` indented by two spaces; returns exit status 1 when it is an
// object carrying a non-null "error", else 0.
int printObject(const lum::Json& out);

// Starts `request`, handing it the completion to call with the answer, and
// runs the main queue until the completion was called or `timeout` passed.
// Returns the answer, or nothing on time-out (a completion that comes later
// is dropped safely).
template <typename T>
std::optional<T> await(Timeout timeout, const std::function<void(std::function<void(T)>)>& request) {
  auto box = std::make_shared<std::optional<T>>();
  request([box](T value) { *box = std::move(value); });
  lum::MainQueue::shared()->runUntil([box] { return box->has_value(); }, timeout);
  return *box;
}

// Signs in with `--user` and `--password` when the line gives them (true at
// once when it does not), waiting up to `timeout`. Like the app, it first
// sends the launch read, whose answer brings the CSRF cookie writes need. On failure prints
// "lumctl: sign-in failed: <error>" on standard error and returns false.
bool signIn(const Options& options, Timeout timeout);

}  // namespace lumctl
