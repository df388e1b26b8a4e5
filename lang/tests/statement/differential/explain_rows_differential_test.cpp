// The random SELECTs of the differential run, explained: the EXPLAIN of each statement runs it to
// its end, so its rows line must count the rows the same SELECT answers, and its driver line
// must name the driver the prepared query chose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lang/src/explain/explain_statement.h"
#include "lang/src/run/run_select_plan.h"
#include "lang/src/statement/compile_statement.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/statement/differential/differential_table.h"
#include "lang/tests/statement/differential/statements.h"

namespace zorvial::lang {
namespace explain_rows_differential_test {

using differential::Generator;

// The line of `text` that starts with `head`, without its head and line feed; none when absent.
std::optional<std::string> line_after(const std::string& text, std::string_view head) {
  // An empty text, or one with no matching line, falls through to none. A last line without a line
  // feed still counts: its end becomes the text size, and the next start lies past it, which ends
  // the loop.
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(at, end - at);
    if (line.starts_with(head)) return std::string(line.substr(head.size()));
    at = end + 1;
  }
  return std::nullopt;
}

// Both counters live as long as the fixture and add up over the check_select calls of one test,
// which reads them only after its loop.
class ExplainRowsDifferential : public differential::DifferentialTable {
 protected:
  // One SELECT: false when it was refused (compiling or running), and then its EXPLAIN must be
  // refused alike.
  bool check_select(const differential::SelectQuery& query) {
    const std::string sql = query.sql();
    SCOPED_TRACE(sql);
    auto plain = compile_outcome(sql);
    auto explained = compile_outcome("EXPLAIN " + sql);
    // A string in the outcome is the refusal text. Only the refusal itself must agree between the
    // two statements; their messages are not compared.
    if (const auto* text = std::get_if<std::string>(&plain)) {
      EXPECT_TRUE(std::holds_alternative<std::string>(explained))
          << "the EXPLAIN compiled where the SELECT is refused: " << *text;
      // The text is cut to 100 characters, so refusals that differ only further on share one
      // counter.
      ++refusals_["compile: " + text->substr(0, 100)];
      return false;
    }
    if (const auto* text = std::get_if<std::string>(&explained)) {
      ADD_FAILURE() << "the EXPLAIN is refused where the SELECT compiles: " << *text;
      return false;
    }
    // Both pointers refer into `plain` and `explained`, so those two must outlive every use of the
    // plans below.
    const auto* select =
        std::get_if<CompiledStatement::Select>(&std::get<CompileOutcome>(plain).statement.value);
    const CompileOutcome& outcome = std::get<CompileOutcome>(explained);
    const auto* explain = std::get_if<CompiledStatement::ExplainSelect>(&outcome.statement.value);
    if (select == nullptr || explain == nullptr) {
      ADD_FAILURE() << "not compiled as a row SELECT and its EXPLAIN";
      return false;
    }
    EXPECT_EQ(explain->plan, select->plan) << "EXPLAIN compiled another plan";

    // Both runs read the same database with default settings and no write between them, so the two
    // row counts are comparable.
    auto answer = run_row_select(db(), select->plan, ReadSettings{}, engine::StatementStop{});
    auto text = explain_rows(db(), explain->plan, ReadSettings{}, {}, outcome.rebind_reasons);
    if (!answer) {
      EXPECT_FALSE(text) << "the EXPLAIN ran where the SELECT failed: " << answer.error().display();
      ++refusals_["run: " + answer.error().display().substr(0, 100)];
      return false;
    }
    if (!text) {
      ADD_FAILURE() << "the EXPLAIN failed where the SELECT ran: " << text.error().display();
      return false;
    }

    unsigned long long counted = 0, pages = 0;
    const std::optional<std::string> rows = line_after(*text, "rows: ");
    // `rest` catches trailing text: "12 in 3 page(s)" converts two values, while one more
    // character after it would make three and fail the check. An absent rows line fails before the
    // pointer is used.
    char rest = 0;
    EXPECT_TRUE(rows &&
                std::sscanf(rows->c_str(), "%llu in %llu page(s)%c", &counted, &pages, &rest) == 2)
        << *text;
    EXPECT_EQ(counted, answer->rows.size()) << *text;
    // Even a SELECT that answers no rows must report at least one page.
    EXPECT_GE(pages, 1u) << *text;

    auto prepared = prepare_select_plan(db(), select->plan, ReadSettings{});
    EXPECT_TRUE(prepared) << prepared.error().display();
    if (prepared) {
      const std::string chosen = engine::explain_prepared_query(*prepared).driver.debug_text();
      // An absent driver line compares as none, which equals no string, so it fails here too.
      EXPECT_EQ(line_after(*text, "driver: "), chosen) << *text;
      // Keeps the text before the first parenthesis, brace or space, so drivers of one sort share
      // a counter whatever their details; without such a character the whole text is the name.
      ++drivers_[chosen.substr(0, chosen.find_first_of("({ "))];
    }
    return true;
  }

  std::map<std::string, uint64_t> refusals_;
  std::map<std::string, uint64_t> drivers_;
};

TEST_F(ExplainRowsDifferential, RowsAndDriverAgreeWithTheSelect) {
  // The seed is traced because rows and statements are drawn from the one generator in turn: the
  // same seed repeats the run, and an added draw shifts everything after it.
  const uint64_t chosen = differential::differential_seed();
  SCOPED_TRACE("seed " + std::to_string(chosen));
  Generator g(chosen);
  put_rows(g);
  uint64_t explained = 0;
  constexpr int kSelects = 300;
  // Stops at the first statement that fails, so the trace and the counters end there.
  for (int n = 0; n < kSelects && !HasFailure(); ++n)
    explained += check_select(differential::random_select(g, kRows));
  std::string summary;
  for (const auto& [driver, count] : drivers_)
    summary += "  " + std::to_string(count) + " x " + driver + "\n";
  for (const auto& [reason, count] : refusals_)
    summary += "  refused " + std::to_string(count) + " x " + reason + "\n";
  std::printf("%llu of %d SELECTs explained; drivers:\n%s",
              static_cast<unsigned long long>(explained), kSelects, summary.c_str());
  // More than half must be explained: 151 of 300 pass, 150 do not. This keeps a run of mostly
  // refused statements from passing.
  EXPECT_GT(explained * 2, static_cast<uint64_t>(kSelects)) << summary;
  // The drivers are the scan and the index walks, both.
  EXPECT_GE(drivers_.size(), 2u) << summary;
}

}  // namespace explain_rows_differential_test
}  // namespace zorvial::lang
