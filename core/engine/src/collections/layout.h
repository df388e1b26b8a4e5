// Layout: the ordered declared fields with which the rows of a collection are encoded, and
// the layout id that every row record names.
//
// (1) Layouts are immutable: altering a collection's fields writes a new layout with a new
//     id, and rows keep decoding with the layout they name.
// (2) In every collection layout field 0 is "__z7_key" of kind text, the external key.
// (3) A layout used for rows has an id below 2^32; the stored id is a varint of any u64.
//
// Stored form (the layout record, written once in three copies under layout_replica_key):
// see encode_layout_descriptor and LayoutDescriptor::decode.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lib/error.h"
#include "engine/lib/ids.h"
#include "kernel/base/bytes.h"

namespace zorvial::engine {

inline constexpr std::string_view kExternalKeyField = "__z7_key";
inline constexpr size_t kLayoutRecordSize = 2081;

struct LayoutField {
  std::string name;
  Kind kind;
  bool operator==(const LayoutField&) const = default;
};

struct Layout {
  uint64_t layout_id = 0;
  std::vector<LayoutField> fields;
  bool operator==(const Layout&) const = default;
};

// Layouts are handed out shared: a holder keeps its layout after the cache moves on.
using LayoutRef = std::shared_ptr<const Layout>;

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
