// Spatial queries over generated data: a radius query answered from the point index and a
// box-intersects query answered from the geometry index, beside SQLite's R*Tree module.
//
// The data (fixed seed): ZV_BENCH_ROWS points (default 1,000,000) scattered around 200 cities
// (normally, 0.3 degree apart), and a tenth as many polygons around the same cities, each a
// star of 5 to 50 vertices within 0.005 to 0.05 degree of its centre. The queries: 1000
// circles of 50 km and 1000 boxes of 0.5 by 0.3 degree, centred like the points.
//
// The store keeps the points as rows of "places" (loc point) with a point index, and the
// polygons as rows of "areas" (area geo) with a geometry index, each index built over the
// rows already stored, in a 512 MiB cache that holds everything. SQLite keeps the points in
// an R*Tree with the coordinates as auxiliary columns, and the polygons as WKB in a table
// beside an R*Tree of their boxes, in a cache of the same size.
//
// Works (queries per second; the sides run interleaved round by round, bench_util.h):
//   radius_50km      the store: the point cover of the circle (radius_cell_ranges), for each
//                    range a seek to its first point_posting_key and a walk of the postings up
//                    to its end (decode_point_posting), each point tested exactly
//                    (point_within_radius); no row is read
//                    the R*Tree: the circle's box (two boxes across the antimeridian) queried
//                    for ids and coordinates, each point tested by GeographicLib's Inverse
//   box_intersects   the store: the geometry filter cover of the box, for each cell range a
//                    seek and a walk of the geometry postings (decode_geometry_posting), the f32
//                    box pre-test against the cover's box, then per distinct row its geometry
//                    read from the row and tested exactly (geometries_intersect)
//                    the R*Tree: the box's query box against the stored boxes, joined to the
//                    WKB table, each geometry read (read_wkb) and tested by the same predicate
// The R*Tree's boxes are those the store's postings carry (the box a geometry covers as the
// predicates see it, rounded outward to f32), and its query boxes those of the store's
// covers, so both sides' pre-tests keep every answer; every query's answer is compared
// between the sides before the rounds. The goal is at least the R*Tree's rate. Also printed:
// each index's bytes on disk (the growth of the data file, checkpointed, while the index was
// built) and the store's postings' key and value bytes.
#include <benchmark/benchmark.h>

#include <GeographicLib/Geodesic.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "bench_engine.h"
#include "bench_sqlite.h"
#include "bench_util.h"
#include "core/engine/src/catalog/collections/collection_lookup.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/layout_records.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/engine/src/geometry/geodesic.h"
#include "core/engine/src/geometry/geometry_json.h"
#include "core/engine/src/geometry/wkb.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/access/geometry_posting.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/model/point_cover.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/src/records/geometry_blob.h"
#include "core/engine/src/records/row_keys.h"
#include "core/engine/src/records/row_reader.h"
#include "core/engine/src/writes/index_build.h"
#include "core/engine/src/writes/row_put.h"
#include "core/kernel/src/base/str.h"

namespace ze = zorvial::engine;
using zorvial::kernel::Bytes;
using zorvial::kernel::str_cat;
using zorvial::kernel::WalkStep;

