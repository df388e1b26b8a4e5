// A database with a collection of two vector columns ("emb", indexed, and "other") and an int,
// and the verbs the exact vector tests share: put rows, commit, build an exact index, change
// raw records behind the index, and read its descriptor.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/engine/tests/support/json_fixture.h"
#include "core/engine/tests/support/store_test_util.h"

namespace zorvial::engine::testing {

// The distance as a plain loop computes it, one lane after the other.
inline double reference_distance(const std::vector<float>& stored, const std::vector<float>& query,
                                 VectorMetric metric) {
  // All sums are kept in double although the lanes are float, and they are added strictly in lane
  // order, because another order can round differently.
  double dot = 0.0, l2 = 0.0, stored_norm = 0.0, query_norm = 0.0;
  // The loop runs over the lanes of stored, so query must have at least as many.
  for (size_t lane = 0; lane < stored.size(); ++lane) {
    const double c = stored[lane], q = query[lane];
    dot = dot + q * c;
    l2 = l2 + (c - q) * (c - q);
    stored_norm = stored_norm + c * c;
    query_norm = query_norm + q * q;
  }
  double d = 0.0;
  switch (metric) {
    case VectorMetric::Cosine:
      // A zero vector has no direction, so the cosine distance becomes a quiet NaN with fixed bits
      // instead of the result of a division by zero. The fixed pattern allows a comparison bit by
      // bit.
      d = query_norm == 0.0 || stored_norm == 0.0
              ? std::bit_cast<double>(uint64_t{0x7FF8000000000000})
              : 1.0 - dot / (std::sqrt(query_norm) * std::sqrt(stored_norm));
      break;
    case VectorMetric::SquaredL2:
      d = l2;
      break;
    case VectorMetric::NegativeDot:
      d = -dot;
      break;
  }
  // Turns negative zero into plain zero: a dot product of 0 under NegativeDot gives -0.0, which
  // equals 0.0 and is replaced. NaN equals nothing and passes through unchanged.
  return d == 0.0 ? 0.0 : d;
}

// Each lane is widened before it is multiplied, so the square is not rounded to float.
inline double norm_sq(const std::vector<float>& query) {
  double sum = 0.0;
  for (float q : query) sum = sum + double(q) * double(q);
  return sum;
}

class ExactVectorFixture : public ::testing::Test {
 protected:
  static constexpr uint64_t kDimension = 5;

  void SetUp() override { open(); }

  // Also serves to reopen. The reset comes first because the argument of emplace is evaluated
  // before the old value is destroyed, and two databases would otherwise be open on one directory.
  void open() {
    db_.reset();
    db_.emplace(open_ok(dir_.sub("db")));
  }
  Database& db() { return *db_; }
  void commit() {
    auto done = flush_allocators(db());
    ASSERT_TRUE(done) << done.error().display();
  }
  void rollback() {
    auto done = restore_catalog_after_rollback(db());
    ASSERT_TRUE(done) << done.error().display();
  }

  // "vecs": __z7_key, emb (vector 5), n (int), other (vector 5); committed.
  CollectionId create_vectors(std::vector<LayoutField> fields = {
                                  LayoutField{"emb", Kind::vector(kDimension)},
                                  LayoutField{"n", Kind{Kind::Int}},
                                  LayoutField{"other", Kind::vector(kDimension)}}) {
    auto id = db().create_collection("public", "vecs", std::move(fields), {}, {});
    EXPECT_TRUE(id) << id.error().display();
    commit();
    // Remembered for the later verbs, which all work on this collection, so create_vectors must
    // run before them. After a failure it holds a default id.
    vecs_ = id ? *id : CollectionId{};
    return vecs_;
  }

  // The name is derived from the field, "by_emb" for "emb", so a second index on the same field
  // asks for the same name.
  IndexRequest exact_request(const std::string& field, uint64_t dimension) {
    IndexRequest r;
    r.collection = vecs_;
    r.name = "by_" + field;
    r.field = field;
    r.kind = Kind::vector(dimension);
    r.family = IndexFamily::ExactVector;
    r.admission_bits = 0x4;
    return r;
  }
  // An exact index over `field`, registered, committed and built.
  IndexId exact_index(const std::string& field = "emb", uint64_t dimension = kDimension) {
    auto id = create_index(db(), exact_request(field, dimension));
    EXPECT_TRUE(id) << id.error().display();
    // The registration is committed on its own before the build step, and the built entries get a
    // commit of their own.
    commit();
    if (!id) return IndexId{};
    auto built = build_index_step(db(), *id, 256);
    EXPECT_TRUE(built) << built.error().display();
    commit();
    return *id;
  }
  IndexDescriptor descriptor(IndexId id) {
    auto d = read_index_descriptor(db(), id);
    EXPECT_TRUE(d) << d.error().display();
    return d ? *d : IndexDescriptor{};
  }

  // The row's sequence.
  uint64_t put(const std::string& key, const std::string& doc) {
    // Goes through the regular row write, unlike raw_put. A failure is reported with the key and
    // gives sequence 0.
    auto put = put_entry(db(), vecs_, key, json(doc));
    EXPECT_TRUE(put) << key << ": " << put.error().display();
    return put ? put->sequence : 0;
  }

  // Writes straight into the main tree and skips put_entry, so a test can make stored records and
  // index disagree.
  void raw_put(const std::vector<uint8_t>& key, const std::vector<uint8_t>& value) {
    ASSERT_TRUE(db().store().main_put(kernel::Bytes(key), kernel::Bytes(value)));
  }
  void raw_remove(const std::vector<uint8_t>& key) {
    auto removed = db().store().main_remove(kernel::Bytes(key));
    // The key must have been there; removing an absent one fails the test.
    ASSERT_TRUE(removed && *removed);
  }
  std::optional<std::vector<uint8_t>> raw_get(const std::vector<uint8_t>& key) {
    auto got = db().store().main_get(kernel::Bytes(key));
    EXPECT_TRUE(got);
    // An absent key gives an empty optional without a failure, while a failed read gives the same
    // but also fails the test.
    return got ? *got : std::nullopt;
  }
  std::vector<uint8_t> sidecar_key(uint64_t sequence, uint64_t ordinal) {
    return vector_sidecar_key(EntityId{vecs_, sequence}, ordinal);
  }

  // Field ordinals of the default layout.
  static constexpr uint64_t kEmb = 1;
  // Ordinals count from the key: __z7_key is 0, emb 1, n 2 and other 3. A test that passes its own
  // fields to create_vectors cannot rely on them.
  static constexpr uint64_t kOther = 3;

  TempDir dir_;
  std::optional<Database> db_;
  CollectionId vecs_;
};

}  // namespace zorvial::engine::testing
