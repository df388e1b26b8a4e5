// This folder: the engine's base types: Error and QueryError (this file), the identity types, field
// kinds and small enumerations (ids.h), and lookups of named items (named.h).
//
// Error: the one error type of the engine above the page kernel; QueryError: the executor's
// narrower error (an Error, cancellation, or an exceeded budget).
//
// Kinds in their fixed order (0 to 10): InvalidInput (message), NotFound (static text),
// AlreadyExists, ReadOnly, Failed, Corrupt (message), Unsupported (message), Cancelled,
// BudgetExceeded {resource, limit, attempted}, Kernel (KernelError), Constraint {sqlstate,
// message}. The display text is the compact debug form: Kernel(WriterLocked),
// InvalidInput("scalar Text value required").
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/engine/src/base/ids.h"
#include "core/kernel/src/base/result.h"
#include "core/kernel/src/error/kernel_error.h"

namespace zorvial::engine {

using kernel::KernelError;

class Error {
 public:
  enum class Kind : uint8_t {
    InvalidInput,
    NotFound,
    AlreadyExists,
    ReadOnly,
    Failed,
    Corrupt,
    Unsupported,
    Cancelled,
    BudgetExceeded,
    Kernel,
    Constraint,
  };

  // Error::from_kernel: UnsupportedFormat becomes Unsupported with the kernel display text,
  // every other variant is wrapped as Kernel. Implicit, so ZV_TRY passes kernel results up.
  Error(KernelError e);  // NOLINT
  static Error from_kernel(KernelError e) { return Error(std::move(e)); }

  static Error invalid_input(std::string message) {
    return Error(Kind::InvalidInput, std::move(message));
  }
  static Error not_found(const char* what) { return Error(Kind::NotFound, what); }
  static Error already_exists() { return Error(Kind::AlreadyExists); }
  static Error read_only() { return Error(Kind::ReadOnly); }
  static Error failed() { return Error(Kind::Failed); }
  static Error corrupt(std::string message) { return Error(Kind::Corrupt, std::move(message)); }
  static Error unsupported(std::string message) {
    return Error(Kind::Unsupported, std::move(message));
  }
  static Error cancelled() { return Error(Kind::Cancelled); }
  static Error budget_exceeded(BudgetResource resource, uint64_t limit, uint64_t attempted);
  static Error constraint(const char* sqlstate, std::string message);

  Kind kind() const { return kind_; }
  // InvalidInput, NotFound, Corrupt, Unsupported, Constraint.
  const std::string& message() const { return message_; }
  // Kernel only.
  const KernelError& kernel() const { return *kernel_; }
  // BudgetExceeded only.
  BudgetResource resource() const { return resource_; }
  uint64_t limit() const { return limit_; }
  uint64_t attempted() const { return attempted_; }
  // Constraint only.
  const char* sqlstate() const { return sqlstate_; }

  // The compact debug form, whatever the caller asks for.
  std::string display() const;
  void debug(DebugFmt& f) const;

 private:
  explicit Error(Kind kind, std::string message = {}) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
  std::optional<KernelError> kernel_;
  BudgetResource resource_ = BudgetResource::Candidates;
  uint64_t limit_ = 0;
  uint64_t attempted_ = 0;
  const char* sqlstate_ = "";
};

class QueryError {
 public:
  enum class Kind : uint8_t { Database, Cancelled, BudgetExceeded };

  // Cancelled and BudgetExceeded become the executor's own variants; every other kind is
  // carried as Database.
  QueryError(Error e);  // NOLINT
  static QueryError cancelled() { return QueryError(Kind::Cancelled); }
  static QueryError budget_exceeded(BudgetResource resource, uint64_t limit, uint64_t attempted);

  // The engine error the statement reports: Cancelled and BudgetExceeded (same three fields)
  // as the engine kinds of those names, Database as the error it carries.
  Error to_error() const;

  Kind kind() const { return kind_; }
  const Error& database() const { return *error_; }
  BudgetResource resource() const { return resource_; }
  uint64_t limit() const { return limit_; }
  uint64_t attempted() const { return attempted_; }

  void debug(DebugFmt& f) const;

 private:
  explicit QueryError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::optional<Error> error_;
  BudgetResource resource_ = BudgetResource::Candidates;
  uint64_t limit_ = 0;
  uint64_t attempted_ = 0;
};

template <class T>
using Result = kernel::Result<T, Error>;
template <class T>
using QResult = kernel::Result<T, QueryError>;

// The two failures most code returns, ready for any Result or QResult:
// `return corrupt("index record");` (damaged stored bytes) and `return refuse("...");` (input
// the call will not take).
[[nodiscard]] inline std::unexpected<Error> corrupt(std::string message) {
  return std::unexpected(Error::corrupt(std::move(message)));
}
[[nodiscard]] inline std::unexpected<Error> refuse(std::string message) {
  return std::unexpected(Error::invalid_input(std::move(message)));
}

}  // namespace zorvial::engine
