// SET LOCAL of the vector-search knobs and SET / RESET of everything else, compiled from SQL
// text: the bound SET LOCAL plans (bounded on both sides), the whole-number reading of its
// value, and the notices every other SET answers.
#include "lang/src/session/set_statements.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lang/src/statement/compile_statement.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang {
namespace set_statements_test {

// Tail of the text an accepted knob answers with. It opens with a colon because the tests put the
// setting in front of it, so `SET LOCAL ef_search = 40` plus this tail is the full expected
// string.
constexpr const char* kReadAsEf =
    ": read as `ef`, the approximate shortlist bound of an approximate vector order "
    "(QL_CONTRACT §4.5; the two knobs are not the same algorithm -- §5 deviation 12)";
// This tail brings its own ` = DEFAULT`, so the tests prepend only the knob's name. The word is
// not echoed from the input: `'DeFault'` in quotes and mixed case gives the same text as a bare
// `DEFAULT`.
constexpr const char* kCleared =
    " = DEFAULT: the approximate shortlist bound is cleared, so a vector order takes the exact "
    "family when the column has one";

// Runs SQL text through the parser and the compiler and reduces the outcome to one comparable
// value. Holding either a plan or an error string lets one table list accepted and refused
// statements side by side and check both with the same equality.
class SetStatements : public testing::CompileFixture {
 protected:
  // The write plan of `sql` or the display form of its error.
  std::variant<WritePlan, std::string> compiled(const std::string& sql,
                                                std::vector<ParamValue> params = {}) {
    // A parse failure and a compile failure both come back as display text, so an expected error
    // string does not say which of the two stages refused the statement.
    auto parsed = parse(sql);
    if (!parsed) return parsed.error().display();
    std::vector<std::string> notices;
    auto outcome = compile_statement(db(), std::move(*parsed), std::move(params), notices);
    if (!outcome) return outcome.error().display();
    // Reached only when compilation succeeded. After a refused statement `reasons_` still holds
    // what the last successful one left, so a test should read it only after a call that returned
    // a plan or the not-a-write-plan text.
    reasons_ = outcome->rebind_reasons;
    const auto* write = std::get_if<CompiledStatement::Write>(&outcome->statement.value);
    // A statement that compiles to something other than a write gives a fixed string instead of a
    // crash, and the comparison then fails showing that string.
    if (write == nullptr) return std::string("not a write plan");
    return write->plan;
  }
  // An empty `shortlist` stands for the cleared bound that `DEFAULT` produces, which is distinct
  // from a width of 0, a value the compiler refuses.
  static WritePlan bound(std::optional<uint64_t> shortlist, std::string text) {
    return WritePlan{WritePlan::SetLocal{shortlist, std::move(text)}};
  }
  static WritePlan notice(std::string text) {
    return WritePlan{WritePlan::Notice{std::move(text)}};
  }

