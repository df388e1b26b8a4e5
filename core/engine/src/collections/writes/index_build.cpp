/*
 * Chooses the way a registered index is filled and holds small helpers for a build's WAL limit,
 * finished state and retryable errors. A build step first refuses pending writes, then flushes
 * allocator state, and only then reads the descriptor whose family selects the sort road or the
 * row road.
 */
#include "engine/collections/writes/index_build.h"

#include <algorithm>

#include "engine/collections/database.h"
#include "engine/collections/flush.h"
#include "engine/collections/index_record.h"
#include "engine/collections/index_registry.h"
#include "engine/collections/writes/index_build_row_road.h"
#include "engine/collections/writes/index_build_sort_road.h"

namespace zorvial::engine {

namespace {

constexpr uint64_t kMaxBuildWal = 16ull * 1024 * 1024;

}  // namespace

// A store allowing 64 MiB yields 16 MiB; one allowing 4 MiB yields 4 MiB.
uint64_t build_wal_allowance(const Database& db) {
  return std::min(db.store().wal_bytes_allowance(), kMaxBuildWal);
}

// Ready answers true, Building false, and Dropping is an error, so an index on its way out is not
// filled again.
Result<bool> build_is_finished(const IndexDescriptor& d) {
  if (d.state == IndexState::Dropping)
    return std::unexpected(Error::invalid_input("index is dropping"));
  return d.state == IndexState::Ready;
}

bool is_resource_limit(const Error& e) {
  return e.kind() == Error::Kind::Kernel && e.kernel().kind() == KernelError::Kind::ResourceLimit;
}

Result<uint64_t> build_index_step(Database& db, IndexId index, uint64_t rows_per_unit,
                                  IndexBuildStats* stats) {
  if (db.pending_writes())
    return std::unexpected(Error::invalid_input("commit pending writes before building an index"));
  // Allocator changes can be outstanding even when no row write is pending.
  if (db.store().pending() || (db.cached_sequence() && db.cached_sequence()->unwritten()))
    ZV_TRY(flush_allocators(db));
  IndexDescriptor d = ZV_TRY(read_index_descriptor(db, index));
  switch (d.family) {
    case IndexFamily::Scalar:
    case IndexFamily::SpatialPoint:
    case IndexFamily::SpatialGeometry:
      return build_sort_road(db, index, rows_per_unit, stats);
    case IndexFamily::ExactVector:
    case IndexFamily::QuantizedVector:
    case IndexFamily::VamanaGraph:
      // The row road takes no stats, so the caller's counters stay as they were.
      return build_row_road(db, index, rows_per_unit);
    case IndexFamily::Text:
      ZV_TRY(check_family_available(d.family));
      break;
  }
  return std::unexpected(Error::unsupported("index family"));
}

}  // namespace zorvial::engine
