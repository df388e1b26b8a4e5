/*
 * Plans DROP TABLE and prints its EXPLAIN, and removes nothing in either case. Both paths go
 * through drop_table, so they agree on which collection is meant and on when the name is missing;
 * they part only in what they make of the result, a write plan or a text. The text combines fixed
 * wording with values read at the time: the collection's index names, the engine's key tags and
 * its batch limit.
 */
#include "lang/src/sql/ddl/drop_table.h"

#include <utility>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/writes/drop_collection_steps.h"
#include "core/kernel/src/base/panic.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/catalog/relation_names.h"
#include "lang/src/sql/bind/catalog_reads.h"

namespace zorvial::lang {

namespace {

constexpr std::string_view kNoRunNote =
    "note:  this EXPLAIN does not run its statement. Every other EXPLAIN here runs, because a "
    "plan printed without running says nothing about the counters; running a DROP would be the "
    "drop.\n";

// A key family's tag byte as the phases print it: 0x60.
std::string key_prefix(uint8_t tag) {
  // A one-digit tag is padded to two digits, so a tag of 5 would print as 0x05.
  std::string digits = kernel::hex_u64(tag);
  return kernel::str_cat("0x", digits.size() < 2 ? "0" : "", digits);
}

// An empty list gives an empty string, which is why the index phase below prints `none` for itself
// instead of calling this.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    if (!out.empty()) out.append(", ");
    out.append(text);
  }
  return out;
}

void append_phase(std::string& out, std::string_view phase, std::string_view description) {
  kernel::str_append(out, kernel::str_cat("  ", phase, " -- ", description, "\n"));
}

}  // namespace

// The names keep the order of the descriptors, and no descriptor is left out, whatever its state.
std::vector<std::string> index_names(const std::vector<engine::IndexDescriptor>& indexes) {
  std::vector<std::string> names;
  names.reserve(indexes.size());
  for (const engine::IndexDescriptor& index : indexes) names.push_back(index.name);
  return names;
}

// There are three outcomes: a plan when the name resolves, nullopt when it does not and IF EXISTS
// was given, and an error otherwise. Callers must test for nullopt before reading the plan. The
// plan keeps the name as it was passed in, while messages use the display name.
QlResult<std::optional<WritePlan::DropTable>> drop_table(engine::Database& db,
                                                         std::string_view name, bool if_exists,
                                                         bool cascade) {
  const std::optional<engine::CollectionId> found =
      ZV_TRY(resolve_qualified_collection_to_drop(db, name));
  if (found) return WritePlan::DropTable{std::string(name), *found, cascade};
  if (if_exists) return std::nullopt;
  return std::unexpected(
      QlError::engine(kernel::str_cat("no collection named `", display_qualified_name(name), "`")));
}

// The missing table under IF EXISTS becomes a notice here, so the statement succeeds without a
// drop.
QlResult<WritePlan> compile_drop_table(CompileContext& context, std::string_view name,
                                       bool if_exists, bool cascade) {
  std::optional<WritePlan::DropTable> plan =
      ZV_TRY(drop_table(context.db(), name, if_exists, cascade));
  if (!plan)
    return WritePlan{WritePlan::Notice{kernel::str_cat(
        "DROP TABLE IF EXISTS ", display_qualified_name(name), ": no such collection")}};
  return WritePlan{std::move(*plan)};
}

QlResult<std::string> explain_drop_table_text(CompileContext& context, std::string_view name,
                                              bool if_exists, bool cascade) {
  const std::string shown = display_qualified_name(name);
  // The same lookup as the real statement, so EXPLAIN of a missing table without IF EXISTS fails
  // with the same error.
  std::optional<WritePlan::DropTable> plan =
      ZV_TRY(drop_table(context.db(), name, if_exists, cascade));
  if (!plan)
    return kernel::str_cat("drop: nothing -- IF EXISTS and no collection named `", shown, "`\n");
  const std::vector<engine::IndexDescriptor>* indexes =
      ZV_TRY(indexes_of(context, plan->collection));

  std::string out = kernel::str_cat("statement: DROP TABLE ", shown, " ",
                                    plan->cascade ? "CASCADE" : "RESTRICT (the default)", "\n");
  out.append(kNoRunNote);
  // The sentence has one ending for both modes. CASCADE reads `CASCADE does not refuse -- RESTRICT
  // refuses while ...`, and RESTRICT starts directly at `RESTRICT refuses while ...`.
  kernel::str_append(
      out, kernel::str_cat(
               "mark:  begin_drop_collection publishes DROPPING in the catalog descriptor and "
               "commits it before one entry is removed (Law 3); ",
               plan->cascade ? "CASCADE does not refuse -- RESTRICT" : "RESTRICT",
               " refuses while any graph edge in any context references a row of `", shown,
               "`, naming those contexts\n"));
  // The phases are written out by hand in the order they are printed. Nothing here derives them
  // from the engine's drop steps, so a change to those steps has to be carried over to this text.
  out.append("phases:\n");
  append_phase(out, "indexes",
               indexes->empty() ? std::string("none")
                                : kernel::str_cat(indexes->size(),
                                                  " index(es): ", joined(index_names(*indexes))));
  append_phase(out, "vector sidecars",
               kernel::str_cat("prefix ", key_prefix(engine::kVectorSidecarTag),
                               " | collection -- vector cells"));
  // CASCADE adds the removal of each row's incident edges to this phase; under RESTRICT that part
  // is an empty string.
  append_phase(
      out, "rows",
      kernel::str_cat("prefix ", key_prefix(engine::kRowKeyTag), " | collection -- primary rows",
                      plan->cascade ? kernel::str_cat(", each row's incident edges first through "
                                                      "cascade_graph_delete (at most ",
                                                      engine::kDropBatchKeys, " per row)")
                                    : std::string()));
  append_phase(out, "external-key mappings",
               kernel::str_cat("prefix ", key_prefix(engine::kExternalKeyTag),
                               " | collection -- the external-key mapping"));
  append_phase(out, "descriptor",
               "name, catalog replicas, sequence replicas, layout replicas -- after a range probe "
               "proves every keyspace above is empty");
  // The upper end of the budget is the same constant that the CASCADE text gives as its limit per
  // row, so both numbers change together.
  kernel::str_append(
      out, kernel::str_cat("bound: drop_collection_step(id, budget) removes at most `budget` "
                           "entries per step, budget in 1..=",
                           engine::kDropBatchKeys,
                           "; the committed cursor is the phase byte in the descriptor plus the "
                           "surviving keys, so a crash resumes without a scan\n"));
  return out;
}

}  // namespace zorvial::lang
