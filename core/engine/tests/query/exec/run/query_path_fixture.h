// A collection "rows" of random rows over every field kind a query can filter and rank by,
// with random edges between them, kept twice: in the store and as the SchemaModel the
// brute-force reference (query_reference.h) reads. And the verb that runs a prepared query
// page after page through candidate driving.
//
// Fields: i (int, duplicates), r (real, -0.0 among them), s (text), body (text words), loc
// (point), emb (vector 3), and the undeclared member x; each missing or NULL in some rows (loc
// and emb only missing). Every
// field has a ready index: i_idx, r_idx, s_idx (scalar), body_txt (text), loc_idx (point),
// emb_exact (exact vector). Edges "link" carry a property w that is an int, a real, a string
// or absent.
#pragma once

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/index/graph/graph_dictionary.h"
#include "core/engine/src/index/graph/link.h"
#include "core/engine/src/query/exec/run/drive_candidates.h"
#include "core/engine/tests/query/exec/run/query_reference.h"
#include "core/engine/tests/query/query_fixture.h"

namespace zorvial::engine::testing {

// The words of the body texts.
inline constexpr const char* kRowWords[] = {"red", "green", "blue", "cat", "dog", "fish"};

class QueryPathFixture : public QueryFixture {
 protected:
  void SetUp() override {
    QueryFixture::SetUp();
    rows_ = create("rows",
                   {LayoutField{"i", Kind{Kind::Int}}, LayoutField{"r", Kind{Kind::Real}},
                    LayoutField{"s", Kind{Kind::Text}}, LayoutField{"body", Kind{Kind::Text}},
                    LayoutField{"loc", Kind{Kind::Point}}, LayoutField{"emb", Kind::vector(3)}});
    model_.i_idx = built(scalar_request(rows_, "i_idx", "i", Kind{Kind::Int}));
    model_.r_idx = built(scalar_request(rows_, "r_idx", "r", Kind{Kind::Real}));
    model_.s_idx = built(scalar_request(rows_, "s_idx", "s", Kind{Kind::Text}));
    IndexRequest body = family_request(rows_, "body_txt", IndexFamily::Text);
    body.field = "body";
    model_.body_idx = built(body);
    model_.loc_idx = built(family_request(rows_, "loc_idx", IndexFamily::SpatialPoint));
    model_.emb_idx = built(family_request(rows_, "emb_exact", IndexFamily::ExactVector));
    ASSERT_TRUE(admit_graph_feature(db()));
    commit();
  }

  // `count` random rows from `seed`, then up to four edges out of each.
  void fill(uint64_t seed, int count) {
    std::mt19937_64 random(seed);
    auto chance = [&](int percent) { return int(random() % 100) < percent; };
    std::vector<int> key_numbers(count * 4);
    std::iota(key_numbers.begin(), key_numbers.end(), 0);
    std::shuffle(key_numbers.begin(), key_numbers.end(), random);
    const double reals[] = {-2.5, -1.0, -0.0, 0.0, 0.25, 1.0, 3.5, 1e9};
    const char* texts[] = {"", "a", "ab", "abc", "b", "ba", "zeta", "\xc3\x84"};
    for (int n = 0; n < count; ++n) {
      RowModel row;
      auto field = [&](auto& slot, int missing, int null, auto make) {
        using State = typename std::remove_reference_t<decltype(slot)>::State;
        if (chance(missing)) return;
        slot.state = chance(null) ? State::Null : State::Value;
        if (slot.has()) slot.value = make();
      };
      field(row.i, 10, 8, [&] { return int64_t(random() % 10) - 3; });
      field(row.r, 10, 8, [&] { return reals[random() % std::size(reals)]; });
      field(row.s, 10, 5, [&] { return std::string(texts[random() % std::size(texts)]); });
      field(row.body, 12, 5, [&] {
        std::string text;
        for (int w = 0, words = 1 + int(random() % 6); w < words; ++w)
          text += (w ? " " : "") + std::string(kRowWords[random() % std::size(kRowWords)]);
        return text;
      });
      if (!chance(12))
        row.loc = {double(random() % 100000) / 1e4, 40 + double(random() % 100000) / 1e4};
      if (!chance(15)) {
        std::array<float, 3> lanes{};
        do {
          for (float& lane : lanes) lane = float(int(random() % 9) - 4) / 4;
        } while (lanes == std::array<float, 3>{});
        row.emb = lanes;
      }
      if (!chance(25)) {
        const JsonValue extras[] = {JsonValue(-2),  JsonValue(0),   JsonValue(2),   JsonValue(-0.0),
                                    JsonValue(0.0), JsonValue(2.0), JsonValue(1.5), JsonValue("ab"),
                                    JsonValue("b"), JsonValue()};
        row.x = extras[random() % std::size(extras)];
      }
      row.key = "k" + std::to_string(1000 + key_numbers[n]);
      put_row(std::move(row));
    }
    const size_t row_count = model_.rows.size();
    for (size_t from = 0; from < row_count; ++from) {
      for (int e = 0, edges = int(random() % 5); e < edges; ++e) {
        const size_t to = random() % row_count;
        JsonObject properties;
        switch (random() % 4) {
          case 0:
            properties.insert_or_assign("w", JsonValue(int64_t(random() % 7) - 2));
            break;
          case 1:
            properties.insert_or_assign("w", JsonValue(double(int(random() % 9) - 4) / 2));
            break;
          case 2:
            properties.insert_or_assign("w", JsonValue("heavy"));
            break;
          default:
            properties.insert_or_assign("other", JsonValue(true));
        }
        link_rows(model_.rows[from].entity, model_.rows[to].entity,
                  JsonValue(std::move(properties)));
      }
    }
    commit();
  }

