// Shared plumbing of the fuzz targets: a quiet log, a scratch folder for the
// readers that only take a path, and small helpers to carve one input into
// the pieces a target needs.
//
// Each target calls lum::fuzz::setUp() once from LLVMFuzzerInitialize (or its
// first input). Everything here runs on the fuzzer's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lum::fuzz {

// Silences the library's log (a reader that refuses a file logs one line per
// input) and creates the scratch folder. Idempotent.
void setUp();

// A folder private to this process, created once under $TMPDIR (else
// /dev/shm, else /tmp) and removed with everything in it at a normal exit
// (a crash skips the exit handlers and leaves it behind).
const std::string& scratchDir();

// Writes `bytes` to `path`, replacing it; aborts when that fails, since a
// target that cannot write its input tests nothing.
void writeFile(const std::string& path, std::string_view bytes);

// Removes every entry of the scratch folder except `keep` (a file name), so
// that files a reader moves aside do not pile up across inputs.
void clearScratch(std::string_view keep = {});

// Reads an input piece by piece; every read succeeds, returning zeros or
// empty text once the input runs out.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}
  uint8_t byte();
  uint32_t u16();
  // Up to the next `separator` (dropped) or the end.
  std::string_view until(char separator);
  std::string_view take(size_t n);
  std::string_view rest() { return take(rest_.size()); }
  bool empty() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

}  // namespace lum::fuzz
