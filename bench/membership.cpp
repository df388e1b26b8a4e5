// Membership set algebra beside CRoaring, on the same generated sets (fixed seed).
//
// Two random sets A and B of one cardinality (1e3, 1e5, 1e6) over a span of 1e7 sequences,
// and the universe of every sequence 1..span. Per work: union A | B, intersection A & B and
// complement universe - A, in operations per second. The engine side runs the operations a
// membership build runs, each under a fresh build account, in the forms the sets take:
//   sorted   both inputs ascending lists (at 1e5 the union of 2e5 entries passes the span's
//            sorted limit of 156,250 and switches to a bitmap: "sorted>bitmap");
//   mixed    A a list, B a bitmap;
//   bitmap   both inputs bitmaps of 1.25 MB.
// The inputs stay held by the bench, as the slot and the walk hold shared sets, so every
// operation that needs a bitmap writes a new one; CRoaring's roaring_bitmap_or / _and / _andnot
// likewise allocate their result. Its universe is built from every value, so that it holds
// bitmap containers as the engine's does. The goal, at least CRoaring's rate, applies where both
// sides combine the same forms: a bitmap with a bitmap (the 1e6 works; CRoaring keeps 1e3 and
// 1e5 of 1e7 as sorted arrays), and the universe bitmap minus a list (the sorted complements).
//
// Scalar range leaf: ZV_BENCH_ROWS rows (default 1,000,000) with an int field v uniform in
// 0..999,999 under a scalar index, beside SQLite's table (v INTEGER) with an index on v, both
// loaded once before the rounds (untimed; store sync off, SQLite WAL synchronous=OFF, 64 MiB
// caches). Per round, the engine builds the membership set of v in [lo, lo + width) with
// scalar_range_membership and SQLite counts the same range through its index (SELECT count(*)
// ... WHERE v >= ? AND v < ?), for ranges of 1% and 10% of the rows; postings per second, goal
// at least SQLite's.
#include <roaring/roaring.h>
#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/index/scalar/index_values.h"
#include "core/engine/src/query/membership/scalar_range_membership.h"
#include "core/engine/src/query/sets/membership_account.h"
#include "core/engine/src/query/sets/membership_algebra.h"
#include "core/engine/src/query/sets/membership_set.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"

