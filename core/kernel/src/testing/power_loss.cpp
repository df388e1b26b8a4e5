/*
 * Records each write and length change before passing it to the inner pager, and replays the
 * records onto copies of the durable images to build the files after a crash. A PowerLossPager
 * asks the log first: a false answer becomes an injected fault and the inner pager is not touched.
 * One log serves all the files it wraps, so its order numbers, crash trigger and mutex span them.
 */
#include "core/kernel/src/testing/power_loss.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "core/kernel/src/testing/memory_pager.h"

namespace zorvial::kernel::testing {

KResult<std::shared_ptr<PowerLossPager>> PowerLossLog::wrap(const std::string& name,
                                                            PagerRef inner) {
  uint64_t len = ZV_TRY(inner->len());
  std::vector<uint8_t> bytes(len);
  if (len) ZV_TRY(inner->read_at(bytes.data(), len, 0));
  {
    std::lock_guard lock(mu_);
    // Wrapping a name again replaces its image and drops its pending operations.
    files_[name] = File{std::move(bytes), {}};
  }
  // shared_from_this needs a log already owned by a shared_ptr, which make() ensures. The pager
  // then keeps the log alive.
  return std::make_shared<PowerLossPager>(shared_from_this(), name, std::move(inner));
}

void PowerLossLog::mark_durable() {
  std::lock_guard lock(mu_);
  for (auto& [name, file] : files_) {
    for (const Op& op : file.pending) apply(file.durable, op);
    file.pending.clear();
  }
}

void PowerLossLog::crash_at(uint64_t n) {
  std::lock_guard lock(mu_);
  crash_at_ = n;
  // Counting restarts so that n is relative to this call, while durable images and pending
  // operations stay as they are.
  counted_ = 0;
  crashed_ = false;
}

bool PowerLossLog::crashed() const {
  std::lock_guard lock(mu_);
  return crashed_;
}

uint64_t PowerLossLog::operations() const {
  std::lock_guard lock(mu_);
  return counted_;
}

bool PowerLossLog::record(const std::string& name, Op op) {
  std::lock_guard lock(mu_);
  if (crashed_) return false;
  op.order = next_order_++;
  files_[name].pending.push_back(std::move(op));
  ++counted_;
  if (crash_at_ != 0 && counted_ == crash_at_) {
    crashed_ = true;
    return false;
  }
  return true;
}

bool PowerLossLog::sync(const std::string& name) {
  std::lock_guard lock(mu_);
  if (crashed_) return false;
  File& file = files_[name];
  // Issue order matters where writes overlap or a length change cuts off earlier bytes: the later
  // operation must win.
  for (const Op& op : file.pending) apply(file.durable, op);
  file.pending.clear();
  return true;
}

void PowerLossLog::apply(std::vector<uint8_t>& bytes, const Op& op) {
  if (op.resize) {
    // The new length travels in offset. Shrinking drops the tail, and growing adds zeros.
    bytes.resize(op.offset);
    return;
  }
  if (bytes.size() < op.offset + op.bytes.size()) bytes.resize(op.offset + op.bytes.size());
  if (!op.bytes.empty()) std::memcpy(bytes.data() + op.offset, op.bytes.data(), op.bytes.size());
}

// Applies the sectors of a write whose flag in `keep` is set; a kept sector past the end grows
// the file (the gap reads as zeros).
void PowerLossLog::apply_sectors(std::vector<uint8_t>& bytes, const Op& op,
                                 const std::vector<bool>& keep) {
  uint64_t end = op.offset + op.bytes.size();
  uint64_t at = op.offset;
  for (size_t sector = 0; at < end; ++sector) {
    // Each piece ends at the next sector boundary or at the end of the write: 1000 bytes at offset
    // 300 split into 212, 512 and 276.
    uint64_t next = std::min(end, (at / kSector + 1) * kSector);
    if (keep[sector]) {
      if (bytes.size() < next) bytes.resize(next);
      std::memcpy(bytes.data() + at, op.bytes.data() + (at - op.offset), next - at);
    }
    at = next;
  }
}

static size_t sector_count(uint64_t offset, size_t len) {
  if (len == 0) return 0;
  // For 1000 bytes at offset 300 this is 1299 / 512 - 300 / 512 + 1 = 3. It must agree with the
  // pieces apply_sectors makes, which index keep.
  return (offset + len - 1) / PowerLossLog::kSector - offset / PowerLossLog::kSector + 1;
}

std::map<std::string, std::vector<uint8_t>> PowerLossLog::crash_state(Model model,
                                                                      uint64_t seed) const {
  std::lock_guard lock(mu_);
  // The same seed over the same log state and model gives the same files, so a failing case can be
  // replayed.
  std::mt19937_64 rng(seed);
  struct Pending {
    // These point into files_, which cannot change while the lock is held.
    const std::string* file;
    const Op* op;
  };
  std::vector<Pending> all;
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& [name, file] : files_) {
    out[name] = file.durable;
    for (const Op& op : file.pending) all.push_back(Pending{&name, &op});
  }
  // The operations were gathered file by file, so sorting restores the order across files on which
  // the prefix and the last operation depend.
  std::sort(all.begin(), all.end(),
            [](const Pending& a, const Pending& b) { return a.op->order < b.op->order; });
  size_t kept = all.size();
  if (model == Model::DropAll) kept = 0;
  // The + 1 lets the prefix be anything from nothing to everything: 3 pending operations give 0 to
  // 3.
  if (model == Model::OrderedPrefix) kept = all.empty() ? 0 : rng() % (all.size() + 1);
  for (size_t i = 0; i < all.size(); ++i) {
    std::vector<uint8_t>& bytes = out[*all[i].file];
    const Op& op = *all[i].op;
    bool last = i + 1 == all.size();
    if (model == Model::RandomSubset) {
      if (op.resize) {
        if (rng() % 2) apply(bytes, op);
        continue;
      }
      std::vector<bool> keep(sector_count(op.offset, op.bytes.size()));
      for (size_t s = 0; s < keep.size(); ++s) keep[s] = rng() % 2;
      apply_sectors(bytes, op, keep);
    } else if (model == Model::TornLast && last && !op.resize) {
      size_t sectors = sector_count(op.offset, op.bytes.size());
      // With 3 sectors this is 0, 1 or 2, so the last sector of the write is lost in every case.
      size_t whole = sectors ? rng() % sectors : 0;  // fewer than all
      std::vector<bool> keep(sectors, false);
      for (size_t s = 0; s < whole; ++s) keep[s] = true;
      apply_sectors(bytes, op, keep);
    } else if (i < kept) {
      // Under TornLast a final length change also lands here and is applied whole, as it has no
      // sectors to tear.
      apply(bytes, op);
    }
  }
  return out;
}

KResult<void> PowerLossPager::write_at(const uint8_t* buf, size_t len, uint64_t offset) {
  PowerLossLog::Op op;
  op.offset = offset;
  op.bytes.assign(buf, buf + len);
  if (!log_->record(name_, std::move(op))) return std::unexpected(injected_fault());
  return inner_->write_at(buf, len, offset);
}

KResult<void> PowerLossPager::set_len(uint64_t len) {
  PowerLossLog::Op op;
  op.resize = true;
  op.offset = len;
  if (!log_->record(name_, std::move(op))) return std::unexpected(injected_fault());
  return inner_->set_len(len);
}

KResult<void> PowerLossPager::sync() {
  if (!log_->sync(name_)) return std::unexpected(injected_fault());
  return {};
}

KResult<void> PowerLossPager::sync_dir() {
  // A directory sync makes nothing durable and does not count towards crash_at; it only fails once
  // the crash has happened.
  if (log_->crashed()) return std::unexpected(injected_fault());
  return {};
}

}  // namespace zorvial::kernel::testing
