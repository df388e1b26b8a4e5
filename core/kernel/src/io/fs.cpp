#include "kernel/io/fs.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zorvial::kernel::fs {

std::string parent_of(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

KResult<void> create_dir_all(const std::string& path) {
  if (path.empty()) return {};
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return std::unexpected(KernelError::io_os(ENOTDIR));
  }
  std::string parent = parent_of(path);
  if (parent != path && parent != "." && parent != "/") ZV_TRY(create_dir_all(parent));
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return std::unexpected(KernelError::io_last());
  return {};
}

}  // namespace zorvial::kernel::fs
