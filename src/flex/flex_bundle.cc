#include "flex/flex_bundle.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>

#include "lum/platform/json.h"

namespace lum::flex {

std::optional<std::string> normaliseBundlePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(path.size());
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view segment = path.substr(start, end - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") {
      if (!out.empty()) out.push_back('/');
      out.append(segment);
    }
    start = end + 1;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

bool pathStaysInside(const std::string& root, const std::string& relative, std::unordered_set<std::string>* known) {
  size_t slash = 0;
  while ((slash = relative.find('/', slash)) != std::string::npos) {
    const std::string folder = relative.substr(0, slash++);
    if (known && known->count(folder)) continue;
    struct stat st {};
    if (::lstat((root + "/" + folder).c_str(), &st) != 0) return true;  // missing: nothing below it exists either
    if (S_ISLNK(st.st_mode)) return false;
    if (known) known->insert(folder);
  }
  return true;
}

std::optional<FlexManifest> parseFlexManifest(std::string_view text, std::string* reason) {
  auto fail = [reason](const char* why) -> std::optional<FlexManifest> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  if (text.empty()) return fail("the manifest is empty");
  std::string parseError;
  auto json = parseJson(text, &parseError);
  if (!json) return fail("the manifest is not JSON");
  if (!json->is_object()) return fail("the manifest is not an object");
  FlexManifest manifest;
  if (const Json* version = jsonMember(*json, "current_version")) {
    if (version->is_string()) {
      manifest.version = version->get<std::string>();
    } else if (version->is_number()) {
      manifest.version = toJsonText(*version);
    } else if (!version->is_null()) {
      return fail("\"current_version\" is neither a text nor a number");
    }
  }
  const Json* list = jsonMember(*json, "file_list");
  if (!list) return fail("the manifest has no \"file_list\"");
  if (!list->is_array()) return fail("\"file_list\" is not an array");
  manifest.files.reserve(list->size());
  manifest.normalised.reserve(list->size());
  for (const Json& item : *list) {
    if (!item.is_string()) return fail("\"file_list\" holds something other than a text");
    const std::string& path = item.get_ref<const std::string&>();
    auto normal = normaliseBundlePath(path);
    if (!normal) return fail("\"file_list\" names a path outside the bundle");
    manifest.files.push_back(path);
    manifest.normalised.push_back(std::move(*normal));
  }
  return manifest;
}

std::optional<std::vector<std::string>> parseDeletedList(std::string_view text, bool* hostile) {
  if (hostile) *hostile = false;
  auto json = parseJson(text);
  if (!json || !json->is_array()) return std::nullopt;
  std::vector<std::string> paths;
  paths.reserve(json->size());
  for (const Json& item : *json) {
    if (!item.is_string()) continue;
    auto normal = normaliseBundlePath(item.get_ref<const std::string&>());
    if (!normal) {
      if (hostile) *hostile = true;
      return std::nullopt;
    }
    paths.push_back(std::move(*normal));
  }
  return paths;
}

namespace {

// One dotted part: its number when it is all digits (leading zeros ignored),
// compared by length then digits so long parts never overflow.
int comparePart(std::string_view a, std::string_view b) {
  auto digits = [](std::string_view s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const bool da = digits(a), db = digits(b);
  if (da && db) {
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (da != db) return da ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  size_t ia = 0, ib = 0;
  while (ia < a.size() || ib < b.size()) {
    size_t ea = a.find('.', ia), eb = b.find('.', ib);
    if (ea == std::string_view::npos) ea = a.size();
    if (eb == std::string_view::npos) eb = b.size();
    // A missing part reads as 0, so "1" == "1.0".
    const std::string_view pa = ia < a.size() ? a.substr(ia, ea - ia) : std::string_view("0");
    const std::string_view pb = ib < b.size() ? b.substr(ib, eb - ib) : std::string_view("0");
    if (const int c = comparePart(pa, pb)) return c;
    ia = ea < a.size() ? ea + 1 : a.size();
    ib = eb < b.size() ? eb + 1 : b.size();
  }
  return 0;
}

namespace {

std::string errorText(archive* a) {
  const char* text = a ? archive_error_string(a) : nullptr;
  return text ? text : "unknown error";
}

struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

bool extract(archive* in, const std::string& destination, const ExtractLimits& limits, std::string* reason) {
  auto fail = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!out) return fail("libarchive cannot start");
  // Our own check below refuses absolute names before libarchive sees them
  // (entries are then written under `destination` by absolute path, which
  // is why the no-absolute-paths flag cannot be set here).
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

  uint64_t entries = 0, bytes = 0;
  archive_entry* entry = nullptr;
  while (true) {
    const int r = archive_read_next_header(in, &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) return fail(std::string("unreadable archive: ") + errorText(in));
    if (++entries > limits.maxEntries) return fail("the archive holds too many entries");
    const char* name = archive_entry_pathname(entry);
    if (!name) name = archive_entry_pathname_utf8(entry);
    if (!name) return fail("an entry has no name");
    auto normal = normaliseBundlePath(name);
    if (!normal) return fail(std::string("an entry leaves the folder: ") + name);
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry))
      return fail(std::string("an entry is a link: ") + *normal);
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR) return fail(std::string("an entry is not a file: ") + *normal);
    if (archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) > limits.maxBytes)
      return fail("the archive expands beyond its limit");
    const std::string target = destination + "/" + *normal;
    archive_entry_copy_pathname(entry, target.c_str());
    archive_entry_set_perm(entry, type == AE_IFDIR ? 0755 : 0644);
    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN)
      return fail(std::string("cannot write ") + *normal + ": " + errorText(out.get()));
    if (type == AE_IFREG) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      while (true) {
        const int d = archive_read_data_block(in, &block, &size, &offset);
        if (d == ARCHIVE_EOF) break;
        if (d < ARCHIVE_WARN) return fail(std::string("unreadable entry ") + *normal + ": " + errorText(in));
        bytes += size;
        if (bytes > limits.maxBytes) return fail("the archive expands beyond its limit");
        if (archive_write_data_block(out.get(), block, size, offset) < ARCHIVE_WARN)
          return fail(std::string("cannot write ") + *normal + ": " + errorText(out.get()));
      }
    }
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN)
      return fail(std::string("cannot finish ") + *normal + ": " + errorText(out.get()));
  }
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return fail(std::string("cannot finish the archive: ") + errorText(out.get()));
  return true;
}

std::unique_ptr<archive, ReadDeleter> openReader() {
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  if (!in) return in;
  // Formats and filters that decode in-process only (no outside programs).
  archive_read_support_format_zip(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_filter_gzip(in.get());
  archive_read_support_filter_bzip2(in.get());
  archive_read_support_filter_xz(in.get());
  return in;
}

}  // namespace

bool extractArchiveFile(const std::string& path, const std::string& destination, const ExtractLimits& limits,
                        std::string* reason) {
  auto in = openReader();
  if (!in || archive_read_open_filename(in.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    if (reason) *reason = std::string("cannot open the archive: ") + (in ? errorText(in.get()) : "");
    return false;
  }
  return extract(in.get(), destination, limits, reason);
}

bool extractArchiveBytes(std::string_view bytes, const std::string& destination, const ExtractLimits& limits,
                         std::string* reason) {
  auto in = openReader();
  if (!in || bytes.empty() || archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    if (reason) *reason = "cannot open the archive";
    return false;
  }
  return extract(in.get(), destination, limits, reason);
}

}  // namespace lum::flex
