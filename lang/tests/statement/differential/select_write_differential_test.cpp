// Random SELECTs, UPDATEs and DELETEs over a table of int, real, text and bool columns, each
// under a scalar index, parsed, compiled and run through the plan walk and statement
// execution, against brute force over every stored row read back through the primary scan.
// A refused statement is counted and skipped; most must be accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/catalog/collections/row_read.h"
#include "lang/src/run/run_select_plan.h"
#include "lang/src/statement/compile_statement.h"
#include "lang/src/statement/sql_database.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/engine_filters.h"
#include "lang/tests/statement/differential/differential_table.h"
#include "lang/tests/statement/differential/statements.h"

namespace zorvial::lang {
namespace select_write_differential_test {

using differential::Column;
using differential::Generator;
using differential::StoredRow;

std::string describe_row(const AnswerRow& row) {
  std::string text = row.id ? std::to_string(row.id->sequence) + ":" : "-:";
  for (const RowValue& value : row.values) text += " " + value.describe();
  return text;
}

std::string describe_answer(const RowAnswer& answer) {
  std::string text;
  for (const std::string& column : answer.columns) text += column + " ";
  text += "\n";
  for (const AnswerRow& row : answer.rows) text += "  " + describe_row(row) + "\n";
  return text;
}

bool same_row(const AnswerRow& a, const AnswerRow& b) {
  if (a.id != b.id || a.values.size() != b.values.size()) return false;
  for (size_t n = 0; n < a.values.size(); ++n)
    if (!differential::same_cell(a.values[n], b.values[n])) return false;
  return true;
}

// The table as text that tells every stored difference apart, one row a line.
std::string table_text(const std::vector<StoredRow>& rows) {
  std::string text;
  for (const StoredRow& row : rows)
    text += std::to_string(row.entity.sequence) + " " + row.key + " " +
            differential::exact_text(row.document) + "\n";
  return text;
}

class SelectWriteDifferential : public differential::DifferentialTable {
 protected:
  // Every stored row, ascending by entity.
  std::vector<StoredRow> stored() {
    std::vector<StoredRow> rows;
    auto scan = engine::open_row_scan(db(), d_, std::nullopt);
    EXPECT_TRUE(scan) << scan.error().display();
    if (!scan) return rows;
    for (;;) {
      auto next = scan->next();
      EXPECT_TRUE(next) << next.error().display();
      if (!next || !*next) break;
      rows.push_back(StoredRow{(*next)->entity, std::move((*next)->external_key),
                               std::move((*next)->document)});
    }
    return rows;
  }

  // The compiled statement of `sql`, or the refusal's text (a parse refusal marked as such).
  std::variant<CompiledStatement, std::string> compile(const std::string& sql) {
    auto outcome = compile_outcome(sql);
    if (auto* text = std::get_if<std::string>(&outcome)) return std::move(*text);
    return std::move(std::get<CompileOutcome>(outcome).statement);
  }

  // One refusal more, by the stage and the start of its text.
  void refused(const char* stage, const std::string& text) {
    ++refusals_[std::string(stage) + text.substr(0, 100)];
  }
  uint64_t refusal_count() const {
    uint64_t total = 0;
    for (const auto& [text, count] : refusals_) total += count;
    return total;
  }
  std::string refusal_summary() const {
    std::string text;
    for (const auto& [reason, count] : refusals_)
      text += "  " + std::to_string(count) + " x " + reason + "\n";
    return text;
  }

  // The compiled WHERE alone, its atomics handed to the engine by the tests' own translation:
  // the rows it admits against the rows brute force matches. It tells a difference of the
  // compiler or the engine from one of the plan walk.
  void check_filters(const differential::SelectQuery& query, const SelectPlan& plan) {
    std::vector<engine::FilterSpec> filters;
    for (const BoundPredicate& filter : plan.filters)
      filters.push_back(testing::filter_spec_of(filter));
    engine::QuerySpec spec;
    spec.collection = d_;
    spec.filters = filters;
    auto prepared = engine::prepare_query(db(), spec);
    // A top-level filter is the first level (an AND of conjuncts is no level: the conjuncts
    // are the filters); a tree nests at most eight.
    size_t levels = 0;
    auto deepest = [&](auto& self, const differential::Where& where) -> void {
      if (where.kind != differential::Where::Kind::And) {
        levels = std::max(levels, where.depth() + 1);
        return;
      }
      for (const differential::Where& child : where.children) self(self, child);
    };
    for (const differential::Where& conjunct : query.where) deepest(deepest, conjunct);
    if (!prepared) {
      const std::string text = prepared.error().to_error().display();
      ++alone_refusals_[text.substr(0, 100)];
      if (text.find("nests deeper than 8 levels") != std::string::npos) {
        EXPECT_GT(levels, 8u) << text;
      }
      return;
    }
    EXPECT_LE(levels, 8u) << "a tree deeper than eight levels was prepared";
    ++filters_checked_;
    std::set<uint64_t> found;
    auto ran = engine::select_pages(*prepared, {}, [&](const engine::QueryPage& page) {
      for (const engine::PageRow& row : page.rows) found.insert(row.sequence);
      return engine::PageStep::Continue;
    });
    ASSERT_TRUE(ran) << ran.error().display();
    const std::vector<StoredRow> rows = stored();
    std::set<uint64_t> expected;
    for (const StoredRow* row : differential::matching(query.where, rows))
      expected.insert(row->entity.sequence);
    std::string differing;
    for (const StoredRow& row : rows)
      if (found.contains(row.entity.sequence) != expected.contains(row.entity.sequence))
        differing += "  " +
                     std::string(found.contains(row.entity.sequence) ? "engine only "
                                                                     : "brute force only ") +
                     std::to_string(row.entity.sequence) + " " + row.key + " " +
                     differential::exact_text(row.document) + "\n";
    EXPECT_EQ(differing, "") << "the compiled WHERE admits other rows than brute force";
  }

