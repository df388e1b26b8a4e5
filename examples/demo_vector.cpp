// Vectors: a collection with a vector column and an exact, a quantized and a Vamana index over a
// few thousand generated vectors; the ten nearest rows of one query from each index, and the
// approximate indexes' recall against the exact answer.
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/index/vector/approximate_search.h"
#include "core/engine/src/index/vector/exact_vector_scan.h"
#include "core/engine/src/index/vector/vector_metric.h"
#include "core/engine/src/writes/row_put.h"
#include "demo.h"

using namespace zorvial::engine;

namespace {

constexpr uint32_t kLanes = 16;
constexpr int kRows = 3000;
// Serves both as the result limit of all three searches and as the divisor of recall, so the two
// cannot drift apart.
constexpr uint64_t kTop = 10;

// Builds an index over the rows already in the collection, so it must be called after they are
// put. The field and kind match the column demo_vector creates; the callers vary only the name,
// family and admission bits.
IndexId add_index(Database& db, CollectionId docs, const char* name, IndexFamily family,
                  uint64_t admission_bits) {
  IndexRequest request;
  request.collection = docs;
  request.name = name;
  request.field = "emb";
  request.kind = Kind::vector(kLanes);
  request.family = family;
  request.admission_bits = admission_bits;
  return create_built_index(db, request);
}

// The rows' keys and distances, and how many of them the exact answer also holds.
void print_answer(Database& db, const char* name, const std::vector<VectorCandidate>& answer,
                  const std::set<uint64_t>& exact) {
  size_t found = 0;
  std::printf("  %-9s", name);
  for (const VectorCandidate& c : answer) {
    auto row = check(read_row_document(db, c.entity), "read row");
    std::printf(" %s %.3f", row->external_key.c_str(), c.distance);
    // The set's count is 0 or 1, so this adds one for each row shared with the exact answer. Nine
    // shared rows print a recall of 0.90, and an answer shorter than kTop is still divided by
    // kTop.
    found += exact.count(c.entity.sequence);
  }
  std::printf("\n  %-9s recall@%llu %.2f\n", "", static_cast<unsigned long long>(kTop),
              double(found) / double(kTop));
}

}  // namespace

int demo_vector(const std::string& dir) {
  std::printf("\n== vectors: exact, quantized and Vamana indexes over one vector column\n");
  Database db = check(open_database(dir, StoreConfig{}), "open");
  CollectionId docs = check(
      db.create_collection("public", "points", {LayoutField{"emb", Kind::vector(kLanes)}}, {}, {}),
      "create collection");
  // One seeded engine feeds the centres, the rows and the query in turn, so adding or reordering a
  // draw changes all the data after it. The distributions' algorithms are left to the standard
  // library, so figures can differ between platforms.
  std::mt19937 rng(7);
  std::normal_distribution<float> spread(0.0f, 0.15f);
  std::uniform_real_distribution<float> centre(-1.0f, 1.0f);
  std::vector<std::vector<float>> centres(20, std::vector<float>(kLanes));
  for (auto& c : centres)
    for (float& lane : c) lane = centre(rng);
  for (int n = 0; n < kRows; ++n) {
    // Rows are dealt to the 20 centres in turn, 150 to each: v3, v23 and v43 all scatter around
    // centre 3.
    const std::vector<float>& c = centres[n % centres.size()];
    JsonArray lanes;
    for (uint32_t l = 0; l < kLanes; ++l) lanes.push_back(JsonValue(double(c[l] + spread(rng))));
    check(put_entry(db, docs, "v" + std::to_string(n),
                    JsonValue::object({{"emb", JsonValue(std::move(lanes))}})),
          "put");
    // Commits after rows 999, 1999 and 2999. The call after the loop covers the remainder when
    // kRows is not a multiple of 1000.
    if (n % 1000 == 999) check(flush_allocators(db), "commit");
  }
  check(flush_allocators(db), "commit");
  IndexId exact = add_index(db, docs, "points_exact", IndexFamily::ExactVector, 0x4);
  IndexId quantized = add_index(db, docs, "points_int8", IndexFamily::QuantizedVector, 0x20);
  IndexId vamana = add_index(db, docs, "points_vamana", IndexFamily::VamanaGraph, 0x8000);
  std::printf("%d rows of %u lanes in %zu clusters; the ten nearest of one query (squared L2):\n",
              kRows, kLanes, centres.size());

  std::vector<float> query(kLanes);
  // The query is a fresh draw around centre 3, not a copy of a stored row, so its neighbours are
  // expected among the keys whose number leaves 3 when divided by 20.
  for (uint32_t l = 0; l < kLanes; ++l) query[l] = centres[3][l] + spread(rng);
  const VectorMetric metric = VectorMetric::SquaredL2;
  NoWalkProgress progress;
  IndexDescriptor exact_index = check(read_index_descriptor(db, exact), "descriptor");
  std::vector<VectorCandidate> nearest =
      check(exact_vector_scan(db, exact_index, query, metric, squared_norm(widen_lanes(query)),
                              kTop, std::nullopt, ExactScanCaps{}, progress),
            "exact scan");
  // Sequences alone identify the rows here, because all three indexes cover the same collection.
  // Measured against itself, a full exact answer scores 1.00, which serves as the baseline for the
  // two below.
  std::set<uint64_t> truth;
  for (const VectorCandidate& c : nearest) truth.insert(c.entity.sequence);
  print_answer(db, "exact", nearest, truth);
  // Both approximate searches get the same query, metric, limit and ef of 40, so their recall and
  // examined counts compare like with like.
  ApproximateVectorResult int8 =
      check(quantized_search_entry(db, quantized, query, metric, kTop, 40, std::monostate{},
                                   std::nullopt, UINT64_MAX, UINT64_MAX, progress),
            "quantized search");
  print_answer(db, "quantized", int8.candidates, truth);
  ApproximateVectorResult graph = check(
      vamana_search_entry(db, vamana, query, metric, kTop, 40, std::nullopt, UINT64_MAX, progress),
      "vamana search");
  print_answer(db, "vamana", graph.candidates, truth);
  std::printf("  (ef 40: the quantized scan examined %llu entries, the graph %llu nodes)\n",
              static_cast<unsigned long long>(int8.examined),
              static_cast<unsigned long long>(graph.examined));
  return 0;
}
