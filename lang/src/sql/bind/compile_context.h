// This folder: a statement bound to the catalog: the state one compilation threads through
// every compiler of a statement (CompileContext, this file), what it reads of the catalog
// (catalog_reads.h), the binding context, slot values and typed slots and the binders that turn
// a parsed value into one plan slot (bind_context.h, resolve_value.h), the values folded into a
// plan (folded_value.h), the seam to the services the compiler calls that live elsewhere
// (compile_seams.h), and row expressions (compiled_row_expr.h).
//
// CompileContext: the binding context (database view, parameters, services), the clock reading
// of this compilation, the notices the caller receives, the explain and row-function notes
// EXPLAIN lists, the rebind reasons, the statement's search() binding, the handle's vector
// shortlist setting, and the layout and index descriptors of each collection read so far. It is
// built for one compilation, on one thread, and dropped with it.
//
// Invariants: (1) `rebind_reasons` holds distinct texts in the order first met; (2) a collection
// appears at most once in the catalog cache, so the catalog is read once per collection per
// statement.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/base/ids.h"
#include "core/engine/src/budget/budget.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/query/api.h"
#include "core/engine/src/schema/index_descriptor.h"
#include "lang/src/sql/bind/bind_context.h"

namespace zorvial::lang {

// The statement's search() binding: the text of its first `search()` call with that text's
// byte length, index and expansion; after a second call only the latest call's length and
// index.
struct SearchBinding {
  std::optional<std::string> text;
  uint64_t length = 0;
  engine::IndexId index;
  std::shared_ptr<const engine::KeptSearchExpansion> expansion = nullptr;  // with `text` only
};

// What the statement has read of one collection's catalog entry: its layout and its index
// descriptors in catalog order, each read at most once.
struct CollectionCatalog {
  engine::CollectionId collection;
  std::optional<engine::CollectionLayout> layout;
  std::optional<std::vector<engine::IndexDescriptor>> indexes;
};

// A table name the statement has resolved, with the collection it named (none: no such table).
struct ResolvedTable {
  std::string qualified;
  std::optional<engine::CollectionId> collection;
};

struct CompileContext {
  explicit CompileContext(engine::Database& database, std::vector<ParamValue> params = {})
      : bind(database, std::move(params)) {}

  engine::Database& db() { return *bind.db; }

  // The cache entry of `collection`, added empty on the first call.
  CollectionCatalog& catalog_of(engine::CollectionId collection);

  // Adds `reason` unless it is there already, and marks the plan as holding a value taken at
  // prepare.
  void add_rebind_reason(std::string reason);
  // Adds `reason` unless it is there already, without that mark: a parameter folded into the
  // plan makes new parameters recompile it, but the same parameters may be served again.
  void record_rebind_reason(std::string reason);

  BindContext bind;
  int64_t now_micros = 0;  // microseconds since 1970, read once by compile_statement
  std::vector<std::string> notices;
  std::vector<std::string> explain_notes;
  std::vector<std::string> row_function_notes;
  std::vector<std::string> rebind_reasons;
  // An open-addressing index of rebind_reasons (1 + position, 0 empty) over as many reasons as
  // rebind_reason_indexed says, so that a statement of thousands of parameters adds each in
  // constant time.
  std::vector<uint32_t> rebind_reason_slots;
  size_t rebind_reason_indexed = 0;
  std::optional<SearchBinding> search;
  std::optional<uint64_t> ef_search;  // the handle's shortlist setting; none when unset
  // The statement's budget and interrupt (null: none), under which the walks made at prepare
  // (a semi-join's inner side) run.
  engine::QueryBudget budget;
  const engine::Interrupt* interrupt = nullptr;
  std::vector<CollectionCatalog> catalog_cache;
  // Every table name resolved so far, so routing and the compilers it hands to resolve a name
  // once per statement.
  std::vector<ResolvedTable> resolved_tables;
};

}  // namespace zorvial::lang
