// Layouts in the catalog: the replica keys of layout records, the record writer, and the
// layout slot of a database handle.
//
// A layout record is written once, in three copies under layout_replica_key; its byte form
// is LayoutDescriptor's (store/dense_v3/layout_descriptor.h), and the Layout type itself is
// engine/lib/layout.h.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/lib/error.h"
#include "engine/lib/layout.h"
#include "kernel/base/bytes.h"

namespace zorvial::engine {

// 0x00 0xF0, then (layout id x 3 + copy) as u64 big-endian.
std::vector<uint8_t> layout_replica_key(uint32_t layout_id, uint8_t copy);

// The 2081-byte layout record. Errors (texts the callers report as InvalidInput): the
// field-list rules', "P0 descriptor size limit" when the content reaches 2078 bytes.
[[nodiscard]] std::expected<std::vector<uint8_t>, std::string> encode_layout_descriptor(
    uint64_t layout_id, std::span<const LayoutField> fields);

// A point read of the store: the value under a key, or nothing when absent.
using StoreGet = std::function<Result<std::optional<std::vector<uint8_t>>>(kernel::Bytes key)>;

// The layout slot of a database handle: the last layout loaded, answered again for the
// same id without reading the store. One thread at a time (the handle's exclusive use).
class LayoutCache {
 public:
  // load_layout: the cached layout when its id matches; otherwise copies 0, 1, 2 are read
  // in order and the first good one is kept and cached. A copy is good when it decodes,
  // carries the id asked for and starts with "__z7_key" of kind text. With no good copy the
  // first copy's failure is answered: Corrupt with the decoder's text, or Corrupt "layout
  // identity/key slot"; with no copy at all Corrupt "all metadata copies missing or
  // damaged". The store's errors pass through.
  [[nodiscard]] Result<LayoutRef> load(uint32_t layout_id, const StoreGet& get);
  // Makes `layout` the cached one (after a layout is written).
  void put(LayoutRef layout) { cached_ = std::move(layout); }
  void clear() { cached_.reset(); }

 private:
  LayoutRef cached_;
};

}  // namespace zorvial::engine
