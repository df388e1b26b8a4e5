/*
 * Builds the two error types, converts between them and renders both through DebugFmt. A kernel
 * failure enters as an Error, may be narrowed to a QueryError while a statement executes, and is
 * widened again by to_error(). The kind decides which of the remaining fields hold meaningful
 * values, so code must look at the kind before reading a payload.
 */
#include "core/engine/src/base/error.h"

namespace zorvial::engine {

Error::Error(KernelError e) : kind_(Kind::Kernel) {
  if (e.kind() == KernelError::Kind::UnsupportedFormat) {
    kind_ = Kind::Unsupported;
    // The kernel error is reduced to its text here and kernel_ stays empty, so kernel() may be
    // dereferenced only when the kind is Kernel.
    message_ = e.display();
  } else {
    kernel_ = std::move(e);
  }
}

Error Error::budget_exceeded(BudgetResource resource, uint64_t limit, uint64_t attempted) {
  Error e(Kind::BudgetExceeded);
  e.resource_ = resource;
  e.limit_ = limit;
  e.attempted_ = attempted;
  return e;
}

Error Error::constraint(const char* sqlstate, std::string message) {
  Error e(Kind::Constraint, std::move(message));
  // Only the pointer is stored, so the SQLSTATE text must outlive the error and its copies; a
  // string literal does.
  e.sqlstate_ = sqlstate;
  return e;
}

std::string Error::display() const { return kernel::debug_string(*this); }

namespace {
// Shared by Error and QueryError, so an exceeded budget prints the same from either type.
void debug_budget(DebugFmt& f, BudgetResource r, uint64_t limit, uint64_t attempted) {
  f.begin_struct("BudgetExceeded");
  f.field("resource", [&](DebugFmt& g) { g.text(budget_resource_name(r)); });
  f.field("limit", [&](DebugFmt& g) { g.number(limit); });
  f.field("attempted", [&](DebugFmt& g) { g.number(attempted); });
  f.end_struct();
}
}  // namespace

void Error::debug(DebugFmt& f) const {
  auto quoted = [&](const char* name) { f.tuple(name, [&](DebugFmt& g) { g.quoted(message_); }); };
  switch (kind_) {
    case Kind::InvalidInput:
      quoted("InvalidInput");
      return;
    case Kind::NotFound:
      quoted("NotFound");
      return;
    case Kind::AlreadyExists:
      f.text("AlreadyExists");
      return;
    case Kind::ReadOnly:
      f.text("ReadOnly");
      return;
    case Kind::Failed:
      f.text("Failed");
      return;
    case Kind::Corrupt:
      quoted("Corrupt");
      return;
    case Kind::Unsupported:
      quoted("Unsupported");
      return;
    case Kind::Cancelled:
      f.text("Cancelled");
      return;
    case Kind::BudgetExceeded:
      debug_budget(f, resource_, limit_, attempted_);
      return;
    case Kind::Kernel:
      f.tuple("Kernel", [&](DebugFmt& g) { kernel_->debug(g); });
      return;
    case Kind::Constraint:
      f.begin_struct("Constraint");
      f.field("sqlstate", [&](DebugFmt& g) { g.quoted(sqlstate_); });
      f.field("message", [&](DebugFmt& g) { g.quoted(message_); });
      f.end_struct();
      return;
  }
}

// error_ is filled only in the last branch, which makes database() valid for the Database kind
// alone. A refusal with limit 100 and attempted 101 keeps both numbers here, and to_error()
// restores them.
QueryError::QueryError(Error e) : kind_(Kind::Database) {
  if (e.kind() == Error::Kind::Cancelled) {
    kind_ = Kind::Cancelled;
  } else if (e.kind() == Error::Kind::BudgetExceeded) {
    kind_ = Kind::BudgetExceeded;
    resource_ = e.resource();
    limit_ = e.limit();
    attempted_ = e.attempted();
  } else {
    error_ = std::move(e);
  }
}

QueryError QueryError::budget_exceeded(BudgetResource resource, uint64_t limit,
                                       uint64_t attempted) {
  QueryError q(Kind::BudgetExceeded);
  q.resource_ = resource;
  q.limit_ = limit;
  q.attempted_ = attempted;
  return q;
}

Error QueryError::to_error() const {
  switch (kind_) {
    case Kind::Database:
      // Returns a copy, so the QueryError keeps its own error and can still be printed.
      return *error_;
    case Kind::Cancelled:
      return Error::cancelled();
    case Kind::BudgetExceeded:
      return Error::budget_exceeded(resource_, limit_, attempted_);
  }
  return *error_;
}

void QueryError::debug(DebugFmt& f) const {
  switch (kind_) {
    case Kind::Database:
      f.tuple("Database", [&](DebugFmt& g) { error_->debug(g); });
      return;
    case Kind::Cancelled:
      f.text("Cancelled");
      return;
    case Kind::BudgetExceeded:
      debug_budget(f, resource_, limit_, attempted_);
      return;
  }
}

}  // namespace zorvial::engine
