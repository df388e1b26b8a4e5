// One batch of the row-by-row index build: each row's index material written into the index,
// then the build's progress recorded in the descriptor.
//
// A batch lists rows in ascending sequence order, each with the material of its index's family:
//   text             the row's analyzed text, or none
//   exact vector     the 6-byte locator of the row's vector sidecar, or none
//   quantized vector the row's quantized entry record, or none
//   vamana graph     the quantized entry its graph node stores, or none
// Rows without material write nothing. Material of another family than the index's is a broken
// invariant (panic). Text rows that already have a document length go through the row
// maintenance (update_text_index with their text as both the old and the new one); the others
// are new documents, whose postings, lengths, term and corpus statistics the batch writes
// together, each term's statistics once. A vamana graph row goes through the row write's
// compare, remove and insert step (index/vector/vamana_maintenance).
//
// Progress: after the entries, a batch that reached the end of the collection's rows leaves
// the index Ready; any other sets the build cursor to the batch's last sequence, even when no
// row had material. Writes belong to the caller's open transaction; a failure leaves the
// batch's earlier writes there (the caller poisons the handle and rolls back). Nothing is kept
// between calls: the cursor is the only progress record.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "core/engine/src/base/error.h"
#include "core/engine/src/index/text/analyzer.h"
#include "core/engine/src/schema/index_descriptor.h"

namespace zorvial::engine {

class Database;

struct TextMaterial {
  std::optional<AnalyzedText> text;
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
// (true: the index is now Ready). `descriptor` is updated in place. Errors: Corrupt "exact
// vector descriptor family/kind", "quantized vector descriptor family/kind", "text descriptor
// family/options", "zero text posting frequency", "text document count overflow", "text token
// count overflow", "text document frequency overflow", "text document frequency exceeds
// corpus", "unexpected text posting"; the text readers' and update_text_index's;
// keep_vamana_node's; Failed,
// ReadOnly, Kernel(StorePoisoned), Kernel(ReadOnly) and the put's kernel errors (a failed put
// poisons the store); encode_index_descriptor's.
[[nodiscard]] Result<bool> apply_build_batch(std::vector<BuildRowEntry> batch,
                                             IndexDescriptor& descriptor, Database& db,
                                             bool last_batch, uint64_t last_sequence);

}  // namespace zorvial::engine
