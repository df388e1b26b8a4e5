// The compiler's text and spatial tests share one table "t": body (text, a text index), loc
// (point, a point index), area (geo, a geometry index), name (text, a scalar index only), bare
// (point, no index) and slow (text, a text index left building); and the verbs that bind a
// WHERE clause over it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/tests/support/index_fixture.h"
#include "lang/src/sql/plan/where/bind_predicate.h"
#include "lang/tests/sql/compile_fixture.h"
#include "lang/tests/sql/parsed_where.h"

namespace zorvial::lang::testing {

class TextSpatialFixture : public CompileFixture {
 protected:
  void SetUp() override {
    CompileFixture::SetUp();
    using engine::Kind;
    using engine::LayoutField;
    t_ =
        table("t", {LayoutField{"body", Kind{Kind::Text}}, LayoutField{"loc", Kind{Kind::Point}},
                    LayoutField{"area", Kind{Kind::Geo}}, LayoutField{"name", Kind{Kind::Text}},
                    LayoutField{"bare", Kind{Kind::Point}}, LayoutField{"slow", Kind{Kind::Text}}});
    family_index("body", engine::IndexFamily::Text);
    family_index("loc", engine::IndexFamily::SpatialPoint);
    family_index("area", engine::IndexFamily::SpatialGeometry);
    family_index("slow", engine::IndexFamily::Text, /*build=*/false);
    scalar_index(t_, "name", Kind{Kind::Text});
  }

  // An index of `family` over `field` of t, built to READY unless `build` is false.
  engine::IndexId family_index(const std::string& field, engine::IndexFamily family,
                               bool build = true) {
    engine::IndexRequest request =
        engine::testing::family_request(t_, field + "_idx_" + std::to_string(++indexes_), family);
    request.field = field;
    auto id = engine::create_index(db(), request);
    EXPECT_TRUE(id) << field << ": " << id.error().display();
    if (!id) return engine::IndexId{};
    if (family == engine::IndexFamily::Text) {
      auto corpus = engine::write_empty_text_corpus(db(), *id);
      EXPECT_TRUE(corpus) << corpus.error().display();
    }
    commit();
    for (int step = 0; build && step < 100; ++step) {
      auto done = engine::build_index_step(db(), *id, 256);
      EXPECT_TRUE(done) << field << ": " << done.error().display();
      commit();
      if (!done || engine::read_index_descriptor(db(), *id)->state == engine::IndexState::Ready)
        break;
    }
    return *id;
  }

  QlResult<BoundPredicate> bound(CompileContext& c, std::string_view where) {
    return bind_predicate(c, t_, parsed_where(where));
  }
  // The bound tree's debug form, or the error's display form.
  std::string shape(std::string_view where, std::vector<ParamValue> params = {}) {
    CompileContext c = context(std::move(params));
    auto predicate = bound(c, where);
    return predicate ? kernel::debug_string(*predicate) : predicate.error().display();
  }

  engine::CollectionId t_;
};

inline ParamValue text_param(std::string v) { return ParamValue{ParamValue::Text{std::move(v)}}; }
inline ParamValue int_param(int64_t v) { return ParamValue{ParamValue::Int{v}}; }
inline ParamValue float_param(double v) { return ParamValue{ParamValue::Float{v}}; }

}  // namespace zorvial::lang::testing
