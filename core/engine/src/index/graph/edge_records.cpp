/*
 * Puts an edge's records and its endpoint keys into the store, each function inside its own
 * WriteScope. The work runs in a lambda whose result goes through finish, so a put that fails
 * early still reaches the scope. Endpoint keys also go through a bounded in-memory set on the
 * database handle, which spares repeated reads and puts.
 */
#include "core/engine/src/index/graph/edge_records.h"

#include <vector>

#include "core/engine/src/catalog/collections/tx_cursor.h"
#include "core/engine/src/catalog/collections/writer.h"
#include "core/engine/src/catalog/format/catalog_keys.h"

namespace zorvial::engine {

using kernel::Bytes;

Result<void> write_edge_records(Database& db, const EdgeKey& edge, Bytes properties) {
  WriteScope write(db);
  return write.finish([&]() -> Result<void> {
    // Properties are stored under the primary key only; the reverse record is an empty value that
    // makes the edge findable from its destination.
    ZV_TRY(write.put(edge_record_key(kPrimaryEdgeTag, edge, 0), properties));
    return write.put(edge_record_key(kReverseEdgeTag, edge, 0), Bytes());
  }());
}

Result<bool> write_edge_record(Database& db, const EdgeKey& edge, uint64_t edge_id,
                               Bytes properties) {
  WriteScope write(db);
  return write.finish([&]() -> Result<bool> {
    ZV_TRY(write.put(edge_record_key(kPrimaryEdgeTag, edge, edge_id), properties));
    return true;
  }());
}

Result<void> write_endpoint_keys(Database& db, const EdgeKey& edge) {
  WriteScope write(db);
  return write.finish([&]() -> Result<void> {
    for (uint8_t direction : {kSourceEnd, kDestinationEnd}) {
      const EntityId& end = direction == kSourceEnd ? edge.source : edge.destination;
      Key key = endpoint_key(edge.context, edge.edge_type, direction, end);
      if (db.endpoint_keys().contains(key)) continue;
      // A key the set no longer holds is often stored already: a read is cheaper than a put of
      // the identical record, which dirties its leaf again.
      auto stored = ZV_TRY(tx_get(db, Bytes(key)));
      // Three outcomes are told apart: ZV_TRY returns the outer error, this line converts the
      // kernel's own, and the next treats an empty result as a key not yet stored.
      if (!stored) return std::unexpected(Error::from_kernel(std::move(stored).error()));
      if (!*stored) ZV_TRY(write.put(key, Bytes()));
      // Once the set is full, further keys are still stored but not remembered, so their next use
      // costs a read again.
      if (db.endpoint_keys().size() < kMaxCachedEndpointKeys)
        db.endpoint_keys().insert(std::move(key));
    }
    return {};
  }());
}

}  // namespace zorvial::engine
