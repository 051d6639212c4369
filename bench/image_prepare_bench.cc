// Preparing a 12-megapixel camera picture for a feedback upload (read the
// file, decode, scale to 620 pixels wide, find the highest JPEG quality under
// 204,800 bytes, encode), against the `vipsthumbnail` command with the same
// target on the same file: `vipsthumbnail photo.jpg -s 620x16384
// -o out.jpg[Q=85,strip]`. The command encodes once at a fixed quality and
// its time includes starting the process; the library's includes its quality
// search. Both are wall times (UseRealTime).
//
// The picture is made by libvips at start: colour gradients under grain, so
// it compresses like a photograph. "quality" and "bytes" report what the
// library chose; "encodes" how many encodings its search took.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "lum/platform/image_preparer.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Fixture {
  fs::path dir;
  fs::path jpeg;
  fs::path png;
  Fixture() {
    char pattern[] = "/tmp/lum-image-bench-XXXXXX";
    dir = mkdtemp(pattern);
    jpeg = dir / "photo.jpg";
    png = dir / "photo.png";
    std::ofstream(jpeg, std::ios::binary) << lum::ImagePreparer::synthesizePhoto(4000, 3000, "jpeg");
    std::ofstream(png, std::ios::binary) << lum::ImagePreparer::synthesizePhoto(4000, 3000, "png");
  }
  ~Fixture() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void prepare(benchmark::State& state, const fs::path& file) {
  lum::PreparedImage last;
  for (auto _ : state) {
    auto result = lum::ImagePreparer::prepareFile(file.string());
    if (!result.image) {
      state.SkipWithError("the picture could not be prepared");
      return;
    }
    last = std::move(*result.image);
    benchmark::DoNotOptimize(last.jpeg.data());
  }
  state.counters["quality"] = last.quality;
  state.counters["bytes"] = static_cast<double>(last.jpeg.size());
  state.counters["encodes"] = last.encodes;
}

void BM_ImagePreparerJpeg(benchmark::State& state) { prepare(state, fixture().jpeg); }
void BM_ImagePreparerPng(benchmark::State& state) { prepare(state, fixture().png); }

void vipsthumbnail(benchmark::State& state, const fs::path& file) {
  const std::string out = (fixture().dir / "out.jpg").string() + "[Q=85,strip]";
  const std::string in = file.string();
  char* argv[] = {const_cast<char*>("vipsthumbnail"), const_cast<char*>(in.c_str()), const_cast<char*>("-s"),
                  const_cast<char*>("620x16384"), const_cast<char*>("-o"), const_cast<char*>(out.c_str()), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    if (posix_spawnp(&pid, "vipsthumbnail", nullptr, nullptr, argv, environ) != 0) {
      state.SkipWithError("vipsthumbnail is not installed (libvips-tools)");
      return;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("vipsthumbnail failed");
      return;
    }
  }
  std::error_code ec;
  state.counters["bytes"] = static_cast<double>(fs::file_size(fixture().dir / "out.jpg", ec));
}

void BM_VipsthumbnailJpeg(benchmark::State& state) { vipsthumbnail(state, fixture().jpeg); }
void BM_VipsthumbnailPng(benchmark::State& state) { vipsthumbnail(state, fixture().png); }

BENCHMARK(BM_ImagePreparerJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsthumbnailJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImagePreparerPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VipsthumbnailPng)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
