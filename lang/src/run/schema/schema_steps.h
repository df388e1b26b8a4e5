// The steps the schema changes share: an engine call's answer in the language's error, the
// commit and the rollback of the writer's open transaction, and the drop of one index.
//
// Poison rule: a statement that fails after it changed the store since its last commit leaves
// the writer failed (the engine's poisoned flag), so that only a rollback follows and none of
// its changes can become durable by a later commit. A refusal before its first write leaves
// the writer usable. The engine applies the rule inside each of its calls; fail_after_writes
// applies it across the calls of one statement.
#pragma once

#include <type_traits>
#include <utility>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "lang/src/base/ql_error.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {

// The engine's answer, its error converted by sql_error_from_engine.
template <class T>
[[nodiscard]] QlResult<T> engine_step(engine::Result<T> result) {
  if (!result) return std::unexpected(sql_error_from_engine(std::move(result.error())));
  if constexpr (std::is_void_v<T>)
    return {};
  else
    return std::move(*result);
}

// Commits the writer's open transaction (the pending counters, then the store's commit).
// Errors: Failed, ReadOnly, the commit's (which leave the writer failed).
[[nodiscard]] QlResult<void> commit_open_transaction(engine::Database& db);

// The engine's invalid-input error with `message`, as SQL callers receive it.
QlError schema_refusal(std::string message);

// `error`, after marking the writer failed when the statement has written since its last
// commit (`wrote`).
QlError fail_after_writes(engine::Database& db, bool wrote, QlError error);

// Drops a registered index whole: marks it dropping, then removes it one bounded step at a
// time, committing after each step so that no transaction grows with the index's size; an
// interrupted drop resumes from the committed steps. Errors: the engine's (a failed step
// leaves the writer failed), the commits'.
[[nodiscard]] QlResult<void> drop_index_whole(engine::Database& db, engine::IndexId index);

}  // namespace zorvial::lang
