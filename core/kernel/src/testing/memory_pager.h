// This folder: test support for the tests and benchmarks of every library: in-memory and
// fault-injecting pagers (this file), the power-loss log that builds the files a power loss would
// leave (power_loss.h), private temporary directories (temp_dir.h) and the child process that crash
// tests kill with SIGKILL (killed_child.h).
//
// Test pagers for the kernel and store tests.
//
// MemoryPager: a file of bytes in memory; optionally manages page allocation with a LIFO free
// list so tests can check that freed pages come back.
// FaultPager: wraps another pager and fails the n-th read, write or sync, shortens reads, or
// garbles written bytes, as a test arranges.
#pragma once

#include <mutex>
#include <set>
#include <vector>

#include "core/kernel/src/io/pager.h"

namespace zorvial::kernel::testing {

class MemoryPager final : public Pager {
 public:
  explicit MemoryPager(bool manages_allocation = false) : manages_(manages_allocation) {}

  bool manages_allocation() const override { return manages_; }
  KResult<std::optional<uint32_t>> take_free_extent() override;
  KResult<void> free_extent(uint32_t page_no) override;
  const IoCounters* io_counters() const override { return &counters_; }
  KResult<void> read_at(uint8_t* buf, size_t len, uint64_t offset) override;
  KResult<void> write_at(const uint8_t* buf, size_t len, uint64_t offset) override;
  KResult<void> sync() override { return {}; }
  KResult<void> full_sync() override { return {}; }
  const char* sync_primitive_name() const override { return "memory"; }
  KResult<void> sync_dir() override { return {}; }
  KResult<uint64_t> len() override;
  KResult<void> set_len(uint64_t len) override;

  // The free list, oldest first.
  std::vector<uint32_t> free_pages() const;
  std::vector<uint8_t> contents() const;
  void set_contents(std::vector<uint8_t> bytes);

 private:
  mutable std::mutex mu_;
  bool manages_;
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> free_;
  IoCounters counters_;
};

class FaultPager final : public Pager {
 public:
  enum class Op { kRead, kWrite, kSync };

  explicit FaultPager(PagerRef inner) : inner_(std::move(inner)) {}

  // Fail the n-th (1-based, counted from now) call of `op` and, when `sticky`, every later one.
  void fail_nth(Op op, uint64_t n, bool sticky = false);
  // The n-th read returns only `bytes` bytes and then reports the end of the file.
  void short_read_nth(uint64_t n, size_t bytes);
  // The n-th write has byte `at` of its buffer XOR-ed with `mask` before it reaches the file.
  void garble_write_nth(uint64_t n, size_t at, uint8_t mask = 0xFF);
  void clear();
  uint64_t calls(Op op) const;

  bool manages_allocation() const override { return inner_->manages_allocation(); }
  KResult<std::optional<uint32_t>> take_free_extent() override {
    return inner_->take_free_extent();
  }
  KResult<void> free_extent(uint32_t page_no) override { return inner_->free_extent(page_no); }
  const IoCounters* io_counters() const override { return inner_->io_counters(); }
  KResult<void> read_at(uint8_t* buf, size_t len, uint64_t offset) override;
  KResult<void> write_at(const uint8_t* buf, size_t len, uint64_t offset) override;
  KResult<void> sync() override;
  KResult<void> full_sync() override;
  const char* sync_primitive_name() const override { return inner_->sync_primitive_name(); }
  KResult<void> sync_dir() override;
  KResult<uint64_t> len() override { return inner_->len(); }
  KResult<void> set_len(uint64_t len) override { return inner_->set_len(len); }

  const PagerRef& inner() const { return inner_; }

 private:
  struct Rule {
    uint64_t at = 0;  // call number that triggers, 0 = none
    bool sticky = false;
  };
  bool hit(Op op);

  mutable std::mutex mu_;
  PagerRef inner_;
  uint64_t count_[3] = {0, 0, 0};
  Rule fail_[3];
  uint64_t short_read_at_ = 0;
  size_t short_read_bytes_ = 0;
  uint64_t garble_at_ = 0;
  size_t garble_offset_ = 0;
  uint8_t garble_mask_ = 0;
};

// The error an injected failure answers.
KernelError injected_fault();

}  // namespace zorvial::kernel::testing
