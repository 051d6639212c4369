// The pieces of the offline web bundle that read outside input: bundle paths
// from a manifest or a deletion list, the manifest itself, and archives
// unpacked with libarchive. Every function is pure or touches only the
// folder it is given; none follows a symbolic link out of its root.
//
// Thread safety: free functions, safe from any thread on distinct folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace lum::flex {

// A bundle path made safe to join to a root: relative, "." segments and
// repeated slashes dropped, no ".." segment, no NUL byte, not empty.
// "a//b/./c" -> "a/b/c"; "../x", "/etc/passwd", "a/../../x", "" -> nothing.
std::optional<std::string> normaliseBundlePath(std::string_view path);

// Whether nothing on the way from `root` to `root/relative` (the last
// component aside) is a symbolic link, so that a path joined to `root` cannot
// lead out of it. `relative` must be normalised. `known`, when given, holds
// the folders (relative) already found to be no links, and receives the new ones.
bool pathStaysInside(const std::string& root, const std::string& relative,
                     std::unordered_set<std::string>* known = nullptr);

// "manifest.json": an object with "file_list" an array of texts; when
// present, "current_version" is a text or a number. Listed paths are kept as
// written (the dot-file rule looks at their first character) and each must
// normalise.
struct FlexManifest {
  std::string version;             // "" when absent
  std::vector<std::string> files;  // as listed
  std::vector<std::string> normalised;
};
std::optional<FlexManifest> parseFlexManifest(std::string_view text, std::string* reason = nullptr);

// "deleted.json": nothing when the text is not a JSON array (the list is then
// ignored); else the normalised texts of the array (other members skipped).
// `hostile` is set when a text does not normalise: the update must stop.
std::optional<std::vector<std::string>> parseDeletedList(std::string_view text, bool* hostile);

// A version as text: texts as they are, whole numbers in decimal, other
// numbers in their shortest form.
// Dotted versions compared part by part as numbers ("1.10" > "1.9",
// "1.0" == "1"); a part that is not a number compares as text after the
// numbers. Returns <0, 0 or >0.
int compareVersions(std::string_view a, std::string_view b);

// Limits of one unpacking, against archives that expand without end.
struct ExtractLimits {
  uint64_t maxEntries = 20000;
  uint64_t maxBytes = 512ull << 20;  // sum of the entries' sizes
};

// Unpacks the archive (zip, tar, ... as libarchive reads them) in `path` or
// in `bytes` into `destination`, a folder that must exist. Only regular files
// and folders are accepted: an entry with an absolute path, a ".." segment, a
// link of either kind, a device, a FIFO or a socket refuses the whole
// archive, as does an archive over the limits. Files get mode 0644, folders
// 0755, whatever the archive says. Everything is written through
// FileSystem::current(): each file is synced as it is closed, and every
// folder that received entries (`destination` too) is synced at the end, so
// a true answer means the whole tree is on the disk. Returns false with
// `reason` on any failure; what was written so far stays inside
// `destination`.
bool extractArchiveFile(const std::string& path, const std::string& destination, const ExtractLimits& limits,
                        std::string* reason = nullptr);
bool extractArchiveBytes(std::string_view bytes, const std::string& destination, const ExtractLimits& limits,
                         std::string* reason = nullptr);

}  // namespace lum::flex