namespace {

constexpr size_t kCities = 200;
constexpr double kRadiusMetres = 50000;
constexpr size_t kQueries = 1000;
constexpr double kBoxHalfLon = 0.25;
constexpr double kBoxHalfLat = 0.15;
constexpr uint64_t kCacheBytes = uint64_t{512} << 20;
constexpr uint64_t kPerTx = 1000;

uint64_t point_count() { return row_count(1000000); }
uint64_t polygon_count() { return std::max<uint64_t>(1, point_count() / 10); }

// ---------------------------------------------------------------------------------------------
// The data

struct Data {
  std::vector<ze::Position> points;
  std::vector<ze::Geometry> polygons;
  std::vector<ze::Position> centres;  // of the radius queries
  std::vector<ze::Geometry> boxes;    // the box queries, as polygons
};

ze::Geometry polygon_of(ze::PositionList ring) {
  ring.push_back(ring.front());
  return ze::Geometry{ze::Geometry::Polygon{{std::move(ring)}}};
}

const Data& data() {
  static const Data d = [] {
    std::mt19937_64 random(2025);
    std::uniform_real_distribution<double> lon(-180, 180);
    std::uniform_real_distribution<double> lat(-60, 70);
    std::vector<ze::Position> cities;
    for (size_t i = 0; i < kCities; ++i) cities.push_back({lon(random), lat(random)});
    std::uniform_int_distribution<size_t> city(0, kCities - 1);
    std::normal_distribution<double> offset(0, 0.3);
    // A position around a random city, inside the coordinate ranges.
    auto around = [&] {
      const ze::Position& c = cities[city(random)];
      return ze::Position{ze::wrap_longitude(c.x + offset(random)),
                          std::clamp(c.y + offset(random), -89.0, 89.0)};
    };
    Data out;
    for (uint64_t i = 0; i < point_count(); ++i) out.points.push_back(around());
    std::uniform_int_distribution<int> vertices(5, 50);
    std::uniform_real_distribution<double> size(0.005, 0.05);
    std::uniform_real_distribution<double> unit(0, 1);
    for (uint64_t i = 0; i < polygon_count(); ++i) {
      ze::Position centre = around();
      centre.x = std::clamp(centre.x, -179.9, 179.9);
      const double reach = size(random);
      std::vector<double> angles(size_t(vertices(random)));
      for (double& a : angles) a = unit(random) * 2 * std::numbers::pi;
      std::sort(angles.begin(), angles.end());
      ze::PositionList ring;
      for (double a : angles) {
        const double r = reach * (0.5 + 0.5 * unit(random));
        ring.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
      }
      out.polygons.push_back(polygon_of(std::move(ring)));
    }
    for (size_t q = 0; q < kQueries; ++q) out.centres.push_back(around());
    for (size_t q = 0; q < kQueries; ++q) {
      ze::Position c = around();
      c.x = std::clamp(c.x, -180 + kBoxHalfLon, 180 - kBoxHalfLon);
      out.boxes.push_back(polygon_of({{c.x - kBoxHalfLon, c.y - kBoxHalfLat},
                                      {c.x + kBoxHalfLon, c.y - kBoxHalfLat},
                                      {c.x + kBoxHalfLon, c.y + kBoxHalfLat},
                                      {c.x - kBoxHalfLon, c.y + kBoxHalfLat}}));
    }
    return out;
  }();
  return d;
}

ze::GeometryPredicate intersects(const ze::Geometry& box) {
  return ze::GeometryPredicate::of(ze::GeometryPredicate::Kind::Intersects, box);
}

// One answer: the ids (entity sequences) of the rows found, ascending.
using Answer = std::vector<uint64_t>;

// ---------------------------------------------------------------------------------------------
// The store

struct StoreSide {
  ze::Database db;
  ze::CollectionId places, areas;
  ze::IndexId point_index, geometry_index;
  ze::TreeSelector point_tree = ze::MainTree{};
  std::vector<uint8_t> point_prefix, geometry_prefix;
  ze::LayoutRef area_layout;
  size_t area_ordinal = 0;                       // of "area" in the layout
  std::vector<uint64_t> point_ids, polygon_ids;  // the sequence of each point and polygon row
  uint64_t point_disk_bytes = 0, geometry_disk_bytes = 0;
  uint64_t point_posting_bytes = 0, geometry_posting_bytes = 0;
  uint64_t candidates = 0;  // geometry postings past the pre-test, summed over the box queries

