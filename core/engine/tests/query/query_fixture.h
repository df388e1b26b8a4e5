// A collection "places" with a ready index of every family a query can name, and the verbs
// the query preparation tests share: put a row, build a query spec and prepare it.
//
// Fields: a, b (int), t, nick (text), doc (json), emb (vector 3), loc (point), area (geo).
// Indexes: a_idx, b_idx, t_idx (scalar), loc_idx (point), area_idx (geometry), nick_idx
// (text), emb_exact, emb_quantized, emb_vamana; each built over the empty collection, so rows
// put afterwards maintain them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/index/text/text_maintenance.h"
#include "core/engine/src/query/plan/prepare_query.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/index_fixture.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {

class QueryFixture : public RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    places_ = create("places",
                     {LayoutField{"a", Kind{Kind::Int}}, LayoutField{"b", Kind{Kind::Int}},
                      LayoutField{"t", Kind{Kind::Text}}, LayoutField{"nick", Kind{Kind::Text}},
                      LayoutField{"doc", Kind{Kind::Json}}, LayoutField{"emb", Kind::vector(3)},
                      LayoutField{"loc", Kind{Kind::Point}}, LayoutField{"area", Kind{Kind::Geo}}});
    a_ = built(scalar_request(places_, "a_idx", "a", Kind{Kind::Int}));
    b_ = built(scalar_request(places_, "b_idx", "b", Kind{Kind::Int}));
    t_ = built(scalar_request(places_, "t_idx", "t", Kind{Kind::Text}));
    loc_ = built(family_request(places_, "loc_idx", IndexFamily::SpatialPoint));
    area_ = built(family_request(places_, "area_idx", IndexFamily::SpatialGeometry));
    nick_ = built(family_request(places_, "nick_idx", IndexFamily::Text));
    exact_ = built(family_request(places_, "emb_exact", IndexFamily::ExactVector));
    quantized_ = built(family_request(places_, "emb_quantized", IndexFamily::QuantizedVector));
    vamana_ = built(family_request(places_, "emb_vamana", IndexFamily::VamanaGraph));
  }

  // The index of `request`, built to Ready and committed.
  IndexId built(const IndexRequest& request) {
    auto id = create_index(db(), request);
    EXPECT_TRUE(id) << request.name << ": " << id.error().display();
    if (!id) return IndexId{};
    if (request.family == IndexFamily::Text) {
      auto corpus = write_empty_text_corpus(db(), *id);
      EXPECT_TRUE(corpus) << corpus.error().display();
    }
    commit();
    for (int step = 0; step < 100; ++step) {
      auto done = build_index_step(db(), *id, 256);
      EXPECT_TRUE(done) << request.name << ": " << done.error().display();
      commit();
      if (!done || read_index_descriptor(db(), *id)->state == IndexState::Ready) break;
    }
    EXPECT_EQ(read_index_descriptor(db(), *id)->state, IndexState::Ready) << request.name;
    return *id;
  }

  // A row of a and b, at (lon, lat), with optional texts (empty: null).
  EntityId put(const std::string& key, int64_t a, int64_t b, double lon = 0, double lat = 0,
               const std::string& nick = "", const std::string& t = "") {
    JsonValue doc = JsonValue::object(
        {{"a", JsonValue(a)},
         {"b", JsonValue(b)},
         {"t", t.empty() ? JsonValue() : JsonValue(t)},
         {"nick", nick.empty() ? JsonValue() : JsonValue(nick)},
         {"emb", JsonValue::array({JsonValue(1.0), JsonValue(double(a)), JsonValue(0.5)})},
         {"loc", JsonValue::object(
                     {{"type", JsonValue("Point")},
                      {"coordinates", JsonValue::array({JsonValue(lon), JsonValue(lat)})}})}});
    auto put = put_entry(db(), places_, key, doc);
    EXPECT_TRUE(put) << put.error().display();
    return put ? *put : EntityId{};
  }

  QuerySpec spec(const std::vector<FilterSpec>& filters, OrderSpec order = {OrderSpec::EntityId{}},
                 std::optional<uint64_t> limit = std::nullopt,
                 DriverRequest driver = DriverRequest::automatic()) const {
    QuerySpec s;
    s.limit = limit;
    s.driver = driver;
    s.order = std::move(order);
    s.filters = filters;
    s.collection = places_;
    return s;
  }
  QResult<PreparedQuery> prepare(const QuerySpec& s) { return prepare_query(db(), s); }
  static std::string refusal(const QResult<PreparedQuery>& prepared) {
    return prepared ? "prepared" : prepared.error().to_error().display();
  }

  static FilterSpec eq(IndexId index, int64_t v) {
    return FilterSpec::scalar(index, ScalarFilter::eq(ScalarValue::of_int(v)));
  }
  static FilterSpec range(IndexId index, ScalarValueBound low, ScalarValueBound high) {
    return FilterSpec::scalar(index, ScalarFilter::range(std::move(low), std::move(high)));
  }
  static ScalarValueBound incl(int64_t v) {
    return ScalarValueBound::included(ScalarValue::of_int(v));
  }
  static ScalarValueBound excl(int64_t v) {
    return ScalarValueBound::excluded(ScalarValue::of_int(v));
  }

  CollectionId places_;
  IndexId a_, b_, t_, loc_, area_, nick_, exact_, quantized_, vamana_;
};

}  // namespace zorvial::engine::testing
