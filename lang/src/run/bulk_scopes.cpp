/*
 * Opens and closes bulk scopes by moving a depth counter kept in the database, not here, so it
 * carries over from one statement to the next. begin_bulk raises it by one; end_bulk lowers it and
 * flushes when it reaches zero. At depth 2, the first END BULK leaves 1 and answers a notice, the
 * second leaves 0 and commits.
 */
#include "lang/src/run/bulk_scopes.h"

#include <cstdint>
#include <limits>
#include <string>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {

QlResult<StatementOutcome> begin_bulk(ExecContext& context) {
  engine::Database& db = context.db;
  if (auto writable = engine::check_writer_state(db); !writable)
    return std::unexpected(sql_error_from_engine(std::move(writable).error()));
  const uint32_t depth = db.bulk_depth();
  // At the maximum, depth + 1 would wrap to 0 and the open scopes would be forgotten.
  if (depth == std::numeric_limits<uint32_t>::max())
    return std::unexpected(sql_error_from_engine(
        engine::Error::invalid_input("bulk scopes nested deeper than 4,294,967,295")));
  db.set_bulk_depth(depth + 1);
  return notice_outcome(context.notices,
                        "BEGIN BULK: the durability point moves to the matching END BULK; " +
                            std::to_string(depth + 1) + " scope(s) open");
}

QlResult<StatementOutcome> end_bulk(ExecContext& context) {
  engine::Database& db = context.db;
  const uint32_t depth = db.bulk_depth();
  if (depth == 0)
    return std::unexpected(sql_error_from_engine(
        engine::Error::invalid_input("end_bulk without a matching begin_bulk")));
  // Lowered before the flush, so the outermost scope counts as closed even when the flush fails.
  db.set_bulk_depth(depth - 1);
  if (depth - 1 == 0) {
    if (auto committed = engine::flush_allocators(db); !committed)
      return std::unexpected(sql_error_from_engine(std::move(committed).error()));
    return StatementOutcome::written(0);
  }
  return notice_outcome(context.notices, "END BULK: an inner scope closed and committed nothing; " +
                                             std::to_string(depth - 1) + " scope(s) still open");
}

}  // namespace zorvial::lang
