/*
 * Gives every fuzz target a private scratch folder, a silent log, a write-or-abort file helper and
 * a reader that splits one input into pieces. The folder is made on the first call to
 * scratchDir(), which also registers its removal at exit. setUp() makes that first call up front
 * so the folder exists before any input runs. Reader only ever moves the front of its view
 * forward, so pieces it has handed out stay valid while the caller's input lives.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lum/platform/log.h"

namespace lum::fuzz {
namespace {

std::string makeScratchDir() {
  std::string base;
  // An unset or empty TMPDIR falls through to the next choice.
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) base = tmp;
  else if (std::filesystem::is_directory("/dev/shm")) base = "/dev/shm";
  else base = "/tmp";
  std::string pattern = base + "/lum-fuzz-XXXXXX";
  // mkdtemp replaces the six trailing X's in place, so on success `pattern` already holds the
  // created path.
  if (!::mkdtemp(pattern.data())) {
    std::perror("fuzz: mkdtemp");
    std::abort();
  }
  return pattern;
}

void removeScratch() {
  // The error_code overload keeps a failed removal from throwing while the process exits.
  std::error_code ec;
  std::filesystem::remove_all(scratchDir(), ec);
}

}  // namespace

const std::string& scratchDir() {
  static const std::string dir = [] {
    std::string made = makeScratchDir();
    return made;
  }();
  // The handler is registered only after `dir` is built. It therefore runs before `dir` is
  // destroyed, and removeScratch() can still read it.
  static const bool registered = [] { return std::atexit(removeScratch) == 0; }();
  (void)registered;
  return dir;
}

void setUp() {
  static const bool done = [] {
    Log::setSink([](std::string_view) {});
    scratchDir();
    return true;
  }();
  (void)done;
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The stream is closed before it is checked, so a failure while flushing also aborts.
  out.close();
  if (!out) {
    std::fprintf(stderr, "fuzz: cannot write %s\n", path.c_str());
    std::abort();
  }
}

void clearScratch(std::string_view keep) {
  std::error_code ec;
  // If the folder cannot be opened, `ec` is set and the loop runs zero times.
  for (const auto& entry : std::filesystem::directory_iterator(scratchDir(), ec)) {
    // An empty `keep` removes everything.
    if (!keep.empty() && entry.path().filename() == keep) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

uint8_t Reader::byte() {
  if (rest_.empty()) return 0;
  auto b = static_cast<uint8_t>(rest_.front());
  rest_.remove_prefix(1);
  return b;
}

uint32_t Reader::u16() {
  // The low byte is read in its own statement because the order in which the operands of `|` are
  // evaluated is unspecified. Bytes 0x34 0x12 give 0x1234, and a single remaining byte gives a
  // high byte of zero.
  uint32_t lo = byte();
  return lo | (static_cast<uint32_t>(byte()) << 8);
}

std::string_view Reader::until(char separator) {
  size_t at = rest_.find(separator);
  std::string_view piece = rest_.substr(0, at);
  // With no separator everything is consumed: "ab\ncd" gives "ab" and leaves "cd", while "ab"
  // gives "ab" and leaves nothing.
  rest_.remove_prefix(at == std::string_view::npos ? rest_.size() : at + 1);
  return piece;
}

std::string_view Reader::take(size_t n) {
  // substr clamps `n` to what remains, so an oversized request returns the rest.
  std::string_view piece = rest_.substr(0, n);
  rest_.remove_prefix(piece.size());
  return piece;
}

}  // namespace lum::fuzz
