// The offline web bundle's readers of outside input. The first byte, mod 3
// (seeds use the digits "0" to "2"), picks:
//   0: a manifest text ("manifest.json"), also read as a deletion list
//      ("deleted.json"); every path they yield must stay relative and free of
//      ".." segments;
//   1: archive bytes, unpacked into a fresh bundle folder;
//   2: lines "f PATH CONTENT", "d PATH", "l PATH TARGET", "h PATH TARGET",
//      "c PATH" (file, folder, symbolic link, hard link, device) that the
//      target packs into a tar archive before unpacking it, so that hostile
//      entries reach the installer without a binary corpus.
// After an unpacking, nothing may exist beside the bundle folder, and inside
// it only regular files and folders.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "flex/flex_bundle.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "flex_fuzz: %s\n", what);
    std::abort();
  }
}

void checkPath(const std::string& path) {
  check(!path.empty() && path.front() != '/', "a bundle path is empty or absolute");
  check(path.find('\0') == std::string::npos, "a bundle path holds a NUL byte");
  check(path != ".." && path.rfind("../", 0) != 0 && path.find("/../") == std::string::npos &&
            !(path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0),
        "a bundle path leaves its root");
}

// One ustar header and the padded data of an entry.
void tarEntry(std::string& out, std::string_view name, char type, std::string_view data, std::string_view link) {
  char header[512] = {};
  const size_t n = std::min<size_t>(name.size(), 99);
  name.copy(header, n);
  std::snprintf(header + 100, 8, "%07o", type == '5' ? 0755 : 0644);
  std::snprintf(header + 108, 8, "%07o", 0);
  std::snprintf(header + 116, 8, "%07o", 0);
  std::snprintf(header + 124, 12, "%011zo", type == '0' ? data.size() : size_t{0});
  std::snprintf(header + 136, 12, "%011o", 0);
  header[156] = type;
  link.copy(header + 157, std::min<size_t>(link.size(), 99));
  std::memcpy(header + 257, "ustar", 6);
  std::memcpy(header + 263, "00", 2);
  std::memset(header + 148, ' ', 8);
  unsigned sum = 0;
  for (unsigned char c : header) sum += c;
  std::snprintf(header + 148, 8, "%06o", sum);
  out.append(header, sizeof header);
  if (type == '0') {
    out.append(data);
    out.append((512 - data.size() % 512) % 512, '\0');
  }
}

std::string packed(lum::fuzz::Reader& in) {
  std::string out;
  while (!in.empty()) {
    const std::string_view line = in.until('\n');
    if (line.size() < 3 || line[1] != ' ') continue;
    const std::string_view rest = line.substr(2);
    const size_t space = rest.find(' ');
    const std::string_view path = rest.substr(0, space);
    const std::string_view extra = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    switch (line[0]) {
      case 'f': tarEntry(out, path, '0', extra, {}); break;
      case 'd': tarEntry(out, path, '5', {}, {}); break;
      case 'l': tarEntry(out, path, '2', {}, extra); break;
      case 'h': tarEntry(out, path, '1', {}, extra); break;
      case 'c': tarEntry(out, path, '3', {}, {}); break;
      default: break;
    }
  }
  out.append(1024, '\0');
  return out;
}

void checkUnpacked(const fs::path& scratch, const fs::path& bundle) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(scratch, ec))
    check(entry.path().filename() == bundle.filename(), "an entry was written beside the bundle folder");
  for (auto it = fs::recursive_directory_iterator(bundle, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    check(::lstat(it->path().c_str(), &st) == 0, "an unpacked entry vanished");
    check(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode), "an unpacked entry is a link or a device");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lum::fuzz::setUp();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  lum::fuzz::Reader in(data, size);
  const uint8_t mode = in.byte() % 3;
  if (mode == 0) {
    const std::string_view text = in.rest();
    if (auto manifest = lum::flex::parseFlexManifest(text)) {
      check(manifest->files.size() == manifest->normalised.size(), "the manifest lost a path");
      for (const auto& path : manifest->normalised) checkPath(path);
    }
    bool hostile = false;
    if (auto deleted = lum::flex::parseDeletedList(text, &hostile)) {
      check(!hostile, "a hostile deletion list was accepted");
      for (const auto& path : *deleted) checkPath(path);
    }
    return 0;
  }
  const fs::path scratch = lum::fuzz::scratchDir();
  lum::fuzz::clearScratch();
  const fs::path bundle = scratch / "bundle";
  fs::create_directories(bundle);
  const std::string bytes = mode == 1 ? std::string(in.rest()) : packed(in);
  lum::flex::extractArchiveBytes(bytes, bundle.string(), {200, 1u << 20});
  checkUnpacked(scratch, bundle);
  return 0;
}
