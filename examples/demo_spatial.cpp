// Spatial: a collection of places with a point column and a point index; the places within
// 25 km of a city, found from the Hilbert ranges that cover the circle, a walk of the point
// postings in those ranges and the exact geodesic test, written as WKT. Then a collection of
// parcels with a polygon column and a geometry index; the parcels that intersect a box, found
// from the cell ranges that cover the box, a walk of the geometry postings in those ranges
// with their box pre-test, and the exact predicate on each row's polygon, written as WKT.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/open.h"
#include "core/engine/src/catalog/collections/row_read.h"
#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/geometry/coordinate_text.h"
#include "core/engine/src/geometry/geometry_json.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/query/access/geometry_posting.h"
#include "core/engine/src/query/model/geometry_cover.h"
#include "core/engine/src/query/model/point_cover.h"
#include "core/engine/src/query/model/spatial_residual.h"
#include "core/engine/src/writes/row_put.h"
#include "demo.h"

using namespace zorvial::engine;
using zorvial::kernel::Bytes;

namespace {

// Runs two index searches that share one scheme: cover the search area with ranges of cells, walk
// the index postings in each range, then apply an exact test. The point search can decide from the
// posting alone, since it carries the coordinates, and reads rows only for the places it prints.
// The geometry search has just a box in the posting, so it collects row sequences first, removes
// repeats and tests the polygon of each row. Both collections are filled and committed before
// `create_built_index` runs. `demo_spatial` opens the database and passes it on to
// `parcels_in_a_box`.
struct City {
  const char* name;
  double lon, lat;
};
// Longitude comes before latitude. The position in the array matters: entry 0 is the centre of the
// radius search and entry 2 the middle of the parcels.
const City kCities[] = {{"oslo", 10.75, 59.91},       {"bergen", 5.32, 60.39},
                        {"lyon", 4.84, 45.76},        {"quito", -78.47, -0.18},
                        {"auckland", 174.76, -36.85}, {"suva", 178.44, -18.14}};

// GeoJSON puts longitude first in `coordinates`.
JsonValue point(double lon, double lat) {
  return JsonValue::object({{"type", JsonValue("Point")},
                            {"coordinates", JsonValue(JsonArray{JsonValue(lon), JsonValue(lat)})}});
}

// A point index (in a tree of its own) or a geometry index on `field`.
IndexRequest spatial_request(CollectionId collection, const char* name, const char* field,
                             IndexFamily family) {
  // The kind, the admission bits and the tree setting all follow from this flag and must match the
  // family. Any family other than SpatialPoint gets the geometry settings.
  const bool point = family == IndexFamily::SpatialPoint;
  IndexRequest request;
  request.collection = collection;
  request.name = name;
  request.field = field;
  request.kind = Kind{point ? Kind::Point : Kind::Geo};
  request.family = family;
  request.admission_bits = point ? 0x8 : 0x100;
  request.per_index_tree = point;
  return request;
}

// The WKT of a polygon: POLYGON((x y,x y,...),(...)).
std::string polygon_wkt(const Geometry& geometry) {
  // `std::get` throws if the shape is not a polygon, so callers must pass one. Rings after the
  // first are preceded by a comma, and a polygon without rings gives "POLYGON()".
  std::string wkt = "POLYGON(";
  const RingList& rings = std::get<Geometry::Polygon>(geometry.shape).rings;
  for (size_t ring = 0; ring < rings.size(); ++ring) {
    wkt += ring ? ",(" : "(";
    for (size_t at = 0; at < rings[ring].size(); ++at) {
      if (at) wkt += ",";
      write_wkt_coordinates(wkt, rings[ring][at].x, rings[ring][at].y);
    }
    wkt += ")";
  }
  return wkt + ")";
}

// A star-shaped parcel of 5 to 8 vertices within 0.02 degree of `centre`, coordinates
// rounded to 4 decimals so that the WKT stays short.
Geometry parcel(std::mt19937& rng, double lon, double lat) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> angles(5 + rng() % 4);
  for (double& a : angles) a = unit(rng) * 6.283185307179586;
  // Going round the centre by rising angle keeps the edges from crossing; in the order they were
  // drawn, the ring could cut through itself.
  std::sort(angles.begin(), angles.end());
  // The reach lies between 0.005 and 0.02 degree, and each vertex between half the reach and all
  // of it. A draw of 0.5 gives a reach of 0.0125 and vertices 0.00625 to 0.0125 from the centre.
  const double reach = 0.005 + 0.015 * unit(rng);
  auto rounded = [](double v) { return std::round(v * 1e4) / 1e4; };
  PositionList ring;
  for (double a : angles) {
    const double r = reach * (0.5 + 0.5 * unit(rng));
    ring.push_back({rounded(lon + r * std::cos(a)), rounded(lat + r * std::sin(a))});
  }
  // A polygon ring has to end on its first position, so 5 to 8 vertices become 6 to 9 positions.
  ring.push_back(ring.front());
  return Geometry{Geometry::Polygon{{std::move(ring)}}};
}