  explicit StoreSide(const std::string& dir)
      : db(must(ze::open_database(dir + "/db", bench_store_config(kCacheBytes)))) {
    places = must(db.create_collection(
        "public", "places", {ze::LayoutField{"loc", ze::Kind{ze::Kind::Point}}}, {}, {}));
    areas = must(db.create_collection("public", "areas",
                                      {ze::LayoutField{"area", ze::Kind{ze::Kind::Geo}}}, {}, {}));
    must(ze::flush_allocators(db));
    const Data& d = data();
    for (size_t i = 0; i < d.points.size(); ++i)
      point_ids.push_back(
          put(places, str_cat("p", i), "loc",
              ze::geometry_to_geojson(ze::Geometry{ze::Geometry::Point{d.points[i]}})));
    for (size_t i = 0; i < d.polygons.size(); ++i)
      polygon_ids.push_back(
          put(areas, str_cat("a", i), "area", ze::geometry_to_geojson(d.polygons[i])));
    must(ze::flush_allocators(db));
    area_layout = must(ze::load_layout(db, must(ze::collection_layout(db, areas)).layout_id));
    while (area_layout->fields[area_ordinal].name != "area") ++area_ordinal;

    point_disk_bytes = build(spatial_request(places, ze::IndexFamily::SpatialPoint), point_index);
    ze::IndexDescriptor point_descriptor = must(ze::read_index_descriptor(db, point_index));
    point_tree = ze::TreeSelector(*point_descriptor.tree);
    point_prefix = ze::point_posting_prefix(point_index);
    point_posting_bytes = range_bytes(point_tree, point_prefix);

    geometry_disk_bytes =
        build(spatial_request(areas, ze::IndexFamily::SpatialGeometry), geometry_index);
    geometry_prefix = ze::geometry_posting_prefix(geometry_index);
    geometry_posting_bytes = range_bytes(ze::MainTree{}, geometry_prefix);
  }

  // The point index of "places".loc (in a tree of its own) or the geometry index of
  // "areas".area, as CREATE INDEX asks for them.
  static ze::IndexRequest spatial_request(ze::CollectionId collection, ze::IndexFamily family) {
    const bool point = family == ze::IndexFamily::SpatialPoint;
    ze::IndexRequest request;
    request.collection = collection;
    request.name = point ? "places_loc" : "areas_area";
    request.field = point ? "loc" : "area";
    request.kind = ze::Kind{point ? ze::Kind::Point : ze::Kind::Geo};
    request.family = family;
    request.admission_bits = point ? 0x8 : 0x100;
    request.per_index_tree = point;
    return request;
  }

  uint64_t put(ze::CollectionId collection, const std::string& key, const char* field,
               ze::JsonValue value) {
    ze::EntityId id = must(
        ze::put_entry(db, collection, key, ze::JsonValue::object({{field, std::move(value)}})));
    if (id.sequence % kPerTx == 0) must(ze::flush_allocators(db));
    return id.sequence;
  }

  uint64_t data_bytes() {
    must(db.store().checkpoint());
    return must(ze::storage_stats(db)).data_bytes;
  }

  // Registers and builds the index as CREATE INDEX does; answers the data file's growth.
  uint64_t build(const ze::IndexRequest& request, ze::IndexId& id) {
    const uint64_t before = data_bytes();
    id = must(ze::create_index(db, request));
    must(ze::flush_allocators(db));
    must(ze::build_index_step(db, id, 256));
    must(ze::flush_allocators(db));
    return data_bytes() - before;
  }

  // The bytes of the keys and values under `prefix`.
  uint64_t range_bytes(const ze::TreeSelector& tree, const std::vector<uint8_t>& prefix) {
    uint64_t bytes = 0;
    ze::TxCursor cursor = must(ze::tx_cursor_seek(db, tree, Bytes(prefix)));
    auto visit = [&](Bytes key, Bytes value) {
      if (!ze::key_has_prefix(key, Bytes(prefix))) return WalkStep::kStop;
      bytes += key.size() + value.size();
      return WalkStep::kContinue;
    };
    must(cursor.walk(visit));
    return bytes;
  }

