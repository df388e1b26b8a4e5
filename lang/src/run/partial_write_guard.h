// PartialWriteGuard: what a statement that fails part way leaves behind. Taken when the
// statement starts; told when it failed. A failed statement that changed the store and has not
// committed that change (a multi-row write stopped at row n, a DDL step that failed after its
// last commit) marks the writer failed, so the open transaction can only be rolled back and its
// first rows never become durable by a later commit. A statement that failed before its first
// write, or whose writes were all committed (or removed again and committed, as a CREATE TABLE
// ... WITH undoes itself), leaves the writer as it was.
//
// It borrows the database for one statement; one thread (the writer).
#pragma once

#include <cstdint>

#include "core/engine/src/catalog/collections/database.h"

namespace zorvial::lang {

class PartialWriteGuard {
 public:
  explicit PartialWriteGuard(engine::Database& db)
      : db_(db), changes_at_start_(db.store().change_count()) {}

  // Whether the statement changed the store since it started and the store holds changes
  // not yet committed (which, since a commit clears the pending mark, are the statement's).
  bool left_uncommitted_changes() const;

  // After the statement failed: marks the writer failed when it left uncommitted changes.
  void statement_failed();

 private:
  engine::Database& db_;
  uint64_t changes_at_start_;
};

}  // namespace zorvial::lang
