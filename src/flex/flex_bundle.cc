/*
 * Unpacks update bundles. It checks the relative paths listed in a manifest or a deleted-files
 * list, compares dotted version strings, and extracts zip or tar archives (optionally gzip, bzip2
 * or xz compressed) into a folder. Extraction reads one header at a time and rejects names that
 * leave the folder, links, other special entries, oversized entries and too many entries. It then
 * creates parent folders, writes file data through FileSystem, and finally syncs every folder it
 * touched, deepest first. The first failure stops extraction with a reason, and files already
 * written stay in place.
 */
#include "flex/flex_bundle.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "lum/platform/file_system.h"
#include "lum/platform/json.h"

namespace lum::flex {

// Drops empty and "." segments. Rejects ".." anywhere (even "a/../b"), absolute paths, NUL bytes
// and anything that normalises to nothing. For example, "a//./b/" gives "a/b" and "./" gives
// nullopt.
std::optional<std::string> normaliseBundlePath(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
  std::string out;
  out.reserve(path.size());
  size_t start = 0;
  // The <= runs one more pass for the segment after the last slash; start = size + 1 ends the
  // loop.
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

// Checks each parent folder of relative with lstat, and a symbolic link among them gives false.
// The last path component is not checked. Folders already in known are skipped, and each one
// checked is added.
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

// A string "current_version" is taken as is and a number as its JSON text (2 gives "2"); null or
// absent leaves it unset. "file_list" is required, and every entry must be a string that
// normalises. files and normalised are kept in the same order, index for index. reason receives
// the first failure.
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

// Non-string entries are skipped. A single path that does not normalise rejects the whole list and
// sets hostile, which tells it apart from unparseable JSON (nullopt with hostile false).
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
  // For example, "010" against "9" strips to "10" and "9", and the longer one is greater. "0" and
  // "00" both strip to empty and compare equal, and an all-digit part sorts before any other.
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

// Returns -1, 0 or 1. For example, "1.2" against "1.10" compares 2 with 10 and gives -1, and
// "1.0.0" against "1" gives 0.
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
    // A trailing dot moves the index to the end, so "1." reads as "1".
    ia = ea < a.size() ? ea + 1 : a.size();
    ib = eb < b.size() ? eb + 1 : b.size();
  }
  return 0;
}

namespace {

// Falls back to fixed text when there is no reader or no message.
std::string errorText(archive* a) {
  const char* text = a ? archive_error_string(a) : nullptr;
  return text ? text : "unknown error";
}

// Lets unique_ptr free the reader with archive_read_free.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Writes one regular entry's data to `target` through the file-system seam,
// synced before it is closed. `bytes` counts toward the archive's limit.
bool writeEntry(archive* in, FileSystem& files, const std::string& target, const std::string& name,
                const ExtractLimits& limits, uint64_t* bytes, std::string* why) {
  // Opened exclusive-create, so an existing file at the target is never written through.
  int err = 0;
  auto out = files.openWritable(target, FileSystem::OpenMode::kCreateExclusive, 0644, &err);
  if (!out && err == EEXIST) {
    // A name listed twice: the later entry wins, as a new file.
    files.remove(target);
    out = files.openWritable(target, FileSystem::OpenMode::kCreateExclusive, 0644, &err);
  }
  if (!out) {
    *why = "cannot write " + name + ": " + std::strerror(err);
    return false;
  }
  // A shared 64 KiB block of zeros, written in pieces to fill holes.
  static const std::string kZeros(64 * 1024, '\0');
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  // Ends at end of data or at the first write error, which err carries to the end.
  while (err == 0) {
    const int d = archive_read_data_block(in, &block, &size, &offset);
    if (d == ARCHIVE_EOF) break;
    if (d < ARCHIVE_WARN) {
      *why = "unreadable entry " + name + ": " + errorText(in);
      return false;
    }
    // A sparse entry leaves holes between its blocks: write them as zeros.
    if (offset < 0 || static_cast<uint64_t>(offset) < out->size()) {
      *why = "an entry's blocks overlap: " + name;
      return false;
    }
    // Holes count toward the byte limit. For example, with 100 bytes written, a 10-byte block at
    // offset 4196 adds a 4096-byte hole plus 10 bytes, 4106 in all.
    const uint64_t hole = static_cast<uint64_t>(offset) - out->size();
    *bytes += hole + size;
    if (*bytes > limits.maxBytes) {
      *why = "the archive expands beyond its limit";
      return false;
    }
    for (uint64_t left = hole; left > 0 && err == 0;) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(left, kZeros.size()));
      err = out->append(std::string_view(kZeros.data(), n));
      left -= n;
    }
    if (err == 0) err = out->append(std::string_view(static_cast<const char*>(block), size));
  }
  // Synced before closing. A close error is reported only when nothing failed earlier.
  if (err == 0) err = out->sync();
  const int closed = out->close();
  if (err == 0) err = closed;
  if (err != 0) {
    *why = "cannot write " + name + ": " + std::strerror(err);
    return false;
  }
  return true;
}

