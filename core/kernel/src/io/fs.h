// The few file-system calls the store makes outside a pager: directories, plain files,
// advisory locks. Every failure is the OS error as IoError.
#pragma once

#include <string>
#include <vector>

#include "kernel/error/io_error.h"
#include "kernel/error/kernel_error.h"

namespace zorvial::kernel::fs {

// Creates `path` and its missing ancestors (mode 0777); existing directories are fine.
[[nodiscard]] KResult<void> create_dir_all(const std::string& path);
// The parent directory of `path` ("." when it has none).
std::string parent_of(const std::string& path);
bool exists(const std::string& path);

}  // namespace zorvial::kernel::fs
