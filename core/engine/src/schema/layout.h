// This folder: the schema types the records, the catalog and the queries share: layouts of declared
// fields over the field kinds of base/ids.h (this file), column rules (column_rule.h) and index
// descriptors (index_descriptor.h).
//
// Layout: the ordered declared fields with which the rows of a collection are encoded, and
// the layout id that every row record names.
//
// (1) Layouts are immutable: altering a collection's fields writes a new layout with a new
//     id, and rows keep decoding with the layout they name.
// (2) In every collection layout field 0 is "__z7_key" of kind text, the external key.
// (3) A layout used for rows has an id below 2^32; the stored id is a varint of any u64.
//
// Stored form: the layout record of records/layout_descriptor.h, written by the
// catalog (catalog/collections/layout_records.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/src/base/ids.h"

namespace zorvial::engine {

inline constexpr std::string_view kExternalKeyField = "__z7_key";
// A vector field holds 1..kMaxVectorDimension lanes.
inline constexpr uint64_t kMaxVectorDimension = 16384;
// The managed fields a collection that keeps timestamps ends with (Int, whole Unix seconds).
inline constexpr std::string_view kCreatedField = "_created_unix";
inline constexpr std::string_view kUpdatedField = "_updated_unix";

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

}  // namespace zorvial::engine
