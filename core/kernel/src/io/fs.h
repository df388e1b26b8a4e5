// The few operating-system calls the kernel and store make outside a pager: directories, plain
// files, advisory locks, anonymous memory. Every failure is the OS error as IoError.
#pragma once

#include <string>
#include <vector>

#include "core/kernel/src/error/io_error.h"
#include "core/kernel/src/error/kernel_error.h"

namespace zorvial::kernel::fs {

// Creates `path` and its missing ancestors (mode 0777); existing directories are fine.
[[nodiscard]] KResult<void> create_dir_all(const std::string& path);
// The parent directory of `path` ("." when it has none).
std::string parent_of(const std::string& path);
bool exists(const std::string& path);
// stat of `path`: ok when it exists, else the OS error ("entity not found").
[[nodiscard]] KResult<void> stat_path(const std::string& path);
// Creates one directory (mode 0777), not its ancestors; EEXIST is an error too.
[[nodiscard]] KResult<void> create_dir(const std::string& path);
[[nodiscard]] KResult<void> remove_file(const std::string& path);

// Descriptors of plain files (close-on-exec). The caller owns the descriptor.
[[nodiscard]] KResult<int> open_read_only(const std::string& path);
// Read/write; with `create` a missing file is made with mode 0666.
[[nodiscard]] KResult<int> open_read_write(const std::string& path, bool create);
void close_fd(int fd);

// Advisory whole-file locks (flock). try_lock answers false when `wait` is off and the lock
// is busy; any other failure is the OS error.
[[nodiscard]] KResult<bool> try_lock(int fd, bool exclusive, bool wait);
// Releases the lock; a failure is ignored.
void unlock(int fd);

// Private scratch space: a directory only its owner can enter (mode 0700, EEXIST is an
// error, so an existing directory or link of that name is never used), files created
// exclusively at mode 0600 without following a link, and removal that never follows one.
[[nodiscard]] KResult<void> create_private_dir(const std::string& path);
[[nodiscard]] KResult<int> create_private_file(const std::string& path);
[[nodiscard]] KResult<int> open_read_nofollow(const std::string& path);
// rmdir of an empty directory.
[[nodiscard]] KResult<void> remove_dir(const std::string& path);

// The same scratch space reached through directory descriptors: a descriptor names the
// directory itself, so renaming or replacing a component of its path later redirects nothing
// done through it. `name` is one entry of the directory open as `dir_fd`.
//
// A descriptor of the directory at `path`, following links (for a directory the caller
// trusts, as the system temporary directory). The caller owns it (close_fd).
[[nodiscard]] KResult<int> open_dir(const std::string& path);
// Creates the directory `name` at mode 0700, then opens it without following a link and
// answers its descriptor when it is private: a directory owned by the effective user with no
// group or other permission bit. With `exclusive` an existing entry of that name is
// AlreadyExists; without it an existing private directory is used. Whatever is refused is left
// as it is, with PermissionDenied "not a private directory: a link or not a directory",
// "...: owned by user {uid}" or "...: mode {0nnn} lets other users in".
[[nodiscard]] KResult<int> open_private_dir_at(int dir_fd, const std::string& name, bool exclusive);
// create_private_file and open_read_nofollow for the entry `name`.
[[nodiscard]] KResult<int> create_private_file_at(int dir_fd, const std::string& name);
[[nodiscard]] KResult<int> open_read_nofollow_at(int dir_fd, const std::string& name);
// Removes the entry `name` and everything below it without following a link: a link (or any
// other non-directory) is unlinked itself, a directory is opened without following links,
// emptied recursively and removed. Every failure is ignored; what cannot be removed stays.
void remove_tree_nofollow_at(int dir_fd, const std::string& name);
// The system temporary directory: $TMPDIR when set and not empty, else "/tmp".
std::string temp_dir();
// Writes all n bytes, retrying short writes and interruptions.
[[nodiscard]] KResult<void> write_all(int fd, const uint8_t* buf, size_t n);
// Reads up to n bytes; 0 at the end of the file.
[[nodiscard]] KResult<size_t> read_some(int fd, uint8_t* buf, size_t n);
// The calling process's id.
int64_t process_id();

// The huge-page size large mappings are aligned to.
inline constexpr size_t kHugePageBytes = size_t{2} << 20;
// A private anonymous mapping of `len` bytes: page-aligned, and zero on first touch, so the
// operating system supplies (and zeroes) each page only when it is first used. One of 2 MiB or
// more starts on a 2 MiB boundary and is advised for huge pages, which the system may grant.
// The caller owns it and gives it back with unmap_memory(start, len). REQUIRES: len > 0.
[[nodiscard]] KResult<uint8_t*> map_zeroed_memory(size_t len);
void unmap_memory(uint8_t* start, size_t len);

// Fills `out` from the OS secure random source, at most 256 bytes per request.
[[nodiscard]] KResult<void> random_bytes(uint8_t* out, size_t n);

}  // namespace zorvial::kernel::fs
