// Paging through every index walk: pages of 1, 7 and 256 rows, each walk reopened at the
// previous page's last row and keeping only the rows strictly after it, concatenate to one
// walk to the end, with no row twice. The geometry walk's rows whose cells lie on both sides
// of a page's end come once, on the earlier page.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <tuple>

#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/hilbert.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/keys/scalar_index_key.h"
#include "core/engine/src/query/access/geometry_walk.h"
#include "core/engine/tests/query/access/posting_walk_fixture.h"

namespace zorvial::engine::testing {
namespace walk_paging_test {

// A candidate's place in its walk's rank order, and the resume position it leaves.
struct Ranked {
  // Each ranker fills the members its walk ranks by and leaves the others empty or 0, so those
  // compare equal. The sequence comes last and separates rows of equal rank, which lets a strict
  // comparison find the rows after a page's end.
  std::tuple<std::vector<uint8_t>, double, uint64_t, uint64_t> order;
  ResumeKey resume;
};

using Opener = std::function<QResult<DriverCursor>(std::optional<ResumeKey>)>;
using Ranker = std::function<Ranked(const Candidate&)>;

// Uses EXPECT because ASSERT can't be used in a function that returns a value.
std::vector<uint8_t> int_key(int64_t n) {
  std::vector<uint8_t> out;
  JsonValue value(n);
  EXPECT_TRUE(encode_scalar_key(ScalarKind::Int, &value, out));
  return out;
}

// paged() and options() work together through seen_: paged() stores the set before it calls the
// opener, and the opener's call to options() moves it into that open. An opener that doesn't go
// through options() would lose the set.
class WalkPagingTest : public PostingWalkTest {
 protected:
  // The sequences of pages of `page_size`, each page collecting one row more than it delivers
  // (as the ranking does) to learn whether another page follows.
  std::vector<uint64_t> paged(const Opener& open, const Ranker& rank, size_t page_size,
                              bool carry_seen = true) {
    std::vector<uint64_t> delivered;
    std::optional<Ranked> last;
    std::unordered_set<uint64_t> seen;
    // The bound turns a walk that never advances into a failure instead of an endless loop.
    for (int page = 0; page < 10000; ++page) {
      seen_ = carry_seen ? std::move(seen) : std::unordered_set<uint64_t>();
      auto cursor = open(last ? std::optional<ResumeKey>(last->resume) : std::nullopt);
      EXPECT_TRUE(cursor) << shown(cursor.error());
      if (!cursor) return delivered;
      // Each page gets a meter of its own, so the budget counts per page and not over the whole
      // paging.
      BudgetMeter meter{QueryBudget{}};
      std::vector<Ranked> rows;
      std::vector<uint64_t> sequences;
      // Pages of 7 collect up to 8 rows; only the eighth proves that another page follows.
      while (rows.size() <= page_size) {
        auto step = cursor->next_candidate(meter);
        EXPECT_TRUE(step) << shown(step.error());
        if (!step || !*step) break;
        Ranked ranked = rank(**step);
        // A resumed walk may yield rows at or before the previous page's last one. They are
        // skipped here and don't count towards the page.
        if (last && !(ranked.order > last->order)) continue;
        rows.push_back(std::move(ranked));
        sequences.push_back((*step)->entity.sequence);
      }
      const bool more = rows.size() > page_size;
      // The extra row is dropped, not kept for later: the next page resumes at the row before it
      // and reads it again.
      if (more) {
        rows.pop_back();
        sequences.pop_back();
      }
      delivered.insert(delivered.end(), sequences.begin(), sequences.end());
      // The check for empty rows guards the call to back() below: with a page size of 0 the one
      // row read has just been dropped.
      if (!more || rows.empty()) return delivered;
      last = rows.back();
      // The set for the next page is read out of this page's walk, so it must be taken before the
      // cursor goes out of scope. The position passed is that of the last row delivered, not of
      // the extra row read past it.
      if (auto* geometry = std::get_if<GeometryWalk>(&cursor->walk()))
        seen = geometry_seen_for_resume(*geometry, last->resume);
    }
    ADD_FAILURE() << "paging did not end";
    return delivered;
  }
  void expect_pages_equal_one_walk(const char* name, const Opener& open, const Ranker& rank) {
    auto whole = open(std::nullopt);
    ASSERT_TRUE(whole) << name;
    BudgetMeter meter{QueryBudget{}};
    std::vector<uint64_t> expected;
    for (const std::string& s : walk_all(*whole, meter)) expected.push_back(std::stoull(s));
    // With more than 20 rows, pages of 1 and of 7 both need several reopenings; a shorter walk
    // would hardly test resuming.
    ASSERT_GT(expected.size(), 20u) << name;
    for (size_t page_size : {1, 7, 256}) {
      std::vector<uint64_t> pages = paged(open, rank, page_size);
      EXPECT_EQ(pages, expected) << name << " in pages of " << page_size;
      // Equality with the whole walk wouldn't show a row that the whole walk itself yields twice,
      // so duplicates are looked for separately.
      EXPECT_EQ(std::set<uint64_t>(pages.begin(), pages.end()).size(), pages.size())
          << name << " in pages of " << page_size;
    }
  }
  // The scalar and external key rankers read value_key and external_key from the candidate's walk
  // data, so both are asked for here.
  DriverOpenOptions options(std::optional<ResumeKey> resume) {
    DriverOpenOptions options{};
    options.resume = std::move(resume);
    options.carry.scalar_keys = true;
    options.carry.external_keys = true;
    options.seen = std::move(seen_);
    return options;
  }
  // Order and resume position are built from the same candidate, so the place a page is cut at is
  // also the place the next one resumes from.
  static Ranked ranked_by(RankKey key, std::vector<uint8_t> bytes, double number, uint64_t cell,
                          const Candidate& c) {
    Ranked r;
    r.order = {std::move(bytes), number, cell, c.entity.sequence};
    r.resume = ResumeKey{std::move(key), c.entity.sequence, c.entity.collection};
    return r;
  }
  // Geometries 1..n, each with one to three cells over levels 8 and 12, boxes near the origin.
  void put_geometries(uint64_t n) {
    std::mt19937_64 random(11);
    for (uint64_t s = 1; s <= n; ++s) {
      const float box[4] = {0, 1, 0, 1};
      std::vector<uint8_t> value(16);
      std::memcpy(value.data(), box, 16);
      // The limit is drawn again at each test of the condition. Cell 0 always passes, cell 2
      // passes only on a draw of 2, and cell 3 never does, which gives one to three cells.
      for (uint64_t cell = 0; cell <= random() % 3; ++cell)
        put_raw(geometry_posting_key(IndexId{kIndex}, random() % 2 ? 8 : 12,
                                     static_cast<uint32_t>(random() % 40), s),
                value);
    }
    commit();
  }
  // The ranges 0 to 39 on levels 8 and 12 cover every cell put_geometries() can draw. The opener
  // captures this, so it must not outlive the fixture.
  Opener geometry_opener() {
    return [this](std::optional<ResumeKey> resume) {
      return open(
          DriverPlan{DriverPlan::Geometry{index_of(IndexFamily::SpatialGeometry, Kind{Kind::Geo}),
                                          {{{0, 39}, 8}, {{0, 39}, 12}},
                                          0,
                                          {0, 1, 0, 1}}},
          options(std::move(resume)));
    };
  }
  static Ranked geometry_rank(const Candidate& c) {
    const auto& cell = std::get<WalkData::CellPosting>(c.walk_data->data);
    RankKey key;
    key.kind = RankKey::Kind::GeomCell;
    key.level = cell.level;
    key.hilbert = cell.hilbert;
    // The level sits above the 32 bits of the Hilbert value, so (8, 39) ranks before (12, 0), as
    // in a walk by level and then by cell.
    return ranked_by(key, {}, 0, uint64_t{cell.level} << 32 | cell.hilbert, c);
  }
  // Sequences the next open is to take as already delivered.
  std::unordered_set<uint64_t> seen_;
};

TEST_F(WalkPagingTest, PagesOfEveryIndexWalkConcatenateToOneWalk) {
  std::mt19937_64 random(5);
  for (uint64_t s = 1; s <= 300; ++s) {
    // Only 17 values for 300 rows, so pages end in the middle of a value's postings and must
    // resume by sequence.
    put_raw(cat(cat(scalar_posting_prefix(IndexId{kIndex}), int_key(static_cast<int64_t>(s % 17))),
                ord(s)));
    put_raw(cat(cat(scalar_posting_prefix(IndexId{kIndex + 1}), int_key(static_cast<int64_t>(s))),
                ord(s)));
    // Starting at 1000 keeps all numbers at four digits, so the text order of the keys is their
    // numeric order.
    put_raw(cat(collection_key_prefix(kExternalKeyTag, items_),
                text_bytes("key" + std::to_string(1000 + s))),
            ord(s));
    // The points lie within one degree either way of 13.4, 52.5, the centre both spatial walks
    // search around.
    const double lon = 13.4 + (random() % 2000) / 1000.0 - 1;
    const double lat = 52.5 + (random() % 2000) / 1000.0 - 1;
    put_raw(point_posting_key(IndexId{kIndex + 2}, point_hilbert(lon, lat), s),
            point_posting_value(lon, lat));
  }
  commit();
  put_geometries(200);
  auto scalar_opener = [this](IndexId id, ScalarKeyPredicate predicate, bool descending) {
    // The id and predicate are captured by copy because the returned opener outlives this call's
    // parameters.
    return [this, id, predicate, descending](std::optional<ResumeKey> resume) {
      IndexDescriptor index = index_of(IndexFamily::Scalar, Kind{Kind::Int});
      index.id = id;
      DriverOpenOptions opened = options(std::move(resume));
      opened.descending = descending;
      return open(DriverPlan{DriverPlan::Scalar{0, index, predicate}}, std::move(opened));
    };
  };
  auto scalar_rank = [](bool descending) {
    return [descending](const Candidate& c) {
      std::vector<uint8_t> bytes =
          std::get<WalkData::ScalarPostingKey>(c.walk_data->data).value_key;
      RankKey key;
      key.kind = RankKey::Kind::Scalar;
      // The resume key keeps the bytes as the walk gave them; only the copy used for ordering is
      // complemented below.
      key.bytes = bytes;
      // Int keys share one length, so the complement orders them the other way.
      if (descending)
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(~b);
      return ranked_by(key, bytes, 0, 0, c);
    };
  };
  IndexDescriptor point = index_of(IndexFamily::SpatialPoint, Kind{Kind::Point});
  point.id = IndexId{kIndex + 2};
  // Declared outside the opener since all pages of one nearest walk continue the same search, and
  // the open options hold a pointer to it.
  RingSearch ring;
  const ScalarKeyPredicate range =
      ScalarKeyPredicate::range(KeyBound::included(int_key(3)), KeyBound::excluded(int_key(250)));
  expect_pages_equal_one_walk("scalar up", scalar_opener(IndexId{kIndex}, range, false),
                              scalar_rank(false));
  expect_pages_equal_one_walk("scalar down", scalar_opener(IndexId{kIndex + 1}, range, true),
                              scalar_rank(true));
  expect_pages_equal_one_walk(
      "keys",
      [&](std::optional<ResumeKey> resume) {
        // The excluded bound leaves key1011 to key1300, 290 of the rows written above, so even
        // pages of 256 are cut once.
        return open(DriverPlan{DriverPlan::Keys{
                        0, ScalarKeyPredicate::range(KeyBound::excluded(text_bytes("key1010")),
                                                     KeyBound::unbounded())}},
                    options(std::move(resume)));
      },
      [](const Candidate& c) {
        RankKey key;
        key.kind = RankKey::Kind::ExternalKey;
        key.bytes = std::get<WalkData::MappingKey>(c.walk_data->data).external_key;
        return ranked_by(key, key.bytes, 0, 0, c);
      });
  expect_pages_equal_one_walk(
      "points",
      [&](std::optional<ResumeKey> resume) {
        // The single range runs over all 32-bit Hilbert values, which leaves the narrowing to the
        // radius filter.
        return open(DriverPlan{DriverPlan::Spatial{
                        PointFilter::radius(40000, 13.4, 52.5), point, {{0, 4294967295u}}, 0}},
                    options(std::move(resume)));
      },
      [](const Candidate& c) {
        RankKey key;
        key.kind = RankKey::Kind::Cell;
        key.hilbert = std::get<WalkData::PointPosting>(c.walk_data->data).hilbert;
        return ranked_by(key, {}, 0, key.hilbert, c);
      });
  expect_pages_equal_one_walk("geometry", geometry_opener(), geometry_rank);
  expect_pages_equal_one_walk(
      "nearest",
      [&](std::optional<ResumeKey> resume) {
        // A new search for the whole walk; a resumed page continues the one that paged.
        if (!resume) ring = RingSearch::create(point, 10, std::nullopt, 13.4, 52.5);
        DriverOpenOptions opened = options(std::move(resume));
        opened.ring = &ring;
        return open(DriverPlan{DriverPlan::Nearest{std::nullopt, point, 13.4, 52.5}},
                    std::move(opened));
      },
      [](const Candidate& c) {
        RankKey key;
        key.kind = RankKey::Kind::Distance;
        // Distances are compared exactly, so a resumed search must give a row the same double as
        // before; a slight difference could repeat or lose the row at a page's end.
        key.number = std::get<WalkData::NearestPoint>(c.walk_data->data).metres;
        return ranked_by(key, {}, key.number, 0, c);
      });
}

// With the set carried over, the third page delivers row 3 and, looking for one more, finds only
// row 1's second cell, which is held back, so paging ends. Without it that cell ranks above (8,
// 9), the rank comparison lets it through, and a fourth page delivers row 1 again.
TEST_F(WalkPagingTest, AGeometryWithCellsOnBothSidesOfAPageEndComesOnce) {
  // Row 1 has cells (8, 1) and (8, 30); rows 2 and 3 lie between them.
  const float box[4] = {0, 1, 0, 1};
  std::vector<uint8_t> value(16);
  std::memcpy(value.data(), box, 16);
  put_raw(geometry_posting_key(IndexId{kIndex}, 8, 1, 1), value);
  put_raw(geometry_posting_key(IndexId{kIndex}, 8, 5, 2), value);
  put_raw(geometry_posting_key(IndexId{kIndex}, 8, 9, 3), value);
  put_raw(geometry_posting_key(IndexId{kIndex}, 8, 30, 1), value);
  commit();
  // Pages of one row: page 1 ends at row 1's first cell, before its second.
  EXPECT_EQ(paged(geometry_opener(), geometry_rank, 1), (std::vector<uint64_t>{1, 2, 3}));
  // A resumed walk that starts without the rows of the earlier pages yields row 1 again.
  EXPECT_EQ(paged(geometry_opener(), geometry_rank, 1, false), (std::vector<uint64_t>{1, 2, 3, 1}));
}

}  // namespace walk_paging_test
}  // namespace zorvial::engine::testing
