/*
 * Implements the helpers every command shares. `parseOptions` turns an argument list into an
 * `Options` record, or stops at the first `OptionProblem` it finds. `parseNumber` reads a strict
 * decimal number. `usage`, `printJson` and `printObject` write the output and pick the exit
 * status. `signIn` runs two library requests in order through `await`, which runs the main queue
 * until each completion fires. Commands parse first, return `usage` (exit 2) on a problem, and
 * only then sign in.
 */
#include "command_support.h"

#include <charconv>
#include <iostream>

#include "lum/account/lm_account_utility.h"
#include "lum/api/lum_api_client.h"

namespace lumctl {

std::string OptionProblem::text() const {
  switch (kind) {
    case Kind::MissingValue:
      return option + " needs a value";
    case Kind::Unknown:
      return "unknown option " + option;
    case Kind::Repeated:
      return option + " given twice";
    case Kind::Unpaired:
      return "--user and --password go together";
  }
  // Reached only for a `kind` value outside the four named cases.
  return "bad option " + option;
}

std::optional<std::string> Options::value(const std::string& name) const {
  auto it = values.find(name);
  if (it == values.end() || it->second.empty()) return std::nullopt;
  // For a repeatable option given as `--picture a --picture b`, this returns "b". An option that
  // was never given returns nothing.
  return it->second.back();
}

std::vector<std::string> Options::all(const std::string& name) const {
  auto it = values.find(name);
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

Options parseOptions(const std::vector<std::string>& args, const OptionSpec& spec) {
  using Kind = OptionProblem::Kind;
  Options o;
  // `refuse` returns a copy of the partly filled result with `problem` set, so parsing ends at the
  // first problem.
  auto refuse = [&o](Kind kind, const std::string& option) {
    o.problem = OptionProblem{kind, option};
    return o;
  };
  // Example: with sign-in allowed, `--user ann --password --x pos` gives user "ann" and password
  // "--x" (the next argument is taken without looking at it). It leaves `rest` as {"pos"}.
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      o.rest.push_back(arg);
      continue;
    }
    if (spec.flags.count(arg)) {
      o.flags.insert(arg);
      continue;
    }
    // `--user` and `--password` are once-only options only when the spec allows sign-in. Otherwise
    // they go through the unknown-option check like any other name.
    const bool credential = spec.signIn && (arg == "--user" || arg == "--password");
    const bool once = credential || spec.valued.count(arg) > 0;
    if (!once && !spec.repeatable.count(arg)) return refuse(Kind::Unknown, arg);
    if (i + 1 >= args.size()) return refuse(Kind::MissingValue, arg);
    std::vector<std::string>& slot = o.values[arg];
    if (once && !slot.empty()) return refuse(Kind::Repeated, arg);
    slot.push_back(args[++i]);
  }
  // This compares whether each key is present, so `--user` alone or `--password` alone is refused.
  // The recorded problem always names --user.
  if (o.values.count("--user") != o.values.count("--password")) return refuse(Kind::Unpaired, "--user");
  return o;
}

std::optional<int64_t> parseNumber(std::string_view text) {
  // The leading-digit check rejects an empty text and any sign or space, including "-5", which
  // `from_chars` would otherwise accept. "12a" fails the end check, and a value above 2^63-1 fails
  // with an out-of-range error.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int usage(std::string_view problem, std::string_view help) {
  std::cerr << "lumctl: " << problem << "\n" << help;
  return 2;
}

lum::Json errorJson(const lum::Error& error) {
  return lum::Json{{"domain", error.domain}, {"code", error.code}, {"description", error.localizedDescription()}};
}

lum::Json errorJson(const lum::OptionalError& error) { return error ? errorJson(*error) : lum::Json(); }

void liftError(lum::Json& out, const std::string& key) {
  const lum::Json* member = lum::jsonMember(out, key);
  const lum::Json* error = member ? lum::jsonMember(*member, "error") : nullptr;
  // Copies only when `out` has no "error" key yet, so the first part lifted keeps its place.
  if (error && !out.contains("error")) out["error"] = *error;
}

void printJson(const lum::Json& value, int indent) { std::cout << lum::toJsonText(value, indent) << "\n"; }

int printObject(const lum::Json& out) {
  printJson(out, 2);
  const lum::Json* error = lum::jsonMember(out, "error");
  return error && !error->is_null() ? 1 : 0;
}

bool signIn(const Options& options, Timeout timeout) {
  const std::optional<std::string> user = options.value("--user");
  if (!user) return true;
  const std::string password = options.value("--password").value_or("");
  // The app's launch read comes first, as in the app: its answer brings the
  // CSRF cookie every write must echo, which an earlier failed sign-in
  // cleared with the rest of the service's cookies. A failure here shows in
  // the sign-in's own answer.
  await<bool>(timeout, [](auto done) {
    lum::LumAPIClient::sharedClient()->initWithBlock([done](int64_t, const lum::OptionalError&) { done(true); });
  });
  // A time-out leaves `outcome` empty and is reported as a failure with no detail. An answer
  // carrying neither a user nor an error becomes a "no user" error, so success requires a user.
  auto outcome = await<lum::OptionalError>(timeout, [&](auto done) {
    lum::LMAccountUtility::loginWithUsername(
        *user, password, std::nullopt, false, [done](const std::optional<lum::LMUser>& u, const lum::OptionalError& e) {
          done(u ? lum::OptionalError() : e.value_or(lum::Error::make("lumctl", 1, "no user")));
        });
  });
  if (!outcome || *outcome) {
    std::cerr << "lumctl: sign-in failed" << (outcome && *outcome ? ": " + lum::describe(**outcome) : "") << "\n";
    return false;
  }
  return true;
}

}  // namespace lumctl
