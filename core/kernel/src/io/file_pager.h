// FilePager: a Pager over one operating-system file, with positional I/O (no file position,
// no lock) and a descriptor of the parent directory for directory syncs.
//
// On this platform full_sync and sync_dir are fsync of the file and of the directory
// descriptor: Linux fsync flushes the device cache, which is what the full sync promises.
#pragma once

#include <string>

#include "core/kernel/src/io/pager.h"

namespace zorvial::kernel {

class FilePager final : public Pager {
 public:
  // Creates the parent directory with its missing ancestors (mode 0777), opens it for
  // directory syncs, and opens or creates `path` read/write (mode 0666).
  [[nodiscard]] static KResult<std::shared_ptr<FilePager>> open(const std::string& path);
  // Opens the parent directory and `path` read-only; creates nothing.
  [[nodiscard]] static KResult<std::shared_ptr<FilePager>> open_existing(const std::string& path);

  FilePager(int fd, int dir_fd) : fd_(fd), dir_fd_(dir_fd) {}
  ~FilePager() override;
  FilePager(const FilePager&) = delete;
  FilePager& operator=(const FilePager&) = delete;

  const IoCounters* io_counters() const override { return &counters_; }
  bool is_plain_file() const override { return mode_ == 0; }
  KResult<void> read_at(uint8_t* buf, size_t len, uint64_t offset) override;
  KResult<void> write_at(const uint8_t* buf, size_t len, uint64_t offset) override;
  KResult<void> sync() override;
  KResult<void> full_sync() override;
  const char* sync_primitive_name() const override { return "fsync"; }
  KResult<void> sync_dir() override;
  KResult<uint64_t> len() override;
  KResult<void> set_len(uint64_t len) override;

  int fd() const { return fd_; }

 private:
  IoCounters counters_;
  int fd_;
  int dir_fd_;
  uint8_t mode_ = 1;
};

}  // namespace zorvial::kernel
