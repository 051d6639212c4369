/*
 * Creates a unique directory under the system temp directory and removes it with its contents on
 * destruction.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <system_error>
#include <vector>

namespace lum::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lumtest-XXXXXX").string();
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) std::abort();
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors go into ec, so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

}  // namespace lum::test
