// Power-loss simulation for crash tests.
//
// A PowerLossLog keeps, for each file it wraps, the contents as of the file's last sync (the
// durable image) and every write and length change made since, in the order they were issued
// across all files. The wrapped pagers pass every operation through to the real file, so the
// process under test sees its own writes; a sync only moves the file's pending operations
// into its durable image (nothing is synced for real). At any point the log can build the
// files a power loss would leave, under one of these models:
//
//   DropAll        every pending operation lost;
//   OrderedPrefix  the pending operations persisted in issue order up to a chosen point;
//   TornLast       all pending operations persisted, the last one only as a prefix of its
//                  sectors;
//   KeepAll        every pending operation persisted (what a killed process leaves);
//   RandomSubset   each pending sector write and each length change kept or lost on its own,
//                  so later operations may persist while earlier ones do not.
//
// Sectors are 512-byte ranges aligned to file offsets; a sector is persisted whole or not at
// all. A crash armed with `crash_at` takes effect at the n-th mutating operation: that
// operation is recorded (it may persist, whole or torn) and fails, and every later write,
// length change or sync fails too, as if the process had died there.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/kernel/src/io/pager.h"

namespace zorvial::kernel::testing {

class PowerLossPager;

class PowerLossLog : public std::enable_shared_from_this<PowerLossLog> {
 public:
  enum class Model { DropAll, OrderedPrefix, TornLast, KeepAll, RandomSubset };
  static constexpr uint64_t kSector = 512;

  static std::shared_ptr<PowerLossLog> make() {
    return std::shared_ptr<PowerLossLog>(new PowerLossLog());
  }

  // Wraps `inner` as file `name`; its current contents become its durable image.
  [[nodiscard]] KResult<std::shared_ptr<PowerLossPager>> wrap(const std::string& name,
                                                              PagerRef inner);
  // Treats every file as synced now.
  void mark_durable();
  // The n-th (1-based) mutating operation from now crashes; 0 disarms.
  void crash_at(uint64_t n);
  bool crashed() const;
  // Mutating operations (writes and length changes) recorded since the last crash_at.
  uint64_t operations() const;

  // The contents of every file after a power loss now, under `model`; `seed` makes the
  // model's choices.
  std::map<std::string, std::vector<uint8_t>> crash_state(Model model, uint64_t seed) const;

 private:
  friend class PowerLossPager;
  PowerLossLog() = default;

  struct Op {
    uint64_t order = 0;          // issue order across files
    bool resize = false;         // a length change, else a write
    uint64_t offset = 0;         // write offset, or the new length
    std::vector<uint8_t> bytes;  // written bytes
  };
  struct File {
    std::vector<uint8_t> durable;
    std::vector<Op> pending;
  };

  // Records a mutating operation; false when the process has crashed (the caller fails).
  bool record(const std::string& name, Op op);
  bool sync(const std::string& name);
  static void apply(std::vector<uint8_t>& bytes, const Op& op);
  static void apply_sectors(std::vector<uint8_t>& bytes, const Op& op,
                            const std::vector<bool>& keep);

  mutable std::mutex mu_;
  std::map<std::string, File> files_;
  uint64_t next_order_ = 0;
  uint64_t counted_ = 0;
  uint64_t crash_at_ = 0;
  bool crashed_ = false;
};

class PowerLossPager final : public Pager {
 public:
  PowerLossPager(std::shared_ptr<PowerLossLog> log, std::string name, PagerRef inner)
      : log_(std::move(log)), name_(std::move(name)), inner_(std::move(inner)) {}

  const IoCounters* io_counters() const override { return inner_->io_counters(); }
  KResult<void> read_at(uint8_t* buf, size_t len, uint64_t offset) override {
    return inner_->read_at(buf, len, offset);
  }
  KResult<void> write_at(const uint8_t* buf, size_t len, uint64_t offset) override;
  KResult<void> sync() override;
  KResult<void> full_sync() override { return sync(); }
  const char* sync_primitive_name() const override { return "simulated"; }
  KResult<void> sync_dir() override;
  KResult<uint64_t> len() override { return inner_->len(); }
  KResult<void> set_len(uint64_t len) override;

 private:
  std::shared_ptr<PowerLossLog> log_;
  std::string name_;
  PagerRef inner_;
};

}  // namespace zorvial::kernel::testing
