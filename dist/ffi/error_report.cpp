/*
 * Maps each failure to the code and the message a host sees. `set_last_error_from` is where both
 * meet: it renders the message and picks the code from the same `DbError`, then stores the two
 * together. The code functions follow the nesting of the errors, so a query error that wraps an
 * engine error that wraps a kernel error gets its code from the innermost one.
 */
#include "dist/ffi/error_report.h"

#include <variant>

#include "core/kernel/src/base/debug_fmt.h"
#include "core/kernel/src/base/str.h"

namespace zorvial::dist {

using kernel::str_cat;

// Folds storage failures into what a host can act on: a held writer lock and exhausted limits are
// busy, while a corrupt store, a corrupt WAL and a poisoned store are all damaged.
Code kernel_error_code(const kernel::KernelError& error) {
  using K = kernel::KernelError::Kind;
  switch (error.kind()) {
    case K::Io:
      return Code::kIo;
    case K::Corrupt:
      return Code::kDamaged;
    case K::TooLarge:
      return Code::kInvalid;
    case K::ReadOnly:
      return Code::kRefused;
    case K::WriterLocked:
      return Code::kBusy;
    case K::CorruptWal:
      return Code::kDamaged;
    case K::StorePoisoned:
      return Code::kDamaged;
    case K::OutOfBudget:
      return Code::kBusy;
    case K::ResourceLimit:
      return Code::kBusy;
    case K::DuplicateKey:
      return Code::kInvalid;
    case K::RangeNotEmpty:
      return Code::kInvalid;
    case K::UnsupportedFormat:
      return Code::kInternal;
  }
  // Reached only by a kind that no case names; the switch has no `default`, which lets a compiler
  // warn when an enumerator is added without a code.
  return Code::kInternal;
}

Code engine_error_code(const engine::Error& error) {
  using K = engine::Error::Kind;
  switch (error.kind()) {
    case K::InvalidInput:
      return Code::kInvalid;
    case K::NotFound:
      return Code::kInvalid;
    case K::AlreadyExists:
      return Code::kInvalid;
    case K::ReadOnly:
      return Code::kRefused;
    case K::Failed:
      return Code::kInternal;
    case K::Corrupt:
      return Code::kDamaged;
    case K::Unsupported:
      return Code::kUnsupported;
    case K::Cancelled:
      return Code::kBusy;
    case K::BudgetExceeded:
      return Code::kBusy;
    // The nested kernel error is read only under this kind.
    case K::Kernel:
      return kernel_error_code(error.kernel());
    case K::Constraint:
      return Code::kInvalid;
  }
  return Code::kInternal;
}

Code query_error_code(const engine::QueryError& error) {
  using K = engine::QueryError::Kind;
  switch (error.kind()) {
    case K::Database:
      return engine_error_code(error.database());
    case K::Cancelled:
      return Code::kBusy;
    case K::BudgetExceeded:
      return Code::kBusy;
  }
  return Code::kInternal;
}

Code ql_error_code(const lang::QlError& error) {
  using K = lang::QlError::Kind;
  switch (error.kind()) {
    case K::Refused:
      return Code::kRefused;
    case K::Unsupported:
      return Code::kUnsupported;
    case K::Engine:
      // An engine failure inside a statement counts as busy when it was stopped, and otherwise as
      // invalid input.
      return error.stopped() ? Code::kBusy : Code::kInvalid;
    case K::Syntax:
    case K::Parameter:
    case K::Sqlstate:
      return Code::kInvalid;
  }
  return Code::kInternal;
}

namespace {
// Joins several lambdas into one callable, whose overloads `std::visit` chooses from by the type
// held. An alternative that no lambda accepts fails to compile, so a new `DbError` variant needs
// an arm in both visitors below.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets `Overloaded{...}` deduce the lambda types, which cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;
}  // namespace

std::string db_error_message(const DbError& error) {
  return std::visit(Overloaded{
                        [](const lang::QlError& e) { return e.display(); },
                        [](const StatementError& e) {
                          // `get_if` gives null when the variant holds the other type, and with
                          // two alternatives that leaves the language error for `std::get`.
                          if (auto* m = std::get_if<StatementError::Message>(&e.value))
                            return m->text;
                          return std::get<lang::QlError>(e.value).display();
                        },
                        [](const engine::Error& e) { return kernel::debug_string(e); },
                        [](const engine::QueryError& e) { return kernel::debug_string(e); },
                        [](const kernel::IoError& e) { return e.display(); },
                        [](const UnknownCollection& e) {
                          return str_cat("collection `", e.collection, "` is not in the catalog");
                        },
                        [](const NoRow& e) {
                          return str_cat("no row `", e.key, "` in collection `", e.collection, "`");
                        },
                        [](const Refused& e) { return str_cat(e.call, " refused: ", e.reason); },
                    },
                    error.payload());
}

// Example: a `QueryError` of kind Database, holding an engine error of kind Kernel, holding
// WriterLocked, passes through three functions and ends as kBusy.
Code db_error_code(const DbError& error) {
  return std::visit(Overloaded{
                        [](const lang::QlError& e) { return ql_error_code(e); },
                        [](const StatementError& e) {
                          // A barrier message has no kind to look at, so it is reported as refused
                          // whatever its text says.
                          if (std::holds_alternative<StatementError::Message>(e.value))
                            return Code::kRefused;
                          return ql_error_code(std::get<lang::QlError>(e.value));
                        },
                        [](const engine::Error& e) { return engine_error_code(e); },
                        [](const engine::QueryError& e) { return query_error_code(e); },
                        [](const kernel::IoError&) { return Code::kIo; },
                        [](const UnknownCollection&) { return Code::kInvalid; },
                        [](const NoRow&) { return Code::kNoRow; },
                        [](const Refused&) { return Code::kRefused; },
                    },
                    error.payload());
}

void set_last_error_from(const DbError& error) {
  // Both arguments are computed before the call, so the slot is not touched while the message is
  // being rendered.
  set_last_error(db_error_message(error), db_error_code(error));
}

}  // namespace zorvial::dist
