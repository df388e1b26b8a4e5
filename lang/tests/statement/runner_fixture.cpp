/*
 * Sets up the indexed table with SQL, then runs statements through the session and flattens what
 * comes back into comparable lines. answer() is the whole path: the JSON text becomes parameters,
 * session_ runs the statement with them, and lines_of() turns rows, a write count, a plan, a
 * message or an error into strings. A parameter text that cannot be read fails the test but still
 * lets the statement run, with no parameters.
 */
#include "lang/tests/statement/runner_fixture.h"

#include <variant>

#include "lang/tests/statement/sql_params.h"

namespace zorvial::lang::testing {

void RunnerFixture::SetUp() {
  ok("CREATE TABLE t (name TEXT, a INT, meta JSONB) WITH (index: none)");
  ok("CREATE INDEX t_a ON t (a)");
  ok("CREATE INDEX t_tier ON t ((meta->>'tier'))");
  ok("INSERT INTO t (_key, name, a, meta) VALUES ('k1', 'n1', 1, $1), ('k2', 'n2', 2, $2), "
     "('k3', 'n3', 3, $1), ('k4', 'n4', 4, $2)",
     params(R"([{"tier": "gold"}, {"tier": "free"}])"));
}

std::vector<ParamValue> RunnerFixture::params(std::string_view json) {
  auto read = params_from_text(json);
  if (!read) {
    ADD_FAILURE() << "params " << json << ": " << read.error();
    return {};
  }
  return std::move(*read);
}

Lines RunnerFixture::lines_of(const QlResult<StatementOutcome>& outcome) {
  if (!outcome) return {"error: " + outcome.error().display()};
  if (const auto* rows = std::get_if<StatementOutcome::Rows>(&outcome->value)) {
    Lines lines;
    for (const AnswerRow& row : rows->answer.rows) {
      std::string line;
      for (const RowValue& value : row.values) {
        if (!line.empty()) line.push_back(' ');
        line.append(value.describe());
      }
      lines.push_back(std::move(line));
    }
    return lines;
  }
  if (const auto* written = std::get_if<StatementOutcome::Written>(&outcome->value))
    return {"written: " + std::to_string(written->count)};
  if (const auto* plan = std::get_if<StatementOutcome::Plan>(&outcome->value))
    return {"plan: " + plan->text};
  return {"message: " + std::get<StatementOutcome::Message>(outcome->value).text};
}

std::string RunnerFixture::without_pool_count(std::string text) {
  constexpr std::string_view kPool = "pool accesses (process total): ";
  const size_t at = text.find(kPool);
  if (at == std::string::npos) return text;
  // Only the rest of the line goes; the label and the newline stay. With no newline the length is
  // larger than what is left, and erase stops at the end of the text.
  const size_t from = at + kPool.size();
  text.erase(from, text.find('\n', from) - from);
  return text;
}

Lines RunnerFixture::answer(std::string_view sql, std::string_view json) {
  return lines_of(session_.run(sql, params(json)));
}

}  // namespace zorvial::lang::testing
