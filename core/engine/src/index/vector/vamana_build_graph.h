// VamanaBuildGraph: the records of one Vamana graph index held in memory while an index build
// inserts its rows, so that the build writes each record once at its end instead of rewriting
// the neighbours' adjacency records on every insert.
//
// (1) While one is bound (its lifetime), every read and write of the index's node, header and
//     adjacency records by this thread on that handle (vamana_get and the record writes of
//     vamana_records, the node range walks of the entry selection) goes to it and never to the
//     store: the inserts run exactly as they would on the store, so they make the same graph.
//     It is bound only over a graph that holds no node, so it is the whole graph.
// (2) held_bytes counts the records' bytes and a fixed charge per record; the build stops
//     feeding rows once it passes the bound it chose (index_build_vamana_road.h).
// (3) take_records hands the records over in key order: node records (the header, node 0,
//     first), then adjacency records, each node ascending; the graph then holds nothing.
// One per build, on the building thread; at most one bound per thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/engine/src/base/ids.h"
#include "core/engine/src/catalog/collections/database.h"
#include "core/engine/src/catalog/format/catalog_keys.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class VamanaBuildGraph {
 public:
  // A record's charge beside its bytes: its map entry and allocation.
  static constexpr uint64_t kRecordCharge = 64;

  VamanaBuildGraph(const Database& db, IndexId index);
  ~VamanaBuildGraph();
  VamanaBuildGraph(const VamanaBuildGraph&) = delete;
  VamanaBuildGraph& operator=(const VamanaBuildGraph&) = delete;

  // The graph bound to `db` on this thread whose node or adjacency range holds `key`, or null.
  static VamanaBuildGraph* holding(const Database& db, kernel::Bytes key);
  // The graph bound to `db` on this thread for `index`, or null.
  static VamanaBuildGraph* of(const Database& db, IndexId index);

  // The value under `key` (REQUIRES: holding(db, key) is this graph), or none.
  std::optional<std::vector<uint8_t>> get(kernel::Bytes key) const;
  // Puts `value` under `key` (REQUIRES: as get).
  void put(kernel::Bytes key, kernel::Bytes value);

  // The largest node id held (the header counts as 0).
  uint64_t largest_node() const;
  // The first node at or after `node` other than the header, with its record, or none.
  std::optional<std::pair<uint64_t, std::vector<uint8_t>>> node_at_or_after(uint64_t node) const;

  uint64_t held_bytes() const { return held_bytes_; }
  bool empty() const { return nodes_.empty() && adjacency_.empty(); }

  struct Record {
    Key key;
    std::vector<uint8_t> value;
  };
  // Every record in key order (see (3)).
  std::vector<Record> take_records();

 private:
  // Whether `key` lies in the node range (true) or the adjacency range (false) of this index,
  // with its node id; none for any other key.
  std::optional<std::pair<bool, uint64_t>> place(kernel::Bytes key) const;
  void charge(size_t old_size, size_t new_size, bool fresh);

  const Database* db_;
  IndexId index_;
  Key node_prefix_;
  Key adjacency_prefix_;
  std::map<uint64_t, std::vector<uint8_t>> nodes_;
  std::unordered_map<uint64_t, std::vector<uint8_t>> adjacency_;
  uint64_t held_bytes_ = 0;
};

}  // namespace zorvial::engine
