// A pgcrypto call in a written value is evaluated when the statement is compiled and its answer
// folded into the plan: each compilation draws afresh, and the plan says it may not be served
// again (a rebind reason, and not reusable).
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "core/engine/src/json/json_text.h"
#include "lang/src/functions/pgcrypto/pgcrypto.h"
#include "lang/src/statement/compile_statement.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace folded_call_test {

class FoldedCall : public testing::CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    table("t", {{"b", engine::Kind{engine::Kind::Text}}});
  }

  // The compiled statement and its rebind reasons.
  CompileOutcome compile(const std::string& sql, std::vector<ParamValue> params = {}) {
    auto parsed = parse(sql);
    EXPECT_TRUE(parsed) << parsed.error().display();
    std::vector<std::string> notices;
    auto outcome = compile_statement(db(), std::move(*parsed), std::move(params), notices);
    EXPECT_TRUE(outcome) << outcome.error().display();
    return std::move(*outcome);
  }

  // The written row's key and its document (or patch) as JSON text.
  static std::string document(const CompileOutcome& outcome) {
    const auto* write = std::get_if<CompiledStatement::Write>(&outcome.statement.value);
    if (write == nullptr) return "not a write";
    if (const auto* update = std::get_if<WritePlan::UpdateKey>(&write->plan.value))
      return update->key + " " + engine::to_json_text(update->patch);
    const auto* insert = std::get_if<WritePlan::Insert>(&write->plan.value);
    if (insert == nullptr || insert->rows.size() != 1) return "not one inserted row";
    return insert->rows[0].external_key + " " + engine::to_json_text(insert->rows[0].document);
  }
};

TEST_F(FoldedCall, EachCompilationDrawsAgainAndIsServedOnce) {
  for (const auto& [sql, params] : std::vector<std::pair<std::string, std::vector<ParamValue>>>{
           {"INSERT INTO t (_key, b) VALUES ('k', gen_random_bytes(16))", {}},
           {"INSERT INTO t (_key, b) VALUES ('k', gen_random_bytes($1))",
            {ParamValue{ParamValue::Int{16}}}},
           {"INSERT INTO t (_key, b) VALUES ('k', gen_salt('bf', 4))", {}},
           {"UPDATE t SET b = gen_random_bytes(16) WHERE _key = 'k'", {}}}) {
    CompileOutcome first = compile(sql, params);
    CompileOutcome second = compile(sql, params);
    const std::string first_row = document(first);
    EXPECT_TRUE(first_row.starts_with("k {\"b\":\"")) << first_row;
    EXPECT_NE(first_row, document(second)) << sql;
    for (const CompileOutcome* outcome : {&first, &second}) {
      EXPECT_FALSE(outcome->statement.reusable) << sql;
      EXPECT_EQ(outcome->rebind_reasons,
                std::vector<std::string>{
                    "a scalar subquery's key is folded at prepare by a value read into the plan"})
          << sql;
    }
  }
}

}  // namespace folded_call_test
}  // namespace zorvial::lang
