// A private temporary directory for tests and benchmarks: made empty under the system
// temporary directory (TMPDIR, else /tmp) with mode 0700, removed with everything in it when
// the object goes. Removal does not follow links.
#pragma once

#include <string>
#include <string_view>

namespace zorvial::kernel::testing {

class TempDir {
 public:
  // `tag` names the directory ("zv-<tag>-XXXXXX") so a leftover one shows whose it was. A
  // directory that cannot be made is a panic: the test cannot run without it.
  explicit TempDir(std::string_view tag = "test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the directory (nothing is created).
  std::string sub(std::string_view name) const;

 private:
  std::string path_;
};

}  // namespace zorvial::kernel::testing
