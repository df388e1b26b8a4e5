// The spill directories of index builds: where the spill sort (spill_sort.h) keeps its run
// files, and who may reach them.
//
// Layout: <temp>/z7-index-sort/<database directory name>/z7-idxsort-<pid>-<counter>/<files>.
// <temp> is the system temporary directory as it is given; the root is spill_root_dir, the
// directory of one database below z7-index-sort (z7-index-sort itself when the database
// directory has no name); one build attempt owns one attempt directory in the root, numbered by
// one process-wide counter.
// Invariants:
//   (1) z7-index-sort and the root are created at mode 0700 when missing and used only when they
//       are directories of the effective user that no other user may enter: a link, another
//       kind of file, another user's directory or one with a group or other permission bit
//       refuses the build, and is left as it is;
//   (2) each directory is opened from the descriptor of the one above it without following a
//       link, and checked through its own descriptor, so a path component renamed or replaced
//       later redirects nothing;
//   (3) the attempt directory is created exclusively at mode 0700 in the root, so it is never
//       shared with another attempt or process; a name already taken is skipped, never entered;
//   (4) files of the attempt are created (exclusively, mode 0600) and opened relative to the
//       attempt directory's descriptor, never following a link;
//   (5) dropping the SpillDirectory removes the attempt directory with everything in it,
//       through the root's descriptor and without following a link; the root and z7-index-sort
//       stay.
// The kernel's bulk load writes its own scratch directory into the root (by its path), which
// (1) keeps closed to other users.
//
// Errors: InvalidInput "index sort: temporary directory {path}: {I/O error}" or "index sort:
// spill directory {path}: {I/O error}", the refusals of (1) among them ("not a private
// directory: a link or not a directory", "...: owned by user {uid}", "...: mode {0nnn} lets
// other users in"). Single-threaded: the spill counter is the only shared state (atomic).
#pragma once

#include <cstdint>
#include <string>

#include "core/engine/src/base/error.h"

namespace zorvial::engine {

// <temp_root>/z7-index-sort, then the last component of `database_dir` when it is a name
// (nothing for "/", ".", ".." or an empty path).
std::string spill_root_dir(const std::string& temp_root, const std::string& database_dir);
// "z7-idxsort-{pid}-{counter}".
std::string spill_dir_name(int64_t process_id, uint64_t counter);
// Takes the next value of the process-wide spill counter (starts at 0).
uint64_t take_spill_counter();
// A failed file operation as the sort's error: InvalidInput "index sort: <text>".
Error index_sort_io_error(const KernelError& error);

// One build attempt's directory, held open with the root's descriptor. Move-only; removes the
// directory when dropped (invariant 5).
class SpillDirectory {
 public:
  // Opens or creates z7-index-sort and the root of `database_dir` under `temp_root` (invariants
  // 1 and 2), then a new attempt directory in the root (3). Errors: see above.
  [[nodiscard]] static Result<SpillDirectory> create(const std::string& temp_root,
                                                     const std::string& database_dir);
  SpillDirectory(SpillDirectory&& other) noexcept;
  SpillDirectory& operator=(SpillDirectory&& other) noexcept;
  SpillDirectory(const SpillDirectory&) = delete;
  SpillDirectory& operator=(const SpillDirectory&) = delete;
  ~SpillDirectory();

  // The new file `name` in the directory, open for writing (invariant 4); the caller owns the
  // descriptor. Errors: index_sort_io_error (an existing name among them).
  [[nodiscard]] Result<int> create_file(const std::string& name) const;
  // The file `name` in the directory, open for reading without following a link; the caller
  // owns the descriptor. Errors: index_sort_io_error.
  [[nodiscard]] Result<int> open_file(const std::string& name) const;
  // The path the directory had when it was created, for messages and tests.
  const std::string& path() const { return path_; }

 private:
  SpillDirectory(int root_fd, int fd, std::string name, std::string path);
  void remove();

  int root_fd_ = -1;
  int fd_ = -1;
  std::string name_;
  std::string path_;
};

}  // namespace zorvial::engine
