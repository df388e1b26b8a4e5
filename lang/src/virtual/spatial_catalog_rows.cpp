/*
 * Supplies the metadata that spatial clients look up: which columns hold geometries, and the one
 * reference system they use. Both listings take the system's number from the same constant, so an
 * srid in geometry_columns finds its row in spatial_ref_sys.
 */
#include "lang/src/virtual/spatial_catalog_rows.h"

namespace zorvial::lang {

namespace {

using V = RowValue;

// EPSG code of WGS 84 longitude and latitude, reported for every spatial column.
constexpr int64_t kSpatialWgs84 = 4326;

// The OGC WKT of EPSG 4326, 256 characters.
constexpr const char* kSpatialWgs84Text =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
    "84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]]";

}  // namespace

CatalogRowList geometry_columns_rows(const CatalogSnapshot& snapshot) {
  CatalogRowList rows;
  for (const CatalogTable& table : snapshot.tables) {
    for (const CatalogTableColumn& column : table.columns) {
      const bool point = column.kind.code == engine::Kind::Point;
      // Only the Point and Geo kinds are spatial; other columns, vectors included, give no row.
      if (!point && column.kind.code != engine::Kind::Geo) continue;
      // The 2 is the coordinate dimension. A Point column reads "POINT", and a Geo column the
      // general "GEOMETRY".
      rows.push_back({V::text("zorvial"), V::text(table.schema), V::text(table.name),
                      V::text(column.name), V::integer(2), V::integer(kSpatialWgs84),
                      V::text(point ? "POINT" : "GEOMETRY")});
    }
  }
  return rows;
}

CatalogRowList spatial_ref_sys_rows() {
  CatalogRowList rows;
  // The number appears twice, as the srid and as the code within the "EPSG" authority. The last
  // two values describe the system as WKT and as a PROJ string.
  rows.push_back({V::integer(kSpatialWgs84), V::text("EPSG"), V::integer(kSpatialWgs84),
                  V::text(kSpatialWgs84Text), V::text("+proj=longlat +datum=WGS84 +no_defs")});
  return rows;
}

}  // namespace zorvial::lang