  // Stores `row` (its entity is set here) and keeps it in the model.
  EntityId put_row(RowModel row) {
    JsonObject doc;
    auto member = [&](const char* name, const auto& slot) {
      if (slot.state == std::remove_cvref_t<decltype(slot)>::State::Missing) return;
      doc.insert_or_assign(name, slot.has() ? JsonValue(slot.value) : JsonValue());
    };
    member("i", row.i);
    member("r", row.r);
    member("s", row.s);
    member("body", row.body);
    if (row.loc) doc.insert_or_assign("loc", point_json(row.loc->first, row.loc->second));
    if (row.emb)
      doc.insert_or_assign("emb", JsonValue::array({JsonValue(double((*row.emb)[0])),
                                                    JsonValue(double((*row.emb)[1])),
                                                    JsonValue(double((*row.emb)[2]))}));
    if (row.x) doc.insert_or_assign("x", *row.x);
    auto put = put_entry(db(), rows_, row.key, JsonValue(std::move(doc)));
    EXPECT_TRUE(put) << put.error().display();
    row.entity = put ? *put : EntityId{};
    model_.rows.push_back(std::move(row));
    return model_.rows.back().entity;
  }

  // Links two rows unless they are one row or already linked; keeps the edge in the model.
  void link_rows(EntityId from, EntityId to, JsonValue properties) {
    if (from == to) return;
    for (const EdgeModel& edge : model_.edges)
      if (edge.from == from && edge.to == to) return;
    auto linked = link(db(), from, "link", to, properties);
    ASSERT_TRUE(linked) << linked.error().display();
    model_.edges.push_back(EdgeModel{from, to, std::move(properties)});
  }

  static JsonValue point_json(double lon, double lat) {
    return JsonValue::object({{"type", JsonValue("Point")},
                              {"coordinates", JsonValue::array({JsonValue(lon), JsonValue(lat)})}});
  }

  QuerySpec rows_spec(const std::vector<FilterSpec>& filters, OrderSpec order,
                      std::optional<uint64_t> limit = std::nullopt,
                      DriverRequest driver = DriverRequest::automatic()) const {
    QuerySpec s = spec(filters, std::move(order), limit, driver);
    s.collection = rows_;
    return s;
  }

  // Every page of `query` in pages of `page_size` until one is done (at most `max_pages`).
  QResult<std::vector<QueryPage>> all_pages(PreparedQuery& query, uint64_t page_size,
                                            size_t max_pages = 100000) {
    std::vector<QueryPage> pages;
    while (pages.size() < max_pages) {
      auto page = drive_page(query, page_size);
      if (!page) return std::unexpected(page.error());
      pages.push_back(std::move(*page));
      if (pages.back().done) break;
    }
    return pages;
  }

  // One page of `query` through the paging cursor's member of candidate driving.
  QResult<QueryPage> drive_page(PreparedQuery& query, uint64_t page_size) {
    return drive_candidates(query, QueryBudget{}, &interrupt_,
                            DriveMember::paging_cursor(page_size));
  }

  static std::vector<uint64_t> sequences_of(const std::vector<QueryPage>& pages) {
    std::vector<uint64_t> sequences;
    for (const QueryPage& page : pages)
      for (const PageRow& row : page.rows) sequences.push_back(row.sequence);
    return sequences;
  }

  CollectionId rows_;
  SchemaModel model_;
  NoInterrupt interrupt_;
};

}  // namespace zorvial::engine::testing
