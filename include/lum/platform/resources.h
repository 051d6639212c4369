// The library's resources: the resource folder and the localized string
// table every screen takes its user-visible texts from.
//
// The folder is the settings value "/resourceDirectory" when the host set
// one (an installed library), else the resources/ folder of the source tree
// the library was built from. The string table is the JSON object in
// <folder>/zh-Hans/Localizable.json, key -> text. Texts are formats in the
// platform style ("%@" for a text, "%ld" for a number; see format()).
//
// The table is read once, on the first look-up; a missing or malformed file
// gives an empty table and one logged reason, so every look-up falls back to
// its default. resetSingletons() drops the table (it is read again on the
// next look-up, under the settings installed by then).
//
// Thread safety: every function may be called from any thread. Nothing is
// persisted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lum {

class LMResourceHelper {
 public:
  static constexpr const char* kLocalization = "zh-Hans";
  static constexpr const char* kStringTableName = "Localizable.json";

  // The resource folder (no trailing slash).
  static std::string resourceDirectory();
  // `relativePath` inside the resource folder.
  static std::string pathForResource(std::string_view relativePath);

  // The text under `key`, or `defaultValue` when the table has none.
  static std::string localizedString(std::string_view key, std::string_view defaultValue = {});
  // The text under `key`, or nothing.
  static std::optional<std::string> localizedStringIfPresent(std::string_view key);

  // Fills a platform-style format: each conversion ("%@", "%d", "%ld",
  // "%lu", "%lld", "%s", "%f", with optional flags, width and precision,
  // which are ignored) takes the next argument as it is; "%2$@" takes the
  // second. "%%" is a percent sign. A conversion without an argument gives
  // the empty text. Arguments are texts: callers write numbers themselves.
  static std::string format(std::string_view format, const std::vector<std::string>& arguments);
  // format() of the localized text under `key` (the key itself when absent).
  static std::string localizedFormat(std::string_view key, const std::vector<std::string>& arguments);
};

}  // namespace lum
