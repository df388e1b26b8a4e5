/*
 * Keeps a file's bytes in a vector and, as a wrapper around another pager, injects faults by
 * counting calls. Each FaultPager read, write and sync first goes through hit, which advances that
 * operation's counter under the mutex. The arming methods set their triggers relative to those
 * counters, so a test can arm a fault midway through a run. Calls that draw no fault go on to the
 * inner pager.
 */
#include "core/kernel/src/testing/memory_pager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/kernel/src/base/panic.h"

namespace zorvial::kernel::testing {

KResult<std::optional<uint32_t>> MemoryPager::take_free_extent() {
  std::lock_guard lock(mu_);
  // An empty optional is a success that offers no page, not an error.
  if (!manages_ || free_.empty()) return std::optional<uint32_t>();
  // After pages 3 and 7 are freed in that order, the next call answers 7.
  uint32_t p = free_.back();
  free_.pop_back();
  return std::optional<uint32_t>(p);
}

KResult<void> MemoryPager::free_extent(uint32_t page_no) {
  std::lock_guard lock(mu_);
  ZV_ASSERT(manages_, "internal error: entered unreachable code");
  ZV_ASSERT(std::find(free_.begin(), free_.end(), page_no) == free_.end(), "page ", page_no,
            " freed twice");
  free_.push_back(page_no);
  return {};
}

KResult<void> MemoryPager::read_at(uint8_t* buf, size_t len, uint64_t offset) {
  std::lock_guard lock(mu_);
  counters_.read_calls.fetch_add(1);
  // Comparing len with the bytes left avoids an overflow in offset + len, and the first test keeps
  // that subtraction from wrapping.
  if (offset > bytes_.size() || len > bytes_.size() - offset) {
    // Reading 20 bytes at offset 90 of a 100-byte file copies 10 bytes and still fails, so after
    // an error buf may be partly overwritten.
    size_t avail = offset < bytes_.size() ? bytes_.size() - offset : 0;
    if (avail) std::memcpy(buf, bytes_.data() + offset, avail);
    return std::unexpected(
        KernelError(IoError::custom(IoKind::UnexpectedEof, "failed to fill whole buffer")));
  }
  if (len) std::memcpy(buf, bytes_.data() + offset, len);
  return {};
}

KResult<void> MemoryPager::write_at(const uint8_t* buf, size_t len, uint64_t offset) {
  std::lock_guard lock(mu_);
  counters_.write_calls.fetch_add(1);
  counters_.bytes_written.fetch_add(len);
  if (len == 0) return {};
  // A write past the end grows the file, and resize fills any gap with zeros.
  if (bytes_.size() < offset + len) bytes_.resize(offset + len);
  std::memcpy(bytes_.data() + offset, buf, len);
  return {};
}

KResult<uint64_t> MemoryPager::len() {
  std::lock_guard lock(mu_);
  return bytes_.size();
}

KResult<void> MemoryPager::set_len(uint64_t len) {
  std::lock_guard lock(mu_);
  bytes_.resize(len);
  return {};
}

std::vector<uint32_t> MemoryPager::free_pages() const {
  std::lock_guard lock(mu_);
  return free_;
}

std::vector<uint8_t> MemoryPager::contents() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

void MemoryPager::set_contents(std::vector<uint8_t> bytes) {
  std::lock_guard lock(mu_);
  bytes_ = std::move(bytes);
}

KernelError injected_fault() {
  return KernelError(IoError::custom(IoKind::Other, "injected fault"));
}

void FaultPager::fail_nth(Op op, uint64_t n, bool sticky) {
  std::lock_guard lock(mu_);
  auto i = static_cast<size_t>(op);
  // With 4 calls counted so far, n = 1 makes call 5 the trigger. Arming again replaces the
  // operation's earlier rule.
  fail_[i] = Rule{count_[i] + n, sticky};
}

void FaultPager::short_read_nth(uint64_t n, size_t bytes) {
  std::lock_guard lock(mu_);
  short_read_at_ = count_[0] + n;
  short_read_bytes_ = bytes;
}

void FaultPager::garble_write_nth(uint64_t n, size_t at, uint8_t mask) {
  std::lock_guard lock(mu_);
  garble_at_ = count_[1] + n;
  garble_offset_ = at;
  garble_mask_ = mask;
}

void FaultPager::clear() {
  std::lock_guard lock(mu_);
  for (auto& r : fail_) r = Rule{};
  // The counters keep running. A trigger of 0 matches no call, since hit raises the count to at
  // least 1 before it is compared.
  short_read_at_ = garble_at_ = 0;
}

uint64_t FaultPager::calls(Op op) const {
  std::lock_guard lock(mu_);
  return count_[static_cast<size_t>(op)];
}

bool FaultPager::hit(Op op) {
  auto i = static_cast<size_t>(op);
  uint64_t n = ++count_[i];
  const Rule& r = fail_[i];
  // A rule that is not sticky fires once, because the count only grows.
  return r.at != 0 && (n == r.at || (r.sticky && n > r.at));
}

KResult<void> FaultPager::read_at(uint8_t* buf, size_t len, uint64_t offset) {
  {
    std::lock_guard lock(mu_);
    if (hit(Op::kRead)) return std::unexpected(injected_fault());
    // The counter is this read's own number by now. A fail rule on the same call wins, as it
    // returned above.
    if (count_[0] == short_read_at_) {
      size_t n = std::min(len, short_read_bytes_);
      if (n) ZV_TRY(inner_->read_at(buf, n, offset));
      return std::unexpected(
          KernelError(IoError::custom(IoKind::UnexpectedEof, "failed to fill whole buffer")));
    }
  }
  return inner_->read_at(buf, len, offset);
}

KResult<void> FaultPager::write_at(const uint8_t* buf, size_t len, uint64_t offset) {
  std::vector<uint8_t> garbled;
  {
    std::lock_guard lock(mu_);
    if (hit(Op::kWrite)) return std::unexpected(injected_fault());
    // An offset outside the buffer leaves the write unchanged, and the trigger is spent all the
    // same.
    if (count_[1] == garble_at_ && garble_offset_ < len) {
      // The caller's buffer is const and must stay intact, so the byte is flipped in a copy.
      garbled.assign(buf, buf + len);
      garbled[garble_offset_] ^= garble_mask_;
    }
  }
  if (!garbled.empty()) return inner_->write_at(garbled.data(), len, offset);
  return inner_->write_at(buf, len, offset);
}

KResult<void> FaultPager::sync() {
  {
    std::lock_guard lock(mu_);
    if (hit(Op::kSync)) return std::unexpected(injected_fault());
  }
  return inner_->sync();
}

KResult<void> FaultPager::full_sync() {
  {
    std::lock_guard lock(mu_);
    // The three kinds of sync share one counter: a sync, a full_sync and a sync_dir are calls 1, 2
    // and 3 of kSync.
    if (hit(Op::kSync)) return std::unexpected(injected_fault());
  }
  return inner_->full_sync();
}

KResult<void> FaultPager::sync_dir() {
  {
    std::lock_guard lock(mu_);
    if (hit(Op::kSync)) return std::unexpected(injected_fault());
  }
  return inner_->sync_dir();
}

}  // namespace zorvial::kernel::testing
