/*
 * Locates resource files and serves localized text from a JSON string table that is read once, on
 * first use. The resource folder comes from settings, else the build folder if it exists, else the
 * installed one. Lookups fall back to a default when a key or the whole table is missing. format
 * fills printf-style conversions with string arguments, optionally by position.
 */
#include "lum/platform/resources.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "lum/platform/json.h"
#include "lum/platform/lazy_shared.h"
#include "lum/platform/log.h"
#include "lum/platform/mutex.h"
#include "lum/platform/settings.h"

#ifndef LUM_RESOURCE_DIR
#define LUM_RESOURCE_DIR "resources"
#endif
// Where `cmake --install` puts the resources, for a library used after its
// build tree is gone.
#ifndef LUM_INSTALLED_RESOURCE_DIR
#define LUM_INSTALLED_RESOURCE_DIR LUM_RESOURCE_DIR
#endif

namespace lum {
namespace {

using StringTable = std::map<std::string, std::string, std::less<>>;

// Never fails: an unreadable file or a non-object root yields an empty table and a log line, and
// non-string values are skipped one by one.
std::shared_ptr<const StringTable> readTable(const std::string& path) {
  auto table = std::make_shared<StringTable>();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Log::line("localized strings: cannot read ", path, "; every text falls back to its default");
    return table;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::string reason;
  auto root = parseJson(text.str(), &reason);
  if (!root || !root->is_object()) {
    Log::line("localized strings: ", path, " is not a JSON object", reason.empty() ? "" : " (" + reason + ")",
              "; every text falls back to its default");
    return table;
  }
  for (const auto& [key, value] : root->items()) {
    if (value.is_string()) {
      table->emplace(key, value.get<std::string>());
    } else {
      Log::line("localized strings: ", path, ": the value of \"", key, "\" is not a text; skipped");
    }
  }
  return table;
}

// Read on first use; a reset drops it, so the next use reads the file again.
std::shared_ptr<const StringTable> table() {
  static auto* shared = new LazyShared<const StringTable>([] {
    return readTable(LMResourceHelper::pathForResource(std::string(LMResourceHelper::kLocalization) + "/" +
                                                       LMResourceHelper::kStringTableName));
  });
  return shared->get();
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Trailing slashes are trimmed but a lone "/" is kept, so "/res//" becomes "/res" and "/" stays
// "/".
std::string LMResourceHelper::resourceDirectory() {
  std::string dir = Settings::shared()->string("/resourceDirectory");
  if (dir.empty()) {
    std::error_code ec;
    dir = std::filesystem::is_directory(LUM_RESOURCE_DIR, ec) ? LUM_RESOURCE_DIR : LUM_INSTALLED_RESOURCE_DIR;
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

// Leading slashes are stripped so an absolute-looking path is still joined to the resource folder:
// "/a.json" and "a.json" both give <dir>/a.json.
std::string LMResourceHelper::pathForResource(std::string_view relativePath) {
  while (!relativePath.empty() && relativePath.front() == '/') relativePath.remove_prefix(1);
  return resourceDirectory() + "/" + std::string(relativePath);
}

std::optional<std::string> LMResourceHelper::localizedStringIfPresent(std::string_view key) {
  auto strings = table();
  auto it = strings->find(key);
  if (it == strings->end()) return std::nullopt;
  return it->second;
}

std::string LMResourceHelper::localizedString(std::string_view key, std::string_view defaultValue) {
  auto text = localizedStringIfPresent(key);
  return text ? *text : std::string(defaultValue);
}

// Each recognised conversion, %@ as well as %d, %s and the like, is replaced by a string argument
// as given, ignoring flags, width and length; "%%" gives "%". Unnumbered conversions take
// arguments in order, "n$" takes the n-th counting from 1, and a missing argument inserts nothing.
// For example, "%2$@ of %1$@" with {"a","b"} gives "b of a".
std::string LMResourceHelper::format(std::string_view format, const std::vector<std::string>& arguments) {
  std::string out;
  out.reserve(format.size() + 16);
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    if (format[i + 1] == '%') {
      out.push_back('%');
      ++i;
      continue;
    }
    size_t j = i + 1;
    // Optional position "n$".
    size_t digitsEnd = j;
    while (digitsEnd < format.size() && isDigit(format[digitsEnd])) ++digitsEnd;
    std::optional<size_t> position;
    // At most three digits before "$" count as a position; longer digit runs are read as a width
    // instead.
    if (digitsEnd > j && digitsEnd - j <= 3 && digitsEnd < format.size() && format[digitsEnd] == '$') {
      size_t n = 0;
      for (size_t k = j; k < digitsEnd; ++k) n = n * 10 + static_cast<size_t>(format[k] - '0');
      position = n;
      j = digitsEnd + 1;
    }
    while (j < format.size() && std::string_view("-+ #0").find(format[j]) != std::string_view::npos) ++j;
    while (j < format.size() && (isDigit(format[j]) || format[j] == '.')) ++j;
    while (j < format.size() && std::string_view("hlqLzjt").find(format[j]) != std::string_view::npos) ++j;
    // For "%y" only the percent sign is emitted here; the loop resumes after it and copies "y" and
    // the rest literally.
    if (j >= format.size() || std::string_view("@diouxXsfFeEgGc").find(format[j]) == std::string_view::npos) {
      // Not a conversion: keep the text as written.
      out.push_back(c);
      continue;
    }
    // Position 0 maps past the end, so it inserts nothing; positional conversions do not advance
    // next.
    size_t index = position ? (*position > 0 ? *position - 1 : arguments.size()) : next++;
    if (index < arguments.size()) out += arguments[index];
    i = j;
  }
  return out;
}

// The key itself serves as the format when the table has no entry for it.
std::string LMResourceHelper::localizedFormat(std::string_view key, const std::vector<std::string>& arguments) {
  return format(localizedString(key, key), arguments);
}

}  // namespace lum
