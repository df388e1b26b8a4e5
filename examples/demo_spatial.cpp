// Spatial: a collection of places with a point column and a point index; the places within
// 25 km of a city, found from the Hilbert ranges that cover the circle, a walk of the point
// postings in those ranges and the exact geodesic test, written as WKT.
#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "demo.h"
#include "engine/collections/flush.h"
#include "engine/collections/index_record.h"
#include "engine/collections/index_registry.h"
#include "engine/collections/open.h"
#include "engine/collections/row_read.h"
#include "engine/collections/tx_cursor.h"
#include "engine/collections/writes/row_put.h"
#include "engine/index/spatial/io/coordinate_text.h"
#include "engine/index/spatial/point_posting.h"
#include "engine/query/point_cover.h"
#include "engine/query/spatial_residual.h"

using namespace zorvial::engine;
using zorvial::kernel::Bytes;

namespace {

struct City {
  const char* name;
  double lon, lat;
};
const City kCities[] = {{"oslo", 10.75, 59.91},       {"bergen", 5.32, 60.39},
                        {"lyon", 4.84, 45.76},        {"quito", -78.47, -0.18},
                        {"auckland", 174.76, -36.85}, {"suva", 178.44, -18.14}};

JsonValue point(double lon, double lat) {
  return JsonValue::object({{"type", JsonValue("Point")},
                            {"coordinates", JsonValue(JsonArray{JsonValue(lon), JsonValue(lat)})}});
}

}  // namespace

int demo_spatial(const std::string& dir) {
  std::printf("\n== spatial: a point index on WGS 84\n");
  Database db = check(open_database(dir, StoreConfig{}), "open");
  CollectionId places = check(
      db.create_collection("public", "places", {LayoutField{"loc", Kind{Kind::Point}}}, {}, {}),
      "create collection");
  std::mt19937 rng(11);
  std::normal_distribution<double> offset(0.0, 0.3);
  int n = 0;
  for (const City& city : kCities)
    for (int i = 0; i < 50; ++i, ++n)
      check(put_entry(db, places, std::string(city.name) + "-" + std::to_string(i),
                      JsonValue::object(
                          {{"loc", point(city.lon + offset(rng), city.lat + offset(rng) / 2)}})),
            "put");
  check(flush_allocators(db), "commit");
  IndexRequest request;
  request.collection = places;
  request.name = "places_loc";
  request.field = "loc";
  request.kind = Kind{Kind::Point};
  request.family = IndexFamily::SpatialPoint;
  request.admission_bits = 0x8;
  request.per_index_tree = true;
  IndexId index = create_built_index(db, request);
  IndexDescriptor d = check(read_index_descriptor(db, index), "descriptor");
  std::printf("%d places around %zu cities, Hilbert-ordered point postings\n", n,
              std::size(kCities));

  const City& centre = kCities[0];
  const double metres = 25000;
  PointCover cover =
      check(radius_cell_ranges(PointFilter::radius(metres, centre.lon, centre.lat)), "cover");
  const std::vector<uint8_t> prefix = point_posting_prefix(index);
  TreeSelector tree = d.tree ? TreeSelector(*d.tree) : TreeSelector(MainTree{});
  uint64_t walked = 0;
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
      if (posting.hilbert > range.hi) break;
      ++walked;
      auto within = point_within_radius(centre.lon, centre.lat, posting.lon, posting.lat, metres);
      if (!within || !*within) continue;
      std::string wkt = "POINT(";
      write_wkt_coordinates(wkt, posting.lon, posting.lat);
      found.push_back(Found{posting.sequence, wkt + ")",
                            geodesic_distance_m(centre.lon, centre.lat, posting.lon, posting.lat)});
    }
  }
  std::printf("within %.0f km of %s (%zu covering ranges, %llu postings walked, %zu within):\n",
              metres / 1000, centre.name, cover.ranges.size(),
              static_cast<unsigned long long>(walked), found.size());
  std::sort(found.begin(), found.end(),
            [](const Found& a, const Found& b) { return a.metres < b.metres; });
  if (found.size() > 8) found.resize(8);
  std::printf("the nearest eight:\n");
  for (const Found& f : found) {
    auto row = check(read_row_document(db, EntityId{places, f.sequence}), "read row");
    std::printf("  %s %s %.1f km\n", row->external_key.c_str(), f.wkt.c_str(), f.metres / 1000);
  }
  return 0;
}