  // One SELECT against brute force; false when it was refused.
  bool check_select(const differential::SelectQuery& query) {
    const std::string sql = query.sql();
    SCOPED_TRACE(sql);
    auto compiled = compile(sql);
    if (const auto* text = std::get_if<std::string>(&compiled)) {
      refused("compile: ", *text);
      return false;
    }
    const auto* select = std::get_if<CompiledStatement::Select>(&std::get<0>(compiled).value);
    if (select == nullptr) {
      ADD_FAILURE() << "not compiled as a row SELECT";
      return false;
    }
    check_filters(query, select->plan);
    auto answer = run_row_select(db(), select->plan, ReadSettings{}, engine::StatementStop{});
    if (!answer) {
      refused("run: ", answer.error().display());
      return false;
    }
    const RowAnswer expected = query.answer(stored());
    RowAnswer actual = *answer;
    RowAnswer reference = expected;
    if (query.order == differential::SelectQuery::Order::None) {
      auto by_id = [](const AnswerRow& a, const AnswerRow& b) { return a.id < b.id; };
      std::stable_sort(actual.rows.begin(), actual.rows.end(), by_id);
      std::stable_sort(reference.rows.begin(), reference.rows.end(), by_id);
    }
    bool equal = actual.columns == reference.columns && actual.rows.size() == reference.rows.size();
    for (size_t n = 0; equal && n < actual.rows.size(); ++n)
      equal = same_row(actual.rows[n], reference.rows[n]);
    EXPECT_TRUE(equal) << "engine:\n"
                       << describe_answer(*answer) << "brute force:\n"
                       << describe_answer(expected);
    return true;
  }

  // One UPDATE or DELETE against brute force; false when it was refused. A DELETE's rows are
  // put back afterwards (under new entities), so the table keeps its size.
  bool check_write(const differential::WriteQuery& query) {
    const std::string sql = query.sql();
    SCOPED_TRACE(sql);
    auto compiled = compile(sql);
    if (const auto* text = std::get_if<std::string>(&compiled)) {
      refused("compile: ", *text);
      return false;
    }
    const auto* write = std::get_if<CompiledStatement::Write>(&std::get<0>(compiled).value);
    if (write == nullptr) {
      ADD_FAILURE() << "not compiled as a write";
      return false;
    }
    const std::vector<StoredRow> before = stored();
    const auto [count, after] = query.apply(before);
    SqlDatabase sql_db(db());
    auto outcome = sql_db.execute_compiled(write->plan, {}, engine::QueryBudget{}, nullptr);
    if (!outcome) {
      refused("execute: ", outcome.error().display());
      EXPECT_FALSE(db().poisoned()) << outcome.error().display();
      EXPECT_EQ(table_text(stored()), table_text(before)) << "a refused write changed the table";
      return false;
    }
    const auto* written = std::get_if<StatementOutcome::Written>(&outcome->value);
    EXPECT_NE(written, nullptr) << "the outcome is not Written";
    if (written != nullptr) {
      EXPECT_EQ(written->count, count) << "rows affected";
    }
    commit();
    const std::vector<StoredRow> now = stored();
    EXPECT_EQ(table_text(now), table_text(after));
    if (query.is_delete) {
      for (const StoredRow& row : before)
        if (std::none_of(now.begin(), now.end(),
                         [&](const StoredRow& kept) { return kept.entity == row.entity; })) {
          auto put = engine::put_entry(db(), d_, row.key, row.document);
          EXPECT_TRUE(put) << put.error().display();
        }
      commit();
    }
    return true;
  }

  std::map<std::string, uint64_t> refusals_;
  uint64_t filters_checked_ = 0;
  std::map<std::string, uint64_t> alone_refusals_;
};

TEST_F(SelectWriteDifferential, SelectsUpdatesAndDeletesEqualBruteForce) {
  const uint64_t chosen = differential::differential_seed();
  SCOPED_TRACE("seed " + std::to_string(chosen));
  Generator g(chosen);
  put_rows(g);
  uint64_t statements = 0, accepted = 0;
  for (int n = 0; n < 300 && !HasFailure(); ++n, ++statements)
    accepted += check_select(differential::random_select(g, kRows));
  const uint64_t selects = accepted;
  for (int n = 0; n < 160 && !HasFailure(); ++n, ++statements)
    accepted += check_write(differential::random_write(g, kRows, n % 2 == 1));
  std::printf("%llu statements, %llu accepted (%llu SELECTs, %llu WHEREs run alone); refusals:\n%s",
              static_cast<unsigned long long>(statements),
              static_cast<unsigned long long>(accepted), static_cast<unsigned long long>(selects),
              static_cast<unsigned long long>(filters_checked_), refusal_summary().c_str());
  for (const auto& [reason, count] : alone_refusals_)
    std::printf("  WHERE alone refused %llu x %s\n", static_cast<unsigned long long>(count),
                reason.c_str());
  EXPECT_EQ(accepted + refusal_count(), statements);
  EXPECT_GT(accepted * 2, statements) << "most statements were refused:\n" << refusal_summary();
}

}  // namespace select_write_differential_test
}  // namespace zorvial::lang
