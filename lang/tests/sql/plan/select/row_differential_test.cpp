// The row differential: random SELECTs over random tables, each parsed, compiled, mapped onto
// an engine query, prepared and run through the select loop, and compared with the
// brute-force reading of the SQL over the rows as written (row_reference.h). Same rows; the
// same order where ORDER BY fixes it (ties by entity); cut at LIMIT. The statements the
// compiler or the engine refuse are counted, so the generator is seen to stay in the dialect.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/engine/src/query/api.h"
#include "lang/src/sql/plan/select/compile_row_select.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/plan/select/select_generator.h"
#include "lang/tests/sql/plan/select/select_plan_query.h"

namespace zorvial::lang {
namespace row_differential_test {

using testing::RowModel;
using testing::SelectCase;

// A page row as the sequence of its row.
struct SequenceOf {
  std::expected<uint64_t, QlError> project_row(const engine::PageRow& row) const {
    return row.sequence;
  }
};

// What a statement answered: its rows, or the error that refused it.
struct Answer {
  std::optional<std::string> refused;
  std::vector<uint64_t> rows;
};

class RowDifferential : public testing::RandomTableFixture {
 protected:
  // Parse, compile, translate, prepare, run through the select loop.
  Answer run(const SelectCase& select) {
    auto parsed = parse(select.sql);
    if (!parsed) return {parsed.error().display(), {}};
    if (parsed->tag() != Statement::Tag::Select) return {"not a SELECT", {}};
    CompileContext context(db(), select.params);
    auto plan = compile_row_select(context, parsed->as_select());
    if (!plan) return {plan.error().display(), {}};
    const testing::SelectPlanQuery query(*plan, context.ef_search);
    auto prepared = engine::prepare_query(db(), query.spec());
    if (!prepared) return {QlError::from_engine_error(prepared.error()).display(), {}};
    auto rows = engine::run_select(SequenceOf{}, *prepared);
    if (!rows) {
      ADD_FAILURE() << select.sql << ": the run failed: " << rows.error().display();
      return {};
    }
    return {std::nullopt, std::move(*rows)};
  }

  std::string describe_rows(const std::vector<uint64_t>& sequences) const {
    std::ostringstream out;
    for (uint64_t sequence : sequences) {
      auto at = std::find_if(model_.rows.begin(), model_.rows.end(),
                             [&](const RowModel& row) { return row.sequence == sequence; });
      out << "\n  #" << sequence;
      if (at == model_.rows.end()) {
        out << " (no live row)";
        continue;
      }
      out << " " << at->key << " {";
      for (const auto& [column, value] : at->cells)
        out << " " << column << ": " << engine::to_json_text(value);
      out << " }";
    }
    return out.str();
  }

  static std::string describe_params(const std::vector<ParamValue>& params) {
    std::ostringstream out;
    for (size_t at = 0; at < params.size(); ++at) {
      out << " $" << at + 1 << "=";
      std::visit(
          [&](const auto& p) {
            using P = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<P, ParamValue::Text>) {
              out << "'" << p.value << "'";
            } else if constexpr (std::is_same_v<P, ParamValue::Int> ||
                                 std::is_same_v<P, ParamValue::Float> ||
                                 std::is_same_v<P, ParamValue::Bool>) {
              out << p.value;
            } else {
              out << "?";
            }
          },
          params[at].value);
    }
    return out.str();
  }

  // Whether the engine's rows agree with the reference: exactly under ORDER BY; as a set
  // without it, or, with a LIMIT too, as that many distinct rows of the reference's set.
  static bool agrees(const SelectCase& select, const std::vector<uint64_t>& expected,
                     std::vector<uint64_t> got) {
    if (select.order.kind != testing::OrderModel::Kind::None) return got == expected;
    std::vector<uint64_t> all = expected;
    std::sort(got.begin(), got.end());
    if (std::adjacent_find(got.begin(), got.end()) != got.end()) return false;
    if (!select.limit) return got == all;
    return got.size() == std::min<size_t>(*select.limit, all.size()) &&
           std::includes(all.begin(), all.end(), got.begin(), got.end());
  }

  struct Tally {
    int statements = 0;
    int refused = 0;
    int mismatched = 0;
    int selective = 0;  // answered some rows but not every row

    std::map<std::string, std::pair<int, std::string>> refusals;  // by error: count, a statement
  };

  // Runs `count` statements of `seed` over the table and checks each against the reference.
  void differ(uint64_t seed, int count, Tally& tally) {
    testing::SelectGenerator generator(model_, seed);
    for (int n = 0; n < count; ++n) {
      SelectCase select = generator.next();
      ++tally.statements;
      Answer answer = run(select);
      if (answer.refused) {
        ++tally.refused;
        auto& [times, example] = tally.refusals[*answer.refused];
        if (times++ == 0) example = select.sql;
        continue;
      }
      testing::SelectCase unlimited = select;
      unlimited.limit.reset();
      const std::vector<uint64_t> expected = testing::reference_rows(
          model_, select.order.kind == testing::OrderModel::Kind::None ? unlimited : select);
      if (!expected.empty() && expected.size() < model_.rows.size()) ++tally.selective;
      if (agrees(select, expected, answer.rows)) continue;
      ++tally.mismatched;
      if (tally.mismatched <= 5)
        ADD_FAILURE() << "seed " << seed << ": " << select.sql << describe_params(select.params)
                      << "\nexpected:" << describe_rows(expected)
                      << "\ngot:" << describe_rows(answer.rows);
    }
  }
};

TEST_F(RowDifferential, RandomSelectsAnswerWhatTheSqlMeans) {
  Tally tally;
  for (uint64_t seed : {11u, 12u, 13u, 14u}) {
    build_table("t" + std::to_string(seed), seed, 70);
    differ(seed * 7919, 100, tally);
  }
  std::string refusals;
  for (const auto& [text, seen] : tally.refusals)
    refusals += "\n  " + std::to_string(seen.first) + "x " + text + "\n    e.g. " + seen.second;
  EXPECT_LE(tally.refused * 20, tally.statements) << tally.refused << " refused:" << refusals;
  EXPECT_EQ(tally.mismatched, 0);
  // The WHERE clauses are neither all empty nor all everything.
  EXPECT_GE(tally.selective * 4, tally.statements) << tally.selective;
}

}  // namespace row_differential_test
}  // namespace zorvial::lang