// The parcels around Lyon that intersect a box of 0.08 by 0.04 degree.
void parcels_in_a_box(Database& db) {
  CollectionId parcels = check(
      db.create_collection("public", "parcels", {LayoutField{"area", Kind{Kind::Geo}}}, {}, {}),
      "create collection");
  const City& city = kCities[2];
  // A fixed seed gives the same engine numbers everywhere, but the standard leaves the algorithms
  // of the distributions open, so the printed figures can differ between standard libraries.
  std::mt19937 rng(12);
  std::normal_distribution<double> offset(0.0, 0.1);
  const int count = 300;
  for (int i = 0; i < count; ++i)
    check(put_entry(db, parcels, "parcel-" + std::to_string(i),
                    JsonValue::object(
                        {{"area", geometry_to_geojson(parcel(rng, city.lon + offset(rng),
                                                             city.lat + offset(rng) / 2))}})),
          "put");
  check(flush_allocators(db), "commit");
  IndexId index = create_built_index(
      db, spatial_request(parcels, "parcels_area", "area", IndexFamily::SpatialGeometry));
  std::printf("\n%d parcels around %s, geometry cell postings\n", count, city.name);

  // The box is centred on Lyon (4.84, 45.76) and, like the parcels, repeats its first corner to
  // close the ring.
  const Geometry box{Geometry::Polygon{
      {{{4.80, 45.74}, {4.88, 45.74}, {4.88, 45.78}, {4.80, 45.78}, {4.80, 45.74}}}}};
  const GeometryPredicate predicate =
      GeometryPredicate::of(GeometryPredicate::Kind::Intersects, box);
  GeometryCover cover = check(geometry_filter_cover(predicate), "cover");
  // Geometry postings have no tree of their own here, so the prefix is what tells the entries of
  // this index from their neighbours.
  const std::vector<uint8_t> prefix = geometry_posting_prefix(index);
  uint64_t walked = 0;
  std::vector<uint64_t> candidates;
  for (const CellRange& cells : cover.ranges) {
    // Sequence 0 makes this the lowest key of cell `lo`, so the seek does not skip a posting in
    // that cell.
    std::vector<uint8_t> start =
        geometry_posting_key(index, cells.level, uint32_t(cells.range.lo), 0);
    TxCursor cursor = check(tx_cursor_seek(db, Bytes(start)), "seek");
    while (true) {
      auto entry = check(cursor.next(), "next");
      if (!entry || !key_has_prefix(Bytes(entry->key), Bytes(prefix))) break;
      GeometryPosting posting =
          check(decode_geometry_posting(Bytes(prefix), Bytes(entry->key), Bytes(entry->value)),
                "posting");
      // Cell numbers are comparable only within one level, so a change of level ends the range as
      // well. `hi` is inclusive: for a range of 40 to 43, cell 43 is still taken and 44 stops the
      // walk.
      if (posting.level != cells.level || posting.hilbert > cells.range.hi) break;
      ++walked;
      // Compares boxes only, so it spares row reads but lets through parcels that miss the search
      // box; the exact predicate below settles those.
      if (posting_box_meets(posting.box, cover.box)) candidates.push_back(posting.sequence);
    }
  }
  // A parcel has one posting per cell of its covering: each row is read once.
  std::sort(candidates.begin(), candidates.end());
  // `unique` removes only adjacent repeats, hence the sort before it: 7, 3, 7 becomes 3, 7, 7 and
  // then 3, 7.
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<std::pair<std::string, std::string>> found;
  for (uint64_t sequence : candidates) {
    auto row = check(read_row_document(db, EntityId{parcels, sequence}), "read row");
    Geometry area = *check(indexed_geometry_from_value(row->document, "area"), "geometry");
    // The exact test on the stored polygon; only rows that pass it are turned into WKT.
    if (eval_geometry_predicate(predicate, area))
      found.emplace_back(row->external_key, polygon_wkt(area));
  }
  std::printf(
      "intersecting %s (%zu cell ranges, %llu postings walked, %zu rows read, %zu "
      "intersect):\n",
      polygon_wkt(box).c_str(), cover.ranges.size(), static_cast<unsigned long long>(walked),
      candidates.size(), found.size());
  // Orders by key as text, so parcel-10 comes before parcel-2. The four printed are the first by
  // name, not the nearest.
  std::sort(found.begin(), found.end());
  for (size_t i = 0; i < found.size() && i < 4; ++i)
    std::printf("  %s %s\n", found[i].first.c_str(), found[i].second.c_str());
  if (found.size() > 4) std::printf("  ... and %zu more\n", found.size() - 4);
}

}  // namespace

