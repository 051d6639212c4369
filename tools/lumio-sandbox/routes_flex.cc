// The offline web bundle: "/api/v1/flex/" names the newest bundle and the
// archives that reach it, and the archives themselves are served under
// "/flex/archives/" on the API host. The bundles are built in memory with
// libarchive the first time they are asked for.
//
// Versions: "1.0" and "1.1" for everyone, "1.2" only with "&debug".
// "1.0" -> "1.1" and "1.1" -> "1.2" also come as incremental archives.
#include <map>
#include <mutex>

#include "flex_archive_writer.h"
#include "sandbox_internal.h"

namespace lum::sandbox {
namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Returns the fixed file list of one version. `at` throws std::out_of_range for any other key, so
// callers pass only "1.0", "1.1" or "1.2".
const Files& bundleFiles(const std::string& version) {
  static const std::map<std::string, Files> bundles = {
      {"1.0",
       {{"index.html", "<html><body>discover 1.0</body></html>"},
        {"checkin/index.html", "<html><body>checkin 1.0</body></html>"},
        {"checkin/old.js", "var old = 1;"},
        {"react/js/main2.jsbundle", "// bundle 1.0\n"}}},
      {"1.1",
       {{"index.html", "<html><body>discover 1.0</body></html>"},
        {"checkin/index.html", "<html><body>checkin 1.1</body></html>"},
        {"checkin/new.js", "var fresh = 1;"},
        {"react/js/main2.jsbundle", "// bundle 1.1\n"}}},
      {"1.2",
       {{"index.html", "<html><body>discover 1.2</body></html>"},
        {"checkin/index.html", "<html><body>checkin 1.2</body></html>"},
        {"checkin/new.js", "var fresh = 2;"},
        {"react/js/main2.jsbundle", "// bundle 1.2 (debug)\n"}}},
  };
  return bundles.at(version);
}

// The files of `to` that differ from `from`, its manifest, and the paths it dropped.
std::vector<ArchiveEntry> incrementalEntries(const std::string& from, const std::string& to) {
  const Files& before = bundleFiles(from);
  const Files& after = bundleFiles(to);
  std::vector<ArchiveEntry> entries;
  std::vector<std::string> list;
  // Every path of `to` goes into the manifest list, but only new or changed files become entries.
  // For "1.0" -> "1.1", index.html is identical and skipped, while checkin/index.html,
  // checkin/new.js and react/js/main2.jsbundle are packed.
  for (const auto& [path, content] : after) {
    list.push_back(path);
    bool same = false;
    for (const auto& [oldPath, oldContent] : before) same = same || (oldPath == path && oldContent == content);
    if (!same) entries.push_back({path, content, ArchiveEntry::Kind::kFile});
  }
  Json deleted = Json::array();
  // Paths of `from` that `to` lacks are collected as deleted. That is ["checkin/old.js"] for "1.0"
  // -> "1.1", and an empty array for "1.1" -> "1.2", whose paths are all kept.
  for (const auto& [oldPath, oldContent] : before) {
    bool kept = false;
    for (const auto& [path, content] : after) kept = kept || path == oldPath;
    if (!kept) deleted.push_back(oldPath);
  }
  // The manifest is inserted at the front, so each incremental archive starts with manifest.json
  // and ends with deleted.json.
  entries.insert(entries.begin(), {"manifest.json", toJsonText(bundleManifest(to, list)), ArchiveEntry::Kind::kFile});
  entries.push_back({"deleted.json", toJsonText(deleted), ArchiveEntry::Kind::kFile});
  return entries;
}

// The five archives are built once under std::call_once, so concurrent first requests wait for a
// single build. Nothing writes the map afterwards, and its keys are the names that flexArchive
// looks up.
const std::map<std::string, std::string>& archives() {
  static std::once_flag once;
  static std::map<std::string, std::string> built;
  std::call_once(once, [] {
    for (const char* version : {"1.0", "1.1", "1.2"})
      built["full-" + std::string(version) + ".zip"] = buildArchive(bundleEntries(version, bundleFiles(version)));
    built["incr-1.0-1.1.zip"] = buildArchive(incrementalEntries("1.0", "1.1"));
    built["incr-1.1-1.2.zip"] = buildArchive(incrementalEntries("1.1", "1.2"));
  });
  return built;
}

Reply flexVersion(Context& context, Call& call) {
  if (!call.params.contains("flex_v2")) fail(400, "flex_v2 is required", 400);
  const std::string latest = call.params.contains("debug") ? "1.2" : "1.1";
  const std::string base = "https://" + context.options.apiHost + "/flex/archives/";
  Json answer = {{"latest_version", latest}};
  const auto current = optText(call, "current_version");
  // A client already on the latest version gets only latest_version, with no URLs.
  if (current && *current == latest) return ok(answer);
  answer["full_url"] = base + "full-" + latest + ".zip";
  // incr_url is offered only when an archive leads from the client's version to the latest. With
  // current "1.0", a plain request gets incr-1.0-1.1.zip, but a "&debug" request (latest "1.2")
  // gets only full_url. An absent current_version also gets only full_url.
  if (current && archives().count("incr-" + *current + "-" + latest + ".zip"))
    answer["incr_url"] = base + "incr-" + *current + "-" + latest + ".zip";
  return ok(answer);
}

Reply flexArchive(Context&, Call& call) {
  const auto& all = archives();
  // The capture is the archive file name. Any name outside the built set answers 404.
  auto it = all.find(call.captures.at(0));
  if (it == all.end()) fail(404, "no such archive", 404);
  Reply reply;
  reply.raw = std::string(it->second.begin(), it->second.end());
  reply.rawType = "application/zip";
  return reply;
}

}  // namespace

void addFlexRoutes(std::vector<Route>& routes) {
  routes.push_back({"GET", std::regex("/api/v1/flex/"), flexVersion});
  // The name's character class has no '/', so a capture cannot span path segments.
  routes.push_back({"GET", std::regex("/flex/archives/([A-Za-z0-9._-]+)"), flexArchive});
}

}  // namespace lum::sandbox