// Makes the folder `relative` under `destination` and each folder on the way
// to it, noting every folder made in `made`.
bool makeFolders(FileSystem& files, const std::string& destination, const std::string& relative,
                 std::unordered_set<std::string>* made, std::string* why) {
  // Walks each prefix in turn: "a/b/c" gives "a", "a/b", then "a/b/c". An existing entry is
  // accepted only when lstat shows a real directory, so a link to one is refused.
  size_t end = 0;
  while (end != std::string::npos) {
    end = relative.find('/', end + 1);
    const std::string folder = relative.substr(0, end);
    if (made->count(folder)) continue;
    const std::string path = destination + "/" + folder;
    const int err = files.createDirectory(path, 0755);
    struct stat st {};
    if (err != 0 && !(err == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      *why = "cannot create " + folder + ": " + (err == EEXIST ? "a file is in the way" : std::strerror(err));
      return false;
    }
    made->insert(folder);
  }
  return true;
}

// Entries are counted against maxEntries and bytes against maxBytes across the whole archive. A
// name is read in the local encoding first, then as UTF-8.
bool extract(archive* in, const std::string& destination, const ExtractLimits& limits, std::string* reason) {
  auto fail = [reason](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  const std::shared_ptr<FileSystem> files = FileSystem::current();
  // Folders made (or found) under `destination`, relative: each is synced at
  // the end, so the entries written into it survive a power loss.
  std::unordered_set<std::string> folders;
  uint64_t entries = 0, bytes = 0;
  archive_entry* entry = nullptr;
  std::string why;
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
    // The declared size is checked before any data is written; the bytes actually written are
    // counted again in writeEntry.
    if (archive_entry_size_is_set(entry) && static_cast<uint64_t>(archive_entry_size(entry)) > limits.maxBytes)
      return fail("the archive expands beyond its limit");
    // Only files and folders are ever written here, but the destination is
    // checked for links on the way all the same.
    if (!pathStaysInside(destination, *normal, &folders)) return fail("an entry goes through a link: " + *normal);
    if (type == AE_IFDIR) {
      if (!makeFolders(*files, destination, *normal, &folders, &why)) return fail(why);
      continue;
    }
    // Creates the file's parent folders before writing it.
    if (const size_t slash = normal->find_last_of('/');
        slash != std::string::npos && !makeFolders(*files, destination, normal->substr(0, slash), &folders, &why)) {
      return fail(why);
    }
    if (!writeEntry(in, *files, destination + "/" + *normal, *normal, limits, &bytes, &why)) return fail(why);
  }
  // Deepest first, then the destination itself.
  std::vector<std::string> synced(folders.begin(), folders.end());
  // Sorting by length, longest first, puts every folder before its parents.
  std::sort(synced.begin(), synced.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // The empty name means the destination itself, synced last.
  synced.push_back("");
  for (const std::string& folder : synced) {
    const std::string path = folder.empty() ? destination : destination + "/" + folder;
    if (const int err = files->syncDirectory(path); err != 0)
      return fail("cannot sync " + (folder.empty() ? std::string("the folder") : folder) + ": " + std::strerror(err));
  }
  return true;
}

// A failed allocation returns the empty pointer, which both callers check.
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
  // Reads the file in 64 KiB blocks. The reason carries libarchive's message when a reader exists.
  if (!in || archive_read_open_filename(in.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK) {
    if (reason) *reason = std::string("cannot open the archive: ") + (in ? errorText(in.get()) : "");
    return false;
  }
  return extract(in.get(), destination, limits, reason);
}

bool extractArchiveBytes(std::string_view bytes, const std::string& destination, const ExtractLimits& limits,
                         std::string* reason) {
  auto in = openReader();
  // Empty bytes are refused before anything is opened.
  if (!in || bytes.empty() || archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    if (reason) *reason = "cannot open the archive";
    return false;
  }
  return extract(in.get(), destination, limits, reason);
}

}  // namespace lum::flex
