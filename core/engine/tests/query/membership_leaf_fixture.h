// A collection "things" whose index records the membership tests write by hand, with its span
// set directly, so each case chooses its sequences, its span and its damaged records; and a
// meter whose polls count its steps.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/row_count.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/ord_u64.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/reads/sequence_span.h"
#include "core/engine/src/query/sets/membership_set.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/tests/support/counting_interrupt.h"
#include "core/engine/tests/support/row_write_fixture.h"

namespace zorvial::engine::testing {

using Seqs = std::vector<uint64_t>;

// A test sets the span and writes records, passes fresh_meter() to the code it runs, then checks
// the result with an expect_ helper and the work with counter() or steps_.polls.
class MembershipLeafTest : public RowWriteTest {
 protected:
  void SetUp() override {
    RowWriteTest::SetUp();
    things_ = create("things", {LayoutField{"v", Kind{Kind::Int}}});
    // The same id is the default index of point(), so points written without an index belong to
    // point_. Change both together.
    point_.id = IndexId{901};
    point_.collection = things_;
    point_.family = IndexFamily::SpatialPoint;
  }

  void set_span(uint64_t span) {
    ASSERT_TRUE(write_entity_sequence(db(), things_, span));
    ASSERT_EQ(*read_sequence_span(db(), things_), span);
    // Reached only when both assertions above hold, so span_ keeps its earlier value if the write
    // or the read-back fails.
    span_ = span;
  }
  void raw_put(const std::vector<uint8_t>& key, const std::vector<uint8_t>& value = {}) {
    ASSERT_TRUE(db().store().main_put(kernel::Bytes(key), kernel::Bytes(value)));
  }
  void raw_remove(const std::vector<uint8_t>& key) {
    ASSERT_TRUE(db().store().main_remove(kernel::Bytes(key)));
  }
  // Key and value are made from the same coordinates, so the posting agrees with itself. Pass
  // another index to store a point that point_ does not own, and use raw_put for a record whose
  // key and value disagree.
  void point(uint64_t sequence, double lon, double lat, IndexId index = IndexId{901}) {
    raw_put(point_index_key(index, sequence, lon, lat).key, point_posting_value(lon, lat));
  }
  // The key's characters follow the collection prefix as they are, with no length or terminator
  // added.
  static std::vector<uint8_t> external_key(CollectionId collection, const std::string& key) {
    std::vector<uint8_t> bytes = collection_key_prefix(kExternalKeyTag, collection);
    bytes.insert(bytes.end(), key.begin(), key.end());
    return bytes;
  }
  // Stores the sequence as the value, in the ord_u64 form that row_key_of puts at the end of its
  // key.
  void mapping(const std::string& key, uint64_t sequence) {
    raw_put(external_key(things_, key), ord_u64(sequence));
  }
  // Writes the key with an empty value, so the row has a key record here but no content.
  void row_key(CollectionId collection, uint64_t sequence) {
    raw_put(row_key_of(collection, sequence));
  }
  static std::vector<uint8_t> row_key_of(CollectionId collection, uint64_t sequence) {
    std::vector<uint8_t> key = collection_key_prefix(kRowKeyTag, collection);
    std::vector<uint8_t> seq = ord_u64(sequence);
    key.insert(key.end(), seq.begin(), seq.end());
    return key;
  }

  // Each call replaces the meter and zeroes the polls, so read the counters of one run before
  // asking for the next meter.
  BudgetMeter& fresh_meter(QueryBudget budget = {}) {
    meter_.emplace(budget, &steps_);
    steps_.polls = 0;
    return *meter_;
  }
  // Valid only after fresh_meter(), because meter_ starts empty.
  uint64_t counter(BudgetResource r) const { return meter_->work().counter(r); }

  static void expect_sorted(const QResult<MembershipSet>& r, const Seqs& expected) {
    ASSERT_TRUE(r.has_value()) << r.error().to_error().display();
    ASSERT_EQ(r->form(), MembershipSet::Form::Sorted);
    EXPECT_EQ(Seqs(r->sequences().begin(), r->sequences().end()), expected);
  }
  // Each element of the expected list is one byte of the bitmap, not a sequence.
  static void expect_bitmap(const QResult<MembershipSet>& r, const Seqs& bytes) {
    ASSERT_TRUE(r.has_value()) << r.error().to_error().display();
    ASSERT_EQ(r->form(), MembershipSet::Form::Bitmap);
    EXPECT_EQ(Seqs(r->bitmap_bytes().begin(), r->bitmap_bytes().end()), bytes);
  }
  // The members of a Sorted or Bitmap set, ascending.
  static Seqs members(const MembershipSet& set) {
    // Any other form falls through to bitmap_bytes(), so callers must pass one of the two named
    // forms.
    if (set.form() == MembershipSet::Form::Sorted)
      return Seqs(set.sequences().begin(), set.sequences().end());
    Seqs out;
    auto bytes = set.bitmap_bytes();
    for (uint64_t k = 0; k < bytes.size() * 8; ++k) {
      // Bit k stands for sequence k + 1, as sequences start at 1. A first byte of 0x14 has bits 2
      // and 4 set and gives 3 and 5.
      if (bytes[k / 8] & (1u << (k % 8))) out.push_back(k + 1);
    }
    return out;
  }
  static void expect_error(const QResult<MembershipSet>& r, Error::Kind kind,
                           const std::string& message = "") {
    ASSERT_FALSE(r.has_value());
    ASSERT_EQ(r.error().kind(), QueryError::Kind::Database);
    EXPECT_EQ(r.error().database().kind(), kind);
    // With the default empty message, only the error kind is compared.
    if (!message.empty()) {
      EXPECT_EQ(r.error().database().message(), message);
    }
  }
  // The attempted amount includes the refused work: with a limit of 3, refusing a fourth unit
  // reports 4.
  static void expect_budget(const QResult<MembershipSet>& r, BudgetResource resource,
                            uint64_t limit, uint64_t attempted) {
    ASSERT_FALSE(r.has_value());
    ASSERT_EQ(r.error().kind(), QueryError::Kind::BudgetExceeded);
    EXPECT_EQ(r.error().resource(), resource);
    EXPECT_EQ(r.error().limit(), limit);
    EXPECT_EQ(r.error().attempted(), attempted);
  }

  CollectionId things_;
  uint64_t span_ = 0;  // the last span set
  IndexDescriptor point_;
  CountingInterrupt steps_;
  // Holds a pointer to steps_, so it must stay declared after it to be destroyed first.
  std::optional<BudgetMeter> meter_;
};

}  // namespace zorvial::engine::testing