int demo_spatial(const std::string& dir) {
  std::printf("\n== spatial: a point index on WGS 84\n");
  Database db = check(open_database(dir, StoreConfig{}), "open");
  CollectionId places = check(
      db.create_collection("public", "places", {LayoutField{"loc", Kind{Kind::Point}}}, {}, {}),
      "create collection");
  std::mt19937 rng(11);
  // The spread is 0.3 degree of longitude and, halved below, 0.15 of latitude. Near Oslo, at about
  // 60 degrees north, both come to roughly 17 km, so the 25 km circle takes in some of its 50
  // places and misses others.
  std::normal_distribution<double> offset(0.0, 0.3);
  int n = 0;
  for (const City& city : kCities)
    for (int i = 0; i < 50; ++i, ++n)
      check(put_entry(db, places, std::string(city.name) + "-" + std::to_string(i),
                      JsonValue::object(
                          {{"loc", point(city.lon + offset(rng), city.lat + offset(rng) / 2)}})),
            "put");
  check(flush_allocators(db), "commit");
  IndexId index = create_built_index(
      db, spatial_request(places, "places_loc", "loc", IndexFamily::SpatialPoint));
  // Read back to learn which tree the index was given, which the seek below has to name.
  IndexDescriptor d = check(read_index_descriptor(db, index), "descriptor");
  std::printf("%d places around %zu cities, Hilbert-ordered point postings\n", n,
              std::size(kCities));

  const City& centre = kCities[0];
  const double metres = 25000;
  PointCover cover =
      check(radius_cell_ranges(PointFilter::radius(metres, centre.lon, centre.lat)), "cover");
  const std::vector<uint8_t> prefix = point_posting_prefix(index);
  // The request asked for a tree of its own, so `d.tree` is expected to be set; without one, the
  // postings would be looked for in the main tree.
  TreeSelector tree = d.tree ? TreeSelector(*d.tree) : TreeSelector(MainTree{});
  uint64_t walked = 0;
  // Keeps what the posting already gives, so that sorting and cutting the list need no row reads.
  struct Found {
    uint64_t sequence;
    std::string wkt;
    double metres;
  };
  std::vector<Found> found;
  for (const HilbertRange& range : cover.ranges) {
    std::vector<uint8_t> start = point_posting_key(index, uint32_t(range.lo), 0);
    TxCursor cursor = check(tx_cursor_seek(db, tree, Bytes(start)), "seek");
    while (true) {
      auto entry = check(cursor.next(), "next");
      if (!entry || !key_has_prefix(Bytes(entry->key), Bytes(prefix))) break;
      PointPosting posting = check(
          decode_point_posting(Bytes(prefix), Bytes(entry->key), Bytes(entry->value)), "posting");
      // `hi` belongs to the range. Point postings have no level, so the cell number alone ends the
      // walk.
      if (posting.hilbert > range.hi) break;
      ++walked;
      // The ranges cover more than the circle, so each posting is tested exactly. A test that
      // gives no answer is treated like a place outside.
      auto within = point_within_radius(centre.lon, centre.lat, posting.lon, posting.lat, metres);
      if (!within || !*within) continue;
      std::string wkt = "POINT(";
      write_wkt_coordinates(wkt, posting.lon, posting.lat);
      found.push_back(Found{posting.sequence, wkt + ")",
                            geodesic_distance_m(centre.lon, centre.lat, posting.lon, posting.lat)});
    }
  }
  // Printed before the list is cut, so the last figure counts all the places found and not just
  // the eight shown.
  std::printf("within %.0f km of %s (%zu covering ranges, %llu postings walked, %zu within):\n",
              metres / 1000, centre.name, cover.ranges.size(),
              static_cast<unsigned long long>(walked), found.size());
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.metres < b.metres; });
  if (found.size() > 8) found.resize(8);
  std::printf("the nearest eight:\n");
  for (const Found& f : found) {
    // Rows are read only now, at most eight of them, for the key that the posting does not supply.
    auto row = check(read_row_document(db, EntityId{places, f.sequence}), "read row");
    std::printf("  %s %s %.1f km\n", row->external_key.c_str(), f.wkt.c_str(), f.metres / 1000);
  }
  parcels_in_a_box(db);
  return 0;
}
