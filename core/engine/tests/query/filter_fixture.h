// The residual filter tests' verbs over QueryFixture's "places": rows with chosen documents,
// a candidate of a row, a row's stored record, an index's descriptor, and a meter whose steps
// an interrupt counts.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/query/filter/candidate_filter.h"
#include "core/engine/src/query/reads/row_fetch.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/query/query_fixture.h"
#include "core/engine/tests/support/counting_interrupt.h"

namespace zorvial::engine::testing {

class FilterFixture : public QueryFixture {
 protected:
  void SetUp() override {
    QueryFixture::SetUp();
    rows_.emplace(db());
  }

  // A row holding exactly `doc`. The row cursor is started afresh first: an open one pins a
  // leaf, which a write must not meet.
  EntityId put_doc(const std::string& key, JsonValue doc) {
    rows_.emplace(db());
    auto put = put_entry(db(), places_, key, doc);
    EXPECT_TRUE(put) << put.error().display();
    return put ? *put : EntityId{};
  }

  static JsonValue point(double lon, double lat) {
    return JsonValue::object({{"type", JsonValue("Point")},
                              {"coordinates", JsonValue::array({JsonValue(lon), JsonValue(lat)})}});
  }

  IndexDescriptor descriptor(IndexId index) {
    auto d = read_index_descriptor(db(), index);
    EXPECT_TRUE(d) << d.error().display();
    return d ? *d : IndexDescriptor{};
  }

  static Candidate candidate(EntityId entity) {
    Candidate c;
    c.entity = entity;
    return c;
  }

  std::vector<uint8_t> record(EntityId entity) {
    RowCursor reader(db());
    auto read = read_candidate_row(reader, entity.sequence, entity.collection);
    EXPECT_TRUE(read && read->has_value());
    return read && *read ? **read : std::vector<uint8_t>{};
  }

  // The encoded scalar filter `a = v` (or another int index's).
  QueryFilter scalar_eq(IndexId index, int64_t v, bool probe = false) {
    auto key = encode_scalar_value(Kind{Kind::Int}, ScalarValue::of_int(v));
    EXPECT_TRUE(key);
    QueryFilter filter = QueryFilter::scalar(descriptor(index), ScalarKeyPredicate::eq(*key));
    filter.as_scalar().probe = probe;
    return filter;
  }

  // admits_candidate over fresh slots, the fixture's reader, scratch and meter.
  QResult<bool> admits(const std::vector<QueryFilter>& filters, const Candidate& c,
                       std::vector<MembershipState> membership = {},
                       std::optional<std::vector<uint8_t>> record_slot = std::nullopt,
                       std::span<const std::optional<TraversalNodes>> frontiers = {}) {
    if (membership.empty()) membership = new_membership_slots(filters);
    row_slot_.reset();
    return admits_candidate(db(), *rows_, filters, membership, c, row_slot_, record_slot, frontiers,
                            scratch_, meter_);
  }

  static std::string answer(const QResult<bool>& r) {
    return r ? (*r ? "admitted" : "rejected") : r.error().to_error().display();
  }

  const QueryWork& work() const { return meter_.work(); }

  CountingInterrupt interrupt_;
  QueryBudget budget_;
  BudgetMeter meter_{budget_, &interrupt_};
  std::optional<RowCursor> rows_;
  std::optional<StoredRow> row_slot_;
  FilterScratch scratch_;
};

}  // namespace zorvial::engine::testing
