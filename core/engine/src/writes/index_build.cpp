#include "core/engine/src/writes/index_build.h"

#include <algorithm>

#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/collections/flush.h"
#include "core/engine/src/catalog/collections/index_record.h"
#include "core/engine/src/catalog/collections/index_registry.h"
#include "core/engine/src/catalog/collections/restore.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/index/text/text_packed_build.h"
#include "core/engine/src/index/text/text_records.h"
#include "core/engine/src/writes/index_build_row_road.h"
#include "core/engine/src/writes/index_build_sort_road.h"
#include "core/engine/src/writes/index_build_vamana_road.h"

namespace zorvial::engine {

namespace {

constexpr uint64_t kMaxBuildWal = 16ull * 1024 * 1024;
constexpr uint64_t kTextBuildCommitInterval = 64;

// A text index is built packed unless rows written while it was building gave it document
// lengths; then row by row. A ready index is left as it is (its packed records would read as an
// interrupted build). The packed build commits as it goes; an attempt that fails on a kernel
// ResourceLimit is rolled back and retried with half the commit interval, down to 1; any other
// failure leaves what earlier commits made durable, and the handle poisoned when uncommitted
// writes remain.
Result<uint64_t> build_text_index(Database& db, IndexId index, uint64_t rows_per_unit) {
  IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
  ZV_TRY(check_text_descriptor(d));
  if (ZV_TRY(build_is_finished(d))) return 0;
  if (ZV_TRY(text_build_road(db, index)) == TextBuildRoad::RowByRow)
    return build_row_road(db, index, rows_per_unit);
  uint64_t commit_interval = kTextBuildCommitInterval;
  ZV_TRY(check_writer_state(db));
  while (true) {
    d = ZV_TRY(read_index_descriptor(db, index));
    if (ZV_TRY(build_is_finished(d))) return 0;
    auto built =
        build_packed_text_index(db, d, std::max<uint64_t>(1, rows_per_unit), commit_interval);
    if (built) return 1;
    if (!is_resource_limit(built.error()) || commit_interval < 2) {
      if (db.store().pending() || db.pending_writes()) db.set_poisoned();
      return std::unexpected(std::move(built).error());
    }
    ZV_TRY(restore_catalog_after_rollback(db));
    commit_interval /= 2;
    ZV_TRY(check_writer_state(db));
  }
}

}  // namespace

uint64_t build_wal_allowance(const Database& db) {
  return std::min(db.store().wal_bytes_allowance(), kMaxBuildWal);
}

Result<bool> build_is_finished(const IndexDescriptor& d) {
  if (d.state == IndexState::Dropping)
    return std::unexpected(Error::invalid_input("index is dropping"));
  return d.state == IndexState::Ready;
}

bool is_resource_limit(const Error& e) {
  return e.kind() == Error::Kind::Kernel && e.kernel().kind() == KernelError::Kind::ResourceLimit;
}

Result<bool> build_resumes(Database& db, IndexId index) {
  const IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
  if (d.family != IndexFamily::Text || d.state != IndexState::Building) return true;
  Result<TextBuildRoad> road = text_build_road(db, index);
  if (road) return true;
  if (road.error().kind() == Error::Kind::InvalidInput) return false;
  return std::unexpected(std::move(road).error());
}

Result<uint64_t> build_index_step(Database& db, IndexId index, uint64_t rows_per_unit,
                                  IndexBuildStats* stats) {
  if (db.pending_writes())
    return std::unexpected(Error::invalid_input("commit pending writes before building an index"));
  if (db.store().pending() || (db.cached_sequence() && db.cached_sequence()->unwritten()))
    ZV_TRY(flush_allocators(db));
  IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
  switch (d.family) {
    case IndexFamily::Scalar:
    case IndexFamily::SpatialPoint:
    case IndexFamily::SpatialGeometry:
      return build_sort_road(db, index, rows_per_unit, stats);
    case IndexFamily::VamanaGraph: {
      if (ZV_TRY(build_vamana_in_memory(db, index, rows_per_unit))) {
        d = ZV_TRY(read_index_descriptor(db, index));
        if (ZV_TRY(build_is_finished(d))) return 1;
      }
      return build_row_road(db, index, rows_per_unit);
    }
    case IndexFamily::ExactVector:
    case IndexFamily::QuantizedVector:
      return build_row_road(db, index, rows_per_unit);
    case IndexFamily::Text:
      return build_text_index(db, index, rows_per_unit);
  }
  return std::unexpected(Error::unsupported("index family"));
}

}  // namespace zorvial::engine
