/*
 * Turns a bare index name into one IndexId by walking the catalog's collections and gathering each
 * one that holds the name. The decision waits until the walk is over, because the number of
 * holders chooses the result: one gives the drop plan, several a refusal, none a notice or an
 * error.
 */
#include "lang/src/sql/ddl/drop_index.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/names.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"

namespace zorvial::lang {

namespace {

// A collection holding an index of the statement's name.
struct IndexHolder {
  std::string table;  // display name
  engine::IndexId index;
};

// Tables in `public` print without their schema, so `public.a` shows as `a` and `s.b` stays `s.b`.
std::string display_table_name(const engine::QualifiedCollectionName& name) {
  if (name.schema == "public") return name.name;
  return kernel::str_cat(name.schema, ".", name.name);
}

}  // namespace

QlResult<WritePlan> compile_drop_index(CompileContext& context, DropIndexStatement statement) {
  engine::Result<std::vector<engine::QualifiedCollectionName>> names =
      engine::collection_names(context.db());
  if (!names) return std::unexpected(sql_error_from_engine(std::move(names.error())));

  std::vector<IndexHolder> holders;
  for (const engine::QualifiedCollectionName& name : *names) {
    engine::Result<std::optional<engine::CollectionId>> collection =
        engine::resolve_collection(context.db(), name.schema, name.name);
    if (!collection) return std::unexpected(sql_error_from_engine(std::move(collection.error())));
    if (!*collection) continue;
    const std::vector<engine::IndexDescriptor>* indexes = ZV_TRY(indexes_of(context, **collection));
    for (const engine::IndexDescriptor& descriptor : *indexes) {
      // Only the name is compared; the descriptor's state and target play no part in the match.
      if (descriptor.name != statement.name) continue;
      holders.push_back(IndexHolder{display_table_name(name), descriptor.id});
      break;  // an index name is unique within its collection
    }
  }

  if (holders.size() == 1)
    return WritePlan{WritePlan::DropIndex{std::move(statement.name), holders.front().index}};
  // If `a` and `s.b` both hold `ix`, the message counts 2 tables and lists `a, s.b`. This comes
  // before the IF EXISTS test, which therefore sees only the case of no holder.
  if (holders.size() > 1) {
    std::string tables;
    for (const IndexHolder& holder : holders)
      tables += kernel::str_cat(tables.empty() ? "" : ", ", holder.table);
    return std::unexpected(QlError::unsupported(kernel::str_cat(
        "DROP INDEX ", statement.name, ": ", holders.size(), " tables hold an index of that name (",
        tables, ") and DROP INDEX names no table, so nothing was dropped")));
  }
  if (statement.if_exists)
    return WritePlan{WritePlan::Notice{
        kernel::str_cat("DROP INDEX IF EXISTS ", statement.name, ": no such index")}};
  return std::unexpected(QlError::engine(kernel::str_cat("no index named `", statement.name, "`")));
}

}  // namespace zorvial::lang
