// Installing offline web bundles, against `bsdtar -x` of the same archive
// into an empty folder: a full archive of 2,000 files, and an incremental one
// of 200 files over an installed 2,000-file bundle. Our figure includes the
// unpacking, the manifest check, the staging copy (incremental) and the swap;
// bsdtar's includes starting the process. Besides the wall time, each
// benchmark counts the processor time (user + system) of the work measured:
// this thread's for the library, the child's for bsdtar, so that the two
// compare on a machine that other work keeps busy.
//
//   flex_install_bench --benchmark_filter=Full|Incremental
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "flex_archive_writer.h"
#include "lum/flex/lm_flex_utility.h"
#include "lum/platform/log.h"
#include "lum/platform/settings.h"
#include "lum/store/lm_user_info_store.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using lum::sandbox::ArchiveEntry;

constexpr int kFiles = 2000;
constexpr int kChanged = 200;

std::string page(int i, int version) {
  std::string text = "<html><body>page " + std::to_string(i) + " v" + std::to_string(version) + "</body></html>\n";
  while (text.size() < 2048) text += "<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit.</p>\n";
  return text;
}

std::string pathOf(int i) { return "pages/" + std::to_string(i / 20) + "/page" + std::to_string(i) + ".html"; }

struct Fixture {
  lum::test::TempDir dir;
  std::string full, incremental;
  std::shared_ptr<lum::LMFlexUtility> utility;

  Fixture() {
    lum::Log::setSink([](std::string_view) {});
    lum::Settings::install(std::make_shared<const lum::Settings>(lum::Json{
        {"dataDirectory", (dir.path() / "data").string()},
        {"flex", {{"shippedRoot", (dir.path() / "shipped").string()}}}}));
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < kFiles; ++i) files.emplace_back(pathOf(i), page(i, 1));
    full = write("full.zip", lum::sandbox::buildArchive(lum::sandbox::bundleEntries("1.0", files)));
    std::vector<std::string> list;
    for (const auto& [path, content] : files) list.push_back(path);
    std::vector<ArchiveEntry> changed = {{"manifest.json", lum::toJsonText(lum::sandbox::bundleManifest("1.1", list))}};
    for (int i = 0; i < kChanged; ++i) changed.push_back({pathOf(i * (kFiles / kChanged)), page(i, 2)});
    incremental = write("incr.zip", lum::sandbox::buildArchive(changed));
    utility = lum::LMFlexUtility::create();
  }

  std::string write(const char* name, const std::string& bytes) {
    const std::string path = dir.file(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture();
  return *f;
}

double cpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Adds the processor time of what `run` does (on this thread, or in children) to `total`.
template <typename F>
void timed(int who, double& total, F&& run) {
  const double before = cpuSeconds(who);
  run();
  total += cpuSeconds(who) - before;
}

void report(benchmark::State& state, double cpu) {
  state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3 / static_cast<double>(state.iterations()));
}

void expectInstalled(benchmark::State& state, const lum::LMFlexUpdateOutcome& outcome) {
  if (outcome.result != lum::LMFlexUpdateOutcome::Result::kInstalled) state.SkipWithError(outcome.reason.c_str());
}

void bsdtar(benchmark::State& state, const std::string& archive) {
  const fs::path out = fixture().dir.path() / "bsdtar";
  const std::string command = "bsdtar -x -f " + archive + " -C " + out.string();
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    state.ResumeTiming();
    timed(RUSAGE_CHILDREN, cpu, [&] {
      if (std::system(command.c_str()) != 0) state.SkipWithError("bsdtar failed (is libarchive-tools installed?)");
    });
  }
  report(state, cpu);
}

void BM_FlexApplyFull(benchmark::State& state) {
  Fixture& f = fixture();
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.utility->cleanLocalRoot();
    state.ResumeTiming();
    timed(RUSAGE_THREAD, cpu, [&] { expectInstalled(state, f.utility->applyArchiveFile(f.full, false)); });
  }
  report(state, cpu);
}
BENCHMARK(BM_FlexApplyFull)->Unit(benchmark::kMillisecond)->UseRealTime();

// The full archive over an installed bundle (the old tree is removed too).
void BM_FlexApplyFullOverInstalled(benchmark::State& state) {
  Fixture& f = fixture();
  expectInstalled(state, f.utility->applyArchiveFile(f.full, false));
  double cpu = 0;
  for (auto _ : state)
    timed(RUSAGE_THREAD, cpu, [&] { expectInstalled(state, f.utility->applyArchiveFile(f.full, false)); });
  report(state, cpu);
}
BENCHMARK(BM_FlexApplyFullOverInstalled)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BsdtarFull(benchmark::State& state) { bsdtar(state, fixture().full); }
BENCHMARK(BM_BsdtarFull)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlexApplyIncremental(benchmark::State& state) {
  Fixture& f = fixture();
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    expectInstalled(state, f.utility->applyArchiveFile(f.full, false));
    state.ResumeTiming();
    timed(RUSAGE_THREAD, cpu, [&] { expectInstalled(state, f.utility->applyArchiveFile(f.incremental, true)); });
  }
  report(state, cpu);
}
BENCHMARK(BM_FlexApplyIncremental)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BsdtarIncremental(benchmark::State& state) { bsdtar(state, fixture().incremental); }
BENCHMARK(BM_BsdtarIncremental)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
