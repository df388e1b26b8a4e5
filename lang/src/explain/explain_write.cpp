/*
 * Describes an UPDATE or DELETE with a WHERE by compiling it and preparing its candidate query,
 * without executing either. explained_update and explained_delete reduce the two statements to one
 * ExplainedWrite, from which explain_write_text builds the candidates and joins the text. Edge
 * tables are refused before the row compilers see them. Any compile or prepare error is returned
 * in place of the text.
 */
#include "lang/src/explain/explain_write.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "core/engine/src/query/api.h"
#include "core/kernel/src/base/str.h"
#include "lang/src/base/qualified_name.h"
#include "lang/src/explain/explain_statement.h"
#include "lang/src/run/read_settings.h"
#include "lang/src/run/run_select_plan.h"
#include "lang/src/sql/plan/select/select_plan.h"
#include "lang/src/sql/plan/write/compile_delete.h"
#include "lang/src/sql/plan/write/compile_update.h"
#include "lang/src/sql/plan/write/update_driver.h"
#include "lang/src/sql/plan/write/write_target.h"

namespace zorvial::lang {

namespace {

using Tag = Statement::Tag;

// Closes the text of both kinds of write, so its wording has to hold for an UPDATE as well as for
// a DELETE.
constexpr std::string_view kFooter =
    "rows written: one per candidate, bounded by the statement's budget of rows written; over "
    "it the statement is REFUSED with the count it reached, never truncated\n"
    "commits: nothing -- the pass writes into the caller's transaction, which COMMIT or ROLLBACK "
    "decides\n"
    "note:  this plan was PREPARED, not run: an EXPLAIN that executed a destructive statement "
    "would be the statement\n";

// An edge table's UPDATE and DELETE read the edges of the end their WHERE names and prepare no
// candidate query; the row compilers would describe a walk over its rows that never runs.
QlResult<void> refuse_edge_table(CompileContext& context, std::string_view words,
                                 std::string_view table) {
  // A lookup that yields no target is let through like a row table, which leaves the answer to the
  // compile step that follows.
  const std::optional<WriteTarget> target = ZV_TRY(write_target(context, table));
  if (!target || !target->edge_table) return {};
  const std::string shown = display_qualified_name(table);
  return std::unexpected(QlError::unsupported(kernel::str_cat(
      "EXPLAIN ", words, " ", shown, ": `", shown,
      "` is an edge table, whose UPDATE and DELETE read the edges of the end the WHERE names and "
      "prepare no candidate query, so there is no plan to print")));
}

// What the text says of one predicated write beside its candidate query.
struct ExplainedWrite {
  // Held without a line feed; explain_write_text adds it when joining the pieces.
  std::string statement_line;
  // Each line in here ends itself, because the footer is appended directly after it.
  std::string detail;
  std::vector<std::string> written;  // the columns an UPDATE sets; none for a DELETE
  // Moved out when the candidate query is built, so it must not be read after that point.
  std::vector<BoundPredicate> filters;
  engine::CollectionId collection;
};

QlResult<ExplainedWrite> explained_update(CompileContext& context,
                                          const UpdateWhereStatement& update) {
  // Comes before update_where so that an edge table gets the refusal that explains itself and not
  // a description of a row walk.
  ZV_TRY(refuse_edge_table(context, "UPDATE", update.table));
  // Runs the UPDATE's compile step, so an assignment or filter it refuses gives that error and no
  // explanation.
  WritePlan::UpdateWhere plan =
      ZV_TRY(update_where(context, update.table, update.assignments, update.filters));
  std::string detail = "set:\n";
  for (const WritePlan::Assignment& assignment : plan.assignments) {
    // A constant is shown as JSON, for example "  score = 5 (constant, checked at compile)"; any
    // other value gets a fixed phrase, since it differs from row to row.
    if (const auto* constant = std::get_if<WritePlan::Assignment::Constant>(&assignment.value))
      kernel::str_append(detail, kernel::str_cat("  ", assignment.column, " = ",
                                                 engine::to_json_text(constant->value),
                                                 " (constant, checked at compile)\n"));
    else
      kernel::str_append(detail, kernel::str_cat("  ", assignment.column,
                                                 " = <row function over the same row> "
                                                 "(QL_CONTRACT §4.1/§4.2; one evaluation per "
                                                 "row WRITTEN)\n"));
  }
  // The column names are copied on their own because the candidate query needs to know which
  // columns the write sets, not their values.
  std::vector<std::string> written;
  for (const WritePlan::Assignment& assignment : plan.assignments)
    written.push_back(assignment.column);
  return ExplainedWrite{kernel::str_cat("UPDATE ", display_qualified_name(update.table)),
                        std::move(detail), std::move(written), std::move(plan.filters),
                        plan.collection};
}

QlResult<ExplainedWrite> explained_delete(CompileContext& context,
                                          const DeleteWhereStatement& remove) {
  // A DELETE may come without a table, shown below as "DELETE FROM ALL"; there is then no single
  // table to test.
  if (remove.table) ZV_TRY(refuse_edge_table(context, "DELETE FROM", *remove.table));
  WritePlan::DeleteWhere plan =
      ZV_TRY(compile_delete_where(context, remove.table, remove.filters, remove.cascade));
  std::string detail =
      plan.cascade
          ? "  mode:  CASCADE -- each row's incident edges are removed in every context "
            "(GRAPH_CONTRACT 6.1)\n"
          : "  mode:  RESTRICT (the default) -- a row with edges in any context refuses the "
            "statement and names the contexts (GRAPH_CONTRACT 6.1)\n";
  // The empty braces are the list of written columns, since a DELETE sets none.
  return ExplainedWrite{
      kernel::str_cat("DELETE FROM ", remove.table ? display_qualified_name(*remove.table) : "ALL"),
      std::move(detail),
      {},
      std::move(plan.filters),
      plan.collection};
}

}  // namespace

QlResult<std::string> explain_write_text(CompileContext& context, const Statement& inner) {
  ExplainedWrite write;
  // The tag's number doubles as the index into the variant, so the order of Statement::Tag and the
  // order of the variant's alternatives have to agree.
  if (inner.tag() == Tag::UpdateWhere)
    write = ZV_TRY(
        explained_update(context, std::get<static_cast<size_t>(Tag::UpdateWhere)>(inner.value)));
  else if (inner.tag() == Tag::DeleteWhere)
    write = ZV_TRY(
        explained_delete(context, std::get<static_cast<size_t>(Tag::DeleteWhere)>(inner.value)));
  else
    return std::unexpected(
        QlError::unsupported("EXPLAIN takes a SELECT, a DROP TABLE or a predicated UPDATE/DELETE"));

  // The write's candidate query, built and prepared as the pass builds and prepares it.
  const ReadSettings settings{context.ef_search};
  // The callback prepares the SelectPlan it is given through prepare_select_plan, the same
  // function explain_rows uses, with the ef_search taken from the context.
  const WriteCandidates candidates =
      ZV_TRY(prepare_write_candidates(context.db(), write.collection, std::move(write.filters),
                                      write.written, [&context, &settings](const SelectPlan& plan) {
                                        return prepare_select_plan(context.db(), plan, settings);
                                      }));
  // When the candidates do not walk entities the view is empty and adds nothing to the text.
  const std::string_view walk_note =
      candidates.walks_entities ? kUpdateWalksEntitiesNote : std::string_view();
  const std::string driver = explain_driver_notes(candidates.prepared);

  // Only the statement line is given a line feed here; the other pieces are joined exactly as they
  // were built.
  return kernel::str_cat(write.statement_line, "\n", driver, walk_note, write.detail, kFooter);
}

}  // namespace zorvial::lang
