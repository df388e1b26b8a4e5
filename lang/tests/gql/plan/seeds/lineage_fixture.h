// A database for the seed planners' tests: person (name, age, zip, loc geometry, pt point, bio,
// emb VECTOR(3)) and city (zip), with ready and building indexes of every family, a planner
// state whose scope binds p (a person), c (a city), pc (either) and v (a BIGINT), and builders
// for hand-made predicates.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/src/index/text/text_maintenance.h"
#include "lang/src/gql/bind/gql_expr.h"
#include "lang/src/gql/bind/gql_expr_text.h"
#include "lang/src/gql/plan/planner_state.h"
#include "lang/tests/sql/compile_fixture.h"

namespace zorvial::lang::testing {

class LineageFixture : public CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    using engine::Kind;
    person_ = table("person", {{"name", Kind{Kind::Text}},
                               {"age", Kind{Kind::Int}},
                               {"zip", Kind{Kind::Int}},
                               {"loc", Kind{Kind::Geo}},
                               {"pt", Kind{Kind::Point}},
                               {"bio", Kind{Kind::Text}},
                               {"emb", Kind::vector(3)},
                               {"raw", Kind::vector(3)}});
    city_ = table("city", {{"zip", Kind{Kind::Int}}});
    index(person_, "person_age", "age", Kind{Kind::Int}, engine::IndexFamily::Scalar);
    index(person_, "person_zip", "zip", Kind{Kind::Int}, engine::IndexFamily::Scalar);
    index(person_, "person_name_building", "name", Kind{Kind::Text}, engine::IndexFamily::Scalar,
          false);
    auto lower = engine::create_expression_index(db(), person_, "person_lower_name", "name",
                                                 engine::IndexExpression{});
    EXPECT_TRUE(lower) << lower.error().display();
    commit();
    if (lower) build(*lower);
    index(person_, "person_loc", "loc", Kind{Kind::Geo}, engine::IndexFamily::SpatialGeometry);
    index(person_, "person_pt", "pt", Kind{Kind::Point}, engine::IndexFamily::SpatialPoint);
    bio_index_ = index(person_, "person_bio", "bio", Kind{Kind::Text}, engine::IndexFamily::Text);
    state_.emplace(db());
    p_ = bind("p", engine::GqlType::node({person_}));
    c_ = bind("c", engine::GqlType::node({city_}));
    pc_ = bind("pc", engine::GqlType::node({person_, city_}));
    v_ = bind("v", engine::GqlType(engine::GqlType::Kind::Int));
  }

  // An index registered and committed; built to READY unless `ready` is false.
  engine::IndexId index(engine::CollectionId collection, const std::string& name,
                        const std::string& field, engine::Kind kind, engine::IndexFamily family,
                        bool ready = true) {
    engine::IndexRequest r;
    r.collection = collection;
    r.name = name;
    r.field = field;
    r.kind = kind;
    r.family = family;
    r.per_index_tree =
        family == engine::IndexFamily::Scalar || family == engine::IndexFamily::SpatialPoint;
    auto id = engine::create_index(db(), r);
    EXPECT_TRUE(id) << name << ": " << id.error().display();
    if (!id) return engine::IndexId{};
    if (family == engine::IndexFamily::Text) {
      auto corpus = engine::write_empty_text_corpus(db(), *id);
      EXPECT_TRUE(corpus) << corpus.error().display();
    }
    commit();
    if (ready) build(*id);
    return *id;
  }

  void build(engine::IndexId id) {
    auto built = engine::build_index_step(db(), id, 256);
    EXPECT_TRUE(built) << built.error().display();
    commit();
  }

  uint16_t bind(const std::string& name, engine::GqlType type) {
    auto slot = state_->scope.bind(Slot{std::move(type), name, SlotOrigin::pattern(0, 0), false});
    EXPECT_TRUE(slot) << slot.error().display();
    return slot ? *slot : 0;
  }

  PlannerState& state() { return *state_; }
  std::string text_of(const GqlExpr& expr) const {
    return gql_expr_text(expr, state_->scope.slots());
  }

  static GqlExpr prop(uint16_t slot, const std::string& name) {
    return GqlExpr{GqlExpr::Property{name, slot}};
  }
  static GqlExpr num(int64_t value) { return gql_literal(engine::GqlValue::integer(value)); }
  static GqlExpr text(const std::string& value) {
    return gql_literal(engine::GqlValue::text(value));
  }
  static GqlExpr param(uint64_t zero_based) { return GqlExpr{GqlExpr::Param{zero_based}}; }
  // Comparison codes: 0 =, 1 <>, 2 <, 3 <=, 4 >, 5 >=.
  static GqlExpr cmp(GqlExpr left, uint8_t op, GqlExpr right) {
    return GqlExpr{GqlExpr::Compare{op, std::move(left), std::move(right)}};
  }
  static GqlExpr form(IndexForm f) { return GqlExpr{GqlExpr::Index{std::move(f)}}; }
  static GqlExpr spatial(uint16_t slot, const std::string& field, uint8_t function, GeoArg arg) {
    std::optional<ValueExpr> radius;
    if (function == 0) radius = ValueExpr(ValueExpr::Num{100.0, true, WholeNumber{false, 100}});
    return form(SpatialForm{function, prop(slot, field), std::move(arg), std::move(radius)});
  }
  static GeoArg point_arg() {
    return GeoArg{GeoArg::Point{ValueExpr(ValueExpr::Num{1.5, false, std::nullopt}),
                                ValueExpr(ValueExpr::Num{2.5, false, std::nullopt})}};
  }
  static GeoArg envelope_arg() {
    auto n = [](double d) { return ValueExpr(ValueExpr::Num{d, false, std::nullopt}); };
    return GeoArg{GeoArg::Envelope{n(0), n(0), n(1), n(1)}};
  }
  static GeoArg geojson_arg() { return GeoArg{GeoArg::GeoJson{ValueExpr(ValueExpr::Param{1})}}; }
  GqlExpr text_match(uint16_t slot, bool bm25 = false) const {
    return form(TextForm{slot,
                         "bio",
                         {{person_, bio_index_}},
                         TsQuery{ValueExpr(ValueExpr::Str{"cats"}), true, false},
                         bm25});
  }

  engine::CollectionId person_;
  engine::CollectionId city_;
  engine::IndexId bio_index_;
  uint16_t p_ = 0;
  uint16_t c_ = 0;
  uint16_t pc_ = 0;
  uint16_t v_ = 0;
  std::optional<PlannerState> state_;
};

}  // namespace zorvial::lang::testing
