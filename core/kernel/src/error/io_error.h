// An operating-system I/O error: its kind and either the OS error number or a message.
//
// Display: "<strerror> (os error N)" for an OS error, the message for a custom one, the
// kind's description for a bare kind ("entity already exists").
// Debug:   Os { code: 2, kind: NotFound, message: "No such file or directory" },
//          Custom { kind: UnexpectedEof, error: "failed to fill whole buffer" }, Kind(NotFound).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/kernel/src/base/debug_fmt.h"

namespace zorvial::kernel {

enum class IoKind : uint8_t {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  WouldBlock,
  InvalidInput,
  InvalidData,
  UnexpectedEof,
  WriteZero,
  Interrupted,
  Unsupported,
  OutOfMemory,
  StorageFull,
  Other,
};

std::string_view io_kind_name(IoKind kind);         // "NotFound"
std::string_view io_kind_description(IoKind kind);  // "entity not found"

class IoError {
 public:
  // From an errno value.
  static IoError os(int code);
  // From the current errno.
  static IoError last_os_error();
  static IoError custom(IoKind kind, std::string message);
  static IoError simple(IoKind kind);

  IoKind kind() const { return kind_; }
  std::optional<int> os_code() const {
    return repr_ == Repr::kOs ? std::optional<int>(code_) : std::nullopt;
  }
  const std::string& message() const { return message_; }

  std::string display() const;
  void debug(DebugFmt& f) const;

 private:
  enum class Repr : uint8_t { kOs, kCustom, kSimple };
  IoError(Repr repr, IoKind kind, int code, std::string message)
      : repr_(repr), kind_(kind), code_(code), message_(std::move(message)) {}

  Repr repr_;
  IoKind kind_;
  int code_;
  std::string message_;
};

IoKind io_kind_from_errno(int code);

}  // namespace zorvial::kernel
