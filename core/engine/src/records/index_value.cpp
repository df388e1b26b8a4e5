/*
 * Turns one stored row into the entries a spatial index holds for it: a list of geometry cells, or
 * at most one point key. Both readers first refuse a descriptor that does not fit them, then share
 * one helper that loads the layout the record names, checks the kind the indexed field had in that
 * layout and decodes the record into a document. The entries are computed from that document, and
 * the row handle is asked for nothing but the layout.
 */
#include "core/engine/src/records/index_value.h"

#include "core/engine/src/records/dense_record.h"
#include "core/engine/src/records/layout_descriptor.h"
#include "core/engine/src/records/row_reader.h"

namespace zorvial::engine {

namespace {

// Steps 2 to 5 shared by both readers: the row as a document under its own layout.
Result<JsonValue> indexed_document(RowHandle& handle, const IndexDescriptor& descriptor,
                                   kernel::Bytes record, Kind::Code family_kind,
                                   const char* historical) {
  uint32_t layout_id = ZV_TRY(record_layout_id(record));
  LayoutRef layout = ZV_TRY(handle.load_layout(layout_id));
  // A name the layout does not declare passes this loop without an error, since the member may sit
  // in the record's extras.
  for (const LayoutField& f : layout->fields) {
    if (f.name == descriptor.field) {
      if (f.kind.code != family_kind) return std::unexpected(Error::invalid_input(historical));
      break;
    }
  }
  // Runs after the kind test, so a field whose kind changed is reported as InvalidInput even when
  // the layout also breaks a field rule.
  ZV_TRY(corrupt_on_error(validate_layout_fields(layout->fields)));
  // With a null pointer the ordinals of vector fields are dropped: they add no member here and no
  // sidecar is fetched.
  return corrupt_on_error(decode_record_document(*layout, record, nullptr));
}

}  // namespace

Result<std::vector<GeometryCell>> decode_record_geometry_index(RowHandle& handle,
                                                               const IndexDescriptor& d,
                                                               EntityId entity,
                                                               kernel::Bytes record) {
  if (d.family != IndexFamily::SpatialGeometry || d.kind.code != Kind::Geo || d.unique ||
      d.version != 1 || d.tree) {
    return std::unexpected(Error::corrupt("spatial geometry descriptor family/options"));
  }
  JsonValue doc = ZV_TRY(indexed_document(handle, d, record, Kind::Geo,
                                          "historical indexed geometry field changed kind"));
  std::optional<Geometry> geometry = ZV_TRY(indexed_geometry_from_value(doc, d.field));
  if (!geometry) return std::vector<GeometryCell>{};
  return geometry_cell_covering(d.id, entity.sequence, *geometry);
}

Result<std::optional<PointIndexEntry>> decode_record_point_index(RowHandle& handle,
                                                                 const IndexDescriptor& d,
                                                                 uint64_t entity_seq,
                                                                 kernel::Bytes record) {
  ZV_TRY(check_point_descriptor(d));
  JsonValue doc = ZV_TRY(indexed_document(handle, d, record, Kind::Point,
                                          "historical indexed point field changed kind"));
  std::optional<LonLat> point = ZV_TRY(extract_indexed_point(doc, d.field));
  if (!point) return std::optional<PointIndexEntry>{};
  return std::optional<PointIndexEntry>{point_index_key(d.id, entity_seq, point->lon, point->lat)};
}

}  // namespace zorvial::engine
