/*
 * Creates a uniquely named directory on construction, builds paths beneath it on request, and
 * deletes the whole tree on destruction.
 */
#include "core/kernel/src/testing/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <system_error>

#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::kernel::testing {

TempDir::TempDir(std::string_view tag) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  // mkdtemp overwrites the six trailing X characters in place, so this needs a writable string and
  // becomes the real path only on success.
  std::string pattern = (base / str_cat("zv-", tag, "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr)
    panic(str_cat("a test needs a temporary directory and could not make ", pattern));
  path_ = std::move(pattern);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::sub(std::string_view name) const { return str_cat(path_, "/", name); }

}  // namespace zorvial::kernel::testing
