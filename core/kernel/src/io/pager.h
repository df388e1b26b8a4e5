// This folder: how the kernel and the store reach files: the Pager interface (this file), FilePager
// over one operating-system file (file_pager.h), and the file-system helpers (fs.h): directories,
// plain files, advisory locks, anonymous memory, and private scratch directories and files, also
// reached through directory descriptors with the owner and mode checked, whose removal never
// follows a link.
//
// Pager: an abstract file of pages with positional reads and writes, syncs, a length and,
// optionally, its own page allocation. The pool and the store reach files only through it.
//
// Thread-safety: implementations may be called from several threads; those with state keep
// it behind their own lock or in atomics. Shared by reference count (std::shared_ptr).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "core/kernel/src/error/kernel_error.h"
#include "core/kernel/src/page/page.h"

namespace zorvial::kernel {

// Call counts and bytes written of an underlying file.
struct IoCounters {
  std::atomic<uint64_t> write_calls{0};
  std::atomic<uint64_t> bytes_written{0};
  std::atomic<uint64_t> read_calls{0};
};

class Pager {
 public:
  virtual ~Pager() = default;

  // True when the pager hands out and takes back pages itself (take/free_extent).
  virtual bool manages_allocation() const { return false; }
  // A freed page to reuse, or none.
  [[nodiscard]] virtual KResult<std::optional<uint32_t>> take_free_extent() {
    return std::optional<uint32_t>();
  }
  // Takes back a page. REQUIRES: manages_allocation().
  [[nodiscard]] virtual KResult<void> free_extent(uint32_t page_no);
  virtual const IoCounters* io_counters() const { return nullptr; }
  // Every pager of this system answers false; nothing consults it.
  virtual bool is_plain_file() const { return false; }

  // Fills all `len` bytes from `offset`.
  [[nodiscard]] virtual KResult<void> read_at(uint8_t* buf, size_t len, uint64_t offset) = 0;
  // Writes all `len` bytes at `offset`.
  [[nodiscard]] virtual KResult<void> write_at(const uint8_t* buf, size_t len, uint64_t offset) = 0;
  // Writes one page image that was just sealed, with the values of that seal: a pager that
  // checks or checksums what it is given takes them from here instead of reading the page
  // again. REQUIRES: `seal` is what PageHeader::seal answered for these bytes. The default is
  // write_at of the page.
  [[nodiscard]] virtual KResult<void> write_sealed_page(const uint8_t* page, uint64_t offset,
                                                        PageHeader::Seal seal);
  // Makes written data durable in the ordinary way.
  [[nodiscard]] virtual KResult<void> sync() = 0;
  // Makes written data durable on the storage device itself.
  [[nodiscard]] virtual KResult<void> full_sync() = 0;
  virtual const char* sync_primitive_name() const = 0;
  // Makes the file's directory entry durable.
  [[nodiscard]] virtual KResult<void> sync_dir() = 0;
  [[nodiscard]] virtual KResult<uint64_t> len() = 0;
  [[nodiscard]] virtual KResult<void> set_len(uint64_t len) = 0;
};

using PagerRef = std::shared_ptr<Pager>;

}  // namespace zorvial::kernel
