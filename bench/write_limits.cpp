// How many row puts one write transaction holds on an indexed collection before its changed
// pages pass the WAL's allowance (about 16 MiB of page frames): a count, not a timing.
//
// For each collection kind and size, a fresh database (sync off, a 1 GiB cache that keeps every
// changed page) stores `indexed` rows, builds the index over them, commits and folds the log;
// then one transaction puts further rows, counting after each put the pages the buffer pool
// holds changed. The figure is the number of puts whose pages (with the pilot and the commit
// frame) still fit the allowance of an empty log; the commit of one put more is checked to be
// refused with the allowance's error. Printed per case: that figure and the changed pages per
// put. A put's pages are mostly pages of the index that earlier puts of the transaction have
// not changed yet, so the figure falls as the index grows, until its pages outnumber the
// allowance's.
//
//   vamana   rows {"emb": 128 lanes} with a Vamana graph index; the vectors of bench_vector (100
//            Gaussian clusters, fixed seed); indexed = 1000, 10,000 and ZV_BENCH_ROWS (default
//            100,000; 0 leaves the case out)
//   text     rows {"body": text} with a text index; documents of 50 to 500 words drawn with
//            Zipf frequencies from 50,000 made-up words, as bench_text; indexed = 1000, 5000
//            and 20,000
//   plain    rows {"emb": 128 lanes} without an index, beside both
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/catalog.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/store/wal_frame.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"

namespace ze = zorvial::engine;
using zorvial::kernel::str_cat;

namespace {

constexpr size_t kLanes = 128;
constexpr size_t kClusters = 100;
constexpr uint64_t kCacheBytes = uint64_t{1} << 30;
constexpr uint64_t kVocabulary = 50000;
// The frames one commit may append to an empty log: its changed pages, the pilot page and the
// commit frame.
constexpr uint64_t kFrameRoom = ze::kWalCap / ze::kFrameSize - 2;

enum class Family { Plain, Vamana, Text };

// Row i of a family's generated data.
class Rows {
 public:
  explicit Rows(Family family) : family_(family), rng_(2024), unit_(0.0f, 1.0f) {
    centres_.resize(kClusters * kLanes);
    for (float& lane : centres_) lane = unit_(rng_);
    const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    for (uint64_t i = 0; family_ == Family::Text && i < kVocabulary; ++i) {
      std::string w;
      for (uint64_t v = i, n = 0; n < 3 || v > 0; v /= 26, ++n) w.push_back(letters[v % 26]);
      w.push_back(letters[rng_() % 26]);
      words_.push_back(std::move(w));
    }
    double sum = 0;
    for (uint64_t r = 0; family_ == Family::Text && r < kVocabulary; ++r)
      cumulative_.push_back(sum += 1.0 / double(r + 1));
  }

  ze::JsonValue next() {
    if (family_ == Family::Text) {
      std::uniform_real_distribution<double> u(0, cumulative_.back());
      std::string d;
      for (uint64_t n = 50 + rng_() % 451; n > 0; --n) {
        auto at = std::lower_bound(cumulative_.begin(), cumulative_.end(), u(rng_));
        d += words_[size_t(at - cumulative_.begin())];
        d += ' ';
      }
      return ze::JsonValue::object({{"body", ze::JsonValue(std::move(d))}});
    }
    const float* centre = &centres_[(rng_() % kClusters) * kLanes];
    ze::JsonArray lanes;
    lanes.reserve(kLanes);
    for (size_t lane = 0; lane < kLanes; ++lane)
      lanes.emplace_back(double(centre[lane] + 0.25f * unit_(rng_)));
    return ze::JsonValue::object({{"emb", ze::JsonValue(std::move(lanes))}});
  }

 private:
  Family family_;
  std::mt19937_64 rng_;
  std::normal_distribution<float> unit_;
  std::vector<float> centres_;
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
};

struct Fit {
  uint64_t rows = 0;
  uint64_t pages = 0;
};

// The puts of one transaction whose changed pages fit the log, after `indexed` rows indexed.
Fit rows_per_write(Family family, uint64_t indexed) {
  const std::string dir = scratch_dir("write_limits", "db");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Fit fit;
  {
    ze::Database db = must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)));
    const bool text = family == Family::Text;
    std::vector<ze::LayoutField> fields{text ? ze::LayoutField{"body", ze::Kind{ze::Kind::Text}}
                                             : ze::LayoutField{"emb", ze::Kind::vector(kLanes)}};
    ze::CollectionId rows_id = must(db.create_collection("public", "rows", fields, {}, {}));
    must(ze::flush_allocators(db));
    Rows rows(family);
    uint64_t key = 0;
    for (; key < indexed; ++key) {
      must(ze::put_entry(db, rows_id, str_cat("r", key), rows.next()));
      if ((key + 1) % 500 == 0) must(ze::flush_allocators(db));
    }
    must(ze::flush_allocators(db));
    if (family != Family::Plain) {
      ze::IndexRequest request;
      request.collection = rows_id;
      request.name = "rows_index";
      request.field = text ? "body" : "emb";
      request.kind = text ? ze::Kind{ze::Kind::Text} : ze::Kind::vector(kLanes);
      request.family = text ? ze::IndexFamily::Text : ze::IndexFamily::VamanaGraph;
      request.admission_bits = text ? 0x10 : 0x8000;
      create_built_index(db, request);
    }
    if (!must(db.store().checkpoint())) std::abort();
    zorvial::kernel::BufferPool& pool = db.store().pool();
    while (true) {
      must(ze::put_entry(db, rows_id, str_cat("r", key++), rows.next()));
      const uint64_t pages = pool.dirty_frames();
      if (pages > kFrameRoom) break;
      fit.rows++, fit.pages = pages;
    }
    auto refused = ze::flush_allocators(db);
    if (refused || refused.error().display().find("managed-byte allowance") == std::string::npos) {
      std::fprintf(stderr, "the commit past the count was not refused by the allowance\n");
      std::abort();
    }
  }  // closed without a commit: nothing of the counted transaction stays
  std::filesystem::remove_all(dir);
  return fit;
}

}  // namespace

int main() {
  struct Case {
    const char* name;
    Family family;
    uint64_t indexed;
  };
  const Case cases[] = {
      {"plain", Family::Plain, 1000},    {"vamana", Family::Vamana, 1000},
      {"vamana", Family::Vamana, 10000}, {"vamana", Family::Vamana, row_count(100000)},
      {"text", Family::Text, 1000},      {"text", Family::Text, 5000},
      {"text", Family::Text, 20000}};
  std::printf("rows one write transaction holds (%llu page frames of the log's allowance)\n",
              static_cast<unsigned long long>(kFrameRoom));
  std::printf("%-8s %10s %14s %16s\n", "index", "indexed", "rows per write", "pages per row");
  for (const Case& c : cases) {
    if (c.indexed == 0) continue;
    Fit fit = rows_per_write(c.family, c.indexed);
    std::printf("%-8s %10llu %14llu %16.1f\n", c.name, static_cast<unsigned long long>(c.indexed),
                static_cast<unsigned long long>(fit.rows),
                fit.rows ? double(fit.pages) / double(fit.rows) : 0.0);
    std::fflush(stdout);
  }
  return 0;
}
