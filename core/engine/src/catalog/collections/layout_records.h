// Layouts in the catalog: the layout record writer, the agreement read of a layout's three
// replicas, and the layout slot of a database handle.
//
// A layout record is written once, in three copies under layout_replica_key
// (catalog/format/catalog_keys.h), and never rewritten; its byte form is LayoutDescriptor's
// (records/layout_descriptor.h), and the Layout type itself is schema/layout.h.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/catalog/format/replica_read.h"
#include "core/engine/src/schema/layout.h"
#include "core/kernel/src/base/bytes.h"

namespace zorvial::engine {

class Database;

// The 2081-byte layout record. Errors (texts the callers report as InvalidInput): the
// field-list rules', "P0 descriptor size limit" when the content reaches 2078 bytes.
[[nodiscard]] std::expected<std::vector<uint8_t>, std::string> encode_layout_descriptor(
    uint64_t layout_id, std::span<const LayoutField> fields);

// The agreed layout of copies 0, 1, 2: the agreement read, where every decoder failure, a
// recorded id other than the one asked for, and a first field other than "__z7_key" of kind
// text make a copy damaged; good copies agree when their ids and fields (names, kinds,
// dimensions) are equal.
[[nodiscard]] Result<Layout> read_layout_replicas(const MainTreeLookup& lookup, uint32_t layout_id);

// The layout slot of a database handle: the last layout loaded or written, answered again for
// the same id without reading the store. One thread at a time (the handle's exclusive use).
class LayoutCache {
 public:
  // The cached layout when its id matches; otherwise read_layout_replicas, cached.
  [[nodiscard]] Result<LayoutRef> load(uint32_t layout_id, const MainTreeLookup& lookup);
  // Makes `layout` the cached one (after a layout is written).
  void put(LayoutRef layout) { cached_ = std::move(layout); }
  void clear() { cached_.reset(); }

 private:
  LayoutRef cached_;
};

// load_layout: Failed when the handle is poisoned, then the handle's layout slot.
[[nodiscard]] Result<LayoutRef> load_layout(Database& db, uint32_t layout_id);
// Encodes `layout` (an encoder refusal is InvalidInput with its text), writes its three copies
// through the writer, then makes it the cached layout.
[[nodiscard]] Result<void> write_layout_replicas(Database& db, const Layout& layout);

}  // namespace zorvial::engine