namespace {

using zorvial::engine::membership_complement;
using zorvial::engine::membership_intersection;
using zorvial::engine::membership_union;
using zorvial::engine::MembershipAccount;
using zorvial::engine::MembershipSet;
using zorvial::engine::MembershipSpan;
using zorvial::engine::QResult;
namespace ze = zorvial::engine;

constexpr uint64_t kSpan = 10000000;
constexpr double kSecondsPerWork = 0.1;

// `count` distinct sequences of 1..kSpan, ascending.
std::vector<uint64_t> random_sequences(std::mt19937_64& random, uint64_t count) {
  std::vector<uint8_t> taken(kSpan + 1, 0);
  std::vector<uint64_t> out;
  out.reserve(count);
  while (out.size() < count) {
    uint64_t s = 1 + random() % kSpan;
    if (!taken[s]) taken[s] = 1, out.push_back(s);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<uint8_t> bitmap_of(const std::vector<uint64_t>& sequences) {
  std::vector<uint8_t> bits(MembershipSpan::of(kSpan).bitmap_bytes, 0);
  for (uint64_t s : sequences) must(MembershipSet::insert_sequence(bits, s));
  return bits;
}

roaring_bitmap_t* roaring_of(const std::vector<uint64_t>& sequences) {
  std::vector<uint32_t> values(sequences.begin(), sequences.end());
  return roaring_bitmap_of_ptr(values.size(), values.data());
}

uint64_t cardinality(const MembershipSet& set) {
  if (set.form() == MembershipSet::Form::Sorted) return set.sequences().size();
  uint64_t bits = 0;
  for (uint8_t byte : set.bitmap_bytes()) bits += std::popcount(byte);
  return bits;
}

// Runs `op` once for the size of its result (`size_of`), then for at least kSecondsPerWork,
// recording its rate in `units` per operation (1: operations per second); returns the size.
template <class Op, class Size>
uint64_t timed(Round& round, const std::string& work, Op op, Size size_of, double units = 1) {
  uint64_t size = size_of(op());
  uint64_t count = 0;
  auto start = std::chrono::steady_clock::now();
  double elapsed = 0;
  do {
    op();
    ++count;
    elapsed = seconds_since(start);
  } while (elapsed < kSecondsPerWork);
  round.rate(work, double(count) * units, elapsed);
  return size;
}

struct RoaringFree {
  void operator()(roaring_bitmap_t* r) const { roaring_bitmap_free(r); }
};

struct Inputs {
  std::string name;  // "1e3", "1e5", "1e6"
  std::vector<uint64_t> a, b;
};

struct EngineSets {
  MembershipSet sorted_a, sorted_b, bitmap_a, bitmap_b;
};

void section() {
  std::mt19937_64 random(27);
  std::vector<Inputs> inputs;
  for (auto [name, count] : {std::pair{"1e3", 1000}, {"1e5", 100000}, {"1e6", 1000000}}) {
    inputs.push_back({name, random_sequences(random, count), random_sequences(random, count)});
  }
  std::vector<uint64_t> every(kSpan);
  for (uint64_t s = 1; s <= kSpan; ++s) every[s - 1] = s;

  const MembershipSpan span = MembershipSpan::of(kSpan);
  const MembershipSet universe = MembershipSet::bitmap(bitmap_of(every));
  std::vector<EngineSets> engine;
  for (const Inputs& in : inputs) {
    engine.push_back({MembershipSet::sorted(in.a), MembershipSet::sorted(in.b),
                      MembershipSet::bitmap(bitmap_of(in.a)),
                      MembershipSet::bitmap(bitmap_of(in.b))});
  }
  roaring_bitmap_t* roaring_universe = roaring_of(every);
  std::vector<std::pair<roaring_bitmap_t*, roaring_bitmap_t*>> roaring;
  for (const Inputs& in : inputs) roaring.push_back({roaring_of(in.a), roaring_of(in.b)});

  // The result sizes of each work, per side, checked equal after the run.
  std::map<std::string, std::map<std::string, uint64_t>> sizes;
  std::vector<std::string> works;
  auto work_name = [](const char* op, const Inputs& in, const char* form) {
    return std::string(op) + " " + in.name + " " + form;
  };

  Interleaved sides("membership");
  sides.side("engine", [&](Round& round) {
    auto run = [&](const std::string& work, auto op) {
      sizes[work]["engine"] = timed(
          round, work,
          [&] {
            MembershipAccount account;
            QResult<MembershipSet> result = op(account);
            if (!result) {
              std::fprintf(stderr, "%s: %s\n", work.c_str(),
                           result.error().to_error().display().c_str());
              std::abort();
            }
            return *std::move(result);
          },
          cardinality);
    };
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Inputs& in = inputs[i];
      const EngineSets& e = engine[i];
      bool lists = in.a.size() <= span.sorted_limit;
      if (lists) {
        bool switches = in.a.size() + in.b.size() > span.sorted_limit;
        run(work_name("union", in, switches ? "sorted>bitmap" : "sorted"),
            [&](auto& account) { return membership_union(e.sorted_a, e.sorted_b, span, account); });
        run(work_name("intersect", in, "sorted"), [&](auto& account) {
          return membership_intersection(e.sorted_a, e.sorted_b, span, account);
        });
        run(work_name("intersect", in, "mixed"), [&](auto& account) {
          return membership_intersection(e.sorted_a, e.bitmap_b, span, account);
        });
        run(work_name("complement", in, "sorted"), [&](auto& account) {
          return membership_complement(universe, e.sorted_a, span, account);
        });
      }
      run(work_name("union", in, "bitmap"),
          [&](auto& account) { return membership_union(e.bitmap_a, e.bitmap_b, span, account); });
      run(work_name("intersect", in, "bitmap"), [&](auto& account) {
        return membership_intersection(e.bitmap_a, e.bitmap_b, span, account);
      });
      run(work_name("complement", in, "bitmap"), [&](auto& account) {
        return membership_complement(universe, e.bitmap_a, span, account);
      });
    }
  });
  sides.side("croaring", [&](Round& round) {
    auto run = [&](const std::string& work, auto op) {
      if (round.number() == 1) works.push_back(work);
      sizes[work]["croaring"] = timed(
          round, work,
          [&] {
            std::unique_ptr<roaring_bitmap_t, RoaringFree> result(op());
            return result;
          },
          [](const auto& result) { return roaring_bitmap_get_cardinality(result.get()); });
    };
    // The same works as the engine's, by the same names; CRoaring has one form per set.
    for (size_t i = 0; i < inputs.size(); ++i) {
      const Inputs& in = inputs[i];
      auto [a, b] = roaring[i];
      auto unite = [&] { return roaring_bitmap_or(a, b); };
      auto intersect = [&] { return roaring_bitmap_and(a, b); };
      auto complement = [&] { return roaring_bitmap_andnot(roaring_universe, a); };
      if (in.a.size() <= span.sorted_limit) {
        bool switches = in.a.size() + in.b.size() > span.sorted_limit;
        run(work_name("union", in, switches ? "sorted>bitmap" : "sorted"), unite);
        run(work_name("intersect", in, "sorted"), intersect);
        run(work_name("intersect", in, "mixed"), intersect);
        run(work_name("complement", in, "sorted"), complement);
      }
      run(work_name("union", in, "bitmap"), unite);
      run(work_name("intersect", in, "bitmap"), intersect);
      run(work_name("complement", in, "bitmap"), complement);
    }
  });
  sides.run();

  for (const std::string& work : works) {
    if (sizes[work]["engine"] != sizes[work]["croaring"]) {
      std::fprintf(stderr, "%s: result sizes differ: %llu and %llu\n", work.c_str(),
                   (unsigned long long)sizes[work]["engine"],
                   (unsigned long long)sizes[work]["croaring"]);
      std::abort();
    }
  }
  std::vector<Comparison> rows;
  for (const std::string& work : works) {
    // CRoaring holds 1e3 and 1e5 of 1e7 as arrays, 1e6 as bitmaps, its universe as bitmaps.
    bool both_bitmaps = work.ends_with("1e6 bitmap") ||
                        (work.starts_with("complement") && work.ends_with("sorted"));
    rows.push_back({work, "engine", "croaring", both_bitmaps ? 1.0 : 0.0});
  }
  sides.print(
      "membership set algebra over a span of 1e7 sequences (random sets A, B; universe "
      "1..span); engine membership sets beside CRoaring, operations per second",
      rows);

  roaring_bitmap_free(roaring_universe);
  for (auto [a, b] : roaring) roaring_bitmap_free(a), roaring_bitmap_free(b);
}

// ---------------------------------------------------------------------------------------------
// Scalar range leaf

constexpr uint64_t kCacheBytes = uint64_t{64} << 20;
constexpr uint64_t kRowsPerTx = 1000;
constexpr int64_t kValues = 1000000;

struct LeafRange {
  std::string work;
  int64_t lo, width;
};

std::vector<uint8_t> int_key(int64_t v) {
  ze::JsonValue value(v);
  return must(ze::scalar_value_key(ze::Kind{ze::Kind::Int}, &value));
}

void leaf_section() {
  const uint64_t rows = row_count(1000000);
  std::vector<int64_t> values(rows);
  std::mt19937_64 random(103);
  for (int64_t& v : values) v = int64_t(random() % kValues);
  const std::vector<LeafRange> ranges = {{"range leaf 1%", 250000, kValues / 100},
                                         {"range leaf 10%", 400000, kValues / 10}};
  std::vector<uint64_t> expected;
  for (const LeafRange& r : ranges) {
    expected.push_back(uint64_t(std::count_if(
        values.begin(), values.end(), [&](int64_t v) { return v >= r.lo && v < r.lo + r.width; })));
  }

  const std::string store_dir = scratch_dir("membership", "leaf-store");
  ze::Database db = must(ze::open_database(store_dir + "/db", bench_store_config(kCacheBytes)));
  std::vector<ze::LayoutField> fields{ze::LayoutField{"v", ze::Kind{ze::Kind::Int}}};
  ze::CollectionId collection = must(db.create_collection("public", "rows", fields, {}, {}));
  must(ze::flush_allocators(db));
  for (uint64_t i = 0; i < rows; ++i) {
    ze::JsonValue doc = ze::JsonValue::object({{"v", ze::JsonValue(values[i])}});
    must(ze::put_entry(db, collection, zorvial::kernel::str_cat("row-", i), doc));
    if ((i + 1) % kRowsPerTx == 0) must(ze::flush_allocators(db));
  }
  ze::IndexRequest request;
  request.collection = collection;
  request.name = "rows_v";
  request.field = "v";
  request.kind = ze::Kind{ze::Kind::Int};
  request.per_index_tree = true;
  ze::IndexId index_id = must(ze::create_index(db, request));
  must(ze::flush_allocators(db));
  must(ze::build_index_step(db, index_id, 256));
  must(ze::flush_allocators(db));
  const ze::IndexDescriptor index = must(ze::read_index_descriptor(db, index_id));

  const std::string sqlite_dir = scratch_dir("membership", "leaf-sqlite");
  std::filesystem::create_directories(sqlite_dir);
  sqlite3* lite = nullptr;
  check_sqlite(nullptr, sqlite3_open((sqlite_dir + "/db").c_str(), &lite), "open");
  sqlite_exec(lite, zorvial::kernel::str_cat("PRAGMA cache_size=-", kCacheBytes / 1024).c_str());
  sqlite_exec(lite, "PRAGMA journal_mode=WAL");
  sqlite_exec(lite, "PRAGMA synchronous=OFF");
  sqlite_exec(lite, "CREATE TABLE rows (key TEXT PRIMARY KEY, v INTEGER)");
  sqlite3_stmt* insert = nullptr;
  sqlite_prepare(lite, "INSERT INTO rows VALUES (?, ?)", &insert);
  sqlite_exec(lite, "BEGIN");
  for (uint64_t i = 0; i < rows; ++i) {
    std::string key = zorvial::kernel::str_cat("row-", i);
    sqlite3_bind_text(insert, 1, key.data(), int(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(insert, 2, values[i]);
    check_sqlite(lite, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
    if ((i + 1) % kRowsPerTx == 0) sqlite_exec(lite, "COMMIT; BEGIN");
  }
  sqlite_exec(lite, "COMMIT");
  sqlite3_finalize(insert);
  sqlite_exec(lite, "CREATE INDEX rows_v ON rows (v)");
  sqlite3_stmt* count = nullptr;
  sqlite_prepare(lite, "SELECT count(*) FROM rows WHERE v >= ? AND v < ?", &count);

  Interleaved sides("membership-leaf");
  sides.side("engine", [&](Round& round) {
    for (size_t i = 0; i < ranges.size(); ++i) {
      const LeafRange& r = ranges[i];
      auto predicate = ze::ScalarKeyPredicate::range(
          ze::KeyBound::included(int_key(r.lo)), ze::KeyBound::excluded(int_key(r.lo + r.width)));
      auto build = [&] {
        ze::BudgetMeter meter(ze::QueryBudget{});
        QResult<MembershipSet> set = ze::scalar_range_membership(db, index, predicate, meter);
        if (!set) {
          std::fprintf(stderr, "%s\n", set.error().to_error().display().c_str());
          std::abort();
        }
        return *std::move(set);
      };
      uint64_t members = timed(round, r.work, build, cardinality, double(expected[i]));
      if (members != expected[i]) {
        std::fprintf(stderr, "%s: %llu members, expected %llu\n", r.work.c_str(),
                     (unsigned long long)members, (unsigned long long)expected[i]);
        std::abort();
      }
    }
  });
  sides.side("sqlite", [&](Round& round) {
    for (size_t i = 0; i < ranges.size(); ++i) {
      const LeafRange& r = ranges[i];
      auto counted = [&] {
        sqlite3_bind_int64(count, 1, r.lo);
        sqlite3_bind_int64(count, 2, r.lo + r.width);
        check_sqlite(lite, sqlite3_step(count), "count");
        uint64_t n = uint64_t(sqlite3_column_int64(count, 0));
        sqlite3_reset(count);
        return n;
      };
      uint64_t n = timed(
          round, r.work, counted, [](uint64_t v) { return v; }, double(expected[i]));
      if (n != expected[i]) {
        std::fprintf(stderr, "%s: SQLite counted %llu\n", r.work.c_str(), (unsigned long long)n);
        std::abort();
      }
    }
  });
  sides.run();
  std::vector<Comparison> rows_out;
  for (size_t i = 0; i < ranges.size(); ++i) {
    rows_out.push_back({ranges[i].work, "engine", "sqlite", 1.0,
                        zorvial::kernel::str_cat(expected[i], " postings per build")});
  }
  sides.print(
      zorvial::kernel::str_cat(rows,
                               " rows, v uniform in 0..999999 under a scalar index; engine "
                               "scalar_range_membership beside SQLite count(*) through its index; "
                               "postings per second"),
      rows_out);
  sqlite3_finalize(count);
  sqlite3_close(lite);
  std::filesystem::remove_all(sqlite_dir);
  std::filesystem::remove_all(store_dir);
}

}  // namespace

int main() {
  section();
  leaf_section();
  return 0;
}
