/*
 * Builds generated index names and gathers the names already in use, which a caller can read once
 * and then test candidates against.
 */
#include "lang/src/sql/ddl/index_names.h"

#include <algorithm>

#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/names.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"

namespace zorvial::lang {

std::string generated_index_name(std::string_view table, std::string_view part,
                                 std::string_view family_word) {
  // For table "orders", part "total" and family "btree" this gives "orders_total_btree". Different
  // inputs can meet in one name: "a_b" with "c" and "a" with "b_c" both start "a_b_c", so
  // uniqueness has to come from comparing with the names in use.
  return kernel::str_cat(flatten_qualified_name(table), "_", part, "_", family_word);
}

QlResult<std::vector<std::string>> all_index_names(engine::Database& db) {
  auto names = engine::collection_names(db);
  if (!names) return std::unexpected(sql_error_from_engine(std::move(names.error())));
  std::vector<std::string> out;
  for (const auto& name : *names) {
    auto id = engine::resolve_collection(db, name.schema, name.name);
    if (!id) return std::unexpected(sql_error_from_engine(std::move(id.error())));
    // The test above catches a failed lookup; this one catches a lookup that worked and found no
    // collection.
    if (!*id) continue;
    auto indexes = engine::list_collection_indexes(db, **id);
    if (!indexes) return std::unexpected(sql_error_from_engine(std::move(indexes.error())));
    for (auto& index : *indexes) out.push_back(std::move(index.name));
  }
  return out;
}

bool holds_index_name(const std::vector<std::string>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace zorvial::lang
