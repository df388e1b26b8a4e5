#include "core/engine/src/query/exec/page/page_assembly.h"

#include <numeric>

#include "core/engine/src/query/exec/page/page_row_needs.h"
#include "core/engine/src/query/exec/page/page_winner_sort.h"
#include "core/engine/src/query/reads/row_fetch.h"
#include "core/kernel/src/base/panic.h"

namespace zorvial::engine {

namespace {

QueryError missing_entity() { return Error::corrupt("query winner is missing its entity"); }

// Whether the page comes in ascending entity order, so that inline reads step forward.
bool in_entity_order(const QueryOrder& order) {
  if (order.kind() == QueryOrder::Kind::EntityId) return true;
  const auto* driver = std::get_if<QueryOrder::Driver>(&order.data);
  return driver != nullptr && driver->locator.kind == DriverLocator::Kind::Entity;
}

// One primary read of a winner's row, decoded. Errors: the charge's, the read's, Corrupt
// "query winner is missing its entity", decode_row's.
QResult<StoredRow> read_winner_row(Database& db, RowCursor& rows, const Winner& winner,
                                   BudgetMeter& meter) {
  ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
  std::optional<std::vector<uint8_t>> record =
      ZV_TRY(read_candidate_row(rows, winner.sequence, winner.collection));
  if (!record) return std::unexpected(missing_entity());
  return decode_row(db, std::move(*record));
}

// One primary read that only checks a winner's row is still there.
QResult<void> check_winner_exists(RowCursor& rows, const Winner& winner, BudgetMeter& meter) {
  ZV_TRY(meter.charge(BudgetResource::PrimaryReads, 1));
  if (!ZV_TRY(candidate_row_exists(rows, winner.sequence, winner.collection)))
    return std::unexpected(missing_entity());
  return {};
}

// Reads, in ascending entity order, what the main pass would otherwise read inline: with
// projected fields the rows of the winners that carry none (stored into them), without any
// an existence check of every winner.
QResult<void> gather_rows(const PreparedQuery& query, std::span<Winner> winners,
                          BudgetMeter& meter) {
  Database& db = *query.context;
  std::vector<uint64_t> positions;
  positions.reserve(winners.size());
  const bool projects = !query.fields.empty();
  for (uint64_t position = 0; position < winners.size(); ++position)
    if (!projects || !winners[position].row) positions.push_back(position);
  if (positions.empty()) return {};
  sort_winner_positions(positions, winners);
  RowCursor rows(db, true);
  for (uint64_t position : positions) {
    Winner& winner = winners[position];
    if (projects)
      winner.row = ZV_TRY(read_winner_row(db, rows, winner, meter));
    else
      ZV_TRY(check_winner_exists(rows, winner, meter));
  }
  return {};
}

}  // namespace

QResult<std::vector<PageRow>> assemble_page(const PreparedQuery& query, std::span<Winner> winners,
                                            BudgetMeter& meter) {
  std::vector<PageRow> rows;
  if (winners.empty()) return rows;
  ZV_ASSERT(query.context != nullptr, "page assembly needs the query's reading context");
  Database& db = *query.context;
  const bool no_reads = page_reads_no_rows(query);
  const bool rows_supplied =
      query.driver.kind() == CandidateDriverKind::Entities || page_needs_rows(query);
  const bool entity_order = in_entity_order(query.order);
  bool gathered = false;
  if (!no_reads && !rows_supplied && !entity_order) {
    ZV_TRY(gather_rows(query, winners, meter));
    gathered = true;
  }
  const bool settled = no_reads || rows_supplied || gathered;
  RowCursor main_rows(db, entity_order);
  ProjectionPlan plan;
  rows.reserve(winners.size());
  for (Winner& winner : winners) {
    PageRow row;
    row.order_value = ZV_TRY(order_value_of(query.order, winner.key));
    std::optional<StoredRow> stored = std::move(winner.row);
    winner.row.reset();
    std::vector<ProjectedColumn> values;
    // A winner without its row under a projection of fields has it read here even on a
    // settled page, so that no row loses its columns.
    if (!stored && !query.fields.empty())
      stored = ZV_TRY(read_winner_row(db, main_rows, winner, meter));
    else if (!stored && !settled)
      ZV_TRY(check_winner_exists(main_rows, winner, meter));
    if (stored) {
      values.reserve(query.fields.size());
      ZV_TRY(project_stored_row(db, winner.sequence, winner.collection, *stored, query.fields, plan,
                                values, meter));
    }
    row.columns = build_columns(query, std::move(values), winner.edge_document);
    row.sequence = winner.sequence;
    row.collection = winner.collection;
    const uint64_t size = ZV_TRY(output_size(row));
    ZV_TRY(meter.charge(BudgetResource::OutputBytes, size));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace zorvial::engine
