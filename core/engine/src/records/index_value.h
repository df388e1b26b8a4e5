// Index entries read from stored row records, for index builds over existing rows: the
// covering cells of a geometry field and the posting of a point field.
//
// Both readers decode the record under the layout it names (so rows of older layouts are
// indexed as they were stored), decode the whole record into a document without reading
// sidecars ("__z7_key" kept, not required), and let the spatial index read the member back
// from its GeoJSON form, so a stored geometry passes the same reader and checks as one given
// in a document. They write nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/keys/geometry_index.h"
#include "core/engine/src/keys/point_posting.h"
#include "core/engine/src/records/row_handle.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

// The geometry cell postings of one row; empty when the member is absent or null. Errors in
// step order: Corrupt "spatial geometry descriptor family/options"; the layout-id read's
// Corrupt; the handle's load_layout errors; InvalidInput "historical indexed geometry field
// changed kind"; the layout checks' and the record's messages as Corrupt; the spatial
// index's extraction and covering errors.
[[nodiscard]] Result<std::vector<GeometryCell>> decode_record_geometry_index(
    RowHandle& handle, const IndexDescriptor& descriptor, EntityId entity, kernel::Bytes record);

// The point posting of one row; nothing when the member is absent or null. Errors as the
// geometry reader's, with "spatial point descriptor family/options" and "historical indexed
// point field changed kind".
[[nodiscard]] Result<std::optional<PointIndexEntry>> decode_record_point_index(
    RowHandle& handle, const IndexDescriptor& descriptor, uint64_t entity_seq,
    kernel::Bytes record);

}  // namespace zorvial::engine
