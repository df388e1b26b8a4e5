// This folder: the kernel's errors: KernelError (this file) and IoError (io_error.h), the
// operating-system I/O error that its Io variant carries.
//
// KernelError: the one error type of the page kernel and of the store's durable layer.
//
// Variants in their fixed order (0 to 11): Io, Corrupt {page_no, why}, TooLarge, ReadOnly,
// WriterLocked, CorruptWal {offset, why}, StorePoisoned, OutOfBudget, ResourceLimit (text),
// DuplicateKey, RangeNotEmpty, UnsupportedFormat {found}. The `why` and limit texts are
// static strings chosen where the failure is detected, never built at run time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/kernel/src/base/debug_fmt.h"
#include "core/kernel/src/base/result.h"
#include "core/kernel/src/error/io_error.h"

namespace zorvial::kernel {

class KernelError {
 public:
  enum class Kind : uint8_t {
    Io,
    Corrupt,
    TooLarge,
    ReadOnly,
    WriterLocked,
    CorruptWal,
    StorePoisoned,
    OutOfBudget,
    ResourceLimit,
    DuplicateKey,
    RangeNotEmpty,
    UnsupportedFormat,
  };

  // An OS I/O error converts implicitly, so file operations pass failures on unchanged.
  KernelError(IoError io) : kind_(Kind::Io), io_(std::move(io)) {}  // NOLINT

  static KernelError io_os(int code) { return KernelError(IoError::os(code)); }
  static KernelError io_last() { return KernelError(IoError::last_os_error()); }
  static KernelError corrupt(uint32_t page_no, const char* why) {
    KernelError e(Kind::Corrupt);
    e.page_no_ = page_no;
    e.why_ = why;
    return e;
  }
  static KernelError corrupt_wal(uint64_t offset, const char* why) {
    KernelError e(Kind::CorruptWal);
    e.offset_ = offset;
    e.why_ = why;
    return e;
  }
  static KernelError resource_limit(const char* what) {
    KernelError e(Kind::ResourceLimit);
    e.why_ = what;
    return e;
  }
  static KernelError unsupported_format(uint16_t found) {
    KernelError e(Kind::UnsupportedFormat);
    e.found_ = found;
    return e;
  }
  static KernelError too_large() { return KernelError(Kind::TooLarge); }
  static KernelError read_only() { return KernelError(Kind::ReadOnly); }
  static KernelError writer_locked() { return KernelError(Kind::WriterLocked); }
  static KernelError store_poisoned() { return KernelError(Kind::StorePoisoned); }
  static KernelError out_of_budget() { return KernelError(Kind::OutOfBudget); }
  static KernelError duplicate_key() { return KernelError(Kind::DuplicateKey); }
  static KernelError range_not_empty() { return KernelError(Kind::RangeNotEmpty); }

  Kind kind() const { return kind_; }
  // Io only.
  const IoError& io() const { return *io_; }
  // Corrupt only.
  uint32_t page_no() const { return page_no_; }
  // Corrupt and CorruptWal: the reason; ResourceLimit: the limit's text.
  const char* why() const { return why_; }
  // CorruptWal only.
  uint64_t offset() const { return offset_; }
  // UnsupportedFormat only.
  uint16_t found() const { return found_; }

  std::string display() const;
  void debug(DebugFmt& f) const;

  bool operator==(const KernelError& other) const { return display() == other.display(); }

 private:
  explicit KernelError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::optional<IoError> io_;
  uint32_t page_no_ = 0;
  uint16_t found_ = 0;
  uint64_t offset_ = 0;
  const char* why_ = "";
};

template <class T>
using KResult = Result<T, KernelError>;

}  // namespace zorvial::kernel