  // Rebind reasons of the last statement that compiled. They are replaced, not appended to, so one
  // test can compile several statements in turn.
  std::vector<std::string> reasons_;
};

// The range is pinned on both sides of each limit: 1 and 65536 are accepted, 0 and 65537 are
// refused. 9223372036854775807 still reads as a whole number and is refused for its width, while
// one more no longer fits a signed 64-bit integer and fails as not being a whole number.
TEST_F(SetStatements, SetLocalReadsAPositiveBoundedWholeNumber) {
  using Expected = std::variant<WritePlan, std::string>;
  // The echoed text is normalised in part. Plain `SET` and `SET SESSION` are answered as `SET
  // LOCAL`, `hnsw.ef_search` loses its prefix, `query_search_list_size` gains `diskann.`, yet
  // `EF_SEARCH` keeps its capitals. Among the refusals, 3.0 fails although it has no fraction, and
  // a bare `ON` is reported as the string "on" while `TRUE` is reported as a boolean.
  const std::pair<const char*, Expected> cases[] = {
      {"SET LOCAL ef_search = 40", bound(40, std::string("SET LOCAL ef_search = 40") + kReadAsEf)},
      {"SET LOCAL EF_SEARCH = 40", bound(40, std::string("SET LOCAL EF_SEARCH = 40") + kReadAsEf)},
      {"SET hnsw.ef_search TO 40", bound(40, std::string("SET LOCAL ef_search = 40") + kReadAsEf)},
      {"SET SESSION query_search_list_size = 7",
       bound(7, std::string("SET LOCAL diskann.query_search_list_size = 7") + kReadAsEf)},
      {"SET LOCAL ef_search = 1", bound(1, std::string("SET LOCAL ef_search = 1") + kReadAsEf)},
      {"SET LOCAL ef_search = 65536",
       bound(65536, std::string("SET LOCAL ef_search = 65536") + kReadAsEf)},
      {"SET LOCAL ef_search = 65537",
       "unsupported: SET LOCAL ef_search = 65537: an approximate shortlist is at most 65536 wide"},
      {"SET LOCAL ef_search = 9223372036854775807",
       "unsupported: SET LOCAL ef_search = 9223372036854775807: an approximate shortlist is at "
       "most 65536 wide"},
      {"SET LOCAL ef_search = 0",
       "unsupported: SET LOCAL ef_search = 0: an approximate shortlist has a positive width"},
      {"SET LOCAL ef_search = -3",
       "unsupported: SET LOCAL ef_search = -3: an approximate shortlist has a positive width"},
      {"SET LOCAL ef_search = 2.5", "parameter: expected a whole number"},
      {"SET LOCAL ef_search = 3.0", "parameter: expected a whole number"},
      {"SET LOCAL ef_search = 9223372036854775808", "parameter: expected a whole number"},
      {"SET LOCAL ef_search = 'on'", "parameter: expected a whole number, found \"on\""},
      {"SET LOCAL ef_search = ON", "parameter: expected a whole number, found \"on\""},
      {"SET LOCAL ef_search = TRUE", "parameter: expected a whole number, found true"},
      {"SET LOCAL ef_search = NULL", "parameter: expected a whole number, found null"},
      {"SET LOCAL ef_search = DEFAULT",
       bound(std::nullopt, std::string("SET LOCAL ef_search") + kCleared)},
      {"SET LOCAL ef_search = 'DeFault'",
       bound(std::nullopt, std::string("SET LOCAL ef_search") + kCleared)},
      {"SET LOCAL ef_search = $1", "parameter: $1 is not bound; 0 parameter(s) were given"},
  };
  // The SQL is streamed into the failure message because the rows share one assertion, and
  // `EXPECT_EQ` lets the remaining rows run after a mismatch.
  for (const auto& [sql, expected] : cases) EXPECT_EQ(compiled(sql), expected) << sql;
}

TEST_F(SetStatements, EfSearchAndHnswEfSearchSetTheSameBound) {
  auto plain = compiled("SET LOCAL EF_SEARCH = 40");
  auto dotted = compiled("SET LOCAL hnsw.ef_search = 40");
  // These must be fatal: `std::get` on the next lines would throw if either statement had come
  // back as an error string.
  ASSERT_TRUE(std::holds_alternative<WritePlan>(plain));
  ASSERT_TRUE(std::holds_alternative<WritePlan>(dotted));
  // Only the widths are compared, since the text of a plan can keep the spelling of the name as it
  // was written.
  EXPECT_EQ(std::get<WritePlan::SetLocal>(std::get<WritePlan>(plain).value).shortlist,
            std::get<WritePlan::SetLocal>(std::get<WritePlan>(dotted).value).shortlist);
  // The tag is pinned as a literal number, so renumbering the write plans makes this test fail
  // even if the plan's contents stay the same.
  EXPECT_EQ(std::get<WritePlan>(plain).tag(), 24u);
}

TEST_F(SetStatements, AParameterBoundIsFoldedAndRecordsWhy) {
  // The bound value replaces the placeholder in the text too: the plan reads `ef_search = 64` and
  // not `ef_search = $1`.
  EXPECT_EQ(compiled("SET LOCAL ef_search = $1", {ParamValue{ParamValue::Int{64}}}),
            (std::variant<WritePlan, std::string>(
                bound(64, std::string("SET LOCAL ef_search = 64") + kReadAsEf))));
  // The plan now depends on the value of `$1`, so another value needs another compilation, and the
  // reason list records that.
  EXPECT_EQ(reasons_, std::vector<std::string>{
                          "$1 is folded at prepare by a whole number read into the plan"});
  // A float parameter is refused even when it equals a whole number, matching the literal 3.0
  // above. This call fails, so it leaves `reasons_` as the first call set it.
  EXPECT_EQ(compiled("SET LOCAL ef_search = $1", {ParamValue{ParamValue::Float{64.0}}}),
            (std::variant<WritePlan, std::string>("parameter: expected a whole number")));
  // The literal form yields a plan equal to the parameter's. It has to compile successfully for
  // the next check to mean anything, because only a success replaces the reason recorded by the
  // first call.
  EXPECT_EQ(compiled("SET LOCAL ef_search = 64"),
            (std::variant<WritePlan, std::string>(
                bound(64, std::string("SET LOCAL ef_search = 64") + kReadAsEf))));
  EXPECT_TRUE(reasons_.empty());
}

// The parser sends only the three knobs; any other name reaching the compiler changes nothing.
TEST_F(SetStatements, SetLocalOfAnotherNameAnswersANotice) {
  // The statement is built by hand and passed straight to the compile function.
  CompileContext c = context();
  auto plan = compile_set_local(c, SetKnobStatement{"enable_IndexScan", ValueExpr::Str{"off"}});
  ASSERT_TRUE(plan);
  // An unknown name is a successful compile with a notice, not an error. The name is echoed in the
  // case it was given, and the value `off` does not appear.
  EXPECT_EQ(*plan, notice("SET LOCAL enable_IndexScan: no such knob here, and nothing was "
                          "changed. The planner has no enable_indexscan / enable_bitmapscan: a "
                          "query's driver is chosen from the indexes the statement's own "
                          "predicates name, and exactness is which vector "
                          "index the column has, not a planner setting"));
}

TEST_F(SetStatements, SetAndResetAnswerNoticesAndChangeNothing) {
  // The rows cover two answers: a setting the engine reports gives its fixed value and the `SHOW`
  // that prints it, and an unknown name is said not to be a knob. `RESET x` is answered as `SET x
  // = DEFAULT`, so `RESET ALL` becomes a setting called `all`. `TIME ZONE` is rewritten to
  // `TimeZone`, and `query_rescore` gains its `diskann.` prefix.
  const std::pair<const char*, std::string> cases[] = {
      {"SET DateStyle = 'ISO'",
       "SET DateStyle = 'ISO': accepted and not stored. A connection is a process here and there "
       "is no session settings table, so this engine's DateStyle is and stays `ISO, MDY`; `SHOW "
       "DateStyle` reports it"},
      {"SET TIME ZONE 'UTC'",
       "SET TimeZone = 'UTC': accepted and not stored. A connection is a process here and there "
       "is no session settings table, so this engine's TimeZone is and stays `UTC`; `SHOW "
       "TimeZone` reports it"},
      {"SET foo = 1",
       "SET foo = 1: accepted and not stored. `foo` is not a knob this engine has, and nothing "
       "was changed"},
      {"SET query_rescore = 2",
       "SET diskann.query_rescore = 2: accepted and not stored. `diskann.query_rescore` is not a "
       "knob this engine has, and nothing was changed"},
      {"RESET client_encoding",
       "SET client_encoding = DEFAULT: accepted and not stored. A connection is a process here "
       "and there is no session settings table, so this engine's client_encoding is and stays "
       "`UTF8`; `SHOW client_encoding` reports it"},
      {"RESET ALL",
       "SET all = DEFAULT: accepted and not stored. `all` is not a knob this engine has, and "
       "nothing was changed"},
  };
  for (const auto& [sql, text] : cases)
    EXPECT_EQ(compiled(sql), (std::variant<WritePlan, std::string>(notice(text)))) << sql;
}

}  // namespace set_statements_test
}  // namespace zorvial::lang
