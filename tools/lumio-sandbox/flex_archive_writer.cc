/*
 * Builds ZIP or restricted pax tar archives entirely in memory with libarchive, from entries of
 * any kind, links and devices included. buildArchive streams libarchive's output into a
 * std::string through appendTo, writing a header for each entry and data only for non-empty
 * regular files. Any open, header, data or close failure yields an empty string. bundleEntries and
 * bundleManifest produce the bundle layout: a manifest.json listing the given paths, followed by
 * those files.
 */
#include "flex_archive_writer.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <memory>

namespace lum::sandbox {

namespace {

// Write callback for archive_write_open2: `client` is the output string, and returning the full
// length tells libarchive every byte was taken.
la_ssize_t appendTo(struct archive*, void* client, const void* buffer, size_t length) {
  static_cast<std::string*>(client)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

std::string buildArchive(const std::vector<ArchiveEntry>& entries, ArchiveFormat format) {
  std::string out;
  // The deleter frees the writer on every early return; `out` is declared first so it outlives the
  // writer and any final write during the free.
  std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(), archive_write_free);
  if (format == ArchiveFormat::kZip) {
    archive_write_set_format_zip(writer.get());
  } else {
    archive_write_set_format_pax_restricted(writer.get());
  }
  // A last block of one byte stops libarchive from padding the output to its block size, so the
  // string holds just the archive.
  archive_write_set_bytes_in_last_block(writer.get(), 1);
  if (archive_write_open2(writer.get(), &out, nullptr, appendTo, nullptr, nullptr) != ARCHIVE_OK) return {};
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), archive_entry_free);
  for (const ArchiveEntry& e : entries) {
    // One entry object is reused; clearing it drops the previous entry's size, link targets and
    // device number.
    archive_entry_clear(entry.get());
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    // A fixed mtime makes the same entries produce the same bytes on every run.
    archive_entry_set_mtime(entry.get(), 1700000000, 0);
    switch (e.kind) {
      case ArchiveEntry::Kind::kFile:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.content.size()));
        break;
      case ArchiveEntry::Kind::kDirectory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case ArchiveEntry::Kind::kSymlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_set_symlink(entry.get(), e.content.c_str());
        break;
      case ArchiveEntry::Kind::kHardlink:
        // A hard link is a regular-file header of size 0 naming `content` as its target; no data
        // follows it.
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_hardlink(entry.get(), e.content.c_str());
        archive_entry_set_size(entry.get(), 0);
        break;
      case ArchiveEntry::Kind::kCharDevice:
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
      case ArchiveEntry::Kind::kFifo:
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        archive_entry_set_perm(entry.get(), 0644);
        break;
    }
    // ARCHIVE_WARN is tolerated so a header libarchive only warns about still goes in; anything
    // worse aborts the build.
    if (archive_write_header(writer.get(), entry.get()) < ARCHIVE_WARN) return {};
    // Directories, links, devices, FIFOs and empty files are header-only.
    if (e.kind == ArchiveEntry::Kind::kFile && !e.content.empty() &&
        archive_write_data(writer.get(), e.content.data(), e.content.size()) < 0)
      return {};
  }
  // Closing writes the format's trailer, the ZIP central directory or the tar end blocks, into
  // `out`.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return {};
  return out;
}

Json bundleManifest(const std::string& version, const std::vector<std::string>& fileList) {
  return Json{{"current_version", version}, {"file_list", fileList}};
}

std::vector<ArchiveEntry> bundleEntries(const std::string& version,
                                        const std::vector<std::pair<std::string, std::string>>& files) {
  // file_list holds the given paths in order, without manifest.json itself.
  std::vector<std::string> list;
  list.reserve(files.size());
  for (const auto& file : files) list.push_back(file.first);
  // The manifest comes first, then the files in the order given.
  std::vector<ArchiveEntry> entries;
  // One slot per file plus the manifest.
  entries.reserve(files.size() + 1);
  entries.push_back({"manifest.json", toJsonText(bundleManifest(version, list)), ArchiveEntry::Kind::kFile});
  for (const auto& [path, content] : files) entries.push_back({path, content, ArchiveEntry::Kind::kFile});
  return entries;
}

}  // namespace lum::sandbox