  Answer radius(const ze::Position& centre) {
    ze::PointCover cover =
        must(ze::radius_cell_ranges(ze::PointFilter::radius(kRadiusMetres, centre.x, centre.y)));
    const Bytes prefix(point_prefix);
    Answer found;
    for (const ze::HilbertRange& range : cover.ranges) {
      std::vector<uint8_t> start = ze::point_posting_key(point_index, uint32_t(range.lo), 0);
      ze::TxCursor cursor = must(ze::tx_cursor_seek(db, point_tree, Bytes(start)));
      ze::Result<void> failure;
      auto visit = [&](Bytes key, Bytes value) {
        if (!ze::key_has_prefix(key, prefix)) return WalkStep::kStop;
        auto posting = ze::decode_point_posting(prefix, key, value);
        if (!posting) {
          failure = std::unexpected(posting.error());
          return WalkStep::kStop;
        }
        if (posting->hilbert > range.hi) return WalkStep::kStop;
        if (*ze::point_within_radius(centre.x, centre.y, posting->lon, posting->lat, kRadiusMetres))
          found.push_back(posting->sequence);
        return WalkStep::kContinue;
      };
      must(cursor.walk(visit));
      must(std::move(failure));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  // The geometry of row `sequence` of "areas": the record checked whole, then its geometry
  // blob read.
  ze::Geometry area(uint64_t sequence) {
    std::vector<uint8_t> key = ze::entity_key(ze::EntityId{areas, sequence});
    std::vector<uint8_t> record = *must(must(ze::tx_get(db, Bytes(key))));
    ze::RecordSpans spans =
        must(ze::corrupt_on_error(ze::locate_record_fields(*area_layout, Bytes(record))));
    ze::RecordReader payload(Bytes(record), spans.fields[area_ordinal].begin);
    return *ze::read_scalar_value(must(ze::corrupt_on_error(payload.read_len_bytes())));
  }

  Answer box(const ze::Geometry& query) {
    const ze::GeometryPredicate predicate = intersects(query);
    const ze::GeometryCover cover = must(ze::geometry_filter_cover(predicate));
    const Bytes prefix(geometry_prefix);
    Answer found;
    for (const ze::CellRange& cells : cover.ranges) {
      std::vector<uint8_t> start =
          ze::geometry_posting_key(geometry_index, cells.level, uint32_t(cells.range.lo), 0);
      ze::TxCursor cursor = must(ze::tx_cursor_seek(db, ze::MainTree{}, Bytes(start)));
      ze::Result<void> failure;
      auto visit = [&](Bytes key, Bytes value) {
        if (!ze::key_has_prefix(key, prefix)) return WalkStep::kStop;
        auto posting = ze::decode_geometry_posting(prefix, key, value);
        if (!posting) {
          failure = std::unexpected(posting.error());
          return WalkStep::kStop;
        }
        if (posting->level != cells.level || posting->hilbert > cells.range.hi)
          return WalkStep::kStop;
        if (ze::posting_box_meets(posting->box, cover.box)) found.push_back(posting->sequence);
        return WalkStep::kContinue;
      };
      must(cursor.walk(visit));
      must(std::move(failure));
    }
    // A row has a posting per cell of its covering: test each row once.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    candidates += found.size();
    std::erase_if(found, [&](uint64_t sequence) {
      return !ze::eval_geometry_predicate(predicate, area(sequence));
    });
    return found;
  }
};

// ---------------------------------------------------------------------------------------------
// SQLite's R*Tree

struct RtreeSide {
  sqlite3* db = nullptr;
  sqlite3_stmt* point_query = nullptr;
  sqlite3_stmt* box_query = nullptr;
  uint64_t point_disk_bytes = 0, geometry_disk_bytes = 0;

  RtreeSide(const std::string& dir, const StoreSide& store) {
    check_sqlite(nullptr, sqlite3_open((dir + "/db").c_str(), &db), "open");
    sqlite_exec(db, str_cat("PRAGMA cache_size=-", kCacheBytes / 1024).c_str());
    sqlite_exec(db, "PRAGMA journal_mode=WAL");
    sqlite_exec(db, "PRAGMA synchronous=OFF");
    const Data& d = data();
    sqlite_exec(db, "CREATE TABLE polygons(id INTEGER PRIMARY KEY, wkb BLOB NOT NULL)");
    sqlite_exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite_prepare(db, "INSERT INTO polygons VALUES (?1, ?2)", &insert);
    std::vector<uint8_t> wkb;
    for (size_t i = 0; i < d.polygons.size(); ++i) {
      wkb.clear();
      ze::write_wkb(wkb, false, d.polygons[i], false);
      sqlite3_bind_int64(insert, 1, int64_t(store.polygon_ids[i]));
      sqlite3_bind_blob(insert, 2, wkb.data(), int(wkb.size()), SQLITE_STATIC);
      step_insert(insert);
    }
    sqlite3_finalize(insert);
    sqlite_exec(db, "COMMIT");

    uint64_t before = data_bytes();
    sqlite_exec(db,
                "CREATE VIRTUAL TABLE points USING rtree(id, min_lon, max_lon, min_lat, max_lat, "
                "+lon REAL, +lat REAL)");
    sqlite_exec(db, "BEGIN");
    sqlite_prepare(db, "INSERT INTO points VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", &insert);
    for (size_t i = 0; i < d.points.size(); ++i) {
      const ze::Position& p = d.points[i];
      bind_box(insert, store.point_ids[i], ze::round_box_outward({p.x, p.x, p.y, p.y}));
      sqlite3_bind_double(insert, 6, p.x);
      sqlite3_bind_double(insert, 7, p.y);
      step_insert(insert);
    }
    sqlite3_finalize(insert);
    sqlite_exec(db, "COMMIT");
    point_disk_bytes = data_bytes() - before;

    before = data_bytes();
    sqlite_exec(db,
                "CREATE VIRTUAL TABLE areas USING rtree(id, min_lon, max_lon, min_lat, max_lat)");
    sqlite_exec(db, "BEGIN");
    sqlite_prepare(db, "INSERT INTO areas VALUES (?1, ?2, ?3, ?4, ?5)", &insert);
    for (size_t i = 0; i < d.polygons.size(); ++i) {
      bind_box(insert, store.polygon_ids[i],
               ze::round_box_outward(*ze::geometry_covering_box(d.polygons[i])));
      step_insert(insert);
    }
    sqlite3_finalize(insert);
    sqlite_exec(db, "COMMIT");
    geometry_disk_bytes = data_bytes() - before;

    sqlite_prepare(db,
                   "SELECT id, lon, lat FROM points WHERE min_lon <= ?2 AND max_lon >= ?1 AND "
                   "min_lat <= ?4 AND max_lat >= ?3",
                   &point_query);
    sqlite_prepare(db,
                   "SELECT a.id, p.wkb FROM areas a JOIN polygons p ON p.id = a.id WHERE "
                   "a.min_lon <= ?2 AND a.max_lon >= ?1 AND a.min_lat <= ?4 AND a.max_lat >= ?3",
                   &box_query);
  }
  ~RtreeSide() {
    sqlite3_finalize(point_query);
    sqlite3_finalize(box_query);
    sqlite3_close(db);
  }
  RtreeSide(const RtreeSide&) = delete;
  RtreeSide& operator=(const RtreeSide&) = delete;

  void step_insert(sqlite3_stmt* insert) {
    check_sqlite(db, sqlite3_step(insert), "insert");
    sqlite3_reset(insert);
  }

  static void bind_box(sqlite3_stmt* s, uint64_t id, const std::array<float, 4>& box) {
    sqlite3_bind_int64(s, 1, int64_t(id));
    for (int i = 0; i < 4; ++i) sqlite3_bind_double(s, 2 + i, double(box[size_t(i)]));
  }

  uint64_t data_bytes() {
    sqlite_exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
    return uint64_t(std::filesystem::file_size(sqlite3_db_filename(db, "main")));
  }

  // Binds the query box (west, east, south, north) to `s`.
  static void bind_query(sqlite3_stmt* s, double west, double east, double south, double north) {
    sqlite3_bind_double(s, 1, west);
    sqlite3_bind_double(s, 2, east);
    sqlite3_bind_double(s, 3, south);
    sqlite3_bind_double(s, 4, north);
  }

  Answer radius(const ze::Position& centre) {
    const ze::GeoBox box = *ze::radius_bbox(centre.x, centre.y, kRadiusMetres);
    const GeographicLib::Geodesic& model = GeographicLib::Geodesic::WGS84();
    Answer found;
    auto query = [&](double west, double east) {
      bind_query(point_query, west, east, box.south, box.north);
      int rc;
      while ((rc = sqlite3_step(point_query)) == SQLITE_ROW) {
        double s12 = 0;
        model.Inverse(centre.y, centre.x, sqlite3_column_double(point_query, 2),
                      sqlite3_column_double(point_query, 1), s12);
        if (kRadiusMetres >= s12) found.push_back(uint64_t(sqlite3_column_int64(point_query, 0)));
      }
      check_sqlite(db, rc, "radius query");
      sqlite3_reset(point_query);
    };
    // A box whose west edge lies east of its east edge crosses the antimeridian.
    if (box.west <= box.east) {
      query(box.west, box.east);
    } else {
      query(box.west, 180);
      query(-180, box.east);
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  Answer box(const ze::Geometry& query) {
    const ze::GeometryPredicate predicate = intersects(query);
    const ze::GeometryBbox q = must(ze::geometry_filter_bbox(predicate));
    Answer found;
    bind_query(box_query, q.min_lon, q.max_lon, q.min_lat, q.max_lat);
    int rc;
    while ((rc = sqlite3_step(box_query)) == SQLITE_ROW) {
      ze::WkbCursor wkb{Bytes(static_cast<const uint8_t*>(sqlite3_column_blob(box_query, 1)),
                              size_t(sqlite3_column_bytes(box_query, 1)))};
      auto geometry = ze::read_wkb(wkb);
      if (!geometry) {
        std::fprintf(stderr, "wkb: %s\n", geometry.error().c_str());
        std::abort();
      }
      if (ze::eval_geometry_predicate(predicate, geometry->geometry))
        found.push_back(uint64_t(sqlite3_column_int64(box_query, 0)));
    }
    check_sqlite(db, rc, "box query");
    sqlite3_reset(box_query);
    std::sort(found.begin(), found.end());
    return found;
  }
};

template <class Side>
void query_round(Side& side, Round& round) {
  const Data& d = data();
  round.time("radius_50km", double(d.centres.size()), [&] {
    for (const ze::Position& centre : d.centres) benchmark::DoNotOptimize(side.radius(centre));
  });
  round.time("box_intersects", double(d.boxes.size()), [&] {
    for (const ze::Geometry& box : d.boxes) benchmark::DoNotOptimize(side.box(box));
  });
}

}  // namespace

int main() {
  data();
  const std::string store_dir = scratch_dir("spatial_query", "store");
  const std::string rtree_dir = scratch_dir("spatial_query", "rtree");
  std::filesystem::create_directories(store_dir);
  std::filesystem::create_directories(rtree_dir);
  StoreSide store(store_dir);
  RtreeSide rtree(rtree_dir, store);
  // Both sides give the same answers.
  const Data& d = data();
  uint64_t radius_rows = 0, box_rows = 0;
  for (size_t q = 0; q < kQueries; ++q) {
    Answer a = store.radius(d.centres[q]), b = rtree.radius(d.centres[q]);
    Answer c = store.box(d.boxes[q]), e = rtree.box(d.boxes[q]);
    if (a != b || c != e) {
      std::fprintf(stderr,
                   "query %zu answers differently: radius %zu and %zu, box %zu and %zu rows\n", q,
                   a.size(), b.size(), c.size(), e.size());
      std::abort();
    }
    radius_rows += a.size();
    box_rows += c.size();
  }
  const double box_candidates = double(store.candidates) / double(kQueries);
  Interleaved sides("spatial_query");
  sides.side("store", [&](Round& round) { query_round(store, round); });
  sides.side("rtree", [&](Round& round) { query_round(rtree, round); });
  sides.run();
  sides.print(str_cat(d.points.size(), " points and ", d.polygons.size(),
                      " polygons (5 to 50 vertices) around ", kCities, " cities; ", kQueries,
                      " circles of 50 km and ", kQueries, " boxes of 0.5 x 0.3 degree; ",
                      "the store in a 512 MiB cache beside SQLite's R*Tree"),
              {{"radius_50km", "store", "rtree", 1.0}, {"box_intersects", "store", "rtree", 1.0}});
  std::printf("rows per query: radius %.1f, box %.1f (the store reads %.1f rows per box)\n",
              double(radius_rows) / kQueries, double(box_rows) / kQueries, box_candidates);
  std::printf("bytes on disk: point postings %s (keys and values %s), R*Tree of points %s\n",
              short_number(double(store.point_disk_bytes)).c_str(),
              short_number(double(store.point_posting_bytes)).c_str(),
              short_number(double(rtree.point_disk_bytes)).c_str());
  std::printf("bytes on disk: geometry postings %s (keys and values %s), R*Tree of boxes %s\n",
              short_number(double(store.geometry_disk_bytes)).c_str(),
              short_number(double(store.geometry_posting_bytes)).c_str(),
              short_number(double(rtree.geometry_disk_bytes)).c_str());
  std::filesystem::remove_all(store_dir);
  std::filesystem::remove_all(rtree_dir);
  return 0;
}
