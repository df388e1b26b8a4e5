/*
 * Builds I/O errors in three forms and renders them as text. An OS error keeps its errno and
 * derives its kind from it once, when built; a custom error carries a kind and its own message; a
 * simple one has only the kind. display() and debug() then switch on the form, and the OS message
 * is looked up at that moment rather than stored.
 */
#include "core/kernel/src/error/io_error.h"

#include <cerrno>
#include <cstring>

#include "core/kernel/src/base/str.h"

namespace zorvial::kernel {

// These spellings are what debug() prints. The switch has no default, so compilers that check enum
// switches can warn when a new kind is left out; the final return covers a value outside the enum.
std::string_view io_kind_name(IoKind kind) {
  switch (kind) {
    case IoKind::NotFound:
      return "NotFound";
    case IoKind::PermissionDenied:
      return "PermissionDenied";
    case IoKind::AlreadyExists:
      return "AlreadyExists";
    case IoKind::WouldBlock:
      return "WouldBlock";
    case IoKind::InvalidInput:
      return "InvalidInput";
    case IoKind::InvalidData:
      return "InvalidData";
    case IoKind::UnexpectedEof:
      return "UnexpectedEof";
    case IoKind::WriteZero:
      return "WriteZero";
    case IoKind::Interrupted:
      return "Interrupted";
    case IoKind::Unsupported:
      return "Unsupported";
    case IoKind::OutOfMemory:
      return "OutOfMemory";
    case IoKind::StorageFull:
      return "StorageFull";
    case IoKind::Other:
      return "Other";
  }
  return "Other";
}

// Serves as the whole display text of a simple error, so simple(IoKind::StorageFull) shows "no
// storage space".
std::string_view io_kind_description(IoKind kind) {
  switch (kind) {
    case IoKind::NotFound:
      return "entity not found";
    case IoKind::PermissionDenied:
      return "permission denied";
    case IoKind::AlreadyExists:
      return "entity already exists";
    case IoKind::WouldBlock:
      return "operation would block";
    case IoKind::InvalidInput:
      return "invalid input parameter";
    case IoKind::InvalidData:
      return "invalid data";
    case IoKind::UnexpectedEof:
      return "unexpected end of file";
    case IoKind::WriteZero:
      return "write zero";
    case IoKind::Interrupted:
      return "operation interrupted";
    case IoKind::Unsupported:
      return "unsupported";
    case IoKind::OutOfMemory:
      return "out of memory";
    case IoKind::StorageFull:
      return "no storage space";
    case IoKind::Other:
      return "other error";
  }
  return "other error";
}

// Several codes may share a kind, such as EPERM and EACCES, and an unlisted one such as EIO
// becomes Other; os_code() still tells them apart. InvalidData, UnexpectedEof and WriteZero never
// come from here, so they need custom() or simple().
IoKind io_kind_from_errno(int code) {
  switch (code) {
    case ENOENT:
      return IoKind::NotFound;
    case EPERM:
    case EACCES:
      return IoKind::PermissionDenied;
    case EEXIST:
      return IoKind::AlreadyExists;
    case EAGAIN:
      return IoKind::WouldBlock;
    case EINVAL:
      return IoKind::InvalidInput;
    case EINTR:
      return IoKind::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP:
      return IoKind::Unsupported;
    case ENOMEM:
      return IoKind::OutOfMemory;
    case ENOSPC:
      return IoKind::StorageFull;
    default:
      return IoKind::Other;
  }
}

IoError IoError::os(int code) { return IoError(Repr::kOs, io_kind_from_errno(code), code, {}); }

// Must be called right after the failing call, since a later library call may overwrite errno.
IoError IoError::last_os_error() { return os(errno); }

// The code is stored as 0 but not exposed: os_code() answers none for this form.
IoError IoError::custom(IoKind kind, std::string message) {
  return IoError(Repr::kCustom, kind, 0, std::move(message));
}

IoError IoError::simple(IoKind kind) { return IoError(Repr::kSimple, kind, 0, {}); }

namespace {
// The returned string is a copy, so it stays valid after buf goes out of scope.
std::string os_message(int code) {
  char buf[256];
  // GNU strerror_r answers a pointer that may or may not be buf.
  return std::string(strerror_r(code, buf, sizeof buf));
}
}  // namespace

// On Linux, os(17) gives "File exists (os error 17)".
std::string IoError::display() const {
  switch (repr_) {
    case Repr::kOs:
      return str_cat(os_message(code_), " (os error ", code_, ")");
    case Repr::kCustom:
      return message_;
    case Repr::kSimple:
      return std::string(io_kind_description(kind_));
  }
  return {};
}

// Only the OS form prints a code. Messages go through quoted(), while kinds are printed as bare
// names.
void IoError::debug(DebugFmt& f) const {
  switch (repr_) {
    case Repr::kOs:
      f.begin_struct("Os");
      f.field("code", [&](DebugFmt& g) { g.number(static_cast<int64_t>(code_)); });
      f.field("kind", [&](DebugFmt& g) { g.text(io_kind_name(kind_)); });
      f.field("message", [&](DebugFmt& g) { g.quoted(os_message(code_)); });
      f.end_struct();
      return;
    case Repr::kCustom:
      f.begin_struct("Custom");
      f.field("kind", [&](DebugFmt& g) { g.text(io_kind_name(kind_)); });
      f.field("error", [&](DebugFmt& g) { g.quoted(message_); });
      f.end_struct();
      return;
    case Repr::kSimple:
      f.tuple("Kind", [&](DebugFmt& g) { g.text(io_kind_name(kind_)); });
      return;
  }
}

}  // namespace zorvial::kernel
