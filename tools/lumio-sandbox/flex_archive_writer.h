// Builds bundle archives in memory with libarchive: the sandbox serves them,
// the tests and the benchmark make their fixtures with them (nothing binary
// is kept in the tree). Entries may be hostile on purpose (links, devices,
// names leaving the folder) so that the installer's refusals can be tested.
//
// Thread safety: free functions; no shared state.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "lum/platform/json.h"

namespace lum::sandbox {

struct ArchiveEntry {
  enum class Kind { kFile, kDirectory, kSymlink, kHardlink, kCharDevice, kFifo };
  std::string path;
  std::string content;  // a file's bytes; a link's target
  Kind kind = Kind::kFile;
};

enum class ArchiveFormat { kZip, kTar };

// The archive bytes; empty when libarchive refused an entry.
std::string buildArchive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format = ArchiveFormat::kZip);

// A bundle: "manifest.json" ({"current_version", "file_list": every other
// path}) plus the given files.
std::vector<ArchiveEntry> bundleEntries(const std::string& version,
                                        const std::vector<std::pair<std::string, std::string>>& files);
Json bundleManifest(const std::string& version, const std::vector<std::string>& fileList);

}  // namespace lum::sandbox
