// One batch of the row-by-row index build: each row's index material written into the index,
// then the build's progress recorded in the descriptor.
//
// A batch lists rows in ascending sequence order, each with the material of its index's family:
//   text             the row's analyzed document, or none
//   exact vector     the 6-byte locator of the row's vector sidecar, or none
//   quantized vector the row's quantized entry record, or none
//   vamana graph     the quantized entry its graph node stores, or none
// Rows without material write nothing. Material of another family than the index's is a broken
// invariant (panic). A vamana graph row goes through the row write's compare, remove and insert
// step (index/vector/vamana_maintenance). The vector families are written today: a batch of a
// text index is refused with Unsupported before anything is written, as that family cannot be
// registered yet.
//
// Progress: after the entries, a batch that reached the end of the collection's rows leaves
// the index Ready; any other sets the build cursor to the batch's last sequence, even when no
// row had material. Writes belong to the caller's open transaction; a failure leaves the
// batch's earlier writes there (the caller poisons the handle and rolls back). Nothing is kept
// between calls: the cursor is the only progress record.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "engine/lib/error.h"
#include "engine/lib/index_descriptor.h"

namespace zorvial::engine {

class Database;

// A row's analyzed text: term bytes to term frequency (in term byte order) and its length in
// tokens.
struct TextDocument {
  std::map<std::vector<uint8_t>, uint32_t> terms;
  uint32_t length = 0;
};

struct TextMaterial {
  std::optional<TextDocument> document;
};
struct ExactVectorMaterial {
  std::optional<std::vector<uint8_t>> locator;  // 6 bytes when present
};
struct QuantizedMaterial {
  std::optional<std::vector<uint8_t>> record;
};
struct VamanaMaterial {
  std::optional<std::vector<uint8_t>> entry;
};
using BuildMaterial =
    std::variant<TextMaterial, ExactVectorMaterial, QuantizedMaterial, VamanaMaterial>;

struct BuildRowEntry {
  uint64_t sequence = 0;
  BuildMaterial material;
};

// Writes the batch's material and moves the build forward (see above); answers `last_batch`
// (true: the index is now Ready). `descriptor` is updated in place. Errors: Unsupported "text
// indexes are not available yet"; Corrupt "exact vector descriptor family/kind", "quantized
// vector descriptor family/kind"; keep_vamana_node's; Failed,
// ReadOnly, Kernel(StorePoisoned), Kernel(ReadOnly) and the put's kernel errors (a failed put
// poisons the store); encode_index_descriptor's.
[[nodiscard]] Result<bool> apply_build_batch(std::vector<BuildRowEntry> batch,
                                             IndexDescriptor& descriptor, Database& db,
                                             bool last_batch, uint64_t last_sequence);

}  // namespace zorvial::engine
