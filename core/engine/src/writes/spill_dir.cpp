#include "core/engine/src/writes/spill_dir.h"

#include <atomic>
#include <utility>

#include "core/kernel/src/base/str.h"
#include "core/kernel/src/io/fs.h"

namespace zorvial::engine {

namespace fs = kernel::fs;
using kernel::str_cat;

namespace {

// Attempts at a fresh attempt directory name before giving up when every name is taken.
constexpr int kDirAttempts = 64;

std::atomic<uint64_t> g_spill_counter{0};

// The last component of `database_dir` when it is a name, else empty; trailing separators and
// "." components are ignored.
std::string database_name(const std::string& database_dir) {
  std::string path = database_dir;
  for (;;) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path.size() >= 2 && path.ends_with("/.")) {
      path.resize(path.size() - 2);
      continue;
    }
    break;
  }
  auto slash = path.find_last_of('/');
  std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
  return last == "." || last == ".." ? std::string() : last;
}

std::string io_text(const KernelError& error) {
  return error.kind() == KernelError::Kind::Io ? error.io().display() : error.display();
}

Error directory_error(const char* what, const std::string& path, const KernelError& error) {
  return Error::invalid_input(str_cat("index sort: ", what, " ", path, ": ", io_text(error)));
}

bool already_exists(const KernelError& e) {
  return e.kind() == KernelError::Kind::Io && e.io().kind() == kernel::IoKind::AlreadyExists;
}

// Closes a directory descriptor unless it was handed on.
struct DirGuard {
  int fd;
  ~DirGuard() { fs::close_fd(fd); }
  int release() { return std::exchange(fd, -1); }
};

}  // namespace

std::string spill_root_dir(const std::string& temp_root, const std::string& database_dir) {
  std::string root = str_cat(temp_root, "/z7-index-sort");
  std::string name = database_name(database_dir);
  return name.empty() ? root : str_cat(root, "/", name);
}

std::string spill_dir_name(int64_t process_id, uint64_t counter) {
  return str_cat("z7-idxsort-", process_id, "-", counter);
}

uint64_t take_spill_counter() { return g_spill_counter.fetch_add(1); }

Error index_sort_io_error(const KernelError& error) {
  return Error::invalid_input(str_cat("index sort: ", io_text(error)));
}

Result<SpillDirectory> SpillDirectory::create(const std::string& temp_root,
                                              const std::string& database_dir) {
  // The temporary directory is the system's (or the caller's, through $TMPDIR): made when
  // missing and used as it is; only what the spill makes below it must be private.
  auto temp = [&]() -> kernel::KResult<int> {
    ZV_TRY(fs::create_dir_all(temp_root));
    return fs::open_dir(temp_root);
  }();
  if (!temp)
    return std::unexpected(directory_error("temporary directory", temp_root, temp.error()));
  DirGuard parent{*temp};
  std::string path = temp_root;
  // z7-index-sort, then the database's own directory below it: each opened from the one above.
  std::string name = database_name(database_dir);
  for (const std::string& component : {std::string("z7-index-sort"), name}) {
    if (component.empty()) continue;
    path = str_cat(path, "/", component);
    auto opened = fs::open_private_dir_at(parent.fd, component, false);
    if (!opened) return std::unexpected(directory_error("spill directory", path, opened.error()));
    fs::close_fd(parent.fd);
    parent.fd = *opened;
  }
  // A name that exists already (left by a crashed process) is never entered: take the next
  // counter value instead.
  for (int attempt = 0;; ++attempt) {
    std::string attempt_name = spill_dir_name(fs::process_id(), take_spill_counter());
    std::string attempt_path = str_cat(path, "/", attempt_name);
    auto made = fs::open_private_dir_at(parent.fd, attempt_name, true);
    if (made) {
      return SpillDirectory(parent.release(), *made, std::move(attempt_name),
                            std::move(attempt_path));
    }
    if (!already_exists(made.error()) || attempt + 1 == kDirAttempts)
      return std::unexpected(directory_error("spill directory", attempt_path, made.error()));
  }
}

SpillDirectory::SpillDirectory(int root_fd, int fd, std::string name, std::string path)
    : root_fd_(root_fd), fd_(fd), name_(std::move(name)), path_(std::move(path)) {}

SpillDirectory::SpillDirectory(SpillDirectory&& other) noexcept
    : root_fd_(std::exchange(other.root_fd_, -1)),
      fd_(std::exchange(other.fd_, -1)),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {}

SpillDirectory& SpillDirectory::operator=(SpillDirectory&& other) noexcept {
  if (this != &other) {
    remove();
    root_fd_ = std::exchange(other.root_fd_, -1);
    fd_ = std::exchange(other.fd_, -1);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
  }
  return *this;
}

SpillDirectory::~SpillDirectory() { remove(); }

void SpillDirectory::remove() {
  if (fd_ < 0) return;
  fs::close_fd(fd_);
  fs::remove_tree_nofollow_at(root_fd_, name_);
  fs::close_fd(root_fd_);
  fd_ = -1;
  root_fd_ = -1;
}

Result<int> SpillDirectory::create_file(const std::string& name) const {
  auto fd = fs::create_private_file_at(fd_, name);
  if (!fd) return std::unexpected(index_sort_io_error(fd.error()));
  return *fd;
}

Result<int> SpillDirectory::open_file(const std::string& name) const {
  auto fd = fs::open_read_nofollow_at(fd_, name);
  if (!fd) return std::unexpected(index_sort_io_error(fd.error()));
  return *fd;
}

}  // namespace zorvial::engine
