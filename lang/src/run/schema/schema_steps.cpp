/*
 * Holds the commit, refusal and index-drop steps that the statement runners build on, including
 * the rule for when a failure must mark the writer failed.
 */
#include "lang/src/run/schema/schema_steps.h"

#include <string>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_drop.h"

namespace zorvial::lang {

QlResult<void> commit_open_transaction(engine::Database& db) {
  return engine_step(engine::flush_allocators(db));
}

QlError schema_refusal(std::string message) {
  return sql_error_from_engine(engine::Error::invalid_input(std::move(message)));
}

QlError fail_after_writes(engine::Database& db, bool wrote, QlError error) {
  if (wrote) db.set_poisoned();
  return error;
}

QlResult<void> drop_index_whole(engine::Database& db, engine::IndexId index) {
  ZV_TRY(engine_step(engine::begin_drop_index(db, index)));
  bool wrote = true;  // the dropping mark, until the first commit
  while (true) {
    // A drop of three steps commits three times, the first commit carrying the mark too. A later
    // step that fails finds `wrote` false, since all before it is durable.
    QlResult<bool> done = engine_step(engine::finish_drop_index(db, index));
    if (!done) return std::unexpected(fail_after_writes(db, wrote, std::move(done.error())));
    ZV_TRY(commit_open_transaction(db));
    wrote = false;
    if (*done) return {};
  }
}

}  // namespace zorvial::lang
