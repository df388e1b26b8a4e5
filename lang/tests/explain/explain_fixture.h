// A database built with SQL for the EXPLAIN tests, and `explain`, which compiles a SELECT (with
// or without EXPLAIN) and hands its plan to explain_rows or explain_aggregate with the
// compiler's notices and rebind reasons.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lang/src/explain/explain_statement.h"
#include "lang/src/statement/compile_statement.h"
#include "lang/src/statement/standard_seams.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/statement/sql_session.h"

namespace zorvial::lang::testing {

class ExplainFixture : public ::testing::Test {
 protected:
  engine::Database& db() { return session_.db(); }

  void sql(std::string_view statement) {
    auto ran = session_.run(statement);
    ASSERT_TRUE(ran) << statement << ": " << ran.error().display();
  }

  // `count` rows with keys k0, k1, ... and n = 0, 1, ..., inserted 500 to a statement.
  void fill(std::string_view table, uint64_t count) {
    for (uint64_t first = 0; first < count; first += 500) {
      std::string insert = "INSERT INTO " + std::string(table) + " (_key, n) VALUES ";
      for (uint64_t row = first; row < count && row < first + 500; ++row) {
        if (row != first) insert += ", ";
        insert += "('k" + std::to_string(row) + "', " + std::to_string(row) + ")";
      }
      sql(insert);
    }
  }

  // The EXPLAIN text of a row or aggregate SELECT. `reasons` replaces the compiler's rebind
  // reasons when given.
  QlResult<std::string> explain(std::string_view select, const engine::StatementStop& stop = {},
                                const std::vector<std::string>* reasons = nullptr) {
    Statement statement = ZV_TRY(parse(select));
    std::vector<std::string> notices;
    CompileCall call;
    call.ef_search = session_.sql().settings().ef_search;
    call.seams = standard_compile_seams();
    CompileOutcome compiled =
        ZV_TRY(compile_statement(db(), std::move(statement), {}, notices, call));
    const std::vector<std::string>& rebind = reasons ? *reasons : compiled.rebind_reasons;
    using C = CompiledStatement;
    const C::Variant& kind = compiled.statement.value;
    if (const auto* rows = std::get_if<C::ExplainSelect>(&kind))
      return explain_rows(db(), rows->plan, session_.sql().settings(), notices, rebind, stop);
    if (const auto* rows = std::get_if<C::Select>(&kind))
      return explain_rows(db(), rows->plan, session_.sql().settings(), notices, rebind, stop);
    if (const auto* folded = std::get_if<C::ExplainAggregate>(&kind))
      return explain_aggregate(db(), folded->plan, notices, rebind, stop);
    if (const auto* folded = std::get_if<C::Aggregate>(&kind))
      return explain_aggregate(db(), folded->plan, notices, rebind, stop);
    return std::unexpected(QlError::unsupported("not a row or aggregate SELECT"));
  }

  // The plan of a row SELECT; a statement of another kind fails the test.
  SelectPlan select_plan(std::string_view select) {
    auto statement = parse(select);
    EXPECT_TRUE(statement) << select << ": " << statement.error().display();
    if (!statement) return {};
    std::vector<std::string> notices;
    CompileCall call;
    call.seams = standard_compile_seams();
    auto compiled = compile_statement(db(), std::move(*statement), {}, notices, call);
    EXPECT_TRUE(compiled) << select << ": " << compiled.error().display();
    if (!compiled) return {};
    const auto* rows = std::get_if<CompiledStatement::Select>(&compiled->statement.value);
    EXPECT_TRUE(rows) << select;
    return rows ? rows->plan : SelectPlan{};
  }

  std::string explain_ok(std::string_view select) {
    auto text = explain(select);
    EXPECT_TRUE(text) << select << ": " << text.error().display();
    return text ? *text : std::string();
  }

  // The text's lines, without their line feeds; a text not ending in one fails.
  static std::vector<std::string> lines_of(const std::string& text) {
    EXPECT_TRUE(text.ends_with('\n')) << text;
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  // The line that starts with `head`, or "" when none does.
  static std::string line_starting(const std::string& text, std::string_view head) {
    for (const std::string& line : lines_of(text))
      if (line.starts_with(head)) return line;
    return "";
  }

  SqlSession session_;
};

}  // namespace zorvial::lang::testing
