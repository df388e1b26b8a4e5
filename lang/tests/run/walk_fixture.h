// A small database for the plan walk's tests: table `t` with scalar indexes over a, r and name,
// a text index over body, a point index over loc, an exact and a Vamana index over w, a
// quantized index alone over q, an unindexed int n and a json column j; its rows k1..k5. SQL
// texts compile through compile_statement, as statement execution receives them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/index/text/text_maintenance.h"
#include "lang/src/statement/compile_statement.h"
#include "lang/src/syntax/sql/parser.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang::testing {

// Tests that derive from this start with the rows stored and the indexes built. Each helper hands
// its result to the next: compile_sql parses and compiles, statement_of reports a failure and
// unwraps the statement, and select_plan or aggregate_plan moves out the one plan kind the test
// expects. Those three report failures with EXPECT and return an empty value, so a broken query
// fails its own expectation without ending the test.
class WalkFixture : public CompileFixture {
 protected:
  void SetUp() override {
    // The base comes first: the table, the rows and the indexes below are written through the
    // database it opens.
    CompileFixture::SetUp();
    using engine::IndexFamily;
    using engine::Kind;
    using engine::LayoutField;
    t_ = table("t", {LayoutField{"a", Kind{Kind::Int}}, LayoutField{"r", Kind{Kind::Real}},
                     LayoutField{"name", Kind{Kind::Text}}, LayoutField{"body", Kind{Kind::Text}},
                     LayoutField{"loc", Kind{Kind::Point}}, LayoutField{"w", Kind::vector(3)},
                     LayoutField{"q", Kind::vector(3)}, LayoutField{"n", Kind{Kind::Int}},
                     LayoutField{"j", Kind{Kind::Json}}});
    // The values give each order a different winner: by a the keys run k2, k3, k1, k5, k4, by
    // distance from (0, 0) they run k1, k5, k3, k2, k4. Gaps are deliberate cases to keep when
    // editing: n is null in k3 and absent in k4 and k5, and k5 also lacks r and j. The j of k1 is
    // 2^64 - 1, which no int64_t holds. "cat" occurs once in k1 and k5, twice in k2.
    const std::pair<const char*, const char*> rows[] = {
        {"k1", R"({"a": 3, "r": 1.5, "name": "x", "body": "red cat", "n": 10,
                   "loc": {"type": "Point", "coordinates": [0, 0]},
                   "w": [1, 0, 0], "q": [1, 0, 0], "j": 18446744073709551615})"},
        {"k2", R"({"a": 1, "r": 9.0, "name": "y", "body": "cat cat sat", "n": 20,
                   "loc": {"type": "Point", "coordinates": [2, 0]},
                   "w": [0, 1, 0], "q": [0, 1, 0], "j": -5})"},
        {"k3", R"({"a": 2, "r": 4.0, "name": "z", "body": "dog", "n": null,
                   "loc": {"type": "Point", "coordinates": [1, 0]},
                   "w": [0.9, 0.1, 0], "q": [0.9, 0.1, 0], "j": 2.5})"},
        {"k4", R"({"a": 5, "r": -2.0, "name": "x", "body": "bird",
                   "loc": {"type": "Point", "coordinates": [5, 5]},
                   "w": [0, 0, 1], "q": [0, 0, 1], "j": {"m": [1, 2]}})"},
        {"k5", R"({"a": 4, "name": "w", "body": "cat",
                   "loc": {"type": "Point", "coordinates": [0.5, 0]},
                   "w": [0.5, 0.5, 0], "q": [0.5, 0.5, 0]})"},
    };
    // Each put returns the sequence of the new row, so a test can turn a sequence found by a plan
    // back into k1..k5.
    for (const auto& [key, doc] : rows) keys_[put(t_, key, doc)] = key;
    // Indexes are created after the rows, so the build has existing rows to take in. Moving these
    // lines above the loop would test index maintenance on insert instead.
    a_ = scalar_index(t_, "a", Kind{Kind::Int});
    r_ = scalar_index(t_, "r", Kind{Kind::Real});
    name_ = scalar_index(t_, "name", Kind{Kind::Text});
    body_ = index(t_, "body", Kind{Kind::Text}, IndexFamily::Text, 0x10, false);
    loc_ = index(t_, "loc", Kind{Kind::Point}, IndexFamily::SpatialPoint, 0x8, true);
    w_exact_ = index(t_, "w", Kind::vector(3), IndexFamily::ExactVector, 0x4, false);
    w_vamana_ = index(t_, "w", Kind::vector(3), IndexFamily::VamanaGraph, 0x8000, false);
    q_quantized_ = index(t_, "q", Kind::vector(3), IndexFamily::QuantizedVector, 0x20, false);
  }

  // Creates one index and builds it in a single step, with a commit after the creation and another
  // after the build. A failure in the corpus or the build is reported but still returns the id,
  // since the index itself exists by then.
  engine::IndexId index(engine::CollectionId collection, const std::string& field,
                        engine::Kind kind, engine::IndexFamily family, uint64_t admission,
                        bool own_tree) {
    engine::IndexRequest r;
    r.collection = collection;
    // The counter keeps names apart when one field has several indexes, as w does with its exact
    // and Vamana ones.
    r.name = "by_" + field + "_" + std::to_string(++indexes_);
    r.field = field;
    r.kind = kind;
    r.family = family;
    r.admission_bits = admission;
    r.per_index_tree = own_tree;
    auto id = engine::create_index(db(), r);
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a result that holds an id.
    EXPECT_TRUE(id) << field << ": " << id.error().display();
    // Without this return the code below would dereference a result that holds no id.
    if (!id) return engine::IndexId{};
    // A text index also gets its empty corpus here, before the commit, so that the definition and
    // the corpus are committed together and the build finds both.
    if (family == engine::IndexFamily::Text) {
      auto corpus = engine::write_empty_text_corpus(db(), *id);
      EXPECT_TRUE(corpus) << corpus.error().display();
    }
    commit();
    auto built = engine::build_index_step(db(), *id, 256);
    EXPECT_TRUE(built) << field << ": " << built.error().display();
    commit();
    return *id;
  }

  // The compiled statement of `sql`, or the error's display text.
  QlResult<CompileOutcome> compile_sql(std::string_view sql, std::vector<ParamValue> params = {},
                                       std::optional<uint64_t> ef_search = {}) {
    auto parsed = parse(sql);
    // A syntax error leaves by the same result type as a compile error, so callers need one check
    // for both.
    if (!parsed) return std::unexpected(parsed.error());
    // Notices are collected because the call takes a list for them; they end with this function
    // and no test sees them.
    std::vector<std::string> notices;
    CompileCall call;
    call.ef_search = ef_search;
    return compile_statement(db(), std::move(*parsed), std::move(params), notices, call);
  }

  CompiledStatement statement_of(std::string_view sql, std::vector<ParamValue> params = {}) {
    auto compiled = compile_sql(sql, std::move(params));
    EXPECT_TRUE(compiled) << sql << ": " << compiled.error().display();
    return compiled ? std::move(compiled->statement) : CompiledStatement{};
  }

  // The row plan of a row SELECT, or an empty plan after a test failure.
  SelectPlan select_plan(std::string_view sql, std::vector<ParamValue> params = {}) {
    CompiledStatement statement = statement_of(sql, std::move(params));
    // The pointer refers into the local statement, so the plan is moved out into the return value
    // while that local is still alive.
    auto* select = std::get_if<CompiledStatement::Select>(&statement.value);
    EXPECT_NE(select, nullptr) << sql << " is no row SELECT (kind " << statement.kind() << ")";
    return select ? std::move(select->plan) : SelectPlan{};
  }

  // Takes the same route as select_plan for the other alternative: a row SELECT passed here fails
  // the expectation and yields an empty plan.
  AggregatePlan aggregate_plan(std::string_view sql, std::vector<ParamValue> params = {}) {
    CompiledStatement statement = statement_of(sql, std::move(params));
    auto* aggregate = std::get_if<CompiledStatement::Aggregate>(&statement.value);
    EXPECT_NE(aggregate, nullptr) << sql << " is no aggregate (kind " << statement.kind() << ")";
    return aggregate ? std::move(aggregate->plan) : AggregatePlan{};
  }

  // These name the parameter's alternative outright, so int_param(1) binds an Int and
  // float_param(1) a Float, with no conversion left to choose between them.
  static ParamValue int_param(int64_t value) { return ParamValue{ParamValue::Int{value}}; }
  static ParamValue float_param(double value) { return ParamValue{ParamValue::Float{value}}; }
  static ParamValue text_param(std::string value) {
    return ParamValue{ParamValue::Text{std::move(value)}};
  }

  engine::CollectionId t_;
  engine::IndexId a_, r_, name_, body_, loc_, w_exact_, w_vamana_, q_quantized_;
  std::map<uint64_t, std::string> keys_;  // sequence -> external key
};

}  // namespace zorvial::lang::testing
